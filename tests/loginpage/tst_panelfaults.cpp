// The fault table of the configuration panel's operations (reboot, password
// change, restore defaults) on one road (CTest runs the program once per
// road: DCT_TEST_VARIANT "api" the device API, "sdk" the network SDK, see
// tests/common/TestVariant.h). The login succeeds; then the device takes on the
// row's fault and the operation runs. Each row checks that the operation
// ends within a bound with a failure text, that the panel and Login are free
// again, and that no session is left on the device once logged out.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/TestVariant.h"
#include "../pages/PagesTestEnv.h"
#include "Default.h"
#include "LoginTestSupport.h"
#include "User.h"

using namespace logintest;

namespace {

// The road by its protocol number: 0 the device API, 1 the network SDK.
const QList<QByteArray> kVariants = {"api", "sdk"};

constexpr int kBoundMs = 25000;
// Answers come after the program's HTTP time-outs (ShortTimeouts); a network
// SDK call waits for them.
constexpr int kLateAnswerMs = 3000;

enum Operation { RebootOperation, PasswordOperation, RestoreOperation };

// The texts an operation ends with when it failed: under a fault no row may
// end with the operation's success text. 231: a reply of the device could
// not be read.
QList<int> failureTexts(int operation)
{
    switch (operation) {
    case RebootOperation: return {76, 231};
    case PasswordOperation: return {78, 202, 231, 250, 251, 252, 253, 254, 255, 256, 257, 258};
    default: return {78, 231};
    }
}

bool isFailure(int operation, const QString& text)
{
    for (int n : failureTexts(operation)) {
        if (text == GetText(n))
            return true;
    }
    return false;
}

// The row's fault, taken on by a running device that is logged in. The login
// faults meet an operation that runs on the open session only once that
// session is gone: the device restarts at once (forgetting its sessions and
// connections) and from then on refuses, or closes, every login.
void applyLater(const sim::DevicePtr& device, int fault)
{
    if (fault == faulttable::Offline) {
        device->goOffline(-1);
        return;
    }
    device->withState([fault](sim::DeviceState& s) {
        sim::DeviceSpec spec;
        faulttable::applyFault(spec, fault);
        s.behaviour = spec.behaviour;
        if (fault == faulttable::NoReply)
            s.behaviour.latencyMs = kLateAnswerMs;
        return 0;
    });
    if (fault == faulttable::RefusedLogin || fault == faulttable::ClosedConnection)
        device->goOffline(0);
}

} // namespace

class TestPanelFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void operation_data();
    void operation();

private:
    int protocol() const { return m_variant.index(); }

    const TestVariant m_variant{kVariants};
    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
};

void TestPanelFaults::initTestCase()
{
    QVERIFY2(m_variant.isValid(), m_variant.error().constData());
    QVERIFY(m_env.use(0, protocol()));
    m_baseFleet = initSdks();
}

void TestPanelFaults::cleanupTestCase()
{
    if (m_baseFleet)   // not when initTestCase failed before it
        m_baseFleet->stop();
}

void TestPanelFaults::operation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("fault");
    if (!m_variant.isValid())
        return;
    const char* const names[] = {"reboot", "password", "restore"};
    for (int operation : {RebootOperation, PasswordOperation, RestoreOperation}) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(names[operation]) + ", " + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << operation << fault;
        }
    }
}

void TestPanelFaults::operation()
{
    QFETCH(int, operation);
    QFETCH(int, fault);
    // An operation on an open network SDK connection reads no JSON, and the
    // fleet's network SDK calls wait for a late answer however late it is:
    // neither fault can reach it on that road.
    if (protocol() == 1 && (fault == faulttable::MalformedReply || fault == faulttable::NoReply))
        QSKIP("the fault does not reach an open network SDK connection");
    QVERIFY(m_env.use(0, protocol()));
    faulttable::ShortTimeouts timeouts;
    ShortLoginTimeouts loginTimeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices.front();
    LoginFrame::setFirstLoginQueryPort(fleet.fleet->servesPort80() ? 0 : target->snapshot().webPort);
    LoginFrame page;
    page.resize(900, 560);
    page.show();
    fillLogin(&page, target, protocol() == 1, QStringLiteral("vemol"));
    DialogAnswerer answerer;   // closes the success boxes
    QVERIFY(loginAndWait(&page, kBoundMs));
    QCOMPARE(page.panel()->infoText(), GetText(15));
    QTRY_VERIFY_WITH_TIMEOUT(!page.panel()->isQueryingRange(), kBoundMs);
    applyLater(target, fault);

    DeviceConfig* panel = page.panel();
    switch (operation) {
    case RebootOperation:
        panel->OnRebootPage();
        break;
    case PasswordOperation:
        panel->OnUserPage();
        panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(QStringLiteral("Vemol#12"));
        panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(QStringLiteral("Vemol#12"));
        break;
    default:
        panel->OnDefaultPage();
        panel->defaultPage()->findChild<QCheckBox*>(QStringLiteral("m_pChkRecord"))->setChecked(true);
        break;
    }
    panel->OnSet();
    QVERIFY(panel->isBusy());
    QVERIFY(!loginButton(&page)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), kBoundMs);
    QVERIFY2(isFailure(operation, panel->infoText()), qPrintable(panel->infoText()));
    // Replies that cannot be read: the label says so.
    if (fault == faulttable::MalformedReply)
        QCOMPARE(panel->infoText(), GetText(231));
    // A password change logs in again with the new password: that ends too.
    QTRY_VERIFY_WITH_TIMEOUT(!page.reloginTimer()->isActive() && page.session()->state() != 100, kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(loginButton(&page)->isEnabled() || page.lockTimer()->isActive(), kBoundMs);

    // The device is well again: the session the program still holds is the
    // one the logout has to close.
    target->comeOnline();
    target->withState([](sim::DeviceState& s) { return s.behaviour = sim::Behaviour(), 0; });
    page.session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(page.session()->pendingLogouts(), 0, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), 0, kBoundMs);
}

QTEST_MAIN(TestPanelFaults)
#include "tst_panelfaults.moc"
