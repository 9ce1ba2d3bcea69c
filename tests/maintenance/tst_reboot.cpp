// Reboots against the fleet: the reboot page and the restore page's reboot
// button on both roads, the device going offline and coming back, the
// replies that count as failures and the page's checks.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "MaintenanceTestSupport.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"

using namespace maintenance;

// Registers Json::Value with Qt's metatype system; without it, addColumn<Json::Value> and QFETCH
// in apiReplies do not compile.
Q_DECLARE_METATYPE(Json::Value)

class TestReboot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rebootOnEachRoad_data();
    void rebootOnEachRoad();
    void oversizedReplyFailsOnlyItsDevice();
    void apiReplies_data();
    void apiReplies();
    void jobWithoutDevice();
    void checksBeforeAnythingIsQueued();
    void restorePageReboots();

private:
    // Reboots every device of the fleet from the page; false (and why) when the
    // run did not end soundly within the bound.
    bool rebootAll(DevicePageFrame* page, const char* button, TestFleet& fleet, QList<DeviceInfo*>* devices,
                   QString* why, int boundMs = 30000);

    Environment m_env;
    // Set by init for each test and cleared by cleanup, so it is only valid inside a test
    // function.
    ToolBarFrame* m_toolBar = nullptr;
};

void TestReboot::initTestCase()
{
    QVERIFY(m_env.use(0, 1));
}

void TestReboot::cleanupTestCase()
{
    m_env.finish();
}

void TestReboot::init()
{
    // Each test starts again from edition 0 with protocol 1, because tests such as apiReplies and
    // restorePageReboots switch the environment. checksBeforeAnythingIsQueued never calls use and
    // relies on this.
    QVERIFY(m_env.use(0, 1));
    m_toolBar = m_env.beginTest();
}

void TestReboot::cleanup()
{
    m_toolBar = nullptr;
    QVERIFY(m_env.endTest());
}

// Overwrites *devices with the published fleet, attaches the toolbar, reloads the list and checks
// every row before clicking the button. It returns actAndWait's verdict, and the bound defaults to
// 30000 ms.
bool TestReboot::rebootAll(DevicePageFrame* page, const char* button, TestFleet& fleet, QList<DeviceInfo*>* devices,
                           QString* why, int boundMs)
{
    *devices = faulttable::publish(fleet.devices);
    page->setToolBar(m_toolBar);
    page->reloadDeviceList();
    faulttable::checkAllRows(page);
    return actAndWait(page, m_toolBar, button, *devices, fleet.devices,
                      {DevStatusWaiting, DevStatusSessionOpen, DevStatusRebooting}, boundMs, why);
}

void TestReboot::rebootOnEachRoad_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("https");
    QTest::newRow("network SDK") << 1 << false;
    QTest::newRow("device API") << 0 << false;
    QTest::newRow("device API over https") << 0 << true;
}

void TestReboot::rebootOnEachRoad()
{
    QFETCH(int, protocol);
    QFETCH(bool, https);
    QVERIFY(m_env.use(0, protocol));
    sim::DeviceSpec spec = quickDevice();
    spec.https = https;
    // An https device listens on 443 and a plain one on 80.
    spec.webPort = https ? 443 : 80;
    TestFleet fleet;
    QVERIFY(fleet.start({spec, spec, spec}));
    // Epochs are recorded before the run, so a later, larger epoch proves that each device
    // restarted.
    std::vector<unsigned> epochs;
    for (const sim::DevicePtr& device : fleet.devices)
        epochs.push_back(device->epoch());

    RebootDevice page;
    QList<DeviceInfo*> devices;
    QString why;
    QVERIFY2(rebootAll(&page, "m_pBtnReboot", fleet, &devices, &why), qPrintable(why));
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->statusOf(StatusReboot), int(DevStatusRebootAccepted));
        // Every row shows the accepted status together with text 75.
        QCOMPARE(device->statusText(StatusReboot), ZNAppSetting::GetText(75));
    }
    for (size_t i = 0; i < fleet.devices.size(); ++i) {
        const sim::DevicePtr& device = fleet.devices[i];
        // Each device received exactly one reboot, not zero and not a repeat.
        QCOMPARE(paramValue(device, "reboots").asInt(), 1);
        QVERIFY(device->epoch() > epochs[i]);   // it restarted ...
        QVERIFY(backOnline(device));            // ... and came back
    }
    QVERIFY(!m_toolBar->IsLocked());
    // After the run the toolbar is released and the page has stopped polling.
    QVERIFY(!page.isPolling());
}

// A device whose replies are far larger than any real one (as a flood would
// be) fails its own request; the other devices of the batch reboot.
void TestReboot::oversizedReplyFailsOnlyItsDevice()
{
    QVERIFY(m_env.use(0, 0));
    sim::DeviceSpec spec = quickDevice();
    sim::DeviceSpec flooding = spec;
    // A reply size of 4 MiB, which is 4,194,304 bytes.
    flooding.behaviour.oversizedReplyBytes = 4LL * 1024 * 1024;
    TestFleet fleet;
    QVERIFY(fleet.start({spec, flooding, spec}));

    RebootDevice page;
    QList<DeviceInfo*> devices;
    QString why;
    QVERIFY2(rebootAll(&page, "m_pBtnReboot", fleet, &devices, &why), qPrintable(why));
    QCOMPARE(devices[0]->statusOf(StatusReboot), int(DevStatusRebootAccepted));
    QCOMPARE(devices[2]->statusOf(StatusReboot), int(DevStatusRebootAccepted));
    const int failed = devices[1]->statusOf(StatusReboot);
    // The flooding device may fail at either step, the key request or the reboot itself. The
    // message shows the status number it actually got.
    QVERIFY2(failed == DevStatusRebootKeyFailed || failed == DevStatusRebootFailed, qPrintable(QString::number(failed)));
    QCOMPARE(paramValue(fleet.devices[0], "reboots").asInt(), 1);
    QCOMPARE(paramValue(fleet.devices[2], "reboots").asInt(), 1);
    // The reboot counter of the flooding device was never written, while its neighbours each count
    // one.
    QVERIFY(paramValue(fleet.devices[1], "reboots").isNull());
    QVERIFY(!m_toolBar->IsLocked());
}

