// The automatic upgrade's chain through the device's event handler against
// the simulated fleet, on both roads: the device is taken as back only once
// it restarted (a device still up at the first search, one reinstalling the
// same version, one back with the same version before the wait is over, one
// whose restart of a second falls within the wait, one
// coming back with its MAC in another letter case; one that never goes down
// is never taken as back), a device back at another address and forged
// search answers restore nothing and log in nowhere (the row says that the
// firmware went out, that the defaults were not restored, and why), a
// restore whose time after the upload is over is not started, a
// second run on the same device object searches again, the upload results
// that end a run, a login whose start fails, the restore over the road of
// the session held, search rounds that never send their end marker, and the
// device side's restart.

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/HeldPool.h"
#include "../common/PinTestSupport.h"
#include "../common/RestartWait.h"
#include "../common/TestShare.h"
#include "AutoUpgradeTestSupport.h"
#include "DeviceEvents.h"
#include "KeyPinStore.h"
#include "PoolTask.h"
#include "LanguageTable.h"
#include "WorkThreadPool.h"

using namespace autotest;
using namespace testsupport;

namespace {

const char kOldVersion[] = "V1.0.0";
const char kNewVersion[] = "V9.2.0";

// At 1/50: 200 ms before the first search, rounds of 60 ms.
constexpr double kScale = 0.02;

} // namespace

class TestAutoUpgradeChain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void deviceSideRestartsLater();
    void chainWaitsForTheRestart_data();
    void chainWaitsForTheRestart();
    void deviceThatNeverRestartsIsNotBack_data();
    void deviceThatNeverRestartsIsNotBack();
    void secondRunSearchesAgain();
    void uploadResultsThatEndTheRun_data();
    void uploadResultsThatEndTheRun();
    void loginStartFailureEndsTheRun_data();
    void loginStartFailureEndsTheRun();
    void restoreTakesTheSessionRoad_data();
    void restoreTakesTheSessionRoad();
    void deviceBackElsewhereIsNotRestored_data();
    void deviceBackElsewhereIsNotRestored();
    void shortRestartWithinTheWaitIsSeen_data();
    void shortRestartWithinTheWaitIsSeen();
    void forgedAnswerRestoresNothing_data();
    void forgedAnswerRestoresNothing();
    void endingsAfterTheFirmwareSaySo_data();
    void endingsAfterTheFirmwareSaySo();
    void restoreHeldBackForAMacListedTwice_data();
    void restoreHeldBackForAMacListedTwice();
    void lateLogoutTakesNoRenewal();
    void chainBoundsFitTheRenewalWindow();
    void lateRestoreIsNotStarted_data();
    void lateRestoreIsNotStarted();

private:
    // A device object of the fleet device that runs the chain from its upload
    // on, with page as its automatic upgrade page.
    DeviceInfo* startChain(const sim::DevicePtr& simDevice, const QString& firmware, ChainPage* page);
    QTemporaryDir m_dir;
    QString m_newFirmware;
    QString m_sameFirmware;
};

// The rows of a test that runs on each road: the restore's road follows the
// protocol setting alone.
static void addRoadRows()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("HTTP road") << 0;
    QTest::newRow("network SDK road") << 1;
}

void TestAutoUpgradeChain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 0, QStringLiteral("Preset#2"));
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    initSdks();
    WorkThreadPool::instance();
    const QDir dir(m_dir.path());
    m_newFirmware = upgradetest::writeFirmware(dir, QStringLiteral("IPC_new.sw"), 32 * 1024, kNewVersion);
    m_sameFirmware = upgradetest::writeFirmware(dir, QStringLiteral("IPC_same.sw"), 32 * 1024, kOldVersion);
    QVERIFY(!m_newFirmware.isEmpty() && !m_sameFirmware.isEmpty());
}

void TestAutoUpgradeChain::cleanupTestCase()
{
    stopPoolAndReleaseSdks();
}

void TestAutoUpgradeChain::init()
{
    // The pins as the program holds them once it read the store: the GUI
    // thread answers from memory only, so every case reads the file itself
    // rather than count on an earlier case's worker having read it.
    KeyPinStore::preload();
}

DeviceInfo* TestAutoUpgradeChain::startChain(const sim::DevicePtr& simDevice, const QString& firmware,
                                             ChainPage* page)
{
    DeviceInfo* device = faulttable::deviceFrom(simDevice);
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->firmwarePath = firmware;
    device->watchIfUnset(PageAutoUpgrade, page);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device);
    return device;
}

// The fleet's device side: after an upload it keeps running its old firmware
// for the drop delay, then restarts (offline, new key) and comes back after
// the offline time with the new version and its MAC in the asked case.
void TestAutoUpgradeChain::deviceSideRestartsLater()
{
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {300, 300, "lower"});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr device = fleet.devices.front();
    const std::string mac = device->mac();
    upgradetest::UploadSession session;
    QVERIFY(session.open(device));
    QVERIFY(session.requestTokenFor(m_newFirmware));
    const QByteArray body = [&] {
        QFile file(m_newFirmware);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    std::unique_ptr<HttpClient> client = session.client();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client->uploadFile(session.uploadAddress(), session.token, body, body.size(), 16));
    // Still up with the old firmware for the drop delay.
    QVERIFY(device->isOnline());
    QCOMPARE(upgradetest::software(device), std::string(kOldVersion));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isOnline(), 5000);
    QVERIFY(clock.elapsed() >= 250);
    QTRY_VERIFY_WITH_TIMEOUT(device->isOnline(), 5000);
    QCOMPARE(upgradetest::software(device), std::string(kNewVersion));
    QCOMPARE(QString::fromStdString(device->mac()), QString::fromStdString(mac).toLower());
    QCOMPARE(fleet.fleet->findByMac(mac), device);   // one MAC, whatever its case
}

