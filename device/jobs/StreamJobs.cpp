#include "StreamJobs.h"

#include <cstring>
#include <memory>
#include <vector>

#include <QDateTime>

#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "SettingsJobSteps.h"

namespace {

using Steps = SettingsJobSteps;

constexpr int kStreamRecordSize = 132;

// Predefined bitrates by bitrate level; level 28 of the main stream really
// is 3072 on the devices.
const int kMainBitrates[] = {32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640,
                             768, 896, 1024, 1280, 1536, 1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288,
                             3072, 16384};
const int kSubBitrates[] = {8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256, 320, 384, 448,
                            512, 768, 1024, 1536, 2048, 3072, 4096, 5120};
constexpr int kMainFallbackBitrate = 1024;
constexpr int kSubFallbackBitrate = 512;

// Encode type byte of the stream record, as text.
const char* const kEncodings[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};

// Fields of the 132-byte stream record.
enum StreamRecordField {
    CustomFlagAt = 8,
    BitrateLevelAt = 9,
    UserBitrateAt = 10,      // u16
    FrameRateAt = 17,
    ResolutionIndexAt = 18,
    ResolutionsAt = 24,      // 8 entries of 12 bytes: u16 width, u16 height
    ResolutionStride = 12,
    EncodeTypeAt = 118
};
constexpr int kResolutionEntries = 8;

QString resolutionOfEntry(const unsigned char* record, int k)
{
    const unsigned char* entry = record + ResolutionsAt + ResolutionStride * k;
    return QStringLiteral("%1*%2").arg(Steps::readU16(entry)).arg(Steps::readU16(entry + 2));
}

} // namespace

bool StreamJobs::readStreamRecord(const unsigned char* record, int streamIndex, DeviceInfo::StreamSettings* out)
{
    const int k = record[ResolutionIndexAt];
    if (k >= kResolutionEntries)
        return false;
    out->frameRate = QString::number(record[FrameRateAt]);
    out->resolution = resolutionOfEntry(record, k);
    out->customBitrate = record[CustomFlagAt];
    out->bitrateLevel = record[BitrateLevelAt];
    out->bitrate = out->customBitrate ? Steps::readU16(record + UserBitrateAt)
                                      : StreamJobs::predefinedBitrate(streamIndex, out->bitrateLevel);
    const int encode = record[EncodeTypeAt];
    // Null: an encode type this program does not know leaves the text alone.
    out->encode = encode < 5 ? QString::fromLatin1(kEncodings[encode]) : QString();
    return true;
}

bool StreamJobs::readStreamReply(const Json::Value& reply, DeviceInfo::StreamSettings* out)
{
    const Json::Value& channel = jsonObject(jsonObject(jsonObject(reply, "data"), "channel_info"), "CH1");
    const Json::Value* resolution = Steps::typedMember(channel, "resolution", Json::stringValue);
    const Json::Value* encode = Steps::typedMember(channel, "video_encode_type", Json::stringValue);
    const Json::Value* mode = Steps::typedMember(channel, "bitrate_mode", Json::stringValue);
    const Json::Value* fps = Steps::typedMember(channel, "fps", Json::intValue);
    const Json::Value* bitrate = Steps::typedMember(channel, "bitrate", Json::intValue);
    const Json::Value* custom = Steps::typedMember(channel, "custom_bitrate", Json::intValue);
    if (!resolution || !encode || !mode || !fps || !bitrate || !custom)
        return false;
    out->resolution = QString::fromStdString(resolution->asString());
    out->frameRate = QString::number(fps->asInt());
    out->encode = QString::fromStdString(encode->asString());
    out->bitrateMode = QString::fromStdString(mode->asString());
    const bool userDefined = out->bitrateMode == QLatin1String("UserDefined");
    out->bitrate = userDefined ? custom->asInt() : bitrate->asInt();
    out->customBitrate = userDefined ? 1 : 0;
    return true;
}

