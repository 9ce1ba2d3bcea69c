// The device lists come into doubt while work is already under way: a
// forger's answer claims the device's MAC at its own address after the job
// gate let the work start.
//   - Between a job's login and its change: a change that makes the device
//     renew its key (the firmware, the restore of every group) is held back,
//     and the row says that the login went out and the change did not.
//   - Between a job's login and its next request on a row whose MAC field
//     names nothing (another MAC heard at its address, the device's other
//     row moved by the program): the job goes on with the identity the gate
//     judged, checked against the device's pin; nothing is pinned under the
//     address.
//   - Between the login page's click (or the panel's range query being
//     queued) and the worker's request: the gate is asked again right before
//     the request, and nothing reaches the device.
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/HeldPool.h"
#include "../common/PinTestSupport.h"
#include "../maintenance/MaintenanceTestSupport.h"
#include "DeviceConfig.h"
#include "DeviceDefs.h"
#include "DeviceInfoMng.h"
#include "LanguageTable.h"
#include "LoginFrame.h"
#include "MacAddress.h"
#include "SearchRecords.h"
#include "ZNDevice.h"

namespace {

constexpr int kBoundMs = 30000;

using devicetrace::Received;
using devicetrace::receivedBy;

// The search's row of a fleet device, claiming mac when one is given.
DeviceInfo* rowOf(const sim::DevicePtr& device, const std::string& mac = std::string())
{
    const sim::DeviceState state = device->snapshot();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    sim::fillSearchRecord(state, &record, true);
    if (!mac.empty())
        qstrncpy(record.szMac, mac.c_str(), sizeof record.szMac);
    auto* row = new DeviceInfo(nullptr);
    row->setSearchRecord(&record, false);
    return row;
}

QString bothAddresses(const sim::DevicePtr& own, const sim::DevicePtr& other)
{
    return QString::fromStdString(own->ip() + ", " + other->ip());
}

int sdkConnections(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; });
}

} // namespace

class TestDoubtMeanwhile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void doubtAfterTheLoginHoldsBackTheChange_data();
    void doubtAfterTheLoginHoldsBackTheChange();
    void loginAsksTheGateOnTheWorker_data();
    void loginAsksTheGateOnTheWorker();
    void rangeQueryAsksTheGateOnTheWorker();
    void jobKeepsTheIdentityTheGateJudged_data();
    void jobKeepsTheIdentityTheGateJudged();

private:
    // The lists: the victim's row, and the forger's row claiming its MAC
    // when forged (the victim's row stays the same object).
    void list(bool forged);

    maintenance::Environment m_env;
    QTemporaryDir m_files;
    QString m_firmware;
    std::unique_ptr<maintenance::TestFleet> m_fleet;
    sim::DevicePtr m_victim;
    sim::DevicePtr m_forger;
    DeviceInfo* m_victimRow = nullptr;
};

void TestDoubtMeanwhile::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(m_env.use(0, 1));
    m_firmware = m_files.filePath(QStringLiteral("IPC_V9.9.9.sw"));
    QFile file(m_firmware);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("FWVER=V9.9.9\n" + QByteArray(32 * 1024, 'f'));
    file.close();
}

void TestDoubtMeanwhile::init()
{
    // A fleet of each test's own: a change that went out leaves no trace
    // in the next. Each device has a key of its own; the victim's is pinned.
    sim::DeviceSpec spec;
    spec.https = true;
    spec.webPort = 443;
    m_fleet = std::make_unique<maintenance::TestFleet>();
    QVERIFY(m_fleet->start({spec, spec}));
    m_victim = m_fleet->devices[0];
    m_forger = m_fleet->devices[1];
    ZNDevice::setLoginReplyTimeout(0);
    // The pins as the program reads them at its start (this thread answers
    // from memory only).
    KeyPinStore::preload();
    KeyPinStore::forget(pintest::macOf(m_victim));
    KeyPinStore::forget(pintest::macOf(m_forger));
    QVERIFY(pintest::probe(m_victim));
    m_victimRow = rowOf(m_victim);
    m_victimRow->loginUser = QStringLiteral("admin");
    m_victimRow->loginPassword = QStringLiteral("vemol");
    list(false);
}

void TestDoubtMeanwhile::cleanup()
{
    m_victimRow = nullptr;
    QVERIFY(faulttable::retireAll());
    m_victim.reset();
    m_forger.reset();
    m_fleet.reset();
}

