// The fault table of the developer page's query and set over the JSON API
// (the SDK wrapper's protocol), against every fault knob of the fleet:
// every device ends in a final status within the bound, the page's poll
// ends, the toolbar comes back and no session stays open.
#include <QtTest>

#include "DevInfoTestSupport.h"
#include "DeveloperPage.h"

using namespace devinfotest;

class TestDeveloperFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bench.startProgram(0, 0)); }
    void cleanupTestCase() { m_bench.stopProgram(); }
    void cleanup() { QVERIFY(faulttable::retireAll()); }
    void faults_data();
    void faults();

private:
    PageBench<DeveloperPage> m_bench;
};

void TestDeveloperFaults::faults_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("fault");
    for (const char* button : {"m_pBtnQuery", "m_pBtnSet"}) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(button + 6) + ", " + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << QString::fromLatin1(button) << fault;
        }
    }
}

void TestDeveloperFaults::faults()
{
    QFETCH(QString, button);
    QFETCH(int, fault);
    const int success = button == QLatin1String("m_pBtnQuery") ? 42 : int(DevStatusSucceeded);
    runFaultRow<DeveloperPage>(fault, qPrintable(button),
                               {DevStatusWaiting, DevStatusSessionOpen, DevStatusDeveloperQuery, DevStatusDeveloperSet},
                               30000, nullptr, [fault, success](DeviceInfo* device) {
        // A reply that is no JSON shows as such; no failure passes for a result.
        if (fault == faulttable::MalformedReply)
            QCOMPARE(device->status(), 41);
        else
            QVERIFY(device->status() != success);
    });
}

QTEST_MAIN(TestDeveloperFaults)
#include "tst_developer_faults.moc"
