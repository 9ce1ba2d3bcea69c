#include "UpgradeJobs.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QDebug>
#include <QFile>
#include <QStringList>

#include "DeviceCrypto.h"
#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "HttpClient.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "httpRequest.h"

namespace {

constexpr int kHeadSize = 1024;
const char kTokenPath[] = "/API/Maintenance/SystemUpgrade/Token";
const char kUploadPath[] = "/API/Maintenance/SystemUpgrade/Upgrade";

// One run of a job: which event its results travel in and which percentage it keeps.
struct UpgradeRun {
    DeviceInfo* device;
    bool automatic;

    void post(int code) const
    {
        DeviceInfo::postToDevice(device, new QUpgradeEvent(automatic ? AutoUpgradeResult : UpgradeResult, code));
    }
    // A step that failed: on a reply of the device that could not be read
    // (since the run's mark), the row says that; else that the upgrade failed.
    void postFailure() const { post(HttpClient::unreadableSinceMark() ? UpgradeReplyUnreadable : UpgradeFailed); }
    std::atomic<int>& percent() const { return automatic ? device->autoUpgradePercent : device->upgradePercent; }
};

// The network SDK sends the firmware itself, without an HTTPS handshake of
// ours: once it reports the file sent whole (progress 100 %, or the device's
// acceptance) the device's pin is marked for renewal, before the report
// reaches the device and whatever comes after. Only a search answer ties the
// row to the device, so the mark opens the pin only at the row's address and
// only when the pinned key was last seen checked there (HttpClient).
void markRenewalOnceSent(int code, void* data, void* context)
{
    const bool sentWhole = code == UpgradeUploaded
        || (code == UpgradeProgress && static_cast<int>(reinterpret_cast<intptr_t>(data)) >= 100);
    auto* device = static_cast<DeviceInfo*>(context);
    if (!sentWhole || !device)
        return;
    const DeviceInfo::Identity id = device->jobIdentity();
    HttpClient::expectKeyRenewalOf(id.mac.toLatin1(), id.ip.toLatin1());
}

void netSdkUpgradeProgress(int code, void* data, void* context)
{
    markRenewalOnceSent(code, data, context);
    DeviceInfo::upgradeProgressCallback(code, data, context);
}

void netSdkAutoUpgradeProgress(int code, void* data, void* context)
{
    markRenewalOnceSent(code, data, context);
    DeviceInfo::autoUpgradeProgressCallback(code, data, context);
}

void upgradeOverNetSdk(const UpgradeRun& run)
{
    DeviceInfo* device = run.device;
    // The upgrade renews the device's key with no handshake of ours behind
    // it. While the lists hold the row's MAC at more than one address, which
    // of them is the device cannot be told: the pin would not be opened for
    // it, and the device would be refused from then on. The firmware is not
    // sent, and the row names the addresses and says that the login went out
    // (the doubt came after the job passed the gate). The automatic upgrade
    // ends there too, before its upload (it judges the answers of its later
    // search itself).
    if (device->heldBackForListedTwice(QStringLiteral("The firmware upgrade of device %1 was not sent"))) {
        run.post(UpgradeMacInDoubt);
        return;
    }
    const int session = device->sessionHandle();
    const QByteArray path = device->firmwarePath.toUtf8();

    KTNetDevInfo info;
    std::memset(&info, 0, sizeof info);
    const bool answered = KTNetGetDevInfo(session, &info, int(sizeof info)) != 0;

    KTNetUpgradeReq request;
    std::memset(&request, 0, sizeof request);
    request.filePath = path.constData();
    request.callback = run.automatic ? &netSdkAutoUpgradeProgress : &netSdkUpgradeProgress;
    request.context = device;
    request.type = UpgradeJobs::upgradeType(&info, answered);
    const int handle = KTNetStartRemoteUpgrade(session, &request);
    if (!handle) {
        // The SDK did not start: nothing would ever report on this upgrade.
        run.post(UpgradeFailed);
        return;
    }
    device->upgradeHandle.store(handle);
    // A result that came before the handle was stored has already let the
    // session go and run the clean-up, which found no handle to stop.
    if (!device->sessionHandle()) {
        int late = device->upgradeHandle.exchange(0);
        if (late)
            KTNetStopRemoteUpgrade(&late);
        return;
    }
    // A library whose result never comes must not hold the device for ever.
    const bool automatic = run.automatic;
    device->handOver([device, automatic] { device->watchNetSdkUpgrade(automatic); });
}

} // namespace

bool UpgradeJobs::readUpgradeToken(const QByteArray& reply, QByteArray* token)
{
    Json::Value parsed;
    if (!parseJson(reply.toStdString(), &parsed) || !parsed.isObject())
        return false;
    const Json::Value& value = parsed;
    const Json::Value& data = value["data"];
    if (data.isNull())
        return true;
    if (!data.isObject())
        return false;
    const Json::Value& text = data["upgrade_token"];
    if (text.isNull())
        return true;
    if (!text.isString())
        return false;
    *token = QByteArray::fromStdString(text.asString());
    return true;
}

