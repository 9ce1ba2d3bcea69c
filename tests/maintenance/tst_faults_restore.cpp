// The fault table of the restore of defaults, in each of its modes (network
// SDK groups, device API categories, factory reset type): with every fault
// knob of the fleet, every device ends in a final status within a bound, the
// page and the toolbar come back, and no session stays open.
#include <QComboBox>
#include <QtTest>

#include "MaintenanceTestSupport.h"
#include "RecoveryDevice.h"

using namespace maintenance;

class TestRestoreFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void restore_data();
    void restore();

private:
    Environment m_env;
    ToolBarFrame* m_toolBar = nullptr;
};

void TestRestoreFaults::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
}

void TestRestoreFaults::cleanupTestCase()
{
    m_env.finish();
}

void TestRestoreFaults::init()
{
    m_toolBar = m_env.beginTest();
}

void TestRestoreFaults::cleanup()
{
    m_toolBar = nullptr;
    QVERIFY(m_env.endTest());
}

void TestRestoreFaults::restore_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("typeItem");
    QTest::addColumn<int>("fault");
    const struct {
        const char* name;
        int edition;
        int protocol;
        int typeItem;
    } kModes[] = {{"groups", 12, 1, 0}, {"categories", 0, 0, 0}, {"factory type", 0, 0, 1}};
    for (const auto& mode : kModes) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(mode.name) + ", " + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << mode.edition << mode.protocol << mode.typeItem << fault;
        }
    }
}

void TestRestoreFaults::restore()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, typeItem);
    QFETCH(int, fault);
    QVERIFY(m_env.use(edition, protocol));
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 2, quickDevice()), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    RecoveryDevice page;
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    page.findChild<QComboBox*>(QStringLiteral("m_pComDevType"))->setCurrentIndex(typeItem);
    faulttable::checkAllRows(&page);
    DialogDriver<DefaultSelection> driver([](DefaultSelection* dialog) {
        const QString box = dialog->mode() == DefaultSelection::NetSdkGroups ? QStringLiteral("m_cDisplay")
                                                                             : QStringLiteral("m_cHttpChannel");
        chooseAndConfirm(dialog, dialog->mode() == DefaultSelection::FactoryResetType ? QStringList() : QStringList{box});
    });
    QString why;
    QVERIFY2(actAndWait(&page, m_toolBar, "m_pBtnRecover", devices, fleet.devices,
                        {DevStatusWaiting, DevStatusSessionOpen, DevStatusRestoreSent}, 60000, &why),
             qPrintable(why));
    QCOMPARE(driver.shown(), 1);
    // Replies after the login that cannot be read (the reset range, the key):
    // the rows say so, never that the device may be activated already.
    if (protocol == 0 && fault == faulttable::MalformedReply) {
        for (DeviceInfo* device : devices) {
            QCOMPARE(device->statusOf(StatusRecovery), int(DevStatusReplyUnreadable));
            QCOMPARE(device->statusText(StatusRecovery), ZNAppSetting::GetText(231));
        }
    }
}

QTEST_MAIN(TestRestoreFaults)
#include "tst_faults_restore.moc"
