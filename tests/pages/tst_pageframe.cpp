// The page frame shared by the batch pages: status column and watcher of an
// action, check boxes and visible rows, done reports from worker threads, the
// owned toolbar lock, the poll timer, the filter and the web-page link.

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QAbstractItemModelTester>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <atomic>

#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeveloperPage.h"
#include "DeviceColumns.h"
#include "DeviceInfoFrame.h"
#include "DeviceInfoMng.h"
#include "DevicePageFrame.h"
#include "ExportExcel.h"
#include "ExtranetsearchFrame.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "OSDConfig.h"
#include "PagesTestEnv.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "TableViewSortProxy.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "WorkThreadPool.h"

namespace {

// Tests DevicePageFrame through ProbePage, a page built from chosen Traits, and through the
// fifteen real batch pages. init loads edition 0 settings, builds a ToolBarFrame and hands three
// devices to DeviceInfoMng as the searched list. cleanup waits for WorkThreadPool to drain and the
// manager to free the devices before deleting the toolbar. A typical action runs setToolBar,
// reloadDeviceList, check, takeCheckedDevices, startWork, then waits for the done event. Worker
// jobs count their runs in g_tasksRun and may report to g_reportTo, which a test sets before
// starting and clears afterwards.
DevicePageFrame::Traits traitsFor(int kind, int pollMs = 0, bool flag = false,
                                  DevicePageFrame::LinkRule link = DevicePageFrame::PlainLink,
                                  DevicePageFrame::FilterColumnRule column = DevicePageFrame::RemappedFilterColumn,
                                  DevicePageFrame::FilterTextRule text = DevicePageFrame::PlainFilterText)
{
    return DevicePageFrame::Traits{kind, CustomEventType::TasksDone, pollMs, flag, true, column, text, link};
}

// A batch page whose action the test drives.
class ProbePage : public DevicePageFrame
{
public:
    // The constructor builds the table and its texts as a real page does. No toolbar is attached
    // until the test calls setToolBar.
    explicit ProbePage(const Traits& traits)
        : DevicePageFrame(traits, nullptr)
    {
        setupTable(createTableView());
        Retranslate();
    }
    using DevicePageFrame::startWork;
    using DevicePageFrame::takeCheckedDevices;

    // Holds the last value passed to enablePageControls. It starts true, as for an idle page.
    bool controlsEnabled = true;
    int doneEvents = 0;

protected:
    // Records the call instead of touching widgets, so tests can see when an action disables and
    // re-enables the page.
    void enablePageControls(bool enabled) override { controlsEnabled = enabled; }
    void customEvent(QEvent* event) override
    {
        // Done events of this page's kind are counted before the base class handles them. The base
        // still ends the action, re-enabling controls and releasing the toolbar.
        if (event->type() == traits().doneEvent)
            ++doneEvents;
        DevicePageFrame::customEvent(event);
    }
};

// The counter is atomic because the jobs run on worker threads while the test thread reads it.
std::atomic<int> g_tasksRun{0};
// A QPointer, so a job that runs after its page is gone reads null instead of a dangling pointer.
QPointer<ProbePage> g_reportTo;

// A device job that ends by telling its page, from the worker thread.
void reportingTask(void* argument)
{
    // The run is counted even when no page is set to receive the report.
    ++g_tasksRun;
    if (ProbePage* page = g_reportTo.data())
        page->onDeviceTaskDone(static_cast<DeviceInfo*>(argument), true);
}

// A job that never reports (the page relies on its poll).
void silentTask(void*)
{
    ++g_tasksRun;
}

// While one exists, it is the handler for http and https, so a link the page opens is recorded in
// urls instead of launching a browser. Its destructor removes both handlers.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;
public slots:
    // The slot name must match the "open" string passed to setUrlHandler, or the handler is never
    // called.
    void open(const QUrl& url) { urls << url; }
};

