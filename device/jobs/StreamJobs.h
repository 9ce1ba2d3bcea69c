#ifndef STREAMJOBS_H
#define STREAMJOBS_H

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include "DeviceInfo.h"

class QDateTime;

// The jobs of the streams page (operations 14 to 16), queued by the event
// handler once the device's session is open: read one stream's settings,
// write the stream settings the device holds, set the device clock. Each
// takes the network SDK (commands 570 to 572 and 524) or the device API by
// the road, touches the first channel only, and ends in every outcome by
// closing the session and telling the streams page the device is done.
class StreamJobs
{
public:
    // Pool jobs; the argument is the DeviceInfo.
    static void queryStream(void* device);
    static void setStream(void* device);
    static void syncDateTime(void* device);

    // Stream kinds by the stream index: 0 main, 1 sub, any other value the
    // third (mobile) stream.
    static int streamCommand(int streamIndex);
    static const char* streamPath(int streamIndex, bool set);
    // The network SDK's predefined bitrate at a bitrate level of the main
    // stream or of the sub and mobile streams (the table's fallback for a
    // level beyond it).
    static int predefinedBitrate(int streamIndex, int level);
    // The device API's zone text for a time: "GMT", the sign, the hours and
    // the minutes of its offset from UTC ("GMT+8:00", "GMT+5:30",
    // "GMT-5:00"); "GMT+0:00" for a time without a valid zone.
    static QString timeZoneText(const QDateTime& time);
    // The device API's clock set body for a time.
    static QByteArray clockSetBody(const QDateTime& time);

    // The stream settings of the network SDK's 132-byte stream record (the
    // first channel's); false when the record names no resolution entry it
    // holds (a reply this program cannot read).
    static bool readStreamRecord(const unsigned char* record, int streamIndex, DeviceInfo::StreamSettings* out);
    // The stream settings of the device API's query reply (the first
    // channel's); false when a value is missing or of another JSON type.
    static bool readStreamReply(const Json::Value& reply, DeviceInfo::StreamSettings* out);
};

#endif // STREAMJOBS_H
