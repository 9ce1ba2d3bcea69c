// The automatic upgrade page running its whole chain on 100 fleet devices
// that wait for their first password: activation, upgrade, the wait and the
// search for the restarted device, the restore of defaults. Every wait of the
// program's chain is shortened by one factor through its test seam, and the
// devices' restart (they keep running for a while after the upload, then are
// away for a while) by the same factor.
//
// It prints the wall time from the Upgrade click until the page is back with
// every device's final status, the floor (the shortened waits a device's
// chain must sit through: the wait before the first search and the windows
// of the rounds that cannot find the device yet, since it has not restarted
// or is still away), their ratio, and last
// `ratio R; every device restored: yes|no`. Target: every device restored,
// ratio under 1.5.
//
//   bench_auto_upgrade [device count] [factor]   (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "../../tests/common/TestConfig.h"
#include "../common/BenchPage.h"
#include "AutoUpgrade.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KeyPinStore.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

namespace {

// The chain's own waits at full length (the program's).
constexpr double kFirstWaitMs = 10000;
constexpr double kRoundWindowMs = 3000;
// The devices' restart at full length: they go down 12 s after the upload
// (still up at the first search) and are away for 6 s.
constexpr double kDropAfterMs = 12000;
constexpr double kOfflineMs = 6000;

constexpr int kFirmwareBytes = 64 * 1024;

using bench::nowNs;

// The floor of one device's chain, counted from its upload's end: the wait
// before the first search, then a window for each round that starts before
// the device is back (the round that finds it ends as soon as it answers).
double chainFloorMs(double factor)
{
    const double wait = kFirstWaitMs * factor;
    const double window = kRoundWindowMs * factor;
    const double back = (kDropAfterMs + kOfflineMs) * factor;
    double start = wait;
    while (start < back)
        start += window;
    return start;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const double factor = argc > 2 ? std::max(0.01, std::atof(argv[2])) : 0.1;
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KeyPinStore::setFilePath(appData.filePath(QStringLiteral("pins.txt")));
    TestConfig config;
    config.presetPassword = QStringLiteral("Preset#2024");
    if (!config.apply()) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    const QString firmware = appData.filePath(QStringLiteral("IPC_V9.5.0.sw"));
    if (!bench::writeFirmware(firmware, kFirmwareBytes, "V9.5.0")) {
        std::fprintf(stderr, "cannot write the firmware file\n");
        return 1;
    }
    DeviceInfo::setAutoUpgradeTimeScale(factor);

    sim::Fleet::Options options;
    options.bindPort80 = false;
    sim::FleetPtr fleet = sim::Fleet::create(options);
    std::vector<sim::DevicePtr> fleetDevices;
    for (int i = 0; i < count; ++i) {
        sim::DeviceSpec spec;
        spec.deviceName = "Camera " + std::to_string(i);
        spec.activated = false;
        spec.params["upgradeDropAfterMs"] = int(std::lround(kDropAfterMs * factor));
        spec.params["upgradeOfflineMs"] = int(std::lround(kOfflineMs * factor));
        fleetDevices.push_back(fleet->addDevice(spec));
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    bench::startLibraries();
    const int poolThreads = WorkThreadPool::instance()->threadCount();

    // The page and its devices go before the pool and the libraries stop.
    auto run = std::make_unique<bench::PageOnDevices<AutoUpgrade>>(fleetDevices);
    const QList<DeviceInfo*>& devices = run->devices;
    ToolBarFrame* toolBar = run->toolBar;
    AutoUpgrade* page = run->page;
    page->findChild<QLineEdit*>(QStringLiteral("m_pEditFilePath"))->setText(firmware);
    QApplication::processEvents();

    const qint64 start = nowNs();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnUpgrade"))->click();
    QElapsedTimer bound;
    bound.start();
    while (toolBar->IsLocked() && bound.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double wallMs = (nowNs() - start) / 1e6;
    const double floorMs = chainFloorMs(factor);
    const double ratio = wallMs / floorMs;

    int restored = 0;
    for (int i = 0; i < count; ++i) {
        const sim::DeviceState s = fleetDevices.at(i)->snapshot();
        const bool upgraded = s.params.get("upgradeCount", 0).asInt() == 1 && s.software == "V9.5.0";
        const bool reset = s.params.get("resets", 0).asInt() == 1;
        if (devices.at(i)->status() == DevStatusSucceeded && upgraded && reset && s.activated)
            ++restored;
    }
    const bool everyDevice = restored == count && !toolBar->IsLocked();

    run.reset();
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();

    std::printf("%d devices waiting for their first password, chain waits x %.2f, %d pool threads\n", count, factor,
                poolThreads);
    std::printf("wall time %.0f ms (Upgrade click until the page is back)\n", wallMs);
    std::printf("floor %.0f ms (the wait before the first search %.0f ms, then rounds of %.0f ms until the device "
                "is back after %.0f ms)\n",
                floorMs, kFirstWaitMs * factor, kRoundWindowMs * factor, (kDropAfterMs + kOfflineMs) * factor);
    std::printf("restored %d of %d\n", restored, count);
    std::printf("ratio %.2f; every device restored: %s\n", ratio, everyDevice ? "yes" : "no");
    return 0;
}
