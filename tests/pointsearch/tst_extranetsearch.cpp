// The point-to-point search page against the fleet and the SDK stand-ins:
// the library per edition and protocol, the range check, the sorted list
// handed to DeviceInfoMng and the page's table on the GUI thread, rounds that
// keep late answers out of later searches, a search that unlocks after its
// time limit, and the reading of the SDK wrapper's answers.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <json/json.h>

#include <algorithm>
#include <cstring>

#include "../common/FaultTable.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "CheckBoxTableModel.h"
#include "DeviceInfoMng.h"
#include "ExtranetsearchFrame.h"
#include "LanSearch.h"
#include "TableViewSortProxy.h"
#include "WorkThreadPool.h"

namespace {

// Keeps list order, so comparisons with these lists also check the order.
QStringList ipsOf(const QList<DeviceInfo*>& devices)
{
    QStringList ips;
    for (DeviceInfo* device : devices)
        ips << device->ipText();
    return ips;
}

QString ipOf(const sim::DevicePtr& device)
{
    return QString::fromStdString(device->ip());
}

} // namespace

class TestExtranetSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void search_data();
    void search();
    void rangeRefused_data();
    void rangeRefused();
    void newSearchReplacesTheList();
    void repeatedAnswersListedOnce_data();
    void repeatedAnswersListedOnce();
    void timeLimitThenLateAnswers();
    void lateAnswersStayInTheirRound();
    void sortIsTheTablesOrder();
    void pointReply_data();
    void pointReply();
    void pointReplyNumbers();
    void pointRequest_data();
    void pointRequest();

private:
    void startFleet(const QVector<sim::DeviceSpec>& specs);
    void makePage();
    void searchRange(const QString& start, const QString& stop);

    // Selects edition and protocol through use(), which the tests call before each search.
    PagesTestEnv m_env;
    sim::FleetPtr m_fleet;
    std::vector<sim::DevicePtr> m_devices;
    // Both are created by makePage and deleted in cleanup, so each test builds its own page.
    ToolBarFrame* m_toolBar = nullptr;
    ExtranetsearchFrame* m_page = nullptr;
};

void TestExtranetSearch::initTestCase()
{
    // Starts on edition 23 with protocol 1, and creates the work thread pool before any page
    // exists.
    QVERIFY(m_env.use(23, 1));
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestExtranetSearch::init()
{
    // Restores the 20 s limit before each test, since two tests lower it to 300 ms.
    ExtranetsearchFrame::setSearchTimeLimit(20000);
}

void TestExtranetSearch::cleanup()
{
    // The page goes before the toolbar it was handed.
    delete m_page;
    m_page = nullptr;
    delete m_toolBar;
    m_toolBar = nullptr;
    // Clears the closing flag under its lock so the next test does not start with the application
    // marked as closing.
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
    // Empties the extranet list and retires the fault table's entries before the fleet stops.
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    QVERIFY(faulttable::retireAll());
    if (m_fleet)
        m_fleet->stop();
    m_fleet.reset();
    m_devices.clear();
}

void TestExtranetSearch::startFleet(const QVector<sim::DeviceSpec>& specs)
{
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    for (const sim::DeviceSpec& spec : specs)
        m_devices.push_back(m_fleet->addDevice(spec));
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
}

void TestExtranetSearch::makePage()
{
    m_toolBar = new ToolBarFrame(nullptr);
    m_page = new ExtranetsearchFrame(nullptr);
    m_page->setToolBar(m_toolBar);
}

void TestExtranetSearch::searchRange(const QString& start, const QString& stop)
{
    // The fields and button are found by object name; the click either starts a search or shows a
    // refusal.
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditStaIP"))->setText(start);
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditEndIP"))->setText(stop);
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
}

void TestExtranetSearch::search_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("netSdk");
    QTest::newRow("network SDK") << 23 << 1 << true;
    QTest::newRow("SDK wrapper") << 23 << 0 << false;
    // Edition 42 takes the wrapper even with protocol 1, matching pointRequest's row for it.
    QTest::newRow("edition 42 takes the wrapper with protocol 1") << 42 << 1 << false;
    QTest::newRow("edition 43") << 43 << 0 << false;
}

