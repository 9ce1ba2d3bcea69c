// The automatic upgrade's chain through the device's event handler against
// the simulated fleet, on both roads: the device is taken as back only once
// it restarted (a device still up at the first search, one reinstalling the
// same version, one back with the same version before the wait is over, one
// whose restart of a second falls within the wait, one
// coming back with its MAC in another letter case; one that never goes down
// is never taken as back), forged search answers restore nothing, a
// second run on the same device object searches again, the upload results
// that end a run, a login whose start fails, the restore over the road of
// the session held, search rounds that never send their end marker, and the
// device side's restart.

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/PinTestSupport.h"
#include "AutoUpgradeTestSupport.h"
#include "DeviceEvents.h"
#include "KeyPinStore.h"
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
    void restoreGoesToTheAddressOfTheSighting_data();
    void restoreGoesToTheAddressOfTheSighting();
    void shortRestartWithinTheWaitIsSeen_data();
    void shortRestartWithinTheWaitIsSeen();
    void forgedAnswerRestoresNothing_data();
    void forgedAnswerRestoresNothing();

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
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("dropAfterMs");
    QTest::addColumn<int>("offlineMs");
    QTest::addColumn<bool>("sameVersion");
    QTest::addColumn<QString>("macCase");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("noEndMarker");   // no search round sends its end marker
    for (int protocol : {0, 1}) {
        const QByteArray road = protocol == 0 ? "HTTP road: " : "network SDK road: ";
        QTest::newRow(road + "restarts at once") << protocol << 0 << 300 << false << QString() << false << false;
        QTest::newRow(road + "still up at the first search")
            << protocol << 700 << 300 << false << QString() << false << false;
        QTest::newRow(road + "same version again, still up at the first search")
            << protocol << 700 << 300 << true << QString() << false << false;
        // Away and back before the 200 ms wait is over, with the version it
        // had: the restart is seen during the wait.
        QTest::newRow(road + "same version again, back within the wait")
            << protocol << 0 << 100 << true << QString() << false << false;
        QTest::newRow(road + "back with its MAC in lower case")
            << protocol << 0 << 300 << false << "lower" << false << false;
        QTest::newRow(road + "still up at the first search, rounds without an end marker")
            << protocol << 700 << 300 << false << QString() << false << true;
    }
    // The firmware and then the restore renew the device's key: the chain's
    // own session after the upload, and the next one after the chain, work.
    QTest::newRow("HTTP road: HTTPS device, still up at the first search")
        << 0 << 700 << 300 << false << QString() << true << false;
    QTest::newRow("HTTP road: HTTPS device, restarts at once")
        << 0 << 0 << 300 << false << QString() << true << false;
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
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(kScale);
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
    QVERIFY2(found.epoch >= 1 && found.online, "found before it restarted");
    QCOMPARE(found.software, std::string(sameVersion ? kOldVersion : kNewVersion));
    if (dropAfterMs > 0)
        QVERIFY(page.countOf(DevStatusSearchingAgain) >= 1);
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
    QCOMPARE(faulttable::deviceSessions(simDevice), 0);
    if (!https)
        return;
    // The restore went out: a renewal is expected before the run counts as
    // done. On a loaded machine a connection since (the session's closing)
    // may already have made it: the pin then holds the device's new key.
    QTRY_VERIFY_WITH_TIMEOUT(pintest::renewalExpected(simDevice)
                                 || (simDevice->isOnline() && pintest::probe(simDevice)),
                             10000);
    QVERIFY(!KeyPinStore::pin(pintest::macOf(simDevice)).isEmpty());
    // The next session after the chain: a restore of every group.
    QTRY_VERIFY_WITH_TIMEOUT(simDevice->isOnline() && resetCount(simDevice) == 1, 10000);
    QTest::qWait(300);   // the restore's restart
    QTRY_VERIFY_WITH_TIMEOUT(simDevice->isOnline(), 10000);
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
void TestAutoUpgradeChain::deviceThatNeverRestartsIsNotBack()
{
    QFETCH(int, protocol);
    configure(0, protocol, QStringLiteral("Preset#2"));
    ShortChain chain(kScale);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
    applyRestart(spec, {600000, 300, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr simDevice = fleet.devices.front();
    ChainPage page(simDevice);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(simDevice, m_sameFirmware, &page));
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 60000);
    QCOMPARE(page.reports().last().status, int(DevStatusUpgradedNotFound));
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
    QVERIFY2(status == DevStatusSessionFailed || status == DevStatusLoginInvalid, qPrintable(QString::number(status)));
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

void TestAutoUpgradeChain::restoreGoesToTheAddressOfTheSighting_data()
{
    addRoadRows();
}

// The upgraded device comes back on another address (as with DHCP) and
// another device of the site now holds its old one: the restore goes to the
// address the device answered the search from, and the other device keeps
// its settings.
void TestAutoUpgradeChain::restoreGoesToTheAddressOfTheSighting()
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
    // A free address of the fleet's own block for the device's return.
    const std::string block = oldAddress.substr(0, oldAddress.find('.', 4) + 1);
    std::string newAddress;
    for (int host = 1; host < 250 && newAddress.empty(); ++host) {
        const std::string candidate = block + "250." + std::to_string(host);
        if (!fleet.fleet->findByIp(candidate))
            newAddress = candidate;
    }
    QVERIFY(!newAddress.empty());

    ChainPage page(upgraded);
    QScopedPointer<DeviceInfo, IdleDeleter> device(startChain(upgraded, m_newFirmware, &page));
    // It took the firmware and is away restarting: it comes back elsewhere,
    // and the other device moves onto its old address.
    QTRY_VERIFY_WITH_TIMEOUT(upgradetest::upgradeCount(upgraded) == 1 && !upgraded->isOnline(), 20000);
    std::string error;
    QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
    QVERIFY2(bystander->changeAddress(oldAddress, 0, 0, &error), error.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 30000);

    QCOMPARE(page.reports().last().status, int(DevStatusSucceeded));
    QCOMPARE(resetCount(upgraded), 1);
    QCOMPARE(resetCount(bystander), 0);
    QCOMPARE(device->ipText(), QString::fromStdString(newAddress));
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
    QCOMPARE(faulttable::deviceSessions(simDevice), 0);
}