namespace {

bool queryOverSdk(DeviceInfo* device, int streamIndex, DeviceInfo::StreamSettings* out)
{
    device->streamRecords.clear();
    const int result = Steps::queryRecords(device, StreamJobs::streamCommand(streamIndex),
                                                      kStreamRecordSize, &DeviceInfo::onStreamRecord);
    if (result == 0 || device->streamRecords.isEmpty())
        return false;
    return StreamJobs::readStreamRecord(device->streamRecords.first().bytes, streamIndex, out);
}

const char kStreamQueryBody[] = "{\"version\":\"1.0\",\"data\":{}}";

bool queryOverApi(DeviceInfo* device, int streamIndex, DeviceInfo::StreamSettings* out)
{
    const std::unique_ptr<HttpClient> client = device->makeHttpClient();
    Json::Value reply;
    return Steps::postApi(*client, device, StreamJobs::streamPath(streamIndex, false), QByteArray(kStreamQueryBody),
                          &reply)
        && StreamJobs::readStreamReply(reply, out);
}

// Writes what the device was given to send; held: the settings of the
// stream as the device now holds them once it took the record; kept: the
// resolution the device kept when it does not offer the one sent (empty
// when it took the one sent).
bool setOverSdk(DeviceInfo* device, int streamIndex, DeviceInfo::StreamSettings* held, QString* kept)
{
    const DeviceInfo::StreamSettings& sent = device->streamToSend;
    device->streamRecords.clear();
    const int command = StreamJobs::streamCommand(streamIndex);
    if (Steps::queryRecords(device, command, kStreamRecordSize, &DeviceInfo::onStreamRecord) == 0
        || device->streamRecords.isEmpty())
        return false;
    // Only the first channel changes; the others go back as the device sent them.
    std::vector<DeviceInfo::StreamRecord> records(device->streamRecords.cbegin(), device->streamRecords.cend());
    unsigned char* record = records.front().bytes;
    record[FrameRateAt] = static_cast<unsigned char>(device->frameRate);
    record[EncodeTypeAt] = static_cast<unsigned char>(device->encodeIndex);
    record[CustomFlagAt] = static_cast<unsigned char>(sent.customBitrate);
    // A resolution the device does not offer leaves its own in place; the
    // other values still go out.
    bool offered = false;
    for (int k = 0; k < kResolutionEntries; ++k) {
        if (resolutionOfEntry(record, k) == device->netSdkResolutionText) {
            record[ResolutionIndexAt] = static_cast<unsigned char>(k);
            offered = true;
            break;
        }
    }
    if (sent.customBitrate)
        Steps::writeU16(record + UserBitrateAt, sent.bitrate);
    else
        record[BitrateLevelAt] = static_cast<unsigned char>(sent.bitrateLevel);
    if (Steps::setRecords(device, command, records.data(), int(records.size())) == 0)
        return false;
    // What the record now says is what the device holds; a record this
    // program cannot read tells nothing to show.
    if (!StreamJobs::readStreamRecord(record, streamIndex, held))
        held->stream = -1;
    if (!offered) {
        const int own = record[ResolutionIndexAt];
        *kept = own < kResolutionEntries ? resolutionOfEntry(record, own) : QString();
        // Never empty: the row says that the resolution was not applied even
        // where the device's own entry cannot be read.
        if (kept->isEmpty())
            *kept = QStringLiteral("?");
    }
    return true;
}

// Whether the device's own list of resolutions for the stream (read now)
// lacks the one given; false when the list cannot be read.
bool resolutionNotOffered(HttpClient& client, DeviceInfo* device, int streamIndex, const QString& resolution)
{
    Json::Value reply;
    if (!Steps::postApi(client, device, StreamJobs::streamPath(streamIndex, false), QByteArray(kStreamQueryBody),
                        &reply))
        return false;
    const Json::Value& channel = jsonObject(jsonObject(jsonObject(reply, "data"), "channel_info"), "CH1");
    const Json::Value* offered = Steps::typedMember(channel, "resolution_list", Json::arrayValue);
    if (!offered)
        return false;
    for (const Json::Value& entry : *offered) {
        if (entry.isString() && QString::fromStdString(entry.asString()) == resolution)
            return false;
    }
    return true;
}

// notOffered: the device refused the setting, and its own list of
// resolutions lacks the one sent.
bool setOverApi(DeviceInfo* device, int streamIndex, DeviceInfo::StreamSettings* held, bool* notOffered)
{
    const DeviceInfo::StreamSettings& sent = device->streamToSend;
    bool isNumber = false;
    int fps = sent.frameRate.toInt(&isNumber, 10);
    if (!isNumber)
        fps = 0;
    const QString flagMode = sent.customBitrate ? QStringLiteral("UserDefined") : QStringLiteral("Predefined");
    // The sub and third streams keep the device's own mode text; a device
    // never read over the API has none, and an empty mode is no setting.
    QString mode = device->streamBitrateModeText;
    if (streamIndex == 0 || mode.isEmpty())
        mode = flagMode;

    Json::Value channel(Json::objectValue);
    channel["resolution"] = sent.resolution.toStdString();
    channel["fps"] = fps;
    channel["bitrate"] = sent.bitrate;
    channel["bitrate_mode"] = mode.toStdString();
    channel["custom_bitrate"] = sent.bitrate;
    channel["video_encode_type"] = sent.encode.toStdString();
    channel["chn_index"] = "CH1";
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"]["channel_info"]["CH1"] = channel;

    const std::unique_ptr<HttpClient> client = device->makeHttpClient();
    if (!Steps::postApi(*client, device, StreamJobs::streamPath(streamIndex, true),
                        QByteArray::fromStdString(writeCompactJson(body)))) {
        // Answered, and readable: why the device refused, where its list says.
        if (client->lastHttpStatus() == 200 && !HttpClient::unreadableSinceMark())
            *notOffered = resolutionNotOffered(*client, device, streamIndex, sent.resolution);
        return false;
    }
    // The device took the channel as sent.
    held->resolution = sent.resolution;
    held->frameRate = QString::number(fps);
    held->encode = sent.encode;
    held->bitrateMode = mode;
    held->bitrate = sent.bitrate;
    held->customBitrate = mode == QLatin1String("UserDefined") ? 1 : 0;
    return true;
}

bool clockOverSdk(DeviceInfo* device, const QDateTime& time)
{
    unsigned char record[Steps::kTimeRecordSize];
    if (Steps::queryTimeRecord(device, record) == 0)
        return false;
    const QDate date = time.date();
    const QTime clock = time.time();
    Steps::writeU16(record + 8, date.year() - 2000);
    record[10] = static_cast<unsigned char>(date.month());
    record[11] = static_cast<unsigned char>(date.day());
    record[12] = static_cast<unsigned char>(clock.hour());
    record[13] = static_cast<unsigned char>(clock.minute());
    record[14] = static_cast<unsigned char>(clock.second());
    record[16] = 0;
    record[17] = 1;
    record[82] = 1;
    return Steps::setTimeRecord(device, record) != 0;
}

bool clockOverApi(DeviceInfo* device, const QDateTime& time)
{
    const std::unique_ptr<HttpClient> client = device->makeHttpClient();
    if (!Steps::postApi(*client, device, "/API/SystemConfig/DateTime/Get", QByteArray()))
        return false;
    return Steps::postApi(*client, device, "/API/SystemConfig/DateTime/Set", StreamJobs::clockSetBody(time));
}

// The settings a device reported (by a query, or by taking a set) become
// what its row shows and what a page may copy from it. GUI thread.
void takeReported(DeviceInfo* device, DeviceInfo::StreamSettings reported, bool http)
{
    // Every report of any device gets the next place in one order.
    static quint64 lastReport = 0;
    device->streamIndex = reported.stream;
    device->streamFrameRateText = reported.frameRate;
    device->streamResolutionText = reported.resolution;
    if (reported.encode.isNull())
        reported.encode = device->streamEncodeText;
    device->streamEncodeText = reported.encode;
    device->streamCustomBitrate = reported.customBitrate;
    device->streamBitrate = reported.bitrate;
    if (http)
        device->streamBitrateModeText = reported.bitrateMode;
    else
        device->streamBitrateLevel = reported.bitrateLevel;
    device->queriedStream = reported;
    device->streamReportOrder = ++lastReport;
}

} // namespace

