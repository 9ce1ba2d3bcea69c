// The fault tables of the reboot (both roads) and of the activation: with
// every fault knob of the fleet, every device ends in a final status within
// a bound, the page and the toolbar come back, and no session stays open.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include "InitialDevice.h"
#include "MaintenanceTestSupport.h"
#include "RebootDevice.h"

using namespace maintenance;

// Fault-table cases for the reboot page on both protocols and for the activation page, with each
// row driven by one fault index against a two-device fleet.
class TestRebootActivationFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reboot_data();
    void reboot();
    void activation_data();
    void activation();

private:
    Environment m_env;
    ToolBarFrame* m_toolBar = nullptr;
};

void TestRebootActivationFaults::initTestCase()
{
    // The whole case starts on edition 0 with protocol 1; each test function then picks its own
    // protocol.
    QVERIFY(m_env.use(0, 1));
}

void TestRebootActivationFaults::cleanupTestCase()
{
    m_env.finish();
}

void TestRebootActivationFaults::init()
{
    m_toolBar = m_env.beginTest();
}

void TestRebootActivationFaults::cleanup()
{
    m_toolBar = nullptr;
    // endTest must succeed after every row, so a row that leaves shared state behind fails here
    // even if its own checks passed.
    QVERIFY(m_env.endTest());
}

void TestRebootActivationFaults::reboot_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("fault");
    // Protocol 1 rows come first, then protocol 0, so there are 2 × FaultCount rows, each named by
    // road and then by fault.
    for (int protocol : {1, 0}) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(protocol ? "network SDK, " : "device API, ") + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << protocol << fault;
        }
    }
}

void TestRebootActivationFaults::reboot()
{
    QFETCH(int, protocol);
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, protocol));
    // Kept as a named local so that it lasts for the whole row, including the wait below.
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 2, quickDevice()), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    RebootDevice page;
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    faulttable::checkAllRows(&page);
    QString why;
    // The run must end within 60000 ms, and no device may still be waiting, holding a session open
    // or rebooting when it ends.
    QVERIFY2(actAndWait(&page, m_toolBar, "m_pBtnReboot", devices, fleet.devices,
                        {DevStatusWaiting, DevStatusSessionOpen, DevStatusRebooting}, 60000, &why),
             qPrintable(why));
    // Replies after the login that cannot be read: the rows say so, not that
    // the reboot key request failed.
    if (protocol == 0 && fault == faulttable::MalformedReply) {
        for (DeviceInfo* device : devices) {
            QCOMPARE(device->statusOf(StatusReboot), int(DevStatusReplyUnreadable));
            QCOMPARE(device->statusText(StatusReboot), ZNAppSetting::GetText(231));
        }
    }
}

void TestRebootActivationFaults::activation_data()
{
    faulttable::addFaultRows();
}

void TestRebootActivationFaults::activation()
{
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, 0));
    faulttable::ShortTimeouts timeouts;
    // This is a static setting shared by all devices, so it is reset to 0 below.
    DeviceInfo::setActivationReplyTimeout(1500);
    sim::DeviceSpec waiting = quickDevice();
    // The devices are left unactivated with a single admin entry, so the activation page has work
    // to do.
    waiting.activated = false;
    waiting.users = {{"admin", "", 0}};
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 2, waiting), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    // The result is kept here rather than asserted at once, because a failing QVERIFY2 returns and
    // would skip the timeout reset.
    bool sound = false;
    QString why;
    {
        // The braces destroy the page before the timeout is reset and before any device is
        // inspected.
        InitialDevice page;
        page.setToolBar(m_toolBar);
        page.reloadDeviceList();
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditPwd"))->setText(QStringLiteral("Fresh#2024"));
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditConfirmPwd"))->setText(QStringLiteral("Fresh#2024"));
        faulttable::checkAllRows(&page);
        sound = actAndWait(&page, m_toolBar, "m_pBtnInitialized", devices, fleet.devices,
                           {DevStatusWaiting, DevStatusSessionOpen, DevStatusActivating}, 60000, &why);
    }
    // This runs whether the wait succeeded or failed, so the static timeout never leaks into later
    // rows.
    DeviceInfo::setActivationReplyTimeout(0);
    QVERIFY2(sound, qPrintable(why));
    // Every fault row is one that activation meets: no device took the password.
    for (const sim::DevicePtr& device : fleet.devices) {
        QVERIFY(!device->snapshot().activated);
        // The simulator never recorded an activation parameter, which matches the unactivated
        // snapshot above.
        QVERIFY(paramValue(device, "activations").isNull());
    }
    for (DeviceInfo* device : devices)
        QVERIFY(device->statusOf(StatusInitial) != int(DevStatusMultiSuccess));
}

QTEST_MAIN(TestRebootActivationFaults)
#include "tst_faults_reboot.moc"