// The fifteen batch pages as the main window makes them.
std::unique_ptr<DevicePageFrame> makeRealPage(const QString& name)
{
    // The factory map is built once. For an unknown name, value() returns an empty std::function,
    // giving a null pointer that the callers' QVERIFY(frame) reports.
    static const QMap<QString, std::function<DevicePageFrame*()>> factories = {
        {"SearchFrame", [] { return new SearchFrame; }},
        {"UpgradeFrame", [] { return new UpgradeFrame; }},
        {"DeviceInfoFrame", [] { return new DeviceInfoFrame; }},
        {"ImportExportFrame", [] { return new ImportExportFrame; }},
        {"ChangePassword", [] { return new ChangePassword; }},
        {"ExportExcel", [] { return new ExportExcel; }},
        {"ExtranetsearchFrame", [] { return new ExtranetsearchFrame; }},
        {"StreamConfigFrame", [] { return new StreamConfigFrame; }},
        {"OSDConfig", [] { return new OSDConfig; }},
        {"RecoveryDevice", [] { return new RecoveryDevice; }},
        {"InitialDevice", [] { return new InitialDevice; }},
        {"RebootDevice", [] { return new RebootDevice; }},
        {"ChangeDevice", [] { return new ChangeDevice; }},
        {"DeveloperPage", [] { return new DeveloperPage; }},
        {"AutoUpgrade", [] { return new AutoUpgrade; }},
    };
    const auto factory = factories.value(name);
    return std::unique_ptr<DevicePageFrame>(factory ? factory() : nullptr);
}

} // namespace

class TestPageFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusColumn_data();
    void statusColumn();
    void noCheckedRow();
    void checkedVisibleRowsInViewOrder();
    void doneReportsFromWorkers();
    void idlePageLeavesOthersLock();
    void pollTimer_data();
    void pollTimer();
    void filterColumn_data();
    void filterColumn();
    void filterText();
    void webLink_data();
    void webLink();
    void modelUnderTester();
    void realPageTraits_data();
    void realPageTraits();
    void realPageFilterColumns_data();
    void realPageFilterColumns();
    void upgradePageLink_data();
    void upgradePageLink();
    void reloadVariants_data();
    void reloadVariants();

private:
    void check(DevicePageFrame* page, int proxyRow);

    PagesTestEnv m_env;
    ToolBarFrame* m_toolBar = nullptr;
    QList<DeviceInfo*> m_devices;
};

void TestPageFrame::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    // The pool instance is created once, before any test starts a job on it.
    WorkThreadPool::instance();
}

void TestPageFrame::init()
{
    // Settings go back to edition 0 and protocol 0 before each test, since several tests switch
    // editions.
    QVERIFY(m_env.use(0, 0));
    m_toolBar = new ToolBarFrame(nullptr);
    // The IPs are .10, .9 and .11 in that order, so view order, text order and numeric order of
    // the rows differ.
    m_devices = {makeDevice("127.0.0.10", "00:00:00:00:00:0a", 8080),
                 makeDevice("127.0.0.9", "00:00:00:00:00:09", 8081),
                 makeDevice("127.0.0.11", "00:00:00:00:00:0b", 8082)};
    // reloadDeviceList fills a page's table from this searched list.
    DeviceInfoMng::GetInstance()->setSearched(m_devices);
    g_tasksRun = 0;
}

void TestPageFrame::cleanup()
{
    // Tasks of the test may still hold devices; they are freed once released.
    QTRY_COMPARE_WITH_TIMEOUT(WorkThreadPool::instance()->queuedTaskCount(), 0, 10000);
    // An empty list takes the old devices out of the searched list. Jobs still holding them must
    // have finished first, which is why the queue is drained before this step.
    DeviceInfoMng::GetInstance()->replaceSearched({});
    // The manager frees the devices later. The wait ensures none outlive the test before the
    // toolbar goes.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceInfoMng::GetInstance()->pendingDeletionCount(), 0, 10000);
    delete m_toolBar;
    m_toolBar = nullptr;
}

void TestPageFrame::check(DevicePageFrame* page, int proxyRow)
{
    // The index comes from the view's model, the sort and filter proxy, so proxyRow counts rows in
    // the order the view shows them.
    const QModelIndex index = page->tableView()->model()->index(proxyRow, 0);
    page->tableModel()->setRowCheckState(index, Qt::Checked);
    // The header state is refreshed so headerCheckState reflects the rows just checked. For
    // example, all three checked gives 2.
    page->tableModel()->updateHeaderCheckState();
}

