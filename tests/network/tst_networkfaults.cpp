// The network settings change against the fleet's fault knobs, on each road,
// and the ONVIF query of the network settings: every device ends in a final
// status within a bound, the search page and the toolbar unlock, and no
// session is left open. With the pool held, the query's connection and its
// query wait for a worker while the GUI thread goes on.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <curl/curl.h>

#include "CheckBoxHeaderView.h"
#include "../common/FaultTable.h"
#include "../common/HeldPool.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "NetworkChange.h"
#include "../pages/PagesTestEnv.h"
#include "SearchFrame.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

namespace {

enum Road { NetSdkRoad, WrapperRoad, OnvifRoad, OnvifQuery };

// The query's own rows after the fleet's faults: the device refuses the query;
// the query runs while every worker of the pool is held at first.
constexpr int kQueryRefused = faulttable::FaultCount;
constexpr int kPoolHeld = faulttable::FaultCount + 1;

int connectionsStarted(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; });
}

int onvifQueries(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) {
        const Json::Value& value = s.params["onvifNetworkQueries"];
        return value.isIntegral() ? value.asInt() : 0;
    });
}

} // namespace

class TestNetworkFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    PagesTestEnv m_env;
};

void TestNetworkFaults::initTestCase()
{
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTOnvifInit();
    KTOnvifSetSearchTimeout(1, 1, 1);
    WorkThreadPool::instance();
}

void TestNetworkFaults::cleanup()
{
    NetworkChange::setMultiUpdateTimeout(0);
    reopenAfterToolBar();
    QVERIFY(faulttable::retireAll());
}

void TestNetworkFaults::faults_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("fault");
    const char* const roads[] = {"network SDK", "SDK wrapper", "ONVIF", "ONVIF query"};
    for (int road = NetSdkRoad; road <= OnvifQuery; ++road) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(roads[road]) + ", " + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << road << fault;
        }
    }
    QTest::newRow("ONVIF query, query refused") << int(OnvifQuery) << kQueryRefused;
    QTest::newRow("ONVIF query, pool held") << int(OnvifQuery) << kPoolHeld;
}

void TestNetworkFaults::faults()
{
    QFETCH(int, road);
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, road == WrapperRoad ? 0 : 1));
    faulttable::ShortTimeouts timeouts;
    NetworkChange::setMultiUpdateTimeout(2500);
    const bool query = road == OnvifQuery;
    const bool onvif = road == OnvifRoad || query;
    // The ONVIF view has no check boxes: one device, changed or queried alone.
    sim::DeviceSpec base;
    if (fault == kQueryRefused)
        base.params["failOnvifQuery"] = true;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, onvif ? 1 : 3, base), qPrintable(fleet.error));
    if (onvif && fault == faulttable::NoReply) {
        // The ONVIF change waits for the device three times in a row (connection,
        // query, set): a shorter silence, still past every time-out of the program.
        fleet.devices.front()->withState([](sim::DeviceState& s) {
            s.behaviour.latencyMs = 3000;
            return 0;
        });
    }

    ToolBarFrame toolBar(nullptr);
    toolBar.protocolCombo()->setVisible(onvif);
    toolBar.protocolCombo()->setCurrentIndex(onvif ? 1 : 0);
    QList<DeviceInfo*> devices;
    {
        SearchFrame page(nullptr);
        page.setToolBar(&toolBar);
        if (onvif) {
            QSignalSpy finished(&page, &SearchFrame::searchFinished);
            page.switchSearchView(1);
            QVERIFY(finished.count() > 0 || finished.wait(15000));
        }
        devices = faulttable::publish(fleet.devices, onvif);
        page.reloadDeviceList();
        QCOMPARE(page.tableModel()->rowCount(), int(fleet.devices.size()));

        CheckBoxTableView* view = onvif ? page.onvifView() : page.normalView();
        const QModelIndex first = view->model()->index(0, 2);
        view->setCurrentIndex(first);
        page.onClickTableView(first);
        if (!onvif) {
            view->checkHeader()->setCheckState(Qt::Checked);
            view->updateHeadCheckStateToModel(Qt::Checked);
        }
        page.findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
        const QString start = QString::fromStdString(fleet.fleet->addressPrefix()) + QStringLiteral("150.1");
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->setText(start);

        faulttable::ModalCloser closer;
        QPushButton* button =
            page.findChild<QPushButton*>(query ? QStringLiteral("m_pBtnQuery") : QStringLiteral("m_pBtnModify"));
        if (fault == kPoolHeld) {
            // Neither the connection start nor the query may run on the GUI
            // thread: with every worker held the device gets no request.
            const sim::DevicePtr simDevice = fleet.devices.front();
            DeviceInfo* device = devices.front();
            WorkThreadPool* pool = WorkThreadPool::instance();
            const int started = connectionsStarted(simDevice);
            {
                HeldPool held;
                QTRY_VERIFY_WITH_TIMEOUT(held.allHeld(), 5000);
                button->click();
                QVERIFY(toolBar.IsLocked());
                QTest::qWait(300);
                QCOMPARE(connectionsStarted(simDevice), started);
                QCOMPARE(device->statusOf(page.statusKind()), int(DevStatusWaiting));
            }
            // The connection starts on a worker. Its result stays queued for
            // the GUI thread until every worker is held again, so the query
            // that the result queues has to wait for a worker too.
            QVERIFY(waitHoldingEvents([&] {
                return connectionsStarted(simDevice) == started + 1
                    && pool->idleWorkerCount() == pool->threadCount();
            }, 15000));
            HeldPool held;
            QVERIFY(waitHoldingEvents([&] { return held.allHeld(); }, 5000));
            QTRY_COMPARE_WITH_TIMEOUT(device->status(), int(DevStatusSessionOpen), 10000);
            QTest::qWait(300);
            QCOMPARE(onvifQueries(simDevice), 0);
            QCOMPARE(device->status(), int(DevStatusSessionOpen));
            held.release();
        } else {
            button->click();
        }
        QVERIFY(toolBar.IsLocked());
        QCOMPARE(page.workingList().size(), int(fleet.devices.size()));
        QString why;
        // An open session is no end of a change.
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices,
                                          {DevStatusWaiting, DevStatusSessionOpen}, 60000, &why),
                 qPrintable(why));
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
        if (fault == kQueryRefused)
            QCOMPARE(devices.front()->status(), int(DevStatusQueryFailed));
        if (fault == kPoolHeld) {
            QCOMPARE(devices.front()->status(), int(DevStatusQueryOk));
            QCOMPARE(onvifQueries(fleet.devices.front()), 1);
        }
    }   // the page goes first: its lists hold the devices
}

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
