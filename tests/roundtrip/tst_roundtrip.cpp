// Every place of the program that sets a password or a name on a device, on
// each road it runs on, with plain, Latin-1 and wider text. A value the
// program sets must round-trip: the device then holds exactly what was typed
// and the program logs in with the password (or finds the name) afterwards.
// Text a road cannot carry is refused at the page, and nothing reaches the
// device: a password (passwords are ASCII) with text 309 after its field's
// label, a name with text 104. Everything is asserted on the
// device's side of the fleet. A name written is also searched for again by
// every search that carries names: the lists show it as it was typed.

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QtTest>

#include "../common/PageOnFleet.h"
#include "../device/DeviceTestSupport.h"
#include "../loginpage/LoginTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "DeviceInfoFrame.h"
#include "DeviceInfoMng.h"
#include "DeviceMedia.h"
#include "ExtranetsearchFrame.h"
#include "InitialDevice.h"
#include "OSDConfig.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "ToolBarFrame.h"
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
    bool refused = false;        // the page showed its refusal and queued nothing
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

// A password the logins could not send, refused with its field's label.
QString notAscii(int labelText)
{
    return ZNAppSetting::GetText(labelText) + QStringLiteral(": ")
        + ZNAppSetting::GetText(RefusalText::PasswordNotAscii);
}

// A batch page refused the action: one message holding the refusal, nothing
// locked.
bool refusedAt(const faulttable::ModalCloser& closer, DevicePageFrame* page, ToolBarFrame* toolBar,
               const QString& refusal, QString* why)
{
    if (!QTest::qWaitFor([&] { return closer.count() > 0; }, 5000)) {
        *why = QStringLiteral("no message");
        return false;
    }
    QTest::qWait(100);
    *why = closer.texts().join(QLatin1Char('|'));
    return closer.count() == 1 && closer.saw(refusal) && !toolBar->IsLocked()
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
// either refused (out->refused tells whether with the refusal alone) or every
// device ended soundly. False when neither happened within the bound.
template <class Page, class Fill>
bool pressAndWait(PageOnFleet<Page>& run, const faulttable::FaultFleet& fleet, Fill fill, const char* button,
                  const QSet<int>& pending, const QString& refusal, Outcome* out)
{
    faulttable::ModalCloser closer;
    fill();
    run.template child<QPushButton>(button)->click();
    if (QTest::qWaitFor([&] { return closer.count() > 0; }, 300)) {
        out->refused = refusedAt(closer, run.page, run.toolBar, refusal, &out->why);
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
    }, "m_pBtnModify", {DevStatusWaiting, DevStatusSessionOpen}, notAscii(73), &out);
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
    }, "m_pBtnInitialized", {DevStatusWaiting, DevStatusSessionOpen, DevStatusActivating},
       notAscii(camera ? 277 : 73), &out);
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
        out.refused = refusal == notAscii(13) && saved.isEmpty() && !page.isSavingFirstPassword();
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
    if (!QTest::qWaitFor([&] { return !panel->isQueryingRange(); }, kBoundMs)) {
        out.why = QStringLiteral("the panel's range query does not end");
        return out;
    }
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
    out.refused = panel->infoText() == notAscii(73) && answerer.count() == 0;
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
    }, "m_pBtnChange", {DevStatusWaiting, DevStatusSessionOpen, DevStatusRenaming}, ZNAppSetting::GetText(104),
       &out);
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
    }, "m_pBtnSet", {DevStatusWaiting, DevStatusSessionOpen}, ZNAppSetting::GetText(104), &out);
    if (!ended)
        return out;
    judgeName(overlayName(), before, value, run.devices[0]->statusOf(StatusOsd), DevStatusSucceeded, &out);
    return out;
}


// ---- names read back by the searches ---------------------------------------------

// Who puts the name on the device.
enum NameWriter {
    RenamingPageWriter,   // the renaming page (its road by the edition)
    RenamingJobNetSdk,    // the renaming job on the network SDK road
    IdentityPageWriter,   // the device information page's identity, device name
    OlderTool             // bytes put on the device as another tool wrote them
};

