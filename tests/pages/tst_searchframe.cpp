// The LAN search page against the simulated fleet and the SDK stand-ins: the
// method per edition, protocol and selector, the sorted list handed to
// DeviceInfoMng and the other pages at event 1002, duplicates, results from
// many threads at once, a search that finishes exactly once and within a
// bounded time, edition 42's double search, the owned toolbar lock and the
// closing flag at shutdown.

#include <QApplication>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <json/json.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "Fleet.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "PagesTestEnv.h"
#include "RebootDevice.h"
#include "SearchFrame.h"
#include "SearchIntake.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "WorkThreadPool.h"
#include "ZNMessageBox.h"

Q_DECLARE_METATYPE(LanSearch::Method)

namespace {

std::string replyText(const QString& ip, const QString& mac)
{
    Json::Value reply(Json::objectValue);
    reply["wired ip"] = ip.toStdString();
    reply["mac"] = mac.toStdString();
    reply["web port"] = 80;
    reply["dhcp"] = "static";
    reply["activated"] = true;
    return Json::FastWriter().write(reply);
}

QStringList ipsOf(const QList<DeviceInfo*>& devices)
{
    QStringList ips;
    for (DeviceInfo* device : devices)
        ips << device->ipText();
    return ips;
}

// Closes every modal box that opens while it lives, and counts them.
class ModalCounter
{
public:
    ModalCounter()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last)
                return;
            m_last = modal;
            ++m_count;
            if (auto* box = modal->findChild<ZNMessageBox*>())
                m_texts << box->textLabel()->text();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    int count() const { return m_count; }
    // The texts of the message boxes among them.
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_count = 0;
    QStringList m_texts;
};

bool sortedByValue(const QStringList& ips)
{
    quint32 previous = 0;
    for (const QString& ip : ips) {
        quint32 value = 0;
        if (!ipv4Value(ip, &value) || value < previous)
            return false;
        previous = value;
    }
    return true;
}

} // namespace

class TestSearchFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void searchByMethod_data();
    void searchByMethod();
    void pageTakesListWhenShown();
    void duplicatesDropped();
    void addressesOtherThanIpv4Dropped();
    void floodIsBounded_data();
    void floodIsBounded();
    void rowCap_data();
    void rowCap();
    void resultsFromManyThreads();
    void finishesOnce();
    void timeLimit_data();
    void timeLimit();
    void edition42EndMarkers_data();
    void edition42EndMarkers();
    void edition42DoubleSearch();
    void noSearchWhileLocked();
    void endedSearchHasReleasedTheToolBar();
    void columnWidths_data();
    void columnWidths();
    void addressColumnsShowTheLongestAddress_data();
    void addressColumnsShowTheLongestAddress();
    void onvifHiddenColumns_data();
    void onvifHiddenColumns();
    void closingFlag();

private:
    void startFleet(int count, int latencyMs = 0, const char* oem = "");
    SearchFrame* makePage(bool onvifSelector = false);

    PagesTestEnv m_env;
    sim::FleetPtr m_fleet;
    ToolBarFrame* m_toolBar = nullptr;
    SearchFrame* m_page = nullptr;
    RebootDevice* m_reboot = nullptr;
    UpgradeFrame* m_upgrade = nullptr;
};

void TestSearchFrame::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    WorkThreadPool::instance();
}

void TestSearchFrame::init()
{
    QVERIFY(m_env.use(0, 0));
    SearchFrame::setSearchTimeLimit(10000);
}

void TestSearchFrame::cleanup()
{
    delete m_page;
    m_page = nullptr;
    delete m_reboot;
    m_reboot = nullptr;
    delete m_upgrade;
    m_upgrade = nullptr;
    delete m_toolBar;
    m_toolBar = nullptr;
    reopenAfterToolBar();
    DeviceInfoMng::GetInstance()->replaceSearched({});
    QTRY_COMPARE_WITH_TIMEOUT(DeviceInfoMng::GetInstance()->pendingDeletionCount(), 0, 10000);
    if (m_fleet)
        m_fleet->stop();
    m_fleet.reset();
}

