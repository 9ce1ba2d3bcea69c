// The device event handler against the fleet: the dispatch after a session
// opened, the inline steps, the retry rules, the upgrade and activation
// results, the search after an upgrade, and a new search replacing the list
// while jobs, SDK callbacks, timers and upload threads still hold devices.
#include <QThread>
#include <QtTest>

#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DeviceJobs.h"
#include "DeviceTestSupport.h"
#include "Fleet.h"
#include "IdentityBlock.h"
#include "WorkThreadPool.h"

using namespace testsupport;

namespace {

int paramInt(const sim::DevicePtr& device, const char* key)
{
    return device->withState([key](sim::DeviceState& s) { return s.params.get(key, -1).asInt(); });
}

void setParam(const sim::DevicePtr& device, const char* key, const Json::Value& value)
{
    device->withState([key, value](sim::DeviceState& s) {
        s.params[key] = value;
        return 0;
    });
}

// Stands in for an upload thread that is still sending.
class SlowThread : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 20 && !isInterruptionRequested(); ++i)
            msleep(10);
    }
};

} // namespace

class TestDeviceHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void inlineSteps_data();
    void inlineSteps();
    void identityWritesRecords();
    void onvifNetworkQuery();
    void queuedJobsAndDoneFlags_data();
    void queuedJobsAndDoneFlags();
    void autoUpgradeLoginIsRetriedThreeTimes();
    void loginRetryStopsFailedConnection_data();
    void loginRetryStopsFailedConnection();
    void failedUploadEndsTheRun();
    void uploadedDeviceIsSearchedAndRestored();
    void unreadableSearchReplyIsIgnored();
    void activationResults();
    void networkUpdateResultOfBothClasses();
    void otherEventTypesDoNothing();
    void searchReplacesListWhileDevicesAreInUse();

private:
    DeviceInfo* makeDevice(const sim::DevicePtr& simDevice, QObject* parent = nullptr);
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    sim::DevicePtr m_cam;
    sim::DevicePtr m_onvif;
    sim::DevicePtr m_refusing;
};

void TestDeviceHandler::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 1, QStringLiteral("Preset#2"));
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec cam;
    cam.software = "V5.1.7";
    m_cam = m_fleet->addDevice(cam);
    sim::DeviceSpec onvif;
    onvif.roads = sim::RoadOnvif;
    onvif.webPort = 8080;
    m_onvif = m_fleet->addDevice(onvif);
    sim::DeviceSpec refusing;
    refusing.behaviour.refuseLogin = true;
    refusing.behaviour.latencyMs = 150;
    m_refusing = m_fleet->addDevice(refusing);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    // The camera serves every test: it refuses reboots and restores, which
    // would otherwise take it offline for the tests after them.
    setParam(m_cam, "failReboot", true);
    setParam(m_cam, "failReset", true);
    initSdks();
}

void TestDeviceHandler::cleanupTestCase()
{
    DeviceInfo::setAutoUpgradeTimeScale(1);
    stopPoolAndReleaseSdks();
    if (m_fleet)
        m_fleet->stop();
}

void TestDeviceHandler::init()
{
    configure(0, 1, QStringLiteral("Preset#2"));
    // The chain's waits at 1/200: 50 ms before the first search, 15 ms rounds.
    DeviceInfo::setAutoUpgradeTimeScale(0.005);
    DeviceInfo::setChainBoundScale(0);
}

DeviceInfo* TestDeviceHandler::makeDevice(const sim::DevicePtr& simDevice, QObject* parent)
{
    auto* device = new DeviceInfo(parent);
    takeAnswerOf(*device, simDevice->snapshot());
    return device;
}

void TestDeviceHandler::inlineSteps_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("failKnob");
    QTest::addColumn<int>("status");
    QTest::newRow("PTZ default") << int(OpPtzDefault) << QString() << int(DevStatusSucceeded);
    QTest::newRow("PTZ default refused") << int(OpPtzDefault) << "failPtz" << int(DevStatusFailed);
    QTest::newRow("time-server switch") << int(OpEnableNtp) << QString() << int(DevStatusSucceeded);
    QTest::newRow("time-server switch refused") << int(OpEnableNtp) << "failNtp" << int(DevStatusFailed);
    QTest::newRow("version query") << int(OpQueryVersion) << QString() << int(DevStatusQueryOk);
    QTest::newRow("version query refused") << int(OpQueryVersion) << "failVersion" << int(DevStatusQueryFailed);
    QTest::newRow("match: nothing sent") << int(OpMatchVersion) << QString() << int(DevStatusSessionOpen);
}