void TestDoubtMeanwhile::cleanupTestCase()
{
    QVERIFY(faulttable::retireAll());
    m_env.finish();
}

void TestDoubtMeanwhile::list(bool forged)
{
    QList<DeviceInfo*> rows{m_victimRow};
    if (forged)
        rows.append(rowOf(m_forger, m_victim->mac()));
    DeviceInfoMng::GetInstance()->replaceSearched(rows);
}

void TestDoubtMeanwhile::doubtAfterTheLoginHoldsBackTheChange_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("statusKind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("forged");
    QTest::newRow("firmware upgrade") << int(OpUpgrade) << int(StatusUpgrade)
                                      << int(DevStatusLoginSentFirmwareHeldBack) << 340 << true;
    QTest::newRow("restore of every group") << int(OpRestoreDefault) << int(StatusCurrent)
                                            << int(DevStatusLoginSentRestoreHeldBack) << 341 << true;
    // Without the forger both changes reach the device.
    QTest::newRow("control: firmware upgrade") << int(OpUpgrade) << int(StatusUpgrade)
                                               << int(DevStatusUpgradeFinished) << -1 << false;
    QTest::newRow("control: restore of every group") << int(OpRestoreDefault) << int(StatusCurrent)
                                                     << int(DevStatusSucceeded) << -1 << false;
}

// The network SDK road, where these changes renew the key with no handshake
// of the program's own behind them: the job passes the gate, its login goes
// out, and only then does a forger's row claim the device's MAC.
void TestDoubtMeanwhile::doubtAfterTheLoginHoldsBackTheChange()
{
    QFETCH(int, operation);
    QFETCH(int, statusKind);
    QFETCH(int, status);
    QFETCH(int, text);
    QFETCH(bool, forged);
    QVERIFY(m_env.use(0, 1));
    DeviceInfo* row = m_victimRow;
    row->firmwarePath = m_firmware;
    const Received before = receivedBy(m_victim);
    const Received forgerBefore = receivedBy(m_forger);
    const int connectionsBefore = sdkConnections(m_victim);
    const QByteArray pinBefore = KeyPinStore::pin(pintest::macOf(m_victim));
    QVERIFY(!pinBefore.isEmpty());
    QVERIFY(DeviceInfo::submitTask(operation == OpUpgrade ? &DeviceInfo::upgradeTask
                                                          : &DeviceInfo::restoreAllDefaultsTask,
                                   row));
    // The login went out; its outcome waits on this thread, which handles
    // no event until the forger is listed.
    QVERIFY(waitHoldingEvents([&] { return sdkConnections(m_victim) == connectionsBefore + 1; }, kBoundMs));
    list(forged);
    QTRY_VERIFY_WITH_TIMEOUT(!row->isWorking(), kBoundMs);
    QCOMPARE(row->statusOf(statusKind), status);

    const Received after = receivedBy(m_victim);
    QCOMPARE(sdkConnections(m_victim), connectionsBefore + 1);
    QVERIFY2(receivedBy(m_forger) == forgerBefore, qPrintable(receivedBy(m_forger).text()));
    if (!forged) {
        QVERIFY2(after.upgrades + after.resets == before.upgrades + before.resets + 1, qPrintable(after.text()));
        return;
    }
    // The login and nothing after it: no command, no firmware, no restore.
    QVERIFY2(after.contacts == before.contacts + 1, qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
    QCOMPARE(after.upgrades, before.upgrades);
    QCOMPARE(after.resets, before.resets);
    QCOMPARE(after.epoch, before.epoch);
    QCOMPARE(after.key, before.key);
    QCOMPARE(KeyPinStore::pin(pintest::macOf(m_victim)), pinBefore);
    QVERIFY(!pintest::renewalExpected(m_victim));
    // The row says that the login went out and the change did not, and why.
    const QString shown = row->statusText(statusKind);
    QCOMPARE(shown, TextWithNote(text, bothAddresses(m_victim, m_forger)));
    QVERIFY2(!shown.startsWith(GetText(319).section(QLatin1String("%1"), 0, 0).section(QLatin1Char(':'), 0, 0)),
             qPrintable(shown));
}

void TestDoubtMeanwhile::loginAsksTheGateOnTheWorker_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("afterTheKeyCheck");
    QTest::newRow("network SDK road") << 1 << false;
    QTest::newRow("device API road") << 0 << false;
    // The look at the pinned key went out; the login would follow it.
    QTest::newRow("device API road, after the key check") << 0 << true;
}

