// Device sides of the stream settings and the clock: the network SDK's stream commands
// (570 main, 571 sub, 572 mobile stream; one 132-byte record per channel), the device
// API's StreamConfig routes per stream and its SystemConfig/DateTime routes. The state
// and the clock command 524's record belong to DeviceMedia.
#include "ApiRoutes.h"
#include "DeviceMedia.h"
#include "SdkCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace sim {
namespace {

using namespace media;

// One record per channel, back to back. The first four bytes carry this size in host byte order,
// as streamRecord writes it.
constexpr std::size_t kStreamRecordSize = 132;

// Fields of the stream record.
enum {
    // Byte offsets into the record. Each resolution entry takes ResolutionStride bytes, starting
    // at ResolutionsAt: the width as two bytes, then the height as two bytes, and the rest of the
    // entry stays zero.
    CustomFlagAt = 8,
    BitrateLevelAt = 9,
    UserBitrateAt = 10,
    FrameRateAt = 17,
    ResolutionIndexAt = 18,
    ResolutionsAt = 24,
    ResolutionStride = 12,
    EncodeTypeAt = 118
};

// Only text of the exact form width*height is taken. For example, "1920*1080" converts two fields
// and succeeds. "1920*1080p" converts a third field into tail and fails, and "0*720" fails on the
// positive check.
bool parseResolution(const std::string& text, int* width, int* height)
{
    char tail;
    return std::sscanf(text.c_str(), "%d*%d%c", width, height, &tail) == 2 && *width > 0 && *height > 0;
}

// Builds a record from the stored stream. A list entry that does not parse keeps its slot but
// stays zero. The resolution index is the slot whose text equals the current resolution, and it
// stays 0 when none matches.
std::vector<uint8_t> streamRecord(const Stream& st)
{
    std::vector<uint8_t> record(kStreamRecordSize, 0);
    const uint32_t size = kStreamRecordSize;
    std::memcpy(record.data(), &size, 4);
    record[CustomFlagAt] = st.userDefined ? 1 : 0;
    record[BitrateLevelAt] = uint8_t(st.bitrateLevel);
    const uint16_t custom = uint16_t(st.customBitrate);
    std::memcpy(record.data() + UserBitrateAt, &custom, 2);
    record[FrameRateAt] = uint8_t(st.fps);
    for (std::size_t k = 0; k < st.resolutions.size(); ++k) {
        int width = 0, height = 0;
        if (!parseResolution(st.resolutions[k], &width, &height))
            continue;
        const uint16_t w = uint16_t(width), h = uint16_t(height);
        std::memcpy(record.data() + ResolutionsAt + ResolutionStride * k, &w, 2);
        std::memcpy(record.data() + ResolutionsAt + ResolutionStride * k + 2, &h, 2);
        // The match is on exact text, so "1280*720" and "1280 * 720" count as different entries.
        if (st.resolutions[k] == st.resolution)
            record[ResolutionIndexAt] = uint8_t(k);
    }
    record[EncodeTypeAt] = uint8_t(encodeIndex(st.encode));
    return record;
}

// The settings a record asks for; false when the device does not take them.
bool fromRecord(const uint8_t* record, int kind, Stream* st)
{
    // The record picks a resolution by its index into the device's own list. Index 3 on a
    // three-entry list fails before st is touched.
    const std::size_t k = record[ResolutionIndexAt];
    if (k >= st->resolutions.size())
        return false;
    st->resolution = st->resolutions[k];
    st->fps = record[FrameRateAt];
    st->encode = encodeText(record[EncodeTypeAt]);
    // The custom flag decides which bitrate field is read. The other field keeps the value loaded
    // from the stored stream.
    st->userDefined = record[CustomFlagAt] != 0;
    if (st->userDefined) {
        uint16_t custom = 0;
        std::memcpy(&custom, record + UserBitrateAt, 2);
        st->customBitrate = custom;
    } else {
        st->bitrateLevel = record[BitrateLevelAt];
    }
    return validStream(*st, kind);
}

// A failStream knob returns the reply untouched, with no records and its result unset. Otherwise
// the records follow channel order from channel 1.
SdkReply queryStreams(DeviceState& s, int kind)
{
    SdkReply reply;
    if (knob(s, "failStream"))
        return reply;
    for (int channel = 1; channel <= channelCount(s); ++channel)
        reply.records.push_back(streamRecord(loadStream(s, channel, kind)));
    reply.result = 1;
    return reply;
}

SdkReply setStreams(DeviceState& s, const SdkRequest& r, int kind)
{
    SdkReply reply;
    // With no records, or with failStream set, the reply goes back untouched.
    if (!r.records || r.recordCount < 1 || knob(s, "failStream"))
        return reply;
    // Every record is checked before anything changes.
    std::vector<Stream> wanted;
    // Records beyond the channel count are ignored, and fewer records change only the first
    // channels. For example, with four channels, two records set channels 1 and 2, and six records
    // set all four.
    const int count = std::min(r.recordCount, channelCount(s));
    for (int i = 0; i < count; ++i) {
        // Each record starts from the stored stream, so the resolution list, which no record
        // carries, is kept.
        Stream st = loadStream(s, i + 1, kind);
        if (!fromRecord(static_cast<const uint8_t*>(r.records) + kStreamRecordSize * std::size_t(i), kind, &st))
            return reply;
        wanted.push_back(st);
    }
    for (int i = 0; i < count; ++i)
        storeStream(s, i + 1, kind, wanted[std::size_t(i)]);
    reply.result = 1;
    return reply;
}

// The same two helpers serve commands 570, 571 and 572 for both query and set; only the stream
// kind passed differs.
SdkRegistrar mainQuery(SdkCall::NetQuery, 570, [](Device&, DeviceState& s, const SdkRequest&) {
    return queryStreams(s, MainStream);
});
SdkRegistrar subQuery(SdkCall::NetQuery, 571, [](Device&, DeviceState& s, const SdkRequest&) {
    return queryStreams(s, SubStream);
});
SdkRegistrar mobileQuery(SdkCall::NetQuery, 572, [](Device&, DeviceState& s, const SdkRequest&) {
    return queryStreams(s, MobileStream);
});
SdkRegistrar mainSet(SdkCall::NetSet, 570, [](Device&, DeviceState& s, const SdkRequest& r) {
    return setStreams(s, r, MainStream);
});
SdkRegistrar subSet(SdkCall::NetSet, 571, [](Device&, DeviceState& s, const SdkRequest& r) {
    return setStreams(s, r, SubStream);
});
SdkRegistrar mobileSet(SdkCall::NetSet, 572, [](Device&, DeviceState& s, const SdkRequest& r) {
    return setStreams(s, r, MobileStream);
});

// ---- device API ------------------------------------------------------------------------

Json::Value streamJson(const Stream& st, int kind, int channel)
{
    Json::Value out(Json::objectValue);
    out["chn_index"] = channelKey(channel);
    out["resolution"] = st.resolution;
    Json::Value list(Json::arrayValue);
    for (const std::string& resolution : st.resolutions)
        list.append(resolution);
    out["resolution_list"] = list;
    out["fps"] = st.fps;
    out["video_encode_type"] = st.encode;
    out["bitrate_mode"] = st.userDefined ? "UserDefined" : "Predefined";
    // bitrate always reports the predefined table value for the level, even in UserDefined mode,
    // and custom_bitrate is always sent as well.
    out["bitrate"] = predefinedBitrate(kind, st.bitrateLevel);
    out["custom_bitrate"] = st.customBitrate;
    return out;
}

ApiReply getStreams(ApiContext& c, int kind)
{
    if (knob(c.state, "failStream"))
        return ApiReply::error("failed");
    // channel_info is keyed by channelKey, and each channel object repeats its key in chn_index.
    Json::Value channels(Json::objectValue);
    for (int channel = 1; channel <= channelCount(c.state); ++channel)
        channels[channelKey(channel)] = streamJson(loadStream(c.state, channel, kind), kind, channel);
    Json::Value data(Json::objectValue);
    data["channel_info"] = channels;
    return ApiReply::success(data);
}

// Applies the members a channel object carries; false when one is of another type or
// the device does not take the result.
bool applyStreamJson(const Json::Value& in, int kind, Stream* st)
{
    if (!in.isObject())
        return false;
    const Json::Value& resolution = jsonMember(in, "resolution");
    const Json::Value& fps = jsonMember(in, "fps");
    const Json::Value& encode = jsonMember(in, "video_encode_type");
    const Json::Value& mode = jsonMember(in, "bitrate_mode");
    const Json::Value& bitrate = jsonMember(in, "bitrate");
    const Json::Value& custom = jsonMember(in, "custom_bitrate");
    const auto fits = [](const Json::Value& v, bool text) { return v.isNull() || (text ? v.isString() : v.isInt()); };
    // A null, that is absent, member keeps the stored value. Every member's type is checked before
    // any is applied, so a wrong type leaves st as it was.
    if (!fits(resolution, true) || !fits(fps, false) || !fits(encode, true) || !fits(mode, true)
        || !fits(bitrate, false) || !fits(custom, false))
        return false;
    if (!resolution.isNull())
        st->resolution = resolution.asString();
    if (!fps.isNull())
        st->fps = fps.asInt();
    if (!encode.isNull())
        st->encode = encode.asString();
    // An unknown mode fails after earlier members were already written, but st is the caller's
    // copy, so nothing reaches the device.
    if (!mode.isNull()) {
        if (mode.asString() != "Predefined" && mode.asString() != "UserDefined")
            return false;
        st->userDefined = mode.asString() == "UserDefined";
    }
    if (!custom.isNull())
        st->customBitrate = custom.asInt();
    // A predefined bitrate must be one of the table's.
    if (!st->userDefined && !bitrate.isNull()) {
        // This runs after the mode is applied. A request that switches to Predefined uses its
        // bitrate here, while a bitrate sent with UserDefined, or with a stored UserDefined mode,
        // is ignored.
        const int level = levelOfBitrate(kind, bitrate.asInt());
        if (level < 0)
            return false;
        st->bitrateLevel = level;
    }
    return validStream(*st, kind);
}

ApiReply setStreamsApi(ApiContext& c, int kind)
{
    if (knob(c.state, "failStream"))
        return ApiReply::error("failed");
    const Json::Value& channels = jsonMember(jsonMember(c.request.json, "data"), "channel_info");
    // A missing or empty channel_info, or a body that is not JSON, is a bad request before any
    // channel is looked at.
    if (!c.request.jsonOk || !channels.isObject() || channels.empty())
        return ApiReply::error("bad_request");
    std::vector<std::pair<int, Stream>> wanted;
    for (const std::string& key : channels.getMemberNames()) {
        // A key naming no channel of this device gives 0, and the whole request fails with nothing
        // stored.
        const int channel = channelOfKey(c.state, key);
        if (!channel)
            return ApiReply::error("invalid_channel");
        Stream st = loadStream(c.state, channel, kind);
        if (!applyStreamJson(channels[key], kind, &st))
            return ApiReply::error("invalid_param");
        wanted.emplace_back(channel, st);
    }
    // Storing starts only after every channel passed, so one invalid channel object leaves all
    // channels unchanged.
    for (const auto& entry : wanted)
        storeStream(c.state, entry.first, kind, entry.second);
    return ApiReply::success();
}

// Each stream kind gets a Get and a Set route, sharing getStreams and setStreamsApi.
ApiRegistrar mainGet("/API/StreamConfig/MainStream/Get", [](ApiContext& c) { return getStreams(c, MainStream); });
ApiRegistrar subGet("/API/StreamConfig/SubStream/Get", [](ApiContext& c) { return getStreams(c, SubStream); });
ApiRegistrar mobileGet("/API/StreamConfig/MobileStream/Get",
                       [](ApiContext& c) { return getStreams(c, MobileStream); });
ApiRegistrar mainSetApi("/API/StreamConfig/MainStream/Set",
                        [](ApiContext& c) { return setStreamsApi(c, MainStream); });
ApiRegistrar subSetApi("/API/StreamConfig/SubStream/Set", [](ApiContext& c) { return setStreamsApi(c, SubStream); });
ApiRegistrar mobileSetApi("/API/StreamConfig/MobileStream/Set",
                          [](ApiContext& c) { return setStreamsApi(c, MobileStream); });

// ---- clock -----------------------------------------------------------------------------

ApiRegistrar dateTimeGet("/API/SystemConfig/DateTime/Get", [](ApiContext& c) {
    if (knob(c.state, "failClock"))
        return ApiReply::error("failed");
    const ClockTime now = deviceClock(c.state);
    char date[16], time[16];
    // The date is sent day first, to match date_format. For example, 5 March 2024 at 14:07:09
    // gives "05/03/2024" and "14:07:09".
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.day, now.month, now.year);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    Json::Value data(Json::objectValue);
    data["date"] = date;
    data["time"] = time;
    data["date_format"] = "DD/MM/YYYY";
    data["time_format"] = 24;
    data["time_zone"] = deviceZone(c.state);
    // An absent clock.sync in params reads as false.
    data["synchronize_computer_time"] = jsonMember(jsonMember(c.state.params, "clock"), "sync").asBool();
    return ApiReply::success(data);
});

