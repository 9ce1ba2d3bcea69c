// The gate weighs every answer a search heard, not only the rows its table
// kept. A host that floods the victim's address with answers (or fills the
// search's rows) before the victim answers keeps the victim out of the
// table; a second answer that claims the victim's MAC at the host's own
// address must still be refused, on both search lists and both roads, and no
// device may move or receive anything. A search that heard more answers than
// the gate can weigh clears no doubt at all. While a new search runs, the
// gate still weighs what the last one heard. And the program's own network
// change moves every list's row of the device it moved, so that the device
// is not in doubt afterwards.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/RestartWait.h"
#include "../maintenance/MaintenanceTestSupport.h"
#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "ExtranetsearchFrame.h"
#include "MacAddress.h"
#include "RebootDevice.h"
#include "SearchFrame.h"
#include "SearchIntake.h"
#include "ToolBarFrame.h"

using devicetrace::Received;
using devicetrace::receivedBy;

namespace {

constexpr int kBoundMs = 60000;
// The protocol setting of each road.
enum Road { DeviceApi = 0, NetSdk = 1 };
enum List { Lan, Point };
enum Limit { AddressLimit, RowCap };
constexpr int kForgers = 16;   // as many answers as one address may add to a search's table

std::string forgedMac(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:f1:00:00:00:%02x", i);
    return text;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

DeviceInfo* rowAt(const QList<DeviceInfo*>& rows, const std::string& ip, const std::string& mac)
{
    for (DeviceInfo* row : rows) {
        if (row->ipText() == qs(ip) && sameMac(row->macAddress(), qs(mac)))
            return row;
    }
    return nullptr;
}

// A network change as the search page hands it over: the device's own ports,
// mask and gateway, a new address.
void storeChange(DeviceInfo* row, const QString& newIp)
{
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    row->setNetworkParams(newIp, quint16(row->mediaPort()), quint16(row->webPort()), row->gateway(), row->netmask(), 2,
                          QString(), QString());
}

} // namespace

class TestSearchGate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void floodedSearchRefusesTheClaim_data();
    void floodedSearchRefusesTheClaim();
    void searchThatHeardTooMuchClearsNoDoubt();
    void runningSearchKeepsWhatTheLastHeard_data();
    void runningSearchKeepsWhatTheLastHeard();
    void moveTakesEveryList_data();
    void moveTakesEveryList();

private:
    void makePages(int road);
    bool search(int list);
    QList<DeviceInfo*> listed(int list) const;
    std::map<sim::Device*, Received> traces() const;
    QString changedDevices(const std::map<sim::Device*, Received>& before) const;
    // Runs the network change of row to newIp; true once the row has ended.
    bool changeAddress(DeviceInfo* row, const QString& newIp);
    // Reboots row through the reboot page; true once the page is idle.
    bool reboot(DeviceInfo* row);
    QString freeAddress();

    maintenance::Environment m_env;
    sim::FleetPtr m_fleet;
    std::vector<sim::DevicePtr> m_all;
    sim::DevicePtr m_victim;
    sim::DevicePtr m_claimer;
    std::vector<sim::DevicePtr> m_forgers;
    ToolBarFrame* m_toolBar = nullptr;
    SearchFrame* m_lan = nullptr;
    ExtranetsearchFrame* m_point = nullptr;
    QStringList m_messages;
    int m_nextFree = 1;
};

void TestSearchGate::initTestCase()
{
    QVERIFY(m_env.use(0, NetSdk));
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    sim::DeviceSpec victim = maintenance::quickDevice();
    victim.mac = "0e:9a:7b:10:20:30";
    m_victim = m_fleet->addDevice(victim);
    m_claimer = m_fleet->addDevice(maintenance::quickDevice());
    for (int i = 0; i < kForgers; ++i)
        m_forgers.push_back(m_fleet->addDevice(maintenance::quickDevice()));
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    m_all = {m_victim, m_claimer};
    m_all.insert(m_all.end(), m_forgers.begin(), m_forgers.end());
}

void TestSearchGate::cleanupTestCase()
{
    m_fleet->stop();
    m_env.finish();
}

