// Changes the addresses of 200 fleet devices (20 ms reply latency) in one
// consecutive batch on each road - network SDK, SDK wrapper, ONVIF - through
// the worker pool, and prints the wall time against the pool's limit:
// devices x one device's time alone / pool threads. Afterwards every device
// must be at its new address and answer a LAN search there, and at nothing
// else. Target: ratio under 1.5.
//
//   bench_network_change [devices]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include "AddressPlan.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "SearchRecords.h"
#include "../../tests/common/TestConfig.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kLatencyMs = 20;
constexpr int kSamples = 3;

// Stands in for the search page: counts the devices whose change has ended.
class CountingPage : public DevicePage
{
public:
    int devicePageKind() const override { return PageSearch; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        if (!done)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        finished.insert(device);
    }
    void onDeviceTaskDone(DeviceInfo* device, bool, bool done) override { onDeviceTaskDone(device, done); }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(finished.size());
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished.clear();
    }

private:
    std::mutex mutex;
    std::set<DeviceInfo*> finished;
};

void configure(int protocol)
{
    TestConfig config;
    config.curpro = protocol;
    config.loadLanguage = false;
    config.apply();
}

// A device object as the search found the fleet device.
std::unique_ptr<DeviceInfo> found(const sim::DevicePtr& device, bool onvif, CountingPage* page)
{
    const sim::DeviceState s = device->snapshot();
    SearchDevRsp record;
    if (onvif)
        sim::fillOnvifSearchRecord(s, &record);
    else
        sim::fillSearchRecord(s, &record, true);
    auto info = std::make_unique<DeviceInfo>();
    info->setSearchRecord(&record, onvif);
    info->editRecord([&s](SearchDevRsp& r) { r.nWebPort = s.webPort; });
    info->watchIfUnset(PageSearch, page);
    return info;
}

struct Target {
    std::unique_ptr<DeviceInfo> device;
    sim::DevicePtr simDevice;
    QString newIp;
};

// Queues every change at once, as the search page does for a batch; the wall
// time in ms until each device has ended and holds nothing any more.
double runBatch(std::vector<Target>& targets, bool onvif, CountingPage& page)
{
    page.reset();
    QElapsedTimer timer;
    timer.start();
    for (Target& t : targets) {
        DeviceInfo* device = t.device.get();
        device->setSlotStatus(StatusSearch, DevStatusWaiting);
        device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                                   QString(), QString(), 0, 0, 0, 0);
        device->setNetworkParams(t.newIp, 0, 0, QString(), QStringLiteral("255.255.0.0"), 2, QString(), QString());
        DeviceInfo::submitTask(onvif ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask, device);
    }
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool idle = page.count() >= int(targets.size());
        for (size_t i = 0; idle && i < targets.size(); ++i)
            idle = !targets[i].device->isInUse();
        if (idle || timer.elapsed() > 300000)
            break;
        QThread::usleep(200);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The devices a network SDK LAN search finds, by address.
std::set<std::string> searchAddresses()
{
    struct Found {
        std::mutex mutex;
        std::set<std::string> ips;
        bool ended = false;
    } found;
    KTNetSearchReq request;
    std::memset(&request, 0, sizeof request);
    request.context = &found;
    request.callback = [](const SearchDevRsp* record, void* context) {
        auto* f = static_cast<Found*>(context);
        std::lock_guard<std::mutex> lock(f->mutex);
        if (record)
            f->ips.insert(std::string(record->szIp, strnlen(record->szIp, sizeof record->szIp)));
        else
            f->ended = true;
        return 1;
    };
    if (!KTNetSearchDev(&request))
        return {};
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(found.mutex);
            if (found.ended)
                return found.ips;
        }
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    LanguageTable::Create(QString());
    const int deviceCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    sim::Fleet::Options options;
    options.bindPort80 = false;
    auto fleet = sim::Fleet::create(options);
    std::vector<sim::DevicePtr> devices;
    for (int i = 0; i < deviceCount + kSamples; ++i) {
        sim::DeviceSpec spec;
        spec.behaviour.latencyMs = kLatencyMs;
        devices.push_back(fleet->addDevice(spec));
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet did not start: %s\n", error.c_str());
        return 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    ZNAppSetting::GetInstance()->SetOnvifQueryEx(KTOnvifSetSearchTimeout(2, 2, 2) != 0);
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    const QString prefix = QString::fromStdString(fleet->addressPrefix());
    std::printf("devices %d, reply latency %d ms, pool threads %d, fleet threads %d\n", deviceCount, kLatencyMs,
                threads, fleet->threadCount());

    struct Road {
        const char* name;
        int protocol;
        bool onvif;
    };
    const Road roads[] = {{"network SDK", 1, false}, {"SDK wrapper", 0, false}, {"ONVIF", 1, true}};
    bool allMoved = true;
    double worst = 0;
    int block = 100;
    for (const Road& road : roads) {
        configure(road.protocol);
        CountingPage page;
        // Each road moves the devices into a block of its own: one consecutive
        // batch for the devices, then one device alone per sample.
        block += 10;
        const QStringList batch = AddressPlan(prefix + QStringLiteral("%1.1").arg(block), QStringLiteral("255.255.0.0"),
                                              deviceCount).addresses();
        std::vector<Target> targets;
        for (int i = 0; i < deviceCount; ++i)
            targets.push_back(Target{found(devices[size_t(i)], road.onvif, &page), devices[size_t(i)], batch.at(i)});

        std::vector<double> singles;
        for (int k = 0; k < kSamples; ++k) {
            const sim::DevicePtr alone = devices[size_t(deviceCount + k)];
            std::vector<Target> one;
            one.push_back(Target{found(alone, road.onvif, &page), alone,
                                 prefix + QStringLiteral("%1.%2").arg(block + 5).arg(k + 1)});
            singles.push_back(runBatch(one, road.onvif, page));
            allMoved = allMoved && alone->ip() == one.front().newIp.toStdString();
        }
        std::sort(singles.begin(), singles.end());
        const double single = singles[singles.size() / 2];

        std::vector<std::string> oldIps;
        for (const Target& t : targets)
            oldIps.push_back(t.simDevice->ip());
        const double wall = runBatch(targets, road.onvif, page);
        const double limit = deviceCount * single / threads;
        const double ratio = wall / limit;
        worst = std::max(worst, ratio);

        // At the new address, answering a search there, and gone from the old one.
        const std::set<std::string> answering = searchAddresses();
        int moved = 0;
        for (size_t i = 0; i < targets.size(); ++i) {
            const std::string newIp = targets[i].newIp.toStdString();
            if (targets[i].simDevice->ip() == newIp && fleet->findByIp(newIp) == targets[i].simDevice
                && answering.count(newIp) && !answering.count(oldIps[i]) && !fleet->findByIp(oldIps[i]))
                ++moved;
        }
        allMoved = allMoved && moved == deviceCount;
        std::printf("%-12s wall %8.1f ms  pool limit %8.1f ms (%d x %.1f ms / %d threads)  ratio %.2f  moved %d/%d\n",
                    road.name, wall, limit, deviceCount, single, threads, ratio, moved, deviceCount);
        std::fflush(stdout);
    }
    std::printf("worst ratio %.2f; every device at its new address: %s\n", worst, allMoved ? "yes" : "no");
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    return allMoved ? 0 : 2;
}
