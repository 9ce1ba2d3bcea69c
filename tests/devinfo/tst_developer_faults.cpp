// The fault table of the developer page's query and set over the JSON API
// (the SDK wrapper's protocol), against every fault knob of the fleet:
// every device ends in a final status within the bound, the page's poll
// ends, the toolbar comes back and no session stays open.
#include <QPushButton>
#include <QtTest>

#include "DevInfoTestSupport.h"
#include "DeveloperPage.h"
#include "../pages/PagesTestEnv.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

using namespace devinfotest;

class TestDeveloperFaults : public QObject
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

void TestDeveloperFaults::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    initSdks();
    WorkThreadPool::instance();
}

void TestDeveloperFaults::cleanupTestCase()
{
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    releaseSdks();
}

void TestDeveloperFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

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
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    ToolBarFrame toolBar;
    {
        DeveloperPage page;
        page.setToolBar(&toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        faulttable::ModalCloser closer;
        child<QPushButton>(&page, qPrintable(button))->click();
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices,
                                          {DevStatusWaiting, DevStatusSessionOpen, DevStatusDeveloperQuery,
                                           DevStatusDeveloperSet}, 30000, &why),
                 qPrintable(why));
        // A reply that is no JSON shows as such; no failure passes for a result.
        const int success = button == QLatin1String("m_pBtnQuery") ? 42 : DevStatusSucceeded;
        for (DeviceInfo* device : devices) {
            if (fault == faulttable::MalformedReply)
                QCOMPARE(device->status(), 41);
            else
                QVERIFY(device->status() != success);
        }
    }
    reopenAfterToolBar();
}

QTEST_MAIN(TestDeveloperFaults)
#include "tst_developer_faults.moc"
