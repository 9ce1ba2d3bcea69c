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

// The size of each per-channel record. The query also writes this value as a uint32 at offset 0.
constexpr std::size_t kOsdRecordSize = 1696;
// Only 39 bytes of a name are copied into the 40-byte field, so its last byte stays zero.
constexpr std::size_t kNameField = 40;         // NUL included
// Names set through the device API may be up to 63 bytes, longer than the 39 that fit in an SDK
// record.
constexpr std::size_t kMaxApiNameBytes = 63;

// Byte offsets within a record: four 16-bit positions followed by the name text.
enum { NameXAt = 8, NameYAt = 10, DateXAt = 12, DateYAt = 14, NameAt = 16 };

// memcpy reads the field in host byte order without an aligned access.
uint16_t u16At(const uint8_t* record, std::size_t at)
{
    uint16_t value = 0;
    std::memcpy(&value, record + at, 2);
    return value;
}

// The value is cut to 16 bits, so 70000 is written as 4464 and -1 as 65535.
void putU16(std::vector<uint8_t>& record, std::size_t at, int value)
{
    const uint16_t v = uint16_t(value);
    std::memcpy(record.data() + at, &v, 2);
}

// The record starts zero-filled, which leaves every unset byte 0 and ends the name with a NUL. A
// name over 39 bytes is cut at byte 39, even inside a multibyte character.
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

// Returns one record per channel, channel 1 first. Under "failOsd" the result stays 0 and no
// records are returned.
SdkRegistrar osdQuery(SdkCall::NetQuery, 573, [](Device&, DeviceState& s, const SdkRequest&) {
    SdkReply reply;
    if (knob(s, "failOsd"))
        return reply;
    for (int channel = 1; channel <= channelCount(s); ++channel)
        reply.records.push_back(osdRecord(loadOverlay(s, channel)));
    reply.result = 1;
    return reply;
});

// r.records must hold recordCount consecutive 1696-byte records. Every record is checked before
// any channel is stored, so one bad record leaves all channels unchanged.
SdkRegistrar osdSet(SdkCall::NetSet, 573, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.records || r.recordCount < 1 || knob(s, "failOsd"))
        return reply;
    std::vector<Overlay> wanted;
    // Extra records are ignored: 6 records on a 4-channel device read only 4. Fewer records update
    // only the first channels.
    const int count = std::min(r.recordCount, channelCount(s));
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = static_cast<const uint8_t*>(r.records) + kOsdRecordSize * std::size_t(i);
        Overlay overlay;
        overlay.nameX = u16At(record, NameXAt);
        overlay.nameY = u16At(record, NameYAt);
        overlay.dateX = u16At(record, DateXAt);
        overlay.dateY = u16At(record, DateYAt);
        const char* name = reinterpret_cast<const char*>(record + NameAt);
        // strnlen stops at 40, so a field with no NUL is read as a 40-byte name.
        overlay.name.assign(name, strnlen(name, kNameField));
        // A name cut inside a character is no name the device shows.
        if (!validOverlay(overlay, kNameField - 1))
            return reply;
        wanted.push_back(overlay);
    }
    // The second pass stores record i into channel i + 1.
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

// Only the name text and the two positions come from the stored overlay. The show flags, formats
// and alarm are fixed values, so extras kept by a Set are not read back here.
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

// A "channel" array selects channels by key, and keys that are not strings or are unknown are
// skipped without error. Without an array every channel is returned. channel_max is always the
// full count.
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
    // Both members are checked before either is written, so a refused position, such as {"x":
    // 5.5}, leaves x and y as they were.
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

