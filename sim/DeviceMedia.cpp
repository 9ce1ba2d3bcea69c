/*
 * Keeps each simulated device's per-channel video stream settings, on-screen display texts and
 * positions, and a running clock inside the device's JSON params, with defaults wherever a part is
 * missing. Load functions start from built-in defaults and overlay any stored members of the right
 * JSON type. Store functions write every field back, so the next load returns the same values.
 * Validators are separate from loading, so callers load, change, validate, then store. The clock
 * is kept as a set time plus the host milliseconds at which it was set, and it runs on from there.
 * A fixed binary time record is also read and written.
 */
#include "DeviceMedia.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace sim {
namespace media {
namespace {

// Indexed by bitrate level for the main stream. levelOfBitrate returns the first matching level.
const int kMainBitrates[] = {32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640,
                             768, 896, 1024, 1280, 1536, 1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288,
                             3072, 16384};
// Table used for every kind other than MainStream, so sub and mobile streams share it.
const int kSubBitrates[] = {8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448,
                            512, 768, 1024, 1536, 2048, 3072, 4096, 5120};
const char* const kEncodings[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};

constexpr int kMaxFps = 30;
constexpr int kMaxCustomBitrate = 20480;
constexpr std::size_t kMaxResolutions = 8;

// Any kind other than Main or Sub gets the mobile defaults. A stream that is not main keeps the
// struct's default encode of H264.
Stream defaultStream(int kind)
{
    Stream st;
    switch (kind) {
    case MainStream:
        st.resolutions = {"1920*1080", "1280*720", "2560*1440", "2688*1520",
                          "3840*2160", "1280*960", "2304*1296", "2592*1944"};
        st.resolution = "1920*1080";
        st.fps = 25;
        st.encode = "H265";
        st.bitrateLevel = 21;   // 2048
        st.customBitrate = 2048;
        break;
    case SubStream:
        st.resolutions = {"704*576", "640*480", "640*360", "352*288", "720*480", "352*240", "320*240", "176*144"};
        st.resolution = "704*576";
        st.fps = 15;
        st.bitrateLevel = 12;   // 256
        st.customBitrate = 512;
        break;
    default:
        st.resolutions = {"352*288", "320*240", "176*144", "640*360"};
        st.resolution = "352*288";
        st.fps = 10;
        st.bitrateLevel = 8;    // 128
        st.customBitrate = 128;
        break;
    }
    return st;
}

// Returns a shared null value when the object is not a JSON object or lacks the key. Callers can
// therefore chain lookups, as loadStream does three deep, without checking each level.
const Json::Value& member(const Json::Value& object, const char* key)
{
    static const Json::Value* null = new Json::Value;
    if (!object.isObject())
        return *null;
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found ? *found : *null;
}

// Leaves *out unchanged when the member is missing or not an int, so the caller's default
// survives.
void readInt(const Json::Value& object, const char* key, int* out)
{
    const Json::Value& value = member(object, key);
    if (value.isInt())
        *out = value.asInt();
}

void readString(const Json::Value& object, const char* key, std::string* out)
{
    const Json::Value& value = member(object, key);
    if (value.isString())
        *out = value.asString();
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d)
{
    // Counts years from March, so the leap day falls at the end of the counted year and month
    // lengths follow a fixed 153-day-per-5-months pattern.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, int* y, int* m, int* d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

// Treats the ClockTime as UTC with no zone offset applied.
long long secondsOf(const ClockTime& t)
{
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

ClockTime timeOfSeconds(long long seconds)
{
    ClockTime t;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // The % operator truncates toward zero. For seconds -1 it gives days 0 and rest -1, which this
    // step turns into days -1 and rest 86399, or 23:59:59 of the previous day.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civilFromDays(days, &t.year, &t.month, &t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest % 3600 / 60);
    t.second = int(rest % 60);
    return t;
}

// Uses wall-clock time, so changing the host clock also shifts every device clock derived from it.
long long hostMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string clockText(const ClockTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

bool parseClockText(const std::string& text, ClockTime* t)
{
    char tail;
    // The trailing %c makes text with extra characters return 7 conversions instead of 6, so it is
    // rejected.
    return std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t->year, &t->month, &t->day, &t->hour, &t->minute,
                       &t->second, &tail) == 6
        && validClockTime(*t);
}

} // namespace

bool knob(const DeviceState& s, const char* name)
{
    // Only a JSON boolean true turns a knob on. 1 or "true" counts as off.
    const Json::Value& value = member(s.params, name);
    return value.isBool() && value.asBool();
}

int channelCount(const DeviceState& s)
{
    // A zero or negative channels value still yields one channel.
    return s.channels > 0 ? s.channels : 1;
}

std::string channelKey(int channel)
{
    return "CH" + std::to_string(channel);
}

int channelOfKey(const DeviceState& s, const std::string& key)
{
    // Accepts only "CH" followed by one to three characters.
    if (key.size() < 3 || key.compare(0, 2, "CH") != 0 || key.size() > 5)
        return 0;
    int channel = 0;
    for (std::size_t i = 2; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return 0;
        channel = channel * 10 + (key[i] - '0');
    }
    // A leading zero is refused, so "CH07" gives 0, as does "CH3" on a two-channel device.
    return channel >= 1 && channel <= channelCount(s) && key[2] != '0' ? channel : 0;
}

bool validUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1; min = 0x80; cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2; min = 0x800; cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3; min = 0x10000; cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra and must be inside the text, so a sequence
        // cut off at the end fails.
        if (i + std::size_t(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms such as C0 80, which decodes to 0 but is below the two-byte
        // minimum 0x80. It also rejects surrogates and values past U+10FFFF.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// ---- streams ----------------------------------------------------------------------

const char* streamKey(int kind)
{
    return kind == MainStream ? "main" : kind == SubStream ? "sub" : "mobile";
}

int predefinedBitrate(int kind, int level)
{
    if (kind == MainStream) {
        const int count = int(sizeof kMainBitrates / sizeof kMainBitrates[0]);
        return level >= 0 && level < count ? kMainBitrates[level] : -1;
    }
    const int count = int(sizeof kSubBitrates / sizeof kSubBitrates[0]);
    return level >= 0 && level < count ? kSubBitrates[level] : -1;
}

int levelOfBitrate(int kind, int bitrate)
{
    for (int level = 0; predefinedBitrate(kind, level) >= 0; ++level) {
        if (predefinedBitrate(kind, level) == bitrate)
            return level;
    }
    return -1;
}

int encodeIndex(const std::string& encode)
{
    // The 5 matches the number of entries in kEncodings. Both tables must change together.
    for (int i = 0; i < 5; ++i) {
        if (encode == kEncodings[i])
            return i;
    }
    return -1;
}

const char* encodeText(int index)
{
    return index >= 0 && index < 5 ? kEncodings[index] : "";
}

Stream loadStream(const DeviceState& s, int channel, int kind)
{
    Stream st = defaultStream(kind);
    // Reads params.streams.CHn.<main|sub|mobile>. Any missing level leaves saved as null, so every
    // field below keeps its default.
    const Json::Value& saved = member(member(member(s.params, "streams"), channelKey(channel).c_str()), streamKey(kind));
    const Json::Value& list = member(saved, "resolutions");
    // Non-string entries are skipped and at most kMaxResolutions are kept. A stored list replaces
    // the default list, and its first entry becomes the resolution unless "resolution" is also
    // stored.
    if (list.isArray() && !list.empty()) {
        std::vector<std::string> resolutions;
        for (const Json::Value& entry : list) {
            if (entry.isString() && resolutions.size() < kMaxResolutions)
                resolutions.push_back(entry.asString());
        }
        if (!resolutions.empty()) {
            st.resolutions = resolutions;
            st.resolution = resolutions.front();
        }
    }
    // Stored values are taken unchecked. A resolution outside the list or an fps of 99 loads as is
    // and is caught only by validStream.
    readString(saved, "resolution", &st.resolution);
    readInt(saved, "fps", &st.fps);
    readString(saved, "encode", &st.encode);
    std::string mode = st.userDefined ? "UserDefined" : "Predefined";
    readString(saved, "bitrate_mode", &mode);
    st.userDefined = mode == "UserDefined";
    readInt(saved, "bitrate_level", &st.bitrateLevel);
    readInt(saved, "custom_bitrate", &st.customBitrate);
    return st;
}

void storeStream(DeviceState& s, int channel, int kind, const Stream& st)
{
    // operator[] creates any missing intermediate objects, so storing works on a device whose
    // params had no streams yet.
    Json::Value& saved = s.params["streams"][channelKey(channel)][streamKey(kind)];
    Json::Value list(Json::arrayValue);
    for (const std::string& resolution : st.resolutions)
        list.append(resolution);
    saved["resolutions"] = list;
    saved["resolution"] = st.resolution;
    saved["fps"] = st.fps;
    saved["encode"] = st.encode;
    saved["bitrate_mode"] = st.userDefined ? "UserDefined" : "Predefined";
    saved["bitrate_level"] = st.bitrateLevel;
    saved["custom_bitrate"] = st.customBitrate;
}

bool validStream(const Stream& st, int kind)
{
    bool offered = false;
    for (const std::string& resolution : st.resolutions)
        offered = offered || resolution == st.resolution;
    // Both bitrate fields are checked whatever the mode. A user-defined stream still needs a
    // bitrate level inside its kind's table.
    return offered && st.fps >= 1 && st.fps <= kMaxFps && encodeIndex(st.encode) >= 0
        && predefinedBitrate(kind, st.bitrateLevel) >= 0 && st.customBitrate >= 1
        && st.customBitrate <= kMaxCustomBitrate;
}

// ---- on-screen display --------------------------------------------------------------

Overlay loadOverlay(const DeviceState& s, int channel)
{
    Overlay overlay;
    // substr cuts at 31 bytes and can split a multi-byte character. validUtf8 then fails and the
    // name falls back to "Camera". On a multi-channel device the default is "Camera 2" and so on.
    overlay.name = channelCount(s) == 1 ? s.deviceName.substr(0, 31) : "Camera " + std::to_string(channel);
    if (!validUtf8(overlay.name))
        overlay.name = "Camera";
    const Json::Value& saved = member(member(s.params, "osd"), channelKey(channel).c_str());
    readString(saved, "name", &overlay.name);
    readInt(saved, "name_x", &overlay.nameX);
    readInt(saved, "name_y", &overlay.nameY);
    readInt(saved, "date_x", &overlay.dateX);
    readInt(saved, "date_y", &overlay.dateY);
    return overlay;
}

void storeOverlay(DeviceState& s, int channel, const Overlay& overlay)
{
    Json::Value& saved = s.params["osd"][channelKey(channel)];
    saved["name"] = overlay.name;
    saved["name_x"] = overlay.nameX;
    saved["name_y"] = overlay.nameY;
    saved["date_x"] = overlay.dateX;
    saved["date_y"] = overlay.dateY;
}

bool validOverlay(const Overlay& overlay, std::size_t maxNameBytes)
{
    const auto inRange = [](int v) { return v >= 0 && v <= kMaxOverlayPosition; };
    // maxNameBytes limits bytes, not characters. A name of ten three-byte characters needs a limit
    // of 30.
    return overlay.name.size() <= maxNameBytes && validUtf8(overlay.name) && inRange(overlay.nameX)
        && inRange(overlay.nameY) && inRange(overlay.dateX) && inRange(overlay.dateY);
}

// ---- clock --------------------------------------------------------------------------

bool validClockTime(const ClockTime& t)
{
    // The field checks keep the day at 1 or more but do not stop day 31 in a short month. The
    // round trip below catches that.
    if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23
        || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    int y, m, d;
    // An impossible day rolls forward. Day 29 of month 2 in a non-leap year comes back as day 1 of
    // month 3, which differs from the input and fails.
    civilFromDays(daysFromCivil(t.year, t.month, t.day), &y, &m, &d);
    return y == t.year && m == t.month && d == t.day;   // no 31 April
}

ClockTime deviceClock(const DeviceState& s)
{
    const Json::Value& clock = member(s.params, "clock");
    const long long now = hostMilliseconds();
    ClockTime base;
    std::string text;
    readString(clock, "time", &text);
    const Json::Value& setAt = member(clock, "set_at_ms");
    // A time that was never set, or is unparsable, or lacks an int64 set_at_ms, yields the host's
    // current UTC time.
    if (!parseClockText(text, &base) || !setAt.isInt64())
        return timeOfSeconds(now / 1000);   // never set: UTC
    // Adds the whole seconds elapsed on the host since the set. If set_at_ms was 10500 ms ago, 10
    // seconds are added and the half second is dropped.
    return timeOfSeconds(secondsOf(base) + (now - setAt.asInt64()) / 1000);
}

std::string deviceZone(const DeviceState& s)
{
    std::string zone = "GMT+0:00";
    readString(member(s.params, "clock"), "zone", &zone);
    return zone;
}

void setDeviceClock(DeviceState& s, const ClockTime& time)
{
    Json::Value& clock = s.params["clock"];
    clock["time"] = clockText(time);
    // Stored as Int64 because host milliseconds exceed the int range. deviceClock requires
    // isInt64.
    clock["set_at_ms"] = Json::Int64(hostMilliseconds());
}

bool validZone(const std::string& zone)
{
    int hours = 0;
    int minutes = 0;
    char sign = 0;
    char tail;
    // The sscanf count of exactly 3 rules out trailing characters after the minutes.
    if (zone.size() < 8 || zone.compare(0, 3, "GMT") != 0
        || std::sscanf(zone.c_str() + 3, "%c%d:%d%c", &sign, &hours, &minutes, &tail) != 3)
        return false;
    // Exactly sign, one or two digits, colon, two digits: "GMT+-5:00" is no zone.
    const std::size_t colon = zone.find(':');
    // For "GMT+8:00" the colon is at 5 and the size is 8 = 5 + 3, which forces two minute digits.
    // A colon at 6 allows two hour digits. zone[4] must be a digit because %d would also read a
    // sign there.
    const bool shape = colon != std::string::npos && colon >= 5 && colon <= 6 && zone.size() == colon + 3
        && zone[4] >= '0' && zone[4] <= '9';
    return shape && (sign == '+' || sign == '-') && hours >= 0 && hours <= 14 && minutes >= 0 && minutes <= 59;
}

void fillTimeRecord(const DeviceState& s, uint8_t* record)
{
    const ClockTime now = deviceClock(s);
    // The year is kept as an offset from 2000 in two bytes copied in host byte order.
    // storeTimeRecord reads it back the same way.
    const uint16_t year = uint16_t(now.year - 2000);
    std::memcpy(record + 8, &year, 2);
    record[10] = uint8_t(now.month);
    record[11] = uint8_t(now.day);
    record[12] = uint8_t(now.hour);
    record[13] = uint8_t(now.minute);
    record[14] = uint8_t(now.second);
    const Json::Value& flags = member(member(s.params, "clock"), "flags");
    // Bytes 16, 17 and 82 are written only when three stored flags exist. Otherwise they keep what
    // the caller put in the record.
    if (flags.isArray() && flags.size() == 3) {
        record[16] = uint8_t(flags[0].asInt());
        record[17] = uint8_t(flags[1].asInt());
        record[82] = uint8_t(flags[2].asInt());
    }
}

bool storeTimeRecord(DeviceState& s, const uint8_t* record)
{
    uint16_t year = 0;
    std::memcpy(&year, record + 8, 2);
    ClockTime time;
    // A stored year offset of 100 or more gives a year past 2099 and is refused by validClockTime.
    time.year = 2000 + year;
    time.month = record[10];
    time.day = record[11];
    time.hour = record[12];
    time.minute = record[13];
    time.second = record[14];
    // Validation comes before any write, so a refused record leaves both the clock and the flags
    // untouched.
    if (!validClockTime(time))
        return false;
    setDeviceClock(s, time);
    Json::Value flags(Json::arrayValue);
    flags.append(record[16]);
    flags.append(record[17]);
    flags.append(record[82]);
    // The flags are kept so that fillTimeRecord can echo the same three bytes in later records.
    s.params["clock"]["flags"] = flags;
    return true;
}

} // namespace media
} // namespace sim
