#ifndef LANSEARCH_H
#define LANSEARCH_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class DeviceInfo;
struct SearchDevRsp;

// The decisions of a LAN search and of a point-to-point search that depend
// only on the edition, the protocol setting and the search-protocol selector,
// the reading of one reply of the SDK wrapper's searches and the order of the
// found devices. Kept apart from the pages so that they can be checked
// without a window.
class LanSearch
{
public:
    enum Method {
        MultiSearch,   // the SDK wrapper's multi-search (JSON request and replies)
        OnvifSearch,   // ONVIF discovery through the ONVIF SDK
        NetSdkSearch   // the network SDK's LAN search
    };

    // ONVIF mode always searches by ONVIF; otherwise editions 22 and 47 and
    // protocol 0 use the multi-search, everything else the network SDK.
    static Method methodFor(int edition, int protocol, bool onvifMode);

    // The type byte of the network SDK and ONVIF search requests.
    static uint8_t protocolTypeFor(int edition);

    // The JSON requests of one multi-search start: one text, or two in the
    // edition that runs a second, unfiltered search beside the filtered one.
    static QList<QByteArray> multiSearchRequests(int edition);

    // Fills a zeroed record from one reply text. Returns false, leaving the
    // record zeroed, when the text is no JSON object: such a reply is skipped,
    // it neither makes a device nor ends the search.
    static bool replyToRecord(const char* json, SearchDevRsp* record);

    // "dhcp" text to network mode (exact, case-sensitive; anything else 5).
    static int32_t networkModeFromText(const char* text);

    // Reads "%d-%d-%d"; false unless all three numbers are read.
    static bool parseDeviceDate(const char* text, int* year, int* month, int* day);

    // The point-to-point search goes through the network SDK outside
    // editions 42 to 44 with protocol 1, else through the SDK wrapper.
    static bool pointSearchUsesNetSdk(int edition, int protocol);
    // The SDK wrapper's point-to-point request: {"oem type", "start ip",
    // "stop ip"} in the stream writer's tab-indented form.
    static QByteArray pointSearchRequest(int edition, const QString& startIp, const QString& stopIp);
    // Fills a zeroed record from one point-to-point answer. False, leaving
    // the record zeroed, when the text is no JSON object. A member of
    // another type than its field's reads as missing.
    static bool pointReplyToRecord(const char* json, SearchDevRsp* record);

    // The devices in the order of their addresses: valid addresses by value,
    // the other texts after them by text (the table's strict weak ordering).
    static QList<DeviceInfo*> sortedByAddress(const QList<DeviceInfo*>& devices);
};

#endif // LANSEARCH_H