namespace {

// What a restore (or any other change the chain could make) would leave on
// a device.
struct Settings {
    std::string ip, mask, gateway, name, password;
    unsigned epoch = 0;
    int loginsAccepted = 0;
    Json::Value resets, lastReset;
    bool operator==(const Settings& o) const
    {
        return ip == o.ip && mask == o.mask && gateway == o.gateway && name == o.name && password == o.password
            && epoch == o.epoch && loginsAccepted == o.loginsAccepted && resets == o.resets && lastReset == o.lastReset;
    }
};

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
    out.resets = s.params["resets"];
    out.lastReset = s.params["lastReset"];
    return out;
}

// The forger's answers claim the chain device's MAC and the new version at
// the bystander's address.
void forge(const sim::DevicePtr& forger, const std::string& mac, const std::string& address)
{
    forger->withState([&](sim::DeviceState& s) {
        s.behaviour.searchClaimMac = mac;
        s.behaviour.searchClaimIp = address;
        s.behaviour.searchClaimSoftware = kNewVersion;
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

void TestAutoUpgradeChain::forgedAnswerRestoresNothing_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("forgery");
    QTest::addColumn<QString>("reason");   // in the diagnostic
    for (int protocol : {0, 1}) {
        const QByteArray road = protocol == 0 ? "HTTP road: " : "network SDK road: ";
        QTest::newRow(road + "forged from the start, the device still answers at its old address")
            << protocol << "always" << "still at its old address";
        QTest::newRow(road + "forged while the device is away (it never comes back)")
            << protocol << "while away" << "the address of the listed device";
        QTest::newRow(road + "forged once the device is back elsewhere")
            << protocol << "once back elsewhere" << "and also at";
    }
}

// A fleet device answers searches with the chain device's MAC, the new
// version and a listed bystander's address. The chain ends with a failure
// status and no restore goes anywhere: the bystander (and every other
// device) keeps its settings.
void TestAutoUpgradeChain::forgedAnswerRestoresNothing()
{
    QFETCH(int, protocol);
    QFETCH(QString, forgery);
    QFETCH(QString, reason);
    configure(0, protocol, QStringLiteral("Preset#2"));
    const bool backElsewhere = forgery == QLatin1String("once back elsewhere");
    // Back elsewhere, the device must be seen at its new address within
    // the wait, so that the forged answers come after its own.
    ShortChain chain(backElsewhere ? 0.5 : 0.1);
    sim::DeviceSpec spec;
    spec.software = kOldVersion;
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
    else
        upgradetest::setParam(upgraded, "upgradeOfflineMs", -1);        // it never comes back
    const std::string oldAddress = upgraded->ip();
    const std::string block = oldAddress.substr(0, oldAddress.find('.', 4) + 1);
    std::string newAddress;
    for (int host = 1; host < 250 && newAddress.empty(); ++host) {
        const std::string candidate = block + "250." + std::to_string(host);
        if (!fleet.fleet->findByIp(candidate))
            newAddress = candidate;
    }
    QVERIFY(!newAddress.empty());
    const Settings bystanderBefore = settingsOf(bystander);
    const Settings forgerBefore = settingsOf(forger);

    // The LAN search list holds all three, each with its own MAC.
    const QList<DeviceInfo*> listed = faulttable::publish(fleet.devices);
    DeviceInfo* device = listed.front();
    ChainPage page(upgraded);
    {
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        gWarnings.clear();
    }
    gPreviousHandler = qInstallMessageHandler(collectWarnings);
    if (forgery == QLatin1String("always"))
        forge(forger, upgraded->mac(), bystander->ip());
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    device->firmwarePath = m_newFirmware;
    device->watchIfUnset(PageAutoUpgrade, &page);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeTask, device);
    if (forgery != QLatin1String("always")) {
        QTRY_VERIFY_WITH_TIMEOUT(upgradetest::upgradeCount(upgraded) == 1 && !upgraded->isOnline(), 20000);
        if (backElsewhere) {
            std::string error;
            QVERIFY2(upgraded->changeAddress(newAddress, 0, 0, &error), error.c_str());
            QTRY_VERIFY_WITH_TIMEOUT(upgraded->isOnline(), 10000);
        }
        forge(forger, upgraded->mac(), bystander->ip());
    }
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() == 1, 60000);
    qInstallMessageHandler(gPreviousHandler);
    gPreviousHandler = nullptr;

    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    // Nothing reaches a device after the chain gave up: give a late restore
    // time to show.
    QTest::qWait(500);
    QCOMPARE(resetCount(bystander), 0);
    QVERIFY(settingsOf(bystander) == bystanderBefore);
    QVERIFY(settingsOf(forger) == forgerBefore);
    QCOMPARE(resetCount(upgraded), 0);
    QCOMPARE(page.reports().last().status, int(DevStatusAnswerFromAnotherDevice));
    QCOMPARE(page.countOf(DevStatusUpgradedFound), 0);
    QCOMPARE(device->statusOf(StatusAutoUpgrade), int(DevStatusAnswerFromAnotherDevice));
    QCOMPARE(device->ipText(), QString::fromStdString(oldAddress));
    {
        std::lock_guard<std::mutex> lock(gWarningsMutex);
        const QStringList said = gWarnings.filter(QStringLiteral("ends without restoring"));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.front().contains(reason), qPrintable(said.front()));
        QVERIFY2(said.front().contains(QString::fromStdString(bystander->ip())), qPrintable(said.front()));
    }
    QVERIFY(faulttable::retireAll());
}

QTEST_MAIN(TestAutoUpgradeChain)
#include "tst_autoupgradechain.moc"
