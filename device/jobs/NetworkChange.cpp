#include "NetworkChange.h"

#include <cstring>
#include <functional>

#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DevicePage.h"
#include "DeviceRoad.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "KeyPinStore.h"
#include "PoolTask.h"
#include "ZNAppSetting.h"

namespace {

int g_multiUpdateTimeoutMs = 15000;

// The four bytes of an address text. An empty text gives 0.0.0.0 only where
// that means "none" (no gateway, no DNS server); a text that does not parse
// is refused, never sent as 0.0.0.0.
bool addressBytes(const QString& text, uint8_t out[4], bool emptyMeansNone)
{
    if (text.isEmpty() && emptyMeansNone) {
        std::memset(out, 0, 4);
        return true;
    }
    return parseIpv4(text, out) != 0;
}

// An ONVIF record field takes a text only when one is given.
bool overwriteAddress(const QString& text, uint8_t out[4])
{
    return text.isEmpty() || parseIpv4(text, out) != 0;
}

// The search page repaints the whole row after a change that took (its
// addresses changed); both pages take the device off their working lists,
// whatever the outcome, so they unlock when the last device has ended.
void tellPages(DeviceInfo* device, bool changed)
{
    device->reachWatcher(PageSearch, [device, changed](DevicePage* search) {
        search->onDeviceTaskDone(device, changed, true);
    });
    device->notifyWatcher(PageDeviceInfo, true);
}

// What the search record takes after a change that took.
struct WriteBack {
    bool dns;        // the DNS texts too (network SDK road)
    bool mediaPort;  // the media port too (not on the ONVIF road)
    int webPort;     // 0: unchanged
    DeviceInfoMng::SentBy sentBy;   // how the change reached the device
};

// Texts are cut to their field and stay NUL-terminated; empty ones (and ports
// of 0) keep what the record holds.
void writeBack(DeviceInfo* device, const WriteBack& what)
{
    // The identity the change was sent by (the one the gate judged), read
    // before the record takes the new address.
    const DeviceInfo::Identity sent = device->jobIdentity();
    device->editRecord([device, &what](SearchDevRsp& record) {
        auto put = [](char* field, size_t size, const QString& text, bool evenEmpty) {
            if (text.isEmpty() && !evenEmpty)
                return;
            std::memset(field, 0, size);
            toLatin1Buffer(text, field, size);
        };
        // A change to DHCP takes no typed address: the device keeps the one it holds.
        if (device->addressMode != 0) {
            put(record.szIp, sizeof record.szIp, device->newIp, false);
            put(record.szGateway, sizeof record.szGateway, device->newGateway, false);
            put(record.szMask, sizeof record.szMask, device->newMask, false);
        }
        if (what.dns) {
            put(record.szDns1, sizeof record.szDns1, device->newDns1, true);
            put(record.szDns2, sizeof record.szDns2, device->newDns2, true);
        }
        if (what.mediaPort && device->newMediaPort != 0)
            record.nMediaPort = device->newMediaPort;
        if (what.webPort != 0)
            record.nWebPort = what.webPort;
        // The address mode says DHCP (0) or static; the record's network mode
        // numbers the modes as the devices report them (2 static).
        record.nNetMode = device->addressMode == 0 ? 0 : 2;
    });
    // The program moved the device and knows where it went: the other rows
    // of it (the other search's list) and what the searches heard of it
    // follow, so that the gate finds it at one address. Only the device the
    // change was sent to: rows are matched by the identity it was sent by.
    DeviceInfoMng::GetInstance()->noteDeviceMoved(device, sent, what.sentBy);
}

// A change that took moved the device to its new address: the address kept
// with its pin (where its key was last seen checked) follows it, so that a
// renewal with no handshake behind it opens the pin at the new address only.
// Called before the record takes the new address; the store's file is
// written on a worker.
void movePinnedAddress(DeviceInfo* device)
{
    // A change to DHCP takes no typed address: where the device goes is not known.
    if (device->addressMode == 0)
        return;
    // The pin is keyed by the identity the change was sent by, as every
    // job's request is: the row's own MAC, never one of another row (a row
    // without a MAC moves no pin).
    const DeviceInfo::Identity id = device->jobIdentity();
    const QByteArray mac = id.mac.toLatin1();
    const QByteArray from = id.ip.toLatin1();
    const QByteArray to = device->newIp.toLatin1();
    if (mac.isEmpty() || from.isEmpty() || !isValidIpv4(device->newIp) || from == to)
        return;
    runPoolTask([mac, from, to] { KeyPinStore::moveSeenAddress(mac, from, to); });
}

// Runs f on the device's (GUI) thread: the search record and the tables are
// that thread's. The device stays alive until f has run.
void onDeviceThread(DeviceInfo* device, std::function<void()> f)
{
    device->retain();
    QMetaObject::invokeMethod(device, [device, f] {
        f();
        device->release();
    }, Qt::QueuedConnection);
}

// The web port of the change: the SDK-wrapper road keeps it apart
// (DeviceInfo::setNetworkParams chooses by the same road test).
int changedWebPort(const DeviceInfo& device)
{
    return currentRoadIsHttp() ? device.multiUpdateWebPort : device.newWebPort;
}

void armMultiUpdateTimeout(DeviceInfo* device, int generation)
{
    QMetaObject::invokeMethod(device, [device, generation] {
        QTimer::singleShot(NetworkChange::multiUpdateTimeout(), device, [device, generation] {
            if (device->multiUpdateGeneration.load() != generation)
                return;
            // A reply that came first decides, even while its event is still
            // on its way; the handler's clean-up then stops the update.
            if (!device->multiUpdateAwaiting.exchange(false))
                return;
            const int handle = device->multiUpdateHandle.exchange(0);
            if (handle == 0)
                return;   // the result has come
            // Stopped, the update calls back no more; the device ends as unanswered.
            if (handle > 0)
                kt_stop_multi_update(handle);
            DeviceInfo::postToDevice(device, new QMultiEvent(NetworkUpdateResult, MultiNoResponse));
        });
    }, Qt::QueuedConnection);
}

} // namespace

