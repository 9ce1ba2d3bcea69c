// A row whose search answer names no MAC takes nothing from another row.
// Device V is listed at address a. Host G answers a search at a with a MAC
// field that names no MAC (empty, or V's MAC with a word after it), its own
// device ID and V's ports. G's row must not stand for V: neither V's MAC nor
// V's pin nor V's device ID is G's row's, and with V listed at a, which host
// G's row is cannot be told, so nothing is sent for it, on every road, and
// its status says why in the gate's words. V's row, what the searches heard
// of V and V's pin stay as they were, and V's own jobs still reach V, also
// when V's row and G's row run together. The login page still takes the one
// MAC listed at a typed address, and V's pin and device ID with it.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <map>
#include <string>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "../common/RestartWait.h"
#include "../maintenance/MaintenanceTestSupport.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceConfig.h"
#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "KeyPinStore.h"
#include "LanguageTable.h"
#include "LoginFrame.h"
#include "MacAddress.h"
#include "RebootDevice.h"
#include "SearchRecords.h"
#include "ToolBarFrame.h"
#include "ZNDevice.h"

using devicetrace::Received;
using devicetrace::receivedBy;

namespace {

constexpr int kBoundMs = 30000;

// The roads of a network change: the SDK wrapper's multi-update (device
// API), the network SDK's change by MAC, and ONVIF's over a session at the
// row's address (rows found by ONVIF discovery).
enum Road { DeviceApi, NetSdk, Onvif };
enum Victim { HttpsPinned, PlainHttp };
// G's MAC field: empty, V's MAC with a word after it (neither names a MAC),
// or V's MAC as it is (a claim of it).
enum Form { EmptyField, WordAfter, VictimsMac };

const char* roadName(int road)
{
    return road == DeviceApi ? "device API multi-update" : road == NetSdk ? "network SDK change" : "ONVIF";
}

int protocolOf(int road)
{
    return road == DeviceApi ? 0 : 1;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

void putText(char* field, size_t size, const QByteArray& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.constData(), std::min(size - 1, size_t(text.size())));
}

// A network change as the search page hands it over: the device's own
// ports, mask and gateway, a new address.
void storeChange(DeviceInfo* row, const QString& newIp)
{
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    row->setNetworkParams(newIp, quint16(row->mediaPort()), quint16(row->webPort()), row->gateway(), row->netmask(), 2,
                          QString(), QString());
}

} // namespace

class TestNoMacRow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void changeOfTheRowWithoutMacSendsNothing_data();
    void changeOfTheRowWithoutMacSendsNothing();
    void rebootedTogetherOnlyVReboots_data();
    void rebootedTogetherOnlyVReboots();
    void macClaimedWithAnotherDeviceIdSendsNothing_data();
    void macClaimedWithAnotherDeviceIdSendsNothing();
    void loginPageTakesTheOneMacAtTheAddress_data();
    void loginPageTakesTheOneMacAtTheAddress();

private:
    sim::DevicePtr victim(int kind) const { return kind == HttpsPinned ? m_https : m_http; }
    // V's row and G's row at V's address, found on the road, listed by the
    // LAN search (G's row first), and heard by it.
    void list(int road, int kind, int form);
    // Checks rows on the reboot page and clicks Reboot; true once idle.
    bool reboot(const QList<DeviceInfo*>& rows);
    // Runs the network change of row to newIp; true once the row has ended.
    bool changeAddress(DeviceInfo* row, const QString& newIp, int road);
    // The ONVIF network query of row; true once the row has ended.
    bool queryOnvif(DeviceInfo* row);
    QString freeAddress();
    // What V's pin line says, and what the lists say of V; compared before
    // and after.
    QString victimState(int kind) const;

    maintenance::Environment m_env;
    sim::FleetPtr m_fleet;
    sim::DevicePtr m_https;
    sim::DevicePtr m_http;
    sim::DevicePtr m_host;
    ToolBarFrame* m_toolBar = nullptr;
    DeviceInfo* m_victimRow = nullptr;
    DeviceInfo* m_hostRow = nullptr;
    int m_nextFree = 1;
};

