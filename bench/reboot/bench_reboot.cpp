// Reboots every device of a 500-device fleet (20 ms reply latency, 200 ms
// offline after a reboot) through each road via the worker pool, and prints
// the wall time until every device has its final status against the pool's
// limit: devices x per-device time / pool threads.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include "../common/BenchSupport.h"
#include "../common/RebootRound.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

// One device per simulated fleet member; the batch limit below scales with this count.
constexpr int kDevices = 500;
constexpr int kLatencyMs = 20;
constexpr int kOfflineMs = 200;

// The reboot page as the devices see it: reports only.
class RebootWatcher : public DevicePage
{
public:
    // Reports itself as the reboot page, so devices registered under PageReboot in makeDevices
    // route their reboot reports here.
    int devicePageKind() const override { return PageReboot; }
    // Task completions are ignored; the bench reads each device's final status from statusOf
    // afterwards.
    void onDeviceTaskDone(DeviceInfo*, bool) override {}
};

// Builds one DeviceInfo per simulated device and registers the page as its reboot watcher only
// where none is set yet; the page must outlive the returned devices.
std::vector<std::unique_ptr<DeviceInfo>> makeDevices(const std::vector<sim::DevicePtr>& fleet, RebootWatcher* page)
{
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (const sim::DevicePtr& d : fleet) {
        devices.push_back(bench::deviceFor(d));
        devices.back()->watchIfUnset(PageReboot, page);
    }
    return devices;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    LanguageTable::Create(QString());

    sim::DeviceSpec spec;
    spec.params["rebootOfflineMs"] = kOfflineMs;
    const sim::FleetPtr fleet = bench::startFleet(kDevices, kLatencyMs, spec);
    if (!fleet)
        return 1;
    bench::startLibraries();
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    std::printf("devices %d, reply latency %d ms, offline %d ms after a reboot, pool threads %d\n", kDevices,
                kLatencyMs, kOfflineMs, threads);

    struct Road {
        const char* name;
        int protocol;
    };
    const Road roads[] = {{"network SDK", 1}, {"device API", 0}};
    const std::vector<sim::DevicePtr> simDevices = fleet->devices();
    bool allFinal = true;
    double worst = 0;
    for (const Road& road : roads) {
        bench::configureProtocol(road.protocol);
        // Declared before devices so it is destroyed after them at the end of each road, since
        // every device still points at it.
        RebootWatcher page;
        auto devices = makeDevices(simDevices, &page);
        // Per-device time: one device alone, on a few devices in turn.
        const int samples = 5;
        double single = 0;
        for (int i = 0; i < samples; ++i)
            single += bench::runRebootRound(devices, size_t(i), 1, 300000);
        single /= samples;
        // The sampled devices stay offline for kOfflineMs after their reboot, so the full round
        // waits until every device answers again.
        bench::waitAllOnline(simDevices);
        const double wall = bench::runRebootRound(devices, 0, devices.size(), 300000);
        // Example: single 100 ms with 8 pool threads gives 500 x 100 / 8 = 6250 ms; a wall of 7500
        // ms then reads as ratio 1.20.
        const double limit = kDevices * single / threads;
        const double ratio = wall / limit;
        worst = std::max(worst, ratio);
        int final = 0, accepted = 0;
        for (const auto& device : devices) {
            final += bench::isFinalRebootStatus(device->statusOf(StatusReboot)) ? 1 : 0;
            accepted += device->statusOf(StatusReboot) == DevStatusRebootAccepted ? 1 : 0;
        }
        allFinal = allFinal && final == kDevices;
        std::printf("%-12s per device %6.1f ms  wall %8.1f ms  pool limit %8.1f ms (%d threads)  ratio %5.2f  "
                    "final %d/%d (accepted %d)\n",
                    road.name, single, wall, limit, threads, ratio, final, kDevices, accepted);
        std::fflush(stdout);
        // Lets the whole fleet come back online before the next road's samples start.
        bench::waitAllOnline(simDevices);
    }
    std::printf("worst ratio %.2f; every device final: %s\n", worst, allFinal ? "yes" : "no");
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    // Exit 2 if any road left a device without a final status; the accepted count is only printed.
    return allFinal ? 0 : 2;
}