bool NetworkChange::fillNetSdkRecord(const DeviceInfo& device, KTNetNewDevInfo* record)
{
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->version, "12", 2);
    toLatin1Buffer(device.loginUser, record->user, sizeof record->user);
    toLatin1Buffer(device.loginPassword, record->password, sizeof record->password);
    if (!addressBytes(device.jobIdentity().ip, record->currentIp, false) || !addressBytes(device.newIp, record->newIp, false)
        || !addressBytes(device.newMask, record->mask, false)
        || !addressBytes(device.newGateway, record->gateway, true)
        || !addressBytes(device.newDns1, record->dns1, true) || !addressBytes(device.newDns2, record->dns2, true))
        return false;
    // The change reaches the device by its MAC: the job's identity's, in
    // the one form every call sends, never the field as the answer wrote it.
    const QByteArray mac = device.jobIdentity().macToSend();
    if (mac.isEmpty() || mac.size() >= int(sizeof record->mac))
        return false;
    std::memcpy(record->mac, mac.constData(), size_t(mac.size()));
    record->devType = device.record().ullDevType;
    record->mediaPort = device.newMediaPort;
    record->webPort = device.newWebPort;
    record->netMode = uint8_t(device.addressMode & 0xFF);
    record->flag = 1;
    return true;
}

std::string NetworkChange::multiUpdateRequest(const DeviceInfo& device)
{
    auto latin1 = [](const QString& text) { return text.toLatin1().toStdString(); };
    Json::Value address(Json::objectValue);
    address["wired ip"] = latin1(device.newIp);
    address["media port"] = int(device.newMediaPort);
    address["web port"] = device.multiUpdateWebPort;
    address["wired gateway"] = latin1(device.newGateway);
    address["wired mask"] = latin1(device.newMask);
    address["dhcp"] = device.addressMode != 0 ? "static" : "dhcp";

    Json::Value entry(Json::objectValue);
    entry["id"] = device.jobIdentity().deviceIdToSend().toStdString();
    entry["key"] = latin1(device.deviceKeyText());
    entry["username"] = latin1(device.loginUser);
    entry["password"] = latin1(device.loginPassword);
    entry["info"] = writeStyledJson(address);
    Json::Value devices(Json::objectValue);
    devices["device"].append(entry);

    Json::Value request(Json::objectValue);
    request["delay"] = 200;
    request["timeout"] = 8000;
    request["data"] = writeStyledJson(devices);
    return writeStyledJson(request);
}

void NetworkChange::modifyNetwork(DeviceInfo* device)
{
    if (!device)
        return;
    // A change starts with no look for an earlier one's cause pending.
    device->causeLookFallback.store(0);
    const int edition = currentEdition();
    const int protocol = currentProtocol();
    if (!isHttpRoad(edition, protocol)) {
        // The network SDK's change can name the device only by its MAC: a
        // row whose identity has none sends nothing, and says why.
        if (device->jobIdentity().mac.isEmpty()) {
            onDeviceThread(device, [device] {
                device->setStatus(DevStatusNoMacNothingSent);
                tellPages(device, false);
            });
            return;
        }
        KTNetNewDevInfo record;
        // The call answers at once; the outcome is taken on the device's thread.
        const bool sent = fillNetSdkRecord(*device, &record);
        const bool changed = sent && KTNetSetNewDevInfoEx(&record) != 0;
        if (sent && !changed) {
            // The call says only that the change did not take. The record
            // carries the login: a login with the same user name and password
            // (on this worker, as every job's) tells whether the device
            // refused it, closed the connection or did not answer; the device
            // ends when that login does (the event handler).
            device->causeLookFallback.store(DevStatusFailed);
            device->connectDevice();
            return;
        }
        onDeviceThread(device, [device, changed] {
            if (changed) {
                movePinnedAddress(device);
                writeBack(device, WriteBack{true, true, device->newWebPort, DeviceInfoMng::SentByMac});
            }
            device->setStatus(changed ? DevStatusSucceeded : DevStatusFailed);
            tellPages(device, changed);
        });
        return;
    }
    // The update reaches the device by its device ID as the device writes
    // it: a row whose identity names none, or whose field names another,
    // sends nothing.
    if (device->jobIdentity().deviceIdToSend().isEmpty() || device->deviceKeyText().isEmpty()
        || ((edition == 43 || edition == 44) && protocol == 1)) {
        device->setStatus(DeviceInfo::statusOfMultiResult(MultiNotSupport));
        tellPages(device, false);
        return;
    }
    beginMultiUpdate(device);
    const std::string request = multiUpdateRequest(*device);
    storeMultiUpdateHandle(device, kt_start_multi_update(request.c_str(), &DeviceInfo::multiUpdateCallback, device));
}