void TestSearchGate::init()
{
    // Every device answers as itself, at once, unless a test says otherwise.
    for (const sim::DevicePtr& device : m_all) {
        device->withState([](sim::DeviceState& s) {
            s.behaviour.latencyMs = 0;
            s.behaviour.searchFlood = 0;
            s.behaviour.searchClaimMac.clear();
            s.behaviour.searchClaimIp.clear();
            return 0;
        });
    }
    SearchIntake::setRowCap(0);
    DeviceInfoMng::setHeardLimit(0);
    SearchFrame::setSearchTimeLimit(20000);
    ExtranetsearchFrame::setSearchTimeLimit(20000);
    m_messages.clear();
}

void TestSearchGate::cleanup()
{
    delete m_lan;
    m_lan = nullptr;
    delete m_point;
    m_point = nullptr;
    delete m_toolBar;
    m_toolBar = nullptr;
    maintenance::reopenAfterToolBar();
    SearchIntake::setRowCap(0);
    DeviceInfoMng::setHeardLimit(0);
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    QVERIFY(faulttable::retireAll());
    for (const sim::DevicePtr& device : m_all)
        QVERIFY(fleetwait::backAfterRestart(device));
}

void TestSearchGate::makePages(int road)
{
    QVERIFY(m_env.use(0, road));
    m_toolBar = new ToolBarFrame(nullptr);
    m_lan = new SearchFrame(nullptr);
    m_lan->setToolBar(m_toolBar);
    m_lan->resize(1400, 800);
    m_point = new ExtranetsearchFrame(nullptr);
    m_point->setToolBar(m_toolBar);
}

bool TestSearchGate::search(int list)
{
    faulttable::ModalCloser closer;
    bool done = false;
    if (list == Lan) {
        QSignalSpy finished(m_lan, &SearchFrame::searchFinished);
        m_lan->startSearch();
        done = QTest::qWaitFor([&] { return finished.count() > 0 && !m_lan->isSearching() && !m_toolBar->IsLocked(); },
                               kBoundMs);
    } else {
        // Every fleet device is in the range, also one this test program moved.
        const QString prefix = qs(m_fleet->addressPrefix());
        QSignalSpy finished(m_point, &ExtranetsearchFrame::searchFinished);
        m_point->findChild<QLineEdit*>(QStringLiteral("m_pEditStaIP"))->setText(prefix + QStringLiteral("1.1"));
        m_point->findChild<QLineEdit*>(QStringLiteral("m_pEditEndIP"))->setText(prefix + QStringLiteral("200.250"));
        m_point->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        done = QTest::qWaitFor([&] { return finished.count() > 0 && !m_point->isSearching() && !m_toolBar->IsLocked(); },
                               kBoundMs);
    }
    // A warning on what the search left out may come after its end.
    QTest::qWait(100);
    m_messages += closer.texts();
    return done;
}

QList<DeviceInfo*> TestSearchGate::listed(int list) const
{
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    return list == Lan ? lists->searchedDevices() : lists->extranetDevices();
}

std::map<sim::Device*, Received> TestSearchGate::traces() const
{
    std::map<sim::Device*, Received> all;
    for (const sim::DevicePtr& device : m_all)
        all[device.get()] = receivedBy(device);
    return all;
}

QString TestSearchGate::changedDevices(const std::map<sim::Device*, Received>& before) const
{
    QString changed;
    for (const sim::DevicePtr& device : m_all) {
        const Received now = receivedBy(device);
        const Received& then = before.at(device.get());
        if (now != then)
            changed += QStringLiteral("\n  %1: %2 -> %3").arg(qs(device->mac()), then.text(), now.text());
    }
    return changed;
}

bool TestSearchGate::changeAddress(DeviceInfo* row, const QString& newIp)
{
    storeChange(row, newIp);
    row->setSlotStatus(StatusSearch, DevStatusWaiting);
    DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, row);
    return QTest::qWaitFor(
        [row] { return row->statusOf(StatusSearch) != DevStatusWaiting && !row->isWorking(); },
        kBoundMs);
}

