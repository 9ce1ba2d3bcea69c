/*
 * Shared steps of the settings jobs, run on a device's session handle or its API base. Network SDK
 * parameter queries and list sets always send the every-channel selection block, and the 292-byte
 * time record of command 524 is queried in place and later written back whole. Device API posts
 * count as done only when the reply parses as an object whose "result" is "success". Unaligned
 * 16-bit helpers patch record fields, and finish closes the session before telling the page.
 */
#include "SettingsJobSteps.h"

#include <cstring>
#include <string>


#include "DeviceInfo.h"
#include "HttpClient.h"
#include "JsonUtil.h"

namespace {

const int kTimeCommand = 524;

// The channel selection block of the parameter queries: its own size, then
// eight channel masks of -1 (every channel).
struct ChannelSelection {
    // The size counts itself: 4 bytes plus eight 4-byte masks is 36; the static_assert below rules
    // out padding.
    int32_t size = 36;
    int32_t masks[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
static_assert(sizeof(ChannelSelection) == 36, "the channel selection block is 36 bytes");

} // namespace

int SettingsJobSteps::queryRecords(DeviceInfo* device, int command, int recordSize, KTNetDataCallback callback)
{
    // The request only points at this local, so it is valid just for the duration of the call.
    const ChannelSelection selection;
    KTNetQueryParamReq request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.input = &selection;
    request.recordSize = recordSize;
    request.recordCallback = callback;
    request.context = device;
    return KTNetQueryParam(device->sessionHandle(), &request);
}

int SettingsJobSteps::setRecords(DeviceInfo* device, int command, const void* first, int count)
{
    KTNetSetParamReq request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.records = first;
    request.count = count;
    return KTNetSetParam(device->sessionHandle(), &request);
}

int SettingsJobSteps::queryTimeRecord(DeviceInfo* device, unsigned char* record)
{
    // Zeroing first leaves every field the device does not fill at 0, and the record's first 4
    // bytes carry its own size.
    std::memset(record, 0, kTimeRecordSize);
    const qint32 size = kTimeRecordSize;
    std::memcpy(record, &size, sizeof size);
    KTNetParamExReq query;
    std::memset(&query, 0, sizeof query);
    query.command = kTimeCommand;
    query.data = record;
    query.size = kTimeRecordSize;
    return KTNetQueryParamEx(device->sessionHandle(), &query);
}

int SettingsJobSteps::setTimeRecord(DeviceInfo* device, const unsigned char* record)
{
    KTNetSetParamReq set;
    std::memset(&set, 0, sizeof set);
    set.command = kTimeCommand;
    set.block = record;
    return KTNetSetParam(device->sessionHandle(), &set);
}

bool SettingsJobSteps::postApi(HttpClient& client, const DeviceInfo* device, const char* path,
                               const QByteArray& body, Json::Value* reply)
{
    // Short-circuit: the reply is read only when postJson reported success.
    return client.postJson(device->apiBase() + path + body) && readReply(client.lastResponse(), reply);
}

bool SettingsJobSteps::readReply(const QByteArray& text, Json::Value* reply)
{
    Json::Value parsed;
    if (!parseJson(std::string(text.constData(), size_t(text.size())), &parsed) || !parsed.isObject())
        return false;
    // An answered request is not yet a done one: the device says so.
    if (jsonString(parsed, "result") != "success")
        return false;
    if (reply)
        *reply = parsed;
    return true;
}

const Json::Value* SettingsJobSteps::typedMember(const Json::Value& object, const char* key, Json::ValueType type)
{
    if (!object.isObject())
        return nullptr;
    const Json::Value* value = object.find(key, key + std::strlen(key));
    if (!value)
        return nullptr;
    // For intValue, isInt also accepts an unsigned or integral double in int range: 5u fits,
    // 3000000000 does not.
    const bool fits = type == Json::intValue ? value->isInt() : value->type() == type;
    return fits ? value : nullptr;
}

quint16 SettingsJobSteps::readU16(const unsigned char* at)
{
    quint16 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void SettingsJobSteps::writeU16(unsigned char* at, int value)
{
    // The value is cut, not clamped: 70000 is stored as 4464 (70000 - 65536).
    const quint16 cut = quint16(value);
    std::memcpy(at, &cut, sizeof cut);
}

void SettingsJobSteps::finish(DeviceInfo* device, int pageKind)
{
    // The session is closed before the page hears of the end: a page that
    // unlocks on it may start new work on the device at once.
    device->disconnectDevice();
    device->notifyWatcher(pageKind, true);
}