void TestSearchFrame::startFleet(int count, int latencyMs, const char* oem)
{
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    for (int i = 0; i < count; ++i) {
        sim::DeviceSpec spec;
        spec.behaviour.latencyMs = latencyMs;
        spec.oem = oem;
        spec.deviceName = "Camera " + std::to_string(i);
        QVERIFY(m_fleet->addDevice(spec));
    }
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    // As start-up does; the libraries serve the fleet started last.
    KTNetInit();
    KTOnvifInit();
}

SearchFrame* TestSearchFrame::makePage(bool onvifSelector)
{
    m_toolBar = new ToolBarFrame(nullptr);
    if (onvifSelector) {
        m_toolBar->protocolCombo()->show();
        m_toolBar->protocolCombo()->setCurrentIndex(1);
    } else {
        m_toolBar->protocolCombo()->hide();
    }
    m_page = new SearchFrame(nullptr);
    m_page->setToolBar(m_toolBar);
    m_reboot = new RebootDevice(nullptr);
    m_reboot->setToolBar(m_toolBar);
    m_upgrade = new UpgradeFrame(nullptr);
    m_upgrade->setToolBar(m_toolBar);
    m_page->setPageFrames(m_upgrade, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, m_reboot, nullptr, nullptr, nullptr);
    return m_page;
}

void TestSearchFrame::searchByMethod_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("onvif");
    QTest::addColumn<LanSearch::Method>("method");
    QTest::newRow("multi-search") << 0 << 0 << false << LanSearch::MultiSearch;
    QTest::newRow("network SDK") << 0 << 1 << false << LanSearch::NetSdkSearch;
    QTest::newRow("edition 47 multi-search") << 47 << 0 << false << LanSearch::MultiSearch;
    QTest::newRow("onvif") << 42 << 1 << true << LanSearch::OnvifSearch;
}

void TestSearchFrame::searchByMethod()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, onvif);
    QFETCH(LanSearch::Method, method);
    QVERIFY(m_env.use(edition, protocol));
    startFleet(12);

    SearchFrame* page = makePage(onvif);
    if (onvif)
        page->switchSearchView(1);   // starts the search in the ONVIF table
    CheckBoxTableModel* model = onvif ? page->onvifModel() : page->normalModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // An earlier list shown on the other pages goes at the search start.
    m_reboot->reloadDeviceList();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    QSignalSpy lock(m_toolBar, &ToolBarFrame::LockChanged);
    if (!onvif)
        page->startSearch();
    QCOMPARE(page->lastSearchMethod(), method);
    QVERIFY(page->isSearching());
    QVERIFY(m_toolBar->IsLocked());
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(m_reboot->tableModel()->rowCount(), 0);

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 12);
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(!page->isSearching());

    const QList<DeviceInfo*> listed = DeviceInfoMng::GetInstance()->searchedDevices();
    QCOMPARE(listed.size(), 12);
    QVERIFY2(sortedByValue(ipsOf(listed)), qPrintable(ipsOf(listed).join(' ')));
    QCOMPARE(model->allRows(), listed);
    if (onvif)
        QCOMPARE(page->normalModel()->rowCount(), 0);
    for (DeviceInfo* device : listed) {
        QVERIFY(m_fleet->findByIp(device->ipText().toStdString()));
        QCOMPARE(device->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(device->foundByOnvif(), onvif);
        QCOMPARE(device->checkState(PageSearch), int(Qt::Unchecked));
    }
    // The other pages took the new list at 1002.
    QCOMPARE(m_reboot->tableModel()->allRows(), listed);
    QCOMPARE(m_upgrade->tableModel()->allRows(), listed);

    // What the main window reads for the login page on a double click.
    CheckBoxTableView* view = onvif ? page->onvifView() : page->normalView();
    QVERIFY(!page->currentDevice());
    view->setCurrentIndex(view->model()->index(3, 1));
    QCOMPARE(page->currentDevice(), model->deviceAt(view->model()->index(3, 1)));
    QString user, password;
    page->getUserPassword(user, password);
    QCOMPARE(user, QStringLiteral("admin"));
    QCOMPARE(password, QStringLiteral("vemol"));
    QSignalSpy doubleClick(page, &SearchFrame::SearchFrameDoubleClick);
    page->OnDoubleClickTableView(view->model()->index(3, 1));
    QCOMPARE(doubleClick.count(), onvif ? 0 : 1);
}

