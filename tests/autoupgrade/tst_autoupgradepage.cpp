// The automatic upgrade page on the fleet: its form and texts, the checks of
// its action in their order (nothing is queued after any message), the whole
// toolbar locked while any device's chain runs (also through the wait for the
// restarted device, and in edition 47 with its auto-refresh box), no release
// of a lock another page holds, the first step chosen per device, and the
// check marks cleared by a reload.

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/DeviceTrace.h"
#include "../common/PageOnFleet.h"
#include "../pages/PagesTestEnv.h"
#include "AutoUpgrade.h"
#include "AutoUpgradeTestSupport.h"
#include "CheckBoxTableDelegate.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "KeyPinStore.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

using autotest::ShortChain;
using faulttable::PageOnFleet;

namespace {

const char kBorder[] = "border:1px solid rgb(134, 134, 134);";

// What a message box showed: its text, style sheet and number of buttons.
struct Shown {
    QString text;
    QString styleSheet;
    int buttons = 0;
};

} // namespace

class TestAutoUpgradePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void form_data();
    void form();
    void checksInOrder_data();
    void checksInOrder();
    void wholeToolBarLockedUntilEveryChainEnds_data();
    void wholeToolBarLockedUntilEveryChainEnds();
    void firstStepPerDevice_data();
    void firstStepPerDevice();
    void noPresetPasswordSendsNothing_data();
    void noPresetPasswordSendsNothing();
    void activationShowsInTheRow();
    void refusedActivationEndsItsColumn_data();
    void refusedActivationEndsItsColumn();

private:
    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    QString m_firmware;
};

void TestAutoUpgradePage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_env.use(0, 0));
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    testsupport::initSdks();
    WorkThreadPool::instance();
    m_firmware = upgradetest::writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V9.3.0.sw"), 16 * 1024, "V9.3.0");
    QVERIFY(!m_firmware.isEmpty());
}

void TestAutoUpgradePage::cleanupTestCase()
{
    testsupport::stopPoolAndReleaseSdks();
}

void TestAutoUpgradePage::cleanup()
{
    QVERIFY(faulttable::retireAll());
    QVERIFY(m_env.use(0, 0));
}

void TestAutoUpgradePage::form_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("edition 0") << 0;
    QTest::newRow("edition 33") << 33;
}

void TestAutoUpgradePage::form()
{
    QFETCH(int, edition);
    QVERIFY(m_env.use(edition, 0));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 3), qPrintable(fleet.error));
    PageOnFleet<AutoUpgrade> run(fleet.devices);
    QCOMPARE(run.page->objectName(), QStringLiteral("AutoUpgrade"));
    QVERIFY(run.child<CheckBoxTableView>("m_pDeviceTableView"));
    QVERIFY(run.child<QFrame>("m_pFrameCtrl"));
    QCOMPARE(run.child<QLabel>("m_pLabelFilePath")->text(), ZNAppSetting::GetText(48));
    QCOMPARE(run.child<QPushButton>("m_pBtnOpen")->text(), ZNAppSetting::GetText(49));
    QCOMPARE(run.child<QPushButton>("m_pBtnUpgrade")->text(), ZNAppSetting::GetText(11));
    QCOMPARE(run.child<QLabel>("m_pLabelUserName")->text(), ZNAppSetting::GetText(12));
    QCOMPARE(run.child<QLabel>("m_pLabelPassWord")->text(), ZNAppSetting::GetText(13));
    auto* user = run.child<QLineEdit>("m_pEditUserName");
    auto* password = run.child<QLineEdit>("m_pEditPassword");
    QCOMPARE(user->text(), ZNAppSetting::GetInstance()->GetDefaultUser());
    QCOMPARE(password->text(), ZNAppSetting::GetInstance()->GetDefaultPassword());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(user->maxLength(), 16);
    QCOMPARE(password->maxLength(), 16);
    if (edition == 33) {
        QCOMPARE(run.page->tableView()->columnWidth(4), 240);
        QCOMPARE(run.page->tableView()->columnWidth(5), 160);
    }
    // After a reload no row is checked.
    QCOMPARE(run.page->tableView()->headerCheckState(), int(Qt::Checked));
    run.page->reloadDeviceList();
    QCOMPARE(run.page->tableView()->headerCheckState(), int(Qt::Unchecked));
    QList<DeviceInfo*> checked;
    run.page->tableModel()->checkedRows(checked);
    QVERIFY(checked.isEmpty());
}

