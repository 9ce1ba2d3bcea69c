// The activation jobs: the first password of a device that waits for one,
// through the SDK wrapper's multi-activate (operations 20 and 30). The
// wrapper's answer comes back as event 1022 or 1027 (DeviceHandler.cpp).
#include "DeviceInfo.h"

#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceRoad.h"
#include "JsonUtil.h"
#include "KTSDKWrapper.h"
#include "PasswordRules.h"
#include "ZNAppSetting.h"

namespace {

std::atomic<int> gActivationReplyTimeoutMs{10000};

// The text given to kt_start_multi_activate: the device's entry inside an
// inner object whose text is the outer object's "data", both indented.
std::string activationRequest(const std::string& id, const std::string& key, const std::string& password,
                              bool withSyncMembers, bool syncPassword, const std::string& ipcPassword)
{
    Json::Value entry(Json::objectValue);
    entry["id"] = id;
    entry["key"] = key;
    entry["password"] = password;
    if (withSyncMembers) {
        entry["is sync pwd"] = syncPassword;
        entry["conn ipc pwd"] = ipcPassword;
    }
    Json::Value devices(Json::arrayValue);
    devices.append(entry);
    Json::Value inner(Json::objectValue);
    inner["device"] = devices;
    Json::Value outer(Json::objectValue);
    outer["delay"] = 200;
    outer["timeout"] = 3000;
    outer["data"] = writeStyledJson(inner);
    return writeStyledJson(outer);
}

std::string latin1(const QString& text)
{
    return text.toLatin1().toStdString();
}

} // namespace

void DeviceInfo::setActivationReplyTimeout(int ms)
{
    gActivationReplyTimeoutMs.store(ms > 0 ? ms : 10000);
}

int DeviceInfo::activationReplyTimeout()
{
    return gActivationReplyTimeoutMs.load();
}

void DeviceInfo::activateDevice(void* argument)
{
    if (auto* device = static_cast<DeviceInfo*>(argument))
        device->runActivation(false);
}

void DeviceInfo::activateForAutoUpgrade(void* argument)
{
    if (auto* device = static_cast<DeviceInfo*>(argument))
        device->runActivation(true);
}

void DeviceInfo::runActivation(bool automatic)
{
    const int resultEvent = automatic ? AutoActivateResult : ActivateResult;
    const int pageKind = automatic ? PageAutoUpgrade : PageInitial;
    const bool wrapperRoad = automatic ? currentProtocol() == 0 : currentRoadIsHttp();
    // The device ID the gate judged, as the device writes it: a field of
    // only spaces or control bytes names none and is not sent.
    const std::string id = jobIdentity().deviceIdToSend().toStdString();
    const std::string key = latin1(deviceKeyText());
    if (wrapperRoad && (id.empty() || key.empty())) {
        setStatus(DevStatusNotSupported);
        postToSelf(new QMultiEvent(resultEvent, MultiNotSupport));
        return;
    }
    // The automatic chain gives every device the preset password of the
    // settings on the wrapper road, the page's new password otherwise. An
    // empty password, or one outside ASCII (the request carries single bytes,
    // every later login UTF-8), is never sent; nor is such a camera password.
    const QString password = (automatic && wrapperRoad) ? ZNAppSetting::GetInstance()->GetPresetPassword()
                                                         : newPassword;
    if (password.isEmpty() || !PasswordRules::isAscii(password)
        || (!automatic && !PasswordRules::isAscii(syncIpcPassword))) {
        endActivation(DevStatusActivationRefused, pageKind);
        return;
    }
    sentActivationPassword = password;
    const bool syncMembers = wrapperRoad;
    const std::string text = activationRequest(id, key, latin1(password), syncMembers,
                                               automatic ? false : syncPassword,
                                               automatic ? std::string() : syncIpcPassword);
    std::atomic<int>& handleSlot = automatic ? autoActivateHandle : multiActivateHandle;
    int handle = 0;
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_activateMutex);
        generation = m_activationGeneration.fetch_add(1) + 1;
        // "Activating" before the start: the answer, which cannot be posted
        // before this lock is released, always comes after it.
        setStatus(DevStatusActivating);
        m_activationAwaiting.store(true);
        handle = kt_start_multi_activate(text.c_str(),
                                         automatic ? &DeviceInfo::autoActivateCallback
                                                   : &DeviceInfo::multiActivateCallback,
                                         this);
        handleSlot.store(handle);
        if (!handle)
            m_activationAwaiting.store(false);
    }
    if (!handle) {
        endActivation(DevStatusActivationRefused, pageKind);
        return;
    }
    armActivationWatchdog(generation, resultEvent);
    notifyWatcher(pageKind, false);
}

void DeviceInfo::endActivation(int status, int pageKind)
{
    // Nothing more comes for this device: the activation is over.
    setStatus(status);
    m_busy.store(false);
    notifyWatcher(pageKind, true);
}

void DeviceInfo::armActivationWatchdog(int generation, int resultEvent)
{
    // The timer belongs to the device's (GUI) thread and dies with the device.
    QMetaObject::invokeMethod(this, [this, generation, resultEvent] {
        QTimer::singleShot(activationReplyTimeout(), this, [this, generation, resultEvent] {
            if (m_activationGeneration.load() == generation && m_activationAwaiting.exchange(false))
                postToSelf(new QMultiEvent(resultEvent, MultiNoResponse));
        });
    }, Qt::QueuedConnection);
}