void TestPageFrame::statusColumn_data()
{
    // The slot an action marks waiting, and the slot the status column shows.
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<int>("waitingKind");
    QTest::addColumn<int>("columnKind");
    QTest::newRow("upgrade") << 0 << int(PageUpgrade) << 12 << 12;
    QTest::newRow("device information") << 0 << int(PageDeviceInfo) << 0 << 0;
    QTest::newRow("password") << 0 << int(PagePassword) << 2 << 2;
    QTest::newRow("restore") << 0 << int(PageRecovery) << 9 << 9;
    QTest::newRow("reboot") << 0 << int(PageReboot) << 8 << 8;
    QTest::newRow("developer") << 0 << int(PageDeveloper) << 0 << 0;
    // The automatic upgrade marks slot 13; editions 0, 33, 60 and 61 show
    // the current status there, so the mark is not in their column.
    QTest::newRow("auto upgrade, edition 0") << 0 << int(PageAutoUpgrade) << 13 << 0;
    QTest::newRow("auto upgrade, edition 33") << 33 << int(PageAutoUpgrade) << 13 << 0;
    QTest::newRow("auto upgrade, edition 61") << 61 << int(PageAutoUpgrade) << 13 << 0;
    QTest::newRow("auto upgrade, edition 42") << 42 << int(PageAutoUpgrade) << 13 << 13;
}

void TestPageFrame::statusColumn()
{
    QFETCH(int, edition);
    QFETCH(int, pageKind);
    QFETCH(int, waitingKind);
    QFETCH(int, columnKind);
    QVERIFY(m_env.use(edition, 0));

    // Another page registers first as watcher of device 0. watchIfUnset keeps that first watcher
    // when the tested page starts.
    ProbePage other(traitsFor(pageKind));
    m_devices.at(0)->watchIfUnset(pageKind, &other);

    ProbePage page(traitsFor(pageKind));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    QCOMPARE(page.waitingStatusKind(), waitingKind);
    QCOMPARE(page.statusKind(), columnKind);
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QVERIFY(page.takeCheckedDevices());
    page.startWork(&silentTask, nullptr, false);

    // The status column is found by its title code 44 and must lie after column 0.
    const int statusColumn = page.tableModel()->columnTitles().indexOf(44);
    QVERIFY(statusColumn > 0);
    const bool shown = waitingKind == columnKind;
    for (int row = 0; row < 3; ++row) {
        DeviceInfo* device = page.tableModel()->allRows().at(row);
        // Every device is marked waiting in the action's slot, whether or not the status column
        // shows that slot.
        QCOMPARE(device->statusOf(waitingKind), int(DevStatusWaiting));
        if (!shown)
            QCOMPARE(device->status(), -1);   // the current status is left alone
        // The cell shows GetText(19) exactly when the slot marked waiting is the one the column
        // shows.
        QCOMPARE(page.tableModel()->displayValue(row, statusColumn).toString() == ZNAppSetting::GetText(19), shown);
    }
    // The first watcher stays; the page watches the others.
    QCOMPARE(m_devices.at(0)->watcher(pageKind), static_cast<DevicePage*>(&other));
    QCOMPARE(m_devices.at(1)->watcher(pageKind), static_cast<DevicePage*>(&page));
    // All three checked devices got a job, and the jobs end before the pages on the stack are
    // destroyed.
    QTRY_COMPARE(g_tasksRun.load(), 3);
}

void TestPageFrame::noCheckedRow()
{
    // A real reboot page on the same toolbar shows that the probe's refusal does not disturb
    // another page.
    RebootDevice page;
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    ProbePage probe(traitsFor(PageReboot));
    probe.setToolBar(m_toolBar);
    probe.reloadDeviceList();

    QString shown;
    // This is queued before the call, so it runs inside the message box's own event loop. It
    // collects the label texts and closes the box; without it, the call would block the test.
    QTimer::singleShot(0, [&shown] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (QLabel* label : modal->findChildren<QLabel*>())
            shown += label->text();
        modal->close();
    });
    // With no row checked, the page shows message 51, starts nothing and leaves its controls and
    // the toolbar lock as they were.
    QVERIFY(!probe.takeCheckedDevices());
    QVERIFY(shown.contains(ZNAppSetting::GetText(51)));
    QVERIFY(probe.workingList().isEmpty());
    QVERIFY(probe.controlsEnabled);
    QVERIFY(!m_toolBar->IsLocked());
    QCOMPARE(g_tasksRun.load(), 0);
}