void TestDeviceHandler::inlineSteps()
{
    QFETCH(int, operation);
    QFETCH(QString, failKnob);
    QFETCH(int, status);
    if (!failKnob.isEmpty())
        setParam(m_cam, failKnob.toLatin1().constData(), true);
    setParam(m_cam, "ntpEnabled", false);
    const int ptzBefore = paramInt(m_cam, "ptzDefaults");
    RecordingPage info(PageDeviceInfo);
    RecordingPage upgrade(PageUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageDeviceInfo, &info);
    device->watchIfUnset(PageUpgrade, &upgrade);
    device->setOperation(operation);
    device->connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(info.doneCount(), 1, 15000);
    QCOMPARE(upgrade.doneCount(), 1);   // every watcher is told
    QCOMPARE(device->status(), status);
    QCOMPARE(device->sessionHandle(), 0);   // the step closed the session
    QVERIFY(!device->isBusy());
    if (!failKnob.isEmpty()) {
        setParam(m_cam, failKnob.toLatin1().constData(), false);
        return;
    }
    if (operation == OpPtzDefault)
        QCOMPARE(paramInt(m_cam, "ptzDefaults"), qMax(ptzBefore, 0) + 1);
    if (operation == OpEnableNtp)
        QVERIFY(m_cam->withState([](sim::DeviceState& s) { return s.params["ntpEnabled"].asBool(); }));
    if (operation == OpQueryVersion)
        QCOMPARE(device->queriedVersion, QStringLiteral("V5.1.7"));
}

void TestDeviceHandler::identityWritesRecords()
{
    // The board record carries what the page handed over; a KeyID or BoardID
    // left empty keeps the device's value, never zeros.
    struct Case {
        QString keyId;
        QString boardId;
        int status;
        uint keyValue;
        QString boardText;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("BRD"), DevStatusSucceeded, 0x55, QStringLiteral("BRD")},
        {QString(), QString(), DevStatusSucceeded, 0x55, QStringLiteral("OLD")},
        {QStringLiteral(" 0x1a2B "), QStringLiteral("0123456789ABCDEFGHIJ"), DevStatusSucceeded, 0x1a2b,
         QStringLiteral("0123456789ABCDEF")},
        {QStringLiteral("0x77"), QString(), DevStatusSucceeded, 0x77, QStringLiteral("OLD")},
        {QStringLiteral("xyz"), QStringLiteral("B"), DevStatusFailed, 0x55, QStringLiteral("OLD")},
    };
    for (const Case& c : cases) {
        m_cam->withState([](sim::DeviceState& s) {
            s.params["boardKeyId"] = 0x55;
            s.params["boardId"] = "OLD";
            s.params.removeMember("identityBlock");
            return 0;
        });
        RecordingPage info(PageDeviceInfo);
        QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
        device->watchIfUnset(PageDeviceInfo, &info);
        IdentityBlock block;
        block.setText(IdentityBlock::ProductType, QStringLiteral("P-1"));
        device->setIdentityBlock(block.data());
        device->setBoardIds(c.keyId, c.boardId);
        device->setOperation(OpSetIdentity);
        device->connectDevice();
        QTRY_COMPARE_WITH_TIMEOUT(info.doneCount(), 1, 15000);
        QCOMPARE(device->status(), c.status);
        QCOMPARE(device->sessionHandle(), 0);
        const sim::DeviceState s = m_cam->snapshot();
        // size 1032 and mask 0x08, little-endian
        QCOMPARE(QString::fromStdString(s.params["identityBlock"].asString()).left(16),
                 QStringLiteral("0804000008000000"));
        QCOMPARE(QString::fromStdString(s.params["productType"].asString()), QStringLiteral("P-1"));
        QCOMPARE(s.params["boardKeyId"].asUInt(), c.keyValue);
        QCOMPARE(QString::fromStdString(s.params["boardId"].asString()), c.boardText);
    }
}