void TestSearchFrame::pageTakesListWhenShown()
{
    startFleet(6);
    SearchFrame* page = makePage();
    m_upgrade->show();   // the page on screen; the reboot page stays hidden
    CheckBoxTableModel* upgradeModel = m_upgrade->tableModel();
    CheckBoxTableModel* rebootModel = m_reboot->tableModel();

    // Statuses of an earlier list are reset at the end of the search.
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    QVERIFY(finished.wait(10000));
    const QList<DeviceInfo*> listed = DeviceInfoMng::GetInstance()->searchedDevices();
    QCOMPARE(listed.size(), 6);
    QCOMPARE(upgradeModel->allRows(), listed);
    for (DeviceInfo* device : listed)
        QCOMPARE(device->statusOf(m_reboot->statusKind()), -1);

    // Work on the page on screen marks devices; the hidden page, shown
    // afterwards, takes the whole list sorted by address and leaves those
    // marks alone.
    QCOMPARE(rebootModel->rowCount(), 0);
    listed.at(2)->setSlotStatus(m_reboot->statusKind(), DevStatusWaiting);
    listed.at(4)->setStatus(DevStatusWaiting);
    m_upgrade->hide();
    m_reboot->show();
    QCOMPARE(rebootModel->allRows(), listed);
    QVERIFY(sortedByValue(ipsOf(rebootModel->allRows())));
    QCOMPARE(listed.at(2)->statusOf(m_reboot->statusKind()), int(DevStatusWaiting));
    QCOMPARE(listed.at(4)->status(), int(DevStatusWaiting));

    // A page asked for its table before it is ever shown has the list too.
    m_reboot->hide();
    QSignalSpy again(page, &SearchFrame::searchFinished);
    page->startSearch();
    QVERIFY(again.wait(10000));
    QCOMPARE(m_reboot->tableModel()->allRows(), DeviceInfoMng::GetInstance()->searchedDevices());
    QCOMPARE(m_reboot->tableModel()->rowCount(), 6);
}

void TestSearchFrame::duplicatesDropped()
{
    startFleet(1, 1500);   // keeps the search open while results are handed in
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    const std::string same = replyText("127.200.0.5", "00:aa:00:00:00:01");
    SearchFrame::onMultiSearchResult(same.c_str(), page);
    SearchFrame::onMultiSearchResult(same.c_str(), page);
    SearchFrame::onMultiSearchResult(replyText("127.200.0.5", "00:aa:00:00:00:02").c_str(), page);
    SearchFrame::onMultiSearchResult(replyText("127.200.0.6", "00:aa:00:00:00:01").c_str(), page);
    SearchFrame::onMultiSearchResult(nullptr, nullptr);   // no context: ignored
    QVERIFY(finished.wait(10000));

    const QStringList ips = ipsOf(DeviceInfoMng::GetInstance()->searchedDevices());
    QCOMPARE(ips.count("127.200.0.5"), 2);   // same IP, other MAC: two adjacent rows
    QCOMPARE(ips.count("127.200.0.6"), 1);   // same MAC, other IP
    QCOMPARE(ips.size(), 4);                 // and the fleet's device
    QCOMPARE(ips.indexOf("127.200.0.5") + 1, ips.lastIndexOf("127.200.0.5"));
}

void TestSearchFrame::addressesOtherThanIpv4Dropped()
{
    startFleet(1, 1500);
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    for (const char* ip : {"127.200.0.07", "127.200.0", "127.200.0.5.1", "127.200.0.256", "", "host.example",
                           "127.200.0.5 ", "+127.200.0.5", "127.200.0.5/8", "::1"})
        SearchFrame::onMultiSearchResult(replyText(QString::fromLatin1(ip), "00:aa:00:00:00:09").c_str(), page);
    SearchFrame::onMultiSearchResult(replyText("127.200.0.5", "00:aa:00:00:00:01").c_str(), page);
    QVERIFY(finished.wait(10000));
    const QStringList ips = ipsOf(DeviceInfoMng::GetInstance()->searchedDevices());
    QCOMPARE(ips.size(), 2);   // the plain address and the fleet's device
    QVERIFY(ips.contains("127.200.0.5"));
    QCOMPARE(page->normalModel()->rowCount(), 2);
}