void TestExtranetSearch::search()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, netSdk);
    QVERIFY(m_env.use(edition, protocol));
    // Device 2 answers only the network SDK, device 3 only the wrapper; the
    // range covers devices 1 to 4.
    QVector<sim::DeviceSpec> specs(6);
    for (int i = 0; i < specs.size(); ++i) {
        specs[i].deviceName = "Camera " + std::to_string(i);
        // Delays of (5 - i) * 40 ms give device 4 40 ms and device 1 160 ms, so answers arrive
        // highest address first; the expected list in ascending order therefore shows the sort.
        specs[i].behaviour.latencyMs = (5 - i) * 40;   // answers come in reverse order
    }
    // Device 2 answers only the network SDK and device 3 only the wrapper, so each road finds a
    // different third device.
    specs[2].roads = sim::RoadNetSdk;
    specs[3].roads = sim::RoadWrapper;
    startFleet(specs);
    // Device 5 lies outside the range; it forms the LAN list that the search must leave alone.
    const QList<DeviceInfo*> lan = faulttable::publish({m_devices[5]});
    makePage();
    QAbstractItemModelTester tester(m_page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    bool modelOnGuiThread = true;
    // With a direct connection the lambda runs on the thread that emits modelReset, so the flag
    // turns false if any reset happens off the GUI thread.
    connect(m_page->tableModel(), &QAbstractItemModel::modelReset, this,
            [&] { modelOnGuiThread = modelOnGuiThread && QThread::currentThread() == qApp->thread(); },
            Qt::DirectConnection);
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);

    searchRange(ipOf(m_devices[1]), ipOf(m_devices[4]));
    // While running, the page reports searching, the toolbar is locked and the query button is
    // disabled.
    QVERIFY(m_page->isSearching());
    QVERIFY(m_toolBar->IsLocked());
    QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->isEnabled());
    QVERIFY(finished.wait(15000));

    const QStringList expected = netSdk ? QStringList{ipOf(m_devices[1]), ipOf(m_devices[2]), ipOf(m_devices[4])}
                                        : QStringList{ipOf(m_devices[1]), ipOf(m_devices[3]), ipOf(m_devices[4])};
    QCOMPARE(ipsOf(DeviceInfoMng::GetInstance()->extranetDevices()), expected);
    // The signal's first argument is the number of devices found, here three.
    QCOMPARE(finished.at(0).at(0).toInt(), 3);
    QCOMPARE(m_page->tableModel()->rowCount(), 3);
    // The view's first row is "Camera 1", the lowest address in the range.
    QCOMPARE(m_page->tableModel()->deviceAt(m_page->tableView()->model()->index(0, 0))->deviceNameText(),
             QStringLiteral("Camera 1"));
    QVERIFY(modelOnGuiThread);
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->isEnabled());
    // The LAN list is another list.
    QCOMPARE(DeviceInfoMng::GetInstance()->searchedDevices(), lan);
    // The page never watches the devices it found.
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->extranetDevices())
        QVERIFY(!device->watcher(PageExtranet));
}

void TestExtranetSearch::rangeRefused_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    // The number is passed to ZNAppSetting::GetText for the opening line of the expected message.
    QTest::addColumn<int>("reason");   // the text the message opens with
    QTest::newRow("both empty") << QString() << QString() << 104;
    QTest::newRow("stop empty") << QStringLiteral("127.0.0.1") << QString() << 104;
    QTest::newRow("three parts") << QStringLiteral("127.0.1") << QStringLiteral("127.0.1.9") << 104;
    QTest::newRow("leading zero") << QStringLiteral("127.0.1.01") << QStringLiteral("127.0.1.9") << 104;
    QTest::newRow("part above 255") << QStringLiteral("127.0.1.1") << QStringLiteral("127.0.1.256") << 104;
    QTest::newRow("backwards") << QStringLiteral("127.0.1.9") << QStringLiteral("127.0.1.1")
                               << int(RefusalText::RangeReversed);
}

