// Device sides of the quick steps that a device's event handler runs inline:
// identity writes (network SDK 216/700 and 216/582), PTZ default (PTZ 100),
// the time-server switch (524 query and set), the version query (502) and the
// ONVIF network query (511).
//
// What each step leaves behind is kept in the device's params, for tests and
// demonstrations:
//   "identityBlock"  hex of the last 1032-byte identity block written (its
//                    device name and type fields also rename the device)
//   "boardKeyId"     KeyID of the last board record, "boardId" its board text
//   "ptzDefaults"    number of PTZ default commands received
//   "ntpEnabled"     the time-server switch
// Knobs in params: "failIdentity", "failBoard", "failPtz", "failNtp",
// "failVersion", "failOnvifQuery" (booleans) make the step's call fail.
#include "CustomFactory.h"
#include "Device.h"
#include "DeviceMedia.h"
#include "DeviceState.h"
#include "SdkCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace sim {
namespace {

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].asBool();
}

std::string hexOf(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool parseIp(const std::string& text, uint8_t out[4])
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255
        || d > 255)
        return false;
    out[0] = uint8_t(a);
    out[1] = uint8_t(b);
    out[2] = uint8_t(c);
    out[3] = uint8_t(d);
    return true;
}

SdkReply identityWrite(Device&, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.in)
        return reply;
    if (r.subCommand == 700) {
        if (r.inSize != 1032 || knob(s, "failIdentity"))
            return reply;
        s.params["identityBlock"] = hexOf(r.in, 1032);
        applyIdentityNames(s, static_cast<const uint8_t*>(r.in));
        reply.result = 1;
    } else if (r.subCommand == 582) {
        if (r.inSize != 32 || knob(s, "failBoard"))
            return reply;
        const auto* bytes = static_cast<const uint8_t*>(r.in);
        uint32_t size = 0, keyId = 0;
        std::memcpy(&size, bytes, 4);
        std::memcpy(&keyId, bytes + 4, 4);
        if (size != 32 || bytes[24] != 0xFF)
            return reply;
        std::string board(reinterpret_cast<const char*>(bytes + 8), 16);
        board = board.substr(0, board.find('\0'));
        s.params["boardKeyId"] = Json::UInt(keyId);
        s.params["boardId"] = board;
        reply.result = 1;
    }
    return reply;
}

SdkRegistrar identity(SdkCall::NetSetEx, 216, &identityWrite);

SdkRegistrar ptz(SdkCall::NetPtz, 100, [](Device&, DeviceState& s, const SdkRequest&) {
    SdkReply reply;
    if (knob(s, "failPtz"))
        return reply;
    s.params["ptzDefaults"] = s.params.get("ptzDefaults", 0).asInt() + 1;
    reply.result = 1;
    return reply;
});

// The 292-byte time record: int32 size, the device clock from offset 8
// (DeviceMedia), the time-server switch at offset 56.
SdkRegistrar timeQuery(SdkCall::NetQueryEx, 524, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.out || r.outSize < 292 || knob(s, "failNtp"))
        return reply;
    auto* record = static_cast<uint8_t*>(r.out);
    const int32_t size = 292;
    std::memcpy(record, &size, 4);
    media::fillTimeRecord(s, record);
    record[56] = s.params.get("ntpEnabled", false).asBool() ? 1 : 0;
    reply.result = 1;
    return reply;
});

SdkRegistrar timeSet(SdkCall::NetSet, 524, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.in || knob(s, "failNtp"))
        return reply;
    const auto* record = static_cast<const uint8_t*>(r.in);
    int32_t size = 0;
    std::memcpy(&size, record, 4);
    if (size != 292 || !media::storeTimeRecord(s, record))
        return reply;
    s.params["ntpEnabled"] = record[56] != 0;
    reply.result = 1;
    return reply;
});

// The 700-byte version record: the software version text at offset 153.
SdkRegistrar versionQuery(SdkCall::NetQueryEx, 502, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.out || r.outSize < 700 || knob(s, "failVersion"))
        return reply;
    auto* record = static_cast<uint8_t*>(r.out);
    const std::string version = s.software.substr(0, 700 - 153 - 1);
    std::memcpy(record + 153, version.c_str(), version.size() + 1);
    reply.result = 1;
    return reply;
});

// ONVIF network record (command 511): address, mask and gateway (network
// order) at 4, 8 and 12, the web port at 20 and the network mode at 24.
SdkRegistrar onvifNetwork(SdkCall::OnvifQuery, 511, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.out || r.outSize < 460 || knob(s, "failOnvifQuery"))
        return reply;
    auto* record = static_cast<uint8_t*>(r.out);
    const int32_t size = 460;
    std::memcpy(record, &size, 4);
    parseIp(s.ip, record + 4);
    parseIp(s.mask, record + 8);
    parseIp(s.gateway, record + 12);
    const int32_t port = s.webPort;
    std::memcpy(record + 20, &port, 4);
    record[24] = uint8_t(s.netMode);
    reply.result = 1;
    return reply;
});

} // namespace
} // namespace sim