void TestSearchFrame::floodIsBounded_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("multi-search") << 0;
    QTest::newRow("network SDK") << 1;
}

// One device answers with 2,000 different MACs and repeats its own answer;
// the search keeps a bounded number of rows for its address, lists every
// other device, and tells the user once.
void TestSearchFrame::floodIsBounded()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    startFleet(5);
    sim::DeviceSpec flooding;
    flooding.behaviour.searchFlood = 2000;
    flooding.behaviour.searchRepeats = 5;
    const sim::DevicePtr flooder = m_fleet->addDevice(flooding);
    QVERIFY(flooder);
    SearchFrame* page = makePage();
    ModalCounter modals;

    for (int round = 0; round < 2; ++round) {
        QSignalSpy finished(page, &SearchFrame::searchFinished);
        page->startSearch();
        QVERIFY(finished.wait(20000));
        const QStringList ips = ipsOf(DeviceInfoMng::GetInstance()->searchedDevices());
        QCOMPARE(ips.count(QString::fromStdString(flooder->ip())), SearchIntake::addressLimit());
        QCOMPARE(ips.size(), 5 + SearchIntake::addressLimit());
        QCOMPARE(page->normalModel()->rowCount(), ips.size());
        QVERIFY(sortedByValue(ips));
    }
    // Told at the first limited search, not again while the flood goes on.
    QCOMPARE(modals.count(), 1);
}

void TestSearchFrame::rowCap_data()
{
    QTest::addColumn<int>("cursel");
    QTest::newRow("English") << 0;
    QTest::newRow("Chinese") << 1;
}

// The search keeps at most the row cap and says so, in the user's language.
void TestSearchFrame::rowCap()
{
    QFETCH(int, cursel);
    TestConfig config;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    config.cursel = cursel;
    QVERIFY(config.apply());
    startFleet(12);
    SearchIntake::setRowCap(8);
    SearchFrame* page = makePage();
    ModalCounter modals;
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    QVERIFY(finished.wait(20000));
    SearchIntake::setRowCap(0);   // back to the default
    QCOMPARE(finished.at(0).at(0).toInt(), 8);
    QCOMPARE(DeviceInfoMng::GetInstance()->searchedDevices().size(), 8);
    QVERIFY(sortedByValue(ipsOf(DeviceInfoMng::GetInstance()->searchedDevices())));
    QCOMPARE(modals.count(), 1);
    QVERIFY(!m_toolBar->IsLocked());

    // Kept 8, left out the rest (a device may repeat its answer), and the cap.
    QCOMPARE(modals.texts().size(), 1);
    const QStringList lines = modals.texts().at(0).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QString kept = ZNAppSetting::GetText(SearchLimitText::KeptAndLeftOut);
    kept.replace(QStringLiteral("%1"), QStringLiteral("KEPTCOUNT")).replace(QStringLiteral("%2"), QStringLiteral("LEFTCOUNT"));
    kept = QRegularExpression::escape(kept)
               .replace(QStringLiteral("KEPTCOUNT"), QStringLiteral("8"))
               .replace(QStringLiteral("LEFTCOUNT"), QStringLiteral("[0-9]+"));
    QVERIFY2(QRegularExpression(QStringLiteral("^") + kept + QStringLiteral("$")).match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), ZNAppSetting::GetText(SearchLimitText::RowCap).arg(8));
    QVERIFY(!ZNAppSetting::GetText(SearchLimitText::RowCap).isEmpty());
    if (cursel == 1)
        QVERIFY2(!modals.texts().at(0).contains(QLatin1String("search")), qPrintable(modals.texts().at(0)));
    QVERIFY(m_env.use(0, 0));
}