void TestAutoUpgradeChain::chainWaitsForTheRestart_data()
{
    // Still up at the first search: the device keeps its old firmware well
    // past the chain's first wait (2 s at 1/5), even on a loaded machine.
    // These rows run at 1/5, rounds of 600 ms: the chain takes a round that
    // missed the device's answer for the device gone down, and at 1/50 a
    // loaded machine read an answer after its 60 ms round had closed, so
    // the next round "found" a device that had never restarted.
    // Once down it stays away for two and a half rounds, so that a round
    // misses it also where it comes back with the version it had.
    constexpr int kStillUpMs = 5000;
    constexpr int kStillUpAwayMs = 1500;
    constexpr double kStillUpScale = 0.2;
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("dropAfterMs");
    QTest::addColumn<int>("offlineMs");
    QTest::addColumn<bool>("sameVersion");
    QTest::addColumn<QString>("macCase");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("noEndMarker");   // no search round sends its end marker
    QTest::addColumn<double>("scale");       // of the chain's times
    for (int protocol : {0, 1}) {
        const QByteArray road = protocol == 0 ? "HTTP road: " : "network SDK road: ";
        QTest::newRow(road + "restarts at once") << protocol << 0 << 300 << false << QString() << false << false << kScale;
        QTest::newRow(road + "still up at the first search")
            << protocol << kStillUpMs << kStillUpAwayMs << false << QString() << false << false << kStillUpScale;
        QTest::newRow(road + "same version again, still up at the first search")
            << protocol << kStillUpMs << kStillUpAwayMs << true << QString() << false << false << kStillUpScale;
        // Away and back before the wait (1 s here) is over, with the version
        // it had: the restart is seen during the wait. Away long enough for
        // a look to miss it on a slow (sanitized) build.
        QTest::newRow(road + "same version again, back within the wait")
            << protocol << 0 << 500 << true << QString() << false << false << 0.1;
        QTest::newRow(road + "back with its MAC in lower case")
            << protocol << 0 << 300 << false << "lower" << false << false << kScale;
        QTest::newRow(road + "still up at the first search, rounds without an end marker")
            << protocol << kStillUpMs << kStillUpAwayMs << false << QString() << false << true << kStillUpScale;
    }
    // The firmware and then the restore renew the device's key: the chain's
    // own session after the upload, and the next one after the chain, work.
    QTest::newRow("HTTP road: HTTPS device, still up at the first search")
        << 0 << kStillUpMs << kStillUpAwayMs << false << QString() << true << false << kStillUpScale;
    QTest::newRow("HTTP road: HTTPS device, restarts at once")
        << 0 << 0 << 300 << false << QString() << true << false << kScale;
}

// The chain takes the device as back only after it restarted, and then
// restores its defaults.
void TestAutoUpgradeChain::chainWaitsForTheRestart()
{
    QFETCH(int, protocol);
    QFETCH(int, dropAfterMs);
    QFETCH(int, offlineMs);
    QFETCH(bool, sameVersion);
    QFETCH(QString, macCase);
    QFETCH(bool, https);
    QFETCH(bool, noEndMarker);
    QFETCH(double, scale);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(scale);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    spec.https = https;
    spec.behaviour.withholdSearchEnd = noEndMarker;
    applyRestart(spec, {dropAfterMs, offlineMs, macCase.toStdString()});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(
        startChain(simDevice, sameVersion ? m_sameFirmware : m_newFirmware, &page));
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);

    ChainPage::DeviceMoment found;
    QVERIFY2(page.momentOf(DevStatusUpgradedFound, &found), "the device was never found again");
    QVERIFY2(found.epoch >= 1 && found.online,
             qPrintable(QStringLiteral("found before it restarted: ") + page.trail()));
    QCOMPARE(found.software, std::string(sameVersion ? kOldVersion : kNewVersion));
    if (dropAfterMs > 0)
        QVERIFY2(page.countOf(DevStatusSearchingAgain) >= 1, qPrintable(page.trail()));
    // The row shows the version the device came back with.
    QCOMPARE(device->softwareVersion(), QString::fromLatin1(sameVersion ? kOldVersion : kNewVersion));
    // The chain ends with the restore of every group, on the road of the session.
    QCOMPARE(page.reports().last().status, int(DevStatusSucceeded));
    QVERIFY(page.reports().last().done);
    QCOMPARE(resetCount(simDevice), 1);
    const Json::Value asked = lastReset(simDevice);
    if (protocol == 1) {
        for (const char* group : {"display", "record", "network", "alarm", "device", "system", "advanced",
                                  "intelligent", "pairing"})
            QCOMPARE(asked[group].asInt(), 1);
    } else {
        for (const char* category : {"channel", "record", "event", "ai", "network", "device", "system", "alarm"})
            QVERIFY2(asked[category].asBool(), category);
        QVERIFY(asked.isMember("except_network_param") && !asked["except_network_param"].asBool());
        QVERIFY(!asked.isMember("secondary_authentication"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    // The restore's session ends with the restart that the restore starts
    // once its answer is out (a loaded machine may start it a moment later).
    QTRY_COMPARE_WITH_TIMEOUT(faulttable::deviceSessions(simDevice), 0, 10000);
    if (!https)
        return;
    // The restore went out: a renewal is expected before the run counts as
    // done. On a loaded machine a new login since may already have taken it
    // up: the pin then holds the device's new key.
    QTRY_VERIFY_WITH_TIMEOUT(pintest::renewalExpected(simDevice)
                                 || (simDevice->isOnline() && pintest::lookBeforeLogin(simDevice)),
                             10000);
    QVERIFY(!KeyPinStore::pin(pintest::macOf(simDevice)).isEmpty());
    // The next session after the chain: a restore of every group.
    // The chain's restore restarts the device once its answer is out: the
    // next session waits until it has restarted and is back.
    QCOMPARE(resetCount(simDevice), 1);
    QTRY_VERIFY_WITH_TIMEOUT(simDevice->snapshot().epoch > found.epoch, 10000);
    QVERIFY(fleetwait::backAfterRestart(simDevice));
    const int loginsBefore = simDevice->snapshot().loginsAccepted;
    device->setOperation(OpRecovery);
    pintest::chooseEveryCategory(device.data());
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, device.data()));
    QTRY_VERIFY_WITH_TIMEOUT(resetCount(simDevice) == 2 && !device->isInUse(), 20000);
    QCOMPARE(device->status(), int(DevStatusSucceeded));
    QCOMPARE(simDevice->snapshot().loginsAccepted, loginsBefore + 1);
}

void TestAutoUpgradeChain::deviceThatNeverRestartsIsNotBack_data()
{
    addRoadRows();
}

// The same version again on a device that takes the upload but never goes
// down: every look and every round sees it, so it is never taken as back
// from a restart: the search gives up (73) and nothing is restored.
// Each look and round is a chance for a late answer to pass for a miss: at
// 1/5 their windows (600 ms) outlast what a loaded machine delays a
// sanitized build's answer by, and the search gives up at 3.5 s, a few
// rounds after its wait of 2 s, rather than after its sixty rounds.
void TestAutoUpgradeChain::deviceThatNeverRestartsIsNotBack()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(0.2, 3500.0 / (7 * 60 * 1000));
    QCOMPARE(DeviceInfo::searchChainBound(), 3500);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {600000, 300, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(simDevice, m_sameFirmware, &page));
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 60000);
    QVERIFY2(page.reports().last().status == DevStatusUpgradedNotFound, qPrintable(page.trail()));
    QCOMPARE(page.countOf(DevStatusUpgradedFound), 0);
    QCOMPARE(simDevice->snapshot().epoch, 0u);   // it never restarted
    QCOMPARE(resetCount(simDevice), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QCOMPARE(faulttable::deviceSessions(simDevice), 0);
}

