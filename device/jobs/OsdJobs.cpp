/*
 * Reads or writes the first channel's on-screen overlay: the name text and the positions of the
 * name and date overlays. It goes either through the network SDK's fixed-size record under command
 * 573 or through the device API's JSON Get and Set. setOsd and queryOsd pick the road with
 * currentRoadIsHttp and fill an Overlay. finishJob then hands that Overlay to the GUI thread and
 * ends the job. On the SDK road a set first queries the records into device->osdRecords, rewrites
 * the first one in place and sends them all back. On the API road a set with an empty name reads
 * the current name first.
 */
#include "OsdJobs.h"

#include <cstring>
#include <memory>

#include <QDateTime>

#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "RecordText.h"
#include "SettingsJobSteps.h"

namespace {

using Steps = SettingsJobSteps;

constexpr int kOsdCommand = 573;
constexpr int kOsdRecordSize = 1696;

// Fields of the 1696-byte OSD record.
enum OsdRecordField {
    NameXAt = 8,        // u16 each
    NameYAt = 10,
    DateXAt = 12,
    DateYAt = 14,
    NameAt = 16         // char[40], UTF-8, NUL-terminated and zero-padded
};
constexpr int kNameField = 40;

const char kGetPath[] = "/API/ChannelConfig/OSD/Get";
const char kSetPath[] = "/API/ChannelConfig/OSD/Set";

using Overlay = OsdJobs::Overlay;

// Passes RecordText the field's start and its 40-byte width, so the name is taken from within the
// record's name field only.
QString recordName(const unsigned char* record)
{
    const char* field = reinterpret_cast<const char*>(record + NameAt);
    return RecordText::fromRecord(field, kNameField);
}

} // namespace

// Each position is two u16 values turned into text; for example, x 100 and y 20 at offsets 8 and
// 10 give a namePosition of "100,20".
OsdJobs::Overlay OsdJobs::readRecord(const unsigned char* record)
{
    Overlay overlay;
    overlay.name = recordName(record);
    overlay.namePosition = OsdJobs::positionText(Steps::readU16(record + NameXAt), Steps::readU16(record + NameYAt));
    overlay.datePosition = OsdJobs::positionText(Steps::readU16(record + DateXAt), Steps::readU16(record + DateYAt));
    return overlay;
}

bool OsdJobs::readChannel(const Json::Value& reply, Overlay* out)
{
    // Only CH1 is read, even when the query body listed more channels.
    const Json::Value& channel = jsonObject(jsonObject(jsonObject(reply, "data"), "channel_info"), "CH1");
    const Json::Value& name = jsonObject(channel, "name");
    const Json::Value& namePos = jsonObject(name, "pos");
    const Json::Value& datePos = jsonObject(jsonObject(channel, "datetime"), "pos");
    const Json::Value* text = Steps::typedMember(name, "text", Json::stringValue);
    const Json::Value* nameX = Steps::typedMember(namePos, "x", Json::intValue);
    const Json::Value* nameY = Steps::typedMember(namePos, "y", Json::intValue);
    const Json::Value* dateX = Steps::typedMember(datePos, "x", Json::intValue);
    const Json::Value* dateY = Steps::typedMember(datePos, "y", Json::intValue);
    // All five values must be present and of the expected JSON type; otherwise out is left as it
    // was.
    if (!text || !nameX || !nameY || !dateX || !dateY)
        return false;
    out->name = QString::fromStdString(text->asString());
    out->namePosition = OsdJobs::positionText(nameX->asInt(), nameY->asInt());
    out->datePosition = OsdJobs::positionText(dateX->asInt(), dateY->asInt());
    return true;
}

