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

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceColumns.h"
#include "DeviceInfoMng.h"
#include "DevicePageFrame.h"
#include "PagesTestEnv.h"
#include "RebootDevice.h"
#include "TableViewSortProxy.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

namespace {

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
    explicit ProbePage(const Traits& traits)
        : DevicePageFrame(traits, nullptr)
    {
        setupTable(createTableView());
        Retranslate();
    }
    using DevicePageFrame::startWork;
    using DevicePageFrame::takeCheckedDevices;

    bool controlsEnabled = true;
    int doneEvents = 0;

protected:
    void enablePageControls(bool enabled) override { controlsEnabled = enabled; }
    void customEvent(QEvent* event) override
    {
        if (event->type() == traits().doneEvent)
            ++doneEvents;
        DevicePageFrame::customEvent(event);
    }
};

std::atomic<int> g_tasksRun{0};
QPointer<ProbePage> g_reportTo;

// A device job that ends by telling its page, from the worker thread.
void reportingTask(void* argument)
{
    ++g_tasksRun;
    if (ProbePage* page = g_reportTo.data())
        page->onDeviceTaskDone(static_cast<DeviceInfo*>(argument), true);
}

// A job that never reports (the page relies on its poll).
void silentTask(void*)
{
    ++g_tasksRun;
}

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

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

private:
    void check(DevicePageFrame* page, int proxyRow);

    PagesTestEnv m_env;
    ToolBarFrame* m_toolBar = nullptr;
    QList<DeviceInfo*> m_devices;
};

void TestPageFrame::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    WorkThreadPool::instance();
}

void TestPageFrame::init()
{
    QVERIFY(m_env.use(0, 0));
    m_toolBar = new ToolBarFrame(nullptr);
    m_devices = {makeDevice("127.0.0.10", "00:00:00:00:00:0a", 8080),
                 makeDevice("127.0.0.9", "00:00:00:00:00:09", 8081),
                 makeDevice("127.0.0.11", "00:00:00:00:00:0b", 8082)};
    DeviceInfoMng::GetInstance()->setSearched(m_devices);
    g_tasksRun = 0;
}

void TestPageFrame::cleanup()
{
    // Tasks of the test may still hold devices; they are freed once released.
    QTRY_COMPARE_WITH_TIMEOUT(WorkThreadPool::instance()->queuedTaskCount(), 0, 10000);
    DeviceInfoMng::GetInstance()->replaceSearched({});
    QTRY_COMPARE_WITH_TIMEOUT(DeviceInfoMng::GetInstance()->pendingDeletionCount(), 0, 10000);
    delete m_toolBar;
    m_toolBar = nullptr;
}

void TestPageFrame::check(DevicePageFrame* page, int proxyRow)
{
    const QModelIndex index = page->tableView()->model()->index(proxyRow, 0);
    page->tableModel()->setRowCheckState(index, Qt::Checked);
    page->tableModel()->updateHeaderCheckState();
}

void TestPageFrame::statusColumn_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<int>("statusKind");
    QTest::newRow("upgrade") << 0 << int(PageUpgrade) << int(StatusUpgrade);
    QTest::newRow("device information") << 0 << int(PageDeviceInfo) << int(StatusCurrent);
    QTest::newRow("password") << 0 << int(PagePassword) << int(StatusPassword);
    QTest::newRow("restore") << 0 << int(PageRecovery) << int(StatusRecovery);
    QTest::newRow("reboot") << 0 << int(PageReboot) << int(StatusReboot);
    QTest::newRow("developer") << 0 << int(PageDeveloper) << int(StatusCurrent);
    QTest::newRow("auto upgrade, edition 0") << 0 << int(PageAutoUpgrade) << int(StatusCurrent);
    QTest::newRow("auto upgrade, edition 42") << 42 << int(PageAutoUpgrade) << int(StatusAutoUpgrade);
}

void TestPageFrame::statusColumn()
{
    QFETCH(int, edition);
    QFETCH(int, pageKind);
    QFETCH(int, statusKind);
    QVERIFY(m_env.use(edition, 0));

    ProbePage other(traitsFor(pageKind));
    m_devices.at(0)->watchIfUnset(pageKind, &other);

    ProbePage page(traitsFor(pageKind));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    QCOMPARE(page.statusKind(), statusKind);
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QVERIFY(page.takeCheckedDevices());
    page.startWork(&silentTask, nullptr, false);

    const int statusColumn = page.tableModel()->columnTitles().indexOf(44);
    QVERIFY(statusColumn > 0);
    for (int row = 0; row < 3; ++row) {
        DeviceInfo* device = page.tableModel()->allRows().at(row);
        QCOMPARE(device->statusOf(statusKind), int(DevStatusWaiting));
        QCOMPARE(page.tableModel()->displayValue(row, statusColumn).toString(), ZNAppSetting::GetText(19));
    }
    // The first watcher stays; the page watches the others.
    QCOMPARE(m_devices.at(0)->watcher(pageKind), static_cast<DevicePage*>(&other));
    QCOMPARE(m_devices.at(1)->watcher(pageKind), static_cast<DevicePage*>(&page));
    QTRY_COMPARE(g_tasksRun.load(), 3);
}