// A device object found by a first run is searched for again by the next:
// the second run takes it as back only after its second restart.
void TestAutoUpgradeChain::secondRunSearchesAgain()
{
    configure(0, 0, QStringLiteral("Preset#2"));
    ShortChain chain(kScale);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    // Away for several rounds, so that a round slowed by a loaded machine
    // still misses it.
    applyRestart(spec, {0, 600, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(simDevice, m_newFirmware, &page));
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);
    QVERIFY(testsupport::waitIdle(device.data()));
    QCOMPARE(resetCount(simDevice), 1);
    // Back from the restore's restart (the upgrade's was the first): the
    // restore's report may come before the device went down.
    QTRY_VERIFY_WITH_TIMEOUT(simDevice->snapshot().epoch >= 2 && simDevice->isOnline(), 5000);

    // The second run reinstalls the same firmware; the device restarts late.
    upgradetest::setParam(simDevice, "upgradeDropAfterMs", 700);
    page.clear();
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device.data());
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);
    ChainPage::DeviceMoment found;
    QVERIFY2(page.momentOf(DevStatusUpgradedFound, &found), "the device was never found again");
    QCOMPARE(found.epoch, 3u);   // the upgrade's, the restore's and the second upgrade's restart
    QVERIFY(page.countOf(DevStatusSearchingAgain) >= 1);
    QCOMPARE(upgradetest::upgradeCount(simDevice), 2);
}

void TestAutoUpgradeChain::uploadResultsThatEndTheRun_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    // A failed upload restores nothing: the device keeps its configuration.
    QTest::newRow("upload failed") << int(UpgradeFailed) << int(DevStatusUpgradeFailed);
    QTest::newRow("path without a slash") << int(UpgradePathWithoutSlash) << int(DevStatusPathWithoutSlash);
    QTest::newRow("file not opened") << int(UpgradeFileNotOpened) << int(DevStatusFileNotOpened);
    QTest::newRow("395") << int(UpgradeSdkResult395) << int(DevStatusSdkUpgrade395);
    QTest::newRow("396") << int(UpgradeSdkResult396) << int(DevStatusSdkUpgrade396);
    QTest::newRow("a code of no meaning") << 12345 << int(DevStatusUpgradeOther);
}

// Upload results that start no next step end the device's run: the page is
// told done (it has no poll to come back by otherwise).
void TestAutoUpgradeChain::uploadResultsThatEndTheRun()
{
    QFETCH(int, code);
    QFETCH(int, status);
    ChainPage page;
    QScopedPointer<DeviceInfo, IdleDeleter> device(new DeviceInfo(nullptr));
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(OpAutoUpgrade);
    DeviceInfo::postToDevice(device.data(), new QUpgradeEvent(AutoUpgradeResult, code));
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 5000);
    QCOMPARE(page.reports().size(), 1);
    QCOMPARE(page.reports().last().status, status);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), status);
    QCOMPARE(device->operation(), int(OpAutoUpgrade));
    QVERIFY(!device->isSearchTimerActive());
}

void TestAutoUpgradeChain::loginStartFailureEndsTheRun_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("password");
    for (int operation : {int(OpAutoUpgrade), int(OpAutoRestore)}) {
        const QByteArray step = operation == OpAutoUpgrade ? "upgrade: " : "restore: ";
        QTest::newRow(step + "API login to an address outside loopback")
            << 0 << operation << "10.1.2.3" << "vemol";
        QTest::newRow(step + "API login without a password") << 0 << operation << "127.0.0.9" << "";
        QTest::newRow(step + "network SDK connection outside loopback")
            << 1 << operation << "10.1.2.3" << "vemol";
    }
}