void TestDeviceHandler::onvifNetworkQuery()
{
    configure(0, 0);
    RecordingPage search(PageSearch);
    const sim::DeviceState s = m_onvif->snapshot();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    qstrncpy(record.szIp, s.ip.c_str(), sizeof record.szIp);
    record.nWebPort = s.webPort;
    DeviceInfo device;
    device.setSearchRecord(&record, true);
    device.watchIfUnset(PageSearch, &search);
    device.setOperation(OpOnvifQueryNetwork);
    device.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(search.doneCount(), 1, 15000);
    QVERIFY(waitIdle(&device));
    QCOMPARE(device.statusOf(StatusSearch), int(DevStatusQueryOk));
    QCOMPARE(device.netmask(), QString::fromStdString(s.mask));
    QCOMPARE(device.gateway(), QString::fromStdString(s.gateway));
    QCOMPARE(device.webPort(), 8080);
    QCOMPARE(device.record().nNetMode, s.netMode);
    // The query runs on the pool once the session is open; the search page
    // is told its end with (device, done flag as whole row, true).
    QVERIFY(!search.reports().first().done);
    QVERIFY(search.reports().last().done);
    QVERIFY(search.reports().last().wholeRow);
}

void TestDeviceHandler::queuedJobsAndDoneFlags_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<bool>("firstDone");
    QTest::addColumn<int>("firstStatus");
    QTest::newRow("restore all defaults: the job reports the end") << int(OpRestoreDefault) << int(PageUpgrade)
                                                                   << false << 0;
    QTest::newRow("parameter import: the job reports the end") << int(OpImportParams) << int(PageImportExport)
                                                               << false << 0;
    QTest::newRow("password change") << int(OpChangePassword) << int(PagePassword) << false << 0;
    QTest::newRow("reboot: status 34") << int(OpReboot) << int(PageReboot) << false << int(DevStatusRebooting);
    QTest::newRow("renaming: status 38") << int(OpCustomFactory) << int(PageChangeDevice) << false
                                         << int(DevStatusRenaming);
}

void TestDeviceHandler::queuedJobsAndDoneFlags()
{
    QFETCH(int, operation);
    QFETCH(int, pageKind);
    RecordingPage page(pageKind);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(pageKind, &page);
    device->setOperation(operation);
    device->connectDevice();
    QTRY_VERIFY_WITH_TIMEOUT(page.count() >= 1, 15000);
    QTEST(page.reports().first().done, "firstDone");
    QTEST(page.reports().first().status, "firstStatus");
    if (!DeviceJobs::isWired(operation)) {
        // A job that is not wired yet fails soundly: failure status, done, closed.
        QTRY_VERIFY_WITH_TIMEOUT(page.reports().last().status == DevStatusFailed && page.reports().last().done, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!device->isBusy() && device->sessionHandle() == 0, 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 5000);
}

void TestDeviceHandler::autoUpgradeLoginIsRetriedThreeTimes()
{
    RecordingPage page(PageAutoUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    // nobody answers
    device->editRecord([](SearchDevRsp& r) { qstrncpy(r.szIp, "127.254.253.251", sizeof r.szIp); });
    device->watchIfUnset(PageAutoUpgrade, &page);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device.data());
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 20000);
    QCOMPARE(page.count(), 1);   // the retries tell no page
    QCOMPARE(device->loginRetryCount.load(), 4);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), int(DevStatusNoAnswer));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 5000);
}

void TestDeviceHandler::loginRetryStopsFailedConnection_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("reportedTwice");
    QTest::newRow("automatic upgrade") << int(OpAutoUpgrade) << false;
    QTest::newRow("restore after upgrade") << int(OpAutoRestore) << false;
    QTest::newRow("automatic upgrade, failure reported twice") << int(OpAutoUpgrade) << true;
    QTest::newRow("restore after upgrade, failure reported twice") << int(OpAutoRestore) << true;
}