// The searches that carry the device name, by the list that shows it.
enum NameSearch {
    LanNetSdk = 0x1,      // LAN search through the network SDK
    LanMulti = 0x2,       // LAN search through the SDK wrapper's multi-search
    PointNetSdk = 0x4,    // point-to-point search through the network SDK
    PointWrapper = 0x8,   // point-to-point search through the SDK wrapper
    EverySearch = 0xf
};

// The text of the name column (header text 60) of the device's row, or a
// note saying what is missing.
QString nameCell(CheckBoxTableModel* model, const QString& ip)
{
    int column = -1;
    for (int c = 0; c < model->columnCount() && column < 0; ++c) {
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == ZNAppSetting::GetText(60))
            column = c;
    }
    if (column < 0)
        return QStringLiteral("<no name column>");
    for (DeviceInfo* device : model->allRows()) {
        if (device->ipText() == ip)
            return model->data(model->index(model->rowOf(device), column), Qt::DisplayRole).toString();
    }
    QStringList listed;
    for (DeviceInfo* device : model->allRows())
        listed << device->ipText();
    return QStringLiteral("<no row for %1 among %2>").arg(ip, listed.join(QLatin1Char(' ')));
}

// Puts the name on the fleet device through the writer's page or job; false
// (the reason in why) when the device did not take it.
bool writeName(NameWriter writer, const faulttable::FaultFleet& fleet, const QString& typed, const QByteArray& raw,
               QString* why)
{
    const sim::DevicePtr target = fleet.devices[0];
    Outcome out;
    switch (writer) {
    case RenamingPageWriter: {
        PageOnFleet<ChangeDevice> run(fleet.devices);
        if (!pressAndWait(run, fleet, [&] {
                run.child<QLineEdit>("m_pEditUserName")->setText(kUser);
                run.child<QLineEdit>("m_pEditPassWord")->setText(kOldPassword);
                run.child<QCheckBox>("m_pCheckDeviceName")->setChecked(true);
                run.child<QLineEdit>("m_pEditDeviceName")->setText(typed);
                run.child<QCheckBox>("m_pCheckDeviceType")->setChecked(false);
            }, "m_pBtnChange", {DevStatusWaiting, DevStatusSessionOpen, DevStatusRenaming},
               ZNAppSetting::GetText(104), &out)
            || out.refused) {
            *why = QStringLiteral("renaming page: ") + out.why;
            return false;
        }
        *why = QStringLiteral("renaming status %1").arg(run.devices[0]->statusOf(StatusRename));
        return run.devices[0]->statusOf(StatusRename) == 37;
    }
    case RenamingJobNetSdk: {
        // The page renames on the device API alone; the job's network SDK
        // road is reached as the job's own test reaches it. The record takes
        // UTF-8 whatever the system's encoding; here one that is not.
        QTextCodec* const systemCodec = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        struct RestoreCodec {
            QTextCodec* codec;
            ~RestoreCodec() { QTextCodec::setCodecForLocale(codec); }
        } restore{systemCodec};
        const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
        DeviceInfo* device = devices[0];
        device->setCustomFactoryParams(kUser, kOldPassword, typed, QString());
        if (!DeviceInfo::submitTask(&DeviceInfo::customFactoryTask, device)) {
            *why = QStringLiteral("renaming job not queued");
            return false;
        }
        const bool ended = QTest::qWaitFor([&] {
            const int status = device->statusOf(StatusRename);
            return status >= 0 && status != DevStatusWaiting && status != DevStatusSessionOpen
                && status != DevStatusRenaming && !device->isBusy();
        }, kBoundMs);
        *why = QStringLiteral("renaming status %1%2")
                   .arg(device->statusOf(StatusRename))
                   .arg(ended ? QString() : QStringLiteral(", still running"));
        if (!ended)
            return false;
        return device->statusOf(StatusRename) == 37 && testsupport::waitIdle(device);
    }
    case IdentityPageWriter: {
        PageOnFleet<DeviceInfoFrame> run(fleet.devices);
        if (!pressAndWait(run, fleet, [&] {
                run.child<QLineEdit>("m_pEditUser")->setText(kUser);
                run.child<QLineEdit>("m_pEditPassword")->setText(kOldPassword);
                for (const char* row : {"KeyID", "BoardID", "MainBoardName", "ProductType", "DeviceType",
                                        "DeviceName", "FunctionCode", "CustomType"}) {
                    const bool name = qstrcmp(row, "DeviceName") == 0;
                    run.child<QCheckBox>(qPrintable(QStringLiteral("m_pCheck") + QLatin1String(row)))
                        ->setChecked(name);
                    run.child<QLineEdit>(qPrintable(QStringLiteral("m_pEdit") + QLatin1String(row)))
                        ->setText(name ? typed : QString());
                }
            }, "m_pBtnSet", {DevStatusWaiting, DevStatusSessionOpen}, ZNAppSetting::GetText(104), &out)
            || out.refused) {
            *why = QStringLiteral("identity page: ") + out.why;
            return false;
        }
        *why = QStringLiteral("identity status %1").arg(run.devices[0]->status());
        return run.devices[0]->status() == DevStatusSucceeded;
    }
    case OlderTool:
        target->withState([&](sim::DeviceState& s) { s.deviceName = raw.toStdString(); });
        return true;
    }
    return false;
}