namespace {

void upgradeOverHttp(const UpgradeRun& run)
{
    DeviceInfo* device = run.device;
    const QString path = device->firmwarePath;
    const UpgradeJobs::FirmwareHead firmware = UpgradeJobs::readFirmwareHead(path);
    // The upload sends the file in one piece whose size travels as an int.
    if (!firmware.opened || firmware.size > INT_MAX) {
        run.post(UpgradeFileNotOpened);
        return;
    }

    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    TransKey key;
    Json::Value auth;
    if (!queryTransKey(client.get(), device->apiBase(), false, &key)
        || !makeSecondaryAuthentication(device->loginPassword, key, &auth)) {
        run.postFailure();
        return;
    }
    const QByteArray utf8Path = path.toUtf8();
    const int slash = utf8Path.lastIndexOf('/');
    if (slash < 0) {
        run.post(UpgradePathWithoutSlash);
        return;
    }
    const Json::Value body = UpgradeJobs::tokenRequest(auth, utf8Path.mid(slash + 1), firmware.size, firmware.head);
    const QByteArray request = device->apiBase() + kTokenPath + QByteArray::fromStdString(writeCompactJson(body));
    if (!client->postJson(request)) {
        run.postFailure();
        return;
    }
    run.post(UpgradeTokenAccepted);
    QByteArray token;
    if (!UpgradeJobs::readUpgradeToken(client->lastResponse(), &token)) {
        run.postFailure();
        return;
    }
    client.reset();

    // The thread belongs to the device (its thread affinity too): the device's
    // result slot waits for it and deletes it, on the GUI thread.
    auto* upload = new httpRequest(device);
    if (run.automatic)
        QObject::connect(upload, &httpRequest::taskAutoFinished, device, &DeviceInfo::checkAutoUpgradeResult,
                         Qt::QueuedConnection);
    else
        QObject::connect(upload, &httpRequest::taskFinished, device, &DeviceInfo::checkUpgradeResult,
                         Qt::QueuedConnection);
    const DeviceInfo::Identity id = device->jobIdentity();
    upload->setSession(QByteArray::fromStdString(device->sessionCookie), QByteArray::fromStdString(device->csrfToken),
                       id.ip.toLatin1(), id.mac.toLatin1(), device->httpsSession, device->webPort());
    upload->setUploadTask(device->apiBase() + kUploadPath, token, path, int(firmware.size), UpgradeJobs::kSpeedFactor);
    upload->setAutoMode(run.automatic);
    upload->moveToThread(device->thread());
    device->setUploadThread(upload);
    upload->start();
}

void runUpgrade(void* argument, bool automatic)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const UpgradeRun run{device, automatic};
    run.percent().store(0);
    // Replies of this run only: one that an earlier job on this worker could
    // not read says nothing of this upgrade.
    HttpClient::markReplies();
    // Reaches the device before any report of this run.
    device->handOver([device] { device->beginUpgradeRun(); });
    // The road of the session held: a protocol change since the login must
    // not send network SDK calls over an API session or the other way round.
    switch (device->sessionRoad()) {
    case RoadNetSdk:
        upgradeOverNetSdk(run);
        break;
    case RoadWrapper:
        upgradeOverHttp(run);
        break;
    default:   // no session, or an ONVIF one: no upgrade road
        run.post(UpgradeFailed);
        break;
    }
}

void stop(DeviceInfo* device, bool automatic)
{
    if (!device)
        return;
    int handle = device->upgradeHandle.exchange(0);
    if (handle)
        KTNetStopRemoteUpgrade(&handle);
    (automatic ? device->autoUpgradePercent : device->upgradePercent).store(0);
}

} // namespace

bool UpgradeJobs::startUpgrade(DeviceInfo* device)
{
    return DeviceInfo::queueStep(&UpgradeJobs::upgradeDevice, device, false);
}

void UpgradeJobs::upgradeDevice(void* device)
{
    runUpgrade(device, false);
}

void UpgradeJobs::autoUpgradeDevice(void* device)
{
    runUpgrade(device, true);
}

void UpgradeJobs::stopUpgrade(DeviceInfo* device)
{
    stop(device, false);
}

void UpgradeJobs::stopAutoUpgrade(DeviceInfo* device)
{
    stop(device, true);
}

UpgradeJobs::FirmwareHead UpgradeJobs::readFirmwareHead(const QString& path)
{
    FirmwareHead firmware;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return firmware;
    firmware.opened = true;
    firmware.size = file.size();
    firmware.head = file.read(kHeadSize);
    return firmware;
}

Json::Value UpgradeJobs::tokenRequest(const Json::Value& secondaryAuthentication, const QByteArray& fileName,
                                      qint64 fileSize, const QByteArray& head)
{
    Json::Value bytes(Json::arrayValue);
    for (int i = 0; i < kHeadSize; ++i)
        bytes.append(i < head.size() ? int(static_cast<unsigned char>(head.at(i))) : 0);
    Json::Value data(Json::objectValue);
    data["base_secondary_authentication"] = secondaryAuthentication;
    data["file_name"] = fileName.toStdString();
    data["file_size"] = Json::Int64(fileSize);
    data["upgrade_head"] = bytes;
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    return body;
}

int UpgradeJobs::upgradeType(const void* deviceInfo1232, bool answered)
{
    if (!answered || !deviceInfo1232)
        return 3;
    // Capability bit 40: bit 8 of the little-endian word at offset 556.
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const unsigned char*>(deviceInfo1232) + 556, sizeof word);
    return (word & 0x100u) ? 7 : 3;
}