void TestAutoUpgradePage::checksInOrder_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("rowsChecked");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("withoutKey");   // index of a device without its key; -1 none
    QTest::addColumn<int>("withoutId");    // index of a device without its id; -1 none
    QTest::addColumn<QByteArray>("idLeft");  // what that device's id field then holds
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("listsKept");   // the working list keeps the checked devices
    const QByteArray none;
    QTest::newRow("no firmware, nothing else right")
        << false << false << "" << "" << 1 << 0 << 0 << none << 50 << false;
    QTest::newRow("no row checked") << true << false << "" << "" << 1 << 0 << 0 << none << 51 << false;
    QTest::newRow("no user") << true << true << "" << "x" << 1 << 0 << 0 << none << 222 << true;
    QTest::newRow("no password") << true << true << "admin" << "" << 1 << 0 << 0 << none << 222 << true;
    QTest::newRow("network SDK protocol") << true << true << "admin" << "vemol" << 1 << 0 << 0 << none << 261 << true;
    QTest::newRow("first device without key")
        << true << true << "admin" << "vemol" << 0 << 0 << -1 << none << 284 << true;
    QTest::newRow("last device without id") << true << true << "admin" << "vemol" << 0 << -1 << 2 << none << 284 << true;
    // A field of spaces only names no device ID.
    QTest::newRow("last device with an id of spaces only")
        << true << true << "admin" << "vemol" << 0 << -1 << 2 << QByteArray("      ") << 284 << true;
}

// Each check stops the action with its message before anything is queued,
// in the page's order: firmware, rows, login, protocol, device id and key.
void TestAutoUpgradePage::checksInOrder()
{
    QFETCH(bool, fileThere);
    QFETCH(bool, rowsChecked);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, protocol);
    QFETCH(int, withoutKey);
    QFETCH(int, withoutId);
    QFETCH(QByteArray, idLeft);
    QFETCH(int, text);
    QFETCH(bool, listsKept);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 3), qPrintable(fleet.error));
    PageOnFleet<AutoUpgrade> run(fleet.devices, rowsChecked);
    if (withoutKey >= 0)
        run.devices.at(withoutKey)->editRecord([](SearchDevRsp& r) { r.szDevKey[0] = '\0'; });
    if (withoutId >= 0)
        run.devices.at(withoutId)->editRecord([&idLeft](SearchDevRsp& r) {
            qstrncpy(r.szDevId, idLeft.constData(), sizeof r.szDevId);
        });
    run.child<QLineEdit>("m_pEditFilePath")->setText(fileThere ? m_firmware : m_dir.filePath("missing.sw"));
    run.child<QLineEdit>("m_pEditUserName")->setText(user);
    run.child<QLineEdit>("m_pEditPassword")->setText(password);

    std::vector<devicetrace::Received> before;
    for (const sim::DevicePtr& device : fleet.devices)
        before.push_back(devicetrace::receivedBy(device));

    faulttable::ModalCloser closer;
    QList<Shown> shown;
    closer.inspect([&shown](QWidget* modal) {
        Shown s;
        for (QLabel* label : modal->findChildren<QLabel*>())
            s.text += label->text();
        s.styleSheet = modal->styleSheet();
        s.buttons = modal->findChildren<QPushButton*>().size();
        shown << s;
    });
    run.child<QPushButton>("m_pBtnUpgrade")->click();

    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.at(0).text.contains(ZNAppSetting::GetText(text)), qPrintable(shown.at(0).text));
    const bool bordered = text == 50 || text == 51;
    QCOMPARE(shown.at(0).styleSheet == QLatin1String(kBorder), bordered);
    if (text == 50)
        QVERIFY(shown.at(0).buttons >= 2);   // OK and Cancel
    // Nothing queued, nothing locked.
    QTest::qWait(100);
    for (DeviceInfo* device : run.devices) {
        QCOMPARE(device->statusOf(StatusAutoUpgrade), -1);
        QCOMPARE(device->status(), -1);
        QVERIFY(!device->isBusy());
    }
    QVERIFY(run.child<QPushButton>("m_pBtnUpgrade")->isEnabled());
    QVERIFY(run.toolBar->isEnabled());
    QVERIFY(!run.toolBar->IsLocked());
    QVERIFY(!run.page->isWorkPending());
    QCOMPARE(run.page->workingList().size(), listsKept ? run.devices.size() : 0);
    // No device received anything.
    for (size_t i = 0; i < fleet.devices.size(); ++i) {
        const devicetrace::Received after = devicetrace::receivedBy(fleet.devices[i]);
        QVERIFY2(after == before[i], qPrintable(before[i].text() + QStringLiteral(" -> ") + after.text()));
    }
}