void TestSearchFrame::resultsFromManyThreads()
{
    startFleet(1, 1500);
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();

    constexpr int kThreads = 8;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([page, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const QString ip = QStringLiteral("127.201.%1.%2").arg(t).arg(i + 1);
                const std::string reply = replyText(ip, QStringLiteral("00:bb:00:00:%1:%2").arg(t).arg(i));
                SearchFrame::onMultiSearchResult(reply.c_str(), page);
                // Every thread also repeats one device and sends an unreadable reply.
                if (i % 10 == 0) {
                    SearchFrame::onMultiSearchResult(reply.c_str(), page);
                    SearchFrame::onMultiSearchResult("{\"wired ip\": ", page);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Unreadable replies did not end the search.
    QVERIFY(page->isSearching());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toInt(), kThreads * kPerThread + 1);
    const QStringList ips = ipsOf(DeviceInfoMng::GetInstance()->searchedDevices());
    QVERIFY(sortedByValue(ips));
}

void TestSearchFrame::finishesOnce()
{
    startFleet(3);
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    QSignalSpy lock(m_toolBar, &ToolBarFrame::LockChanged);
    page->startSearch();
    // End markers from several threads at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([page] {
            SearchFrame::onMultiSearchResult(nullptr, page);
            SearchFrame::onSdkSearchResult(nullptr, page);
        });
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY(finished.wait(10000));
    const int rows = page->normalModel()->rowCount();

    // Results and end markers after the finish are dropped.
    SearchFrame::onMultiSearchResult(replyText("127.202.0.1", "00:cc:00:00:00:01").c_str(), page);
    SearchFrame::onMultiSearchResult(nullptr, page);
    const SearchDevRsp record = makeRecord("127.202.0.2", "00:cc:00:00:00:02");
    QCOMPARE(SearchFrame::onSdkSearchResult(&record, page), 1);
    QCOMPARE(SearchFrame::onSdkSearchResult(nullptr, nullptr), 0);
    QTest::qWait(3500);   // also lets the real search's own markers arrive
    QCOMPARE(finished.count(), 1);
    QCOMPARE(page->normalModel()->rowCount(), rows);
    QCOMPARE(DeviceInfoMng::GetInstance()->searchedDevices().size(), rows);
    // Locked once, released once.
    QCOMPARE(lock.count(), 2);
    QVERIFY(!m_toolBar->IsLocked());
}

void TestSearchFrame::timeLimit_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("multi-search, stopped") << 0;
    QTest::newRow("network SDK, cannot be stopped") << 1;
}

void TestSearchFrame::timeLimit()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    startFleet(2, 2000);   // the end marker comes long after the limit
    SearchFrame::setSearchTimeLimit(300);
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    QElapsedTimer clock;
    clock.start();
    page->startSearch();
    QVERIFY(finished.wait(5000));
    QVERIFY(clock.elapsed() < 1800);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(!m_toolBar->IsLocked());

    // The late answers and end marker change nothing.
    QTest::qWait(2500);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(page->normalModel()->rowCount(), 0);

    // The next search runs normally.
    SearchFrame::setSearchTimeLimit(10000);
    page->startSearch();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(1).at(0).toInt(), 2);
}

void TestSearchFrame::edition42EndMarkers_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("onvif");
    QTest::addColumn<int>("markers");
    QTest::newRow("42, protocol 0: two") << 42 << 0 << false << 2;
    QTest::newRow("42, protocol 1: one") << 42 << 1 << false << 1;
    QTest::newRow("42, onvif: one") << 42 << 0 << true << 1;
    QTest::newRow("0, protocol 0: one") << 0 << 0 << false << 1;
}

void TestSearchFrame::edition42EndMarkers()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, onvif);
    QFETCH(int, markers);
    QVERIFY(m_env.use(edition, protocol));
    startFleet(1, 2500);   // its own end markers come after ours
    SearchFrame* page = makePage(onvif);
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    const bool multi = page->lastSearchMethod() == LanSearch::MultiSearch;
    for (int i = 1; i <= markers; ++i) {
        QVERIFY(page->isSearching());
        if (multi)
            SearchFrame::onMultiSearchResult(nullptr, page);
        else
            SearchFrame::onSdkSearchResult(nullptr, page);
    }
    QVERIFY(finished.wait(2000));
    QCOMPARE(finished.count(), 1);
}

