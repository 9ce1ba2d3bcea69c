// The developer page against the simulated fleet: the query reads the
// telnet and log-export switches into the table, the set writes the chosen
// switches and they read back, the network SDK's protocol ends in a final
// status (query) or is refused at the page (set), the checks before
// anything is queued, the lists across a language change and the rows of
// devices whose login failed.
#include <QComboBox>
#include <QtTest>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DevInfoTestSupport.h"
#include "DeveloperPage.h"
#include "DeviceColumns.h"

using namespace devinfotest;

namespace {

// Developer table columns.
const int kTelnetColumn = 6;
const int kLogColumn = 7;
// The status column's text is what the query's success is checked against (text 140), and the
// failed-login case compares it with the device's own status text.
const int kStatusColumn = 8;

} // namespace

// Each case starts from a fresh fleet and page made through m_bench, and cleanup tears them down
// with endTest (page, then retired devices, then fleet). Cleanup fails the case when a retired
// device was not freed in time.
class TestDeveloperPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bench.startProgram(0, 0)); }
    void cleanupTestCase() { m_bench.stopProgram(); }
    // Every case is put back on edition 0 and protocol 0, because networkSdkProtocol switches to
    // protocol 1 and would otherwise carry it into the cases after it.
    void init() { QVERIFY(m_bench.env.use(0, 0)); }
    void cleanup() { QVERIFY(m_bench.endTest()); }

    void queryReadsSwitches_data();
    void queryReadsSwitches();
    void setWritesSwitches_data();
    void setWritesSwitches();
    void networkSdkProtocol();
    void refusedBeforeQueuing_data();
    void refusedBeforeQueuing();
    void languageChangeKeepsChoice();
    void failedLoginRowShowsFinalStatus();

private:
    bool startFleet(const std::vector<sim::DeviceSpec>& specs) { return m_bench.startFleet(specs); }
    DeveloperPage* makePage() { return m_bench.makePage(); }
    // Idle also requires the query button to be usable again, so it serves after a set as well as
    // after a query.
    bool waitIdle() { return m_bench.waitIdle("m_pBtnQuery"); }
    QString cell(int device, int column) const;

    PageBench<DeveloperPage> m_bench;
    // These are references to the bench's own members, so they always show the pointers that
    // startFleet, makePage and endTest last stored. They must come after m_bench, since members
    // are set up in declaration order.
    PagesTestEnv& m_env = m_bench.env;
    ToolBarFrame*& m_toolBar = m_bench.toolBar;
    DeveloperPage*& m_page = m_bench.page;
    PublishedFleet*& m_fleet = m_bench.fleet;
};

QString TestDeveloperPage::cell(int device, int column) const
{
    // The row is looked up from the DeviceInfo pointer rather than taken from the index, because
    // the table's order need not follow the fleet's listed order.
    const int row = m_page->tableModel()->rowOf(m_fleet->listed.at(device));
    return m_page->tableModel()->index(row, column).data().toString();
}

void TestDeveloperPage::queryReadsSwitches_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<bool>("logExport");
    QTest::newRow("telnet on") << true << false;
    QTest::newRow("log export on") << false << true;
}