void TestAutoUpgradePage::wholeToolBarLockedUntilEveryChainEnds_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("edition 0") << 0;
    QTest::newRow("edition 47, auto-refresh box") << 47;
}

// The page locks the whole toolbar from its action until the last chain
// ended, through the wait for the restarted devices, and then gives back
// only its own lock.
void TestAutoUpgradePage::wholeToolBarLockedUntilEveryChainEnds()
{
    QFETCH(int, edition);
    QVERIFY(m_env.use(edition, 0));
    ShortChain chain(0.05);   // 500 ms before the first search, rounds of 150 ms
    sim::DeviceSpec spec;
    autotest::applyRestart(spec, {0, 1200, ""});
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    PageOnFleet<AutoUpgrade> run(fleet.devices);
    QObject otherPage;
    run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
    faulttable::ModalCloser closer;
    run.child<QPushButton>("m_pBtnUpgrade")->click();

    auto locked = [&] {
        bool all = !run.toolBar->isEnabled() && run.toolBar->IsLocked();
        for (const char* name : {"m_pEditFilePath", "m_pEditUserName", "m_pEditPassword"})
            all = all && !run.child<QLineEdit>(name)->isEnabled();
        for (const char* name : {"m_pBtnOpen", "m_pBtnUpgrade"})
            all = all && !run.child<QPushButton>(name)->isEnabled();
        if (QCheckBox* box = run.toolBar->autoRefreshBox())
            all = all && !box->isEnabled();
        return all;
    };
    QVERIFY(locked());
    QCOMPARE(run.toolBar->autoRefreshBox() != nullptr, edition == 47);
    // Another page takes the toolbar's lock while this one works.
    run.toolBar->SetToolBarEnabled(false, &otherPage);
    // Through the wait for the restarted devices (no session is open then).
    QTRY_VERIFY_WITH_TIMEOUT(run.devices.at(0)->status() == DevStatusSearchingUpgraded
                                 || run.devices.at(0)->status() == DevStatusSearchingAgain,
                             20000);
    QVERIFY(!run.devices.at(0)->isBusy());
    QVERIFY(locked());

    QString why;
    QTRY_VERIFY_WITH_TIMEOUT(run.page->workingList().isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(run.toolBar->isEnabled(), 5000);
    for (DeviceInfo* device : run.devices)
        QVERIFY2(!autotest::chainPendingStatuses().contains(device->statusOf(run.page->statusKind())),
                 qPrintable(QString::number(device->statusOf(run.page->statusKind()))));
    QVERIFY(run.child<QPushButton>("m_pBtnUpgrade")->isEnabled());
    QVERIFY(!run.page->isWorkPending());
    // The other page's lock stays.
    QVERIFY(run.toolBar->IsLockedBy(&otherPage));
    QVERIFY(!run.toolBar->pageButton(ToolBarFrame::Search)->isEnabled());
    run.toolBar->SetToolBarEnabled(true, &otherPage);
    QVERIFY(!run.toolBar->IsLocked());
    QVERIFY(closer.texts().isEmpty());
}

void TestAutoUpgradePage::firstStepPerDevice_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("devicePreset");
    QTest::newRow("edition 0, a preset password by the rules") << 0 << "Preset#2024" << "";
    // Edition 33's preset is its devices' own, below the usual rules; the
    // activation sends it, not the page's password (the activated device's).
    QTest::newRow("edition 33, the devices' own preset password") << 33 << "9475" << "9475";
}