void TestSearchFrame::edition42DoubleSearch()
{
    QVERIFY(m_env.use(42, 0));
    // Devices of the edition's vendor answer both searches; the list holds
    // each once.
    startFleet(6, 0, "B07");
    sim::DeviceSpec other;
    other.oem = "XYZ";
    QVERIFY(m_fleet->addDevice(other));
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toInt(), 7);
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

void TestSearchFrame::noSearchWhileLocked()
{
    startFleet(2);
    SearchFrame* page = makePage();
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->startSearch();
    QVERIFY(finished.wait(10000));
    const QList<DeviceInfo*> before = DeviceInfoMng::GetInstance()->searchedDevices();

    // Another page works: neither the search nor the auto-refresh tick runs.
    QObject otherPage;
    m_toolBar->SetToolBarEnabled(false, &otherPage);
    page->startSearch();
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(ZNAppSetting::EventAutoRefresh)));
    QCoreApplication::sendPostedEvents(page);
    QVERIFY(!page->isSearching());
    QCOMPARE(DeviceInfoMng::GetInstance()->searchedDevices(), before);

    // A tick during the page's own search starts no second search.
    m_toolBar->SetToolBarEnabled(true, &otherPage);
    page->startSearch();
    QVERIFY(page->isSearching());
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(ZNAppSetting::EventAutoRefresh)));
    QVERIFY(finished.wait(10000));
    QTest::qWait(100);
    QCOMPARE(finished.count(), 2);

    // Unlocked, the tick searches again.
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(ZNAppSetting::EventAutoRefresh)));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 3);
}

// Once the page tells that its search has ended, the toolbar is free: the
// ONVIF view picked at that very moment searches and lists the devices.
void TestSearchFrame::endedSearchHasReleasedTheToolBar()
{
    QVERIFY(m_env.use(0, 1));
    startFleet(4);
    SearchFrame* page = makePage();
    page->startSearch();
    QVERIFY(page->isSearching());
    // One turn of the event loop at a time: the end comes in several turns.
    QElapsedTimer bound;
    bound.start();
    while (page->isSearching()) {
        QVERIFY2(bound.elapsed() < 60000, "the search did not end");
        QCoreApplication::processEvents();
        QVERIFY2(page->isSearching() || !m_toolBar->IsLocked(),
                 "the search told it had ended while it still held the toolbar");
        QThread::msleep(1);
    }
    QCOMPARE(page->normalModel()->rowCount(), 4);

    m_toolBar->protocolCombo()->show();
    m_toolBar->protocolCombo()->setCurrentIndex(1);
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->switchSearchView(1);
    QVERIFY(page->isSearching());
    QCOMPARE(page->lastSearchMethod(), LanSearch::OnvifSearch);
    QVERIFY(finished.wait(30000));
    QCOMPARE(page->onvifModel()->rowCount(), 4);
}

void TestSearchFrame::columnWidths_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("width");
    QTest::newRow("0: column 4") << 0 << 4 << 130;
    QTest::newRow("0: column 5") << 0 << 5 << 125;
    QTest::newRow("0: column 8") << 0 << 8 << 120;
    QTest::newRow("40: column 4") << 40 << 4 << 300;
    QTest::newRow("45: column 5") << 45 << 5 << 165;
    QTest::newRow("42: column 2") << 42 << 2 << 70;
    QTest::newRow("53: column 1") << 53 << 1 << 160;
}

void TestSearchFrame::columnWidths()
{
    QFETCH(int, edition);
    QFETCH(int, column);
    QFETCH(int, width);
    QVERIFY(m_env.use(edition, 0));
    SearchFrame* page = makePage();
    // The edition's width, or the title's own where the language (or the
    // font) makes the title wider.
    const int title = page->normalView()->horizontalHeader()->sectionSizeHint(column);
    QCOMPARE(page->normalView()->columnWidth(column), qMax(width, title));
}

void TestSearchFrame::addressColumnsShowTheLongestAddress_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("edition 0") << 0;
    QTest::newRow("edition 53, zero-padded addresses") << 53;
}

