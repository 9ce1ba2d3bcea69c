#ifndef SETTINGSJOBSTEPS_H
#define SETTINGSJOBSTEPS_H

#include <QByteArray>
#include <QtGlobal>

#include <json/value.h>

#include "KTNet.h"

class DeviceInfo;
class HttpClient;

// Steps shared by the jobs that read and write a device's settings (streams,
// clock, on-screen display): the network SDK's record query and list set on
// the first channel selection, a device API request that must really have
// succeeded, the hand-over of results to the GUI thread and the ending.
class SettingsJobSteps
{
public:
    // KTNetQueryParam for every channel (the channel selection block: all
    // -1): each record of recordSize bytes goes to callback with the device
    // as context. The SDK's result; non-zero means success.
    static int queryRecords(DeviceInfo* device, int command, int recordSize, KTNetDataCallback callback);
    // KTNetSetParam in its list form: count records from first. Non-zero
    // means success.
    static int setRecords(DeviceInfo* device, int command, const void* first, int count);

    // The 292-byte time record of command 524 (the clock and the time-server
    // switch): queried into record (its size written first) and set from it
    // on the device's session. The SDK's results; 0 means failure.
    static constexpr int kTimeRecordSize = 292;
    static int queryTimeRecord(DeviceInfo* device, unsigned char* record);
    static int setTimeRecord(DeviceInfo* device, const unsigned char* record);

    // Posts body to path on the device's API. True only when the device
    // answered with HTTP 200, the reply is a JSON object and its "result" is
    // "success"; reply then holds the parsed object.
    static bool postApi(HttpClient& client, const DeviceInfo* device, const char* path, const QByteArray& body,
                        Json::Value* reply = nullptr);
    // The reply check of postApi: a JSON object whose "result" is "success".
    static bool readReply(const QByteArray& text, Json::Value* reply = nullptr);

    // The member key of object when it has the JSON type wanted (intValue:
    // any number that fits an int); null when it is missing or another type.
    static const Json::Value* typedMember(const Json::Value& object, const char* key, Json::ValueType type);

    // Little-endian 16-bit fields of the SDK records (unaligned).
    static quint16 readU16(const unsigned char* at);
    // Writes the value cut to 16 bits.
    static void writeU16(unsigned char* at, int value);

    // The ending of every outcome: the session is closed, then the page of
    // pageKind is told that the device's work is done, so that its work ends
    // with its last device rather than on its poll.
    static void finish(DeviceInfo* device, int pageKind);
};

#endif // SETTINGSJOBSTEPS_H