void TestNoMacRow::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    sim::DeviceSpec secure = maintenance::quickDevice();
    secure.https = true;
    secure.webPort = 443;
    m_https = m_fleet->addDevice(secure);
    m_http = m_fleet->addDevice(maintenance::quickDevice());
    m_host = m_fleet->addDevice(maintenance::quickDevice());
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    QVERIFY(m_host->snapshot().devId != m_https->snapshot().devId);
    QVERIFY(m_host->snapshot().devId != m_http->snapshot().devId);
}

void TestNoMacRow::cleanupTestCase()
{
    QVERIFY(faulttable::retireAll());
    m_fleet->stop();
    m_env.finish();
}

void TestNoMacRow::init()
{
    for (const sim::DevicePtr& device : {m_https, m_http, m_host})
        QVERIFY(fleetwait::backAfterRestart(device));
    QVERIFY(pintest::waitListening(m_https));
    // V's key pinned by its MAC and last seen at its address, as the
    // program's earlier jobs left it.
    KeyPinStore::preload();
    QVERIFY(pintest::probe(m_https));
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup(pintest::macOf(m_https), &entry));
    QCOMPARE(entry.seenAt, QByteArray::fromStdString(m_https->ip()));
    m_toolBar = new ToolBarFrame(nullptr);
}

void TestNoMacRow::cleanup()
{
    m_victimRow = nullptr;
    m_hostRow = nullptr;
    delete m_toolBar;
    m_toolBar = nullptr;
    maintenance::reopenAfterToolBar();
    QVERIFY(faulttable::retireAll());
}

void TestNoMacRow::list(int road, int kind, int form)
{
    const sim::DevicePtr v = victim(kind);
    const bool onvif = road == Onvif;
    m_victimRow = faulttable::deviceFrom(v, onvif);
    m_hostRow = faulttable::deviceFrom(m_host, onvif);
    const SearchDevRsp own = m_victimRow->record();
    const QByteArray field = form == EmptyField ? QByteArray()
        : form == WordAfter                     ? QByteArray::fromStdString(v->mac()) + " spare"
                                                : QByteArray::fromStdString(v->mac());
    m_hostRow->editRecord([&](SearchDevRsp& r) {
        std::memcpy(r.szIp, own.szIp, sizeof r.szIp);
        r.nWebPort = own.nWebPort;
        r.nMediaPort = own.nMediaPort;
        putText(r.szMac, sizeof r.szMac, field);
    });
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    lists->replaceSearched({m_hostRow, m_victimRow});
    // What the search heard: both answers.
    lists->hearAnswer(DeviceInfoMng::LanList, m_hostRow->ownIdentity());
    lists->hearAnswer(DeviceInfoMng::LanList, m_victimRow->ownIdentity());
    lists->completeSearch(DeviceInfoMng::LanList);
}

bool TestNoMacRow::reboot(const QList<DeviceInfo*>& rows)
{
    RebootDevice page(nullptr);
    page.setToolBar(m_toolBar);
    page.reloadDeviceList();
    CheckBoxTableModel* model = page.tableModel();
    QAbstractItemModel* view = page.tableView()->model();
    for (int i = 0; i < view->rowCount(); ++i) {
        const QModelIndex index = view->index(i, 0);
        model->setRowCheckState(index, rows.contains(model->deviceAt(index)) ? Qt::Checked : Qt::Unchecked);
    }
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
    return QTest::qWaitFor(
        [&] {
            if (m_toolBar->IsLocked() || !page.workingList().isEmpty() || page.isPolling())
                return false;
            for (DeviceInfo* row : rows) {
                if (row->isWorking())
                    return false;
            }
            return true;
        },
        kBoundMs);
}

bool TestNoMacRow::changeAddress(DeviceInfo* row, const QString& newIp, int road)
{
    storeChange(row, newIp);
    row->setSlotStatus(StatusSearch, DevStatusWaiting);
    DeviceInfo::submitTask(road == Onvif ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask, row);
    return QTest::qWaitFor([row] { return row->statusOf(StatusSearch) != DevStatusWaiting && !row->isWorking(); },
                           kBoundMs);
}