bool TestSearchGate::reboot(DeviceInfo* row)
{
    RebootDevice page(nullptr);
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    CheckBoxTableModel* model = page.tableModel();
    QAbstractItemModel* view = page.tableView()->model();
    for (int i = 0; i < view->rowCount(); ++i)
        model->setRowCheckState(view->index(i, 0), model->deviceAt(view->index(i, 0)) == row ? Qt::Checked
                                                                                              : Qt::Unchecked);
    model->updateHeaderCheckState();
    for (const char* name : {"m_pEditUserName", "m_pEditUser", "m_pEditUser_2"}) {
        if (auto* edit = page.findChild<QLineEdit*>(QLatin1String(name)))
            edit->setText(QStringLiteral("admin"));
    }
    for (const char* name : {"m_pEditPassword", "m_pEditPassWord", "m_pEditPassword_2"}) {
        if (auto* edit = page.findChild<QLineEdit*>(QLatin1String(name)))
            edit->setText(QStringLiteral("vemol"));
    }
    faulttable::ModalCloser closer;
    page.findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"))->click();
    const bool idle = QTest::qWaitFor(
        [&] { return !m_toolBar->IsLocked() && page.workingList().isEmpty() && !page.isPolling() && !row->isWorking(); },
        kBoundMs);
    m_messages += closer.texts();
    return idle;
}

QString TestSearchGate::freeAddress()
{
    // Block 200 of the fleet's addresses is never handed out to its devices.
    return qs(m_fleet->addressPrefix()) + QStringLiteral("200.%1").arg(m_nextFree++);
}

void TestSearchGate::floodedSearchRefusesTheClaim_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("limit");
    for (const int list : {Lan, Point}) {
        for (const int road : {NetSdk, DeviceApi}) {
            for (const int limit : {AddressLimit, RowCap}) {
                QTest::addRow("%s, %s, %s", list == Lan ? "LAN search" : "point-to-point search",
                              road == NetSdk ? "network SDK" : "device API",
                              limit == AddressLimit ? "answers at the victim's address" : "the search's rows full")
                    << road << list << limit;
            }
        }
    }
}

void TestSearchGate::floodedSearchRefusesTheClaim()
{
    QFETCH(int, road);
    QFETCH(int, list);
    QFETCH(int, limit);
    makePages(road);
    // The victim answers last; one host claims its MAC at the host's own address.
    m_victim->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs = 600; });
    const std::string victimMac = m_victim->mac();
    const QString victimIp = qs(m_victim->ip());
    m_claimer->withState([&](sim::DeviceState& s) { return s.behaviour.searchClaimMac = victimMac, 0; });
    if (limit == AddressLimit) {
        // Hosts answer at the victim's address, each with a MAC of its own,
        // as many as the table keeps of one address.
        for (int i = 0; i < kForgers; ++i) {
            m_forgers[size_t(i)]->withState([&](sim::DeviceState& s) {
                s.behaviour.searchClaimIp = victimIp.toStdString();
                s.behaviour.searchClaimMac = forgedMac(i);
                return 0;
            });
        }
    } else {
        // The forgers and the claimer answer as themselves and fill the rows.
        SearchIntake::setRowCap(kForgers + 1);
    }
    QVERIFY(search(list));
    const QList<DeviceInfo*> rows = listed(list);
    // The scene: the victim's own answer was left out of the table, the claim is listed.
    QVERIFY2(!rowAt(rows, m_victim->ip(), m_victim->mac()), "the victim is listed");
    DeviceInfo* claim = rowAt(rows, m_claimer->ip(), m_victim->mac());
    QVERIFY(claim);
    QVERIFY(!m_messages.isEmpty() || list == Point);   // the LAN page says that answers were left out

    // The network change of the claiming row: on the network SDK's road it
    // is addressed by the MAC, so that a change that went out would move the victim.
    const std::map<sim::Device*, Received> before = traces();
    const QString typed = freeAddress();
    QVERIFY(changeAddress(claim, typed));
    // Whatever a job sent would have reached its device by now.
    QTest::qWait(300);
    const QString changed = changedDevices(before);
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
    QVERIFY(!m_fleet->findByIp(typed.toStdString()));
    QCOMPARE(qs(m_victim->ip()), victimIp);
    // The victim's address is on no row: the row says that a search heard
    // the MAC there, not that it is listed there.
    QCOMPARE(claim->statusOf(StatusSearch), int(DevStatusMacHeardAtSeveralAddresses));
    QCOMPARE(claim->statusText(StatusSearch),
             LanguageTable::GetText(366).arg(qs(m_claimer->ip()) + QStringLiteral(", ") + victimIp));
    if (limit != AddressLimit || list != Lan)
        return;
    // A forger's row at the victim's address (the reboot page lists the LAN
    // search's rows): the victim's MAC there is one that only the search heard.
    DeviceInfo* forger = rowAt(rows, m_victim->ip(), forgedMac(0));
    QVERIFY(forger);
    const std::map<sim::Device*, Received> beforeReboot = traces();
    QVERIFY(reboot(forger));
    QTest::qWait(300);
    const QString rebootChanged = changedDevices(beforeReboot);
    QVERIFY2(rebootChanged.isEmpty(), qPrintable(QStringLiteral("devices received something:") + rebootChanged));
    QCOMPARE(forger->statusOf(StatusReboot), int(DevStatusOtherMacHeardAtAddress));
    const QString shown = forger->statusText(StatusReboot);
    QVERIFY2(shown.startsWith(LanguageTable::GetText(367).section(QLatin1String("%1"), 0, 0)), qPrintable(shown));
}