void TestPageFrame::checkedVisibleRowsInViewOrder()
{
    ProbePage page(traitsFor(PageReboot));
    page.reloadDeviceList();
    // The view is sorted before checking, so check(row) walks rows in the descending order of
    // column 1.
    page.tableView()->sortByColumn(1, Qt::DescendingOrder);
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    // A checked row the filter hides is not worked on.
    page.setFilterColumn(1);
    // The anchored pattern keeps only .10 and .11. Device .9 stays checked but hidden and is left
    // out.
    page.setFilterText(QStringLiteral("^127\\.0\\.0\\.1[01]$"));
    QVERIFY(page.takeCheckedDevices());
    QStringList ips;
    for (DeviceInfo* device : page.workingList())
        ips << device->ipText();
    // The working list follows the view's order, .11 before .10, not the order of the searched
    // list.
    QCOMPARE(ips, (QStringList{"127.0.0.11", "127.0.0.10"}));
    // The poll list starts as the same devices as the working list.
    QCOMPARE(page.pollList(), page.workingList());
}

void TestPageFrame::doneReportsFromWorkers()
{
    ProbePage page(traitsFor(PageReboot));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    g_reportTo = &page;
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QVERIFY(page.takeCheckedDevices());
    page.startWork(&reportingTask, nullptr, false);
    // Starting work disables the page's controls and locks the toolbar for this page.
    QVERIFY(!page.controlsEnabled);
    QVERIFY(m_toolBar->IsLockedBy(&page));

    // Three reports from worker threads give exactly one done event, sent once the working list is
    // empty.
    QTRY_COMPARE_WITH_TIMEOUT(page.doneEvents, 1, 10000);
    QVERIFY(page.workingList().isEmpty());
    QVERIFY(page.controlsEnabled);
    QVERIFY(!m_toolBar->IsLocked());

    // A second report for a device finds nothing to remove and ends nothing.
    page.onDeviceTaskDone(m_devices.at(0), true);
    // The wait lets any event posted by the extra report arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(page.doneEvents, 1);
    // Cleared so jobs of later tests do not report to this page.
    g_reportTo = nullptr;
}

void TestPageFrame::idlePageLeavesOthersLock()
{
    ProbePage idle(traitsFor(PageReboot));
    idle.setToolBar(m_toolBar);
    idle.reloadDeviceList();
    ProbePage working(traitsFor(PageRecovery));
    working.setToolBar(m_toolBar);
    working.reloadDeviceList();
    g_reportTo = &idle;

    // The idle page did work on the device earlier; now another page works.
    for (int row = 0; row < 3; ++row)
        check(&working, row);
    QVERIFY(working.takeCheckedDevices());
    working.startWork(&silentTask, nullptr, false);
    QVERIFY(m_toolBar->IsLockedBy(&working));

    // The idle page gets a report for a device it is not working on. It posts no done event and
    // leaves the other page's lock alone.
    idle.onDeviceTaskDone(m_devices.at(1), true);   // from the GUI thread
    // The three real jobs must finish first, since the direct call below adds a fourth run to the
    // counter.
    QTRY_COMPARE(g_tasksRun.load(), 3);
    // A direct call on the test thread, reporting to the idle page through g_reportTo.
    reportingTask(m_devices.at(2));                   // and a worker-style call
    QTest::qWait(50);
    QCOMPARE(idle.doneEvents, 0);
    QVERIFY(m_toolBar->IsLocked());
    QVERIFY(m_toolBar->IsLockedBy(&working));

    // The page that took the lock releases it; the other's release does nothing.
    idle.setControlsEnabled(true);
    QVERIFY(m_toolBar->IsLocked());
    working.setControlsEnabled(true);
    QVERIFY(!m_toolBar->IsLocked());
    g_reportTo = nullptr;
}

void TestPageFrame::pollTimer_data()
{
    QTest::addColumn<bool>("pendingFlag");
    QTest::addColumn<bool>("report");           // the tasks report done
    QTest::addColumn<bool>("pollingAfterDone"); // the poll still runs after the done event
    QTest::newRow("no flag, silent tasks: the poll ends it") << false << false << false;
    QTest::newRow("no flag, done event: the poll goes on") << false << true << true;
    QTest::newRow("flag, done event ends the poll") << true << true << false;
}