// One plain device and one HTTPS device, both holding the row's switch values. The lock and the
// poll are checked right after the click, before any event runs, so the query must start
// synchronously.
void TestDeveloperPage::queryReadsSwitches()
{
    QFETCH(bool, telnet);
    QFETCH(bool, logExport);
    sim::DeviceSpec https;
    https.https = true;
    QVERIFY(startFleet({sim::DeviceSpec(), https}));
    for (const sim::DevicePtr& device : m_fleet->devices) {
        setParam(device, "telnetSwitch", telnet);
        setParam(device, "exportDiskSwitch", logExport);
    }
    makePage();
    child<QPushButton>(m_page, "m_pBtnQuery")->click();
    QVERIFY(m_toolBar->IsLockedBy(m_page));
    QVERIFY(m_page->isPolling());
    QVERIFY(waitIdle());
    for (int i = 0; i < m_fleet->listed.size(); ++i) {
        QCOMPARE(m_fleet->listed.at(i)->status(), 42);
        // QTRY: the table's cells may be repainted after the device's status is already final.
        QTRY_COMPARE(cell(i, kTelnetColumn), telnet ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(cell(i, kLogColumn), logExport ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(cell(i, kStatusColumn), ZNAppSetting::GetText(140));
    }
    // The query closes its sessions: no device keeps one open once the page is idle.
    for (const sim::DevicePtr& device : m_fleet->devices)
        QCOMPARE(faulttable::deviceSessions(device), 0);
}

void TestDeveloperPage::setWritesSwitches_data()
{
    QTest::addColumn<int>("telnetChoice");
    QTest::addColumn<int>("logChoice");
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<bool>("logExport");
    // Item 0 (text 240) switches on, item 1 (text 241) off.
    QTest::newRow("telnet on, log off") << 0 << 1 << true << false;
    QTest::newRow("telnet off, log on") << 1 << 0 << false << true;
    QTest::newRow("both on") << 0 << 0 << true << true;
}

void TestDeveloperPage::setWritesSwitches()
{
    QFETCH(int, telnetChoice);
    QFETCH(int, logChoice);
    QFETCH(bool, telnet);
    QFETCH(bool, logExport);
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec()}));
    for (const sim::DevicePtr& device : m_fleet->devices) {
        // The devices start with the opposite of what the set should write, so unchanged values
        // cannot pass as written ones.
        setParam(device, "telnetSwitch", !telnet);
        setParam(device, "exportDiskSwitch", !logExport);
    }
    makePage();
    child<QComboBox>(m_page, "m_pComTelnet")->setCurrentIndex(telnetChoice);
    child<QComboBox>(m_page, "m_pComLog")->setCurrentIndex(logChoice);
    faulttable::ModalCloser closer;
    child<QPushButton>(m_page, "m_pBtnSet")->click();
    QVERIFY(closer.texts().isEmpty());
    QVERIFY(waitIdle());
    const QString telnetText = telnet ? QStringLiteral("true") : QStringLiteral("false");
    const QString logText = logExport ? QStringLiteral("true") : QStringLiteral("false");
    for (int i = 0; i < m_fleet->listed.size(); ++i) {
        QCOMPARE(m_fleet->listed.at(i)->status(), int(DevStatusSucceeded));
        QCOMPARE(param(m_fleet->devices.at(size_t(i)), "telnetSwitch").asBool(), telnet);
        QCOMPARE(param(m_fleet->devices.at(size_t(i)), "exportDiskSwitch").asBool(), logExport);
        QTRY_COMPARE(cell(i, kTelnetColumn), telnetText);
        QCOMPARE(cell(i, kLogColumn), logText);
    }

    // What was written reads back.
    for (DeviceInfo* device : m_fleet->listed) {
        // With the DeviceInfo texts cleared, the cells that follow can only come from the second
        // query's read, not from what the set left behind.
        device->telnetSwitchText.clear();
        device->logExportSwitchText.clear();
    }
    child<QPushButton>(m_page, "m_pBtnQuery")->click();
    QVERIFY(waitIdle());
    for (int i = 0; i < m_fleet->listed.size(); ++i) {
        QCOMPARE(m_fleet->listed.at(i)->status(), 42);
        QTRY_COMPARE(cell(i, kTelnetColumn), telnetText);
        QCOMPARE(cell(i, kLogColumn), logText);
    }
}

void TestDeveloperPage::networkSdkProtocol()
{
    // Protocol 1 overrides init's choice for this case only; the next init resets it.
    QVERIFY(m_env.use(0, 1));
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec()}));
    makePage();
    for (DeviceInfo* device : m_fleet->listed)
        device->telnetSwitchText = QStringLiteral("kept");

    // The query opens the session and ends "not supported": nothing to read there.
    child<QPushButton>(m_page, "m_pBtnQuery")->click();
    QVERIFY(waitIdle());
    for (int i = 0; i < m_fleet->listed.size(); ++i) {
        QCOMPARE(m_fleet->listed.at(i)->status(), int(DevStatusNotSupported));
        QCOMPARE(cell(i, kStatusColumn), ZNAppSetting::GetText(264));
        QCOMPARE(cell(i, kTelnetColumn), QStringLiteral("kept"));
        // Even a refused query closes the session it opened.
        QVERIFY(m_fleet->listed.at(i)->sessionHandle() == 0);
    }

    // The set is not offered: nothing is queued and nothing says "set".
    const int before = m_fleet->listed.first()->status();
    faulttable::ModalCloser closer;
    child<QPushButton>(m_page, "m_pBtnSet")->click();
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(261)));
    QVERIFY(!m_page->isPolling());
    QVERIFY(!m_toolBar->IsLocked());
    QCOMPARE(m_fleet->listed.first()->status(), before);
    for (const sim::DevicePtr& device : m_fleet->devices)
        QVERIFY(param(device, "telnetSwitch").isNull());
}