// Activated devices start with the upgrade, the others with the activation
// (with the settings' preset password); one action mixes both, and every
// device ends upgraded and restored.
void TestAutoUpgradePage::firstStepPerDevice()
{
    QFETCH(int, edition);
    QFETCH(QString, preset);
    QFETCH(QString, devicePreset);
    TestConfig config;
    config.company = edition;
    config.presetPassword = preset;
    QVERIFY(config.apply());
    ShortChain chain(0.02);
    sim::DeviceSpec activated;
    autotest::applyRestart(activated, {0, 200, ""});
    sim::DeviceSpec waiting = activated;
    waiting.activated = false;
    waiting.presetPassword = devicePreset.toStdString();
    waiting.users = {sim::User{"admin", "", 0}};
    auto fleet = sim::Fleet::create();
    std::vector<sim::DevicePtr> devices = {fleet->addDevice(activated), fleet->addDevice(waiting)};
    std::string error;
    QVERIFY2(fleet->start(&error), error.c_str());
    {
        PageOnFleet<AutoUpgrade> run(devices);
        QVERIFY(run.devices.at(0)->isActivated());
        QVERIFY(!run.devices.at(1)->isActivated());
        run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
        QCOMPARE(run.child<QLineEdit>("m_pEditPassword")->text(), QStringLiteral("vemol"));
        faulttable::ModalCloser closer;
        run.child<QPushButton>("m_pBtnUpgrade")->click();
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, devices,
                                          autotest::chainPendingStatuses(), 60000, &why),
                 qPrintable(why));
        for (DeviceInfo* device : run.devices)
            QCOMPARE(device->statusOf(run.page->statusKind()), int(DevStatusSucceeded));
    }
    for (const sim::DevicePtr& device : devices) {
        QCOMPARE(upgradetest::upgradeCount(device), 1);
        QCOMPARE(device->snapshot().params.get("resets", 0).asInt(), 1);
    }
    // The waiting device was activated with the preset password first.
    const sim::DeviceState after = devices.at(1)->snapshot();
    QVERIFY(after.activated);
    QCOMPARE(QString::fromStdString(after.users.front().password), preset);
    fleet->stop();
}

void TestAutoUpgradePage::noPresetPasswordSendsNothing_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("withActivated");
    // Edition 0's status column shows the current status, edition 13's the
    // automatic upgrade's own.
    QTest::newRow("edition 0, beside an activated device") << 0 << true;
    QTest::newRow("edition 13, alone") << 13 << false;
}