void TestPageFrame::noCheckedRow()
{
    RebootDevice page;
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    ProbePage probe(traitsFor(PageReboot));
    probe.setToolBar(m_toolBar);
    probe.reloadDeviceList();

    QString shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        for (QLabel* label : modal->findChildren<QLabel*>())
            shown += label->text();
        modal->close();
    });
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
    page.tableView()->sortByColumn(1, Qt::DescendingOrder);
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    // A checked row the filter hides is not worked on.
    page.setFilterColumn(1);
    page.setFilterText(QStringLiteral("^127\\.0\\.0\\.1[01]$"));
    QVERIFY(page.takeCheckedDevices());
    QStringList ips;
    for (DeviceInfo* device : page.workingList())
        ips << device->ipText();
    QCOMPARE(ips, (QStringList{"127.0.0.11", "127.0.0.10"}));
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
    QVERIFY(!page.controlsEnabled);
    QVERIFY(m_toolBar->IsLockedBy(&page));

    QTRY_COMPARE_WITH_TIMEOUT(page.doneEvents, 1, 10000);
    QVERIFY(page.workingList().isEmpty());
    QVERIFY(page.controlsEnabled);
    QVERIFY(!m_toolBar->IsLocked());

    // A second report for a device finds nothing to remove and ends nothing.
    page.onDeviceTaskDone(m_devices.at(0), true);
    QTest::qWait(50);
    QCOMPARE(page.doneEvents, 1);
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

    idle.onDeviceTaskDone(m_devices.at(1), true);   // from the GUI thread
    QTRY_COMPARE(g_tasksRun.load(), 3);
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

    ProbePage page(traitsFor(PageReboot, 30, pendingFlag));
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    g_reportTo = &page;
    for (int row = 0; row < 3; ++row)
        check(&page, row);
    QVERIFY(page.takeCheckedDevices());
    m_devices.at(2)->setBusy(true);   // a session stays open
    page.startWork(report ? &reportingTask : &silentTask, nullptr);
    QVERIFY(page.isPolling());
    QVERIFY(page.isWorkPending() == pendingFlag);

    if (report) {
        QTRY_COMPARE_WITH_TIMEOUT(page.doneEvents, 1, 10000);
        QVERIFY(page.controlsEnabled);
        QCOMPARE(page.isPolling(), pollingAfterDone);
    } else {
        QTest::qWait(150);   // several polls see the open session
        QVERIFY(!page.controlsEnabled);
        QVERIFY(m_toolBar->IsLocked());
        QVERIFY(page.isPolling());
    }
    m_devices.at(2)->setBusy(false);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isPolling(), 5000);
    QVERIFY(page.controlsEnabled);
    QVERIFY(!m_toolBar->IsLocked());
    g_reportTo = nullptr;
}

void TestPageFrame::filterColumn_data()
{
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

        proxy->setFilterRegExp(QString());
        page.setFilterText(QStringLiteral("127.0.0.1"));
        QCOMPARE(proxy->filterRegExp().pattern(), compared ? QString() : QStringLiteral("127.0.0.1"));
    }
}

void TestPageFrame::webLink_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("webPort");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("httpsMark");
    QTest::addColumn<QString>("url");   // empty: nothing opens
    QTest::newRow("plain") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 8080 << 1 << 0 << "http://127.0.0.10:8080";
    QTest::newRow("other column") << int(DevicePageFrame::PlainLink) << "127.0.0.10" << 8080 << 2 << 0 << "";
    QTest::newRow("no link") << int(DevicePageFrame::NoLink) << "127.0.0.10" << 8080 << 1 << 0 << "";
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

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    DeviceInfo* device = makeDevice(ip.toLatin1().constData(), "00:00:00:00:00:77", webPort);
    device->setHttpsCheckState(httpsMark);
    DeviceInfoMng::GetInstance()->setSearched({device});
    m_devices << device;
    ProbePage page(traitsFor(PageReboot, 0, false, DevicePageFrame::LinkRule(link)));
    page.reloadDeviceList();
    page.OnClickTableView(page.tableView()->model()->index(0, column));

    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    if (url.isEmpty()) {
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first().toString(), url);
    }
    DeviceInfoMng::GetInstance()->setSearched(m_devices);
}

void TestPageFrame::modelUnderTester()
{
    ProbePage page(traitsFor(PageReboot));
    QAbstractItemModelTester tester(page.tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(page.tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    page.reloadDeviceList();
    page.setFilterColumn(1);
    page.setFilterText(QStringLiteral("127.0.0.1"));
    page.dropDeviceRows();
    QCOMPARE(page.tableModel()->rowCount(), 0);
    page.reloadDeviceList();
    QCOMPARE(page.tableView()->model()->rowCount(), 2);
}

QTEST_MAIN(TestPageFrame)
#include "tst_pageframe.moc"
