// The password change against every fault of the fleet, on the road chosen
// by DCT_TEST_VARIANT ("api" the web API, "sdk" the network SDK; CTest runs
// the program once per road, which keeps each run short, see
// tests/common/TestVariant.h): each device ends in a final status within a bound,
// the page and the toolbar unlock, no session stays open, and a device has
// the new password exactly when its row says so.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../common/PageOnFleet.h"
#include "../common/TestVariant.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "ChangePassword.h"
#include "WorkThreadPool.h"

namespace {

// The road by its protocol number: 0 the web API, 1 the network SDK.
const QList<QByteArray> kVariants = {"api", "sdk"};

} // namespace

class TestPasswordFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    int protocol() const { return m_variant.index(); }

    const TestVariant m_variant{kVariants};
    PagesTestEnv m_env;
};

void TestPasswordFaults::initTestCase()
{
    QVERIFY2(m_variant.isValid(), m_variant.error().constData());
    QVERIFY(m_env.use(0, 0));
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestPasswordFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestPasswordFaults::faults_data()
{
    if (m_variant.isValid())
        faulttable::addFaultRows(protocol() == 0 ? "web API" : "network SDK");
}

void TestPasswordFaults::faults()
{
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, protocol()));
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 2), qPrintable(fleet.error));
    faulttable::PageOnFleet<ChangePassword> run(fleet.devices);

    faulttable::ModalCloser closer;
    const QString newPassword = QStringLiteral("Camera#2024");
    run.child<QLineEdit>("m_pEditNewPWD")->setText(newPassword);
    run.child<QLineEdit>("m_pEditConfirmPWD")->setText(newPassword);
    run.child<QPushButton>("m_pBtnModify")->click();
    QVERIFY(run.toolBar->IsLocked());

    QString why;
    QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, fleet.devices,
                                      {DevStatusWaiting, DevStatusSessionOpen}, 60000, &why),
             qPrintable(why));
    QVERIFY(closer.texts().isEmpty());
    // The network SDK does not read the web API's replies, and it waits for a
    // slow device: those rows may succeed.
    for (int i = 0; i < run.devices.size(); ++i) {
        const bool succeeded = run.devices[i]->statusOf(StatusPassword) == DevStatusSucceeded;
        const std::string password = fleet.devices[size_t(i)]->withState([](sim::DeviceState& s) {
            return s.users.at(0).password;
        });
        QCOMPARE(password, succeeded ? newPassword.toStdString() : std::string("vemol"));
    }
    // Replies after the login that cannot be read: the rows say so, not only
    // that the change failed.
    if (protocol() == 0 && fault == faulttable::MalformedReply) {
        for (DeviceInfo* device : run.devices) {
            QCOMPARE(device->statusOf(StatusPassword), int(DevStatusReplyUnreadable));
            QCOMPARE(device->statusText(StatusPassword), ZNAppSetting::GetText(231));
        }
    }
}

QTEST_MAIN(TestPasswordFaults)
#include "tst_passwordfaults.moc"