// The search page, with the renaming and restore pages beside it that take
// its list, on one toolbar; gone again with the toolbar's closing undone.
struct SearchPages {
    ToolBarFrame* toolBar = new ToolBarFrame(nullptr);
    SearchFrame* search = new SearchFrame(nullptr);
    ChangeDevice* renaming = new ChangeDevice(nullptr);
    RecoveryDevice* restore = new RecoveryDevice(nullptr);

    SearchPages()
    {
        toolBar->protocolCombo()->hide();
        search->setToolBar(toolBar);
        renaming->setToolBar(toolBar);
        restore->setToolBar(toolBar);
        search->setPageFrames(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, restore, nullptr,
                              nullptr, renaming, nullptr, nullptr);
    }
    ~SearchPages()
    {
        delete restore;
        delete renaming;
        delete search;
        delete toolBar;
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LockClosingFlag();
        settings->SetClosing(false);
        settings->UnlockClosingFlag();
    }
    SearchPages(const SearchPages&) = delete;
    SearchPages& operator=(const SearchPages&) = delete;
};

// Runs one search and returns, per list that shows the device, "list: text".
QStringList searchNames(NameSearch search, const QString& ip)
{
    QStringList shown;
    if (search == LanNetSdk || search == LanMulti) {
        SearchPages pages;
        QSignalSpy finished(pages.search, &SearchFrame::searchFinished);
        pages.search->startSearch();
        if (!finished.wait(kBoundMs))
            return {QStringLiteral("search page: the search did not end")};
        shown << QStringLiteral("search page: ") + nameCell(pages.search->normalModel(), ip);
        pages.renaming->reloadDeviceList();
        pages.restore->reloadDeviceList();
        shown << QStringLiteral("renaming page: ") + nameCell(pages.renaming->tableModel(), ip);
        shown << QStringLiteral("restore page: ") + nameCell(pages.restore->tableModel(), ip);
        return shown;
    }
    auto* toolBar = new ToolBarFrame(nullptr);
    {
        ExtranetsearchFrame page(nullptr);
        page.setToolBar(toolBar);
        QSignalSpy finished(&page, &ExtranetsearchFrame::searchFinished);
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditStaIP"))->setText(ip);
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditEndIP"))->setText(ip);
        page.findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        if (!finished.wait(kBoundMs))
            shown << QStringLiteral("point search page: the search did not end");
        else
            shown << QStringLiteral("point search page: ") + nameCell(page.tableModel(), ip);
    }
    // The page goes before its toolbar, whose end marks the program closing.
    delete toolBar;
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    return shown;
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
    void nameReadsBackInLists_data();
    void nameReadsBackInLists();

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
    QTest::addColumn<bool>("kept");   // false: refused at the page, saying why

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

void TestRoundTrip::nameReadsBackInLists_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("raw");      // the older tool's bytes
    QTest::addColumn<int>("searches");
    QTest::addColumn<QString>("shown");

    struct Writer {
        NameWriter writer;
        const char* name;
        int edition;
        int protocol;
    };
    const Writer writers[] = {
        {RenamingPageWriter, "renaming page, device API", 0, 0},
        {RenamingPageWriter, "renaming page, edition 40", 40, 1},
        {RenamingJobNetSdk, "renaming job, network SDK", 23, 1},
        {IdentityPageWriter, "identity page, network SDK", 0, 1},
    };
    const QString names[] = {
        QStringLiteral("Caf\u00e9 Nord"),
        QStringLiteral("\u524d\u95e8\u6444\u50cf\u673a"),
        QStringLiteral("\u00c5ngstr\u00f6m \u00df\u00e6\u00f8"),
    };
    for (const Writer& w : writers) {
        for (const QString& name : names) {
            QTest::addRow("%s, %s", w.name, name.toUtf8().constData())
                << int(w.writer) << w.edition << w.protocol << name << QByteArray() << int(EverySearch) << name;
        }
    }
    // A name beyond the search record's 35 bytes (the device API takes it
    // whole): the lists show the part that fits, never a split character.
    const QString ascii33 = QStringLiteral("Entrance-North-Building-A-Floor2-");
    QTest::newRow("renaming page, device API, cjk at the search record's limit")
        << int(RenamingPageWriter) << 0 << 0 << ascii33 + QStringLiteral("\u65e5\u672c") << QByteArray()
        << int(EverySearch) << ascii33;
    QTest::newRow("renaming page, device API, accented letter at the search record's limit")
        << int(RenamingPageWriter) << 0 << 0 << ascii33 + QStringLiteral("-\u00e9\u00e9") << QByteArray()
        << int(EverySearch) << ascii33 + QStringLiteral("-");
    // An older tool's Latin-1 bytes, which are no UTF-8, still read. The
    // SDK wrapper's JSON cannot carry them, so the network SDK's searches.
    QTest::newRow("older tool, Latin-1")
        << int(OlderTool) << 0 << 1 << QString() << QByteArray("Caf\xe9 Nord") << int(LanNetSdk | PointNetSdk)
        << QStringLiteral("Caf\u00e9 Nord");
    QTest::newRow("older tool, Latin-1 at the search record's limit")
        << int(OlderTool) << 0 << 1 << QString() << QByteArray("Salle de r\xe9union du deuxi\xe8me \xe9tage Nord")
        << int(LanNetSdk | PointNetSdk) << QStringLiteral("Salle de r\u00e9union du deuxi\u00e8me \u00e9tage ");
}