void TestPageFrame::pollTimer()
{
    QFETCH(bool, pendingFlag);
    QFETCH(bool, report);
    QFETCH(bool, pollingAfterDone);

    // The poll runs every 30 ms, and the row decides the work-pending flag.
    ProbePage page(traitsFor(PageReboot, 30, pendingFlag));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    g_reportTo = &page;
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QVERIFY(page.takeCheckedDevices());
    // A busy device keeps every poll from ending the action until it is released.
    m_devices.at(2)->setBusy(true);   // a session stays open
    page.startWork(report ? &reportingTask : &silentTask, nullptr);
    QVERIFY(page.isPolling());
    // isWorkPending follows the trait's flag from the moment the action starts.
    QVERIFY(page.isWorkPending() == pendingFlag);

    if (report) {
        QTRY_COMPARE_WITH_TIMEOUT(page.doneEvents, 1, 10000);
        QVERIFY(page.controlsEnabled);
        // Without the flag, the done event re-enables the page while the poll keeps running for
        // the busy device. With the flag, the done event also stops the poll.
        QCOMPARE(page.isPolling(), pollingAfterDone);
    } else {
        QTest::qWait(150);   // several polls see the open session
        QVERIFY(!page.controlsEnabled);
        QVERIFY(m_toolBar->IsLocked());
        // With silent jobs and a busy device, nothing ends the action: the controls stay disabled
        // and the toolbar locked.
        QVERIFY(page.isPolling());
    }
    m_devices.at(2)->setBusy(false);
    // Once the device is free, a later poll ends the action in every row, re-enabling the page and
    // releasing the toolbar.
    QTRY_VERIFY_WITH_TIMEOUT(!page.isPolling(), 5000);
    QVERIFY(page.controlsEnabled);
    QVERIFY(!m_toolBar->IsLocked());
    g_reportTo = nullptr;
}

void TestPageFrame::filterColumn_data()
{
    // Each row is an edition, whether the page remaps filter codes, the code set and the proxy
    // column expected. In edition 42, codes 2, 4, 5 and 7 move up by one, while edition 0 maps
    // every code to itself.
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("remapped");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("column");
    QTest::newRow("edition 0") << 0 << true << 2 << 2;
    QTest::newRow("42: 2 to 3") << 42 << true << 2 << 3;
    QTest::newRow("42: 4 to 5") << 42 << true << 4 << 5;
    QTest::newRow("42: 5 to 6") << 42 << true << 5 << 6;
    QTest::newRow("42: 7 to 8") << 42 << true << 7 << 8;
    QTest::newRow("34: 1 stays") << 34 << true << 1 << 1;
    QTest::newRow("34: 2 to 3") << 34 << true << 2 << 3;
    QTest::newRow("53: 5 to 6") << 53 << true << 5 << 6;
    QTest::newRow("43: 2 to 3") << 43 << true << 2 << 3;
    QTest::newRow("plain page, 42") << 42 << false << 2 << 2;
}

void TestPageFrame::filterColumn()
{
    QFETCH(int, edition);
    QFETCH(bool, remapped);
    QFETCH(int, code);
    QFETCH(int, column);
    QVERIFY(m_env.use(edition, 0));
    ProbePage page(traitsFor(PageReboot, 0, false, DevicePageFrame::PlainLink,
                             remapped ? DevicePageFrame::RemappedFilterColumn : DevicePageFrame::PlainFilterColumn));
    TableViewSortProxy* proxy = page.tableModel()->sortProxy();
    page.setFilterColumn(code);
    QCOMPARE(proxy->filterKeyColumn(), column);

    // The same code again: ignored on remapped pages, applied on plain ones.
    proxy->setFilterKeyColumn(9);
    page.setFilterColumn(code);
    QCOMPARE(proxy->filterKeyColumn(), remapped ? 9 : column);
}

