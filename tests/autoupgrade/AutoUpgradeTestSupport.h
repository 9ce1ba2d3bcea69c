// Shared pieces of the automatic upgrade tests: the chain's waits shortened
// for a test's scope, fleet devices that restart after an upgrade as the
// test wants, and a page that records what the chain reports together with
// what the simulated device was doing at that moment.
#pragma once

#include <QVector>

#include <mutex>
#include <string>

#include "../common/FaultTable.h"
#include "../upgrade/UpgradeTestSupport.h"
#include "DevicePage.h"

namespace autotest {

// Every wait of the chain times factor for the scope of a test.
class ShortChain
{
public:
    explicit ShortChain(double factor) { DeviceInfo::setAutoUpgradeTimeScale(factor); }
    ~ShortChain() { DeviceInfo::setAutoUpgradeTimeScale(1); }
    ShortChain(const ShortChain&) = delete;
    ShortChain& operator=(const ShortChain&) = delete;
};

// How a fleet device restarts after it took a firmware.
struct Restart {
    int dropAfterMs = 0;     // it keeps running the old firmware this long
    int offlineMs = 200;     // then it is away this long (negative: for good)
    std::string macCase;     // "upper", "lower" or empty
};

inline void applyRestart(sim::DeviceSpec& spec, const Restart& restart)
{
    spec.params["upgradeDropAfterMs"] = restart.dropAfterMs;
    spec.params["upgradeOfflineMs"] = restart.offlineMs;
    if (!restart.macCase.empty())
        spec.params["upgradeMacCase"] = restart.macCase;
}

// Records each report of the chain with the simulated device's state at
// that moment (reports come from the GUI thread and from worker threads).
class ChainPage : public DevicePage
{
public:
    struct Report {
        int status;
        bool done;
        bool deviceOnline;
        std::string deviceSoftware;
        unsigned deviceEpoch;
    };

    explicit ChainPage(sim::DevicePtr device = nullptr) : m_device(std::move(device)) {}
    int devicePageKind() const override { return PageAutoUpgrade; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        Report report{device ? device->status() : -2, done, false, std::string(), 0};
        if (m_device) {
            const sim::DeviceState s = m_device->snapshot();
            report.deviceOnline = s.online;
            report.deviceSoftware = s.software;
            report.deviceEpoch = s.epoch;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.append(report);
    }
    QVector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<Report>(m_reports.cbegin(), m_reports.cend());
    }
    int doneCount() const
    {
        int n = 0;
        for (const Report& r : reports())
            n += r.done ? 1 : 0;
        return n;
    }
    int countOf(int status) const
    {
        int n = 0;
        for (const Report& r : reports())
            n += r.status == status ? 1 : 0;
        return n;
    }
    // The first report with that status; null when there is none.
    bool first(int status, Report* out) const
    {
        for (const Report& r : reports()) {
            if (r.status == status) {
                *out = r;
                return true;
            }
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

private:
    sim::DevicePtr m_device;
    mutable std::mutex m_mutex;
    QVector<Report> m_reports;
};

// Statuses a device passes through on the chain before its final one.
inline QSet<int> chainPendingStatuses()
{
    return {DevStatusWaiting, DevStatusSessionOpen, DevStatusTokenAccepted, DevStatusActivating,
            DevStatusAutoUpgrading, DevStatusUpgradeFinished, DevStatusUpgradeFailed, DevStatusPathWithoutSlash,
            DevStatusFileNotOpened, DevStatusSearchingUpgraded, DevStatusSearchingAgain, DevStatusUpgradedFound,
            DevStatusRenaming, DevStatusRestoreSent, DevStatusMultiSuccess, 63};
}

} // namespace autotest
