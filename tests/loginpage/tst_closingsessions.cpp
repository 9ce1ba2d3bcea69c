// Sessions that close while a renewal of a device's key is expected. The
// program made a pinned HTTPS device renew its key (the panel's restore of
// every category, a batch upgrade, a batch restore of every category), and
// the device's pin waits for its new key at the device's address. The device
// is away, restarting, and another HTTPS host with a key of its own has taken
// that address when a session with the device closes: the login page's
// session (its logout, an address change, a protocol switch, its
// destruction) or the job's own. Only a new login takes up a renewal: the
// closing request is checked against the pin as it is, so the host receives
// nothing (no cookie, no token) and the device's pin and its mark stay. Back
// at its address, the device meets the login page's next login with its new
// key, and that key replaces the pin.
#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/HeldPool.h"
#include "../common/PinTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "Default.h"
#include "DeviceDefs.h"
#include "KeyPinStore.h"
#include "LoginTestSupport.h"
#include "MacAddress.h"

using namespace logintest;
using devicetrace::Received;
using devicetrace::receivedBy;

namespace {

constexpr int kBoundMs = 30000;
// The device stays away after its restart until the test brings it back.
constexpr int kAwayMs = 120000;

// What made the device renew its key.
enum Mark { PanelRestore, BatchUpgrade, BatchRestore };
// The session that closes once the host holds the device's address.
enum Close { PageLogout, AddressChange, ProtocolSwitch, PageDestroyed, JobSession };

// An address of the device's block that no device of the fleet holds.
std::string freeAddress(const sim::FleetPtr& fleet, const std::string& near)
{
    const std::string block = near.substr(0, near.find('.', 4) + 1);
    for (int host = 1; host < 250; ++host) {
        const std::string candidate = block + "250." + std::to_string(host);
        if (!fleet->findByIp(candidate))
            return candidate;
    }
    return std::string();
}

} // namespace

class TestClosingSessions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void closingSessionTakesNoRenewal_data();
    void closingSessionTakesNoRenewal();

private:
    // A new login page logged in to the device from its address: false when
    // the login failed.
    bool pageLoggedIn(const sim::DevicePtr& device);

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    QTemporaryDir m_dir;
    QString m_firmware;
    LoginFrame* m_page = nullptr;
};

void TestClosingSessions::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    QVERIFY(m_dir.isValid());
    m_baseFleet = initSdks();
    m_firmware = m_dir.filePath(QStringLiteral("IPC_V9.9.9.sw"));
    QFile out(m_firmware);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("FWVER=V9.9.9\n" + QByteArray(64 * 1024, 'f'));
}

void TestClosingSessions::cleanupTestCase()
{
    KeyPinStore::setFilePath(QString());
    m_baseFleet->stop();
}

void TestClosingSessions::init()
{
    // The device API road, and a store of pins of this case's own.
    QVERIFY(m_env.use(0, 0));
    static int serial = 0;
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins-%1.txt").arg(++serial)));
    KeyPinStore::preload();
}

void TestClosingSessions::cleanup()
{
    delete m_page;
    m_page = nullptr;
    QVERIFY(faulttable::retireAll());
}

bool TestClosingSessions::pageLoggedIn(const sim::DevicePtr& device)
{
    delete m_page;
    m_page = new LoginFrame;
    m_page->resize(900, 560);
    m_page->show();
    fillLogin(m_page, device, false, QStringLiteral("vemol"));
    if (!loginAndWait(m_page, kBoundMs) || m_page->session()->state() != 101)
        return false;
    return QTest::qWaitFor([this] { return !m_page->panel()->isQueryingRange(); }, kBoundMs);
}