void TestPageFrame::filterText()
{
    // Both text rules run on fresh pages built with the same other traits.
    for (bool compared : {true, false}) {
        ProbePage page(traitsFor(PageReboot, 0, false, DevicePageFrame::PlainLink,
                                 DevicePageFrame::RemappedFilterColumn,
                                 compared ? DevicePageFrame::ComparedFilterText : DevicePageFrame::PlainFilterText));
        page.reloadDeviceList();
        page.setFilterColumn(1);
        TableViewSortProxy* proxy = page.tableModel()->sortProxy();
        page.setFilterText(QStringLiteral("127.0.0.1"));
        QCOMPARE(proxy->rowCount(), 2);
        QCOMPARE(proxy->filterRegExp().caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(page.tableModel()->visibleRows.size(), 2);

        // The pattern is cleared behind the page's back. The compared rule then skips the
        // unchanged text, while the plain rule sets it again.
        proxy->setFilterRegExp(QString());
        page.setFilterText(QStringLiteral("127.0.0.1"));
        QCOMPARE(proxy->filterRegExp().pattern(), compared ? QString() : QStringLiteral("127.0.0.1"));
    }
}

void TestPageFrame::webLink_data()
{
    // Only a click in column 1 opens a link. The address must be a plain dotted quad, with no
    // leading zero and no text around it, and ports 0 and 70000 open nothing.
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("webPort");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("httpsMark");
    QTest::addColumn<QString>("url");   // empty: nothing opens
    QTest::newRow("plain") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 8080 << 1 << 0 << "http://127.0.0.10:8080";
    QTest::newRow("other column") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 8080 << 2 << 0 << "";
    QTest::newRow("no link") << int(DevicePageFrame::NoLink) << "127.0.0.10" << 8080 << 1 << 0 << "";
    // With the https mark at 2, the link uses https on port 443 whatever the web port is.
    QTest::newRow("https mark") << int(DevicePageFrame::HttpsByMark) << "127.0.0.10" << 8080 << 1 << 2 << "https://127.0.0.10:443";
    QTest::newRow("no https mark") << int(DevicePageFrame::HttpsByMark) << "127.0.0.10" << 8080 << 1 << 0 << "http://127.0.0.10:8080";
    QTest::newRow("leading zero") << int(DevicePageFrame::PlainLink) << "127.0.0.010" << 8080 << 1 << 0 << "";
    QTest::newRow("text after address") << int(DevicePageFrame::PlainLink) << "127.0.0.1&calc" << 8080 << 1 << 0 << "";
    QTest::newRow("user info") << int(DevicePageFrame::PlainLink) << "a@127.0.0.1" << 8080 << 1 << 0 << "";
    QTest::newRow("port 0") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 0 << 1 << 0 << "";
    QTest::newRow("port too big") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 70000 << 1 << 0 << "";
}

void TestPageFrame::webLink()
{
    QFETCH(int, link);
    QFETCH(QString, ip);
    QFETCH(int, webPort);
    QFETCH(int, column);
    QFETCH(int, httpsMark);
    QFETCH(QString, url);

    // The device joins m_devices so cleanup frees it with the others.
    DeviceInfo* device = makeDevice(ip.toLatin1().constData(), "00:00:00:00:00:77", webPort);
    device->setHttpsCheckState(httpsMark);
    // Only this device is listed, so it becomes row 0 of the table.
    DeviceInfoMng::GetInstance()->setSearched({device});
    m_devices << device;
    ProbePage page(traitsFor(PageReboot, 0, false, DevicePageFrame::LinkRule(link)));
    page.reloadDeviceList();
    UrlCatcher catcher;
    page.OnClickTableView(page.tableView()->model()->index(0, column));

    if (url.isEmpty()) {
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first().toString(), url);
    }
    // The full list is handed back, new device included, so cleanup can release every device.
    DeviceInfoMng::GetInstance()->setSearched(m_devices);
}