// The device refuses every login: four connections (the first and three
// retries), each stopped before the next starts, and one report to the page.
// A connection that reports its failure a second time (a late callback of the
// connection already given up) must not start a second retry.
void TestDeviceHandler::loginRetryStopsFailedConnection()
{
    QFETCH(int, operation);
    QFETCH(bool, reportedTwice);
    auto connections = [this](bool open) {
        return m_refusing->withState(
            [open](sim::DeviceState& s) { return open ? s.sdkConnectionsOpen : s.sdkConnectionsStarted; });
    };
    const int startedBefore = connections(false);
    RecordingPage page(PageAutoUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_refusing));
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(operation);
    DeviceInfo::submitTask(&DeviceInfo::reconnectTask, device.data());
    if (reportedTwice) {
        // The first connection is open and its answer still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(device->sessionHandle() != 0, 10000);
        DeviceInfo::connectStatusCallback(ConnectResult104, device.data());
        DeviceInfo::connectStatusCallback(ConnectResult104, device.data());
    }
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    QCOMPARE(page.count(), 1);
    QCOMPARE(device->loginRetryCount.load(), 4);
    // The restore's login comes after the firmware went out: its ending says
    // that the defaults were not restored, as the login failed.
    QCOMPARE(device->status(), int(operation == OpAutoRestore ? DevStatusRestoreNotLoggedIn : DevStatusLoginRefused));
    QCOMPARE(connections(false) - startedBefore, 4);
    QCOMPARE(connections(true), 0);
}

// A failed upload ends the device's run: nothing is restored, the device
// keeps its configuration.
void TestDeviceHandler::failedUploadEndsTheRun()
{
    auto resets = [this] { return m_cam->withState([](sim::DeviceState& s) { return s.params.get("resets", 0).asInt(); }); };
    const int resetsBefore = resets();
    RecordingPage page(PageAutoUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(OpAutoUpgrade);
    DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(AutoUpgradeResult, UpgradeProgress,
                                                              reinterpret_cast<void*>(intptr_t(45))));
    QTRY_VERIFY_WITH_TIMEOUT(page.count() >= 1, 5000);
    QCOMPARE(page.reports().at(0).status, int(DevStatusAutoUpgrading));
    QCOMPARE(device->autoUpgradePercent.load(), 45);
    DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(AutoUpgradeResult, UpgradeFailed));
    QTRY_VERIFY_WITH_TIMEOUT(page.count() >= 2, 5000);
    QCOMPARE(device->autoUpgradePercent.load(), 0);   // the clean-up of a final result resets it
    QCOMPARE(page.reports().at(1).status, int(DevStatusUpgradeFailed));
    QVERIFY(page.reports().at(1).done);
    QCOMPARE(device->operation(), int(OpAutoUpgrade));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 15000);
    QTest::qWait(200);
    QCOMPARE(page.count(), 2);   // no restore session followed
    QCOMPARE(resets(), resetsBefore);
}

void TestDeviceHandler::uploadedDeviceIsSearchedAndRestored()
{
    for (int protocol : {1, 0}) {
        configure(0, protocol, QStringLiteral("Preset#2"));
        RecordingPage page(PageAutoUpgrade);
        QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
        // The device comes back with another version than it had before the upload.
        device->editRecord([](SearchDevRsp& r) { qstrncpy(r.szSoftVer, "V5.0.0", sizeof r.szSoftVer); });
        device->foundAfterUpgrade.store(true);   // a sighting of an earlier run does not count
        device->watchIfUnset(PageAutoUpgrade, &page);
        device->setOperation(OpAutoUpgrade);
        DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(AutoUpgradeResult, UpgradeUploaded));
        QTRY_VERIFY_WITH_TIMEOUT(device->operation() == OpAutoRestore, 20000);
        QVector<int> statuses;
        for (const RecordingPage::Report& r : page.reports())
            statuses.append(r.status);
        QVERIFY2(statuses.contains(DevStatusUpgradeFinished), qPrintable(QString::number(protocol)));
        QVERIFY(statuses.contains(DevStatusSearchingUpgraded));
        bool found = false;
        for (const RecordingPage::Report& r : page.reports())
            found = found || r.status == DevStatusUpgradedFound;
        QVERIFY(found);
        QCOMPARE(device->multiSearchHandle.load(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    }
}

// An unreadable reply does not end the chain; the device (which never goes
// down and keeps its version) is searched for the whole 60 rounds beyond the
// first, then given up once; late end markers and waits change nothing more.
void TestDeviceHandler::unreadableSearchReplyIsIgnored()
{
    configure(0, 0, QStringLiteral("Preset#2"));   // the SDK wrapper's multi-search
    RecordingPage page(PageAutoUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(OpAutoUpgrade);
    DeviceInfo::setAutoUpgradeTimeScale(1);   // a 10-second wait that the test ends itself
    DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(AutoUpgradeResult, UpgradeUploaded));
    QTRY_VERIFY_WITH_TIMEOUT(device->isSearchTimerActive(), 5000);
    // At 1/50: rounds of 60 ms. A round whose window a loaded machine ends
    // before the device's answer is read would pass for a miss, and the next
    // would take the device as back, as the 15 ms rounds of 1/200 did under
    // load.
    DeviceInfo::setAutoUpgradeTimeScale(0.02);
    // Every round is counted: the chain's bound in time (scaled, shorter than
    // 60 rounds take on a loaded machine) keeps its real length.
    DeviceInfo::setChainBoundScale(1);
    // (No end marker is sent during the wait: the device is looked for then
    // too, and a look's end marker counts as that look's end.)
    device->checkAutoUpgradeSearchTimeout();
    DeviceInfo::onUpgradeSearchResult("not json", device.data());
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 20000);
    int retries = 0;
    for (const RecordingPage::Report& r : page.reports())
        retries += r.status == DevStatusSearchingAgain ? 1 : 0;
    QCOMPARE(retries, 60);
    QCOMPARE(page.reports().last().status, int(DevStatusUpgradedNotFound));
    const int reports = page.count();
    DeviceInfo::onUpgradeSearchResult(nullptr, device.data());
    device->checkAutoUpgradeSearchTimeout();
    QTest::qWait(100);
    QCOMPARE(page.count(), reports);
    QCOMPARE(device->status(), int(DevStatusUpgradedNotFound));
}

