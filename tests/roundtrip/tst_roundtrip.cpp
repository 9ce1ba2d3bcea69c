// Every place of the program that sets a password or a name on a device, on
// each road it runs on, with plain, Latin-1 and wider text. A value the
// program sets must round-trip: the device then holds exactly what was typed
// and the program logs in with the password (or finds the name) afterwards.
// Text a road cannot carry (passwords are ASCII) is refused at the page with
// text 104, and nothing reaches the device. Everything is asserted on the
// device's side of the fleet.

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../common/PageOnFleet.h"
#include "../device/DeviceTestSupport.h"
#include "../loginpage/LoginTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "DeviceInfoMng.h"
#include "DeviceMedia.h"
#include "InitialDevice.h"
#include "OSDConfig.h"
#include "User.h"
#include "WorkThreadPool.h"

using faulttable::PageOnFleet;

namespace {

constexpr int kBoundMs = 30000;
const QString kUser = QStringLiteral("admin");
const QString kOldPassword = QStringLiteral("vemol");
// The activation's device password where the camera password is the value.
const QString kFirstPassword = QStringLiteral("Fresh#2024");

enum Place {
    PasswordPage,        // the password change page
    ActivationDevice,    // the activation page, the device's first password
    ActivationCamera,    // the activation page, the password of a recorder's cameras
    FirstPasswordDialog, // the login page's first-password dialog
    PanelUserPage,       // the configuration panel's user page
    RenamingPage,        // the renaming page, the device name
    OsdChannelName       // the on-screen display page, the channel name
};

// What a row ended with, as seen on the device and on the page.
struct Outcome {
    bool refused = false;        // the page showed text 104 and queued nothing
    bool deviceHolds = false;    // the device holds exactly the typed value
    bool untouched = false;      // the device holds what it held before
    bool loginWorks = false;     // the program logs in with the value (passwords)
    QString why;
};

std::string passwordOf(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    const sim::User* account = s.findUser("admin");
    return account ? account->password : std::string();
}

sim::DeviceSpec waitingDevice()
{
    sim::DeviceSpec spec;
    spec.activated = false;
    spec.users = {sim::User{"admin", "", 0}};
    return spec;
}

// The program's own login on the current road (a session opened and closed
// by a device object as the LAN search reports the device).
bool programLogsIn(const sim::DevicePtr& simDevice, const QString& password)
{
    testsupport::RecordingPage page(PageUpgrade);
    DeviceInfo* device = faulttable::deviceFrom(simDevice);
    device->loginUser = kUser;
    device->loginPassword = password;
    device->watchIfUnset(PageUpgrade, &page);
    device->setOperation(OpMatchVersion);   // opens and closes, nothing else
    device->connectDevice();
    const bool answered = QTest::qWaitFor([&] { return page.doneCount() > 0; }, kBoundMs);
    const bool opened = answered && page.reports().first().status == DevStatusSessionOpen;
    const bool idle = testsupport::waitIdle(device);
    if (idle)
        delete device;
    return opened && idle;
}

// Waits for every device of a batch page to end, soundly.
bool batchEnds(DevicePageFrame* page, ToolBarFrame* toolBar, const QList<DeviceInfo*>& devices,
               const std::vector<sim::DevicePtr>& simDevices, const QSet<int>& pending, QString* why)
{
    return faulttable::waitSoundEnd(page, toolBar, devices, simDevices, pending, kBoundMs, why);
}

// A batch page refused the action: one message, text 104, nothing locked.
bool refusedAt(const faulttable::ModalCloser& closer, DevicePageFrame* page, ToolBarFrame* toolBar, QString* why)
{
    if (!QTest::qWaitFor([&] { return closer.count() > 0; }, 5000)) {
        *why = QStringLiteral("no message");
        return false;
    }
    QTest::qWait(100);
    *why = closer.texts().join(QLatin1Char('|'));
    return closer.count() == 1 && closer.saw(ZNAppSetting::GetText(104)) && !toolBar->IsLocked()
        && !page->isPolling() && !page->isWorkPending();
}

// Starts a fleet of one device; false (the reason in out) when it cannot.
bool startOne(faulttable::FaultFleet& fleet, const sim::DeviceSpec& spec, Outcome* out)
{
    if (fleet.start(-1, 1, spec))
        return true;
    out->why = fleet.error;
    return false;
}

// Fills a batch page's inputs, presses its button and waits until the page
// either refused (out->refused tells whether with text 104 alone) or every
// device ended soundly. False when neither happened within the bound.
template <class Page, class Fill>
bool pressAndWait(PageOnFleet<Page>& run, const faulttable::FaultFleet& fleet, Fill fill, const char* button,
                  const QSet<int>& pending, Outcome* out)
{
    faulttable::ModalCloser closer;
    fill();
    run.template child<QPushButton>(button)->click();
    if (QTest::qWaitFor([&] { return closer.count() > 0; }, 300)) {
        out->refused = refusedAt(closer, run.page, run.toolBar, &out->why);
        return true;
    }
    return batchEnds(run.page, run.toolBar, run.devices, fleet.devices, pending, &out->why);
}

// A name written (status written) must read back on the device exactly as
// typed; a refused one leaves the device's name as it was.
void judgeName(const std::string& name, const std::string& before, const QString& value, int status, int written,
               Outcome* out)
{
    out->why += QStringLiteral(" status %1, name on the device \"%2\"").arg(status).arg(QString::fromStdString(name));
    out->deviceHolds = name == value.toStdString() && status == written;
    out->untouched = name == before;
}

Outcome passwordPage(const QString& value)
{
    Outcome out;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, sim::DeviceSpec(), &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    PageOnFleet<ChangePassword> run(fleet.devices);
    const bool ended = pressAndWait(run, fleet, [&] {
        run.child<QLineEdit>("m_pEditUserName")->setText(kUser);
        run.child<QLineEdit>("m_pEditPassword")->setText(kOldPassword);
        run.child<QLineEdit>("m_pEditNewPWD")->setText(value);
        run.child<QLineEdit>("m_pEditConfirmPWD")->setText(value);
    }, "m_pBtnModify", {DevStatusWaiting, DevStatusSessionOpen}, &out);
    if (!ended)
        return out;
    QTest::qWait(100);
    out.why += QStringLiteral(" status %1").arg(run.devices[0]->statusOf(StatusPassword));
    out.deviceHolds = passwordOf(target) == value.toStdString()
        && run.devices[0]->statusOf(StatusPassword) == DevStatusSucceeded;
    out.untouched = passwordOf(target) == kOldPassword.toStdString()
        && target->snapshot().params.get("passwordChanges", 0).asInt() == 0;
    out.loginWorks = out.deviceHolds && programLogsIn(target, value);
    return out;
}

Outcome activation(const QString& value, bool camera)
{
    Outcome out;
    sim::DeviceSpec spec = waitingDevice();
    if (camera)
        spec.channels = 16;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, spec, &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    PageOnFleet<InitialDevice> run(fleet.devices);
    const QString password = camera ? kFirstPassword : value;
    const bool ended = pressAndWait(run, fleet, [&] {
        run.child<QLineEdit>("m_pEditPwd")->setText(password);
        run.child<QLineEdit>("m_pEditConfirmPwd")->setText(password);
        run.child<QComboBox>("m_pComSetMode")->setCurrentIndex(camera ? 1 : 0);
        run.child<QLineEdit>("m_pEditSyncIPCPwd")->setText(camera ? value : QString());
    }, "m_pBtnInitialized", {DevStatusWaiting, DevStatusSessionOpen, DevStatusActivating}, &out);
    if (!ended)
        return out;
    QTest::qWait(100);
    out.why += QStringLiteral(" status %1").arg(run.devices[0]->statusOf(StatusInitial));
    const sim::DeviceState s = target->snapshot();
    const std::string cameras = s.params.get("cameraPassword", "").asString();
    if (camera)
        out.deviceHolds = s.activated && cameras == value.toStdString();
    else
        out.deviceHolds = s.activated && passwordOf(target) == value.toStdString();
    out.untouched = !s.activated && s.params.get("activations", 0).asInt() == 0;
    out.loginWorks = !camera && out.deviceHolds && programLogsIn(target, value);
    return out;
}

Outcome firstPasswordDialog(const QString& value, bool netSdkRoad)
{
    Outcome out;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, waitingDevice(), &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    LoginFrame::setFirstLoginQueryPort(fleet.fleet->servesPort80() ? 0 : target->snapshot().webPort);
    LoginFrame page;
    page.resize(900, 560);
    page.show();
    logintest::fillLogin(&page, target, netSdkRoad, QStringLiteral("typed"));
    QSignalSpy saved(&page, &LoginFrame::firstPasswordSaved);
    QSignalSpy answered(&page, &LoginFrame::firstLoginAnswered);
    QString refusal;
    logintest::DialogAnswerer answerer(logintest::typeFirstPassword(value, value, &refusal));
    logintest::loginButton(&page)->click();
    // Until the dialog refused the entries or the save of the password it took ended.
    if (!QTest::qWaitFor([&] { return !refusal.isEmpty() || saved.count() > 0; }, kBoundMs)) {
        out.why = answered.isEmpty() ? QStringLiteral("the first-login query was not answered;")
                                     : QStringLiteral("first-login flag %1, %2 dialogs;")
                                           .arg(answered.first().at(1).toInt()).arg(answerer.count());
    }
    if (!refusal.isEmpty()) {
        out.why = refusal;
        // The dialog stays open on refused entries; once closed, nothing is saved.
        QTest::qWait(300);
        out.refused = refusal == ZNAppSetting::GetText(104) && saved.isEmpty() && !page.isSavingFirstPassword();
    }
    const sim::DeviceState s = target->snapshot();
    out.why += QStringLiteral(" saved %1, activated %2").arg(saved.count()).arg(s.activated);
    out.deviceHolds = saved.count() == 1 && saved.at(0).at(1).toBool() && s.activated
        && passwordOf(target) == value.toStdString();
    out.untouched = !s.activated && passwordOf(target).empty();
    out.loginWorks = out.deviceHolds && programLogsIn(target, value);
    return out;
}

Outcome panelUserPage(const QString& value, bool netSdkRoad)
{
    Outcome out;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, sim::DeviceSpec(), &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    LoginFrame page;
    page.resize(900, 560);
    page.show();
    logintest::fillLogin(&page, target, netSdkRoad, kOldPassword);
    if (!logintest::loginAndWait(&page, kBoundMs) || page.session()->state() != 101) {
        out.why = QStringLiteral("no panel session: ") + page.panel()->infoText();
        return out;
    }
    DeviceConfig* panel = page.panel();
    QTest::qWaitFor([&] { return !panel->isQueryingRange(); }, kBoundMs);
    panel->OnUserPage();
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(value);
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(value);
    const int changesBefore = target->snapshot().params.get("passwordChanges", 0).asInt();
    logintest::DialogAnswerer answerer(0);
    panel->OnSet();
    if (!QTest::qWaitFor([&] { return !panel->isBusy(); }, kBoundMs)) {
        out.why = QStringLiteral("the panel stays busy");
        return out;
    }
    out.why = panel->infoText();
    out.refused = panel->infoText() == ZNAppSetting::GetText(104) && answerer.count() == 0;
    out.deviceHolds = panel->infoText() == ZNAppSetting::GetText(77) && passwordOf(target) == value.toStdString();
    out.untouched = passwordOf(target) == kOldPassword.toStdString()
        && target->snapshot().params.get("passwordChanges", 0).asInt() == changesBefore;
    // The page logs in again by itself; let it settle before the own login.
    QTest::qWait(300);
    out.loginWorks = out.deviceHolds && programLogsIn(target, value);
    return out;
}

Outcome renamingPage(const QString& value)
{
    Outcome out;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, sim::DeviceSpec(), &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    const std::string before = target->snapshot().deviceName;
    PageOnFleet<ChangeDevice> run(fleet.devices);
    const bool ended = pressAndWait(run, fleet, [&] {
        run.child<QLineEdit>("m_pEditUserName")->setText(kUser);
        run.child<QLineEdit>("m_pEditPassWord")->setText(kOldPassword);
        run.child<QCheckBox>("m_pCheckDeviceName")->setChecked(true);
        run.child<QLineEdit>("m_pEditDeviceName")->setText(value);
        run.child<QCheckBox>("m_pCheckDeviceType")->setChecked(false);
    }, "m_pBtnChange", {DevStatusWaiting, DevStatusSessionOpen, DevStatusRenaming}, &out);
    if (!ended)
        return out;
    judgeName(target->snapshot().deviceName, before, value, run.devices[0]->statusOf(StatusRename), 37, &out);
    return out;
}

Outcome osdChannelName(const QString& value)
{
    Outcome out;
    faulttable::FaultFleet fleet;
    if (!startOne(fleet, sim::DeviceSpec(), &out))
        return out;
    const sim::DevicePtr target = fleet.devices[0];
    auto overlayName = [&] {
        return target->withState([](sim::DeviceState& s) { return sim::media::loadOverlay(s, 1).name; });
    };
    const std::string before = overlayName();
    PageOnFleet<OSDConfig> run(fleet.devices);
    const bool ended = pressAndWait(run, fleet, [&] {
        run.child<QLineEdit>("m_pEditUserName")->setText(kUser);
        run.child<QLineEdit>("m_pEditPassword")->setText(kOldPassword);
        run.child<QLineEdit>("m_pEditChnName")->setText(value);
    }, "m_pBtnSet", {DevStatusWaiting, DevStatusSessionOpen}, &out);
    if (!ended)
        return out;
    judgeName(overlayName(), before, value, run.devices[0]->statusOf(StatusOsd), DevStatusSucceeded, &out);
    return out;
}

// Closes what a row left on screen (a dialog a failed row never answered)
// and waits, bounded, until the worker pool has no task left.
bool endRowWork()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->done(-1);
        else if (window->isVisible())
            window->close();
    }
    WorkThreadPool* pool = WorkThreadPool::instance();
    return QTest::qWaitFor([pool] {
        return pool->queuedTaskCount() == 0 && pool->idleWorkerCount() == pool->threadCount();
    }, kBoundMs);
}

