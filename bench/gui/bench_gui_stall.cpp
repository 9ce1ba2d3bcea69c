// The GUI thread's longest stall over the main action of every page the
// toolbar offers in edition 0, and of the login page and its panel, on a
// fleet whose every device blocks a connection start for 300 ms and answers
// after 200 ms. Each page runs on a fleet of its own, from the click until
// the page and the toolbar are free again (bounded; a page that asks for a
// file from the answer to its file request on); a line per page, then
//
//   longest GUI stall N ms over P pages; every page unlocked: yes|no
//
// Target: under 50 ms on a loaded machine; the goal is one frame (16 ms).
//
//   bench_gui_stall [devices [page]]   (QT_QPA_PLATFORM=offscreen without a display;
//                                      page: only the pages whose name holds it)

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../tests/common/FaultTable.h"
#include "../../tests/common/PageOnFleet.h"
#include "../../tests/common/TestConfig.h"
#include "../../tests/device/DeviceTestSupport.h"
#include "../../tests/maintenance/MaintenanceTestSupport.h"
#include "../common/BenchSupport.h"
#include "../common/GuiHeartbeat.h"
#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxHeaderView.h"
#include "DefaultSelection.h"
#include "DeveloperPage.h"
#include "DeviceConfig.h"
#include "DeviceInfoFrame.h"
#include "ExportExcel.h"
#include "FileChooser.h"
#include "ExtranetsearchFrame.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "KeyPinStore.h"
#include "LanguageTable.h"
#include "LoginFrame.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "UpgradeFrame.h"
#include "User.h"
#include "WorkThreadPool.h"
#include "ZNDevice.h"

namespace {

// Every fleet's devices block each connection start call this long and answer only after
// kLatencyMs, so any device call the GUI thread made itself would show up as a stall of hundreds
// of ms, far above the 50 ms target.
constexpr int kConnectCallMs = 300;
constexpr int kLatencyMs = 200;
// Default bound for every wait below; a page still busy after it is reported NOT UNLOCKED, and the
// stall seen up to then still counts.
constexpr int kPageBoundMs = 120000;

// One page's result. The default (0 ms, not unlocked) is what gets reported when a fleet does not
// start, so such a page turns allUnlocked false.
struct PageResult {
    double stallMs = 0;
    bool unlocked = false;
};

// Settings and totals for the whole run: devices and only come from argv, and longest, pages and
// allUnlocked are summed by report for the closing line.
struct Bench {
    int devices = 6;
    // The temporary app data folder; runBatchPage answers file dialogs with bench-N inside it,
    // where N is the number of pages reported so far, so each page gets its own file name.
    QString folder;
    QString firmware;
    double longest = 0;
    int pages = 0;
    bool allUnlocked = true;
    QString only;   // runs only the pages whose name holds this text (all when empty)

    // A plain, case-sensitive substring test, e.g. "network" matches both "network Modify" and
    // "network Query (ONVIF)".
    bool wanted(const char* name) const { return only.isEmpty() || QString::fromLatin1(name).contains(only); }