// Without a preset password in the settings a device that waits for its
// first password has nothing to be activated with: it is left out before
// anything is sent, and its row says that the preset password is missing.
// An activated device of the same action goes through its chain.
void TestAutoUpgradePage::noPresetPasswordSendsNothing()
{
    QFETCH(int, edition);
    QFETCH(bool, withActivated);
    TestConfig config;
    config.company = edition;
    QVERIFY(config.apply());
    QVERIFY(ZNAppSetting::GetInstance()->GetPresetPassword().isEmpty());
    ShortChain chain(0.02);
    sim::DeviceSpec activated;
    autotest::applyRestart(activated, {0, 200, ""});
    sim::DeviceSpec waiting = activated;
    waiting.activated = false;
    waiting.users = {sim::User{"admin", "", 0}};
    auto fleet = sim::Fleet::create();
    std::vector<sim::DevicePtr> devices = {fleet->addDevice(waiting)};
    if (withActivated)
        devices.push_back(fleet->addDevice(activated));
    std::string error;
    QVERIFY2(fleet->start(&error), error.c_str());
    {
        PageOnFleet<AutoUpgrade> run(devices);
        DeviceInfo* firstPasswordWanted = run.devices.at(0);
        QVERIFY(!firstPasswordWanted->isActivated());
        run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
        faulttable::ModalCloser closer;
        run.child<QPushButton>("m_pBtnUpgrade")->click();
        // Refused at once: the row tells why, the device is no part of the
        // work, and without other devices nothing is locked.
        const int statusAtOnce = firstPasswordWanted->statusOf(run.page->statusKind());
        const bool inWork = run.page->workingList().contains(firstPasswordWanted) || firstPasswordWanted->isBusy();
        const bool lockedAtOnce = run.toolBar->IsLocked() || !run.toolBar->isEnabled();
        // Checked once every chain has ended, so that no device still works
        // when the page goes.
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, devices,
                                          autotest::chainPendingStatuses(), 60000, &why),
                 qPrintable(why));
        QVERIFY(closer.texts().isEmpty());
        QCOMPARE(statusAtOnce, int(DevStatusNoPresetPassword));
        QVERIFY(!inWork);
        QCOMPARE(lockedAtOnce, withActivated);
        QCOMPARE(firstPasswordWanted->statusOf(run.page->statusKind()), int(DevStatusNoPresetPassword));
        CheckBoxTableModel* model = run.page->tableModel();
        const int statusColumn = model->columnTitles().indexOf(44);
        QVERIFY(statusColumn >= 0);
        QVERIFY(!ZNAppSetting::GetText(323).isEmpty());
        QCOMPARE(model->displayValue(model->rowOf(firstPasswordWanted), statusColumn).toString(),
                 ZNAppSetting::GetText(323));
        if (withActivated)
            QCOMPARE(run.devices.at(1)->statusOf(run.page->statusKind()), int(DevStatusSucceeded));
        QVERIFY(run.child<QPushButton>("m_pBtnUpgrade")->isEnabled());
    }
    // The waiting device got nothing: no activation request, no login, no
    // upload; it still waits for its first password.
    const sim::DeviceState untouched = devices.at(0)->snapshot();
    QVERIFY(!untouched.activated);
    QCOMPARE(untouched.params.get("activateRequests", 0).asInt(), 0);
    QCOMPARE(untouched.loginsAccepted, 0);
    QCOMPARE(untouched.apiRequests, 0);
    QCOMPARE(untouched.sdkConnectionsStarted, 0);
    QCOMPARE(upgradetest::upgradeCount(devices.at(0)), 0);
    if (withActivated)
        QCOMPARE(upgradetest::upgradeCount(devices.at(1)), 1);
    fleet->stop();
}