// A login whose start fails at once ends the device's run, once, with no
// session left.
void TestAutoUpgradeChain::loginStartFailureEndsTheRun()
{
    QFETCH(int, protocol);
    QFETCH(int, operation);
    QFETCH(QString, ip);
    QFETCH(QString, password);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ChainPage page;
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    qstrncpy(record.szIp, ip.toLatin1().constData(), sizeof record.szIp);
    qstrncpy(record.szMac, "02:4B:00:00:00:01", sizeof record.szMac);
    record.nWebPort = 80;
    record.nMediaPort = 9000;
    QScopedPointer<DeviceInfo, IdleDeleter> device(new DeviceInfo(nullptr));
    device->setSearchRecord(&record, false);
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = password;
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(operation);
    DeviceInfo::submitTask(&DeviceInfo::reconnectTask, device.data());
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 10000);
    QTest::qWait(100);
    QCOMPARE(page.reports().size(), 1);
    const int status = page.reports().last().status;
    if (operation == OpAutoRestore) {
        // The restore's login comes after the firmware went out: the row
        // says so, and that the defaults were not restored.
        QCOMPARE(status, int(DevStatusRestoreNotLoggedIn));
        QCOMPARE(device->statusText(StatusAutoUpgrade), GetText(327));
    } else {
        QVERIFY2(status == DevStatusSessionFailed || status == DevStatusLoginInvalid,
                 qPrintable(QString::number(status)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
}

void TestAutoUpgradeChain::restoreTakesTheSessionRoad_data()
{
    QTest::addColumn<int>("sessionProtocol");
    QTest::newRow("API session, then the network SDK chosen") << 0;
    QTest::newRow("network SDK session, then the API chosen") << 1;
}

// The protocol setting changes while the restore's session opens: the
// restore goes over the session the device holds, not the new setting.
void TestAutoUpgradeChain::restoreTakesTheSessionRoad()
{
    QFETCH(int, sessionProtocol);
    configure(0, sessionProtocol, QStringLiteral("Preset#2"));
    sim::DeviceSpec spec;
    applyRestart(spec, {});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(faulttable::deviceFrom(simDevice));
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(OpAutoRestore);
    DeviceInfo::submitTask(&DeviceInfo::reconnectTask, device.data());
    // The session is on its way (no event handled yet): switch the protocol.
    QElapsedTimer clock;
    clock.start();
    while (!device->isBusy() && clock.elapsed() < 10000)
        QThread::msleep(1);
    QVERIFY(device->isBusy());
    configure(0, 1 - sessionProtocol, QStringLiteral("Preset#2"));
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 20000);
    QCOMPARE(page.reports().last().status, int(DevStatusSucceeded));
    const Json::Value asked = lastReset(simDevice);
    QVERIFY2(asked.isMember(sessionProtocol == 0 ? "channel" : "display"), asked.toStyledString().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
}

void TestAutoUpgradeChain::shortRestartWithinTheWaitIsSeen_data()
{
    addRoadRows();
}

// The same version again on a device that goes down a second after the
// upload and is back a second later, well within the wait (chain at its real
// pace): the looks during the wait see it missing, so it is found once back
// and restored.
void TestAutoUpgradeChain::shortRestartWithinTheWaitIsSeen()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(1);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {1000, 1000, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(simDevice, m_sameFirmware, &page));
    // Not found, the chain would search on for minutes: this bound is well
    // past the wait (10 s) and a few rounds.
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 45000);
    ChainPage::DeviceMoment found;
    QVERIFY2(page.momentOf(DevStatusUpgradedFound, &found), "the device's restart was not seen");
    QVERIFY(found.epoch >= 1 && found.online);
    QCOMPARE(page.reports().last().status, int(DevStatusSucceeded));
    QCOMPARE(resetCount(simDevice), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(faulttable::deviceSessions(simDevice), 0, 10000);   // see chainWaitsForTheRestart
}

namespace {

// What a restore (or any other change the chain could make) would leave on
// a device.
struct Settings {
    std::string ip, mask, gateway, name, password;
    unsigned epoch = 0;
    // Any login or request that reached it, accepted or not; web logouts
    // apart.
    int loginsAccepted = 0, apiRequests = 0, failedLogins = 0, sdkConnections = 0, logouts = 0;
    Json::Value resets, lastReset;
    bool operator==(const Settings& o) const
    {
        return ip == o.ip && mask == o.mask && gateway == o.gateway && name == o.name && password == o.password
            && epoch == o.epoch && loginsAccepted == o.loginsAccepted && apiRequests == o.apiRequests
            && failedLogins == o.failedLogins && sdkConnections == o.sdkConnections && resets == o.resets
            && lastReset == o.lastReset && logouts == o.logouts;
    }
};

// What reached a device since: logins, requests and connections.
struct Contacts {
    int logins = 0, apiRequests = 0, failedLogins = 0, sdkConnections = 0;
    bool operator==(const Contacts& o) const
    {
        return logins == o.logins && apiRequests == o.apiRequests && failedLogins == o.failedLogins
            && sdkConnections == o.sdkConnections;
    }
};

Contacts contactsOf(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    return Contacts{s.loginsAccepted, s.apiRequests, s.failedLogins, s.sdkConnectionsStarted};
}

QByteArray contactText(const Contacts& c)
{
    return QByteArray("logins ") + QByteArray::number(c.logins) + ", requests " + QByteArray::number(c.apiRequests)
        + ", failed logins " + QByteArray::number(c.failedLogins) + ", SDK connections "
        + QByteArray::number(c.sdkConnections);
}

QByteArray settingsText(const Settings& s)
{
    return QByteArray::fromStdString(s.ip + " " + s.mask + " " + s.gateway + " " + s.name + " " + s.password)
        + " epoch " + QByteArray::number(s.epoch) + ", logins " + QByteArray::number(s.loginsAccepted)
        + ", requests " + QByteArray::number(s.apiRequests) + ", failed logins " + QByteArray::number(s.failedLogins)
        + ", SDK connections " + QByteArray::number(s.sdkConnections) + ", logouts " + QByteArray::number(s.logouts)
        + ", resets " + QByteArray::fromStdString(s.resets.toStyledString());
}

// A status cell showing text number with note in its place (%1), or after
// it where the text (a test's own language table) has no place for it.
bool shownWithNote(const QString& shown, int text, const QString& note)
{
    const QString wording = GetText(text);
    if (wording.isEmpty())
        return false;
    if (wording.contains(QLatin1String("%1")))
        return shown == wording.arg(note);
    return shown == wording + QStringLiteral(": ") + note;
}

// A free address of the fleet's own block.
std::string freeAddress(const faulttable::FaultFleet& fleet, const std::string& near)
{
    const std::string block = near.substr(0, near.find('.', 4) + 1);
    for (int host = 1; host < 250; ++host) {
        const std::string candidate = block + "250." + std::to_string(host);
        if (!fleet.fleet->findByIp(candidate))
            return candidate;
    }
    return std::string();
}

Settings settingsOf(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    Settings out;
    out.ip = s.ip;
    out.mask = s.mask;
    out.gateway = s.gateway;
    out.name = s.deviceName;
    out.password = s.users.empty() ? std::string() : s.users.front().password;
    out.epoch = s.epoch;
    out.loginsAccepted = s.loginsAccepted;
    const auto logouts = s.requestsByPath.find("/API/Web/Logout");
    out.logouts = logouts == s.requestsByPath.end() ? 0 : logouts->second;
    out.apiRequests = s.apiRequests - out.logouts;
    out.failedLogins = s.failedLogins;
    out.sdkConnections = s.sdkConnectionsStarted;
    out.resets = s.params["resets"];
    out.lastReset = s.params["lastReset"];
    return out;
}

// The forger's answers claim the chain device's MAC and a version (the new
// one unless told) at an address (its own when empty); an empty MAC ends the
// forgery.
void forge(const sim::DevicePtr& forger, const std::string& mac, const std::string& address,
           const std::string& version = kNewVersion)
{
    forger->withState([&](sim::DeviceState& s) {
        s.behaviour.searchClaimMac = mac;
        s.behaviour.searchClaimIp = mac.empty() ? std::string() : address;
        s.behaviour.searchClaimSoftware = mac.empty() ? std::string() : version;
        return 0;
    });
}

// Collects the program's warnings of a test's scope.
QStringList gWarnings;
QtMessageHandler gPreviousHandler = nullptr;
std::mutex gWarningsMutex;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg) {
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        gWarnings.append(text);
    }
    if (gPreviousHandler)
        gPreviousHandler(type, context, text);
}

} // namespace

void TestAutoUpgradeChain::deviceBackElsewhereIsNotRestored_data()
{
    addRoadRows();
}

// The upgraded device comes back on another address (as with DHCP) and
// another device of the site now holds its old one: nothing is restored and
// no login goes to either; the row names the address the MAC was claimed
// at, as a claim.
void TestAutoUpgradeChain::deviceBackElsewhereIsNotRestored()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(kScale);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {0, 1500, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    const sim::DevicePtr upgraded = fleet.devices.front();
    const sim::DevicePtr bystander = fleet.devices.back();
    const std::string oldAddress = upgraded->ip();
    const std::string newAddress = freeAddress(fleet, oldAddress);
    QVERIFY(!newAddress.empty());

    ChainPage page(upgraded);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(upgraded, m_newFirmware, &page));
    // It took the firmware and is away restarting: it comes back elsewhere,
    // and the other device moves onto its old address.
    QTRY_VERIFY_WITH_TIMEOUT(upgradetest::upgradeCount(upgraded) == 1 && !upgraded->isOnline(), 20000);
    std::string error;
    QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
    QVERIFY2(bystander->changeAddress(oldAddress, 0, 0, &error), error.c_str());
    const Settings bystanderBefore = settingsOf(bystander);
    const Contacts upgradedBefore = contactsOf(upgraded);
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QTest::qWait(300);   // a late login or restore would show by now

    QCOMPARE(page.reports().last().status, int(DevStatusBackElsewhere));
    QCOMPARE(page.countOf(DevStatusUpgradedFound), 0);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), int(DevStatusBackElsewhere));
    QVERIFY(shownWithNote(device->statusText(StatusAutoUpgrade), 318, QString::fromStdString(newAddress)));
    QCOMPARE(resetCount(upgraded), 0);
    QCOMPARE(resetCount(bystander), 0);
    // The upload session's web logout goes to the device's address after
    // the upload, and on a slow machine it may come once the other device
    // holds it: refused there (no session), it changes nothing. Nothing else
    // may reach that device.
    Settings bystanderAfter = settingsOf(bystander);
    QVERIFY(bystanderAfter.logouts - bystanderBefore.logouts <= 1);
    bystanderAfter.logouts = bystanderBefore.logouts;
    QVERIFY2(bystanderAfter == bystanderBefore,
             (settingsText(bystanderBefore) + " -> " + settingsText(bystanderAfter)).constData());
    QVERIFY2(contactsOf(upgraded) == upgradedBefore, contactText(contactsOf(upgraded)).constData());
    QCOMPARE(device->ipText(), QString::fromStdString(oldAddress));
    QCOMPARE(faulttable::deviceSessions(upgraded), 0);
}