// What a row needs to start from: the texts it compares with (a row that
// looks for text 104 or the panel's state texts would otherwise wait out its
// bound), nothing on screen, an idle pool, no fleet but the base one and no
// device in the lists.
bool rowStartsClean(const sim::FleetPtr& baseFleet, QString* why)
{
    QStringList problems;
    for (int text : {16, 77, 104}) {
        if (ZNAppSetting::GetText(text).isEmpty())
            problems << QStringLiteral("text %1 is empty (are the shipped language files beside the test?)").arg(text);
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            problems << QStringLiteral("a window is open: %1").arg(window->metaObject()->className());
    }
    WorkThreadPool* pool = WorkThreadPool::instance();
    if (pool->queuedTaskCount() != 0 || pool->idleWorkerCount() != pool->threadCount())
        problems << QStringLiteral("the worker pool is busy");
    if (sim::Fleet::current() != baseFleet)
        problems << QStringLiteral("a fleet of another row still runs");
    if (DeviceInfoMng::GetInstance()->pendingDeletionCount() != 0)
        problems << QStringLiteral("devices of another row are not destroyed");
    *why = problems.join(QStringLiteral("; "));
    return problems.isEmpty();
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void valueRoundTrips_data();
    void valueRoundTrips();

private:
    PagesTestEnv m_env;
    // Runs while no row's fleet does, so that the stand-ins never start the
    // default fleet for a call that comes late.
    sim::FleetPtr m_baseFleet;
};

