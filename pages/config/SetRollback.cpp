/*
 * Keeps a DeviceRef and a restore callback per device from keep until settle sees a final status.
 * Only a final status other than succeeded runs restore. onPageThread runs a report at once on the
 * page's thread, or else queues it while holding the device.
 */
#include "SetRollback.h"

#include <QThread>

#include "DeviceDefs.h"

void SetRollback::keep(DeviceInfo* device, Restore restore)
{
    if (device)
        m_kept[device] = Kept{DeviceRef(device), std::move(restore)};
}

bool SetRollback::settle(DeviceInfo* device, int status)
{
    const auto it = m_kept.find(device);
    if (it == m_kept.end())
        return false;
    // Still queued, or logged in and sending: the set has not ended yet.
    if (status == DevStatusWaiting || status == DevStatusSessionOpen || status == DevStatusNone)
        return false;
    // Copied before erase, because erasing the entry destroys the stored restore callback.
    const Kept kept = it->second;
    m_kept.erase(it);
    if (status == DevStatusSucceeded)
        return false;
    kept.restore(device);
    return true;
}

void SetRollback::onPageThread(QObject* page, DeviceInfo* device, std::function<void(DeviceInfo*)> report)
{
    if (QThread::currentThread() == page->thread()) {
        report(device);
        return;
    }
    QMetaObject::invokeMethod(
        page, [ref = DeviceRef(device), report = std::move(report)] { report(ref.get()); }, Qt::QueuedConnection);
}
