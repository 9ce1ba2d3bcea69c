// An HTTPS batch over 1,000 devices whose keys are pinned: every device is
// rebooted over the device API (the SDK wrapper's login, the program's pinned
// check before it, the key and reboot requests, each over HTTPS checked
// against the device's pin) through the worker pool, while the GUI thread
// reads a pin on every 10 ms timer tick as the login page does. Prints the
// wall time until every device has its final status against the pool's limit
// (devices x the time of one device alone / pool threads); the longest the
// GUI thread went without its heartbeat, which ticks every 2 ms so that a
// stall reads as its own length plus at most 2 ms; the machine's own delays
// (before the batch, the same heartbeat with nothing of ours running; during
// it, the longest an idle thread of its own waited for a 10 ms sleep); and last
//   https batch 1000 pinned devices: ratio R; longest GUI stall N ms
// (targets: R <= 1.2, N < 16).
//
//   bench_https_pins [devices]
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "../common/BenchSupport.h"
#include "../common/RebootRound.h"
#include "../common/GuiHeartbeat.h"
#include "../common/MachineProbe.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "Fleet.h"
#include "HttpClient.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KeyPinStore.h"
#include "LanguageTable.h"
#include "WorkThreadPool.h"

namespace {

constexpr int kDefaultDevices = 1000;
constexpr int kLatencyMs = 20;
constexpr int kOfflineMs = 200;
// The heartbeat's tick: a stall reads as its own length plus at most a tick.
constexpr int kTickMs = 2;

class RebootWatcher : public DevicePage
{
public:
    int devicePageKind() const override { return PageReboot; }
    void onDeviceTaskDone(DeviceInfo*, bool) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int deviceCount = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultDevices;
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    LanguageTable::Create(QString());

    sim::DeviceSpec spec;
    spec.https = true;
    spec.webPort = 443;
    spec.params["rebootOfflineMs"] = kOfflineMs;
    const sim::FleetPtr fleet = bench::startFleet(deviceCount, kLatencyMs, spec);
    if (!fleet)
        return 1;
    bench::startLibraries();
    bench::configureProtocol(0);
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    const std::vector<sim::DevicePtr> simDevices = fleet->devices();

    // Every device pinned: each shows a key of its own, pinned on first use by one probe.
    const QString pinFile = dir.filePath(QStringLiteral("pinned-keys.txt"));
    KeyPinStore::setFilePath(pinFile);
    int unpinned = 0;
    {
        QThread prober;
        QObject::connect(&prober, &QThread::started, [&] {
            for (const sim::DevicePtr& d : simDevices) {
                const sim::DeviceState s = d->snapshot();
                HttpClient probe;
                probe.setHttps(true);
                probe.setDeviceMac(QByteArray::fromStdString(s.mac));
                probe.setDeviceIp(QByteArray::fromStdString(s.ip));
                probe.postJson("https://" + QByteArray::fromStdString(s.ip) + ':' + QByteArray::number(s.webPort)
                               + "/API/Web/Logout");
                if (probe.checkedPin().isEmpty())
                    ++unpinned;
            }
            prober.quit();
        });
        prober.start();
        prober.wait();
    }
    if (unpinned > 0) {
        std::fprintf(stderr, "%d devices' keys could not be pinned\n", unpinned);
        return 1;
    }
    KeyPinStore::setFilePath(pinFile);
    // Read afresh on a worker, as the program does at start: the GUI thread
    // never reads the file.
    std::thread loader([] { KeyPinStore::preload(); });
    loader.join();
    std::printf("devices %d over HTTPS, all pinned; reply latency %d ms, offline %d ms after a reboot, pool threads "
                "%d\n",
                deviceCount, kLatencyMs, kOfflineMs, threads);

    RebootWatcher page;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (const sim::DevicePtr& d : simDevices) {
        devices.push_back(bench::deviceFor(d));
        devices.back()->watchIfUnset(PageReboot, &page);
    }

    // The GUI thread reads pins as the login page would, on every heartbeat.
    QTimer reader;
    reader.setInterval(10);
    size_t next = 0;
    int pinnedSeen = 0;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (HttpClient::hasPin(QByteArray::fromStdString(simDevices[next % simDevices.size()]->mac()), QByteArray()))
            ++pinnedSeen;
        ++next;
    });
    reader.start();

    const int samples = std::min(5, deviceCount);
    double single = 0;
    for (int i = 0; i < samples; ++i)
        single += bench::runRebootRound(devices, size_t(i), 1, 600000);
    single /= samples;
    bench::waitAllOnline(simDevices);

    // The machine's own noise: the heartbeat with nothing of ours running.
    GuiHeartbeat idle(kTickMs);
    idle.start();
    bench::waitFor([] { return false; }, 3000);
    idle.stop();

    GuiHeartbeat heartbeat(kTickMs);
    MachineProbe probe;
    probe.start();
    heartbeat.start();
    const double wall = bench::runRebootRound(devices, 0, devices.size(), 600000);
    heartbeat.stop();
    probe.stop();
    reader.stop();
    const double limit = deviceCount * single / threads;
    const double ratio = wall / limit;
    int final = 0, accepted = 0;
    for (const auto& device : devices) {
        final += bench::isFinalRebootStatus(device->statusOf(StatusReboot)) ? 1 : 0;
        accepted += device->statusOf(StatusReboot) == DevStatusRebootAccepted ? 1 : 0;
    }
    int reboots = 0;
    for (const sim::DevicePtr& d : simDevices)
        reboots += d->snapshot().params.get("reboots", 0).asInt();
    std::printf("per device %.1f ms  wall %.1f ms  pool limit %.1f ms (%d threads)  final %d/%d (accepted %d, the "
                "devices counted %d reboots); GUI pin reads %d, all pinned: %s\n",
                single, wall, limit, threads, final, deviceCount, accepted, reboots, int(next),
                pinnedSeen == int(next) ? "yes" : "no");
    std::printf("longest GUI stall with nothing running (3 s, the machine's own delays): %.0f ms; during the batch, "
                "an idle thread's longest wait for a 10 ms sleep: %.0f ms\n",
                idle.longestMs(), probe.longestMs());
    std::printf("https batch %d pinned devices: ratio %.2f; longest GUI stall %.0f ms\n", deviceCount, ratio,
                heartbeat.longestMs());
    std::fflush(stdout);
    bench::waitAllOnline(simDevices);
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    return final == deviceCount && accepted == deviceCount ? 0 : 2;
}
