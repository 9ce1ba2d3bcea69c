#include "DeveloperJobs.h"

#include <memory>

#include "DeviceInfo.h"
#include "HttpClient.h"
#include "JsonUtil.h"

namespace {

const char kQueryPath[] = "/API/Maintenance/DeveloperMode/Get";
const char kSetPath[] = "/API/Maintenance/DeveloperMode/Set";

// Statuses of the developer switch jobs (text numbers in brackets).
enum DeveloperStatus {
    QueryRefused = 40,      // answered without success (248)
    ReplyUnreadable = 41,   // reply is no JSON object (247)
    SwitchesRead = 42       // (140)
};

// The table reads the switch texts on the GUI thread: they change there too.
void storeSwitches(DeviceInfo* device, const QString& telnet, const QString& logExport)
{
    device->handOver([device, telnet, logExport] {
        device->telnetSwitchText = telnet;
        device->logExportSwitchText = logExport;
    });
}

// Posts a request to the device's API; the reply text.
std::string postRequest(DeviceInfo* device, const char* path, const Json::Value& body)
{
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    client->postJson(device->apiBase() + path + QByteArray::fromStdString(writeCompactJson(body)));
    return client->lastResponse().toStdString();
}

// False when the reply is no JSON object.
bool readObject(const std::string& text, Json::Value* reply)
{
    return parseJson(text, reply) && reply->isObject();
}

// The page is told while the session is still open: its poll, which ends
// the work once no session is open, never sees the device idle before the
// report.
void finish(DeviceInfo* device)
{
    device->notifyWatcher(PageDeveloper, false);
    device->disconnectDevice();
}

// The JSON API needs the SDK wrapper's session.
bool onApiRoad(DeviceInfo* device)
{
    if (device->road() == RoadWrapper)
        return true;
    device->setStatus(DevStatusNotSupported);
    finish(device);
    return false;
}

} // namespace

QString DeveloperJobs::switchText(const Json::Value& value)
{
    if (value.isString())
        return QString::fromStdString(value.asString());
    if (value.isBool())
        return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isIntegral() || value.isDouble())
        return QString::fromStdString(value.asString());
    return QString();
}

int DeveloperJobs::readQueryReply(const std::string& text, QString* telnet, QString* logExport)
{
    Json::Value reply;
    if (!readObject(text, &reply))
        return ReplyUnreadable;
    if (jsonString(reply, "result") != "success")
        return QueryRefused;
    const Json::Value& data = jsonObject(reply, "data");
    *telnet = switchText(data["telnet_switch"]);
    *logExport = switchText(data["export_disk_switch"]);
    return SwitchesRead;
}

int DeveloperJobs::readSetReply(const std::string& text)
{
    Json::Value reply;
    if (!readObject(text, &reply))
        return ReplyUnreadable;
    return jsonString(reply, "result") == "success" ? DevStatusSucceeded : DevStatusFailed;
}

void DeveloperJobs::queryDeveloperMode(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device || !onApiRoad(device))
        return;
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    if (device->telnetSwitchText == QLatin1String("true"))
        body["data"] = "";
    QString telnet, logExport;
    const int status = readQueryReply(postRequest(device, kQueryPath, body), &telnet, &logExport);
    if (status == SwitchesRead)
        storeSwitches(device, telnet, logExport);
    device->setStatus(status);
    finish(device);
}

void DeveloperJobs::setDeveloperMode(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device || !onApiRoad(device))
        return;
    const bool telnet = device->newTelnetSwitch;
    const bool logExport = device->newLogExportSwitch;
    Json::Value data(Json::objectValue);
    data["telnet_switch"] = telnet;
    data["export_disk_switch"] = logExport;
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"] = data;
    const int status = readSetReply(postRequest(device, kSetPath, body));
    if (status == DevStatusSucceeded)
        storeSwitches(device, switchText(Json::Value(telnet)), switchText(Json::Value(logExport)));
    device->setStatus(status);
    finish(device);
}
