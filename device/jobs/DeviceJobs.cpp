#include "DeviceJobs.h"

#include "CustomFactoryJobs.h"
#include "DeveloperJobs.h"
#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "IdentityJobs.h"
#include "NetworkChange.h"
#include "OsdJobs.h"
#include "PasswordJobs.h"
#include "StreamJobs.h"
#include "UpgradeJobs.h"

// Each later operation wires its job here by replacing the null entry with
// its function (and its inline step below). Nothing else needs to change.
namespace {

struct QueuedJobRow {
    int operation;
    DeviceJobs::Job job;      // null: not wired yet
    bool priority;
};

const QueuedJobRow kQueuedJobs[] = {
    {OpSetIdentity, &IdentityJobs::setIdentity, false},         // identity writes
    {OpPtzDefault, &IdentityJobs::ptzDefault, false},           // PTZ default
    {OpEnableNtp, &IdentityJobs::enableTimeServer, false},      // time-server switch
    {OpRestoreDefault, &DeviceInfo::restoreAllDefaults, true},    // restore all defaults
    {OpExportParams, &DeviceInfo::exportParams, false},   // parameter export
    {OpImportParams, &DeviceInfo::importParams, true},    // parameter import
    {OpChangePassword, &PasswordJobs::changePassword, true},      // password change
    {OpQueryStream, &StreamJobs::queryStream, true},   // stream query
    {OpSetStream, &StreamJobs::setStream, false},      // stream set
    {OpSetTime, &StreamJobs::syncDateTime, false},     // clock set
    {OpSetOsd, &OsdJobs::setOsd, false},               // on-screen display set
    {OpQueryOsd, &OsdJobs::queryOsd, false},           // on-screen display query
    {OpRecovery, &DeviceInfo::restoreDefaults, false},   // restore defaults (recovery modes 0 and 1)
    {OpInitialize, &DeviceInfo::activateDevice, false},  // activation
    {OpReboot, &DeviceInfo::rebootDevice, false},        // reboot
    {OpRecoveryReboot, &DeviceInfo::recoveryReboot, false},   // restore page's reboot
    {OpCustomFactory, &CustomFactoryJobs::setCustomFactory, false}, // custom name and type
    {OpQueryDeveloperMode, &DeveloperJobs::queryDeveloperMode, false},   // developer switch query
    {OpSetDeveloperMode, &DeveloperJobs::setDeveloperMode, false},       // developer switch set
    {OpAutoUpgrade, &UpgradeJobs::autoUpgradeDevice, false},   // automatic upgrade
    {OpAutoRestore, &DeviceInfo::restoreAfterUpgrade, false},   // restore after the automatic upgrade
    {OpAutoUpgradeActivate, &DeviceInfo::activateForAutoUpgrade, false},    // activation of the automatic upgrade
    {OpOnvifModifyNetwork, &NetworkChange::onvifModifyNetworkJob, false},   // ONVIF network set
    {OpOnvifQueryNetwork, &DeviceInfo::onvifQueryNetworkJob, false},        // ONVIF network query
    {OpQueryVersion, &DeviceInfo::queryVersionJob, false},                  // version query
};

// Factory reset: operation 19 in recovery mode 2.
const DeviceJobs::Job kFactoryResetJob = &DeviceInfo::factoryReset;

const QueuedJobRow* findRow(int operation)
{
    for (const QueuedJobRow& row : kQueuedJobs) {
        if (row.operation == operation)
            return &row;
    }
    return nullptr;
}

DeviceJobs::Job wiredJob(int operation, int recoveryMode)
{
    if (operation == OpRecovery && recoveryMode == 2)
        return kFactoryResetJob;
    const QueuedJobRow* row = findRow(operation);
    return row ? row->job : nullptr;
}

} // namespace

DeviceJobs::Job DeviceJobs::queuedJob(int operation, int recoveryMode)
{
    if (!findRow(operation))
        return nullptr;
    const Job job = wiredJob(operation, recoveryMode);
    return job ? job : &DeviceJobs::jobNotBuilt;
}

bool DeviceJobs::isPriorityJob(int operation)
{
    const QueuedJobRow* row = findRow(operation);
    return row && row->priority;
}

bool DeviceJobs::isWired(int operation, int recoveryMode)
{
    switch (operation) {
    case OpModifyNetwork:
    case OpUpgrade:
        return true;
    default:
        break;
    }
    return wiredJob(operation, recoveryMode) != nullptr;
}

void DeviceJobs::jobNotBuilt(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    device->setStatus(DevStatusFailed);
    device->notifyWatchers(true);
    device->notifyWatcher(PageDeveloper, true);
    device->disconnectDevice();
}

void DeviceJobs::modifyNetwork(DeviceInfo* device)
{
    NetworkChange::modifyNetwork(device);
}

bool DeviceJobs::startUpgrade(DeviceInfo* device)
{
    return UpgradeJobs::startUpgrade(device);
}

void DeviceJobs::cleanupUpgrade(DeviceInfo* device)
{
    UpgradeJobs::stopUpgrade(device);
}

void DeviceJobs::cleanupAutoUpgrade(DeviceInfo* device)
{
    UpgradeJobs::stopAutoUpgrade(device);
}