void TestClosingSessions::closingSessionTakesNoRenewal_data()
{
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("close");
    // The panel's restore ends the login page's session itself.
    QTest::newRow("panel's restore, its own logout") << int(PanelRestore) << int(PageLogout);
    const std::pair<Mark, const char*> batches[] = {{BatchUpgrade, "batch upgrade"},
                                                    {BatchRestore, "batch restore of every category"}};
    for (const auto& batch : batches) {
        QTest::addRow("%s, login page's logout", batch.second) << int(batch.first) << int(PageLogout);
        QTest::addRow("%s, login page's address changed", batch.second) << int(batch.first) << int(AddressChange);
        QTest::addRow("%s, protocol switched", batch.second) << int(batch.first) << int(ProtocolSwitch);
        QTest::addRow("%s, login page destroyed", batch.second) << int(batch.first) << int(PageDestroyed);
    }
    // The job's own session: the upload's closes on a worker once the upload
    // is over (held here until the host holds the address). The restore's
    // closes on the worker that sent the restore, right after it, before
    // another host could hold the address; it has no row.
    QTest::newRow("batch upgrade, the job's own session") << int(BatchUpgrade) << int(JobSession);
}

void TestClosingSessions::closingSessionTakesNoRenewal()
{
    QFETCH(int, mark);
    QFETCH(int, close);
    sim::DeviceSpec spec;
    spec.https = true;
    spec.webPort = 443;
    spec.software = "V1.0.0";
    spec.params["rebootOfflineMs"] = kAwayMs;
    spec.params["upgradeOfflineMs"] = kAwayMs;
    // Reset by categories on the panel, not by reset types.
    spec.params["factoryTypes"] = Json::Value(Json::arrayValue);
    // An upload of some two seconds: the pool is held while it runs.
    if (close == JobSession)
        spec.behaviour.uploadBytesPerSecond = 32 * 1024;
    LoginFleet fleet;
    QVERIFY2(fleet.start({spec, spec}), qPrintable(fleet.error));
    const sim::DevicePtr device = fleet.devices[0];
    const sim::DevicePtr host = fleet.devices[1];
    const std::string address = device->ip();
    const std::string hostAddress = host->ip();
    QVERIFY(pintest::tlsKeyOf(host) != pintest::tlsKeyOf(device));
    const QByteArray mac = pintest::macOf(device);
    QVERIFY(pintest::probe(device));
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    const pintest::KeyMoment oldKey = pintest::momentOf(device);
    // The device as the search listed it: its MAC keys its pin for the login
    // page and the batch jobs alike.
    DeviceInfo* row = faulttable::publish({device})[0];
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    // The login page's session with the device (the job's own session is
    // the one that closes in the last row).
    if (close != JobSession)
        QVERIFY(pageLoggedIn(device));

    std::unique_ptr<HeldPool> held;
    switch (mark) {
    case PanelRestore: {
        DeviceConfig* panel = m_page->panel();
        panel->OnDefaultPage();
        Default* page = panel->defaultPage();
        for (const char* name : {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                                 "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem"})
            page->findChild<QAbstractButton*>(QString::fromLatin1(name))->setChecked(true);
        // The network settings with them (not all but the network's parameters).
        page->findChild<QAbstractButton*>(QStringLiteral("m_pChkNetWork_3"))->setChecked(true);
        DialogAnswerer answerer(0);
        panel->OnSet();
        // The restore is on a worker; the session's logout that follows it
        // waits for a worker until the host holds the address.
        held.reset(new HeldPool);
        QTRY_VERIFY_WITH_TIMEOUT(held->allHeld(), kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), kBoundMs);
        QCOMPARE(panel->infoText(), GetText(77));
        QCOMPARE(m_page->session()->state(), 3);
        QCOMPARE(m_page->session()->pendingLogouts(), 1);
        break;
    }
    case BatchUpgrade:
        row->firmwarePath = m_firmware;
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::upgradeTask, row));
        if (close == JobSession) {
            // The upload runs on a thread of its own; the close of the job's
            // session then waits for a worker.
            QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusUpgrading, kBoundMs);
            held.reset(new HeldPool);
            QTRY_VERIFY_WITH_TIMEOUT(held->allHeld(), kBoundMs);
            QVERIFY2(row->status() == DevStatusUpgrading, "the upload ended before the pool was held");
        }
        QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusUpgradeFinished, kBoundMs);
        // The device installs the firmware once its answer is out: the row
        // can read finished a moment before the device runs the new version.
        QTRY_COMPARE_WITH_TIMEOUT(device->snapshot().software, std::string("V9.9.9"), kBoundMs);
        break;
    case BatchRestore:
        pintest::chooseEveryCategory(row);
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, row));
        QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusSucceeded, kBoundMs);
        break;
    }
    if (!held)
        QTRY_VERIFY_WITH_TIMEOUT(!row->isInUse(), kBoundMs);
    QVERIFY(pintest::renewalExpected(device));
    // Away, restarting with a new key; the host takes its address.
    QTRY_VERIFY_WITH_TIMEOUT(!device->isOnline() && pintest::tlsKeyOf(device) != oldKey.key, kBoundMs);
    const std::string away = freeAddress(fleet.fleet, address);
    QVERIFY(!away.empty());
    std::string error;
    QVERIFY2(device->changeAddress(away, 0, 0, &error), error.c_str());
    QVERIFY2(host->changeAddress(address, 0, 0, &error), error.c_str());
    QVERIFY(pintest::waitListening(host));
    const QByteArray markedLine = pintest::pinLineOf(canonicalMac(mac));
    QVERIFY(!markedLine.isEmpty());
    const Received before = receivedBy(host);

    switch (close) {
    case PageLogout:
        if (mark != PanelRestore)
            m_page->session()->logout();
        break;
    case AddressChange:
        editOf(m_page, "m_pEdtIP")->setText(QString::fromStdString(away));
        break;
    case ProtocolSwitch:
        // What the settings post to every receiver when a protocol is picked.
        QCoreApplication::postEvent(m_page, new QEvent(QEvent::Type(ProtocolChanged)));
        QCoreApplication::postEvent(m_page->panel(), new QEvent(QEvent::Type(ProtocolChanged)));
        break;
    case PageDestroyed:
        delete m_page;
        m_page = nullptr;
        break;
    case JobSession:
        break;
    }
    if (held)
        held->release();
    if (m_page) {
        QTRY_COMPARE_WITH_TIMEOUT(m_page->session()->state(), 3, kBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->session()->pendingLogouts(), 0, kBoundMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!row->isInUse(), kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(WorkThreadPool::instance()->queuedTaskCount(), 0, kBoundMs);
    QTest::qWait(300);   // a late request would show by now

    // The host got nothing of the session, and the device's pin waits for it.
    const Received after = receivedBy(host);
    QCOMPARE(after.logins, before.logins);
    QCOMPARE(after.apiRequests, before.apiRequests);
    QVERIFY(after.byRoute == before.byRoute);
    QCOMPARE(KeyPinStore::pin(mac), oldPin);
    QCOMPARE(pintest::pinLineOf(canonicalMac(mac)), markedLine);
    QVERIFY(pintest::renewalExpected(device));

    // The device back at its address: the login page's next login meets its
    // new key there, and that key replaces the pin.
    QVERIFY2(host->changeAddress(hostAddress, 0, 0, &error), error.c_str());
    QVERIFY2(device->changeAddress(address, 0, 0, &error), error.c_str());
    device->comeOnline();
    QVERIFY(pintest::waitListening(device));
    const int loginsBefore = device->snapshot().loginsAccepted;
    QVERIFY(pageLoggedIn(device));
    QCOMPARE(device->snapshot().loginsAccepted, loginsBefore + 1);
    const QByteArray newPin = KeyPinStore::pin(mac);
    QVERIFY(!newPin.isEmpty());
    QVERIFY(newPin != oldPin);
    QVERIFY(!pintest::renewalExpected(device));
    HttpClient check;
    QVERIFY(pintest::probe(device, &check));
    QCOMPARE(check.checkedPin(), newPin);
    m_page->session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(m_page->session()->pendingLogouts(), 0, kBoundMs);
}

QTEST_MAIN(TestClosingSessions)
#include "tst_closingsessions.moc"
