// Why the login page did not log in, as its panel's information label says
// it: the device refused the password, did not answer, closed the
// connection, did not show its pinned HTTPS key or gave no HTTPS answer to
// the look at it, or the file of pinned keys could not be read. Each cause on
// each road it can come about on (network SDK, device API); the device holds
// no session of the program's afterwards.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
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
    void searchAnswerAloneIsAClaim();
    void heldBackLoginSaysWhy();
    void rowTakesWhatTheDeviceShowed_data();
    void rowTakesWhatTheDeviceShowed();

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
    QTest::newRow("device API, HTTPS without a pin, closed on login") << 0 << int(HttpsClosedOnLogin) << 189;
    QTest::newRow("network SDK, waits for its first password") << 1 << int(AwaitsFirstPassword) << 351;
    QTest::newRow("device API, waits for its first password") << 0 << int(AwaitsFirstPassword) << 351;
    // The search answer said it waits; it has had its password since, and
    // the first-login query says so: the wrong password typed is the cause.
    QTest::newRow("network SDK, first password since the search, wrong password") << 1 << int(ClaimedWaiting) << 330;
    QTest::newRow("device API, first password since the search, wrong password") << 0 << int(ClaimedWaiting) << 330;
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
                  typesWrongPassword(cause) ? QStringLiteral("NotThis#1") : QStringLiteral("vemol"));
        QSignalSpy answered(&page, &LoginFrame::firstLoginAnswered);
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
        if (cause == ClaimedWaiting) {
            // The query's answer has come (bounded), and the label still
            // names the password.
            QTRY_VERIFY_WITH_TIMEOUT(answered.count() > 0, kBoundMs);
            QVERIFY(!dialogSeen);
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
// API): the search answer of the one device listed at the address says that
// it waits for its first password. That is a claim of whoever answered: the
// label says what the login saw, the password refused.
void TestLoginCause::searchAnswerAloneIsAClaim()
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
    QCOMPARE(shown, GetText(330));
    QVERIFY(!target->snapshot().activated);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
}

// The network SDK road of edition 0 holds back the Login of a device that
// the first-login query found waiting for its first password: behind the
// dialog that the query opens, first when the page comes up and again at
// Login, the label names that cause.
void TestLoginCause::heldBackLoginSaysWhy()
{
    QVERIFY(m_env.use(0, 1));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    LoginFleet fleet;
    QVERIFY2(fleet.start({describe(sim::DeviceSpec(), AwaitsFirstPassword)}), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices.front();
    faulttable::publish(fleet.devices);
    LoginFrame page;
    page.show();
    fillLogin(&page, target, true, QStringLiteral("vemol"));
    QStringList behindDialog;
    DialogAnswerer answerer([&](QDialog* dialog) {
        behindDialog << page.panel()->infoText();
        dialog->done(-1);
    });
    // The query asked when the page comes up finds the device waiting: the
    // label says so behind the first-password dialog it opens, before any
    // Login.
    emit page.IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(behindDialog.size(), 1, kBoundMs);
    QCOMPARE(behindDialog.at(0), GetText(351));
    QCOMPARE(page.firstLoginPendingIp(), ipOf(target));
    // Login: held back, asked again.
    loginButton(&page)->click();
    QTRY_COMPARE_WITH_TIMEOUT(behindDialog.size(), 2, kBoundMs);
    QCOMPARE(behindDialog.at(1), GetText(351));
    QCOMPARE(page.panel()->infoText(), GetText(351));
    QCOMPARE(target->snapshot().loginsAccepted, 0);
    QCOMPARE(openSessions(target), 0);
}

void TestLoginCause::rowTakesWhatTheDeviceShowed_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("firstPasswordSaved");
    QTest::newRow("network SDK, login accepted") << 1 << false;
    QTest::newRow("device API, login accepted") << 0 << false;
    QTest::newRow("network SDK, first password saved") << 1 << true;
    QTest::newRow("device API, first password saved") << 0 << true;
}

// The search answer said that the device waits for its first password. A
// login that the device accepted (it had its password since), or the
// program's own first-password save, updates the device's row.
void TestLoginCause::rowTakesWhatTheDeviceShowed()
{
    QFETCH(int, protocol);
    QFETCH(bool, firstPasswordSaved);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    LoginFleet fleet;
    QVERIFY2(fleet.start({describe(sim::DeviceSpec(), AwaitsFirstPassword)}), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices.front();
    const QList<DeviceInfo*> listed = faulttable::publish(fleet.devices);
    DeviceInfo* row = listed.front();
    QVERIFY(!row->isActivated());
    if (!firstPasswordSaved) {
        target->withState([](sim::DeviceState& s) {
            s.activated = true;
            return 0;
        });
    }
    {
        LoginFrame page;
        page.show();
        fillLogin(&page, target, protocol == 1, QStringLiteral("vemol"));
        if (firstPasswordSaved) {
            QSignalSpy saved(&page, &LoginFrame::firstPasswordSaved);
            DialogAnswerer answerer(typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024")));
            emit page.IsLoginFrame();
            QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, kBoundMs);
            QCOMPARE(saved.at(0).at(1).toBool(), true);
            QVERIFY(target->snapshot().activated);
        } else {
            QVERIFY(loginAndWait(&page, kBoundMs));
            QCOMPARE(page.session()->state(), int(ConnectOpen));
        }
        QVERIFY(row->isActivated());
        page.session()->logout();
        QTRY_COMPARE_WITH_TIMEOUT(page.session()->pendingLogouts(), 0, kBoundMs);
    }
    QVERIFY(row->isActivated());
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
}

QTEST_MAIN(TestLoginCause)
#include "tst_logincause.moc"
