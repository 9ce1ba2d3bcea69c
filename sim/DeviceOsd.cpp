// Device side of the on-screen display: the network SDK's OSD command 573 (one
// 1696-byte record per channel) and the device API's ChannelConfig/OSD routes. The
// state belongs to DeviceMedia.
#include "ApiRoutes.h"
#include "DeviceMedia.h"
#include "SdkCommands.h"

#include <cstring>
#include <string>

namespace sim {
namespace {

using namespace media;

constexpr std::size_t kOsdRecordSize = 1696;
constexpr std::size_t kNameField = 40;         // NUL included
constexpr std::size_t kMaxApiNameBytes = 63;

enum { NameXAt = 8, NameYAt = 10, DateXAt = 12, DateYAt = 14, NameAt = 16 };

uint16_t u16At(const uint8_t* record, std::size_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, record + at, 2);
    return value;
}

void putU16(std::vector<uint8_t>& record, std::size_t at, int value)
{
    const uint16_t v = uint16_t(value);
    std::memcpy(record.data() + at, &v, 2);
}

std::vector<uint8_t> osdRecord(const Overlay& overlay)
{
    std::vector<uint8_t> record(kOsdRecordSize, 0);
    const uint32_t size = kOsdRecordSize;
    std::memcpy(record.data(), &size, 4);
    putU16(record, NameXAt, overlay.nameX);
    putU16(record, NameYAt, overlay.nameY);
    putU16(record, DateXAt, overlay.dateX);
    putU16(record, DateYAt, overlay.dateY);
    std::memcpy(record.data() + NameAt, overlay.name.data(), std::min(overlay.name.size(), kNameField - 1));
    return record;
}

SdkRegistrar osdQuery(SdkCall::NetQuery, 573, [](Device&, DeviceState& s, const SdkRequest&) {
    SdkReply reply;
    if (knob(s, "failOsd"))
        return reply;
    for (int channel = 1; channel <= channelCount(s); ++channel)
        reply.records.push_back(osdRecord(loadOverlay(s, channel)));
    reply.result = 1;
    return reply;
});

SdkRegistrar osdSet(SdkCall::NetSet, 573, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.records || r.recordCount < 1 || knob(s, "failOsd"))
        return reply;
    std::vector<Overlay> wanted;
    const int count = std::min(r.recordCount, channelCount(s));
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = static_cast<const uint8_t*>(r.records) + kOsdRecordSize * std::size_t(i);
        Overlay overlay;
        overlay.nameX = u16At(record, NameXAt);
        overlay.nameY = u16At(record, NameYAt);
        overlay.dateX = u16At(record, DateXAt);
        overlay.dateY = u16At(record, DateYAt);
        const char* name = reinterpret_cast<const char*>(record + NameAt);
        overlay.name.assign(name, strnlen(name, kNameField));
        // A name cut inside a character is no name the device shows.
        if (!validOverlay(overlay, kNameField - 1))
            return reply;
        wanted.push_back(overlay);
    }
    for (int i = 0; i < count; ++i)
        storeOverlay(s, i + 1, wanted[std::size_t(i)]);
    reply.result = 1;
    return reply;
});

// ---- device API ------------------------------------------------------------------------

Json::Value position(int x, int y)
{
    Json::Value pos(Json::objectValue);
    pos["x"] = x;
    pos["y"] = y;
    return pos;
}

Json::Value overlayJson(const Overlay& overlay)
{
    Json::Value out(Json::objectValue);
    out["status"] = "Online";
    out["name"]["show"] = true;
    out["name"]["text"] = overlay.name;
    out["name"]["pos"] = position(overlay.nameX, overlay.nameY);
    out["datetime"]["show"] = true;
    out["datetime"]["date_format"] = "YYYY-MM-DD";
    out["datetime"]["time_format"] = 24;
    out["datetime"]["pos"] = position(overlay.dateX, overlay.dateY);
    out["alarm"]["show"] = true;
    out["alarm"]["text"] = "Alarm Pos";
    out["alarm"]["pos"] = position(0, 0);
    return out;
}

ApiRegistrar osdGet("/API/ChannelConfig/OSD/Get", [](ApiContext& c) {
    if (knob(c.state, "failOsd"))
        return ApiReply::error("failed");
    const Json::Value& asked = jsonMember(c.request.json, "channel");
    Json::Value channels(Json::objectValue);
    if (asked.isArray()) {
        for (const Json::Value& key : asked) {
            const int channel = key.isString() ? channelOfKey(c.state, key.asString()) : 0;
            if (channel)
                channels[channelKey(channel)] = overlayJson(loadOverlay(c.state, channel));
        }
    } else {
        for (int channel = 1; channel <= channelCount(c.state); ++channel)
            channels[channelKey(channel)] = overlayJson(loadOverlay(c.state, channel));
    }
    Json::Value data(Json::objectValue);
    data["channel_max"] = channelCount(c.state);
    data["channel_info"] = channels;
    return ApiReply::success(data);
});

// Reads a position object into x and y; members left out keep their value.
bool readPosition(const Json::Value& pos, int* x, int* y)
{
    if (pos.isNull())
        return true;
    const Json::Value& px = jsonMember(pos, "x");
    const Json::Value& py = jsonMember(pos, "y");
    if (!pos.isObject() || !(px.isNull() || px.isInt()) || !(py.isNull() || py.isInt()))
        return false;
    if (px.isInt())
        *x = px.asInt();
    if (py.isInt())
        *y = py.asInt();
    return true;
}

ApiRegistrar osdSetApi("/API/ChannelConfig/OSD/Set", [](ApiContext& c) {
    if (knob(c.state, "failOsd"))
        return ApiReply::error("failed");
    const Json::Value& channels = jsonMember(jsonMember(c.request.json, "data"), "channel_info");
    if (!c.request.jsonOk || !channels.isObject() || channels.empty())
        return ApiReply::error("bad_request");
    std::vector<std::pair<int, Overlay>> wanted;
    std::vector<std::string> shownTimes;
    for (const std::string& key : channels.getMemberNames()) {
        const int channel = channelOfKey(c.state, key);
        if (!channel)
            return ApiReply::error("invalid_channel");
        const Json::Value& in = channels[key];
        Overlay overlay = loadOverlay(c.state, channel);
        const Json::Value& name = jsonMember(in, "name");
        const Json::Value& text = jsonMember(name, "text");
        if (!(text.isNull() || text.isString()))
            return ApiReply::error("invalid_param");
        if (text.isString())
            overlay.name = text.asString();
        if (!readPosition(jsonMember(name, "pos"), &overlay.nameX, &overlay.nameY)
            || !readPosition(jsonMember(jsonMember(in, "datetime"), "pos"), &overlay.dateX, &overlay.dateY)
            || !validOverlay(overlay, kMaxApiNameBytes))
            return ApiReply::error("invalid_param");
        wanted.emplace_back(channel, overlay);
        // The time the overlay is to show, kept for a look at it.
        const Json::Value& shown = jsonMember(jsonMember(in, "datetime"), "time");
        shownTimes.push_back(shown.isObject() ? toJsonText(shown) : std::string());
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        storeOverlay(c.state, wanted[i].first, wanted[i].second);
        if (!shownTimes[i].empty())
            c.state.params["osd"][channelKey(wanted[i].first)]["shown_time"] = shownTimes[i];
    }
    return ApiReply::success();
});

} // namespace
} // namespace sim
