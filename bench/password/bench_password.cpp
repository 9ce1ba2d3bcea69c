// The batch password change on 500 fleet devices (20 ms reply latency), once
// per road, through the worker pool as the password page queues it: on the
// web API (account, rules, keys, the sealed save) and on the network SDK
// (user records), each followed by a login with the new password. Prints per
// road the wall time against the pool's limit (devices x per-device time /
// pool threads) and their ratio (target below 1.5).
//
// Then a point-to-point search over 1,000 addresses of which 500 answer
// (answers spread over two seconds): the time from the start to the sorted
// table, and the longest the GUI thread went without its 10 ms heartbeat
// (target below 50 ms).
//
//   bench_password      (QT_QPA_PLATFORM=offscreen without a display)

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/GuiHeartbeat.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "ExtranetsearchFrame.h"
#include "../common/BenchSupport.h"
#include "Fleet.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "SearchRecords.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

const char* const kOldPassword = "vemol";
const char* const kNewPassword = "Camera#2024";
constexpr int kDevices = 500;
constexpr int kLatencyMs = 20;

bool useSettings(int edition, int protocol)
{
    QFile file(ZNAppSetting::ConfigFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><Company>%1</Company>"
                              "<Version>1.0.0</Version><Languages cursel=\"0\"><Language name=\"ENU.xml\"/>"
                              "</Languages><Protocol curpro=\"%2\"/><DefaultUser>admin</DefaultUser>"
                              "<DefaultPassword>vemol</DefaultPassword></Config>\n")
                   .arg(edition)
                   .arg(protocol)
                   .toUtf8());
    file.close();
    ZNAppSetting::GetInstance()->LoadConfig();
    return ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
}

// One device's way through the run: password change, then a login with the
// new password, then idle.
struct Track {
    sim::DevicePtr simDevice;
    std::unique_ptr<DeviceInfo> device;
    enum Step { Changing, LoggingIn, Done } step = Changing;
    bool changed = false;
    bool loggedIn = false;
};

std::unique_ptr<DeviceInfo> deviceFor(const sim::DevicePtr& simDevice)
{
    SearchDevRsp record;
    sim::fillSearchRecord(simDevice->snapshot(), &record, true);
    auto device = std::make_unique<DeviceInfo>();
    device->setSearchRecord(&record, false);
    return device;
}

void resetPassword(const sim::DevicePtr& device)
{
    device->withState([](sim::DeviceState& s) { return s.users.at(0).password = kOldPassword; });
}

