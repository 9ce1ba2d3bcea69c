// Why a device was not logged in, as its row on the reboot page says it: the
// device refused the password, did not answer, closed the connection, did
// not show its pinned HTTPS key or gave no HTTPS answer to the look at it, or
// the file of pinned keys could not be read, or the device waits for its
// first password. Each cause on each road it can
// come about on (network SDK, device API), with the status text and its
// tooltip in the page's language, and nothing rebooted.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/LoginCauses.h"
#include "../common/PinTestSupport.h"
#include "MaintenanceTestSupport.h"
#include "RebootDevice.h"

using namespace logincause;
using namespace maintenance;

class TestRebootCause : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowSaysWhy_data();
    void rowSaysWhy();
    void acceptedLoginUpdatesTheRow_data();
    void acceptedLoginUpdatesTheRow();

private:
    Environment m_env;
    ToolBarFrame* m_toolBar = nullptr;
};

void TestRebootCause::initTestCase()
{
    QVERIFY(m_env.use(0, 1));
}

void TestRebootCause::cleanupTestCase()
{
    m_env.finish();
}

void TestRebootCause::init()
{
    m_toolBar = m_env.beginTest();
}

void TestRebootCause::cleanup()
{
    m_toolBar = nullptr;
    QVERIFY(m_env.endTest());
}

void TestRebootCause::rowSaysWhy_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("text");
    // Whether the row's search answer said that the device waits for its
    // first password: the tooltip says so then, as a claim.
    QTest::addColumn<bool>("claim");
    QTest::newRow("network SDK, wrong password") << 1 << int(WrongPassword) << int(DevStatusLoginRefused) << 330
                                                 << false;
    QTest::newRow("network SDK, login refused") << 1 << int(RefusedLogin) << int(DevStatusLoginRefused) << 330
                                                << false;
    QTest::newRow("network SDK, offline") << 1 << int(Offline) << int(DevStatusNoAnswer) << 331 << false;
    QTest::newRow("network SDK, dropped connection") << 1 << int(DroppedConnection) << int(DevStatusNoAnswer) << 331
                                                     << false;
    QTest::newRow("network SDK, closed on login") << 1 << int(ClosedOnLogin) << int(DevStatusDeviceClosed) << 332
                                                  << false;
    QTest::newRow("device API, wrong password") << 0 << int(WrongPassword) << int(DevStatusLoginRefused) << 330
                                                << false;
    QTest::newRow("device API, login refused") << 0 << int(RefusedLogin) << int(DevStatusLoginRefused) << 330
                                               << false;
    QTest::newRow("device API, offline") << 0 << int(Offline) << int(DevStatusNoAnswer) << 331 << false;
    QTest::newRow("device API, dropped connection") << 0 << int(DroppedConnection) << int(DevStatusNoAnswer) << 331
                                                    << false;
    // The same words on both roads: the device API's login closed unanswered
    // by a device that answers the look after it.
    QTest::newRow("device API, closed on login") << 0 << int(ClosedOnLogin) << int(DevStatusDeviceClosed) << 332
                                                 << false;
    QTest::newRow("device API, key changed") << 0 << int(KeyChanged) << int(DevStatusKeyMismatch) << 333 << false;
    QTest::newRow("device API, pinned device offline") << 0 << int(PinnedOffline) << int(DevStatusNoHttpsAnswer)
                                                       << 334 << false;
    QTest::newRow("device API, pin file unreadable") << 0 << int(PinFileUnreadable)
                                                     << int(DevStatusPinStoreUnusable) << 335 << false;
    QTest::newRow("device API, HTTPS without a pin, closed on login")
        << 0 << int(HttpsClosedOnLogin) << int(DevStatusDeviceClosed) << 332 << false;
    QTest::newRow("network SDK, HTTPS device, closed on login")
        << 1 << int(HttpsClosedOnLogin) << int(DevStatusDeviceClosed) << 332 << false;
    // Only the search answer says that the device waits for its first
    // password; neither road's login reply does. The row says what the job
    // saw: the login was refused; its tooltip tells what the answer claimed.
    QTest::newRow("network SDK, waits for its first password") << 1 << int(AwaitsFirstPassword)
                                                               << int(DevStatusLoginRefused) << 330 << true;
    QTest::newRow("device API, waits for its first password") << 0 << int(AwaitsFirstPassword)
                                                              << int(DevStatusLoginRefused) << 330 << true;
    // The answer said so, the device has had its password since, and the
    // password typed is wrong: the answer's claim is still only a claim.
    QTest::newRow("network SDK, first password since the search, wrong password")
        << 1 << int(ClaimedWaiting) << int(DevStatusLoginRefused) << 330 << true;
    QTest::newRow("device API, first password since the search, wrong password")
        << 0 << int(ClaimedWaiting) << int(DevStatusLoginRefused) << 330 << true;
}