void TestAutoUpgradeChain::forgedAnswerRestoresNothing_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("forgery");
    QTest::addColumn<bool>("bystanderListed");   // the bystander answered the user's search
    QTest::addColumn<int>("status");             // the row's final status; -1: any doubt after the
                                                 // firmware; -2: the firmware's fate decides
    QTest::addColumn<QString>("reason");         // in the diagnostic
    for (int protocol : {0, 1}) {
        const QByteArray road = protocol == 0 ? "HTTP road: " : "network SDK road: ";
        QTest::newRow(road + "no forger, the device back at its own address")
            << protocol << "none" << true << int(DevStatusSucceeded) << QString();
        QTest::newRow(road + "forged from the start, the device still answers at its old address")
            << protocol << "always" << true << int(DevStatusClaimedAtSeveralAddresses) << "answered at";
        QTest::newRow(road + "forged while away, at a listed bystander's address")
            << protocol << "while away" << true << int(DevStatusAddressHeldByOther)
            << "the address of the listed device";
        // The bystander answered the chain's search there with its own MAC.
        QTest::newRow(road + "forged while away, at an unlisted bystander's address")
            << protocol << "while away" << false << int(DevStatusAddressHeldByOther)
            << "where another MAC answered";
        QTest::newRow(road + "forged while away, at an address where nothing else answers")
            << protocol << "while away, free address" << false << int(DevStatusBackElsewhere) << "answered only at";
        // Listed twice before the chain: the job ends before its first
        // request, so the firmware is not even sent, and the row says that
        // nothing was sent.
        QTest::newRow(road + "forged while away, at its own address, its own row claiming the MAC")
            << protocol << "own row" << true << int(DevStatusMacAtSeveralAddresses) << "is listed at";
        QTest::newRow(road + "forged while away with the old version, at an unlisted bystander's address")
            << protocol << "old version" << false << int(DevStatusAddressHeldByOther)
            << "where another MAC answered";
        QTest::newRow(road + "forged once the device is back elsewhere")
            << protocol << "once back elsewhere" << true << -1 << QString();
    }
}