void TestSearchGate::searchThatHeardTooMuchClearsNoDoubt()
{
    makePages(NetSdk);
    // The bound lies above the fleet's answers, below the flood's.
    DeviceInfoMng::setHeardLimit(int(m_all.size()) + 6);
    m_claimer->withState([](sim::DeviceState& s) { return s.behaviour.searchFlood = 30; });
    QVERIFY(search(Lan));
    QVERIFY(DeviceInfoMng::GetInstance()->heardTooMuch(DeviceInfoMng::LanList));
    const QString line = LanguageTable::GetText(SearchLimitText::HeardTooMuch).arg(int(m_all.size()) + 6);
    QVERIFY2(m_messages.join(QLatin1Char('\n')).contains(line), qPrintable(m_messages.join(QLatin1Char('|'))));
    // A device that no answer puts in doubt is not rebooted: nothing is
    // cleared while the search heard more than can be weighed.
    const sim::DevicePtr target = m_forgers.front();
    DeviceInfo* row = rowAt(listed(Lan), target->ip(), target->mac());
    QVERIFY(row);
    std::map<sim::Device*, Received> before = traces();
    QVERIFY(reboot(row));
    QTest::qWait(300);
    const QString changed = changedDevices(before);
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
    QCOMPARE(row->statusOf(StatusReboot), int(DevStatusSearchHeardTooMuch));

    // A search within the bound clears it again: the device reboots.
    m_claimer->withState([](sim::DeviceState& s) { return s.behaviour.searchFlood = 0; });
    QVERIFY(search(Lan));
    QVERIFY(!DeviceInfoMng::GetInstance()->heardTooMuch(DeviceInfoMng::LanList));
    row = rowAt(listed(Lan), target->ip(), target->mac());
    QVERIFY(row);
    const int reboots = receivedBy(target).reboots;
    QVERIFY(reboot(row));
    QCOMPARE(row->statusOf(StatusReboot), int(DevStatusRebootAccepted));
    QCOMPARE(receivedBy(target).reboots, reboots + 1);
}

void TestSearchGate::runningSearchKeepsWhatTheLastHeard_data()
{
    QTest::addColumn<int>("list");
    QTest::newRow("LAN search") << int(Lan);
    QTest::newRow("point-to-point search") << int(Point);
}

