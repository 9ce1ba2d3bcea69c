// Where a key renewal is taken. The program made a pinned HTTPS device renew
// its key over the device API (a firmware upgrade, a restore of every
// category, a factory reset), and its pin waits for the new key. Another
// host then answers the search with that device's MAC at its own address:
// an HTTPS job on that row sends the host nothing (no login, no request, no
// firmware), the host does not restart, and the device's pin stays as it
// was. The device itself, back at its address with its new key, still gets
// its pin renewed by its next job.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <map>

#include "../common/DeviceTrace.h"
#include "../common/PinTestSupport.h"
#include "../device/DeviceTestSupport.h"
#include "MacAddress.h"
#include "MaintenanceTestSupport.h"
#include "SearchRecords.h"

using namespace maintenance;

namespace {

constexpr int kBoundMs = 30000;
constexpr int kAwayMs = 120000;

enum Work { Upgrade, RestoreEveryCategory, FactoryReset };
enum Job { Reboot, UpgradeJob };

// Statuses a job shows on its way, before its final one.
const QSet<int> kPending = {DevStatusWaiting, DevStatusSessionOpen, DevStatusRestoreSent, DevStatusTokenAccepted,
                            DevStatusUpgrading};

using devicetrace::Received;
using devicetrace::receivedBy;

// A row as the search reports the device: what it answers, its claims included.
DeviceInfo* rowAsSearched(const sim::DevicePtr& device)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    sim::answerAs(device->snapshot(), 0, [&](const sim::DeviceState& answer) {
        sim::fillSearchRecord(answer, &record, true);
        return 0;
    });
    auto* row = new DeviceInfo(nullptr);
    row->setSearchRecord(&record, false);
    return row;
}

} // namespace

class TestRenewalPlace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void renewalOnlyWhereTheKeyWasSeen_data();
    void renewalOnlyWhereTheKeyWasSeen();

private:
    // Runs one job on the row and waits (bounded) until the row is idle with
    // the job's final status in its column; that status, -1 past the bound.
    int runJob(DeviceInfo* row, int job, int work = -1);

    Environment m_env;
    QTemporaryDir m_files;
    QString m_firmware;
    testsupport::RecordingPage m_upgradePage{PageUpgrade};
    testsupport::RecordingPage m_recoveryPage{PageRecovery};
    testsupport::RecordingPage m_rebootPage{PageReboot};
};

void TestRenewalPlace::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    QVERIFY(m_files.isValid());
    m_firmware = m_files.filePath(QStringLiteral("IPC_V9.9.9.sw"));
    QFile out(m_firmware);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("FWVER=V9.9.9\n" + QByteArray(128 * 1024, 'f'));
}

void TestRenewalPlace::cleanupTestCase()
{
    m_env.finish();
}

void TestRenewalPlace::init()
{
    // The device API road.
    QVERIFY(m_env.use(0, 0));
    m_env.beginTest();
}

void TestRenewalPlace::cleanup()
{
    QVERIFY(m_env.endTest());
}

int TestRenewalPlace::runJob(DeviceInfo* row, int job, int work)
{
    row->watchIfUnset(PageUpgrade, &m_upgradePage);
    row->watchIfUnset(PageRecovery, &m_recoveryPage);
    row->watchIfUnset(PageReboot, &m_rebootPage);
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    int kind = StatusCurrent;
    void (*task)(void*) = nullptr;
    testsupport::RecordingPage* page = nullptr;
    if (work == Upgrade || job == UpgradeJob) {
        row->firmwarePath = m_firmware;
        kind = StatusUpgrade;
        task = &DeviceInfo::upgradeTask;
        page = &m_upgradePage;
    } else if (work == RestoreEveryCategory) {
        pintest::chooseEveryCategory(row);
        kind = StatusRecovery;
        task = &DeviceInfo::restoreDefaultsTask;
        page = &m_recoveryPage;
    } else if (work == FactoryReset) {
        row->setFactoryResetType(2);
        kind = StatusRecovery;
        task = &DeviceInfo::factoryResetTask;
        page = &m_recoveryPage;
    } else {
        kind = StatusReboot;
        task = &DeviceInfo::rebootTask;
        page = &m_rebootPage;
    }
    row->setSlotStatus(kind, DevStatusWaiting);
    const int reportsBefore = page->count();
    const int doneBefore = page->doneCount();
    if (!DeviceInfo::submitTask(task, row))
        return -1;
    const bool ended = QTest::qWaitFor(
        [&] {
            // The upgrade tells its page once, at its end, that it is done.
            const bool told = kind == StatusUpgrade ? page->doneCount() > doneBefore : page->count() > reportsBefore;
            return told && !row->isInUse() && !kPending.contains(row->statusOf(kind));
        },
        kBoundMs);
    return ended ? row->statusOf(kind) : -1;
}