bool TestNoMacRow::queryOnvif(DeviceInfo* row)
{
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    row->setSlotStatus(StatusSearch, DevStatusWaiting);
    DeviceInfo::submitTask(&DeviceInfo::onvifQueryNetworkTask, row);
    return QTest::qWaitFor([row] { return row->statusOf(StatusSearch) != DevStatusWaiting && !row->isWorking(); },
                           kBoundMs);
}

QString TestNoMacRow::freeAddress()
{
    // Block 200 of the fleet's addresses is never handed out to its devices.
    return qs(m_fleet->addressPrefix()) + QStringLiteral("200.%1").arg(m_nextFree++);
}

QString TestNoMacRow::victimState(int kind) const
{
    const sim::DevicePtr v = victim(kind);
    const QString mac = QString::fromLatin1(macOfField(QByteArray::fromStdString(v->mac())));
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    const DeviceInfo::Identity row = m_victimRow->identity();
    return QStringLiteral("row %1 %2 %3 at %4; the lists hold its MAC at %5; pin line '%6'")
        .arg(row.mac, row.deviceId, m_victimRow->ipText(), row.ip,
             lists->addressesOfMac(mac).join(QLatin1Char(',')),
             QString::fromLatin1(pintest::pinLineOf(canonicalMac(pintest::macOf(v)))));
}

void TestNoMacRow::changeOfTheRowWithoutMacSendsNothing_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("form");
    for (const int road : {DeviceApi, NetSdk, Onvif}) {
        for (const int kind : {HttpsPinned, PlainHttp}) {
            for (const int form : {EmptyField, WordAfter}) {
                QTest::addRow("%s, V %s, G's MAC field %s", roadName(road),
                              kind == HttpsPinned ? "over HTTPS, pinned" : "over plain HTTP",
                              form == EmptyField ? "empty" : "V's MAC and a word")
                    << road << kind << form;
            }
        }
    }
}

// G's row has its address changed: nothing reaches G or V, G's row says why
// (the gate's words, the advice in its tooltip), V's row, what the search
// heard of V and V's pin line stay as they were, and a job on V's row
// afterwards reaches V, not G.
void TestNoMacRow::changeOfTheRowWithoutMacSendsNothing()
{
    QFETCH(int, road);
    QFETCH(int, kind);
    QFETCH(int, form);
    QVERIFY(m_env.use(0, protocolOf(road)));
    const sim::DevicePtr v = victim(kind);
    const QString a = qs(v->ip());
    list(road, kind, form);
    QCOMPARE(m_hostRow->ipText(), a);
    const QString victimBefore = victimState(kind);
    const Received vBefore = receivedBy(v);
    const Received gBefore = receivedBy(m_host);

    const QString typed = freeAddress();
    QVERIFY(changeAddress(m_hostRow, typed, road));
    // Whatever a job sent would have reached its device by now.
    QTest::qWait(300);
    QVERIFY2(receivedBy(m_host) == gBefore, qPrintable(QStringLiteral("G: ") + gBefore.text() + QStringLiteral(" -> ")
                                                      + receivedBy(m_host).text()));
    QVERIFY2(receivedBy(v) == vBefore,
             qPrintable(QStringLiteral("V: ") + vBefore.text() + QStringLiteral(" -> ") + receivedBy(v).text()));
    QVERIFY(!m_fleet->findByIp(typed.toStdString()));
    // G's row names nothing of V's, and says why nothing was sent.
    QVERIFY(m_hostRow->identity().mac.isEmpty());
    QCOMPARE(m_hostRow->statusOf(StatusSearch), int(DevStatusNoMacOtherAtAddress));
    QCOMPARE(m_hostRow->statusText(StatusSearch), LanguageTable::GetText(354));
    QCOMPARE(m_hostRow->statusAdvice(StatusSearch), LanguageTable::GetText(350));
    QCOMPARE(m_hostRow->ipText(), a);
    QCOMPARE(victimState(kind), victimBefore);
    QVERIFY(DeviceInfoMng::GetInstance()->macsAtAddress(typed).isEmpty());

    // A job on V's own row reaches V, and G receives nothing: the reboot, or
    // on the ONVIF road (whose session has no reboot) the network query.
    const DeviceInfo::Identity id = m_victimRow->identity();
    QCOMPARE(DeviceInfoMng::GetInstance()->doubtAbout(id.mac, id.ip, id.deviceId).status, 0);
    const Received vBeforeJob = receivedBy(v);
    if (road == Onvif) {
        QVERIFY(queryOnvif(m_victimRow));
        QCOMPARE(m_victimRow->statusOf(StatusSearch), int(DevStatusQueryOk));
        QVERIFY2(receivedBy(v).contacts > vBeforeJob.contacts, qPrintable(receivedBy(v).text()));
    } else {
        QVERIFY(reboot({m_victimRow}));
        QCOMPARE(m_victimRow->statusOf(StatusReboot), int(DevStatusRebootAccepted));
        QCOMPARE(receivedBy(v).reboots, vBeforeJob.reboots + 1);
        QVERIFY(fleetwait::backAfterRestart(v));
    }
    QTest::qWait(200);
    QVERIFY2(receivedBy(m_host) == gBefore, qPrintable(QStringLiteral("G: ") + gBefore.text() + QStringLiteral(" -> ")
                                                      + receivedBy(m_host).text()));
    QCOMPARE(qs(v->ip()), a);
}