void TestReboot::apiReplies_data()
{
    QTest::addColumn<QString>("knob");
    QTest::addColumn<Json::Value>("value");
    QTest::addColumn<int>("status");
    QTest::newRow("refused") << "failReboot" << Json::Value(true) << int(DevStatusRebootFailed);
    QTest::newRow("result in other letter case") << "rebootResult" << Json::Value("Success")
                                                  << int(DevStatusRebootFailed);
    QTest::newRow("no result") << "rebootResult" << Json::Value("") << int(DevStatusRebootFailed);
    // A reboot counts as accepted only with HTTP 200 and "result" "success".
    QTest::newRow("success under HTTP 500") << "successStatus" << Json::Value(500) << int(DevStatusRebootFailed);
    QTest::newRow("success under HTTP 202") << "successStatus" << Json::Value(202) << int(DevStatusRebootFailed);
    // An unreadable key reply gets its own status, distinct from a refused reboot.
    QTest::newRow("key reply not JSON") << "malformed" << Json::Value(true) << int(DevStatusReplyUnreadable);
}

void TestReboot::apiReplies()
{
    QFETCH(QString, knob);
    QFETCH(Json::Value, value);
    QVERIFY(m_env.use(0, 0));
    sim::DeviceSpec spec = quickDevice();
    // The malformed knob is a spec field and must be set before start. Every other knob is a
    // runtime parameter set after start.
    spec.behaviour.malformedReply = knob == QLatin1String("malformed");
    TestFleet fleet;
    QVERIFY(fleet.start({spec}));
    if (!spec.behaviour.malformedReply)
        setParam(fleet.devices[0], knob.toLatin1().constData(), value);

    RebootDevice page;
    QList<DeviceInfo*> devices;
    QString why;
    QVERIFY2(rebootAll(&page, "m_pBtnReboot", fleet, &devices, &why), qPrintable(why));
    // Compares the row's reboot status with the "status" column of the current data row.
    QTEST(devices[0]->statusOf(StatusReboot), "status");
    QVERIFY(paramValue(fleet.devices[0], "reboots").isNull());   // the device did not restart
    // Even on failure, no session is left open on the device.
    QCOMPARE(faulttable::deviceSessions(fleet.devices[0]), 0);
}

// Each static job entry point is called with a null device, and the test passes if none of them
// crashes.
void TestReboot::jobWithoutDevice()
{
    // No device: nothing happens, nothing crashes.
    DeviceInfo::rebootDevice(nullptr);
    DeviceInfo::recoveryReboot(nullptr);
    DeviceInfo::rebootTask(nullptr);
}

void TestReboot::checksBeforeAnythingIsQueued()
{
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(), quickDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    RebootDevice page;
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    QPushButton* reboot = page.findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"));
    // Before any click, the button shows text 61.
    QCOMPARE(reboot->text(), ZNAppSetting::GetText(61));
    {
        // No row checked: text 51, even with empty credentials.
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditPwd"))->clear();
        // The closer must record exactly one message within 5000 ms, and that message must be text
        // 51.
        faulttable::ModalCloser closer;
        reboot->click();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 5000);
        QVERIFY(closer.saw(ZNAppSetting::GetText(51)));
    }
    {
        // An empty password: text 222 once the rows were taken; the page stays open.
        faulttable::checkAllRows(&page);
        faulttable::ModalCloser closer;
        reboot->click();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 5000);
        QVERIFY(closer.saw(ZNAppSetting::GetText(222)));
        // Both checked rows are already in the working list when the password check stops the run.
        QCOMPARE(page.workingList().size(), 2);
    }
    QVERIFY(reboot->isEnabled());
    QVERIFY(!m_toolBar->IsLocked());
    for (DeviceInfo* device : devices)
        QCOMPARE(device->statusOf(StatusReboot), -1);
    QCOMPARE(paramValue(fleet.devices[0], "reboots").isNull(), true);
}

void TestReboot::restorePageReboots()
{
    // Edition 33's restore page reboots too; its rows show the outcome.
    QVERIFY(m_env.use(33, 1));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(), quickDevice()}));
    RecoveryDevice page;
    // Under edition 33 the restore page shows its reboot button, and the outcome lands in the
    // rows' recovery status.
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"))->isHidden());
    QList<DeviceInfo*> devices;
    QString why;
    QVERIFY2(rebootAll(&page, "m_pBtnReboot", fleet, &devices, &why), qPrintable(why));
    for (DeviceInfo* device : devices)
        QCOMPARE(device->statusOf(StatusRecovery), int(DevStatusRebootAccepted));
    QCOMPARE(paramValue(fleet.devices[1], "reboots").asInt(), 1);
    // Back on edition 0, a newly built restore page hides the reboot button.
    QVERIFY(m_env.use(0, 1));
    RecoveryDevice other;
    QVERIFY(other.findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"))->isHidden());
}

QTEST_MAIN(TestReboot)
#include "tst_reboot.moc"
