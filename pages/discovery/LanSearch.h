#ifndef LANSEARCH_H
#define LANSEARCH_H

#include <QByteArray>
#include <QList>

#include <cstdint>

struct SearchDevRsp;

// The decisions of a LAN search that depend only on the edition, the protocol
// setting and the search-protocol selector, and the reading of one reply of
// the SDK wrapper's multi-search. Kept apart from the page so that they can be
// checked without a window.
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
};

#endif // LANSEARCH_H