void TestRoundTrip::nameReadsBackInLists()
{
    QFETCH(int, writer);
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QString, typed);
    QFETCH(QByteArray, raw);
    QFETCH(int, searches);
    QFETCH(QString, shown);
    QVERIFY(m_env.use(edition, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices[0];
    const QString ip = QString::fromStdString(target->snapshot().ip);

    QString why;
    QVERIFY2(writeName(NameWriter(writer), fleet, typed, raw, &why), qPrintable(why));
    const std::string held = target->snapshot().deviceName;
    if (NameWriter(writer) != OlderTool)
        QCOMPARE(QByteArray::fromStdString(held), typed.toUtf8());
    QVERIFY(faulttable::retireAll());

    // Editions 0 and 23 search by the protocol value: 1 the network SDK, 0 the SDK wrapper.
    const struct {
        NameSearch search;
        int edition;
        int protocol;
    } methods[] = {{LanNetSdk, 0, 1}, {LanMulti, 0, 0}, {PointNetSdk, 23, 1}, {PointWrapper, 23, 0}};
    QStringList wrong;
    for (const auto& method : methods) {
        if (!(searches & method.search))
            continue;
        QVERIFY(m_env.use(method.edition, method.protocol));
        for (const QString& line : searchNames(method.search, ip)) {
            if (!line.endsWith(QStringLiteral(": ") + shown) || line.count(QStringLiteral(": ")) != 1)
                wrong << QStringLiteral("search %1, %2").arg(int(method.search)).arg(line);
        }
        QVERIFY(faulttable::retireAll());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("expected \"%1\": ").arg(shown) + wrong.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
