// What a simulated device keeps of its video streams, its on-screen display and its
// clock, shared by the network SDK commands and the JSON API routes that read and
// change them (DeviceStreams.cpp, DeviceOsd.cpp), so that a value set on one road
// reads back on the other.
//
// The state lives in the device's params (missing parts take the defaults below, so a
// fleet file can preset any of them):
//   "streams": {"CH1": {"main": {...}, "sub": {...}, "mobile": {...}}, "CH2": ...}
//       each stream: "resolution" ("1920*1080"), "resolutions" (the device's list of at
//       most 8), "fps", "encode" ("H264", "H265", "MJPEG", "H264+", "H265+"),
//       "bitrate_mode" ("Predefined" or "UserDefined"), "bitrate_level" (position in the
//       predefined bitrate table), "custom_bitrate"
//   "osd": {"CH1": {"name", "name_x", "name_y", "date_x", "date_y", and from the API's Set
//       "date_time" ({"year", ..., "second"}), "date_date_format", "date_time_format",
//       "alarm" ({"show", "text", "pos"})}, ...}
//   "osd_set": {"support_copy", "channel_max"} as the API's last Set sent them
//   "clock": {"time" ("YYYY-MM-DD HH:MM:SS" when set), "set_at_ms", "zone" ("GMT+8:00"),
//       "sync", "flags" (the time record's bytes 16, 17 and 82)}
// Knobs: "failStream", "failOsd", "failClock" (booleans) make the commands and routes of
// that part fail (SDK result 0, API result "error"); the network SDK's time record
// (command 524) fails with the time-server step's "failNtp".
#pragma once

#include "DeviceState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {
namespace media {

bool knob(const DeviceState& s, const char* name);
// The device's video channels (at least one).
int channelCount(const DeviceState& s);
// "CH1", "CH2", ...; 0 for a key that names no channel of the device.
std::string channelKey(int channel);
int channelOfKey(const DeviceState& s, const std::string& key);
bool validUtf8(const std::string& text);

// ---- streams ----------------------------------------------------------------------

enum StreamKind { MainStream = 0, SubStream = 1, MobileStream = 2 };
// "main", "sub", "mobile".
const char* streamKey(int kind);
// The predefined bitrate at a level, -1 beyond the kind's table.
int predefinedBitrate(int kind, int level);
// The first level with that bitrate, -1 when the table has none.
int levelOfBitrate(int kind, int bitrate);

struct Stream {
    std::vector<std::string> resolutions;
    std::string resolution;
    int fps = 25;
    std::string encode = "H264";
    bool userDefined = false;
    int bitrateLevel = 0;
    int customBitrate = 0;
};

Stream loadStream(const DeviceState& s, int channel, int kind);
void storeStream(DeviceState& s, int channel, int kind, const Stream& stream);
// Whether the device takes these settings.
bool validStream(const Stream& stream, int kind);
// Position of the encode text (0 H264 ... 4 H265+), -1 for another text.
int encodeIndex(const std::string& encode);
const char* encodeText(int index);

// ---- on-screen display --------------------------------------------------------------

struct Overlay {
    std::string name;
    int nameX = 16;
    int nameY = 16;
    int dateX = 260;
    int dateY = 520;
};

constexpr int kMaxOverlayPosition = 2000;
Overlay loadOverlay(const DeviceState& s, int channel);
void storeOverlay(DeviceState& s, int channel, const Overlay& overlay);
bool validOverlay(const Overlay& overlay, std::size_t maxNameBytes);

// ---- clock --------------------------------------------------------------------------

struct ClockTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool validClockTime(const ClockTime& time);
// The device's clock now (it runs on from the time it was set).
ClockTime deviceClock(const DeviceState& s);
std::string deviceZone(const DeviceState& s);
void setDeviceClock(DeviceState& s, const ClockTime& time);
// A zone text the device takes: "GMT", a sign, hours 0 to 14, ":", two digits of minutes.
bool validZone(const std::string& zone);

// The network SDK's 292-byte time record (command 524): the clock from offset 8.
void fillTimeRecord(const DeviceState& s, uint8_t* record);
// Takes the clock of a time record; false (nothing changed) when it is no valid time.
bool storeTimeRecord(DeviceState& s, const uint8_t* record);

} // namespace media
} // namespace sim
