// The fault table of the device information page's operations on the
// network SDK road: identity writes, PTZ default and the time-server switch,
// each against every fault knob of the fleet. Every device ends in a final
// status within the bound, the page and the toolbar come back and no session
// stays open. CTest runs the program once per operation (DCT_TEST_VARIANT,
// tests/common/TestVariant.h): a "no reply" row waits on the device's
// latency for every call, so each operation's table stands alone.
#include <QtTest>

#include "DevInfoTestSupport.h"
#include "DeviceInfoFrame.h"
#include "../common/TestVariant.h"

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

// The variant names the operation: by index, one of kOperations.
const QList<QByteArray> kVariants = {"identity", "ptzdefault", "timeserver"};

} // namespace

class TestDeviceInfoFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_variant.isValid(), m_variant.error().constData());
        QVERIFY(m_bench.startProgram(0, 1));
    }
    void cleanupTestCase() { m_bench.stopProgram(); }
    void cleanup() { QVERIFY(faulttable::retireAll()); }
    void faults_data();
    void faults();

private:
    const TestVariant m_variant{kVariants};
    PageBench<DeviceInfoFrame> m_bench;
};

void TestDeviceInfoFaults::faults_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("fault");
    if (!m_variant.isValid())
        return;
    const int operation = m_variant.index();
    for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
        const QByteArray name = QByteArray(kOperations[operation].name) + ", " + faulttable::faultName(fault);
        QTest::newRow(name.constData()) << operation << fault;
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