int StreamJobs::streamCommand(int streamIndex)
{
    return streamIndex == 0 ? 570 : streamIndex == 1 ? 571 : 572;
}

const char* StreamJobs::streamPath(int streamIndex, bool set)
{
    if (streamIndex == 0)
        return set ? "/API/StreamConfig/MainStream/Set" : "/API/StreamConfig/MainStream/Get";
    if (streamIndex == 1)
        return set ? "/API/StreamConfig/SubStream/Set" : "/API/StreamConfig/SubStream/Get";
    return set ? "/API/StreamConfig/MobileStream/Set" : "/API/StreamConfig/MobileStream/Get";
}

int StreamJobs::predefinedBitrate(int streamIndex, int level)
{
    if (streamIndex == 0) {
        const int count = int(sizeof kMainBitrates / sizeof kMainBitrates[0]);
        return level >= 0 && level < count ? kMainBitrates[level] : kMainFallbackBitrate;
    }
    const int count = int(sizeof kSubBitrates / sizeof kSubBitrates[0]);
    return level >= 0 && level < count ? kSubBitrates[level] : kSubFallbackBitrate;
}

QString StreamJobs::timeZoneText(const QDateTime& time)
{
    if (!time.isValid())
        return QStringLiteral("GMT+0:00");
    const int offset = time.offsetFromUtc();
    const int magnitude = offset < 0 ? -offset : offset;
    return QStringLiteral("GMT%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 3600)
        .arg((magnitude % 3600) / 60, 2, 10, QLatin1Char('0'));
}

QByteArray StreamJobs::clockSetBody(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    Json::Value data(Json::objectValue);
    data["date"] = QStringLiteral("%1/%2/%3")
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.year())
                       .toStdString();
    data["time"] = clock.toString(QStringLiteral("HH:mm:ss")).toStdString();
    data["synchronize_computer_time"] = true;
    data["date_format"] = "DD/MM/YYYY";
    data["time_format"] = 24;
    data["time_zone"] = timeZoneText(time).toStdString();
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"] = data;
    return QByteArray::fromStdString(writeCompactJson(body));
}

