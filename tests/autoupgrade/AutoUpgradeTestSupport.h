// Shared pieces of the automatic upgrade tests: the chain's waits shortened
// for a test's scope, fleet devices that restart after an upgrade as the
// test wants, and a page that records what the chain reports together with
// what the simulated device was doing at that moment.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QVector>

#include <mutex>
#include <string>

#include "../common/FaultTable.h"
#include "../upgrade/UpgradeTestSupport.h"

namespace autotest {

// Every wait of the chain times factor for the scope of a test; the chain's
// bounds (the search's, the restore's last start) times boundFactor when
// given, else times factor too.
class ShortChain
{
public:
    explicit ShortChain(double factor, double boundFactor = 0)
    {
        DeviceInfo::setAutoUpgradeTimeScale(factor);
        DeviceInfo::setChainBoundScale(boundFactor);
    }
    ~ShortChain()
    {
        DeviceInfo::setAutoUpgradeTimeScale(1);
        DeviceInfo::setChainBoundScale(0);
    }
    ShortChain(const ShortChain&) = delete;
    ShortChain& operator=(const ShortChain&) = delete;
};

// How a fleet device restarts after it took a firmware.
struct Restart {
    int dropAfterMs = 0;     // it keeps running the old firmware this long
    int offlineMs = 200;     // then it is away this long (negative: for good)
    std::string macCase;     // "upper", "lower" or empty
};

// Also keeps the restart after the restore of defaults short.
inline void applyRestart(sim::DeviceSpec& spec, const Restart& restart)
{
    spec.params["upgradeDropAfterMs"] = restart.dropAfterMs;
    spec.params["upgradeOfflineMs"] = restart.offlineMs;
    spec.params["rebootOfflineMs"] = 100;
    if (!restart.macCase.empty())
        spec.params["upgradeMacCase"] = restart.macCase;
}

// Restores of defaults the device took.
inline int resetCount(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.params.get("resets", 0).asInt(); });
}

// What the device's last restore asked for.
inline Json::Value lastReset(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.params["lastReset"]; });
}

// Records each report of the chain with the simulated device's state at
// that moment (reports come from the GUI thread and from worker threads).
class ChainPage : public testsupport::RecordingPage
{
public:
    struct DeviceMoment {
        bool online = false;
        std::string software;
        unsigned epoch = 0;   // grows at every restart
        qint64 atMs = 0;      // since the page was made
    };

    explicit ChainPage(sim::DevicePtr device = nullptr)
        : RecordingPage(PageAutoUpgrade)
        , m_device(std::move(device))
    {
        m_clock.start();
    }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        DeviceMoment moment;
        if (m_device) {
            const sim::DeviceState s = m_device->snapshot();
            moment = {s.online, s.software, s.epoch, m_clock.elapsed()};
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        RecordingPage::onDeviceTaskDone(device, done);
        m_moments.append(moment);
    }
    using RecordingPage::onDeviceTaskDone;

    int countOf(int status) const
    {
        int n = 0;
        for (const Report& r : reports())
            n += r.status == status ? 1 : 0;
        return n;
    }
    // The device's moment at the first report with that status; false when
    // there is none.
    bool momentOf(int status, DeviceMoment* out) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QVector<Report> all = reports();
        for (int i = 0; i < all.size() && i < m_moments.size(); ++i) {
            if (all.at(i).status == status) {
                *out = m_moments.at(i);
                return true;
            }
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RecordingPage::clear();
        m_moments.clear();
    }
    // Every report with the device's moment at it, for a failure message:
    // "status (epoch, up or down, version, ms since the page was made)".
    QString trail() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QVector<Report> all = reports();
        QStringList lines;
        for (int i = 0; i < all.size() && i < m_moments.size(); ++i) {
            const DeviceMoment& m = m_moments.at(i);
            lines << QStringLiteral("%1 (epoch %2, %3, %4, %5 ms)")
                         .arg(all.at(i).status)
                         .arg(m.epoch)
                         .arg(m.online ? QStringLiteral("up") : QStringLiteral("down"),
                              QString::fromStdString(m.software))
                         .arg(m.atMs);
        }
        return lines.join(QStringLiteral("; "));
    }

private:
    sim::DevicePtr m_device;
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;   // taken before the base's
    QVector<DeviceMoment> m_moments;
};

// Statuses a device passes through on the chain before its final one. A
// failed upload (refused, a path without a slash, a file not opened) is
// final: nothing is restored after it.
inline QSet<int> chainPendingStatuses()
{
    return {DevStatusWaiting, DevStatusSessionOpen, DevStatusTokenAccepted, DevStatusActivating,
            DevStatusAutoUpgrading, DevStatusUpgradeFinished, DevStatusSearchingUpgraded, DevStatusSearchingAgain, DevStatusUpgradedFound,
            DevStatusRenaming, DevStatusRestoreSent, DevStatusMultiSuccess, 63};
}

} // namespace autotest