namespace {

bool queryRecords(DeviceInfo* device)
{
    device->osdRecords.clear();
    // Clearing first keeps records from an earlier query from counting. The query fails when the
    // SDK call returns 0 or no record reached onOsdRecord.
    return Steps::queryRecords(device, kOsdCommand, kOsdRecordSize, &DeviceInfo::onOsdRecord) != 0
        && !device->osdRecords.isEmpty();
}

bool queryOverSdk(DeviceInfo* device, Overlay* out)
{
    if (!queryRecords(device))
        return false;
    *out = OsdJobs::readRecord(device->osdRecords.first().bytes);
    return true;
}

bool setOverSdk(DeviceInfo* device, Overlay* out)
{
    if (!queryRecords(device))
        return false;
    // Only the first record is changed; any further records go back exactly as the device sent
    // them.
    unsigned char* record = device->osdRecords.first().bytes;
    Steps::writeU16(record + NameXAt, device->osdNameX);
    Steps::writeU16(record + NameYAt, device->osdNameY);
    Steps::writeU16(record + DateXAt, device->osdDateX);
    Steps::writeU16(record + DateYAt, device->osdDateY);
    // An empty name moves the overlays and keeps the device's name.
    if (!device->osdChannelName.isEmpty()) {
        // The name is cut to 39 bytes, and the whole 40-byte field is zeroed before the copy. This
        // keeps at least one NUL at the end and leaves none of a longer old name behind.
        const QByteArray name = RecordText::utf8Prefix(device->osdChannelName, kNameField - 1);
        std::memset(record + NameAt, 0, kNameField);
        std::memcpy(record + NameAt, name.constData(), size_t(name.size()));
    }
    if (Steps::setRecords(device, kOsdCommand, device->osdRecords.constData(), device->osdRecords.size())
        == 0)
        return false;
    *out = OsdJobs::readRecord(record);
    return true;
}

bool queryOverApi(DeviceInfo* device, HttpClient& client, Overlay* out)
{
    Json::Value reply;
    // The body lists CH1 to CHn by channelCount, but readChannel takes CH1 only.
    return Steps::postApi(client, device, kGetPath, OsdJobs::queryBody(device->channelCount()), &reply)
        && OsdJobs::readChannel(reply, out);
}

Json::Value position(int x, int y)
{
    Json::Value pos(Json::objectValue);
    pos["x"] = x;
    pos["y"] = y;
    return pos;
}

// Sends the whole channel object, including a fixed alarm overlay at 0,0 and the clock from the
// given time, with channel_max 1 and only CH1.
QByteArray setBody(const QString& name, int nameX, int nameY, int dateX, int dateY, const QDateTime& time)
{
    Json::Value channel(Json::objectValue);
    channel["status"] = "Online";
    channel["name"]["show"] = true;
    channel["name"]["text"] = name.toStdString();
    channel["name"]["pos"] = position(nameX, nameY);
    channel["alarm"]["show"] = true;
    channel["alarm"]["text"] = "Alarm Pos";
    channel["alarm"]["pos"] = position(0, 0);
    Json::Value& datetime = channel["datetime"];
    datetime["show"] = true;
    datetime["date_format"] = "YYYY-MM-DD";
    datetime["time_format"] = 24;
    const QDate date = time.date();
    const QTime clock = time.time();
    datetime["time"]["year"] = date.year();
    datetime["time"]["month"] = date.month();
    datetime["time"]["day"] = date.day();
    datetime["time"]["hour"] = clock.hour();
    datetime["time"]["minute"] = clock.minute();
    datetime["time"]["second"] = clock.second();
    datetime["pos"] = position(dateX, dateY);
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"]["channel_max"] = 1;
    body["data"]["support_copy"] = true;
    body["data"]["channel_info"]["CH1"] = channel;
    return QByteArray::fromStdString(writeCompactJson(body));
}

bool setOverApi(DeviceInfo* device, Overlay* out)
{
    const std::unique_ptr<HttpClient> client = device->makeHttpClient();
    QString name = device->osdChannelName;
    // An empty name moves the overlays and keeps the device's name, which
    // the device API only takes with the rest: read it first.
    if (name.isEmpty()) {
        Overlay current;
        if (!queryOverApi(device, *client, &current))
            return false;
        name = current.name;
    }
    const QByteArray body = setBody(name, device->osdNameX, device->osdNameY, device->osdDateX, device->osdDateY,
                                    device->dateTimeToSet);
    if (!Steps::postApi(*client, device, kSetPath, body))
        return false;
    // The outcome reports what was sent; unlike the SDK road, nothing is read back from the
    // device.
    out->name = name;
    out->namePosition = OsdJobs::positionText(device->osdNameX, device->osdNameY);
    out->datePosition = OsdJobs::positionText(device->osdDateX, device->osdDateY);
    return true;
}

// Hands the outcome to the GUI thread, then the ending.
void finishJob(DeviceInfo* device, bool ok, const Overlay& overlay, int okStatus, int failStatus)
{
    // The lambda captures overlay and the statuses by value, so they outlive this stack frame. The
    // device's OSD fields change only on success, while the status is set in either case.
    device->handOver([device, ok, overlay, okStatus, failStatus] {
        if (ok) {
            device->osdChannelName = overlay.name;
            device->osdNamePosText = overlay.namePosition;
            device->osdTimePosText = overlay.datePosition;
        }
        device->setStatus(ok ? okStatus : failStatus);
    });
    // The records are cleared on the worker thread right after the hand-over is queued, so no
    // record from this job remains for the next one.
    device->osdRecords.clear();
    Steps::finish(device, PageOsd);
}

} // namespace

QString OsdJobs::positionText(int x, int y)
{
    return QStringLiteral("%1,%2").arg(x).arg(y);
}

QByteArray OsdJobs::queryBody(int channels)
{
    Json::Value body(Json::objectValue);
    // With zero or negative channels the body carries only the version; with 2 it lists "CH1" and
    // "CH2".
    if (channels > 0) {
        Json::Value list(Json::arrayValue);
        for (int n = 1; n <= channels; ++n)
            list.append("CH" + std::to_string(n));
        body["channel"] = list;
    }
    body["version"] = "1.0";
    return QByteArray::fromStdString(writeCompactJson(body));
}

void OsdJobs::setOsd(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    Overlay overlay;
    // Every outcome, including a failed query or post, reaches finishJob with the success or
    // failure status.
    const bool ok = currentRoadIsHttp() ? setOverApi(device, &overlay) : setOverSdk(device, &overlay);
    finishJob(device, ok, overlay, DevStatusSucceeded, DevStatusFailed);
}

void OsdJobs::queryOsd(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    Overlay overlay;
    bool ok = false;
    if (currentRoadIsHttp()) {
        // The HTTP client is created only on the API road and is destroyed when this block ends.
        const std::unique_ptr<HttpClient> client = device->makeHttpClient();
        ok = queryOverApi(device, *client, &overlay);
    } else {
        ok = queryOverSdk(device, &overlay);
    }
    finishJob(device, ok, overlay, DevStatusQueryOk, DevStatusQueryFailed);
}