void TestRenewalPlace::renewalOnlyWhereTheKeyWasSeen_data()
{
    QTest::addColumn<int>("work");   // what the program made the device do over the device API
    QTest::addColumn<int>("job");    // the HTTPS job on the row that claims the device's MAC
    QTest::newRow("upgrade, then a reboot of the forged row") << int(Upgrade) << int(Reboot);
    QTest::newRow("upgrade, then an upgrade of the forged row") << int(Upgrade) << int(UpgradeJob);
    QTest::newRow("restore of every category, then a reboot of the forged row")
        << int(RestoreEveryCategory) << int(Reboot);
    QTest::newRow("restore of every category, then an upgrade of the forged row")
        << int(RestoreEveryCategory) << int(UpgradeJob);
    QTest::newRow("factory reset, then a reboot of the forged row") << int(FactoryReset) << int(Reboot);
    QTest::newRow("factory reset, then an upgrade of the forged row") << int(FactoryReset) << int(UpgradeJob);
}

void TestRenewalPlace::renewalOnlyWhereTheKeyWasSeen()
{
    QFETCH(int, work);
    QFETCH(int, job);
    // The device stays away after the work, until the test brings it back:
    // no request of the work's own end meets its new key before the forger
    // is asked.
    sim::DeviceSpec spec = quickDevice(kAwayMs);
    spec.https = true;
    spec.webPort = 443;
    spec.software = "V1.0.0";
    spec.params["upgradeOfflineMs"] = kAwayMs;
    TestFleet fleet;
    QVERIFY(fleet.start({spec, spec}));
    const sim::DevicePtr victim = fleet.devices[0];
    const sim::DevicePtr forger = fleet.devices[1];
    const QByteArray mac = pintest::macOf(victim);
    // The forger answers searches with the victim's MAC, from its own
    // address, and shows a key of its own.
    forger->withState([&](sim::DeviceState& s) { return s.behaviour.searchClaimMac = victim->mac(), 0; });
    QVERIFY(pintest::tlsKeyOf(forger) != pintest::tlsKeyOf(victim));
    KeyPinStore::forget(mac);
    QVERIFY(pintest::probe(victim));
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    const pintest::KeyMoment oldKey = pintest::momentOf(victim);

    // The program's own work on the victim, its row alone in the lists.
    DeviceInfo* victimRow = faulttable::publish({victim})[0];
    const int done = runJob(victimRow, -1, work);
    QCOMPARE(done, work == Upgrade ? int(DevStatusUpgradeFinished) : int(DevStatusSucceeded));
    // Away, restarting with a new key.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const sim::DeviceState s = victim->snapshot();
            return !s.online && s.epoch != oldKey.epoch && s.tlsKeyPem != oldKey.key;
        },
        kBoundMs));
    const QByteArray markedLine = pintest::pinLineOf(canonicalMac(mac));
    QVERIFY2(markedLine.contains("\tseen\t" + QByteArray::fromStdString(victim->ip())), markedLine.constData());
    QVERIFY(pintest::renewalExpected(victim));

    // The forger's row alone in the lists: the victim's MAC at the forger's address.
    DeviceInfo* forgedRow = rowAsSearched(forger);
    QVERIFY(sameMac(forgedRow->macAddress(), QString::fromLatin1(mac)));
    QCOMPARE(forgedRow->ipText(), QString::fromStdString(forger->ip()));
    DeviceInfoMng::GetInstance()->replaceSearched({forgedRow});
    const Received before = receivedBy(forger);
    const int forgedStatus = runJob(forgedRow, job);
    QVERIFY(forgedStatus != -1);
    QVERIFY(forgedStatus != DevStatusRebootAccepted && forgedStatus != DevStatusUpgradeFinished);
    QTest::qWait(300);   // a late request or restart would show by now
    const Received after = receivedBy(forger);
    QCOMPARE(after.logins, before.logins);
    QCOMPARE(after.apiRequests, before.apiRequests);
    QVERIFY(after.byRoute == before.byRoute);
    QCOMPARE(after.epoch, before.epoch);
    QVERIFY(after.key == before.key);
    QCOMPARE(after.reboots, before.reboots);
    QCOMPARE(after.upgrades, before.upgrades);
    QCOMPARE(after.resets, before.resets);
    // The victim's pin, and its mark for its own return, as they were.
    QCOMPARE(pintest::pinLineOf(canonicalMac(mac)), markedLine);
    QCOMPARE(KeyPinStore::pin(mac), oldPin);

    // The victim back at its address, its own row again: its next job meets
    // its new key there, and that key replaces the pin.
    setParam(victim, "rebootOfflineMs", 300);
    victim->comeOnline();
    QVERIFY(pintest::waitListening(victim));
    DeviceInfo* backRow = faulttable::publish({victim})[0];
    const Received victimBefore = receivedBy(victim);
    QCOMPARE(runJob(backRow, Reboot), int(DevStatusRebootAccepted));
    const Received victimAfter = receivedBy(victim);
    QCOMPARE(victimAfter.logins, victimBefore.logins + 1);
    QCOMPARE(victimAfter.reboots, victimBefore.reboots + 1);
    const QByteArray newPin = KeyPinStore::pin(mac);
    QVERIFY(!newPin.isEmpty());
    QVERIFY(newPin != oldPin);
    QVERIFY(!pintest::renewalExpected(victim));
    QVERIFY(backOnline(victim));
    QVERIFY(pintest::waitListening(victim));
    HttpClient check;
    QVERIFY(pintest::probe(victim, &check));
    QCOMPARE(check.checkedPin(), newPin);
}

QTEST_MAIN(TestRenewalPlace)
#include "tst_renewalplace.moc"
