// Why the login page did not log in, as its panel's information label says
// it: the device refused the password, did not answer, closed the
// connection, did not show its pinned HTTPS key or gave no HTTPS answer to
// the look at it, or the file of pinned keys could not be read. Each cause on
// each road it can come about on (network SDK, device API); the device holds
// no session of the program's afterwards.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/LoginCauses.h"
#include "../common/PinTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "KeyPinStore.h"
#include "LoginTestSupport.h"

using namespace logincause;
using namespace logintest;

namespace {

constexpr int kBoundMs = 20000;

} // namespace

class TestLoginCause : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void labelSaysWhy_data();
    void labelSaysWhy();
    void firstPasswordFromTheSearch();

private:
    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
};

void TestLoginCause::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    m_baseFleet = initSdks();
}

void TestLoginCause::cleanupTestCase()
{
    KeyPinStore::setFilePath(QString());
    m_baseFleet->stop();
}

void TestLoginCause::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestLoginCause::labelSaysWhy_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("text");
    QTest::newRow("network SDK, wrong password") << 1 << int(WrongPassword) << 330;
    QTest::newRow("network SDK, login refused") << 1 << int(RefusedLogin) << 330;
    QTest::newRow("network SDK, offline") << 1 << int(Offline) << 331;
    QTest::newRow("network SDK, dropped connection") << 1 << int(DroppedConnection) << 331;
    // The device closed the session: the panel's own text, with Login
    // locked, on both roads.
    QTest::newRow("network SDK, closed on login") << 1 << int(ClosedOnLogin) << 189;
    QTest::newRow("device API, wrong password") << 0 << int(WrongPassword) << 330;
    QTest::newRow("device API, login refused") << 0 << int(RefusedLogin) << 330;
    QTest::newRow("device API, offline") << 0 << int(Offline) << 331;
    QTest::newRow("device API, dropped connection") << 0 << int(DroppedConnection) << 331;
    QTest::newRow("device API, closed on login") << 0 << int(ClosedOnLogin) << 189;
    QTest::newRow("device API, key changed") << 0 << int(KeyChanged) << 333;
    QTest::newRow("device API, pinned device offline") << 0 << int(PinnedOffline) << 334;
    QTest::newRow("device API, pin file unreadable") << 0 << int(PinFileUnreadable) << 335;
    // The first-login query finds it waiting: the label says so behind the
    // first-password dialog, on both roads.
    QTest::newRow("network SDK, waits for its first password") << 1 << int(AwaitsFirstPassword) << 351;
    QTest::newRow("device API, waits for its first password") << 0 << int(AwaitsFirstPassword) << 351;
}

void TestLoginCause::labelSaysWhy()
{
    QFETCH(int, protocol);
    QFETCH(int, cause);
    QFETCH(int, text);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    QTemporaryDir pins;
    QVERIFY(pins.isValid());
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();

    const sim::DeviceSpec spec = describe(sim::DeviceSpec(), cause);
    LoginFleet fleet;
    QVERIFY2(fleet.start({spec}), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices.front();
    // The searches saw the device: its MAC keys its pin.
    faulttable::publish(fleet.devices);
    const QString broken = pins.filePath(QStringLiteral("unreadable-pins"));
    QByteArray pin;
    QVERIFY(bringAbout(target, cause, broken, &pin));
    const int loginsBefore = target->snapshot().loginsAccepted;

    bool ended = false;
    QString shown;
    int state = -1;
    {
        LoginFrame page;
        page.show();
        fillLogin(&page, target, protocol == 1,
                  cause == WrongPassword ? QStringLiteral("NotThis#1") : QStringLiteral("vemol"));
        // The first-password dialog is left once the login has ended behind
        // it, and what the label said then is kept.
        QString behindDialog;
        bool dialogSeen = false;
        DialogAnswerer answerer([&](QDialog* dialog) {
            dialogSeen = true;
            QElapsedTimer bound;
            bound.start();
            // Until the label shows the login's outcome.
            while ((page.session()->loginUnderWay() || page.session()->state() == 100
                    || page.panel()->infoText() == GetText(19))
                   && bound.elapsed() < kBoundMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            behindDialog = page.panel()->infoText();
            dialog->done(-1);
        });
        ended = loginAndWait(&page, kBoundMs);
        if (cause == AwaitsFirstPassword) {
            QTRY_VERIFY_WITH_TIMEOUT(dialogSeen, kBoundMs);
            QCOMPARE(behindDialog, GetText(text));
        }
        shown = page.panel()->infoText();
        state = page.session()->state();
        QVERIFY(!page.panel()->isEnabled());
        page.session()->logout();
        QTRY_COMPARE_WITH_TIMEOUT(page.session()->pendingLogouts(), 0, kBoundMs);
    }
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();
    QVERIFY2(ended, qPrintable(shown));
    QVERIFY(state != 101);

    // The label names the cause in the page's language.
    QVERIFY(!GetText(text).isEmpty());
    QCOMPARE(shown, GetText(text));
    // The device: no login of the program's, no session left, its pin kept.
    QCOMPARE(target->snapshot().loginsAccepted, loginsBefore);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
    if (pinned(cause))
        QCOMPARE(KeyPinStore::pin(pintest::macOf(target)), pin);
    if (cause == PinFileUnreadable)
        QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

// An edition and road that ask no first-login query (edition 4, device
// API): the search answer of the one device listed at the address says
// that it waits for its first password, and so does the label.
void TestLoginCause::firstPasswordFromTheSearch()
{
    QVERIFY(m_env.use(4, 0));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    LoginFleet fleet;
    QVERIFY2(fleet.start({describe(sim::DeviceSpec(), AwaitsFirstPassword)}), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices.front();
    const QList<DeviceInfo*> listed = faulttable::publish(fleet.devices);
    QVERIFY(!listed.front()->isActivated());
    QString shown;
    bool dialogSeen = false;
    {
        LoginFrame page;
        page.show();
        fillLogin(&page, target, false, QStringLiteral("vemol"));
        DialogAnswerer answerer([&](QDialog* dialog) {
            dialogSeen = true;
            dialog->done(-1);
        });
        QVERIFY(loginAndWait(&page, kBoundMs));
        shown = page.panel()->infoText();
        page.session()->logout();
        QTRY_COMPARE_WITH_TIMEOUT(page.session()->pendingLogouts(), 0, kBoundMs);
    }
    QVERIFY(!dialogSeen);
    QCOMPARE(shown, GetText(351));
    QVERIFY(!target->snapshot().activated);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
}

QTEST_MAIN(TestLoginCause)
#include "tst_logincause.moc"