void TestNoMacRow::rebootedTogetherOnlyVReboots_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("form");
    for (const int road : {DeviceApi, NetSdk}) {
        for (const int kind : {HttpsPinned, PlainHttp}) {
            for (const int form : {EmptyField, WordAfter}) {
                QTest::addRow("%s, V %s, G's MAC field %s", road == DeviceApi ? "device API" : "network SDK",
                              kind == HttpsPinned ? "over HTTPS, pinned" : "over plain HTTP",
                              form == EmptyField ? "empty" : "V's MAC and a word")
                    << road << kind << form;
            }
        }
    }
}

// V's row and G's row rebooted together: V gets one reboot and its row says
// so; G's row says nothing was sent, and G receives nothing.
void TestNoMacRow::rebootedTogetherOnlyVReboots()
{
    QFETCH(int, road);
    QFETCH(int, kind);
    QFETCH(int, form);
    QVERIFY(m_env.use(0, protocolOf(road)));
    const sim::DevicePtr v = victim(kind);
    list(road, kind, form);
    const QString victimBefore = victimState(kind);
    const Received vBefore = receivedBy(v);
    const Received gBefore = receivedBy(m_host);
    QVERIFY(reboot({m_hostRow, m_victimRow}));
    QVERIFY(fleetwait::backAfterRestart(v));
    QTest::qWait(200);
    QCOMPARE(receivedBy(v).reboots, vBefore.reboots + 1);
    QCOMPARE(m_victimRow->statusOf(StatusReboot), int(DevStatusRebootAccepted));
    QCOMPARE(m_victimRow->statusText(StatusReboot), LanguageTable::GetText(DeviceInfo::textOfStatus(DevStatusRebootAccepted)));
    QCOMPARE(m_hostRow->statusOf(StatusReboot), int(DevStatusNoMacOtherAtAddress));
    QCOMPARE(m_hostRow->statusText(StatusReboot), LanguageTable::GetText(354));
    QVERIFY2(receivedBy(m_host) == gBefore, qPrintable(QStringLiteral("G: ") + gBefore.text() + QStringLiteral(" -> ")
                                                      + receivedBy(m_host).text()));
    QCOMPARE(victimState(kind), victimBefore);
}

void TestNoMacRow::macClaimedWithAnotherDeviceIdSendsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("V over HTTPS, pinned") << int(HttpsPinned);
    QTest::newRow("V over plain HTTP") << int(PlainHttp);
}