    // Prints the page's line and folds it into the totals; a page whose fleet did not start is
    // still counted as a page.
    void report(const char* name, const PageResult& result)
    {
        std::printf("%-28s longest GUI stall %6.1f ms%s\n", name, result.stallMs,
                    result.unlocked ? "" : "  (NOT UNLOCKED)");
        std::fflush(stdout);
        longest = std::max(longest, result.stallMs);
        ++pages;
        allUnlocked = allUnlocked && result.unlocked;
    }
};

// Applies edition and protocol through TestConfig, and succeeds only if the app setting reads the
// protocol back; callers ignore the result.
bool useSettings(int edition, int protocol)
{
    TestConfig config;
    config.company = edition;
    config.curpro = protocol;
    config.presetPassword = QStringLiteral("Preset#2024");
    return config.apply() && ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
}

// A started fleet of count devices, each as spec with the connect and reply delays.
faulttable::FaultFleet* startFleet(int count, sim::DeviceSpec spec = sim::DeviceSpec())
{
    // spec is taken by value, so these delays and params overwrite whatever the caller's spec held
    // without touching the caller's copy.
    spec.behaviour.connectCallMs = kConnectCallMs;
    spec.behaviour.latencyMs = kLatencyMs;
    spec.params["rebootOfflineMs"] = 300;
    spec.params["upgradeOfflineMs"] = 300;
    // The caller owns the returned fleet (each caller wraps it in a unique_ptr); on a failed start
    // it is deleted here, and nullptr is returned.
    auto* fleet = new faulttable::FaultFleet;
    if (!fleet->start(faulttable::FaultCount, count, spec)) {
        std::fprintf(stderr, "fleet did not start: %s\n", qPrintable(fleet->error));
        delete fleet;
        return nullptr;
    }
    return fleet;
}

// The shared wait, with this file's two-minute default bound.
template <class Done>
bool waitFor(Done done, int boundMs = kPageBoundMs)
{
    return bench::waitFor(done, boundMs);
}

// Lets the window be laid out and painted once, so that a page's first paint
// is not counted as a stall of its action.
void settle()
{
    // The condition never holds, so this waits until its 500 ms bound.
    waitFor([] { return false; }, 500);
}

// True for an empty list; a single working device makes it false.
bool devicesIdle(const QList<DeviceInfo*>& devices)
{
    for (DeviceInfo* device : devices) {
        if (device->isWorking())
            return false;
    }
    return true;
}

// Runs act on the page under the heartbeat, then waits until the toolbar and
// the page are free and no device works any more.
// A page that asks for a file is measured from the answer to its file request
// on: a file dialog's own drawing is Qt's, not a wait of the program.
template <class Page>
PageResult measure(faulttable::PageOnFleet<Page>& run, const std::function<void()>& act,
                   faulttable::ModalCloser* closer = nullptr)
{
    PageResult result;
    // Settled before the heartbeat starts, so layout and first paint fall outside the measurement.
    settle();
    GuiHeartbeat beat;
    // Each file request restarts the heartbeat from zero, so any longer gap before it is dropped;
    // singleShot(0) defers the restart to the next event loop pass. A page that asks twice is
    // measured from its last request.
    if (closer) {
        closer->inspectFileRequests([&beat](const FileChooser::Request&) {
            QTimer::singleShot(0, [&beat] { beat.start(); });
        });
    }
    // Started before act, so the click's own synchronous work on the GUI thread is counted.
    beat.start();
    act();
    // All five conditions must hold at once: toolbar unlocked and enabled, no polling, an empty
    // working list, and no device working.
    result.unlocked = waitFor([&] {
        return !run.toolBar->IsLocked() && run.toolBar->isEnabled() && !run.page->isPolling()
            && run.page->workingList().isEmpty() && devicesIdle(run.devices);
    });
    // stop takes one last beat, so the gap since the final tick counts too.
    beat.stop();
    // On a timeout, stderr gets each device's status of the page's kind, with * marking a device
    // that still works.
    if (!result.unlocked) {
        std::fprintf(stderr, "  still busy: toolbar %s, poll %s, %d devices on the working list, statuses",
                     run.toolBar->IsLocked() ? "locked" : "free", run.page->isPolling() ? "running" : "stopped",
                     int(run.page->workingList().size()));
        for (DeviceInfo* device : run.devices)
            std::fprintf(stderr, " %d%s", device->statusOf(run.page->statusKind()), device->isWorking() ? "*" : "");
        std::fprintf(stderr, "\n");
    }
    // Read even when the page never unlocked.
    result.stallMs = beat.longestMs();
    return result;
}

// Order: skip unless wanted, apply the settings, start the fleet, build and measure the page in an
// inner scope, then retire and report.
template <class Page>
void runBatchPage(Bench& bench, const char* name, int edition, int protocol, sim::DeviceSpec spec,
                  const std::function<void(faulttable::PageOnFleet<Page>&)>& prepare, const char* button,
                  const faulttable::ModalCloser::Answer& answer = nullptr)
{
    if (!bench.wanted(name))
        return;
    // Applied before the page is built, so the page comes up under this edition and protocol.
    useSettings(edition, protocol);
    std::unique_ptr<faulttable::FaultFleet> fleet(startFleet(bench.devices, spec));
    if (!fleet) {
        bench.report(name, PageResult());
        return;
    }
    PageResult result;
    {
        // The inner scope destroys the page and the closer before retireAll runs.
        faulttable::PageOnFleet<Page> run(fleet->devices);
        run.page->resize(1400, 800);
        run.page->show();
        // prepare fills the fields before measure, so setting them up is not part of the stall.
        if (prepare)
            prepare(run);
        // Modal dialogs get answer; file dialogs get a path in the bench folder.
        faulttable::ModalCloser closer(answer);
        closer.answerFileDialogs(QDir(bench.folder).filePath(QStringLiteral("bench-%1").arg(bench.pages)));
        // template is needed because run's type depends on Page.
        result = measure(run, [&] { run.template child<QPushButton>(button)->click(); }, &closer);
    }
    faulttable::retireAll();
    bench.report(name, result);
}

// A field that is not found is skipped silently, leaving the page's own text in place.
void setText(QWidget* page, const char* name, const QString& text)
{
    if (auto* edit = page->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(text);
}

// The search page: a LAN search, the network Modify and the ONVIF Query.
void runSearchPage(Bench& bench)
{
    // Once either word matches, all three measurements below run.
    if (!bench.wanted("search") && !bench.wanted("network"))
        return;
    useSettings(0, 1);
    {
        std::unique_ptr<faulttable::FaultFleet> fleet(startFleet(bench.devices));
        PageResult result;
        if (fleet) {
            // The toolbar and page live on the stack; the search is started directly and measured
            // until it ends and the toolbar is free.
            ToolBarFrame toolBar(nullptr);
            SearchFrame page(nullptr);
            page.setToolBar(&toolBar);
            page.resize(1600, 800);
            page.show();
            settle();
            GuiHeartbeat beat;
            beat.start();
            page.startSearch();
            result.unlocked = waitFor([&] { return !page.isSearching() && !toolBar.IsLocked(); });
            beat.stop();
            result.stallMs = beat.longestMs();
        }
        maintenance::reopenAfterToolBar();
        faulttable::retireAll();
        bench.report("search", result);
    }
    // Modify runs on the full fleet; the ONVIF Query runs on a single device.
    for (const bool onvif : {false, true}) {
        std::unique_ptr<faulttable::FaultFleet> fleet(startFleet(onvif ? 1 : bench.devices));
        PageResult result;
        if (fleet) {
            ToolBarFrame toolBar(nullptr);
            toolBar.protocolCombo()->setVisible(onvif);
            toolBar.protocolCombo()->setCurrentIndex(onvif ? 1 : 0);
            {
                SearchFrame page(nullptr);
                page.setToolBar(&toolBar);
                page.resize(1600, 800);
                page.show();
                // Switching to the ONVIF view starts a search; waiting (at most 20 s) for its
                // searchFinished keeps that search out of the measured span.
                if (onvif) {
                    QSignalSpy finished(&page, &SearchFrame::searchFinished);
                    page.switchSearchView(1);
                    waitFor([&] { return finished.count() > 0; }, 20000);
                }
                // Published devices show up once reloadDeviceList runs; the first row's column 2
                // is then selected, just as a click would.
                const QList<DeviceInfo*> devices = faulttable::publish(fleet->devices, onvif);
                page.reloadDeviceList();
                CheckBoxTableView* view = onvif ? page.onvifView() : page.normalView();
                const QModelIndex first = view->model()->index(0, 2);
                view->setCurrentIndex(first);
                page.onClickTableView(first);
                // Modify needs every row checked, through both header and model, a network mode
                // picked, and an IP of the fleet's prefix followed by 150.1.
                if (!onvif) {
                    view->checkHeader()->setCheckState(Qt::Checked);
                    view->updateHeadCheckStateToModel(Qt::Checked);
                    page.findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
                    setText(&page, "m_pEditIP",
                            QString::fromStdString(fleet->fleet->addressPrefix()) + QStringLiteral("150.1"));
                }
                faulttable::ModalCloser closer;
                settle();
                GuiHeartbeat beat;
                beat.start();
                page.findChild<QPushButton*>(onvif ? QStringLiteral("m_pBtnQuery") : QStringLiteral("m_pBtnModify"))
                    ->click();
                // Done once the toolbar is free, the working list is empty and no published device
                // works.
                result.unlocked = waitFor([&] {
                    return !toolBar.IsLocked() && page.workingList().isEmpty() && devicesIdle(devices);
                });
                beat.stop();
                result.stallMs = beat.longestMs();
            }
        }
        maintenance::reopenAfterToolBar();
        faulttable::retireAll();
        bench.report(onvif ? "network Query (ONVIF)" : "network Modify", result);
    }
}

// The login page on each road, then the panel's pages: the user page's
// password change, the reboot and the restore of defaults.
void runLoginPage(Bench& bench)
{
    if (!bench.wanted("login") && !bench.wanted("panel"))
        return;
    // Protocol 1 first, then 0, each on a fleet of one device.
    for (const int protocol : {1, 0}) {
        useSettings(0, protocol);
        std::unique_ptr<faulttable::FaultFleet> fleet(startFleet(1));
        PageResult login;
        PageResult panelResult;
        if (fleet) {
            const sim::DevicePtr device = fleet->devices.front();
            const sim::DeviceState s = device->snapshot();
            // Without port 80, the login page is told to query the device's web port first.
            if (!fleet->fleet->servesPort80())
                LoginFrame::setFirstLoginQueryPort(s.webPort);
            // On the heap; deleted only after the logouts have reached the device.
            auto* page = new LoginFrame;
            page->resize(900, 560);
            page->show();
            DeviceConfig* panel = page->panel();
            setText(page, "m_pEdtIP", QString::fromStdString(s.ip));
            // The media port on protocol 1, the web port on protocol 0.
            setText(page, "m_pEdtPort", QString::number(protocol == 1 ? s.mediaPort : s.webPort));
            setText(page, "m_pEdtUsr", QStringLiteral("admin"));
            setText(page, "m_pEdtPwd", QStringLiteral("vemol"));
            faulttable::ModalCloser closer;
            settle();
            {
                GuiHeartbeat beat;
                beat.start();
                page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
                login.unlocked = waitFor([&] {
                    return panel->infoText() == GetText(15) && !panel->isQueryingRange()
                        && page->session()->state() == 101;
                });
                beat.stop();
                login.stallMs = beat.longestMs();
            }
            // The panel is measured only after a login; otherwise its default result (0 ms, not
            // unlocked) is reported.
            if (login.unlocked) {
                // One heartbeat spans both the password change and the reboot.
                GuiHeartbeat beat;
                beat.start();
                panel->OnUserPage();
                User* user = panel->userPage();
                user->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(QStringLiteral("Bench#2024"));
                user->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(QStringLiteral("Bench#2024"));
                panel->OnSet();
                panelResult.unlocked = waitFor([&] { return !panel->isBusy(); });
                panel->OnRebootPage();
                panel->OnSet();
                // waitFor sits left of &&, so the reboot wait runs even when the change wait
                // failed; both must succeed.
                panelResult.unlocked = waitFor([&] { return !panel->isBusy(); }) && panelResult.unlocked;
                beat.stop();
                panelResult.stallMs = beat.longestMs();
            }
            // Waits up to 20 s for pending logouts before deleting the page.
            page->session()->logout();
            waitFor([&] { return page->session()->pendingLogouts() == 0; }, 20000);
            delete page;
        }
        // Two lines for each protocol, whether or not the fleet started.
        bench.report(protocol == 1 ? "login (network SDK)" : "login (device API)", login);
        bench.report(protocol == 1 ? "panel pages (network SDK)" : "panel pages (device API)", panelResult);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Bench bench;
    // atoi gives 0 for text that is not a number, so the count is then 1.
    if (argc > 1)
        bench.devices = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        bench.only = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir appData;
    // Set before useSettings and every page, so settings and written files land in the temporary
    // folder.
    qputenv("APPDATA", appData.path().toLocal8Bit());
    bench.folder = appData.path();
    useSettings(0, 1);
    KeyPinStore::setFilePath(QDir(appData.path()).filePath(QStringLiteral("pins.txt")));
    bench::startLibraries();
    // Creates the pool before any page runs.
    WorkThreadPool::instance();
    // A 256 KiB firmware file labelled V9.9.9 for the upgrade pages.
    bench.firmware = QDir(appData.path()).filePath(QStringLiteral("IPC_V9.9.9.sw"));
    bench::writeFirmware(bench.firmware, 256 * 1024, "V9.9.9");
    // Lives until main returns, so it covers every page below.
    faulttable::ShortTimeouts timeouts(3000, 8000);

    runSearchPage(bench);

    // A local copy for the prepare lambdas to capture.
    const QString firmware = bench.firmware;
    runBatchPage<UpgradeFrame>(bench, "upgrade", 0, 1, sim::DeviceSpec(), [&](auto& run) {
        setText(run.page, "m_pEditFilePath", firmware);
    }, "m_pBtnUpgrade");
    runBatchPage<UpgradeFrame>(bench, "upgrade version Query", 13, 1, sim::DeviceSpec(), nullptr, "m_pBtnQuery");
    {
        // Scaled to 0.1 for the automatic upgrade only, then set back to 1.
        DeviceInfo::setAutoUpgradeTimeScale(0.1);
        sim::DeviceSpec waiting;
        waiting.activated = false;
        waiting.users = {sim::User{"admin", "", 0}};
        waiting.params["upgradeDropAfterMs"] = 0;
        runBatchPage<AutoUpgrade>(bench, "automatic upgrade", 0, 0, waiting, [&](auto& run) {
            setText(run.page, "m_pEditFilePath", firmware);
        }, "m_pBtnUpgrade");
        DeviceInfo::setAutoUpgradeTimeScale(1);
    }
    {
        sim::DeviceSpec waiting;
        waiting.activated = false;
        waiting.users = {sim::User{"admin", "", 0}};
        runBatchPage<InitialDevice>(bench, "activation", 0, 0, waiting, [](auto& run) {
            setText(run.page, "m_pEditPwd", QStringLiteral("Fresh#2024x"));
            setText(run.page, "m_pEditConfirmPwd", QStringLiteral("Fresh#2024x"));
        }, "m_pBtnInitialized");
    }
    runBatchPage<RebootDevice>(bench, "reboot", 0, 1, sim::DeviceSpec(), nullptr, "m_pBtnReboot");
    // The answer picks a different checkbox depending on the dialog's mode.
    runBatchPage<RecoveryDevice>(bench, "restore", 12, 1, sim::DeviceSpec(), nullptr, "m_pBtnRecover",
                                 [](QDialog* dialog) {
        if (auto* selection = qobject_cast<DefaultSelection*>(dialog)) {
            const bool groups = selection->mode() == DefaultSelection::NetSdkGroups;
            maintenance::chooseAndConfirm(selection, {groups ? QStringLiteral("m_cDisplay")
                                                             : QStringLiteral("m_cHttpChannel")});
        }
    });
    runBatchPage<ChangePassword>(bench, "password", 0, 1, sim::DeviceSpec(), [](auto& run) {
        setText(run.page, "m_pEditNewPWD", QStringLiteral("Bench#2024"));
        setText(run.page, "m_pEditConfirmPWD", QStringLiteral("Bench#2024"));
    }, "m_pBtnModify");
    runBatchPage<ChangeDevice>(bench, "renaming", 0, 0, sim::DeviceSpec(), [](auto& run) {
        setText(run.page, "m_pEditUserName", QStringLiteral("admin"));
        setText(run.page, "m_pEditPassWord", QStringLiteral("vemol"));
        run.template child<QCheckBox>("m_pCheckDeviceName")->setChecked(true);
        setText(run.page, "m_pEditDeviceName", QStringLiteral("BenchName"));
        run.template child<QCheckBox>("m_pCheckDeviceType")->setChecked(true);
        setText(run.page, "m_pEditDeviceType", QStringLiteral("BenchType"));
    }, "m_pBtnChange");
    if (bench.wanted("point-to-point search")) {
        useSettings(0, 1);
        std::unique_ptr<faulttable::FaultFleet> fleet(startFleet(bench.devices));
        PageResult result;
        if (fleet) {
            // Built by hand, since this page needs the false argument to PageOnFleet.
            faulttable::PageOnFleet<ExtranetsearchFrame> run(fleet->devices, false);
            run.page->show();
            // The query range runs from the first device's IP to the last one's.
            setText(run.page, "m_pEditStaIP", QString::fromStdString(fleet->devices.front()->ip()));
            setText(run.page, "m_pEditEndIP", QString::fromStdString(fleet->devices.back()->ip()));
            faulttable::ModalCloser closer;
            // No closer is passed, so file requests never restart the heartbeat here.
            result = measure(run, [&] { run.child<QPushButton>("m_pBtnQuery")->click(); });
        }
        faulttable::retireAll();
        bench.report("point-to-point search", result);
    }
    runLoginPage(bench);
    runBatchPage<DeviceInfoFrame>(bench, "device information", 0, 1, sim::DeviceSpec(), nullptr,
                                  "m_pBtnPTZDefault");
    runBatchPage<StreamConfigFrame>(bench, "streams", 0, 1, sim::DeviceSpec(), nullptr, "m_pBtnQuery");
    runBatchPage<OSDConfig>(bench, "OSD", 0, 1, sim::DeviceSpec(), nullptr, "m_pBtnQuery");
    runBatchPage<DeveloperPage>(bench, "developer", 0, 0, sim::DeviceSpec(), nullptr, "m_pBtnQuery");
    runBatchPage<ImportExportFrame>(bench, "parameter files", 0, 1, sim::DeviceSpec(), nullptr, "m_pBtnExport");
    runBatchPage<ExportExcel>(bench, "workbook", 0, 1, sim::DeviceSpec(), nullptr, "m_pBtnExcel");

    // The pool is stopped and the SDKs released before the closing line.
    testsupport::stopPoolAndReleaseSdks();
    std::printf("longest GUI stall %.0f ms over %d pages; every page unlocked: %s\n", bench.longest, bench.pages,
                bench.allUnlocked ? "yes" : "no");
    // Always 0; the outcome is only in the printed line.
    return 0;
}
