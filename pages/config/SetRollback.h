#ifndef SETROLLBACK_H
#define SETROLLBACK_H

#include <functional>
#include <map>

#include <QObject>

#include "DeviceInfo.h"

// What a page's table rows showed before a set stored in each device the
// values it sends. The row of a device whose set fails gets its old values
// back, so that it keeps showing what the device holds; a set that succeeds
// keeps the new ones. GUI thread only.
class SetRollback
{
public:
    using Restore = std::function<void(DeviceInfo*)>;

    // Forgets every set kept so far (a new action starts).
    void clear() { m_kept.clear(); }
    // Before the set stores its values in device: restore puts back the old ones.
    void keep(DeviceInfo* device, Restore restore);
    // A report of the device whose page status is now status: once the set
    // has ended, a failure puts the old values back. True when it did.
    bool settle(DeviceInfo* device, int status);
    bool isKept(DeviceInfo* device) const { return m_kept.count(device) != 0; }

    // Runs report with device on page's thread: at once when called there,
    // else as a queued call that keeps the device until it has run.
    static void onPageThread(QObject* page, DeviceInfo* device, std::function<void(DeviceInfo*)> report);

private:
    struct Kept {
        DeviceRef device;   // keeps the device until its set has ended
        Restore restore;
    };
    std::map<DeviceInfo*, Kept> m_kept;
};

#endif // SETROLLBACK_H