void TestRebootCause::rowSaysWhy()
{
    QFETCH(int, protocol);
    QFETCH(int, cause);
    QFETCH(int, status);
    QFETCH(int, text);
    QFETCH(bool, claim);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    QTemporaryDir pins;
    QVERIFY(pins.isValid());
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();

    const sim::DeviceSpec spec = describe(quickDevice(), cause);
    TestFleet fleet;
    QVERIFY(fleet.start({spec}));
    const sim::DevicePtr target = fleet.devices.front();
    // The search saw the device as it was before the cause came about.
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    const QString broken = pins.filePath(QStringLiteral("unreadable-pins"));
    QByteArray pin;
    QVERIFY(bringAbout(target, cause, broken, &pin));
    const int loginsBefore = target->snapshot().loginsAccepted;

    QString why;
    bool sound = false;
    int shownStatus = -1;
    QString shownText;
    QString tooltip;
    {
        RebootDevice page;
        page.setToolBar(m_toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        if (typesWrongPassword(cause))
            page.findChild<QLineEdit*>(QStringLiteral("m_pEditPwd"))->setText(QStringLiteral("NotThis#1"));
        sound = actAndWait(&page, m_toolBar, "m_pBtnReboot", devices, fleet.devices,
                           {DevStatusWaiting, DevStatusSessionOpen, DevStatusRebooting}, 60000, &why);
        DeviceInfo* device = devices.front();
        shownStatus = device->statusOf(StatusReboot);
        CheckBoxTableModel* model = page.tableModel();
        const int column = model->columnTitles().indexOf(44);
        QVERIFY(column >= 0);
        const QModelIndex cell = model->index(model->rowOf(device), column);
        shownText = model->data(cell, Qt::DisplayRole).toString();
        tooltip = model->data(cell, Qt::ToolTipRole).toString();
    }
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();
    QVERIFY2(sound, qPrintable(why));

    // The row names the cause, in the page's language, whole in its tooltip.
    QCOMPARE(shownStatus, status);
    QVERIFY(!ZNAppSetting::GetText(text).isEmpty());
    QCOMPARE(shownText, ZNAppSetting::GetText(text));
    QVERIFY2(tooltip.contains(ZNAppSetting::GetText(text).toHtmlEscaped()), qPrintable(tooltip));
    // Where the search answer said that the device waits for its first
    // password, the tooltip says that an answer said so, and where such a
    // password can be set: a claim, never an address to act at. Nowhere else.
    const QString claimed = ZNAppSetting::GetText(358);
    QVERIFY(claimed.startsWith(QLatin1String("A search answer says this device waits for its first password")));
    QVERIFY(claimed.contains(QLatin1String("login page")));
    QCOMPARE(tooltip.contains(claimed.toHtmlEscaped()), claim);
    QCOMPARE(tooltip.contains(QLatin1String("first password")), claim);
    QVERIFY2(!tooltip.contains(QString::fromStdString(target->snapshot().ip)), qPrintable(tooltip));
    // The device: no login of the program's, nothing rebooted, its pin kept.
    const sim::DeviceState s = target->snapshot();
    QCOMPARE(s.loginsAccepted, loginsBefore);
    QCOMPARE(s.params.get("reboots", 0).asInt(), 0);
    if (pinned(cause))
        QCOMPARE(KeyPinStore::pin(pintest::macOf(target)), pin);
    if (cause == PinFileUnreadable)
        QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

void TestRebootCause::acceptedLoginUpdatesTheRow_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("device API") << 0;
}

// The search answer said that the device waits for its first password; it
// has had one since. The login the device accepts shows it: the row no
// longer says "not activated" (the activation page no longer offers it).
void TestRebootCause::acceptedLoginUpdatesTheRow()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    sim::DeviceSpec spec = quickDevice();
    spec.activated = false;
    TestFleet fleet;
    QVERIFY(fleet.start({spec}));
    const sim::DevicePtr target = fleet.devices.front();
    bool sound = false;
    QString why;
    DeviceInfo* device = nullptr;
    {
        RebootDevice page;
        const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
        device = devices.front();
        QVERIFY(!device->isActivated());
        target->withState([](sim::DeviceState& s) {
            s.activated = true;
            return 0;
        });
        page.setToolBar(m_toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        sound = actAndWait(&page, m_toolBar, "m_pBtnReboot", devices, fleet.devices,
                           {DevStatusWaiting, DevStatusSessionOpen, DevStatusRebooting}, 60000, &why);
        QVERIFY2(sound, qPrintable(why));
        QCOMPARE(target->snapshot().params.get("reboots", 0).asInt(), 1);
        QVERIFY(device->isActivated());
    }
}

QTEST_MAIN(TestRebootCause)
#include "tst_rebootcause.moc"