void TestRoundTrip::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    sim::Fleet::Options base;
    base.bindPort80 = false;
    m_baseFleet = sim::Fleet::create(base);
    QVERIFY(m_baseFleet->start());
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestRoundTrip::cleanupTestCase()
{
    LoginFrame::setFirstLoginTimeout(0);
    LoginFrame::setSaveResultTimeout(0);
    LoginFrame::setReloginDelay(0);
    LoginFrame::setFirstLoginQueryPort(0);
    testsupport::stopPoolAndReleaseSdks();
    m_baseFleet->stop();
}

void TestRoundTrip::init()
{
    // Every row starts as the first would, whatever the row before left.
    LoginFrame::setFirstLoginTimeout(5000);
    LoginFrame::setSaveResultTimeout(5000);
    LoginFrame::setReloginDelay(100);
    LoginFrame::setFirstLoginQueryPort(0);
}

void TestRoundTrip::cleanup()
{
    // A failed row may leave a dialog open, work on the pool or devices in
    // the lists: all of it ends here, before the next row starts.
    QVERIFY(faulttable::retireAll());
    QVERIFY2(endRowWork(), "the row's work did not end");
}

void TestRoundTrip::valueRoundTrips_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");   // false: refused at the page with 104

    struct Road {
        const char* name;
        int edition;
        int protocol;
    };
    const Road deviceApi{"device API", 0, 0};
    const Road netSdk{"network SDK", 0, 1};
    const Road wrapper{"SDK wrapper", 0, 0};
    const Road edition40{"edition 40", 40, 1};
    struct PlaceRoads {
        Place place;
        const char* name;
        std::vector<Road> roads;
    };
    // Passwords are ASCII on every road; names travel as typed.
    const PlaceRoads passwordPlaces[] = {
        {PasswordPage, "password page", {deviceApi, netSdk}},
        {ActivationDevice, "activation, device password", {wrapper}},
        {ActivationCamera, "activation, camera password", {wrapper}},
        {FirstPasswordDialog, "first-password dialog", {deviceApi, netSdk}},
        {PanelUserPage, "panel user page", {deviceApi, netSdk}},
    };
    const PlaceRoads namePlaces[] = {
        {RenamingPage, "renaming", {deviceApi, edition40}},
        {OsdChannelName, "OSD channel name", {deviceApi, netSdk}},
    };
    struct Value {
        QString text;
        bool kept;
    };
    const Value passwords[] = {
        {QStringLiteral("Passw0rd#1"), true},
        {QStringLiteral("Passw\u00f6rd#1"), false},
        {QStringLiteral("Pass\u20acword1"), false},
    };
    const Value names[] = {
        {QStringLiteral("Cam-01"), true},
        {QStringLiteral("Cam\u00e9ra"), true},
        {QStringLiteral("\u6444\u50cf\u673a"), true},
    };
    auto addRows = [](const PlaceRoads& place, const Value* values, int count) {
        for (const Road& road : place.roads) {
            for (int i = 0; i < count; ++i) {
                QTest::addRow("%s, %s, %s", place.name, road.name, values[i].text.toUtf8().constData())
                    << int(place.place) << road.edition << road.protocol << values[i].text << values[i].kept;
            }
        }
    };
    for (const PlaceRoads& place : passwordPlaces)
        addRows(place, passwords, 3);
    for (const PlaceRoads& place : namePlaces)
        addRows(place, names, 3);
}