int NetworkChange::statusOfUpdateResult(int code)
{
    switch (code) {
    case MultiNeedAuth:
    case MultiNeedAuthAgain:
        // The device refused the user name or password the update carried.
        return DevStatusLoginRefused;
    case kUpdateReplyUnreadable:
        return DevStatusReplyUnreadable;
    case MultiIpcRuleNotMet:
        return DevStatusMultiNoResponse;
    default:
        return DeviceInfo::statusOfMultiResult(code);
    }
}

void NetworkChange::beginMultiUpdate(DeviceInfo* device)
{
    device->multiUpdateGeneration.fetch_add(1);
    const int earlier = device->multiUpdateHandle.exchange(DeviceInfo::kMultiUpdateStarting);
    device->multiUpdateAwaiting.store(true);
    if (earlier > 0)
        kt_stop_multi_update(earlier);
}

void NetworkChange::storeMultiUpdateHandle(DeviceInfo* device, int handle)
{
    int expected = DeviceInfo::kMultiUpdateStarting;
    if (handle == 0) {
        // Not started: no result will come.
        if (device->multiUpdateHandle.compare_exchange_strong(expected, 0)
            && device->multiUpdateAwaiting.exchange(false)) {
            device->setStatus(DevStatusFailed);
            tellPages(device, false);
        }
        return;
    }
    if (!device->multiUpdateHandle.compare_exchange_strong(expected, handle)) {
        // The result was quicker and has been handled: the update ends here.
        kt_stop_multi_update(handle);
        return;
    }
    armMultiUpdateTimeout(device, device->multiUpdateGeneration.load());
}

void NetworkChange::finishMultiUpdate(DeviceInfo* device, bool success)
{
    // A handle still being started is stopped by its starter (storeMultiUpdateHandle).
    const int handle = device->multiUpdateHandle.exchange(0);
    if (handle > 0)
        kt_stop_multi_update(handle);
    if (success) {
        movePinnedAddress(device);
        writeBack(device, WriteBack{false, true, device->multiUpdateWebPort, DeviceInfoMng::SentByDeviceId});
    }
}

namespace {

// The query (when the ONVIF library offers it) and the set of the network
// record on the device's open ONVIF session; true when the device took it.
bool setOnvifRecord(DeviceInfo* device, int webPort)
{
    KTOnvifNetworkRecord record;
    std::memset(&record, 0, sizeof record);
    record.size = int32_t(sizeof record);
    const int handle = device->sessionHandle();
    if (ZNAppSetting::GetInstance()->IsOnvifQueryEx()) {
        KTNetParamExReq query;
        std::memset(&query, 0, sizeof query);
        query.command = 511;
        query.data = &record;
        query.size = int(sizeof record);
        if (KTOnvifQueryParamEx(handle, &query) != 1)
            return false;
    }
    if (!overwriteAddress(device->newIp, record.ip) || !overwriteAddress(device->newMask, record.mask)
        || !overwriteAddress(device->newGateway, record.gateway))
        return false;
    if (webPort != 0)
        record.webPort = webPort;
    record.netMode = uint8_t(device->addressMode & 0xFF);
    KTOnvifSetParamReq set;
    std::memset(&set, 0, sizeof set);
    set.command = 511;
    set.data = &record;
    return KTOnvifSetParam(handle, &set) == 1;
}

} // namespace

void NetworkChange::onvifModifyNetworkJob(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const int webPort = changedWebPort(*device);
    const bool changed = setOnvifRecord(device, webPort);
    device->disconnectDevice();
    onDeviceThread(device, [device, changed, webPort] {
        if (changed) {
            movePinnedAddress(device);
            writeBack(device, WriteBack{false, false, webPort, DeviceInfoMng::SentToAddress});
        }
        device->setStatus(changed ? DevStatusSucceeded : DevStatusFailed);
        device->notifyWatchers(true);
    });
}

void NetworkChange::setMultiUpdateTimeout(int ms)
{
    g_multiUpdateTimeoutMs = ms > 0 ? ms : 15000;
}

int NetworkChange::multiUpdateTimeout()
{
    return g_multiUpdateTimeoutMs;
}