void TestDeveloperPage::refusedBeforeQueuing_data()
{
    QTest::addColumn<bool>("checkRows");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("text");
    // Text 51 is expected when no row is checked and text 222 when the password is empty, each
    // together with text 6.
    QTest::newRow("no device checked") << false << "vemol" << 51;
    QTest::newRow("password empty") << true << "" << 222;
}

void TestDeveloperPage::refusedBeforeQueuing()
{
    QFETCH(bool, checkRows);
    QFETCH(QString, password);
    QFETCH(int, text);
    QVERIFY(startFleet({sim::DeviceSpec()}));
    makePage();
    if (!checkRows) {
        m_page->tableModel()->setAllChecked(Qt::Unchecked);
        m_page->tableModel()->updateHeaderCheckState();
    }
    child<QLineEdit>(m_page, "m_pEditPassword")->setText(password);
    for (const char* button : {"m_pBtnQuery", "m_pBtnSet"}) {
        // A new closer for each button, so each click is counted from zero.
        faulttable::ModalCloser closer;
        child<QPushButton>(m_page, button)->click();
        QCOMPARE(closer.texts().size(), 1);
        QVERIFY(closer.saw(ZNAppSetting::GetText(text)));
        QVERIFY(closer.saw(ZNAppSetting::GetText(6)));
        QVERIFY(!m_page->isPolling());
        QVERIFY(!m_toolBar->IsLocked());
        // Nothing was queued: the device's status stays None after both refusals.
        QCOMPARE(m_fleet->listed.first()->status(), int(DevStatusNone));
    }
}

void TestDeveloperPage::languageChangeKeepsChoice()
{
    QVERIFY(startFleet({sim::DeviceSpec()}));
    makePage();
    auto* telnet = child<QComboBox>(m_page, "m_pComTelnet");
    auto* log = child<QComboBox>(m_page, "m_pComLog");
    // Both combos start with two items on index 1, which is "off" (text 241).
    for (QComboBox* combo : {telnet, log}) {
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), 1);
    }
    telnet->setCurrentIndex(0);
    QEvent changed{QEvent::Type(CustomEventType::LanguageChanged)};
    // sendEvent delivers the event synchronously, so the texts are rebuilt before the checks below
    // run.
    QCoreApplication::sendEvent(m_page, &changed);
    for (QComboBox* combo : {telnet, log}) {
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), ZNAppSetting::GetText(240));
        QCOMPARE(combo->itemText(1), ZNAppSetting::GetText(241));
    }
    // The choice made before the change survives it: telnet stays on item 0, and log stays on its
    // default item 1.
    QCOMPARE(telnet->currentIndex(), 0);
    QCOMPARE(log->currentIndex(), 1);
}

void TestDeveloperPage::failedLoginRowShowsFinalStatus()
{
    sim::DeviceSpec refusing;
    refusing.behaviour.refuseLogin = true;
    refusing.behaviour.latencyMs = 300;   // the row is painted "waiting" before the refusal
    QVERIFY(startFleet({refusing}));
    makePage();
    // The status the row shows at each repaint of the device's row.
    DeviceInfo* device = m_fleet->listed.first();
    // Records the device's status at every dataChanged of the model. There is one device, so every
    // repaint concerns its row.
    QVector<int> painted;
    connect(m_page->tableModel(), &QAbstractItemModel::dataChanged, this,
            [&painted, device] { painted << device->status(); });
    child<QPushButton>(m_page, "m_pBtnQuery")->click();
    QVERIFY(waitIdle());
    QVERIFY(device->status() != DevStatusWaiting && device->status() != DevStatusNone);
    // The last repaint must show the final status, not "waiting". This proves the row was
    // repainted after the refusal, and QTRY allows for a queued repaint.
    QTRY_VERIFY(!painted.isEmpty() && painted.last() == device->status());
    QCOMPARE(cell(0, kStatusColumn), device->statusText(StatusCurrent));
}

// Q_OBJECT is declared in this .cpp file, so its moc output is included here.
QTEST_MAIN(TestDeveloperPage)
#include "tst_developerpage.moc"
