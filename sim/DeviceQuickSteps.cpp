// Device sides of the quick steps of the device information page and of the
// version and ONVIF network queries: identity writes and reads (network SDK
// 216/700 and 216/582), PTZ default (PTZ 100), the time-server switch (524
// query and set), the version query (502) and the ONVIF network query (511).
//
// A written value reads back: the identity block's fields land in the
// device's state (device name and type as the searches report them, the
// other fields in params) and the 216 queries return them; the board record
// and the time-server switch likewise.
//
// What each step leaves behind is kept in the device's params, for tests and
// demonstrations:
//   "identityBlock"  hex of the last 1032-byte identity block written
//   "mainBoardName", "productType", "identityCustomType" (texts),
//                    "functionCode" (integer): identity fields the blocks wrote;
//                    their device name and type fields rename the device
//   "boardKeyId"     KeyID of the board record, "boardId" its board text
//   "ptzDefaults"    number of PTZ default commands received
//   "ntpEnabled"     the time-server switch
//   "onvifNetworkQueries"  number of ONVIF network queries received
// Knobs in params: "failIdentity", "failBoard", "failPtz", "failNtp",
// "failVersion", "failOnvifQuery" (booleans) make the step's calls fail.
#include "CustomFactory.h"
#include "Device.h"
#include "DeviceMedia.h"
#include "DeviceRestart.h"
#include "DeviceState.h"
#include "SdkCommands.h"

#include <algorithm>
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

// The identity block: int32 size, uint32 mask, then the fields below; a
// field is taken only when its mask bit is set.
struct IdentityText {
    uint32_t bit;
    std::size_t offset;
    std::size_t width;
    const char* param;     // null: the device's name or type
};

const IdentityText kIdentityTexts[] = {
    {0x01, 16, 56, "mainBoardName"},
    {0x08, 72, 64, "productType"},
    {0x10, 136, 32, nullptr},
    {0x20, 168, 32, nullptr},
    {0x40, 200, 32, "identityCustomType"},
};
const uint32_t kFunctionCodeBit = 0x80;
const std::size_t kFunctionCodeOffset = 232;
const std::size_t kIdentitySize = 1032;
const std::size_t kBoardSize = 32;

std::string& identityText(DeviceState& s, const IdentityText& field)
{
    return field.bit == 0x10 ? s.typeText : s.deviceName;
}

std::string fieldText(const uint8_t* bytes, std::size_t width)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    std::size_t n = 0;
    while (n < width && text[n])
        ++n;
    return std::string(text, n);
}

void putField(uint8_t* bytes, std::size_t width, const std::string& text)
{
    const std::size_t n = std::min(text.size(), width - 1);
    std::memcpy(bytes, text.data(), n);
}

void applyIdentityBlock(DeviceState& s, const uint8_t* block)
{
    uint32_t mask = 0;
    std::memcpy(&mask, block + 4, 4);
    for (const IdentityText& field : kIdentityTexts) {
        if (field.param && (mask & field.bit))
            s.params[field.param] = fieldText(block + field.offset, field.width);
    }
    // Device name and type as the renaming writes them.
    applyIdentityNames(s, block);
    if (mask & kFunctionCodeBit) {
        int64_t code = 0;
        std::memcpy(&code, block + kFunctionCodeOffset, 8);
        s.params["functionCode"] = Json::Int64(code);
    }
}

void readIdentityBlock(DeviceState& s, uint8_t* block)
{
    std::memset(block, 0, kIdentitySize);
    const int32_t size = int32_t(kIdentitySize);
    std::memcpy(block, &size, 4);
    uint32_t mask = kFunctionCodeBit;
    for (const IdentityText& field : kIdentityTexts) {
        const std::string text = field.param ? s.params.get(field.param, "").asString() : identityText(s, field);
        putField(block + field.offset, field.width, text);
        mask |= field.bit;
    }
    std::memcpy(block + 4, &mask, 4);
    const int64_t code = s.params.get("functionCode", Json::Int64(0)).asInt64();
    std::memcpy(block + kFunctionCodeOffset, &code, 8);
}

// The 32-byte board record: uint32 size, uint32 KeyID, 16 bytes of BoardID,
// the byte 0xFF at offset 24.
void readBoardRecord(DeviceState& s, uint8_t* record)
{
    std::memset(record, 0, kBoardSize);
    const uint32_t size = uint32_t(kBoardSize);
    std::memcpy(record, &size, 4);
    const uint32_t keyId = s.params.get("boardKeyId", 0u).asUInt();
    std::memcpy(record + 4, &keyId, 4);
    const std::string board = s.params.get("boardId", "").asString();
    std::memcpy(record + 8, board.data(), std::min<std::size_t>(board.size(), 16));
    record[24] = 0xFF;
}

SdkReply identityWrite(Device&, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.in)
        return reply;
    const auto* bytes = static_cast<const uint8_t*>(r.in);
    if (r.subCommand == 700) {
        int32_t size = 0;
        std::memcpy(&size, bytes, 4);
        if (r.inSize != kIdentitySize || size != int32_t(kIdentitySize) || knob(s, "failIdentity"))
            return reply;
        s.params["identityBlock"] = hexOf(r.in, kIdentitySize);
        applyIdentityBlock(s, bytes);
        reply.result = 1;
    } else if (r.subCommand == 582) {
        if (r.inSize != kBoardSize || knob(s, "failBoard"))
            return reply;
        uint32_t size = 0, keyId = 0;
        std::memcpy(&size, bytes, 4);
        std::memcpy(&keyId, bytes + 4, 4);
        if (size != kBoardSize || bytes[24] != 0xFF)
            return reply;
        s.params["boardKeyId"] = Json::UInt(keyId);
        s.params["boardId"] = fieldText(bytes + 8, 16);
        reply.result = 1;
    }
    return reply;
}

SdkReply identityRead(Device&, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.out)
        return reply;
    auto* bytes = static_cast<uint8_t*>(r.out);
    if (r.subCommand == 700 && r.outSize >= kIdentitySize && !knob(s, "failIdentity")) {
        readIdentityBlock(s, bytes);
        reply.result = 1;
    } else if (r.subCommand == 582 && r.outSize >= kBoardSize && !knob(s, "failBoard")) {
        readBoardRecord(s, bytes);
        reply.result = 1;
    }
    return reply;
}

SdkRegistrar identity(SdkCall::NetSetEx, 216, &identityWrite);
SdkRegistrar identityQuery(SdkCall::NetQueryEx, 216, &identityRead);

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
    countParam(s, "onvifNetworkQueries");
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