// The login page's Login finds the lists clear; the forger is listed while
// the login waits for a worker (or for the key check's outcome): no login
// goes out, and the panel says why.
void TestDoubtMeanwhile::loginAsksTheGateOnTheWorker()
{
    QFETCH(int, protocol);
    QFETCH(bool, afterTheKeyCheck);
    QVERIFY(m_env.use(0, protocol));
    const sim::DeviceState s = m_victim->snapshot();
    auto page = std::make_unique<LoginFrame>();
    page->resize(900, 560);
    page->show();
    page->SetDeviceAddress(m_victimRow);
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    page->findChild<QLineEdit*>(QStringLiteral("m_pEdtPort"))
        ->setText(QString::number(protocol == 1 ? s.mediaPort : s.webPort));
    const Received before = receivedBy(m_victim);
    const Received forgerBefore = receivedBy(m_forger);
    const int connectionsBefore = sdkConnections(m_victim);
    const int keyChecksBefore = before.byRoute.count("/API/Web/Logout") ? before.byRoute.at("/API/Web/Logout") : 0;
    auto keyChecks = [this] {
        const Received now = receivedBy(m_victim);
        return now.byRoute.count("/API/Web/Logout") ? now.byRoute.at("/API/Web/Logout") : 0;
    };
    if (afterTheKeyCheck) {
        page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
        QVERIFY(waitHoldingEvents([&] { return keyChecks() == keyChecksBefore + 1; }, kBoundMs));
        list(true);
    } else {
        HeldPool held;
        QTRY_VERIFY_WITH_TIMEOUT(held.allHeld(), 5000);
        page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
        QVERIFY(page->session()->loginUnderWay());
        list(true);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page->session()->loginUnderWay(), kBoundMs);
    // Whatever was sent would reach its device by now.
    QTest::qWait(300);
    const Received after = receivedBy(m_victim);
    QCOMPARE(after.logins, before.logins);
    QCOMPARE(sdkConnections(m_victim), connectionsBefore);
    if (afterTheKeyCheck)
        QVERIFY2(after.contacts == before.contacts + 1 && after.apiRequests == before.apiRequests + 1,
                 qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
    else
        QVERIFY2(after == before, qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
    QVERIFY2(receivedBy(m_forger) == forgerBefore, qPrintable(receivedBy(m_forger).text()));
    QCOMPARE(page->session()->state(), int(ConnectOtherFailure));
    QCOMPARE(page->panel()->infoText(), TextWithNote(319, bothAddresses(m_victim, m_forger)));
}

// The panel asks the device API for the reset range once the login is in;
// the forger is listed while that query waits for a worker: it is not sent.
void TestDoubtMeanwhile::rangeQueryAsksTheGateOnTheWorker()
{
    QVERIFY(m_env.use(0, 0));
    auto page = std::make_unique<LoginFrame>();
    page->resize(900, 560);
    page->show();
    page->SetDeviceAddress(m_victimRow);
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    auto keyChecks = [this] {
        const Received now = receivedBy(m_victim);
        return now.byRoute.count("/API/Web/Logout") ? now.byRoute.at("/API/Web/Logout") : 0;
    };
    const int keyChecksBefore = keyChecks();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
    // The look at the pinned key, the login's last work on the pool, went
    // out; from then on every worker is held, and the login (on the
    // wrapper's own threads) brings a query that waits for a worker.
    QVERIFY(waitHoldingEvents([&] { return keyChecks() == keyChecksBefore + 1; }, kBoundMs));
    Received before;
    {
        HeldPool held;
        QVERIFY(waitHoldingEvents([&] { return held.allHeld(); }, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(page->panel()->isQueryingRange(), kBoundMs);
        QCOMPARE(page->session()->state(), 101);
        before = receivedBy(m_victim);
        list(true);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page->panel()->isQueryingRange(), kBoundMs);
    QTest::qWait(300);
    const Received after = receivedBy(m_victim);
    QVERIFY2(after == before, qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
    QCOMPARE(after.byRoute.count("/API/Maintenance/Reset/Range"), before.byRoute.count("/API/Maintenance/Reset/Range"));
    page->session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->pendingLogouts(), 0, kBoundMs);
}

void TestDoubtMeanwhile::jobKeepsTheIdentityTheGateJudged_data()
{
    QTest::addColumn<bool>("otherRowMoved");
    QTest::newRow("another MAC heard at the address") << false;
    QTest::newRow("the device's other row moved by the program") << true;
}

// The device API road. V is listed twice at its address (as both searches
// list it), and the gate lets the developer page's query on V's second row
// start. Once the login went out the lists change: a forger's answer claims
// V's address with its own MAC, or the program moves V's own row, and with
// it the second row, to another address. The job's query still goes out to
// the address the gate judged, under V's pin, and no key is pinned under
// V's address.
void TestDoubtMeanwhile::jobKeepsTheIdentityTheGateJudged()
{
    QFETCH(bool, otherRowMoved);
    QVERIFY(m_env.use(0, 0));
    KeyPinStore::Entry pinBefore;
    QVERIFY(KeyPinStore::lookup(pintest::macOf(m_victim), &pinBefore) && !pinBefore.pin.isEmpty());
    const QByteArray address = QByteArray::fromStdString(m_victim->ip());
    KeyPinStore::forget(address);
    DeviceInfo* row = rowOf(m_victim);
    row->loginUser = QStringLiteral("admin");
    row->loginPassword = QStringLiteral("vemol");
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    lists->replaceSearched({m_victimRow, row});
    const DeviceInfo::Identity judged = row->identity();
    QCOMPARE(judged.mac, QString::fromLatin1(macOfField(pintest::macOf(m_victim))));
    QCOMPARE(lists->doubtAbout(judged.mac, judged.ip, judged.deviceId).status, 0);

    const Received before = receivedBy(m_victim);
    const Received forgerBefore = receivedBy(m_forger);
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::queryDeveloperModeTask, row));
    // The login went out and was taken; the query waits for this thread,
    // which handles no event until the lists have changed.
    QVERIFY(waitHoldingEvents([&] { return receivedBy(m_victim).logins == before.logins + 1; }, kBoundMs));
    if (otherRowMoved) {
        // As the program's own network change of V's row does it in full:
        // the address kept with V's pin follows V, then the row takes the
        // new address and the lists are told where V went. From then on the
        // store holds no key last seen at V's old address.
        const DeviceInfo::Identity was = m_victimRow->identity();
        const QByteArray moved("127.254.254.1");
        QVERIFY(KeyPinStore::moveSeenAddress(was.mac.toLatin1(), was.ip.toLatin1(), moved));
        m_victimRow->editRecord([&moved](SearchDevRsp& record) {
            qstrncpy(record.szIp, moved.constData(), sizeof record.szIp);
        });
        lists->noteDeviceMoved(m_victimRow, was, DeviceInfoMng::SentByDeviceId);
        KeyPinStore::Entry pinMoved;
        QVERIFY(KeyPinStore::lookup(pintest::macOf(m_victim), &pinMoved));
        QCOMPARE(pinMoved.seenAt, moved);
        // The row of the moment is at the new address.
        QCOMPARE(row->identity().ip, QString::fromLatin1(moved));
    } else {
        DeviceInfo::Identity heard;
        heard.mac = QString::fromLatin1(macOfField(pintest::macOf(m_forger)));
        heard.ip = QString::fromStdString(m_victim->ip());
        lists->hearAnswer(DeviceInfoMng::LanList, heard);
        // The gate of the moment would refuse the row.
        QVERIFY(lists->doubtAbout(judged.mac, judged.ip, judged.deviceId).status != 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!row->isWorking(), kBoundMs);
    QTest::qWait(300);

    // The query went to V, checked against V's pin.
    const Received after = receivedBy(m_victim);
    const auto queries = [](const Received& r) {
        const auto found = r.byRoute.find("/API/Maintenance/DeveloperMode/Get");
        return found == r.byRoute.end() ? 0 : found->second;
    };
    QVERIFY2(queries(after) == queries(before) + 1, qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
    KeyPinStore::Entry byAddress;
    QVERIFY2(!KeyPinStore::lookup(address, &byAddress) || byAddress.pin.isEmpty(),
             qPrintable(QStringLiteral("a key was pinned under V's address %1").arg(QString::fromLatin1(address))));
    KeyPinStore::Entry pinAfter;
    QVERIFY(KeyPinStore::lookup(pintest::macOf(m_victim), &pinAfter));
    QCOMPARE(pinAfter.pin, pinBefore.pin);
    QVERIFY2(receivedBy(m_forger) == forgerBefore, qPrintable(receivedBy(m_forger).text()));
}

QTEST_MAIN(TestDoubtMeanwhile)
#include "tst_doubtmeanwhile.moc"