// An installer's longest address (four three-digit parts, or the zero-padded
// form an edition shows) stands whole in its column, on the search page and
// on a batch page, whatever width the edition gives the column.
void TestSearchFrame::addressColumnsShowTheLongestAddress()
{
    QFETCH(int, edition);
    QVERIFY(m_env.use(edition, 0));
    SearchFrame* page = makePage();
    m_reboot->resize(900, 500);
    m_reboot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_reboot));
    const QString widest = QStringLiteral("255.255.255.255");
    for (QTableView* view : {static_cast<QTableView*>(page->normalView()), static_cast<QTableView*>(m_reboot->tableView())}) {
        int column = -1;
        for (int i = 0; i < view->model()->columnCount(); ++i) {
            const QString title = view->model()->headerData(i, Qt::Horizontal).toString();
            if (title == ZNAppSetting::GetText(32) || title == ZNAppSetting::GetText(191))
                column = i;
        }
        QVERIFY(column >= 0);
        QVERIFY2(view->columnWidth(column) >= view->fontMetrics().horizontalAdvance(widest) + 6,
                 qPrintable(QStringLiteral("%1 px for %2 px of text").arg(view->columnWidth(column))
                                .arg(view->fontMetrics().horizontalAdvance(widest))));
    }
}

void TestSearchFrame::onvifHiddenColumns_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<int>>("hidden");
    QTest::newRow("0") << 0 << QList<int>{2, 4, 6, 7, 8, 9, 11, 12};
    QTest::newRow("38") << 38 << QList<int>{2, 7, 8, 9, 10, 11, 12, 13};
    QTest::newRow("42") << 42 << QList<int>{2, 3, 5, 7, 8, 9, 10, 12, 13};
}

void TestSearchFrame::onvifHiddenColumns()
{
    QFETCH(int, edition);
    QFETCH(QList<int>, hidden);
    QVERIFY(m_env.use(edition, 1));
    startFleet(1);
    SearchFrame* page = makePage(true);
    QSignalSpy finished(page, &SearchFrame::searchFinished);
    page->switchSearchView(1);
    QVERIFY(finished.wait(10000));
    QList<int> got;
    for (int column = 0; column < page->onvifModel()->columnCount(); ++column) {
        if (page->onvifView()->isColumnHidden(column))
            got << column;
    }
    QCOMPARE(got, hidden);
}

void TestSearchFrame::closingFlag()
{
    startFleet(1, 1500);
    SearchFrame* page = makePage();
    page->startSearch();

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    // Joins the threads also when a check below fails.
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner()
        {
            stop = true;
            for (std::thread& thread : threads) {
                if (thread.joinable())
                    thread.join();
            }
        }
    } joiner{stop, threads};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([page, t, &stop, &calls] {
            for (int i = 0; !stop.load(); ++i) {
                const std::string reply = replyText(QStringLiteral("127.203.%1.%2").arg(t).arg(i % 250 + 1),
                                                    QStringLiteral("00:dd:%1:%2").arg(t).arg(i));
                SearchFrame::onMultiSearchResult(reply.c_str(), page);
                const SearchDevRsp record = makeRecord("127.203.9.9", "00:dd:99");
                SearchFrame::onSdkSearchResult(&record, page);
                if (i % 50 == 0)
                    SearchFrame::onMultiSearchResult(nullptr, page);
                ++calls;
            }
        });
    }
    QTRY_VERIFY(calls.load() > 200);

    // Shutdown as the program does it: the toolbar goes first and sets the
    // closing flag, then the pages go while callbacks keep coming.
    delete m_toolBar;
    m_toolBar = nullptr;
    QTest::qWait(20);
    delete m_page;
    m_page = nullptr;
    const int afterDelete = calls.load();
    QTRY_VERIFY(calls.load() > afterDelete + 200);

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    const bool closing = settings->IsClosing();
    settings->UnlockClosingFlag();
    QVERIFY(closing);
    reopenAfterToolBar();
}

QTEST_MAIN(TestSearchFrame)
#include "tst_searchframe.moc"