ApiRegistrar dateTimeSet("/API/SystemConfig/DateTime/Set", [](ApiContext& c) {
    if (knob(c.state, "failClock"))
        return ApiReply::error("failed");
    const Json::Value& data = jsonMember(c.request.json, "data");
    const Json::Value& date = jsonMember(data, "date");
    const Json::Value& time = jsonMember(data, "time");
    const Json::Value& zone = jsonMember(data, "time_zone");
    const Json::Value& sync = jsonMember(data, "synchronize_computer_time");
    // date, time and time_zone must be strings. The sync flag may be missing, in which case it is
    // stored as false below, or a boolean.
    if (!c.request.jsonOk || !date.isString() || !time.isString() || !zone.isString()
        || !(sync.isNull() || sync.isBool()))
        return ApiReply::error("bad_request");
    ClockTime t;
    char tail;
    // Both sscanf calls take the day-first order that Get reports. A trailing character makes a
    // fourth conversion and is refused: "31/12/2023" passes, but "31/12/2023x" gives
    // invalid_param.
    if (std::sscanf(date.asCString(), "%d/%d/%d%c", &t.day, &t.month, &t.year, &tail) != 3
        || std::sscanf(time.asCString(), "%d:%d:%d%c", &t.hour, &t.minute, &t.second, &tail) != 3
        || !validClockTime(t) || !validZone(zone.asString()))
        return ApiReply::error("invalid_param");
    // The clock, zone and sync flag change only after the date, the time and the zone were all
    // accepted.
    setDeviceClock(c.state, t);
    c.state.params["clock"]["zone"] = zone.asString();
    c.state.params["clock"]["sync"] = sync.isBool() && sync.asBool();
    return ApiReply::success();
});

} // namespace
} // namespace sim