void TestDeviceHandler::activationResults()
{
    RecordingPage initial(PageInitial);
    RecordingPage autoPage(PageAutoUpgrade);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageInitial, &initial);
    device->watchIfUnset(PageAutoUpgrade, &autoPage);

    // A 1022 for a device whose multi-activate handle is 0 still reports.
    device->setOperation(OpInitialize);
    DeviceInfo::postToDevice(device.data(), new QMultiEvent(ActivateResult, MultiIpcRuleNotMet));
    QTRY_COMPARE_WITH_TIMEOUT(initial.doneCount(), 1, 5000);
    QCOMPARE(device->statusOf(StatusInitial), int(DevStatusMultiIpcRule));

    // 1027 success: the login of the automatic upgrade's session uses the
    // password the activation sent (on the wrapper road the preset one).
    configure(0, 0, QStringLiteral("Preset#2"));
    sim::DeviceSpec waiting;
    waiting.activated = false;
    waiting.users = {{"admin", "", 0}};
    const sim::DevicePtr simWaiting = m_fleet->addDevice(waiting);
    QVERIFY(simWaiting);
    QScopedPointer<DeviceInfo, IdleDeleter> fresh(makeDevice(simWaiting));
    const std::string devKey = simWaiting->snapshot().devKey;
    fresh->editRecord([&devKey](SearchDevRsp& r) {
        qstrncpy(r.szDevKey, devKey.c_str(), sizeof r.szDevKey);
        r.ucNotActivated = 1;
    });
    fresh->watchIfUnset(PageAutoUpgrade, &autoPage);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeActivateTask, fresh.data());
    // The chain goes on to the upgrade (and, without a firmware file, beyond it).
    QTRY_VERIFY_WITH_TIMEOUT(fresh->operation() == OpAutoUpgrade || fresh->operation() == OpUpgradeSearch
                                 || fresh->operation() == OpAutoRestore,
                             15000);
    QCOMPARE(fresh->loginPassword, QStringLiteral("Preset#2"));
    QTRY_VERIFY_WITH_TIMEOUT(!fresh->isInUse(), 20000);
    for (const RecordingPage::Report& report : autoPage.reports())   // the success goes on, it ends nothing
        QVERIFY(!(report.done && report.status == DevStatusMultiSuccess));
    configure(0, 1, QStringLiteral("Preset#2"));

    // Any other answer ends the sequence for the page.
    autoPage.clear();
    device->setOperation(OpAutoUpgradeActivate);
    DeviceInfo::postToDevice(device.data(), new QMultiEvent(AutoActivateResult, MultiKeyError));
    QTRY_COMPARE_WITH_TIMEOUT(autoPage.doneCount(), 1, 5000);
    QCOMPARE(device->status(), 60);
}