// Runs the tracks' change and login; the wall time in ms until every device
// is done and idle.
double runTracks(std::vector<Track*>& tracks)
{
    for (Track* t : tracks) {
        resetPassword(t->simDevice);
        t->step = Track::Changing;
        t->changed = t->loggedIn = false;
        t->device->setOperationParams(QStringLiteral("admin"), QString::fromLatin1(kOldPassword),
                                      QString::fromLatin1(kNewPassword), QString::fromLatin1(kNewPassword),
                                      QString(), QString(), QString(), 0, 0, 0, 0);
        t->device->setSlotStatus(StatusPassword, DevStatusWaiting);
    }
    QElapsedTimer timer;
    timer.start();
    for (Track* t : tracks)
        DeviceInfo::submitTask(&DeviceInfo::changePasswordTask, t->device.get());
    size_t done = 0;
    while (done < tracks.size() && timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        done = 0;
        for (Track* t : tracks) {
            DeviceInfo* d = t->device.get();
            if (t->step == Track::Changing) {
                const int status = d->statusOf(StatusPassword);
                if (status == DevStatusWaiting || status == DevStatusSessionOpen || d->isInUse())
                    continue;
                t->changed = status == DevStatusSucceeded;
                // The login that proves the new password: a session and nothing else.
                d->loginPassword = QString::fromLatin1(kNewPassword);
                d->setSlotStatus(StatusCurrent, DevStatusWaiting);
                t->step = Track::LoggingIn;
                DeviceInfo::submitTask(&DeviceInfo::matchVersionTask, d);
            } else if (t->step == Track::LoggingIn) {
                if (d->status() == DevStatusWaiting || d->isInUse())
                    continue;
                t->loggedIn = d->status() == DevStatusSessionOpen;
                t->step = Track::Done;
            }
            done += t->step == Track::Done ? 1 : 0;
        }
        if (done < tracks.size())
            QThread::usleep(500);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Road {
    const char* name;
    int edition;
    int protocol;
};

// Point-to-point search: returns false when the table did not come complete.
bool pointSearch(double* startToTableMs, double* stallMs, int* rows)
{
    sim::Fleet::Options options;
    options.bindPort80 = false;
    sim::FleetPtr fleet = sim::Fleet::create(options);
    std::vector<sim::DevicePtr> devices;
    for (int i = 0; i < 1000; ++i) {
        sim::DeviceSpec spec;
        spec.deviceName = "Remote " + std::to_string(i);
        spec.behaviour.latencyMs = (i * 37) % 2000;
        devices.push_back(fleet->addDevice(spec));
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "point-to-point fleet: %s\n", error.c_str());
        return false;
    }
    // The range: 1,000 addresses from the first device's. The fleet leaves
    // a few addresses of each /24 unused, so they hold some 980 devices, of
    // which 500 spread evenly answer; the rest are offline.
    quint32 first = 0;
    ipv4Value(QString::fromStdString(devices.front()->ip()), &first);
    const quint32 last = first + 999;
    std::vector<sim::DevicePtr> inRange;
    for (const sim::DevicePtr& device : devices) {
        quint32 value = 0;
        ipv4Value(QString::fromStdString(device->ip()), &value);
        if (value <= last)
            inRange.push_back(device);
        else
            device->goOffline(-1);
    }
    const size_t count = inRange.size();
    for (size_t k = 0; k < count; ++k) {
        if ((k * 500) / count == ((k + 1) * 500) / count)
            inRange[k]->goOffline(-1);
    }
    const QString lastText = QStringLiteral("%1.%2.%3.%4").arg(last >> 24).arg((last >> 16) & 255)
                                 .arg((last >> 8) & 255).arg(last & 255);
    useSettings(23, 1);

    auto* window = new QWidget;
    auto* toolBar = new ToolBarFrame(window);
    auto* page = new ExtranetsearchFrame(window);
    page->setToolBar(toolBar);
    page->resize(1400, 800);
    page->show();
    page->findChild<QLineEdit*>(QStringLiteral("m_pEditStaIP"))->setText(QString::fromStdString(devices.front()->ip()));
    page->findChild<QLineEdit*>(QStringLiteral("m_pEditEndIP"))->setText(lastText);
    QApplication::processEvents();

    GuiHeartbeat heartbeat;
    qint64 shownNs = 0;
    QEventLoop loop;
    QObject::connect(page, &ExtranetsearchFrame::searchFinished, [&](int) {
        page->tableView()->viewport()->repaint();
        shownNs = GuiHeartbeat::nowNs();
        heartbeat.stop();
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    heartbeat.start();
    const qint64 startNs = GuiHeartbeat::nowNs();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
    loop.exec();
    heartbeat.stop();

    const QList<DeviceInfo*> listed = DeviceInfoMng::GetInstance()->extranetDevices();
    bool sorted = listed.size() == 500;
    quint32 previous = 0;
    for (DeviceInfo* device : listed) {
        quint32 value = 0;
        sorted = sorted && ipv4Value(device->ipText(), &value) && value > previous;
        previous = value;
    }
    *rows = page->tableModel()->rowCount();
    *startToTableMs = shownNs ? (shownNs - startNs) / 1e6 : -1;
    *stallMs = heartbeat.longestMs();
    delete window;
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    DeviceInfoMng::GetInstance()->collectRetired();
    fleet->stop();
    return sorted && *rows == 500 && shownNs != 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    useSettings(0, 0);

    sim::Fleet::Options options;
    options.bindPort80 = false;
    sim::FleetPtr fleet = sim::Fleet::create(options);
    std::vector<Track> tracks(kDevices);
    for (Track& t : tracks) {
        sim::DeviceSpec spec;
        spec.behaviour.latencyMs = kLatencyMs;
        t.simDevice = fleet->addDevice(spec);
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet did not start: %s\n", error.c_str());
        return 1;
    }
    bench::startLibraries();
    WorkThreadPool* pool = WorkThreadPool::instance();
    const int threads = pool->threadCount();
    std::printf("devices %d, reply latency %d ms, pool threads %d\n", kDevices, kLatencyMs, threads);

    // Edition 43 takes the web API and asks the device for its rules.
    const Road roads[] = {{"web API", 43, 0}, {"network SDK", 0, 1}};
    double worst = 0;
    bool allTaken = true;
    for (const Road& road : roads) {
        useSettings(road.edition, road.protocol);
        for (Track& t : tracks)
            t.device = deviceFor(t.simDevice);
        std::vector<Track*> all;
        for (Track& t : tracks)
            all.push_back(&t);
        // Per-device time: one device alone, the same way, a few times.
        const int samples = 5;
        double single = 0;
        for (int i = 0; i < samples; ++i) {
            std::vector<Track*> one = {all[size_t(i)]};
            single += runTracks(one);
        }
        single /= samples;
        const double wall = runTracks(all);
        const double limit = kDevices * single / threads;
        const double ratio = wall / limit;
        worst = std::max(worst, ratio);
        int changed = 0, loggedIn = 0, taking = 0;
        for (const Track& t : tracks) {
            changed += t.changed ? 1 : 0;
            loggedIn += t.loggedIn ? 1 : 0;
            const bool takes = t.changed && t.loggedIn
                && t.simDevice->withState([](sim::DeviceState& s) { return s.users.at(0).password; }) == kNewPassword;
            taking += takes ? 1 : 0;
        }
        allTaken = allTaken && taking == kDevices;
        std::printf("%-12s per device %7.1f ms  wall %8.1f ms  pool limit %8.1f ms  ratio %5.2f  "
                    "changed %d/%d, login with the new password %d/%d\n",
                    road.name, single, wall, limit, ratio, changed, kDevices, loggedIn, kDevices);
        std::fflush(stdout);
        for (Track& t : tracks)
            t.device.reset();
    }
    fleet->stop();

    double startToTable = 0, stall = 0;
    int rows = 0;
    const bool complete = pointSearch(&startToTable, &stall, &rows);
    std::printf("point-to-point search over 1,000 addresses, 500 answering: rows %d sorted %s  "
                "start -> sorted table %.1f ms  longest GUI stall %.1f ms %s\n",
                rows, complete ? "yes" : "NO", startToTable, stall, stall < 50 ? "(target met)" : "(TARGET MISSED)");
    std::printf("worst ratio %.2f; every device takes its new password: %s\n", worst, allTaken ? "yes" : "no");
    std::fflush(stdout);
    pool->shutdown();
    pool->waitForDone();
    KTNetRelease();
    KTOnvifRelease();
    return allTaken && complete ? 0 : 2;
}