void StreamJobs::queryStream(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const int streamIndex = device->streamToSend.stream;
    const bool http = currentRoadIsHttp();
    DeviceInfo::StreamSettings read;
    read.stream = streamIndex;
    HttpClient::markReplies();
    const bool ok = http ? queryOverApi(device, streamIndex, &read) : queryOverSdk(device, streamIndex, &read);
    const bool unreadable = !ok && HttpClient::unreadableSinceMark();
    device->handOver([device, read, ok, http, unreadable] {
        if (ok)
            takeReported(device, read, http);
        device->setStatus(ok ? DevStatusQueryOk : unreadable ? DevStatusReplyUnreadable : DevStatusQueryFailed);
    });
    device->streamRecords.clear();
    Steps::finish(device, PageStream);
}

void StreamJobs::setStream(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const int streamIndex = device->streamToSend.stream;
    const bool http = currentRoadIsHttp();
    DeviceInfo::StreamSettings held;
    held.stream = streamIndex;
    HttpClient::markReplies();
    bool notOffered = false;
    QString kept;
    const bool ok = http ? setOverApi(device, streamIndex, &held, &notOffered)
                         : setOverSdk(device, streamIndex, &held, &kept);
    // Where the program knows why the device did not take it, the row says so.
    const int failure = HttpClient::unreadableSinceMark() ? DevStatusReplyUnreadable
                        : notOffered                      ? DevStatusResolutionNotOffered
                                                          : DevStatusFailed;
    device->handOver([device, held, ok, http, failure, kept] {
        // Until the device took them, the values sent are not its own.
        if (ok && held.stream >= 0)
            takeReported(device, held, http);
        // A device that took the record but not its resolution keeps its own
        // with the values sent, a mix nobody asked for: the row says which
        // resolution it kept and that the other values were sent (nothing is
        // read back after the Set).
        if (ok && !kept.isEmpty()) {
            device->setAddressNote(kept);
            device->setStatus(DevStatusResolutionKept);
            return;
        }
        device->setStatus(ok ? DevStatusSucceeded : failure);
    });
    device->streamRecords.clear();
    Steps::finish(device, PageStream);
}

void StreamJobs::syncDateTime(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const QDateTime time = device->dateTimeToSet;
    // Without a time to write there is nothing to set.
    const bool ok = time.isValid() && (currentRoadIsHttp() ? clockOverApi(device, time) : clockOverSdk(device, time));
    device->handOver([device, ok] {
        device->setStatus(ok ? DevStatusSucceeded : DevStatusFailed);
    });
    Steps::finish(device, PageStream);
}
