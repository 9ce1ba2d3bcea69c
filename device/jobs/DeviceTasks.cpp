// The pool tasks the pages queue, one per checked device: each records the
// pending operation and starts it, as a rule by opening a session whose
// result comes back to the device as a ConnectResult event.
#include "DeviceInfo.h"

#include <QDebug>

#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DeviceJobs.h"
#include "DevicePage.h"

namespace {

// Shared by most tasks below. A null argument does nothing, so no operation is recorded. Otherwise
// the operation is stored before the session is opened, so it is already set when the open begins.
void startWithSession(void* argument, int operation)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    device->setOperation(operation);
    device->connectDevice();
}

} // namespace

// Returns false when the manager reports no doubt (zero status); then only the kept identity has
// changed. On true, the rows of this job and the current status carry the doubt's status and note,
// and every watcher is told done; the caller is meant to stop without contacting the device.
bool DeviceInfo::endJobInDoubt(int operation)
{
    // Read once: the job keeps what the gate judged to its end.
    const Identity id = identity();
    keepJobIdentity(id);
    // The manager judges by the MAC, IP and device ID read once above. Later changes to the
    // identity do not affect this job.
    const DeviceInfoMng::Doubt doubt = DeviceInfoMng::GetInstance()->doubtAbout(id.mac, id.ip, id.deviceId);
    if (!doubt.status)
        return false;
    qWarning().noquote() << QStringLiteral("Nothing was sent to the device listed at %1: %2.").arg(id.ip, doubt.reason);
    // The status goes to the slot of the operation the job was to run too.
    if (operation != OpNone)
        setOperation(operation);
    // The rows that show this job waiting say why it ended; the note goes in
    // before the status, so that no row reads the status without it.
    {
        std::lock_guard<std::mutex> lock(m_statusNoteMutex);
        // The loop runs through StatusSlotCount inclusive, so m_addressNotes must hold
        // StatusSlotCount + 1 entries.
        for (int kind = StatusCurrent; kind <= StatusSlotCount; ++kind) {
            if (statusOf(kind) == DevStatusWaiting)
                m_addressNotes[kind] = doubt.note;
        }
        // The current row and the operation's own slot get the note even when they are not
        // waiting. A slot of 0 from slotOfOperation means the operation has none, so it is
        // skipped.
        m_addressNotes[StatusCurrent] = doubt.note;
        if (const int slot = slotOfOperation(operation))
            m_addressNotes[slot] = doubt.note;
    }
    // This loop starts after StatusCurrent because the current status is set separately below. All
    // notes were written under the mutex before any status changes here.
    for (int kind = StatusCurrent + 1; kind <= StatusSlotCount; ++kind) {
        if (statusOf(kind) == DevStatusWaiting)
            setSlotStatus(kind, doubt.status);
    }
    // Watchers are told only after every waiting slot and the current status hold the doubt's
    // status.
    setStatus(doubt.status);
    notifyWatchers(true);
    notifyWatcher(PageDeveloper, true);
    return true;
}

// This task opens no session itself: the network change runs at once on this worker thread.
void DeviceInfo::modifyNetworkTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    device->setOperation(OpModifyNetwork);
    DeviceJobs::modifyNetwork(device);
}

void DeviceInfo::upgradeTask(void* d) { startWithSession(d, OpUpgrade); }
void DeviceInfo::setIdentityTask(void* d) { startWithSession(d, OpSetIdentity); }
void DeviceInfo::restoreAllDefaultsTask(void* d) { startWithSession(d, OpRestoreDefault); }
void DeviceInfo::ptzDefaultTask(void* d) { startWithSession(d, OpPtzDefault); }
void DeviceInfo::exportParamsTask(void* d) { startWithSession(d, OpExportParams); }
void DeviceInfo::importParamsTask(void* d) { startWithSession(d, OpImportParams); }
void DeviceInfo::enableNtpTask(void* d) { startWithSession(d, OpEnableNtp); }
void DeviceInfo::onvifModifyNetworkTask(void* d) { startWithSession(d, OpOnvifModifyNetwork); }
void DeviceInfo::onvifQueryNetworkTask(void* d) { startWithSession(d, OpOnvifQueryNetwork); }
void DeviceInfo::queryVersionTask(void* d) { startWithSession(d, OpQueryVersion); }
void DeviceInfo::matchVersionTask(void* d) { startWithSession(d, OpMatchVersion); }
void DeviceInfo::changePasswordTask(void* d) { startWithSession(d, OpChangePassword); }
void DeviceInfo::queryStreamTask(void* d) { startWithSession(d, OpQueryStream); }
void DeviceInfo::setStreamTask(void* d) { startWithSession(d, OpSetStream); }
void DeviceInfo::setTimeTask(void* d) { startWithSession(d, OpSetTime); }
void DeviceInfo::setOsdTask(void* d) { startWithSession(d, OpSetOsd); }
void DeviceInfo::queryOsdTask(void* d) { startWithSession(d, OpQueryOsd); }
void DeviceInfo::rebootTask(void* d) { startWithSession(d, OpReboot); }
void DeviceInfo::recoveryRebootTask(void* d) { startWithSession(d, OpRecoveryReboot); }
void DeviceInfo::customFactoryTask(void* d) { startWithSession(d, OpCustomFactory); }
void DeviceInfo::queryDeveloperModeTask(void* d) { startWithSession(d, OpQueryDeveloperMode); }
void DeviceInfo::setDeveloperModeTask(void* d) { startWithSession(d, OpSetDeveloperMode); }