void TestDeviceHandler::networkUpdateResultOfBothClasses()
{
    RecordingPage search(PageSearch);
    RecordingPage info(PageDeviceInfo);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageSearch, &search);
    device->watchIfUnset(PageDeviceInfo, &info);
    device->setOperation(OpModifyNetwork);
    DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(NetworkUpdateResult, MultiNoResponse));
    QTRY_COMPARE_WITH_TIMEOUT(info.doneCount(), 1, 5000);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusMultiNoResponse));
    DeviceInfo::postToDevice(device.data(), new QMultiEvent(NetworkUpdateResult, MultiNeedAuthAgain));
    QTRY_COMPARE_WITH_TIMEOUT(info.doneCount(), 2, 5000);
    // A refused password reads as every page says it.
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusLoginRefused));
    DeviceInfo::postToDevice(device.data(), new QMultiEvent(NetworkUpdateResult, MultiIpcRuleNotMet));
    QTRY_COMPARE_WITH_TIMEOUT(info.doneCount(), 3, 5000);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusMultiNoResponse));
    QCOMPARE(search.doneCount(), 3);
    QVERIFY(search.reports().last().wholeRow);

    // The multi-update reply parser: another device's answer is 11008 as an upgrade event.
    device->multiUpdateHandle.store(0);
    device->onMultiUpdateResult(R"({"dev id":"someone else","result":"success"})");   // no handle: ignored
    QTest::qWait(30);
    QCOMPARE(info.doneCount(), 3);
}

void TestDeviceHandler::otherEventTypesDoNothing()
{
    RecordingPage page(PageReboot);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(m_cam));
    device->watchIfUnset(PageReboot, &page);
    QCoreApplication::postEvent(device.data(), new QEvent(QEvent::Type(1026)));
    QCoreApplication::postEvent(device.data(), new QEvent(QEvent::Type(TasksDone)));
    QTest::qWait(50);
    QCOMPARE(page.count(), 0);
    QCOMPARE(device->status(), -1);
}

void TestDeviceHandler::searchReplacesListWhileDevicesAreInUse()
{
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    RecordingPage reboot(PageReboot);
    RecordingPage autoPage(PageAutoUpgrade);
    QList<DeviceInfo*> old;
    QList<QPointer<DeviceInfo>> watch;
    for (int i = 0; i < 24; ++i) {
        DeviceInfo* device = makeDevice(m_cam);
        device->watchIfUnset(PageReboot, &reboot);
        device->watchIfUnset(PageAutoUpgrade, &autoPage);
        old.append(device);
        watch.append(device);
    }
    mng->setSearched(old);
    for (int i = 0; i < old.size(); ++i) {
        DeviceInfo* device = old.at(i);
        switch (i % 4) {
        case 0:   // a queued task and a session on its way
            DeviceInfo::submitTask(&DeviceInfo::rebootTask, device);
            break;
        case 1:   // a running search timer, then a search with SDK callbacks
            device->setOperation(OpAutoUpgrade);
            DeviceInfo::postToDevice(device, new QUpgradeEvent(AutoUpgradeResult, UpgradeUploaded));
            break;
        case 2: {   // an upload thread that is still sending
            auto* upload = new SlowThread;
            device->setUploadThread(upload);
            upload->start();
            QMetaObject::invokeMethod(device, [device] { device->checkUpgradeResult(true); }, Qt::QueuedConnection);
            break;
        }
        default:   // a held reference, as a table row or a page list holds it
            device->retain();
            QTimer::singleShot(100, device, [device] { device->release(); });
            break;
        }
    }
    // The new search replaces the list at once, while all of the above runs.
    QList<DeviceInfo*> fresh = {makeDevice(m_cam)};
    mng->replaceSearched(fresh);
    QCOMPARE(mng->searchedDevices(), fresh);
    QTRY_VERIFY_WITH_TIMEOUT(mng->pendingDeletionCount() == 0, 60000);
    for (const QPointer<DeviceInfo>& device : watch)
        QVERIFY(device.isNull());
    mng->replaceSearched({});
    QTRY_COMPARE_WITH_TIMEOUT(mng->pendingDeletionCount(), 0, 10000);
}

QTEST_MAIN(TestDeviceHandler)
#include "tst_devicehandler.moc"
