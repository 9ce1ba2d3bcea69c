// Closing the program always ends it. The test starts itself as a child
// process that runs the program's own start-up and end (startDeviceServices,
// the main window, the event loop, endProgram) against a fleet: with every
// worker of the pool busy (held until the pool stops, as the teardowns after a
// large batch are) it starts a login, or a page's batch, and closes the main
// window; or it closes the window while a search runs, or while the login
// page's panel applies a change. The child must end within a bound, with
// exit code 0 and no sanitizer report (a task the pool dropped without its
// cancel path leaks what it owns and leaves counts that a destructor waits
// for). A step the child does not reach within its bound ends the child as
// the program's own end does (endProgram), so that it reports only that step.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

#include "../common/FaultTable.h"
#include "../common/TestConfig.h"
#include "CheckBoxHeaderView.h"
#include "CheckBoxTableView.h"
#include "DefaultSelection.h"
#include "DeviceInfo.h"
#include "DeviceConfig.h"
#include "DevicePageFrame.h"
#include "LoginFrame.h"
#include "MainFrame.h"
#include "ProgramServices.h"
#include "SearchFrame.h"
#include "ToolBarFrame.h"
#include "User.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"
#include "ZNDevice.h"

namespace {

const char kScenarioVariable[] = "TST_SHUTDOWN_SCENARIO";
// The child's steps up to the close share one bound; each wait is a bound on
// failure, set for a loaded two-core machine under ThreadSanitizer (where a
// whole scenario takes some 25 s). The parent's bound covers that and the
// program's end after the close.
constexpr int kStepsBoundMs = 90000;
constexpr int kChildBoundMs = kStepsBoundMs + 90000;
// How long a click that may first ask for a file or a choice is given before
// the scenario looks at what it queued, when the scenario expects nothing.
constexpr int kDialogFirstMs = 5000;

// What the child does before it closes the window.
struct Scenario {
    const char* name;
    int edition;
    int protocol;
    int page;             // MainFrame::PageIndex
    const char* button;   // clicked on that page (none: the toolbar's search)
    bool activated;       // the fleet's devices have their first password
};

const Scenario kScenarios[] = {
    {"search", 0, 1, MainFrame::PageSearch, nullptr, true},
    {"login (network SDK)", 0, 1, MainFrame::PageLogin, "m_pBtnLogin", true},
    {"login (device API)", 0, 0, MainFrame::PageLogin, "m_pBtnLogin", true},
    // The panel's Set on its user page, once logged in.
    {"panel pages (network SDK)", 0, 1, MainFrame::PageLogin, "m_pBtnSet", true},
    {"panel pages (device API)", 0, 0, MainFrame::PageLogin, "m_pBtnSet", true},
    {"network Modify", 0, 1, MainFrame::PageSearch, "m_pBtnModify", true},
    {"network Query (ONVIF)", 0, 1, MainFrame::PageSearch, "m_pBtnQuery", true},
    {"upgrade", 0, 1, MainFrame::PageUpgrade, "m_pBtnUpgrade", true},
    {"upgrade version Query", 13, 1, MainFrame::PageUpgrade, "m_pBtnQuery", true},
    {"automatic upgrade", 0, 0, MainFrame::PageAutoUpgrade, "m_pBtnUpgrade", false},
    {"activation", 0, 0, MainFrame::PageInitialDevice, "m_pBtnInitialized", false},
    {"reboot", 0, 1, MainFrame::PageRebootDevice, "m_pBtnReboot", true},
    {"restore", 12, 1, MainFrame::PageRecoveryDevice, "m_pBtnRecover", true},
    {"password", 0, 1, MainFrame::PageChangePassword, "m_pBtnModify", true},
    {"renaming", 0, 0, MainFrame::PageChangeDevice, "m_pBtnChange", true},
    {"point-to-point search", 0, 1, MainFrame::PageExtranetSearch, "m_pBtnQuery", true},
    {"device information", 0, 1, MainFrame::PageDeviceInfo, "m_pBtnPTZDefault", true},
    {"streams", 0, 1, MainFrame::PageStreamConfig, "m_pBtnQuery", true},
    {"OSD", 0, 1, MainFrame::PageOSDConfig, "m_pBtnQuery", true},
    {"developer", 0, 0, MainFrame::PageDeveloper, "m_pBtnQuery", true},
    {"parameter files", 0, 1, MainFrame::PageImportExport, "m_pBtnExport", true},
    {"workbook", 0, 1, MainFrame::PageExportExcel, "m_pBtnExcel", true},
};

const Scenario* findScenario(const QByteArray& name)
{
    for (const Scenario& scenario : kScenarios) {
        if (name == scenario.name)
            return &scenario;
    }
    return nullptr;
}

// ---- the child ---------------------------------------------------------------

// Keeps a worker busy until the pool stops, then a little longer: a task
// that was running when the window closed.
void holdUntilStopping(void*)
{
    WorkThreadPool* pool = WorkThreadPool::instance();
    while (!pool->isStopping())
        QThread::msleep(5);
    QThread::msleep(200);
}

int fail(const char* what)
{
    std::fprintf(stderr, "scenario not reached: %s\n", what);
    return 3;
}

// What is left of the steps' bound.
QDeadlineTimer& stepsDeadline()
{
    static QDeadlineTimer deadline(kStepsBoundMs);
    return deadline;
}

// Runs the event loop until condition holds; false once the steps' bound
// (or the shorter boundMs) has passed.
template <class Condition>
bool waitFor(Condition condition, int boundMs = -1)
{
    QDeadlineTimer bound = stepsDeadline();
    if (boundMs >= 0 && bound.remainingTime() > boundMs)
        bound.setRemainingTime(boundMs);
    while (!condition()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// The program's end for the window, as main does after its event loop: the
// worker pool stopped and waited for, the window and its pages gone, the SDK
// libraries released (their searches and connections call back no more), the
// devices freed. Runs once: after the event loop, or at an early return.
class ProgramEnd
{
public:
    explicit ProgramEnd(MainFrame* window)
        : m_window(window)
    {
    }
    ~ProgramEnd() { run(); }
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    void run()
    {
        if (m_window)
            endProgram(m_window);
        m_window = nullptr;
    }

private:
    MainFrame* m_window;
};

void setText(QWidget* page, const char* name, const QString& text)
{
    if (auto* edit = page->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(text);
}

bool isPanelScenario(const Scenario& scenario)
{
    return QByteArray(scenario.name).startsWith("panel pages");
}

// The page's inputs, as a user would type them before the click; the step
// that was not reached when the page could not be brought there, else empty.
QByteArray fillPage(const Scenario& scenario, MainFrame* window, QWidget* page,
                    const std::vector<sim::DevicePtr>& devices, const QString& firmware)
{
    const QByteArray name(scenario.name);
    if (scenario.page == MainFrame::PageLogin) {
        const sim::DeviceState s = devices.front()->snapshot();
        setText(page, "m_pEdtIP", QString::fromStdString(s.ip));
        setText(page, "m_pEdtPort", QString::number(scenario.protocol == 1 ? s.mediaPort : s.webPort));
        setText(page, "m_pEdtUsr", QStringLiteral("admin"));
        setText(page, "m_pEdtPwd", QStringLiteral("vemol"));
        if (!isPanelScenario(scenario))
            return QByteArray();
        // Logged in first, then a new password typed on the panel's user page.
        auto* login = static_cast<LoginFrame*>(page);
        DeviceConfig* panel = login->panel();
        page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
        if (!waitFor([&] { return login->session()->state() == 101 && !login->session()->loginUnderWay()
                                  && panel->isEnabled() && !panel->isQueryingRange(); }))
            return "the panel after the login";
        panel->OnUserPage();
        User* user = panel->userPage();
        user->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(QStringLiteral("Shut#2024"));
        user->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(QStringLiteral("Shut#2024"));
        return QByteArray();
    }
    if (scenario.page == MainFrame::PageSearch && !scenario.button)
        return QByteArray();
    if (name == "network Query (ONVIF)") {
        // The toolbar's ONVIF pick, once the selector takes a pick (the
        // toolbar is locked until the first search's end has been handled):
        // the search page shows the ONVIF view and searches again.
        auto* search = static_cast<SearchFrame*>(page);
        QComboBox* protocols = window->toolBar()->protocolCombo();
        protocols->setVisible(true);
        if (!waitFor([&] { return protocols->isEnabled() && !search->isSearching(); }))
            return "the protocol selector enabled";
        protocols->setCurrentIndex(1);
        if (!search->isSearching())
            return "the ONVIF view's search";
        CheckBoxTableView* view = search->onvifView();
        if (!waitFor([&] { return !search->isSearching(); }))
            return "the end of the ONVIF view's search";
        if (view->model()->rowCount() != int(devices.size()))
            return "every device in the ONVIF view (it lists " + QByteArray::number(view->model()->rowCount())
                + " of " + QByteArray::number(int(devices.size())) + ")";
        const QModelIndex first = view->model()->index(0, 2);
        view->setCurrentIndex(first);
        search->onClickTableView(first);
        setText(page, "m_pEditUserName", QStringLiteral("admin"));
        setText(page, "m_pEditPassword", QStringLiteral("vemol"));
        return QByteArray();
    }
    if (scenario.page == MainFrame::PageSearch) {
        auto* search = static_cast<SearchFrame*>(page);
        CheckBoxTableView* view = search->normalView();
        const QModelIndex first = view->model()->index(0, 2);
        view->setCurrentIndex(first);
        search->onClickTableView(first);
        view->checkHeader()->setCheckState(Qt::Checked);
        view->updateHeadCheckStateToModel(Qt::Checked);
        page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
        const std::string ip = devices.front()->ip();
        const QString prefix = QString::fromStdString(ip.substr(0, ip.find('.', ip.find('.') + 1) + 1));
        setText(page, "m_pEditIP", prefix + QStringLiteral("150.1"));
        return QByteArray();
    }
    auto* batchPage = static_cast<DevicePageFrame*>(page);
    if (name == "parameter files") {
        // An export writes one device's file.
        batchPage->tableModel()->setRowCheckState(batchPage->tableView()->model()->index(0, 0), Qt::Checked);
        batchPage->tableModel()->updateHeaderCheckState();
        setText(page, "m_pEditUserName", QStringLiteral("admin"));
        setText(page, "m_pEditPassword", QStringLiteral("vemol"));
    } else {
        faulttable::checkAllRows(batchPage);
    }
    if (name == "upgrade" || name == "automatic upgrade")
        setText(page, "m_pEditFilePath", firmware);
    if (name == "activation") {
        setText(page, "m_pEditPwd", QStringLiteral("Fresh#2024x"));
        setText(page, "m_pEditConfirmPwd", QStringLiteral("Fresh#2024x"));
    }
    if (name == "password") {
        setText(page, "m_pEditNewPWD", QStringLiteral("Shut#2024"));
        setText(page, "m_pEditConfirmPWD", QStringLiteral("Shut#2024"));
    }
    if (name == "renaming") {
        setText(page, "m_pEditUserName", QStringLiteral("admin"));
        setText(page, "m_pEditPassWord", QStringLiteral("vemol"));
        page->findChild<QCheckBox*>(QStringLiteral("m_pCheckDeviceName"))->setChecked(true);
        setText(page, "m_pEditDeviceName", QStringLiteral("ShutName"));
    }
    if (name == "point-to-point search") {
        setText(page, "m_pEditStaIP", QString::fromStdString(devices.front()->ip()));
        setText(page, "m_pEditEndIP", QString::fromStdString(devices.back()->ip()));
    }
    return QByteArray();
}

// The click queues work on the pool that the scenario then looks for.
bool expectsQueuedTask(const Scenario& scenario)
{
    if (scenario.page == MainFrame::PageLogin)
        return isPanelScenario(scenario) || scenario.protocol == 1;
    return scenario.button && scenario.page != MainFrame::PageExtranetSearch;
}

bool writeFirmware(const QString& path)
{
    QByteArray bytes = "FWVER=V9.9.9\n";
    for (int i = bytes.size(); i < 64 * 1024; ++i)
        bytes.append(char((i * 131 + 17) & 0xff));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int runScenario(int argc, char** argv, const Scenario& scenario)
{
    stepsDeadline();   // the steps' bound runs from here
    QApplication app(argc, argv);
    QTemporaryDir appData;
    if (!appData.isValid())
        return fail("no temporary folder");
    qputenv("APPDATA", appData.path().toLocal8Bit());
    qputenv("HOME", appData.path().toLocal8Bit());
    TestConfig config;
    config.company = scenario.edition;
    config.curpro = scenario.protocol;
    config.presetPassword = QStringLiteral("Preset#2024");
    if (!config.apply())
        return fail("settings");
    const QString firmware = QDir(appData.path()).filePath(QStringLiteral("IPC_V9.9.9.sw"));
    if (!writeFirmware(firmware))
        return fail("firmware file");

    // The fleet is the stand-ins' current one: the window's first search
    // finds it, and every page takes its devices from that search.
    faulttable::FaultFleet fleet;
    sim::DeviceSpec spec;
    if (!scenario.activated) {
        spec.activated = false;
        spec.users = {sim::User{"admin", "", 0}};
    }
    if (!fleet.start(faulttable::FaultCount, 4, spec))
        return fail(qPrintable(fleet.error));

    startDeviceServices();
    WorkThreadPool* pool = WorkThreadPool::instance();
    auto* window = new MainFrame(nullptr);
    // Before the fleet goes: an early return ends the program first, as the
    // close does.
    ProgramEnd programEnd(window);
    window->setAttribute(Qt::WA_QuitOnClose);
    window->show();
    auto* search = static_cast<SearchFrame*>(window->page(MainFrame::PageSearch));
    if (!waitFor([&] { return !search->isSearching(); }))
        return fail("the end of the first search");
    if (search->tableModel()->rowCount() != 4)
        return fail("every device in the first search");
    QWidget* page = window->page(scenario.page);
    window->pageStack()->setCurrentWidget(page);
    const QByteArray missed = fillPage(scenario, window, page, fleet.devices, firmware);
    if (!missed.isEmpty())
        return fail(missed.constData());

    // Every worker busy: what the click hands to the pool stays queued.
    if (!waitFor([&] { return pool->queuedTaskCount() == 0 && pool->idleWorkerCount() == pool->threadCount(); }))
        return fail("an idle pool");
    for (int i = 0; i < pool->threadCount(); ++i)
        pool->submit(&holdUntilStopping, nullptr, true);
    if (pool->idleWorkerCount() != 0)
        return fail("every worker held");
    // Answers the page's dialogs (a choice, a file) until the window is gone.
    faulttable::ModalCloser closer([](QDialog* dialog) {
        if (auto* selection = qobject_cast<DefaultSelection*>(dialog)) {
            const bool groups = selection->mode() == DefaultSelection::NetSdkGroups;
            selection->findChild<QAbstractButton*>(groups ? QStringLiteral("m_cDisplay")
                                                          : QStringLiteral("m_cHttpChannel"))->click();
            selection->findChild<QPushButton*>(QStringLiteral("m_bConfirm"))->click();
        }
    });
    closer.answerFileDialogs(QDir(appData.path()).filePath(QStringLiteral("out")));
    if (!scenario.button) {
        // What the toolbar's search button does; the search runs on the
        // libraries' threads, not on the pool.
        search->startSearch();
        if (!search->isSearching())
            return fail("a running search");
    } else {
        page->findChild<QPushButton*>(QLatin1String(scenario.button))->click();
        // A page that asks for a file or a choice does so in a dialog first.
        waitFor([&] { return pool->queuedTaskCount() > 0; }, expectsQueuedTask(scenario) ? -1 : kDialogFirstMs);
    }
    if (isPanelScenario(scenario)) {
        auto* login = static_cast<LoginFrame*>(page);
        if (!login->panel()->isBusy() || pool->queuedTaskCount() == 0)
            return fail("a queued panel change");
    } else if (scenario.page == MainFrame::PageLogin && scenario.protocol == 1) {
        // The connection start waits for a worker, counted by the session.
        auto* login = static_cast<LoginFrame*>(page);
        if (login->session()->pendingLogouts() != 1 || pool->queuedTaskCount() != 1)
            return fail("a queued connection start");
    } else if (scenario.button && scenario.page != MainFrame::PageLogin
               && scenario.page != MainFrame::PageExtranetSearch && pool->queuedTaskCount() == 0) {
        return fail("queued device tasks");
    }

    QTimer::singleShot(100, window, &QWidget::close);
    const int result = app.exec();
    programEnd.run();
    return result;
}

} // namespace

// ---- the test ------------------------------------------------------------------

class TestShutdown : public QObject
{
    Q_OBJECT
private slots:
    void closeEndsTheProcess_data();
    void closeEndsTheProcess();
};

void TestShutdown::closeEndsTheProcess_data()
{
    QTest::addColumn<QByteArray>("scenario");
    for (const Scenario& scenario : kScenarios)
        QTest::newRow(scenario.name) << QByteArray(scenario.name);
}

void TestShutdown::closeEndsTheProcess()
{
    QFETCH(QByteArray, scenario);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QLatin1String(kScenarioVariable), QString::fromLatin1(scenario));
    // The child is the whole program: its login page's network access manager
    // makes Qt start its D-Bus thread, whose own locking ThreadSanitizer cannot
    // see (uninstrumented Qt on both sides of every report). Here, and only
    // here, the C library calls Qt makes itself are not taken as accesses; the
    // other concurrency tests, and the canary that proves what they report,
    // keep the stricter settings.
    const QString tsan = environment.value(QStringLiteral("TSAN_OPTIONS"));
    if (!tsan.isEmpty())
        environment.insert(QStringLiteral("TSAN_OPTIONS"), tsan + QStringLiteral(":ignore_noninstrumented_modules=1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    const bool finished = child.waitForFinished(kChildBoundMs);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(finished, (QByteArray("the process did not end after the close\n") + errors).constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    for (const char* marker : {"Sanitizer", "runtime error:", "MiniDumper"})
        QVERIFY2(!errors.contains(marker), errors.constData());
}

int main(int argc, char** argv)
{
    const QByteArray name = qgetenv(kScenarioVariable);
    if (!name.isEmpty()) {
        const Scenario* scenario = findScenario(name);
        return scenario ? runScenario(argc, argv, *scenario) : fail("unknown scenario");
    }
    QCoreApplication app(argc, argv);
    TestShutdown test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shutdown.moc"