void TestPageFrame::modelUnderTester()
{
    ProbePage page(traitsFor(PageReboot));
    // Testers on both the source model and the proxy check that their signals and row counts stay
    // consistent through reload, filter, drop and a second reload.
    QAbstractItemModelTester tester(page.tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(page.tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    page.reloadDeviceList();
    page.setFilterColumn(1);
    page.setFilterText(QStringLiteral("127.0.0.1"));
    page.dropDeviceRows();
    QCOMPARE(page.tableModel()->rowCount(), 0);
    page.reloadDeviceList();
    // The filter set earlier survives the drop and the reload, so the proxy again shows 2 of the 3
    // rows.
    QCOMPARE(page.tableView()->model()->rowCount(), 2);
}

void TestPageFrame::realPageTraits_data()
{
    // One row per page: page kind, the slot its actions mark waiting, its
    // done event, poll interval (0: none), work-pending flag, whether it
    // locks the toolbar, filter column and filter text rules, link rule.
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("doneEvent");
    QTest::addColumn<int>("poll");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("locksToolBar");
    QTest::addColumn<int>("filterColumn");
    QTest::addColumn<int>("filterText");
    QTest::addColumn<int>("link");
    const int remapped = DevicePageFrame::RemappedFilterColumn;
    const int unmapped = DevicePageFrame::PlainFilterColumn;
    const int compared = DevicePageFrame::ComparedFilterText;
    const int plainText = DevicePageFrame::PlainFilterText;
    const int plain = DevicePageFrame::PlainLink;
    const int byMark = DevicePageFrame::HttpsByMark;
    const int byEdition = DevicePageFrame::HttpsByEdition;
    const int none = DevicePageFrame::NoLink;
    // The lambda starts a row named after the page and fills the page column from that name.
    auto row = [](const char* page) -> QTestData& { return QTest::newRow(page) << QString::fromLatin1(page); };
    row("SearchFrame") << 0 << 10 << 1003 << 0 << false << true << remapped << compared << byMark;
    row("UpgradeFrame") << 1 << 12 << 1004 << 1000 << false << true << remapped << plainText << byEdition;
    // The device information page locks the toolbar too, so no search replaces the devices its jobs use.
    row("DeviceInfoFrame") << 2 << 0 << 1006 << 0 << false << true << unmapped << plainText << plain;
    row("ImportExportFrame") << 3 << 5 << 1004 << 0 << false << true << remapped << plainText << plain;
    row("ChangePassword") << 4 << 2 << 1004 << 1000 << false << true << remapped << plainText << plain;
    row("ExportExcel") << 5 << 3 << 1004 << 0 << false << true << unmapped << plainText << none;
    row("ExtranetsearchFrame") << 6 << 4 << 1002 << 0 << false << true << remapped << compared << byMark;
    row("StreamConfigFrame") << 7 << 11 << 1004 << 1000 << true << true << remapped << plainText << plain;
    row("OSDConfig") << 8 << 7 << 1004 << 3000 << true << true << remapped << plainText << plain;
    row("RecoveryDevice") << 9 << 9 << 1008 << 1000 << false << true << remapped << plainText << plain;
    row("InitialDevice") << 10 << 6 << 1010 << 1000 << true << true << remapped << plainText << plain;
    row("RebootDevice") << 11 << 8 << 1012 << 1000 << false << true << remapped << plainText << plain;
    row("ChangeDevice") << 12 << 1 << 1014 << 1000 << true << true << remapped << plainText << plain;
    row("DeveloperPage") << 13 << 0 << 1018 << 1000 << false << true << unmapped << plainText << plain;
    row("AutoUpgrade") << 14 << 13 << 1004 << 0 << true << true << remapped << plainText << plain;
}

void TestPageFrame::realPageTraits()
{
    QFETCH(QString, page);
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(int, doneEvent);
    QFETCH(int, poll);
    QFETCH(bool, flag);
    QFETCH(bool, locksToolBar);
    QFETCH(int, filterColumn);
    QFETCH(int, filterText);
    QFETCH(int, link);
    // The page is built as the main window builds it, so its traits are the ones used in the
    // program.
    std::unique_ptr<DevicePageFrame> frame = makeRealPage(page);
    QVERIFY(frame);
    const DevicePageFrame::Traits& traits = frame->traits();
    QCOMPARE(traits.pageKind, kind);
    // The table model's page kind must agree with the one in the traits.
    QCOMPARE(frame->tableModel()->pageKind(), kind);
    QCOMPARE(frame->waitingStatusKind(), status);
    QCOMPARE(traits.doneEvent, doneEvent);
    QCOMPARE(traits.pollInterval, poll);
    QCOMPARE(traits.workPendingFlag, flag);
    QCOMPARE(traits.locksToolBar, locksToolBar);
    QCOMPARE(int(traits.filterColumn), filterColumn);
    QCOMPARE(int(traits.filterText), filterText);
    QCOMPARE(int(traits.link), link);
}

void TestPageFrame::realPageFilterColumns_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("appliedAgain");   // the same code a second time
    // The point-to-point page maps 4 -> 5 and 5 -> 7 in edition 42 before
    // the mapping of every remapped page (5 -> 6, 7 -> 8 there).
    QTest::newRow("point-to-point, 42, 4") << "ExtranetsearchFrame" << 42 << 4 << 6 << false;
    QTest::newRow("point-to-point, 42, 5") << "ExtranetsearchFrame" << 42 << 5 << 8 << false;
    QTest::newRow("point-to-point, 42, 2") << "ExtranetsearchFrame" << 42 << 2 << 3 << false;
    QTest::newRow("point-to-point, 0, 4") << "ExtranetsearchFrame" << 0 << 4 << 4 << false;
    // The workbook page applies every code, in edition 33 with 3, 4, 5 -> 4, 5, 7.
    QTest::newRow("workbook, 33, 3") << "ExportExcel" << 33 << 3 << 4 << true;
    QTest::newRow("workbook, 33, 4") << "ExportExcel" << 33 << 4 << 5 << true;
    QTest::newRow("workbook, 33, 5") << "ExportExcel" << 33 << 5 << 7 << true;
    QTest::newRow("workbook, 33, 2") << "ExportExcel" << 33 << 2 << 2 << true;
    QTest::newRow("workbook, 0, 5") << "ExportExcel" << 0 << 5 << 5 << true;
    QTest::newRow("device information, 42, 2") << "DeviceInfoFrame" << 42 << 2 << 2 << true;
    QTest::newRow("streams, 34, 2") << "StreamConfigFrame" << 34 << 2 << 3 << false;
}

void TestPageFrame::realPageFilterColumns()
{
    QFETCH(QString, page);
    QFETCH(int, edition);
    QFETCH(int, code);
    QFETCH(int, column);
    QFETCH(bool, appliedAgain);
    // The edition is set before building the page, since the mapping depends on the edition.
    QVERIFY(m_env.use(edition, 0));
    std::unique_ptr<DevicePageFrame> frame = makeRealPage(page);
    QVERIFY(frame);
    TableViewSortProxy* proxy = frame->tableModel()->sortProxy();
    frame->setFilterColumn(code);
    QCOMPARE(proxy->filterKeyColumn(), column);
    // The proxy is moved behind the page's back. The second call shows whether the page applies a
    // repeated code or skips it.
    proxy->setFilterKeyColumn(9);
    frame->setFilterColumn(code);
    QCOMPARE(proxy->filterKeyColumn(), appliedAgain ? column : 9);
}

void TestPageFrame::upgradePageLink_data()
{
    // Each row pairs an edition with the URL the upgrade page opens for device .10. Edition 0
    // keeps http on the web port, while editions 20 and 42 use https on 443.
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("url");
    QTest::newRow("edition 0") << 0 << "http://127.0.0.10:8080";
    QTest::newRow("edition 20") << 20 << "https://127.0.0.10:443";
    QTest::newRow("edition 42") << 42 << "https://127.0.0.10:443";
}

void TestPageFrame::upgradePageLink()
{
    QFETCH(int, edition);
    QFETCH(QString, url);
    // Protocol 1 is loaded together with the edition for this page.
    QVERIFY(m_env.use(edition, 1));
    UpgradeFrame page;
    page.reloadDeviceList();
    QAbstractItemModel* proxy = page.tableView()->model();
    int row = 0;
    // The row is found by IP text, since the real page need not list .10 first.
    while (row < proxy->rowCount() && proxy->index(row, 1).data().toString() != QStringLiteral("127.0.0.10"))
        ++row;
    QVERIFY(row < proxy->rowCount());
    UrlCatcher catcher;
    page.OnClickTableView(proxy->index(row, 1));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().toString(), url);
}