// The device API road. G answers at V's address with V's MAC as it is and
// its own device ID: one MAC, two device IDs at one address. Which host is
// V cannot be told, as with two MACs there: G's row's address change and a
// reboot of both rows send nothing to either host, and each row names the
// other device ID.
void TestNoMacRow::macClaimedWithAnotherDeviceIdSendsNothing()
{
    QFETCH(int, kind);
    QVERIFY(m_env.use(0, 0));
    const sim::DevicePtr v = victim(kind);
    list(DeviceApi, kind, VictimsMac);
    const QString victimBefore = victimState(kind);
    const Received vBefore = receivedBy(v);
    const Received gBefore = receivedBy(m_host);
    const QString typed = freeAddress();
    QVERIFY(changeAddress(m_hostRow, typed, DeviceApi));
    const int changeStatus = m_hostRow->statusOf(StatusSearch);
    const QString changeText = m_hostRow->statusText(StatusSearch);
    QVERIFY(reboot({m_hostRow, m_victimRow}));
    QTest::qWait(300);
    QVERIFY2(receivedBy(m_host) == gBefore, qPrintable(QStringLiteral("G: ") + gBefore.text() + QStringLiteral(" -> ")
                                                      + receivedBy(m_host).text()));
    QVERIFY2(receivedBy(v) == vBefore,
             qPrintable(QStringLiteral("V: ") + vBefore.text() + QStringLiteral(" -> ") + receivedBy(v).text()));
    QVERIFY(!m_fleet->findByIp(typed.toStdString()));
    const QString hostId = m_hostRow->identity().deviceId;
    const QString victimId = m_victimRow->identity().deviceId;
    QCOMPARE(changeStatus, int(DevStatusOtherDeviceIdAtAddress));
    QCOMPARE(changeText, LanguageTable::GetText(355).arg(victimId));
    QCOMPARE(m_hostRow->statusOf(StatusReboot), int(DevStatusOtherDeviceIdAtAddress));
    QCOMPARE(m_victimRow->statusOf(StatusReboot), int(DevStatusOtherDeviceIdAtAddress));
    QCOMPARE(m_victimRow->statusText(StatusReboot), LanguageTable::GetText(355).arg(hostId));
    QCOMPARE(m_victimRow->statusAdvice(StatusReboot), LanguageTable::GetText(350));
    QCOMPARE(victimState(kind), victimBefore);
}

void TestNoMacRow::loginPageTakesTheOneMacAtTheAddress_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("G's row clicked") << false;
    QTest::newRow("V's address typed") << true;
}

// The login page, on G's row (whose answer names no MAC) or on V's address
// typed by hand: the one MAC listed there is V's, so the login goes out
// under V's pin with V's device ID, and V takes it. G receives nothing.
void TestNoMacRow::loginPageTakesTheOneMacAtTheAddress()
{
    QFETCH(bool, typed);
    QVERIFY(m_env.use(0, 0));
    list(DeviceApi, HttpsPinned, EmptyField);
    const QString victimBefore = victimState(HttpsPinned);
    const Received vBefore = receivedBy(m_https);
    const Received gBefore = receivedBy(m_host);
    auto* page = new LoginFrame;
    page->resize(900, 560);
    page->show();
    if (typed) {
        page->findChild<QLineEdit*>(QStringLiteral("m_pEdtIP"))->setText(qs(m_https->ip()));
        page->findChild<QLineEdit*>(QStringLiteral("m_pEdtPort"))->setText(QString::number(m_victimRow->webPort()));
    } else {
        page->SetDeviceAddress(m_hostRow);
    }
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    faulttable::ModalCloser closer;
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
    const bool ended = QTest::qWaitFor([&] { return !page->session()->loginUnderWay(); }, kBoundMs);
    const int state = page->session()->state();
    const QString shown = page->panel()->infoText();
    const QByteArray mac = page->session()->mac;
    const QString deviceId = page->session()->deviceId;
    page->session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->pendingLogouts(), 0, kBoundMs);
    delete page;
    QVERIFY(ended);
    QVERIFY2(state == int(ConnectOpen), qPrintable(shown));
    QCOMPARE(QString::fromLatin1(mac), QString::fromLatin1(macOfField(pintest::macOf(m_https))));
    QCOMPARE(deviceId, m_victimRow->identity().deviceId);
    QCOMPARE(receivedBy(m_https).logins, vBefore.logins + 1);
    QVERIFY2(receivedBy(m_host) == gBefore, qPrintable(QStringLiteral("G: ") + gBefore.text() + QStringLiteral(" -> ")
                                                      + receivedBy(m_host).text()));
    QCOMPARE(victimState(HttpsPinned), victimBefore);
}

QTEST_MAIN(TestNoMacRow)
#include "tst_nomacrow.moc"