void TestExtranetSearch::rangeRefused()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(int, reason);
    QVERIFY(m_env.use(23, 1));
    startFleet(QVector<sim::DeviceSpec>(2));
    makePage();
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);
    // A valid search first fills the list with both devices, so the refusal can be shown to keep
    // it.
    searchRange(ipOf(m_devices[0]), ipOf(m_devices[1]));
    QVERIFY(finished.wait(15000));
    const QList<DeviceInfo*> shown = DeviceInfoMng::GetInstance()->extranetDevices();
    QCOMPARE(shown.size(), 2);

    // Closes the modal message and records its text, so the refusal does not block the test.
    faulttable::ModalCloser closer;
    searchRange(start, stop);
    QTRY_COMPARE(closer.texts().size(), 1);
    // The reason, then both fields as typed.
    const QString expected = QStringLiteral("%1\n%2: %3\n%4: %5")
                                 .arg(ZNAppSetting::GetText(reason), ZNAppSetting::GetText(45), start,
                                      ZNAppSetting::GetText(160), stop);
    QVERIFY2(closer.saw(expected), qPrintable(closer.texts().at(0)));
    // Nothing was searched and nothing of the last search went.
    QVERIFY(!m_page->isSearching());
    QVERIFY(!m_toolBar->IsLocked());
    QCOMPARE(DeviceInfoMng::GetInstance()->extranetDevices(), shown);
    QCOMPARE(m_page->tableModel()->rowCount(), 2);
}

void TestExtranetSearch::newSearchReplacesTheList()
{
    QVERIFY(m_env.use(23, 0));
    QVector<sim::DeviceSpec> specs(3);
    // The 300 ms delay keeps the second search open long enough to see the emptied state.
    specs[2].behaviour.latencyMs = 300;
    startFleet(specs);
    makePage();
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);
    searchRange(ipOf(m_devices[0]), ipOf(m_devices[2]));
    QVERIFY(finished.wait(15000));
    // QPointer clears itself when the DeviceInfo is deleted, which shows the old devices were
    // freed.
    QPointer<DeviceInfo> old = DeviceInfoMng::GetInstance()->extranetDevices().first();

    searchRange(ipOf(m_devices[0]), ipOf(m_devices[2]));
    // The rows go at once; the devices of the last search go once nothing holds them.
    QCOMPARE(m_page->tableModel()->rowCount(), 0);
    QVERIFY(DeviceInfoMng::GetInstance()->extranetDevices().isEmpty());
    QTRY_VERIFY(old.isNull());
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_page->tableModel()->rowCount(), 3);
}

void TestExtranetSearch::repeatedAnswersListedOnce_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("SDK wrapper") << 0;
}

// A device that answers the same record several times is one row; one that
// answers with ever new MACs adds a bounded number of rows.
void TestExtranetSearch::repeatedAnswersListedOnce()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(23, protocol));
    QVector<sim::DeviceSpec> specs(3);
    // Device 0 repeats its answer 4 times; device 2 sends 100 answers with ever new MACs.
    specs[0].behaviour.searchRepeats = 4;
    specs[2].behaviour.searchFlood = 100;
    startFleet(specs);
    makePage();
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);
    searchRange(ipOf(m_devices[0]), ipOf(m_devices[2]));
    QVERIFY(finished.wait(15000));
    const QStringList ips = ipsOf(DeviceInfoMng::GetInstance()->extranetDevices());
    QCOMPARE(ips.count(ipOf(m_devices[0])), 1);
    QCOMPARE(ips.count(ipOf(m_devices[1])), 1);
    // addressLimit caps the entries one address can add, so rows are 2 plus that limit.
    QCOMPARE(ips.count(ipOf(m_devices[2])), SearchIntake::addressLimit());
    QCOMPARE(m_page->tableModel()->rowCount(), 2 + SearchIntake::addressLimit());
}

