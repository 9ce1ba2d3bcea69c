// The streams page with a fleet of 500 devices (20 ms reply latency), once
// per road: every device's main stream is queried and then set back (the
// page's set copies the values read), through the page's own buttons.
// Prints, per road, the time per device measured alone, the wall time of
// both rounds, the pool limit (devices x per-device time / pool threads) and
// their ratio; the last line gives the worst ratio and whether every device
// ended with a read and then a written stream. Target: ratio under 1.5.
//
//   bench_streams [device count]     (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <curl/curl.h>

#include "CheckBoxTableModel.h"
#include "DeviceInfoMng.h"
#include "../common/BenchSupport.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "SearchRecords.h"
#include "StreamConfigFrame.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "../../tests/common/TestConfig.h"

namespace {

constexpr int kLatencyMs = 20;
constexpr qint64 kRoundLimitMs = 300000;

void configure(int protocol)
{
    TestConfig config;
    config.curpro = protocol;
    config.loadLanguage = false;
    config.apply();
}

// The fleet as a LAN search on the current road reports it.
QList<DeviceInfo*> publish(const std::vector<sim::DevicePtr>& fleet)
{
    QList<DeviceInfo*> devices;
    for (const sim::DevicePtr& d : fleet) {
        const sim::DeviceState state = d->snapshot();
        SearchDevRsp record;
        std::memset(&record, 0, sizeof record);
        sim::fillSearchRecord(state, &record, true);
        auto* device = new DeviceInfo;
        device->setSearchRecord(&record, false);
        devices.append(device);
    }
    DeviceInfoMng::GetInstance()->replaceSearched(devices);
    return devices;
}

void checkOnly(StreamConfigFrame& page, const QList<DeviceInfo*>& devices)
{
    CheckBoxTableModel* model = page.tableModel();
    model->setAllChecked(0);
    for (DeviceInfo* device : devices)
        model->setRowCheckState(model->index(model->rowOf(device), 0), Qt::Checked);
    model->updateHeaderCheckState();
}

// Clicks a button of the page and runs the event loop until the page's work
// has ended and no device of it has a session left; the wall time in ms.
double runAction(StreamConfigFrame& page, const char* button)
{
    const QList<DeviceInfo*> devices = [&] {
        QList<DeviceInfo*> checked;
        page.tableModel()->checkedRows(checked);
        return checked;
    }();
    QElapsedTimer timer;
    timer.start();
    page.findChild<QPushButton*>(QLatin1String(button))->click();
    while (timer.elapsed() < kRoundLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!page.workingList().isEmpty() || page.isPolling() || page.isWorkPending())
            continue;
        const bool idle = std::none_of(devices.begin(), devices.end(), [](DeviceInfo* d) {
            return d->isBusy() || d->sessionHandle() != 0 || d->wrapperHandle() != 0;
        });
        if (idle)
            break;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

int countStatus(const QList<DeviceInfo*>& devices, int status)
{
    return int(std::count_if(devices.begin(), devices.end(),
                             [status](DeviceInfo* d) { return d->statusOf(StatusStream) == status; }));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    LanguageTable::Create(QString());
    const int deviceCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    auto fleet = sim::Fleet::create();
    for (int i = 0; i < deviceCount; ++i) {
        sim::DeviceSpec spec;
        spec.behaviour.latencyMs = kLatencyMs;
        fleet->addDevice(spec);
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet did not start: %s\n", error.c_str());
        return 1;
    }
    bench::startLibraries();
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    std::printf("devices %d, reply latency %d ms, pool threads %d, fleet threads %d\n", deviceCount, kLatencyMs,
                threads, fleet->threadCount());

    struct Road {
        const char* name;
        int protocol;
    };
    const Road roads[] = {{"network SDK", 1}, {"SDK wrapper", 0}};
    bool allFinal = true;
    double worst = 0;
    ToolBarFrame toolBar;
    for (const Road& road : roads) {
        configure(road.protocol);
        const QList<DeviceInfo*> devices = publish(fleet->devices());
        StreamConfigFrame page;
        page.setToolBar(&toolBar);
        page.reloadDeviceList();

        // Per-device time: a query and a set of one device alone, a few times.
        const int samples = std::min(5, deviceCount);
        double single = 0;
        for (int i = 0; i < samples; ++i) {
            checkOnly(page, {devices.at(i)});
            single += runAction(page, "m_pBtnQuery");
            single += runAction(page, "m_pBtnSet");
        }
        single /= samples;

        checkOnly(page, devices);
        const double queryWall = runAction(page, "m_pBtnQuery");
        const int read = countStatus(devices, DevStatusQueryOk);
        const double setWall = runAction(page, "m_pBtnSet");
        const int written = countStatus(devices, DevStatusSucceeded);
        const double wall = queryWall + setWall;
        const double limit = deviceCount * single / threads;
        const double ratio = wall / limit;
        worst = std::max(worst, ratio);
        allFinal = allFinal && read == deviceCount && written == deviceCount;
        std::printf("%-12s per device %7.1f ms  wall %8.1f ms (query %.1f, set %.1f)  pool limit %8.1f ms  "
                    "ratio %5.2f  read %d/%d, set %d/%d\n",
                    road.name, single, wall, queryWall, setWall, limit, ratio, read, deviceCount, written,
                    deviceCount);
        std::fflush(stdout);
    }
    std::printf("worst ratio %.2f; every device final: %s\n", worst, allFinal ? "yes" : "no");
    DeviceInfoMng::GetInstance()->replaceSearched({});
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    return allFinal ? 0 : 2;
}
