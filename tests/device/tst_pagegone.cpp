// A page that is deleted is never told anything again: not by a report that
// comes on another thread while it goes, not by the device's event handler,
// and not at the program's end, when the worker pool has stopped and a login
// through the SDK wrapper is still under way (its reply comes when the device
// chooses). AddressSanitizer turns a report that reaches a deleted page into
// a failure of its own (heap-use-after-free).
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include "DeviceTestSupport.h"
#include "Fleet.h"
#include "KeyPinStore.h"
#include "WorkThreadPool.h"

using namespace testsupport;

namespace {

// The steps of a report that runs on another thread: it has begun, and the
// test lets it go on.
struct ReportSteps {
    std::promise<void> entered;
    std::promise<void> go;
};

// A page whose report waits until the test lets it go on, and then writes
// into the page.
class SlowPage : public DevicePage
{
public:
    explicit SlowPage(ReportSteps& steps) : m_steps(steps) {}
    // Its report uses its own members.
    ~SlowPage() override { stopWatching(); }
    int devicePageKind() const override { return PageReboot; }
    void onDeviceTaskDone(DeviceInfo*, bool) override
    {
        m_steps.entered.set_value();
        m_steps.go.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++m_reports;
    }

private:
    ReportSteps& m_steps;
    int m_reports = 0;
};

} // namespace

class TestPageGone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deletedPageIsNotToldAndLeavesItsPlace();
    void reportUnderWayKeepsThePage();
    void wrapperReplyAfterTheProgramsEnd_data();
    void wrapperReplyAfterTheProgramsEnd();

private:
    void fill(DeviceInfo& device);
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    sim::DevicePtr m_cam;
};

void TestPageGone::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 0);   // the SDK wrapper's logins
    m_fleet = sim::Fleet::create();
    m_cam = m_fleet->addDevice(sim::DeviceSpec());
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    initSdks();
    // The pinned keys in memory, as the program reads them at start: the
    // logins of these tests start on this thread, which reads from memory only.
    KeyPinStore::preload();
}

void TestPageGone::cleanupTestCase()
{
    stopPoolAndReleaseSdks();
    if (m_fleet)
        m_fleet->stop();
}

void TestPageGone::fill(DeviceInfo& device)
{
    takeAnswerOf(device, m_cam->snapshot());
}

void TestPageGone::deletedPageIsNotToldAndLeavesItsPlace()
{
    DeviceInfo device;
    fill(device);
    auto* gone = new RecordingPage(PageReboot);
    QCOMPARE(device.watchIfUnset(PageReboot, gone), static_cast<DevicePage*>(gone));
    RecordingPage other(PageReboot);
    // A living watcher keeps its place.
    QCOMPARE(device.watchIfUnset(PageReboot, &other), static_cast<DevicePage*>(gone));
    device.notifyWatchers(true);
    QCOMPARE(gone->doneCount(), 1);
    delete gone;

    QCOMPARE(device.watcher(PageReboot), static_cast<DevicePage*>(nullptr));
    device.notifyWatchers(true);   // reaches nothing
    // The place of the deleted page is free for a page that lives.
    QCOMPARE(device.watchIfUnset(PageReboot, &other), static_cast<DevicePage*>(&other));
    device.notifyWatchers(true);
    QCOMPARE(other.doneCount(), 1);
}

void TestPageGone::reportUnderWayKeepsThePage()
{
    DeviceInfo device;
    fill(device);
    ReportSteps steps;
    auto* page = new SlowPage(steps);
    device.watchIfUnset(PageReboot, page);
    std::thread worker([&device] { device.notifyWatcher(PageReboot, true); });
    steps.entered.get_future().wait();
    // The page goes while the report runs in it on the worker: the delete
    // waits for that report to return, and nothing reaches the page after.
    std::atomic<bool> deleted{false};
    std::thread deleter([&deleted, page] {
        delete page;
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const bool deletedDuringReport = deleted;
    steps.go.set_value();
    deleter.join();
    worker.join();
    QVERIFY2(!deletedDuringReport, "the page was deleted while a report ran in it");
    device.notifyWatcher(PageReboot, true);
    QCOMPARE(device.watcher(PageReboot), static_cast<DevicePage*>(nullptr));
}

void TestPageGone::wrapperReplyAfterTheProgramsEnd_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    // The wrapper's "close": the device's end is queued on the stopped pool
    // from the wrapper's own thread, which drops it and ends the device there.
    QTest::newRow("connection closed") << "close" << int(DevStatusFailed);
    // Posted to the device: its handler, on the GUI thread, tells the pages.
    QTest::newRow("login refused") << "refuse" << int(DevStatusLoginRefused);
    // Posted to the device: the reboot job is queued on the stopped pool,
    // which drops it (nothing is sent) and ends the device.
    QTest::newRow("login accepted") << "accept" << int(DevStatusFailed);
}

void TestPageGone::wrapperReplyAfterTheProgramsEnd()
{
    QFETCH(QString, reply);
    QFETCH(int, status);
    // The first step of the login is answered late, so that the program
    // ends while the login is under way.
    m_cam->withState([](sim::DeviceState& s) {
        s.behaviour = sim::Behaviour();
        s.behaviour.latencyMs = 300;
        return 0;
    });
    const int contactsBefore = m_cam->snapshot().contacts;
    const int rebootsBefore = m_cam->snapshot().requestsByPath["/API/Maintenance/DeviceReboot/Set"];

    auto* device = new DeviceInfo;
    fill(*device);
    auto* page = new RecordingPage(PageReboot);
    RecordingPage living(PageSearch);   // a page of the program that is not deleted
    device->watchIfUnset(PageReboot, page);
    device->watchIfUnset(PageSearch, &living);
    device->setOperation(OpReboot);
    device->setStatus(DevStatusWaiting);
    device->setSlotStatus(StatusReboot, DevStatusWaiting);
    device->connectDevice();

    // Once the login's first request is at the device (no event is handled
    // until the page is gone), the device is held and told how to answer.
    QElapsedTimer timer;
    timer.start();
    while (m_cam->snapshot().contacts == contactsBefore && timer.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY(m_cam->snapshot().contacts > contactsBefore);
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([this, &held, &release, reply] {
        m_cam->withState([&](sim::DeviceState& s) {
            s.behaviour.closeLogin = reply == QLatin1String("close");
            s.behaviour.refuseLogin = reply == QLatin1String("refuse");
            held.set_value();
            release.get_future().wait();
            return 0;
        });
    });
    held.get_future().wait();

    // The program's end: the pool stops, then the pages go.
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    delete page;

    // Then the device answers.
    release.set_value();
    holder.join();
    QTRY_VERIFY_WITH_TIMEOUT(living.doneCount() > 0, 20000);
    QCOMPARE(device->statusOf(StatusReboot), status);
    QVERIFY(!device->isBusy());
    QCOMPARE(m_cam->snapshot().requestsByPath["/API/Maintenance/DeviceReboot/Set"], rebootsBefore);
    QVERIFY(waitIdle(device));
    delete device;
}

QTEST_MAIN(TestPageGone)
#include "tst_pagegone.moc"