// A search whose end call does not come within the limit shows what it has
// and unlocks; answers of that search that come later join it at its end.
void TestExtranetSearch::timeLimitThenLateAnswers()
{
    QVERIFY(m_env.use(23, 1));
    QVector<sim::DeviceSpec> specs(2);
    // The 1500 ms delay is well past the 300 ms limit set below.
    specs[1].behaviour.latencyMs = 1500;
    startFleet(specs);
    makePage();
    ExtranetsearchFrame::setSearchTimeLimit(300);
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);
    QElapsedTimer clock;
    clock.start();
    searchRange(ipOf(m_devices[0]), ipOf(m_devices[1]));
    QVERIFY(finished.wait(5000));
    // Staying under 1400 ms, below device 1's delay, shows the limit ended the search, not the
    // answer.
    QVERIFY(clock.elapsed() < 1400);
    QVERIFY(!m_toolBar->IsLocked());
    // At the limit only device 0 has answered.
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    // The late answer joins the same list in address order without locking the toolbar again.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->tableModel()->rowCount(), 2, 10000);
    QCOMPARE(ipsOf(DeviceInfoMng::GetInstance()->extranetDevices()),
             QStringList({ipOf(m_devices[0]), ipOf(m_devices[1])}));
    QVERIFY(!m_toolBar->IsLocked());
}

// Search 1 gives up on a slow device; search 2 starts while that device's
// answer and search 1's end call are still on their way: neither reaches
// search 2.
void TestExtranetSearch::lateAnswersStayInTheirRound()
{
    QVERIFY(m_env.use(23, 1));
    QVector<sim::DeviceSpec> specs(3);
    // Search 1 starts at t0 and ends at its limit near 300 ms. Device 1 answers near t0 + 1200 ms;
    // search 2, started right after, waits 1800 ms, so that answer is already in when it checks,
    // and device 2 is still 700 ms away.
    specs[1].behaviour.latencyMs = 1200;   // answers search 1 late
    specs[2].behaviour.latencyMs = 2500;   // keeps search 2 open past that
    startFleet(specs);
    makePage();
    ExtranetsearchFrame::setSearchTimeLimit(300);
    QSignalSpy finished(m_page, &ExtranetsearchFrame::searchFinished);
    searchRange(ipOf(m_devices[0]), ipOf(m_devices[1]));
    QVERIFY(finished.wait(5000));
    // Search 2 runs to its own end call rather than the limit.
    ExtranetsearchFrame::setSearchTimeLimit(20000);

    finished.clear();
    searchRange(ipOf(m_devices[2]), ipOf(m_devices[2]));
    QTest::qWait(1800);   // search 1's late answer and its end call have come
    QVERIFY(m_page->isSearching());
    QCOMPARE(m_page->tableModel()->rowCount(), 0);
    QVERIFY(finished.wait(10000));
    // Search 1's late end call emitted no second finish.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(ipsOf(DeviceInfoMng::GetInstance()->extranetDevices()), QStringList({ipOf(m_devices[2])}));
    // The extra wait shows no late row was added after the finish.
    QTest::qWait(300);
    QCOMPARE(m_page->tableModel()->rowCount(), 1);
}