// Three HTTPS fleet devices, each with its own key: the chain device, a
// bystander and a forger whose search answers claim the chain device's MAC
// (at the bystander's address or its own). Only an answer at the chain
// device's own address leads to the restore; every other ending sends
// nothing: no restore and no login reach the bystander, the forger or the
// chain device, the chain device's pin stays, and the row says why.
void TestAutoUpgradeChain::forgedAnswerRestoresNothing()
{
    QFETCH(int, protocol);
    QFETCH(QString, forgery);
    QFETCH(bool, bystanderListed);
    QFETCH(int, status);
    QFETCH(QString, reason);
    configure(0, protocol, QStringLiteral("Preset#2"));
    const bool backElsewhere = forgery == QLatin1String("once back elsewhere");
    const bool none = forgery == QLatin1String("none");
    const bool freeAddressClaimed = forgery == QLatin1String("while away, free address");
    // Back elsewhere, the device must be seen at its new address within
    // the wait, so that the forged answers come after its own.
    ShortChain chain(backElsewhere ? 0.5 : 0.1);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    spec.https = true;
    applyRestart(spec, {0, 300, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 3, spec), qPrintable(fleet.error));
    const sim::DevicePtr upgraded = fleet.devices.at(0);
    const sim::DevicePtr bystander = fleet.devices.at(1);
    const sim::DevicePtr forger = fleet.devices.at(2);
    if (forgery == QLatin1String("always"))
        upgradetest::setParam(upgraded, "upgradeDropAfterMs", 600000);   // it never goes down
    else if (backElsewhere)
        upgradetest::setParam(upgraded, "upgradeOfflineMs", 1500);
    else if (!none)
        upgradetest::setParam(upgraded, "upgradeOfflineMs", -1);        // it never comes back
    const std::string mac = upgraded->mac();
    const std::string oldAddress = upgraded->ip();
    const std::string newAddress = freeAddress(fleet, oldAddress);
    QVERIFY(!newAddress.empty());
    // Where the forged answers say the device is, and with which version.
    const bool ownAddress = forgery == QLatin1String("own row");
    // A MAC listed twice stops the chain before its first request.
    const bool uploadRefused = ownAddress;
    const std::string claimedAddress
        = ownAddress ? std::string() : freeAddressClaimed ? newAddress : bystander->ip();
    const std::string claimedVersion = forgery == QLatin1String("old version") ? kOldVersion : kNewVersion;

    // The chain device's key is pinned (by its MAC) before the chain.
    QVERIFY(pintest::probe(upgraded));
    const QByteArray pinBefore = KeyPinStore::pin(pintest::macOf(upgraded));
    QVERIFY(!pinBefore.isEmpty());

    // The LAN search list: each device with its own MAC (the forger's row
    // claims the chain device's MAC when its answer to that search did);
    // an unlisted bystander did not answer it.
    std::vector<sim::DevicePtr> answered{upgraded, forger};
    if (bystanderListed)
        answered.insert(answered.begin() + 1, bystander);
    QList<DeviceInfo*> listed;
    for (const sim::DevicePtr& one : answered)
        listed.append(faulttable::deviceFrom(one));
    if (ownAddress) {
        listed.back()->editRecord([&mac](SearchDevRsp& r) { qstrncpy(r.szMac, mac.c_str(), sizeof r.szMac); });
    }
    DeviceInfoMng::GetInstance()->replaceSearched(listed);
    DeviceInfo* device = listed.front();
    QCOMPARE(device->ipText(), QString::fromStdString(oldAddress));
    const Settings bystanderBefore = settingsOf(bystander);
    const Settings forgerBefore = settingsOf(forger);
    ChainPage page(upgraded);
    {
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        gWarnings.clear();
    }
    // Put back however the test ends: a check that fails returns early.
    gPreviousHandler = qInstallMessageHandler(collectWarnings);
    const std::shared_ptr<void> restoreHandler(nullptr, [](void*) {
        qInstallMessageHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
    });
    if (forgery == QLatin1String("always"))
        forge(forger, mac, claimedAddress, claimedVersion);
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->firmwarePath = m_newFirmware;
    device->watchIfUnset(PageAutoUpgrade, &page);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device);
    Contacts upgradedAway;
    if (uploadRefused) {
        forge(forger, mac, claimedAddress, claimedVersion);
    } else if (forgery != QLatin1String("always") && !none) {
        // Only while the device is away (or once it is back elsewhere).
        QTRY_VERIFY_WITH_TIMEOUT(upgradetest::upgradeCount(upgraded) == 1 && !upgraded->isOnline(), 20000);
        if (backElsewhere) {
            std::string error;
            QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
            QTRY_VERIFY_WITH_TIMEOUT(upgraded->isOnline(), 10000);
        }
        upgradedAway = contactsOf(upgraded);
        // The old version counts only once a look or a round missed the
        // device: the forger keeps still until a round did.
        if (forgery == QLatin1String("old version"))
            QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusSearchingAgain) >= 1, 20000);
        forge(forger, mac, claimedAddress, claimedVersion);
    }
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 60000);

    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    // Nothing reaches a device after the chain gave up: give a late restore
    // time to show.
    QTest::qWait(500);
    // The chain device's pin is its own key's: no other device's key took
    // its place under the upgrade's renewal (a restore gone to the device
    // itself renews it with its own new key).
    if (!none)
        QCOMPARE(KeyPinStore::pin(pintest::macOf(upgraded)), pinBefore);
    QCOMPARE(resetCount(bystander), 0);
    QVERIFY2(settingsOf(bystander) == bystanderBefore, contactText(contactsOf(bystander)).constData());
    QVERIFY2(settingsOf(forger) == forgerBefore, contactText(contactsOf(forger)).constData());
    QCOMPARE(device->ipText(), QString::fromStdString(oldAddress));
    const int final = page.reports().last().status;
    if (none) {
        // Back at its own address: restored there, and the firmware cell
        // shows the version it reported there.
        QCOMPARE(final, int(DevStatusSucceeded));
        QCOMPARE(resetCount(upgraded), 1);
        QCOMPARE(device->softwareVersion(), QString::fromLatin1(kNewVersion));
        QVERIFY(faulttable::retireAll());
        return;
    }
    QCOMPARE(resetCount(upgraded), 0);
    // Never seen back at its own address: the firmware cell keeps what the
    // device reported there, whatever the forged answers claimed.
    QCOMPARE(device->softwareVersion(), QString::fromLatin1(kOldVersion));
    const bool firmwareSent = upgradetest::upgradeCount(upgraded) == 1;
    if (uploadRefused)
        QVERIFY(!firmwareSent);
    else
        QVERIFY(firmwareSent);
    if (status >= 0)
        QCOMPARE(final, status);
    else if (status == -2)
        QCOMPARE(final, int(firmwareSent ? DevStatusClaimedAtSeveralAddresses : DevStatusMacAtSeveralAddresses));
    else
        QVERIFY2(final == DevStatusBackElsewhere || final == DevStatusClaimedAtSeveralAddresses
                     || final == DevStatusAddressHeldByOther,
                 qPrintable(QString::number(final)));
    QCOMPARE(page.countOf(DevStatusUpgradedFound), 0);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), final);
    // The row says why in its own text (not "no response"), with the
    // address or addresses; after the firmware went out, never the text
    // that says nothing was sent.
    const QHash<int, int> textOf{{DevStatusBackElsewhere, 318}, {DevStatusMacAtSeveralAddresses, 319},
                                 {DevStatusAddressHeldByOther, 320}, {DevStatusClaimedAtSeveralAddresses, 326}};
    QVERIFY2(textOf.contains(final), qPrintable(QString::number(final)));
    const int text = textOf.value(final);
    const QString shown = device->statusText(StatusAutoUpgrade);
    QVERIFY2(!shown.contains(GetText(271)), qPrintable(shown));
    if (status == DevStatusBackElsewhere || status == DevStatusAddressHeldByOther)
        QVERIFY2(shownWithNote(shown, text, QString::fromStdString(claimedAddress)), qPrintable(shown));
    if (status == DevStatusClaimedAtSeveralAddresses || status == DevStatusMacAtSeveralAddresses || status == -2) {
        const QString both = QString::fromStdString(oldAddress + ", " + (ownAddress ? forger->ip() : bystander->ip()));
        QVERIFY2(shownWithNote(shown, text, both), qPrintable(shown));
    }
    // Nothing reached the chain device since it went away.
    if (forgery != QLatin1String("always") && !uploadRefused)
        QVERIFY2(contactsOf(upgraded) == upgradedAway, contactText(contactsOf(upgraded)).constData());
    {
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        const QStringList said
            = gWarnings.filter(uploadRefused ? QStringLiteral("Nothing was sent") : QStringLiteral("ends without restoring"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.front().contains(reason), qPrintable(said.front()));
    }
    QVERIFY(faulttable::retireAll());
}

void TestAutoUpgradeChain::endingsAfterTheFirmwareSaySo_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("status");   // the row's final status; its text is the status's text
    QTest::addColumn<bool>("newVersionShown");   // the firmware cell shows the new version
    for (int protocol : {0, 1}) {
        const QByteArray road = protocol == 0 ? "HTTP road: " : "network SDK road: ";
        // Away for good; an answer claims its MAC at an address where
        // nothing else answers.
        QTest::newRow(road + "claimed only at another address")
            << protocol << "elsewhere" << int(DevStatusBackElsewhere) << false;
        // Away for good; another device took its old address, and an
        // answer claims its MAC at that address.
        QTest::newRow(road + "claimed at its old address, now another device's")
            << protocol << "taken over" << int(DevStatusAddressHeldByOther) << false;
        // Away for good; an answer from elsewhere names the device's own
        // address (and a version of its own): the restore's login there
        // finds nobody, and the row says that nothing answered.
        QTest::newRow(road + "its own address named from elsewhere while it is away")
            << protocol << "own address" << int(DevStatusRestoreNoAnswer) << false;
        // Back at its address with the new firmware; an answer claims its
        // MAC at another address too.
        QTest::newRow(road + "back at its address, also claimed elsewhere")
            << protocol << "back, claimed elsewhere" << int(DevStatusClaimedAtSeveralAddresses) << true;
        // Away for good; an answer claims its MAC at forty addresses: the
        // row names five and counts the rest the chain kept.
        QTest::newRow(road + "claimed at forty addresses")
            << protocol << "spread" << int(DevStatusClaimedAtSeveralAddresses) << false;
    }
}

