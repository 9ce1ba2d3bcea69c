// The fault table of the login page's own operations: the login on each
// road and the first-password save, against every fault knob of the fleet.
// Each row checks that the operation ends within a bound with a final text,
// that Login is free again and that no session is left on the device.
#include <QSignalSpy>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../pages/PagesTestEnv.h"
#include "LoginTestSupport.h"

using namespace logintest;

namespace {

// Each wait in this file is bounded by this, so a fault that leaves an operation hanging fails its
// row instead of blocking the run.
constexpr int kBoundMs = 20000;

// True only when the label holds one of the listed outcome texts. The text shown while a login is
// still waiting (19 in the other login tests) is not among them, so a login that never ends fails
// here.
bool isFinalLoginText(const QString& text)
{
    for (int n : {15, 16, 18, 189, 330, 331, 332, 333, 334, 335, 336}) {
        if (text == GetText(n))
            return true;
    }
    return false;
}

} // namespace

class TestLoginFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void login_data();
    void login();
    void firstPassword_data();
    void firstPassword();

private:
    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
};

void TestLoginFaults::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    m_baseFleet = initSdks();
}

void TestLoginFaults::cleanupTestCase()
{
    m_baseFleet->stop();
}

void TestLoginFaults::login_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("fault");
    for (int protocol : {0, 1}) {
        // One row per road and fault, so there are 2 × FaultCount rows, each named by its road and
        // then the fault.
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(protocol ? "network SDK, " : "device API, ") + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << protocol << fault;
        }
    }
}

void TestLoginFaults::login()
{
    QFETCH(int, protocol);
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 1), qPrintable(fleet.error));
    // The first-login query gets port 0 when the faulted fleet serves port 80, and the device's
    // own web port otherwise.
    LoginFrame::setFirstLoginQueryPort(fleet.fleet->servesPort80() ? 0 : fleet.devices.front()->snapshot().webPort);
    const sim::DevicePtr target = fleet.devices.front();
    LoginFrame page;
    page.show();
    fillLogin(&page, target, protocol == 1, QStringLiteral("vemol"));
    // With no answer given, every dialog that comes up is closed, so a first-password question
    // cannot stall the login.
    DialogAnswerer answerer;
    QVERIFY2(loginAndWait(&page, kBoundMs), qPrintable(page.panel()->infoText()));
    QVERIFY2(isFinalLoginText(page.panel()->infoText()), qPrintable(page.panel()->infoText()));
    // The panel must be enabled exactly when the session reached state 101. A fault the login
    // survives unlocks the panel; every other outcome leaves it locked.
    QCOMPARE(page.panel()->isEnabled(), page.session()->state() == 101);
    // Login must either be free again or be held by the running lock timer, as after a forced
    // close.
    QTRY_VERIFY_WITH_TIMEOUT(loginButton(&page)->isEnabled() || page.lockTimer()->isActive(), kBoundMs);
    page.session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(page.session()->pendingLogouts(), 0, kBoundMs);
    // The logout only counts once it has finished and the device holds no session of the
    // program's.
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
}

void TestLoginFaults::firstPassword_data()
{
    // The fault column only; the road is fixed to the device API by use(0, 0) below.
    faulttable::addFaultRows();
}

void TestLoginFaults::firstPassword()
{
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, 0));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    faulttable::FaultFleet fleet;
    sim::DeviceSpec waiting;
    // The device waits for its first password, with an admin user whose password is empty.
    waiting.activated = false;
    waiting.users = {sim::User{"admin", "", 0}};
    QVERIFY2(fleet.start(fault, 1, waiting), qPrintable(fleet.error));
    LoginFrame::setFirstLoginQueryPort(fleet.fleet->servesPort80() ? 0 : fleet.devices.front()->snapshot().webPort);
    const sim::DevicePtr target = fleet.devices.front();
    LoginFrame page;
    page.show();
    fillLogin(&page, target, false, QStringLiteral("typed"));
    QSignalSpy answered(&page, &LoginFrame::firstLoginAnswered);
    QSignalSpy saved(&page, &LoginFrame::firstPasswordSaved);
    DialogAnswerer answerer(typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024")));
    // Starts the first-login query as when the page comes up, without any Login.
    emit page.IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, kBoundMs);
    // A nonzero second argument means the device said it waits for its first password. Only then
    // does the dialog open and a save run.
    if (answered.at(0).at(1).toInt() != 0) {
        // Asked for its password: the save ends, one way or the other.
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, kBoundMs);
        const bool ok = saved.at(0).at(1).toBool();
        QCOMPARE(page.panel()->infoText(), GetText(ok ? 156 : 78));
        QCOMPARE(target->snapshot().activated, ok);
        // The device stays pending only while its save has failed.
        QCOMPARE(page.firstLoginPendingIp().isEmpty(), ok);
    } else {
        QCOMPARE(answerer.count(), 0);
        QVERIFY(page.firstLoginPendingIp().isEmpty());
    }
    // In both branches the page ends with no save under way, Login free, and no session left open.
    QVERIFY(!page.isSavingFirstPassword());
    QVERIFY(loginButton(&page)->isEnabled());
    QCOMPARE(openSessions(target), 0);
}

QTEST_MAIN(TestLoginFaults)
#include "tst_loginfaults.moc"