bool daysFit(int year, int month, int day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Uses the Gregorian leap rule: 2000-02-29 fits, 2023-02-29 does not. month must be 1 to 12,
    // which validShownTime checks first.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The time an overlay is to show: six integers of a real date and time.
bool validShownTime(const Json::Value& time)
{
    if (!time.isObject())
        return false;
    static const struct {
        const char* key;
        int low;
        int high;
    } kParts[] = {{"year", 1970, 2099}, {"month", 1, 12}, {"day", 1, 31},
                  {"hour", 0, 23},      {"minute", 0, 59}, {"second", 0, 59}};
    int values[6] = {};
    for (int i = 0; i < 6; ++i) {
        const Json::Value& part = jsonMember(time, kParts[i].key);
        // Each part is range-checked before daysFit, which guarantees daysFit a valid month index.
        if (!part.isInt() || part.asInt() < kParts[i].low || part.asInt() > kParts[i].high)
            return false;
        values[i] = part.asInt();
    }
    return daysFit(values[0], values[1], values[2]);
}

// The members of a channel's Set beside the name and the date position: the
// date's time and formats and the alarm overlay. Absent members keep what the
// device has; a member of the wrong shape refuses the whole Set.
bool validOverlayExtras(const Json::Value& channel)
{
    const Json::Value& date = jsonMember(channel, "datetime");
    const Json::Value& time = jsonMember(date, "time");
    const Json::Value& dateFormat = jsonMember(date, "date_format");
    const Json::Value& timeFormat = jsonMember(date, "time_format");
    // date_format may be any string. time_format must be 12 or 24.
    if (!(time.isNull() || validShownTime(time)) || !(dateFormat.isNull() || dateFormat.isString())
        || !(timeFormat.isNull() || (timeFormat.isInt() && (timeFormat.asInt() == 12 || timeFormat.asInt() == 24))))
        return false;
    const Json::Value& alarm = jsonMember(channel, "alarm");
    if (alarm.isNull())
        return true;
    const Json::Value& show = jsonMember(alarm, "show");
    const Json::Value& text = jsonMember(alarm, "text");
    // x and y are scratch values: the alarm position is only checked here, never applied.
    int x = 0, y = 0;
    return alarm.isObject() && (show.isNull() || show.isBool())
        && (text.isNull() || (text.isString() && validUtf8(text.asString())))
        && readPosition(jsonMember(alarm, "pos"), &x, &y);
}

// Keeps the extras of a channel's Set in its record, for a look at them.
void storeOverlayExtras(DeviceState& s, int channel, const Json::Value& in)
{
    // The date members are kept with a "date_" prefix, for example "time" becomes "date_time". The
    // alarm object replaces the earlier one whole.
    Json::Value& record = s.params["osd"][channelKey(channel)];
    const Json::Value& date = jsonMember(in, "datetime");
    for (const char* key : {"time", "date_format", "time_format"}) {
        const Json::Value& value = jsonMember(date, key);
        if (!value.isNull())
            record[std::string("date_") + key] = value;
    }
    const Json::Value& alarm = jsonMember(in, "alarm");
    if (alarm.isObject())
        record["alarm"] = alarm;
}

ApiRegistrar osdSetApi("/API/ChannelConfig/OSD/Set", [](ApiContext& c) {
    if (knob(c.state, "failOsd"))
        return ApiReply::error("failed");
    const Json::Value& data = jsonMember(c.request.json, "data");
    const Json::Value& channels = jsonMember(data, "channel_info");
    // An empty channel_info is refused, so a Set always names at least one channel.
    if (!c.request.jsonOk || !channels.isObject() || channels.empty())
        return ApiReply::error("bad_request");
    const Json::Value& copy = jsonMember(data, "support_copy");
    const Json::Value& channelMax = jsonMember(data, "channel_max");
    // channel_max is only checked and recorded; it does not limit which channels may be set.
    if (!(copy.isNull() || copy.isBool()) || !(channelMax.isNull() || (channelMax.isInt() && channelMax.asInt() >= 1)))
        return ApiReply::error("invalid_param");
    struct Wanted {
        int channel;
        Overlay overlay;
        // Points into the request's JSON, which outlives this handler, where the pointer is used.
        const Json::Value* in;
    };
    std::vector<Wanted> wanted;
    for (const std::string& key : channels.getMemberNames()) {
        const int channel = channelOfKey(c.state, key);
        if (!channel)
            return ApiReply::error("invalid_channel");
        const Json::Value& in = channels[key];
        // Starts from the stored overlay, so members left out keep the device's values.
        Overlay overlay = loadOverlay(c.state, channel);
        const Json::Value& name = jsonMember(in, "name");
        const Json::Value& text = jsonMember(name, "text");
        if (!(text.isNull() || text.isString()))
            return ApiReply::error("invalid_param");
        if (text.isString())
            overlay.name = text.asString();
        if (!readPosition(jsonMember(name, "pos"), &overlay.nameX, &overlay.nameY)
            || !readPosition(jsonMember(jsonMember(in, "datetime"), "pos"), &overlay.dateX, &overlay.dateY)
            || !validOverlay(overlay, kMaxApiNameBytes) || !validOverlayExtras(in))
            return ApiReply::error("invalid_param");
        wanted.push_back(Wanted{channel, overlay, &in});
    }
    // Storing starts only after every channel has passed its checks, so a refused Set changes no
    // channel.
    for (const Wanted& entry : wanted) {
        storeOverlay(c.state, entry.channel, entry.overlay);
        storeOverlayExtras(c.state, entry.channel, *entry.in);
    }
    // Records support_copy and channel_max only when the request gave them.
    Json::Value& set = c.state.params["osd_set"];
    if (!copy.isNull())
        set["support_copy"] = copy;
    if (!channelMax.isNull())
        set["channel_max"] = channelMax;
    return ApiReply::success();
});

} // namespace
} // namespace sim