// The chain's endings once its firmware went to the device's address: the
// row's text says so, says that the defaults were not restored and why, and
// names an address only as what an answer claimed; the firmware cell shows
// the version that the device reported at its own address. Nothing more
// reaches the chain device, the device at any claimed address or the
// forger, and the chain device's pin stays its own key's.
void TestAutoUpgradeChain::endingsAfterTheFirmwareSaySo()
{
    QFETCH(int, protocol);
    QFETCH(QString, ending);
    QFETCH(int, status);
    QFETCH(bool, newVersionShown);
    configure(0, protocol, QStringLiteral("Preset#2"));
    const bool comesBack = ending == QLatin1String("back, claimed elsewhere");
    // Back within the wait, the device is seen back at its address before
    // the first round ends, whatever the forger's answers do meanwhile.
    ShortChain chain(comesBack ? 0.3 : 0.1);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    spec.https = true;
    applyRestart(spec, {0, comesBack ? 300 : -1, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 3, spec), qPrintable(fleet.error));
    const sim::DevicePtr upgraded = fleet.devices.at(0);
    const sim::DevicePtr bystander = fleet.devices.at(1);
    const sim::DevicePtr forger = fleet.devices.at(2);
    const std::string mac = upgraded->mac();
    const std::string oldAddress = upgraded->ip();
    // Where the device moves to make room, and where the claims go: the
    // first of the fleet block's ".250." addresses, none of which the fleet
    // holds (the forty claims take the next ones).
    const std::string newAddress = freeAddress(fleet, oldAddress);
    QVERIFY(!newAddress.empty());
    const std::string claimed = newAddress;
    QVERIFY(pintest::probe(upgraded));
    const QByteArray pinBefore = KeyPinStore::pin(pintest::macOf(upgraded));
    QVERIFY(!pinBefore.isEmpty());

    // The user's search listed the three devices, each with its own MAC.
    QList<DeviceInfo*> listed;
    for (const sim::DevicePtr& one : {upgraded, bystander, forger})
        listed.append(faulttable::deviceFrom(one));
    DeviceInfoMng::GetInstance()->replaceSearched(listed);
    DeviceInfo* device = listed.front();
    const Settings forgerBefore = settingsOf(forger);
    ChainPage page(upgraded);
    if (comesBack)   // with the version it had, from the start
        forge(forger, mac, claimed, kOldVersion);
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->firmwarePath = m_newFirmware;
    device->watchIfUnset(PageAutoUpgrade, &page);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device);
    // The firmware went out, and the device restarts.
    QTRY_VERIFY_WITH_TIMEOUT(upgradetest::upgradeCount(upgraded) == 1 && !upgraded->isOnline(), 20000);
    const Contacts upgradedAway = contactsOf(upgraded);
    Settings bystanderBefore = settingsOf(bystander);
    std::string note;
    if (ending == QLatin1String("elsewhere")) {
        forge(forger, mac, claimed);
        note = claimed;
    } else if (ending == QLatin1String("taken over")) {
        std::string error;
        QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
        QVERIFY2(bystander->changeAddress(oldAddress, 0, 0, &error), error.c_str());
        bystanderBefore = settingsOf(bystander);
        // Two rounds of the chain's search hear the other device at the old
        // address before the forger claims the MAC there.
        const int rounds = page.countOf(DevStatusSearchingAgain);
        QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusSearchingAgain) >= rounds + 2, 20000);
        QCOMPARE(page.doneCount(), 0);
        forge(forger, mac, oldAddress);
        note = oldAddress;
    } else if (ending == QLatin1String("own address")) {
        forge(forger, mac, oldAddress, "V7.7.7");
    } else if (ending == QLatin1String("spread")) {
        forger->withState([&](sim::DeviceState& s) {
            s.behaviour.searchClaimSpread = 39;
            return 0;
        });
        forge(forger, mac, claimed);
        // Of the sixteen addresses the chain keeps, five named by number, the
        // other eleven counted, and a sign that more answered.
        const QString first = QString::fromStdString(claimed);
        QStringList named;
        for (int i = 0; i < 5; ++i)
            named << addressAfter(first, i);
        named << QStringLiteral("+11\u2026");
        note = named.join(QStringLiteral(", ")).toStdString();
    } else {
        note = oldAddress + ", " + claimed;
    }
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    // Nothing reaches a device after the chain ended: give a late login or
    // restore time to show.
    QTest::qWait(500);

    QCOMPARE(page.reports().last().status, status);
    QCOMPARE(page.countOf(DevStatusSucceeded), 0);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), status);
    const QHash<int, int> textOf{{DevStatusBackElsewhere, 318}, {DevStatusAddressHeldByOther, 320},
                                 {DevStatusClaimedAtSeveralAddresses, 326}, {DevStatusRestoreNoAnswer, 365}};
    const int text = textOf.value(status);
    const QString shown = device->statusText(StatusAutoUpgrade);
    if (note.empty())
        QCOMPARE(shown, GetText(text));
    else
        QVERIFY2(shownWithNote(shown, text, QString::fromStdString(note)), qPrintable(shown));
    // The firmware cell: the version the device reported at its own
    // address, never one an answer from elsewhere claimed.
    QCOMPARE(device->softwareVersion(), QString::fromLatin1(newVersionShown ? kNewVersion : kOldVersion));

    // The firmware went to the chain device, and nothing since: no login, no
    // restore (where an answer named its own address, the restore's login
    // went there and found it still away).
    QCOMPARE(upgradetest::upgradeCount(upgraded), 1);
    QCOMPARE(upgradetest::software(upgraded), std::string(kNewVersion));
    QCOMPARE(resetCount(upgraded), 0);
    const Contacts upgradedAfter = contactsOf(upgraded);
    QVERIFY2(upgradedAfter.logins == upgradedAway.logins
                 && (ending == QLatin1String("own address")
                     || (upgradedAfter.failedLogins == upgradedAway.failedLogins
                         && upgradedAfter.sdkConnections == upgradedAway.sdkConnections)),
             contactText(upgradedAfter).constData());
    // The upload session's web logout may come late, and where another
    // device took the address it lands there, refused; nothing else reaches
    // the other device or the forger.
    Settings bystanderAfter = settingsOf(bystander);
    QVERIFY(bystanderAfter.logouts - bystanderBefore.logouts <= 1);
    bystanderAfter.logouts = bystanderBefore.logouts;
    QVERIFY2(bystanderAfter == bystanderBefore,
             (settingsText(bystanderBefore) + " -> " + settingsText(bystanderAfter)).constData());
    QVERIFY2(settingsOf(forger) == forgerBefore, contactText(contactsOf(forger)).constData());
    QCOMPARE(KeyPinStore::pin(pintest::macOf(upgraded)), pinBefore);
    QCOMPARE(device->ipText(), QString::fromStdString(oldAddress));
    QVERIFY(faulttable::retireAll());
}

void TestAutoUpgradeChain::restoreHeldBackForAMacListedTwice_data()
{
    addRoadRows();
}