// A device that waited for its first password and got it from the chain's
// own activation is activated from then on: the fleet device holds the
// preset password, and the search table's activated cell says yes, in the
// language's word, without another search.
void TestAutoUpgradePage::activationShowsInTheRow()
{
    TestConfig config;
    config.company = 0;
    config.presetPassword = QStringLiteral("Preset#2024");
    QVERIFY(config.apply());
    ShortChain chain(0.02);
    sim::DeviceSpec waiting;
    autotest::applyRestart(waiting, {0, 200, ""});
    waiting.activated = false;
    waiting.users = {sim::User{"admin", "", 0}};
    auto fleet = sim::Fleet::create();
    std::vector<sim::DevicePtr> devices = {fleet->addDevice(waiting)};
    std::string error;
    QVERIFY2(fleet->start(&error), error.c_str());
    QString yes;
    QString before;
    {
        PageOnFleet<AutoUpgrade> run(devices);
        DeviceInfo* device = run.devices.at(0);
        // The search table, as the search page shows the device.
        QObject owner;
        auto* model = new CheckBoxTableModel(&owner, PageSearch, 0);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setDeviceList(run.devices);
        const CheckBoxTableDelegate delegate(&owner, model, 0, -1);
        const int column = model->columnTitles().indexOf(198);
        QVERIFY(column >= 0);
        auto cellText = [&] {
            return delegate.displayText(model->data(model->index(model->rowOf(device), column)), QLocale());
        };
        before = cellText();

        run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
        faulttable::ModalCloser closer;
        run.child<QPushButton>("m_pBtnUpgrade")->click();
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, devices,
                                          autotest::chainPendingStatuses(), 60000, &why),
                 qPrintable(why));
        QCOMPARE(device->statusOf(run.page->statusKind()), int(DevStatusSucceeded));
        yes = cellText();
        model->clearRows();
    }
    QVERIFY(devices.at(0)->snapshot().activated);
    QCOMPARE(QString::fromStdString(devices.at(0)->snapshot().users.front().password), QStringLiteral("Preset#2024"));
    QVERIFY(!ZNAppSetting::GetText(321).isEmpty());
    QCOMPARE(before, ZNAppSetting::GetText(322));
    QCOMPARE(yes, ZNAppSetting::GetText(321));
    fleet->stop();
}

void TestAutoUpgradePage::refusedActivationEndsItsColumn_data()
{
    QTest::addColumn<int>("edition");
    // Edition 0's status column shows the current status, edition 13's the
    // automatic upgrade's own.
    QTest::newRow("edition 0") << 0;
    QTest::newRow("edition 13") << 13;
}

// The chain's activation is refused by the device: the page's status column
// shows that refusal (not "waiting"), and the chain goes no further.
void TestAutoUpgradePage::refusedActivationEndsItsColumn()
{
    QFETCH(int, edition);
    TestConfig config;
    config.company = edition;
    config.presetPassword = QStringLiteral("Preset#2024");
    QVERIFY(config.apply());
    ShortChain chain(0.02);
    sim::DeviceSpec waiting;
    waiting.activated = false;
    waiting.users = {sim::User{"admin", "", 0}};
    waiting.params["activateResult"] = "check error";
    auto fleet = sim::Fleet::create();
    std::vector<sim::DevicePtr> devices = {fleet->addDevice(waiting)};
    std::string error;
    QVERIFY2(fleet->start(&error), error.c_str());
    {
        PageOnFleet<AutoUpgrade> run(devices);
        DeviceInfo* device = run.devices.at(0);
        run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
        faulttable::ModalCloser closer;
        run.child<QPushButton>("m_pBtnUpgrade")->click();
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, devices,
                                          autotest::chainPendingStatuses(), 60000, &why),
                 qPrintable(why));
        QCOMPARE(device->statusOf(run.page->statusKind()), 59);   // the activation's "check error"
        CheckBoxTableModel* model = run.page->tableModel();
        const int statusColumn = model->columnTitles().indexOf(44);
        QVERIFY(statusColumn >= 0);
        QCOMPARE(model->displayValue(model->rowOf(device), statusColumn).toString(), ZNAppSetting::GetText(265));
        QVERIFY(!device->isActivated());
    }
    QVERIFY(!devices.at(0)->snapshot().activated);
    QCOMPARE(upgradetest::upgradeCount(devices.at(0)), 0);
    fleet->stop();
}

QTEST_MAIN(TestAutoUpgradePage)
#include "tst_autoupgradepage.moc"