void TestExtranetSearch::sortIsTheTablesOrder()
{
    const QStringList ips = {QStringLiteral("192.168.1.10"), QStringLiteral("abc"), QStringLiteral("9.255.255.255"),
                             QStringLiteral("192.168.1.9"), QString(), QStringLiteral("192.168.001.9"),
                             QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.9")};
    QList<DeviceInfo*> devices;
    // Every device shares one MAC, so only the address text tells them apart.
    for (int i = 0; i < ips.size(); ++i)
        devices << makeDevice(ips[i].toLatin1().constData(), "02:00:00:00:00:01");
    const QList<DeviceInfo*> sorted = LanSearch::sortedByAddress(devices);
    QCOMPARE(sorted.size(), devices.size());
    // The same comparison the table's sort proxy uses, so the list order matches the table's.
    auto less = [](DeviceInfo* a, DeviceInfo* b) {
        return TableViewSortProxy::compareValues(a->ipText(), b->ipText()) < 0;
    };
    QVERIFY(std::is_sorted(sorted.begin(), sorted.end(), less));
    // Checks that the order is irreflexive and asymmetric, including for the duplicate
    // 192.168.1.9.
    for (DeviceInfo* a : sorted) {
        QVERIFY(!less(a, a));
        for (DeviceInfo* b : sorted)
            QVERIFY(!(less(a, b) && less(b, a)));
    }
    // Addresses by value, before any text that is no address.
    QCOMPARE(sorted.first()->ipText(), QStringLiteral("9.255.255.255"));
    QCOMPARE(sorted.at(1)->ipText(), QStringLiteral("10.0.0.1"));
    QCOMPARE(sorted.at(4)->ipText(), QStringLiteral("192.168.1.10"));
    // sorted holds the same pointers, so deleting devices frees each once.
    qDeleteAll(devices);
}

void TestExtranetSearch::pointReply_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("webPort");
    QTest::addColumn<int>("netMode");
    QTest::addColumn<quint64>("typeCode");
    QTest::addColumn<int>("notActivated");

    // Lowercase "dhcp" gives mode 0, and "is first login" 1 gives ucNotActivated 1.
    QTest::newRow("device") << QByteArray(R"({"ip":"10.1.2.3","device name":"Far cam","web port":8080,)"
                                          R"("network mode":"dhcp","device type ull":4398046511106,"is first login":1})")
                            << true << QStringLiteral("10.1.2.3") << QStringLiteral("Far cam") << 8080 << 0 << quint64(4398046511106ULL) << 1;
    // "DHCP" gives 5, the same as a reply with no mode; failed parses leave 0.
    QTest::newRow("mode in another case") << QByteArray(R"({"ip":"10.1.2.3","network mode":"DHCP"})") << true
                                          << QStringLiteral("10.1.2.3") << QStringLiteral("") << 0 << 5 << quint64(0) << 0;
    // A 40-character name comes back cut to 35.
    QTest::newRow("long name cut to the field")
        << QByteArray(R"({"device name":"0123456789012345678901234567890123456789"})") << true << QStringLiteral("")
        << QStringLiteral("01234567890123456789012345678901234") << 0 << 5 << quint64(0) << 0;
    // Values of the wrong JSON type read as missing: the text "80" gives port 0 and the number 7
    // gives an empty ip.
    QTest::newRow("number as text reads as missing") << QByteArray(R"({"web port":"80","ip":7})") << true << QStringLiteral("") << QStringLiteral("")
                                                     << 0 << 5 << quint64(0) << 0;
    QTest::newRow("no JSON") << QByteArray("<html>") << false << QStringLiteral("") << QStringLiteral("") << 0 << 0 << quint64(0) << 0;
    QTest::newRow("no object") << QByteArray("[1,2]") << false << QStringLiteral("") << QStringLiteral("") << 0 << 0 << quint64(0) << 0;
}