void TestRoundTrip::valueRoundTrips()
{
    QFETCH(int, place);
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QString, value);
    QFETCH(bool, kept);
    QVERIFY(m_env.use(edition, protocol));
    QString why;
    QVERIFY2(rowStartsClean(m_baseFleet, &why), qPrintable(why));
    const bool netSdkRoad = protocol == 1;
    Outcome out;
    switch (Place(place)) {
    case PasswordPage:
        out = passwordPage(value);
        break;
    case ActivationDevice:
        out = activation(value, false);
        break;
    case ActivationCamera:
        out = activation(value, true);
        break;
    case FirstPasswordDialog:
        out = firstPasswordDialog(value, netSdkRoad);
        break;
    case PanelUserPage:
        out = panelUserPage(value, netSdkRoad);
        break;
    case RenamingPage:
        out = renamingPage(value);
        break;
    case OsdChannelName:
        out = osdChannelName(value);
        break;
    }
    const bool password = place <= PanelUserPage;
    if (kept) {
        QVERIFY2(!out.refused, qPrintable(out.why));
        QVERIFY2(out.deviceHolds, qPrintable(out.why));
        // The password set is one the program logs in with (a camera password
        // is the recorder's cameras', checked on the device's side above).
        if (password && place != ActivationCamera)
            QVERIFY2(out.loginWorks, qPrintable(out.why));
    } else {
        QVERIFY2(out.refused, qPrintable(out.why));
        QVERIFY2(out.untouched, qPrintable(out.why));
    }
}

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