void TestPageFrame::reloadVariants_data()
{
    // Each row gives a page kind and whether a reload during an action first re-enables the page
    // and whether it clears the checks.
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<bool>("enablesFirst");
    QTest::addColumn<bool>("clearsChecks");
    QTest::newRow("device information") << int(PageDeviceInfo) << true << false;
    QTest::newRow("password") << int(PagePassword) << false << true;
    QTest::newRow("automatic upgrade") << int(PageAutoUpgrade) << false << true;
    QTest::newRow("reboot") << int(PageReboot) << false << false;
    QTest::newRow("streams") << int(PageStream) << false << false;
}

void TestPageFrame::reloadVariants()
{
    QFETCH(int, pageKind);
    QFETCH(bool, enablesFirst);
    QFETCH(bool, clearsChecks);
    ProbePage page(traitsFor(pageKind));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QCOMPARE(page.tableView()->headerCheckState(), 2);
    // The page's toolbar lock is taken as if an action were running, so the reload has something
    // to release or keep.
    page.setControlsEnabled(false);   // as while an action runs

    page.reloadDeviceList();
    QCOMPARE(page.controlsEnabled, enablesFirst);
    // The toolbar is released exactly when the reload re-enabled the page.
    QCOMPARE(m_toolBar->IsLocked(), !enablesFirst);
    QList<DeviceInfo*> checked;
    page.tableModel()->checkedRows(checked);
    QCOMPARE(checked.size(), clearsChecks ? 0 : 3);
    QCOMPARE(page.tableView()->headerCheckState(), clearsChecks ? 0 : 2);
    for (DeviceInfo* device : qAsConst(m_devices))
        QCOMPARE(device->checkState(pageKind), clearsChecks ? 0 : 2);
    // Releases the lock before cleanup deletes the toolbar.
    page.setControlsEnabled(true);
}

QTEST_MAIN(TestPageFrame)
#include "tst_pageframe.moc"
