// The firmware upgrade page upgrading 100 fleet devices with a 4 MiB firmware
// file, on the HTTP road and on the network SDK road. Per road it prints the
// wall time from the Upgrade click to the last device's result, the pool
// limit (the time the batch would take if the worker pool ran the devices'
// upgrades pool-width at a time, each as long as one device's upgrade alone),
// their ratio, the process's peak resident memory during the batch and the
// longest the GUI thread went without handling its 10 ms heartbeat.
// Targets: ratio under 1.5, peak memory under 256 MiB (the firmware is held
// once, not per device), GUI stall under 50 ms.
//
//   bench_upgrade [device count]     (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <curl/curl.h>

#include "../../tests/common/TestConfig.h"
#include "../common/BenchPage.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KeyPinStore.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kFirmwareBytes = 4 * 1024 * 1024;

using bench::nowNs;

bool useSettings(int protocol)
{
    TestConfig config;
    config.curpro = protocol;
    return config.apply() && ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
}

// The process's peak resident memory (VmHWM) in MiB, and its reset.
double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Batch {
    double wallMs = 0;
    double stallMs = 0;
    double peakMiB = 0;
    bool allUpgraded = false;
};

// Upgrades the devices through the page: check every row, click Upgrade, wait
// for the page to come back with every device's result.
Batch runBatch(const std::vector<sim::DevicePtr>& fleetDevices, const QString& firmware)
{
    bench::PageOnDevices<UpgradeFrame> run(fleetDevices);
    const QList<DeviceInfo*>& devices = run.devices;
    ToolBarFrame* toolBar = run.toolBar;
    UpgradeFrame* page = run.page;
    page->findChild<QLineEdit*>(QStringLiteral("m_pEditFilePath"))->setText(firmware);
    QApplication::processEvents();

    Batch batch;
    qint64 lastBeat = nowNs();
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });
    auto finished = [&] {
        for (DeviceInfo* device : devices) {
            const int status = device->statusOf(StatusUpgrade);
            if (status == DevStatusWaiting || status == DevStatusUpgrading || status == DevStatusTokenAccepted
                || status == DevStatusSessionOpen || status < 0)
                return false;
        }
        return !toolBar->IsLocked();
    };

    resetPeakResident();
    heartbeat.start();
    lastBeat = nowNs();
    const qint64 start = nowNs();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnUpgrade"))->click();
    QElapsedTimer bound;
    bound.start();
    while (!finished() && bound.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);   // the heartbeat wakes it
    batch.wallMs = (nowNs() - start) / 1e6;
    heartbeat.stop();
    batch.stallMs = longestStall / 1e6;
    batch.peakMiB = peakResidentMiB();
    batch.allUpgraded = std::all_of(devices.begin(), devices.end(), [](DeviceInfo* device) {
        return device->statusOf(StatusUpgrade) == DevStatusUpgradeFinished;
    });

    return batch;
}

// Waits until every device is back from its restart.
bool waitOnline(const std::vector<sim::DevicePtr>& devices)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (std::all_of(devices.begin(), devices.end(), [](const sim::DevicePtr& d) { return d->isOnline(); }))
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KeyPinStore::setFilePath(appData.filePath(QStringLiteral("pins.txt")));
    const QString firmware = appData.filePath(QStringLiteral("IPC_V9.0.0.sw"));
    if (!bench::writeFirmware(firmware, kFirmwareBytes, "V9.0.0")) {
        std::fprintf(stderr, "cannot write the firmware file\n");
        return 1;
    }

    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 8;   // the fleet serves 400 MiB of uploads in the same process
    sim::FleetPtr fleet = sim::Fleet::create(options);
    std::vector<sim::DevicePtr> devices;
    for (int i = 0; i < count + 1; ++i) {
        sim::DeviceSpec spec;
        spec.deviceName = "Camera " + std::to_string(i);
        spec.params["upgradeOfflineMs"] = 300;
        devices.push_back(fleet->addDevice(spec));
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    bench::startLibraries();
    const int poolThreads = WorkThreadPool::instance()->threadCount();
    // The first device measures one upgrade alone; the others make the batch.
    const std::vector<sim::DevicePtr> single(devices.begin(), devices.begin() + 1);
    const std::vector<sim::DevicePtr> batchDevices(devices.begin() + 1, devices.end());

    struct Road {
        const char* name;
        int protocol;
    };
    const Road roads[] = {{"HTTP road", 0}, {"network SDK road", 1}};
    double worstRatio = 0;
    double peak = 0;
    double worstStall = 0;
    bool everyDevice = true;
    for (const Road& road : roads) {
        useSettings(road.protocol);
        waitOnline(devices);
        const Batch alone = runBatch(single, firmware);
        waitOnline(devices);
        const Batch batch = runBatch(batchDevices, firmware);
        const double rounds = std::ceil(double(count) / poolThreads);
        const double limitMs = rounds * alone.wallMs;
        const double ratio = limitMs > 0 ? batch.wallMs / limitMs : 0;
        worstRatio = std::max(worstRatio, ratio);
        peak = std::max(peak, batch.peakMiB);
        worstStall = std::max(worstStall, batch.stallMs);
        everyDevice = everyDevice && alone.allUpgraded && batch.allUpgraded;
        std::printf("%-17s %d devices: wall %7.0f ms; pool limit %7.0f ms (%d threads, %.0f rounds of one upgrade "
                    "alone, %.0f ms); ratio %.2f; peak memory %.0f MiB; longest GUI stall %.1f ms; upgraded %s\n",
                    road.name, count, batch.wallMs, limitMs, poolThreads, rounds, alone.wallMs, ratio, batch.peakMiB,
                    batch.stallMs, batch.allUpgraded && alone.allUpgraded ? "all" : "NOT ALL");
        std::fflush(stdout);
    }
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    std::printf("worst ratio %.2f; peak memory %.0f MiB; longest GUI stall %.0f ms; every device upgraded: %s\n",
                worstRatio, peak, worstStall, everyDevice ? "yes" : "no");
    return 0;
}