void TestExtranetSearch::pointReply()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, ip);
    QFETCH(QString, name);
    QFETCH(int, webPort);
    QFETCH(int, netMode);
    QFETCH(quint64, typeCode);
    QFETCH(int, notActivated);
    SearchDevRsp record;
    // The 0x5a fill exposes any checked field the parser leaves unwritten; even failing rows
    // expect empty strings and zeros.
    std::memset(&record, 0x5a, sizeof record);
    QCOMPARE(LanSearch::pointReplyToRecord(json.constData(), &record), ok);
    QCOMPARE(QString::fromLatin1(record.szIp), ip);
    QCOMPARE(QString::fromLatin1(record.szDevName), name);
    int32_t port = 0, mode = 0;
    uint64_t type = 0;
    // memcpy reads each number whatever alignment the struct gives the field.
    std::memcpy(&port, &record.nWebPort, 4);
    std::memcpy(&mode, &record.nNetMode, 4);
    std::memcpy(&type, &record.ullDevType, 8);
    QCOMPARE(port, webPort);
    QCOMPARE(mode, netMode);
    QCOMPARE(quint64(type), typeCode);
    QCOMPARE(int(record.ucNotActivated), notActivated);
    // The answer has no identifier or key.
    QCOMPARE(record.szDevId[0], '\0');
    QCOMPARE(record.szDevKey[0], '\0');
}

void TestExtranetSearch::pointReplyNumbers()
{
    SearchDevRsp record;
    QVERIFY(LanSearch::pointReplyToRecord(R"({"channel number":16,"rtsp port":70000,"version":258,)"
                                          R"("sys_channel_num":8,"analogy channel number":4,"mac addr":"02:00:00:00:00:09"})",
                                          &record));
    int32_t channels = 0, system = 0, analog = 0;
    uint16_t rtsp = 0;
    std::memcpy(&channels, &record.nChannelNum, 4);
    std::memcpy(&system, &record.nSysChannelNum, 4);
    std::memcpy(&analog, &record.nAnalogChnNum, 4);
    std::memcpy(&rtsp, &record.usRtspPort, 2);
    QCOMPARE(channels, 16);
    QCOMPARE(system, 8);
    QCOMPARE(analog, 4);
    // 70000 keeps its low 16 bits, 4464, and the version 258 comes out as 2, its low byte.
    QCOMPARE(int(rtsp), 70000 & 0xffff);
    QCOMPARE(int(record.ucProtocolVer), 2);
    QCOMPARE(QString::fromLatin1(record.szMac), QStringLiteral("02:00:00:00:00:09"));
}

void TestExtranetSearch::pointRequest_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("netSdk");
    QTest::addColumn<QString>("vendor");
    // The vendor text follows the edition; edition 11 falls back to "default".
    QTest::newRow("edition 23, protocol 1") << 23 << 1 << true << QStringLiteral("default");
    QTest::newRow("edition 23, protocol 0") << 23 << 0 << false << QStringLiteral("default");
    QTest::newRow("edition 42") << 42 << 1 << false << QStringLiteral("B07");
    QTest::newRow("edition 43") << 43 << 1 << false << QStringLiteral("B52");
    QTest::newRow("edition 44") << 44 << 0 << false << QStringLiteral("B52");
    QTest::newRow("edition 8") << 8 << 0 << false << QStringLiteral("B09");
    QTest::newRow("edition 53") << 53 << 0 << false << QStringLiteral("B06");
    QTest::newRow("edition 11 has no vendor here") << 11 << 0 << false << QStringLiteral("default");
}

void TestExtranetSearch::pointRequest()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, netSdk);
    QFETCH(QString, vendor);
    // Among these rows only edition 23 with protocol 1 uses the network SDK.
    QCOMPARE(LanSearch::pointSearchUsesNetSdk(edition, protocol), netSdk);
    const QByteArray text = LanSearch::pointSearchRequest(edition, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.9"));
    // Checks the layout: "oem type" starts its own line, indented by a tab, before parsing the
    // text.
    QVERIFY(text.contains("\n\t\"oem type\""));
    Json::Value request;
    QVERIFY(parseJson(text.toStdString(), &request));
    QCOMPARE(QString::fromStdString(request["oem type"].asString()), vendor);
    QCOMPARE(QString::fromStdString(request["start ip"].asString()), QStringLiteral("10.0.0.1"));
    QCOMPARE(QString::fromStdString(request["stop ip"].asString()), QStringLiteral("10.0.0.9"));
}

QTEST_MAIN(TestExtranetSearch)
#include "tst_extranetsearch.moc"
