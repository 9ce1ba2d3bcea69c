// The fault table of the device information page's operations on the
// network SDK road: identity writes, PTZ default and the time-server switch,
// each against every fault knob of the fleet. Every device ends in a final
// status within the bound, the page and the toolbar come back and no session
// stays open.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "DevInfoTestSupport.h"
#include "DeviceInfoFrame.h"
#include "../pages/PagesTestEnv.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

using namespace devinfotest;

namespace {

struct Operation {
    const char* name;
    int edition;          // edition 22 shows the time-server page
    const char* button;
};

// The operations this program runs (indexes of kOperations), set by the build.
#ifndef DEVINFO_FAULT_OPERATIONS
#define DEVINFO_FAULT_OPERATIONS 0, 1, 2
#endif

const Operation kOperations[] = {
    {"identity", 0, "m_pBtnSet"},
    {"PTZ default", 0, "m_pBtnPTZDefault"},
    {"time server", 22, "m_pBtnEnableNTP"},
};

const int kRunOperations[] = {DEVINFO_FAULT_OPERATIONS};

} // namespace

class TestDeviceInfoFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    PagesTestEnv m_env;
};

void TestDeviceInfoFaults::initTestCase()
{
    QVERIFY(m_env.use(0, 1));
    initSdks();
    WorkThreadPool::instance();
}

void TestDeviceInfoFaults::cleanupTestCase()
{
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    releaseSdks();
}

void TestDeviceInfoFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestDeviceInfoFaults::faults_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("fault");
    for (int operation : kRunOperations) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(kOperations[operation].name) + ", " + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << operation << fault;
        }
    }
}

void TestDeviceInfoFaults::faults()
{
    QFETCH(int, operation);
    QFETCH(int, fault);
    const Operation& op = kOperations[operation];
    QVERIFY(m_env.use(op.edition, 1));
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    ToolBarFrame toolBar;
    {
        DeviceInfoFrame page;
        page.setToolBar(&toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        // Only the device name: the identity write is one call after the login.
        for (const char* row : {"KeyID", "BoardID", "MainBoardName", "ProductType", "DeviceType", "FunctionCode",
                                "CustomType"})
            child<QCheckBox>(&page, qPrintable(QStringLiteral("m_pCheck") + QLatin1String(row)))->setChecked(false);
        child<QLineEdit>(&page, "m_pEditDeviceName")->setText(QStringLiteral("Faulty"));
        faulttable::ModalCloser closer;
        child<QPushButton>(&page, op.button)->click();
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices,
                                          {DevStatusWaiting, DevStatusSessionOpen}, 40000, &why),
                 qPrintable(why));
        // A device that took the login and the commands ends done, the others failed.
        const int expected = (fault == faulttable::MalformedReply || fault == faulttable::NoReply)
            ? DevStatusSucceeded : -1;
        for (DeviceInfo* device : devices) {
            if (expected >= 0)
                QCOMPARE(device->status(), expected);
            else
                QVERIFY(device->status() != DevStatusSucceeded);
        }
    }
    reopenAfterToolBar();
}

QTEST_MAIN(TestDeviceInfoFaults)
#include "tst_deviceinfo_faults.moc"
