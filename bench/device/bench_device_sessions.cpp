// Opens and closes a session on every device of a 500-device fleet (20 ms
// reply latency) through each road via the worker pool, and prints the wall
// time against the pool's limit: devices x per-device time / pool threads.
// The network SDK and ONVIF roads run again with connection start calls that
// block for 200 ms each (as a real library's connect does): the starts of
// different devices must still run side by side.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <QThread>

#include "../common/BenchSupport.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

class CountingPage : public DevicePage
{
public:
    int devicePageKind() const override { return PageUpgrade; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        if (!done)
            return;
        QMutexLocker lock(&mutex);
        ++finished;
        if (device->status() == DevStatusSessionOpen)
            ++opened;
    }
    QMutex mutex;
    int finished = 0;
    int opened = 0;
};

std::vector<std::unique_ptr<DeviceInfo>> makeDevices(const std::vector<sim::DevicePtr>& fleet, bool onvif,
                                                     CountingPage* page)
{
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (const sim::DevicePtr& d : fleet) {
        devices.push_back(bench::deviceFor(d, onvif));
        devices.back()->watchIfUnset(PageUpgrade, page);
    }
    return devices;
}

// Runs one round: every device's task queued at once; returns the wall time
// in ms until every device has its final status and no session left.
double runRound(std::vector<std::unique_ptr<DeviceInfo>>& devices, CountingPage& page, size_t count)
{
    {
        QMutexLocker lock(&page.mutex);
        page.finished = 0;
        page.opened = 0;
    }
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < count; ++i)
        DeviceInfo::submitTask(&DeviceInfo::matchVersionTask, devices[i].get());
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool idle = true;
        {
            QMutexLocker lock(&page.mutex);
            idle = page.finished >= int(count);
        }
        for (size_t i = 0; idle && i < count; ++i)
            idle = !devices[i]->isInUse();
        if (idle)
            break;
        if (timer.elapsed() > 300000)
            break;
        QThread::usleep(200);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    LanguageTable::Create(QString());
    const int deviceCount = 500;
    const int latencyMs = 20;

    const sim::FleetPtr fleet = bench::startFleet(deviceCount, latencyMs);
    if (!fleet)
        return 1;
    bench::startLibraries();
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    std::printf("devices %d, reply latency %d ms, pool threads %d, fleet threads %d\n", deviceCount, latencyMs,
                threads, fleet->threadCount());

    struct Road {
        const char* name;
        int protocol;
        bool onvif;
        int startCallMs;   // how long each connection start call blocks
    };
    const Road roads[] = {{"network SDK", 1, false, 0},
                          {"SDK wrapper", 0, false, 0},
                          {"ONVIF", 1, true, 0},
                          {"network SDK, 200 ms start", 1, false, 200},
                          {"ONVIF, 200 ms start", 1, true, 200}};
    bool allFinal = true;
    double worst = 0;
    for (const Road& road : roads) {
        bench::configureProtocol(road.protocol);
        for (const sim::DevicePtr& d : fleet->devices()) {
            d->withState([&road](sim::DeviceState& s) {
                s.behaviour.connectCallMs = road.startCallMs;
                return 0;
            });
        }
        CountingPage page;
        auto devices = makeDevices(fleet->devices(), road.onvif, &page);
        // Per-device time: one device alone, the same way, a few times.
        const int samples = 5;
        double single = 0;
        for (int i = 0; i < samples; ++i) {
            std::vector<std::unique_ptr<DeviceInfo>> one;
            one.push_back(std::move(devices[size_t(i)]));
            single += runRound(one, page, 1);
            devices[size_t(i)] = std::move(one[0]);
        }
        single /= samples;
        const double wall = runRound(devices, page, devices.size());
        const double limit = deviceCount * single / threads;
        const double ratio = wall / limit;
        worst = std::max(worst, ratio);
        int finished, opened;
        {
            QMutexLocker lock(&page.mutex);
            finished = page.finished;
            opened = page.opened;
        }
        allFinal = allFinal && finished == deviceCount;
        std::printf("%-26s per device %7.1f ms  wall %8.1f ms  limit %8.1f ms  ratio %5.2f  final %d/%d (opened %d)\n",
                    road.name, single, wall, limit, ratio, finished, deviceCount, opened);
        std::fflush(stdout);
    }
    std::printf("worst ratio %.2f (target below 1.5); every device final: %s\n", worst, allFinal ? "yes" : "no");
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    return allFinal ? 0 : 2;
}