// Once the device was found, the lists came to hold its MAC at a second
// address (another row claims it): the restore, which would renew the key,
// is not sent on either road, and the row says that the firmware went out
// and the defaults were not restored, with both addresses - not that
// nothing was sent.
void TestAutoUpgradeChain::restoreHeldBackForAMacListedTwice()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    sim::DeviceSpec spec;
    applyRestart(spec, {});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    const sim::DevicePtr upgraded = fleet.devices.at(0);
    const sim::DevicePtr other = fleet.devices.at(1);
    QList<DeviceInfo*> listed{faulttable::deviceFrom(upgraded), faulttable::deviceFrom(other)};
    const std::string upgradedMac = upgraded->mac();
    listed.back()->editRecord(
        [&upgradedMac](SearchDevRsp& r) { qstrncpy(r.szMac, upgradedMac.c_str(), sizeof r.szMac); });
    DeviceInfoMng::GetInstance()->replaceSearched(listed);
    DeviceInfo* device = listed.front();
    const Settings otherBefore = settingsOf(other);
    ChainPage page(upgraded);
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->watchIfUnset(PageAutoUpgrade, &page);
    device->setOperation(OpAutoRestore);
    // The restore is a step of the chain under way, queued as the handler
    // queues it: past the gate that the chain passed at its start.
    runPoolTask([held = DeviceRef(device)] { DeviceInfo::reconnectTask(held.get()); });
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QTest::qWait(300);   // a late restore would show by now
    QCOMPARE(page.reports().last().status, int(DevStatusClaimedAtSeveralAddresses));
    const QString both = QString::fromStdString(upgraded->ip() + ", " + other->ip());
    QVERIFY2(shownWithNote(device->statusText(StatusAutoUpgrade), 326, both),
             qPrintable(device->statusText(StatusAutoUpgrade)));
    QCOMPARE(resetCount(upgraded), 0);
    QCOMPARE(resetCount(other), 0);
    QVERIFY2(settingsOf(other) == otherBefore, contactText(contactsOf(other)).constData());
    QCOMPARE(faulttable::deviceSessions(upgraded), 0);
    QVERIFY(faulttable::retireAll());
}

// The upload session's logout waits for a worker until the device has
// restarted away and another device took its address: the logout, which
// concerns the key the session was opened with, does not pin that device's
// key in the place of the upgraded device's (the upload made the pin expect
// a renewal), and nothing reaches the other device.
void TestAutoUpgradeChain::lateLogoutTakesNoRenewal()
{
    configure(0, 0, QStringLiteral("Preset#2"));
    ShortChain chain(0.05);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    spec.https = true;
    // An upload of some seconds: the pool is held while it runs.
    spec.behaviour.uploadBytesPerSecond = 4 * 1024;
    applyRestart(spec, {0, -1, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    const sim::DevicePtr upgraded = fleet.devices.at(0);
    const sim::DevicePtr bystander = fleet.devices.at(1);
    const std::string oldAddress = upgraded->ip();
    const std::string newAddress = freeAddress(fleet, oldAddress);
    QVERIFY(!newAddress.empty());
    QVERIFY(pintest::probe(upgraded));
    const QByteArray pinBefore = KeyPinStore::pin(pintest::macOf(upgraded));
    QVERIFY(!pinBefore.isEmpty());
    ChainPage page(upgraded);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(upgraded, m_newFirmware, &page));
    QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusAutoUpgrading) >= 1, 20000);
    std::unique_ptr<HeldPool> held(new HeldPool);
    QTRY_VERIFY_WITH_TIMEOUT(held->allHeld(), 5000);
    QVERIFY2(page.countOf(DevStatusUpgradeFinished) == 0, "the upload ended before the pool was held");
    // The firmware went out; the device restarts, and another device takes
    // its address while the session's logout waits.
    QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusUpgradeFinished) == 1 && !upgraded->isOnline(), 30000);
    std::string error;
    QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
    QVERIFY2(bystander->changeAddress(oldAddress, 0, 0, &error), error.c_str());
    const Settings bystanderBefore = settingsOf(bystander);
    held->release();
    QTRY_VERIFY_WITH_TIMEOUT(WorkThreadPool::instance()->queuedTaskCount() == 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QCOMPARE(KeyPinStore::pin(pintest::macOf(upgraded)), pinBefore);
    QVERIFY2(settingsOf(bystander) == bystanderBefore,
             (settingsText(bystanderBefore) + " -> " + settingsText(settingsOf(bystander))).constData());
    QCOMPARE(resetCount(bystander), 0);
}

// At the real pace, the chain after an upload takes the device back and
// opens the restore's session early enough that the restore's login (its
// reply bounded by the login time-out) comes while the device's new key is
// still expected.
void TestAutoUpgradeChain::chainBoundsFitTheRenewalWindow()
{
    ShortChain chain(1);
    // The search, then the restore's last start and a login (its reply and
    // connection within a minute of it), all inside the window.
    QVERIFY(DeviceInfo::loginReplyTimeout() < 60000);
    QVERIFY2(DeviceInfo::searchChainBound() < DeviceInfo::restoreStartBound(),
             qPrintable(QString::number(DeviceInfo::searchChainBound())));
    QVERIFY2(DeviceInfo::restoreStartBound() + 60000 <= KeyPinStore::kRenewalWindowMs,
             qPrintable(QString::number(DeviceInfo::restoreStartBound())));
    // The wait and the 61 rounds of at most one bound each fit in the search.
    QVERIFY(DeviceInfo::searchTimerInterval() + 61LL * DeviceInfo::searchRoundBound() < DeviceInfo::searchChainBound());
}

void TestAutoUpgradeChain::lateRestoreIsNotStarted_data()
{
    addRoadRows();
}

// The device is back, but its restore's login waits for a worker (a batch's
// other uploads hold them all) until its time after the upload is over: the
// chain then ends as failed and logs in nowhere, rather than meet the
// device's new key once its renewal is no longer expected.
void TestAutoUpgradeChain::lateRestoreIsNotStarted()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(0.01);   // the restore's last start 4.8 s after the upload
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {0, 200, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(simDevice, m_newFirmware, &page));
    // The upload's end reported: the chain's time runs since before now.
    QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusUpgradeFinished) == 1, 20000);
    QElapsedTimer sinceUpload;
    sinceUpload.start();
    std::unique_ptr<HeldPool> held(new HeldPool);
    QTRY_VERIFY_WITH_TIMEOUT(held->allHeld(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(page.countOf(DevStatusUpgradedFound) == 1, 20000);
    const Contacts before = contactsOf(simDevice);
    // Past the restore's last start, then the workers are free again.
    QTest::qWait(int(DeviceInfo::restoreStartBound() - sinceUpload.elapsed()) + 300);
    held->release();
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QTest::qWait(200);
    // The row says that the firmware went out and the defaults were not
    // restored, as the time for that was over.
    QCOMPARE(page.reports().last().status, int(DevStatusRestoreTimeOver));
    QCOMPARE(device->statusText(StatusAutoUpgrade), GetText(328));
    // No login and no connection (the upload session's closing may still
    // have reached it).
    const Contacts after = contactsOf(simDevice);
    QVERIFY2(after.logins == before.logins && after.failedLogins == before.failedLogins
                 && after.sdkConnections == before.sdkConnections,
             contactText(after).constData());
    QCOMPARE(resetCount(simDevice), 0);
    QCOMPARE(faulttable::deviceSessions(simDevice), 0);
}

DCT_TEST_MAIN_SHARED(TestAutoUpgradeChain)
#include "tst_autoupgradechain.moc"
