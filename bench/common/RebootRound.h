#ifndef REBOOTROUND_H
#define REBOOTROUND_H

// The reboot batch the reboot and pinned-key benchmarks time: a round of
// devices queued on the worker pool at once, timed until each has its final
// status and holds nothing any more.

#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "Fleet.h"

namespace bench {

inline bool isFinalRebootStatus(int status)
{
    return status != DevStatusNone && status != DevStatusWaiting && status != DevStatusSessionOpen
        && status != DevStatusRebooting;
}

// Reboots devices [first, first + count) at once; the wall time in ms until
// each has its final status and holds nothing any more (or boundMs passed).
inline double runRebootRound(std::vector<std::unique_ptr<DeviceInfo>>& devices, size_t first, size_t count,
                             int boundMs)
{
    for (size_t i = first; i < first + count; ++i)
        devices[i]->setSlotStatus(StatusReboot, DevStatusWaiting);
    QElapsedTimer timer;
    timer.start();
    for (size_t i = first; i < first + count; ++i)
        DeviceInfo::submitTask(&DeviceInfo::rebootTask, devices[i].get());
    size_t settled = first;   // devices before this one are final
    // The GUI thread waits in its event loop, as the program's does; the
    // look timer bounds how late a device's end is seen.
    QTimer look;
    look.start(2);
    for (;;) {
        while (settled < first + count && isFinalRebootStatus(devices[settled]->statusOf(StatusReboot))
               && !devices[settled]->isInUse())
            ++settled;
        if (settled == first + count || timer.elapsed() > boundMs)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Waits (at most a minute) until every device of the fleet is back from its reboot.
inline void waitAllOnline(const std::vector<sim::DevicePtr>& fleet)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (std::all_of(fleet.begin(), fleet.end(), [](const sim::DevicePtr& d) { return d->isOnline(); }))
            return;
        QThread::msleep(10);
    }
}

} // namespace bench

#endif // REBOOTROUND_H
