// The fault table of the device information page's operations on the
// network SDK road: identity writes, PTZ default and the time-server switch,
// each against every fault knob of the fleet. Every device ends in a final
// status within the bound, the page and the toolbar come back and no session
// stays open.
#include <QtTest>

#include "DevInfoTestSupport.h"
#include "DeviceInfoFrame.h"

using namespace devinfotest;

namespace {

struct Operation {
    const char* name;
    int edition;          // edition 22 shows the time-server page
    const char* button;
};

const Operation kOperations[] = {
    {"identity", 0, "m_pBtnSet"},
    {"PTZ default", 0, "m_pBtnPTZDefault"},
    {"time server", 22, "m_pBtnEnableNTP"},
};

// The operations this program runs (indexes of kOperations), set by the build.
#ifndef DEVINFO_FAULT_OPERATIONS
#define DEVINFO_FAULT_OPERATIONS 0, 1, 2
#endif
const int kRunOperations[] = {DEVINFO_FAULT_OPERATIONS};

} // namespace

class TestDeviceInfoFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bench.startProgram(0, 1)); }
    void cleanupTestCase() { m_bench.stopProgram(); }
    void cleanup() { QVERIFY(faulttable::retireAll()); }
    void faults_data();
    void faults();

private:
    PageBench<DeviceInfoFrame> m_bench;
};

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
    QVERIFY(m_bench.env.use(op.edition, 1));
    // A device that took the login and the commands ends done, the others failed.
    const bool answers = fault == faulttable::MalformedReply || fault == faulttable::NoReply;
    runFaultRow<DeviceInfoFrame>(fault, op.button, {DevStatusWaiting, DevStatusSessionOpen}, 40000,
                                 [](DeviceInfoFrame& page) {
        // Only the device name: the identity write is one call after the login.
        for (const char* row : {"KeyID", "BoardID", "MainBoardName", "ProductType", "DeviceType", "FunctionCode",
                                "CustomType"})
            child<QCheckBox>(&page, qPrintable(QStringLiteral("m_pCheck") + QLatin1String(row)))->setChecked(false);
        child<QLineEdit>(&page, "m_pEditDeviceName")->setText(QStringLiteral("Faulty"));
    }, [answers](DeviceInfo* device) {
        QCOMPARE(device->status() == DevStatusSucceeded, answers);
    });
}

QTEST_MAIN(TestDeviceInfoFaults)
#include "tst_deviceinfo_faults.moc"