// Maps a task back to its operation by a linear scan. Both restoreDefaultsTask and
// factoryResetTask give OpRecovery, so the recovery mode is needed to tell them apart. Any task
// not listed gives OpNone.
int DeviceInfo::operationOfTask(void (*task)(void*))
{
    static const struct {
        void (*task)(void*);
        int operation;
    } kTasks[] = {
        {&DeviceInfo::modifyNetworkTask, OpModifyNetwork},
        {&DeviceInfo::upgradeTask, OpUpgrade},
        {&DeviceInfo::setIdentityTask, OpSetIdentity},
        {&DeviceInfo::restoreAllDefaultsTask, OpRestoreDefault},
        {&DeviceInfo::ptzDefaultTask, OpPtzDefault},
        {&DeviceInfo::exportParamsTask, OpExportParams},
        {&DeviceInfo::importParamsTask, OpImportParams},
        {&DeviceInfo::enableNtpTask, OpEnableNtp},
        {&DeviceInfo::onvifModifyNetworkTask, OpOnvifModifyNetwork},
        {&DeviceInfo::onvifQueryNetworkTask, OpOnvifQueryNetwork},
        {&DeviceInfo::queryVersionTask, OpQueryVersion},
        {&DeviceInfo::matchVersionTask, OpMatchVersion},
        {&DeviceInfo::changePasswordTask, OpChangePassword},
        {&DeviceInfo::queryStreamTask, OpQueryStream},
        {&DeviceInfo::setStreamTask, OpSetStream},
        {&DeviceInfo::setTimeTask, OpSetTime},
        {&DeviceInfo::setOsdTask, OpSetOsd},
        {&DeviceInfo::queryOsdTask, OpQueryOsd},
        {&DeviceInfo::rebootTask, OpReboot},
        {&DeviceInfo::recoveryRebootTask, OpRecoveryReboot},
        {&DeviceInfo::customFactoryTask, OpCustomFactory},
        {&DeviceInfo::queryDeveloperModeTask, OpQueryDeveloperMode},
        {&DeviceInfo::setDeveloperModeTask, OpSetDeveloperMode},
        {&DeviceInfo::restoreDefaultsTask, OpRecovery},
        {&DeviceInfo::factoryResetTask, OpRecovery},
        {&DeviceInfo::autoUpgradeTask, OpAutoUpgrade},
        {&DeviceInfo::initializeTask, OpInitialize},
        {&DeviceInfo::autoUpgradeActivateTask, OpAutoUpgradeActivate},
    };
    for (const auto& row : kTasks) {
        if (row.task == task)
            return row.operation;
    }
    return OpNone;
}

// Acts only in recovery modes 0 and 1. In any other mode it returns without recording an
// operation, so factoryResetTask (mode 2) is the one that acts.
void DeviceInfo::restoreDefaultsTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device || (device->recoveryMode != 0 && device->recoveryMode != 1))
        return;
    startWithSession(device, OpRecovery);
}

// The counterpart of restoreDefaultsTask: it acts only in recovery mode 2 and is otherwise a
// no-op.
void DeviceInfo::factoryResetTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device || device->recoveryMode != 2)
        return;
    startWithSession(device, OpRecovery);
}

void DeviceInfo::autoUpgradeTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    // Both retry counters start from zero for each new automatic upgrade run, before the session
    // is opened.
    device->loginRetryCount.store(0);
    device->searchRetryCount.store(0);
    // A new run: the device found by an earlier run is not found yet, and
    // the restore's time begins with this run's upload.
    device->foundAfterUpgrade.store(false);
    // A zero deadline marks the restore's time as not yet begun for this run.
    device->m_restoreDeadlineMs.store(0);
    startWithSession(device, OpAutoUpgrade);
}

// Activation opens no session through connectDevice. startActivation decides whether anything is
// done at all.
void DeviceInfo::initializeTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    device->setOperation(OpInitialize);
    device->startActivation();
}

void DeviceInfo::autoUpgradeActivateTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    // Clears the found flag left by an earlier run before activation starts.
    device->foundAfterUpgrade.store(false);
    device->setOperation(OpAutoUpgradeActivate);
    device->startActivation();
}

// A device whose not-activated flag is nonzero is marked busy and shown as activating. It then
// posts itself the ConnectResult event with ConnectOpen, so the handler continues as if a session
// had opened. An already activated device only gets its status: it is not marked busy and no event
// is posted.
void DeviceInfo::startActivation()
{
    if (m_record.ucNotActivated != 0) {
        m_busy.store(true);
        setStatus(DevStatusActivating);
        postToSelf(new QConnectEvent(ConnectResult, ConnectOpen));
        return;
    }
    setStatus(DevStatusAlreadyActivated);
}