void TestSearchGate::runningSearchKeepsWhatTheLastHeard()
{
    QFETCH(int, list);
    makePages(NetSdk);
    const std::string victimMac = m_victim->mac();
    m_claimer->withState([&](sim::DeviceState& s) { return s.behaviour.searchClaimMac = victimMac, 0; });
    QVERIFY(search(list));
    DeviceInfo* claim = rowAt(listed(list), m_claimer->ip(), m_victim->mac());
    QVERIFY(claim);
    const SearchDevRsp claimed = claim->record();
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    QCOMPARE(lists->doubtAbout(qs(m_victim->mac()), qs(m_claimer->ip())).status, int(DevStatusMacAtSeveralAddresses));

    // The next search: the claim comes at once, every other answer late, and
    // the list is empty meanwhile.
    for (const sim::DevicePtr& device : m_all) {
        if (device != m_claimer)
            device->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs = 2500; });
    }
    faulttable::ModalCloser closer;
    QSignalSpy lanFinished(m_lan, &SearchFrame::searchFinished);
    QSignalSpy pointFinished(m_point, &ExtranetsearchFrame::searchFinished);
    if (list == Lan) {
        m_lan->startSearch();
        QVERIFY(m_lan->isSearching());
    } else {
        m_point->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        QVERIFY(m_point->isSearching());
    }
    QVERIFY(listed(list).isEmpty());
    // The gate answers from what the last search heard: a job on a row of
    // the claim, and the login page's and the panel's question.
    auto* row = new DeviceInfo(nullptr);
    row->setSearchRecord(&claimed, false);
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    const std::map<sim::Device*, Received> before = traces();
    row->setSlotStatus(StatusReboot, DevStatusWaiting);
    DeviceInfo::submitTask(&DeviceInfo::rebootTask, row);
    QVERIFY(QTest::qWaitFor([row] { return row->statusOf(StatusReboot) != DevStatusWaiting; }, kBoundMs));
    const bool stillSearching = list == Lan ? m_lan->isSearching() : m_point->isSearching();
    const int doubt = lists->doubtAbout(qs(m_victim->mac()), qs(m_claimer->ip())).status;
    QVERIFY(QTest::qWaitFor([row] { return !row->isInUse(); }, kBoundMs));
    const int status = row->statusOf(StatusReboot);
    delete row;
    QVERIFY2(stillSearching, "the search ended before the job was weighed");
    QTest::qWait(300);
    const QString changed = changedDevices(before);
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
    // The list is empty while the search runs: the addresses are known only
    // from what the last search heard, and the row says so.
    QCOMPARE(status, int(DevStatusMacHeardAtSeveralAddresses));
    QCOMPARE(doubt, int(DevStatusMacHeardAtSeveralAddresses));
    QVERIFY(QTest::qWaitFor([&] { return (list == Lan ? lanFinished : pointFinished).count() > 0 && !m_toolBar->IsLocked(); },
                            kBoundMs));
}

void TestSearchGate::moveTakesEveryList_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("status");
    QTest::newRow("network SDK") << int(NetSdk) << int(DevStatusSucceeded);
    QTest::newRow("device API") << int(DeviceApi) << int(DevStatusMultiSuccess);
}

void TestSearchGate::moveTakesEveryList()
{
    QFETCH(int, road);
    makePages(road);
    QVERIFY(search(Lan));
    QVERIFY(search(Point));
    DeviceInfo* lanRow = rowAt(listed(Lan), m_victim->ip(), m_victim->mac());
    DeviceInfo* pointRow = rowAt(listed(Point), m_victim->ip(), m_victim->mac());
    QVERIFY(lanRow);
    QVERIFY(pointRow);
    // One device at one address on both lists: no doubt.
    QCOMPARE(DeviceInfoMng::GetInstance()->doubtAbout(qs(m_victim->mac()), qs(m_victim->ip())).status, 0);

    const QString from = qs(m_victim->ip());
    const QString to = freeAddress();
    QVERIFY(changeAddress(lanRow, to));
    QTEST(lanRow->statusOf(StatusSearch), "status");
    QCOMPARE(qs(m_victim->ip()), to);

    // A later job on the device goes out: it reboots.
    const int reboots = receivedBy(m_victim).reboots;
    QVERIFY(reboot(lanRow));
    QCOMPARE(receivedBy(m_victim).reboots, reboots + 1);
    QCOMPARE(lanRow->statusOf(StatusReboot), int(DevStatusRebootAccepted));
    QVERIFY(fleetwait::backAfterRestart(m_victim));
    QCOMPARE(qs(m_victim->ip()), to);
    // Every list's row of the device followed it, and so did what the searches heard.
    QCOMPARE(pointRow->ipText(), to);
    QCOMPARE(pointRow->identity().ip, to);
    QCOMPARE(DeviceInfoMng::GetInstance()->addressesOfMac(qs(m_victim->mac())), QStringList{to});
    QVERIFY(DeviceInfoMng::GetInstance()->macsAtAddress(from).isEmpty());
}

QTEST_MAIN(TestSearchGate)
#include "tst_searchgate.moc"
