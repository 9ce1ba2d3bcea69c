// The network settings change of a device against the simulated fleet: the
// consecutive address plan, the network SDK record and the multi-update
// request, a change on each road that really moves the device, texts that do
// not parse (never sent as 0.0.0.0), the multi-update's results, its reply
// before the handle, its start failure and an unreadable reply, the ONVIF session
// closed in every edition, write-backs that stay NUL-terminated, and the MAC
// or device ID each call names the device by.
#include <QtTest>

#include <cstring>
#include <memory>
#include <mutex>

#include "AddressPlan.h"
#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DeviceJobs.h"
#include "DeviceRoad.h"
#include "../device/DeviceTestSupport.h"
#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "Fleet.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "LanguageTable.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "KeyPinStore.h"
#include "MacAddress.h"
#include "NetworkChange.h"
#include "SdkCommands.h"
#include "WorkThreadPool.h"

using namespace testsupport;

namespace {

enum Road { NetSdkRoad, WrapperRoad, OnvifRoad };

// The protocol setting that puts a device on a road (ONVIF: found by ONVIF discovery).
int protocolOf(int road)
{
    return road == WrapperRoad ? 0 : 1;
}

// The values a page hands over: every field, as the search page would.
struct Change {
    QString ip;
    quint16 mediaPort = 0;
    quint16 webPort = 0;
    QString gateway;
    QString mask;
    int mode = 2;
};

void store(DeviceInfo* device, const Change& c)
{
    device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    device->setNetworkParams(c.ip, c.mediaPort, c.webPort, c.gateway, c.mask, c.mode, QString(), QString());
}

uint8_t byteAt(const void* block, int offset)
{
    return static_cast<const uint8_t*>(block)[offset];
}

int32_t intAt(const void* block, int offset)
{
    int32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, 4);
    return value;
}

bool loginAnswers(const QString& ip, int port)
{
    WrapperSession session = wrapperLogin(ip.toStdString(), port, "admin", "vemol");
    const bool ok = session.ok;
    wrapperLogout(session);
    return ok;
}

} // namespace

class TestNetworkChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void addressPlan_data();
    void addressPlan();
    void masks_data();
    void masks();
    void netSdkRecord();
    void multiUpdateRequest();
    void changeMovesDevice_data();
    void changeMovesDevice();
    void dhcpChangeTakesNoTypedAddress_data();
    void dhcpChangeTakesNoTypedAddress();
    void unparseableTextIsNotSent_data();
    void unparseableTextIsNotSent();
    void multiUpdateResults_data();
    void multiUpdateResults();
    void netSdkChangeRefusedSaysWhy_data();
    void netSdkChangeRefusedSaysWhy();
    void replyBeforeHandle();
    void multiUpdateThatDoesNotStart();
    void multiUpdateUnreadableReply();
    void replyAtTheTimeLimit();
    void onvifSessionClosed_data();
    void onvifSessionClosed();
    void writeBackStaysTerminated();
    void callsNameTheRowsIdentity_data();
    void callsNameTheRowsIdentity();
    void multiUpdateSendsTheDevicesOwnWriting_data();
    void multiUpdateSendsTheDevicesOwnWriting();
    void replyInAnotherWritingIsNotTheDevices_data();
    void replyInAnotherWritingIsNotTheDevices();

private:
    sim::DevicePtr addDevice(sim::DeviceSpec spec = sim::DeviceSpec());
    // A device object as the search found it, watched by the two pages.
    DeviceInfo* found(const sim::DevicePtr& simDevice, bool byOnvif = false);
    QString freeAddress();
    // Lists the rows as a search lists them, changes row's address to a free
    // one (newIp) on the device API road's multi-update and waits for its
    // end: the texts of the calls the fleet received by MAC or device ID
    // meanwhile.
    QStringList changeAddressOf(DeviceInfo* row, const QList<DeviceInfo*>& listed, QString* newIp);

    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    RecordingPage m_search{PageSearch};
    RecordingPage m_info{PageDeviceInfo};
    QList<DeviceInfo*> m_devices;
    int m_nextFree = 1;
};

void TestNetworkChange::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 1);
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    addDevice();
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    initSdks();
    WorkThreadPool::instance();
}

void TestNetworkChange::cleanupTestCase()
{
    stopPoolAndReleaseSdks();
    if (m_fleet)
        m_fleet->stop();
}

void TestNetworkChange::init()
{
    configure(0, 1);
    ZNAppSetting::GetInstance()->SetOnvifQueryEx(true);
    NetworkChange::setMultiUpdateTimeout(0);
    m_search.clear();
    m_info.clear();
}

void TestNetworkChange::cleanup()
{
    for (DeviceInfo* device : qAsConst(m_devices)) {
        QVERIFY(waitIdle(device));
        delete device;
    }
    m_devices.clear();
    NetworkChange::setMultiUpdateTimeout(0);
}

sim::DevicePtr TestNetworkChange::addDevice(sim::DeviceSpec spec)
{
    return m_fleet->addDevice(spec);
}

DeviceInfo* TestNetworkChange::found(const sim::DevicePtr& simDevice, bool byOnvif)
{
    DeviceInfo* device = faulttable::deviceFrom(simDevice, byOnvif);
    device->watchIfUnset(PageSearch, &m_search);
    device->watchIfUnset(PageDeviceInfo, &m_info);
    m_devices.append(device);
    return device;
}

QString TestNetworkChange::freeAddress()
{
    // Block 200 of the fleet's addresses is never handed out to its devices.
    return QString::fromStdString(m_fleet->addressPrefix()) + QStringLiteral("200.%1").arg(m_nextFree++);
}

QStringList TestNetworkChange::changeAddressOf(DeviceInfo* row, const QList<DeviceInfo*>& listed, QString* newIp)
{
    DeviceInfoMng::GetInstance()->setSearched(listed);
    *newIp = freeAddress();
    store(row, Change{*newIp, 9100, 8200, QString(), QStringLiteral("255.0.0.0"), 2});
    const size_t callsBefore = m_fleet->addressedCalls().size();
    DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, row);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isInUse(), 10000);
    }();
    DeviceInfoMng::GetInstance()->setSearched({});
    QStringList received;
    const std::vector<sim::Fleet::AddressedCall> calls = m_fleet->addressedCalls();
    for (size_t i = callsBefore; i < calls.size(); ++i)
        received << QString::fromStdString(calls[i].text);
    return received;
}

void TestNetworkChange::addressPlan_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("inside a /24") << "127.5.1.10" << "255.255.255.0" << 3 << true
                                  << QStringList{"127.5.1.10", "127.5.1.11", "127.5.1.12"};
    QTest::newRow("stops before the broadcast address")
        << "192.168.1.252" << "255.255.255.0" << 5 << true
        << QStringList{"192.168.1.252", "192.168.1.253", "192.168.1.254"};
    QTest::newRow("never into the next subnet") << "192.168.1.254" << "255.255.255.0" << 3 << true
                                                << QStringList{"192.168.1.254"};
    QTest::newRow("carry inside a /16") << "127.5.1.254" << "255.255.0.0" << 3 << true
                                        << QStringList{"127.5.1.254", "127.5.1.255", "127.5.2.0"};
    QTest::newRow("a /29 holds six hosts") << "10.0.0.5" << "255.255.255.248" << 4 << true
                                           << QStringList{"10.0.0.5", "10.0.0.6"};
    QTest::newRow("the network address is no start") << "192.168.1.0" << "255.255.255.0" << 2 << false
                                                     << QStringList();
    QTest::newRow("the broadcast address is no start") << "192.168.1.255" << "255.255.255.0" << 1 << false
                                                       << QStringList();
    QTest::newRow("/31: both addresses") << "10.0.0.0" << "255.255.255.254" << 3 << true
                                         << QStringList{"10.0.0.0", "10.0.0.1"};
    QTest::newRow("/32: the one address") << "10.0.0.7" << "255.255.255.255" << 2 << true
                                          << QStringList{"10.0.0.7"};
    QTest::newRow("the last address of all") << "255.255.255.254" << "255.255.255.254" << 3 << true
                                             << QStringList{"255.255.255.254", "255.255.255.255"};
    QTest::newRow("three parts") << "192.168.1" << "255.255.255.0" << 2 << false << QStringList();
    QTest::newRow("mask with a hole") << "192.168.1.3" << "255.0.255.0" << 2 << false << QStringList();
    QTest::newRow("no devices") << "192.168.1.3" << "255.255.255.0" << 0 << true << QStringList();
}

void TestNetworkChange::addressPlan()
{
    QFETCH(QString, start);
    QFETCH(QString, mask);
    QFETCH(int, count);
    const AddressPlan plan(start, mask, count);
    QTEST(plan.isValid(), "valid");
    QTEST(plan.addresses(), "addresses");
}

void TestNetworkChange::masks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("mask");
    QTest::addColumn<int>("prefix");
    QTest::newRow("/24") << "255.255.255.0" << true << 24;
    QTest::newRow("/0") << "0.0.0.0" << true << 0;
    QTest::newRow("/32") << "255.255.255.255" << true << 32;
    QTest::newRow("/19") << "255.255.224.0" << true << 19;
    QTest::newRow("hole") << "255.255.0.255" << false << -1;
    QTest::newRow("reversed") << "0.255.255.255" << false << -1;
    QTest::newRow("three parts") << "255.255.255" << false << -1;
    QTest::newRow("leading zero") << "255.255.255.000" << false << -1;
}

void TestNetworkChange::masks()
{
    QFETCH(QString, text);
    int prefix = -1;
    QTEST(AddressPlan::isMask(text, &prefix), "mask");
    QTEST(prefix, "prefix");
}

void TestNetworkChange::netSdkRecord()
{
    const sim::DevicePtr cam = m_fleet->devices().front();
    DeviceInfo* device = found(cam);
    store(device, Change{QStringLiteral("127.9.8.7"), 9100, 8181, QString(), QStringLiteral("255.255.0.0"), 0});
    device->loginUser = QString(70, QLatin1Char('u'));
    device->newDns1 = QStringLiteral("127.0.0.53");
    device->newDns2.clear();
    KTNetNewDevInfo record;
    QVERIFY(NetworkChange::fillNetSdkRecord(*device, &record));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record), 16), QByteArray("12", 2) + QByteArray(14, '\0'));
    // The user name is cut to 63 bytes and stays terminated.
    QCOMPARE(qstrnlen(reinterpret_cast<const char*>(&record) + 16, 64), uint(63));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 80), QByteArray("vemol"));
    unsigned char current[4];
    QVERIFY(parseIpv4(QString::fromStdString(cam->ip()), current));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 144, 4),
             QByteArray(reinterpret_cast<char*>(current), 4));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 148, 4), QByteArray("\x7f\x09\x08\x07", 4));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 152, 4), QByteArray("\xff\xff\x00\x00", 4));
    // An empty gateway in the change keeps the device's own (setNetworkParams).
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 156, 4), QByteArray("\x7f\x00\x00\x01", 4));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 160, 4), QByteArray("\x7f\x00\x00\x35", 4));
    // No second DNS server: 0.0.0.0 means none.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 164, 4), QByteArray(4, '\0'));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 168), QByteArray::fromStdString(cam->mac()));
    QCOMPARE(intAt(&record, 216), 9100);
    QCOMPARE(intAt(&record, 220), 8181);
    QCOMPARE(int(byteAt(&record, 224)), 0);
    QCOMPARE(int(byteAt(&record, 225)), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&record) + 226, 518), QByteArray(518, '\0'));

    // A text that does not parse leaves nothing to send.
    device->newGateway = QStringLiteral("127.0.0");
    QVERIFY(!NetworkChange::fillNetSdkRecord(*device, &record));
    device->newGateway.clear();
    device->newDns2 = QStringLiteral("dns.example");
    QVERIFY(!NetworkChange::fillNetSdkRecord(*device, &record));
}

void TestNetworkChange::multiUpdateRequest()
{
    configure(0, 0);
    DeviceInfo* device = found(m_fleet->devices().front());
    store(device, Change{QStringLiteral("127.9.8.7"), 9100, 8181, QStringLiteral("127.9.0.1"),
                         QStringLiteral("255.255.0.0"), 0});
    QCOMPARE(device->multiUpdateWebPort, 8181);
    const std::string text = NetworkChange::multiUpdateRequest(*device);
    QVERIFY(text.find('\n') != std::string::npos);   // the stream writer's indented form
    Json::Value request, data, info;
    QVERIFY(parseJson(text, &request));
    QCOMPARE(request["delay"].asInt(), 200);
    QCOMPARE(request["timeout"].asInt(), 8000);
    QVERIFY(request["data"].isString());
    QVERIFY(parseJson(request["data"].asString(), &data));
    QCOMPARE(int(data["device"].size()), 1);
    const Json::Value& entry = data["device"][0];
    QCOMPARE(QString::fromStdString(entry["id"].asString()), device->deviceIdText());
    QCOMPARE(QString::fromStdString(entry["key"].asString()), device->deviceKeyText());
    QCOMPARE(entry["username"].asString(), std::string("admin"));
    QCOMPARE(entry["password"].asString(), std::string("vemol"));
    QVERIFY(entry["info"].isString());
    QVERIFY(parseJson(entry["info"].asString(), &info));
    QCOMPARE(info["wired ip"].asString(), std::string("127.9.8.7"));
    QCOMPARE(info["media port"].asInt(), 9100);
    QCOMPARE(info["web port"].asInt(), 8181);
    QCOMPARE(info["wired gateway"].asString(), std::string("127.9.0.1"));
    QCOMPARE(info["wired mask"].asString(), std::string("255.255.0.0"));
    QCOMPARE(info["dhcp"].asString(), std::string("dhcp"));
    device->addressMode = 1;
    QVERIFY(parseJson(NetworkChange::multiUpdateRequest(*device), &request));
    QVERIFY(parseJson(request["data"].asString(), &data));
    QVERIFY(parseJson(data["device"][0]["info"].asString(), &info));
    QCOMPARE(info["dhcp"].asString(), std::string("static"));
}

void TestNetworkChange::changeMovesDevice_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("status");
    QTest::newRow("network SDK") << int(NetSdkRoad) << int(DevStatusSucceeded);
    QTest::newRow("SDK wrapper") << int(WrapperRoad) << int(DevStatusMultiSuccess);
    QTest::newRow("ONVIF") << int(OnvifRoad) << int(DevStatusSucceeded);
}

void TestNetworkChange::changeMovesDevice()
{
    QFETCH(int, road);
    configure(0, protocolOf(road));
    const sim::DevicePtr cam = addDevice();
    const sim::DeviceState before = cam->snapshot();
    DeviceInfo* device = found(cam, road == OnvifRoad);
    const QString newIp = freeAddress();
    const QString prefix = QString::fromStdString(m_fleet->addressPrefix());
    const Change change{newIp, 9100, quint16(18000 + m_nextFree), prefix + QStringLiteral("0.254"),
                        QStringLiteral("255.255.0.0"), 2};
    store(device, change);
    // Its HTTPS key was last seen checked at its address: the pin's address
    // follows the move, where a renewal with no handshake behind it may open it.
    const QByteArray mac = QByteArray::fromStdString(cam->mac());
    const QByteArray pin = "sha256//" + QByteArray(32, '\7').toBase64();
    QCOMPARE(KeyPinStore::acceptSeen(mac, pin, QByteArray::fromStdString(before.ip)), KeyPinStore::Pinned);
    DeviceInfo::submitTask(road == OnvifRoad ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask,
                           device);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
    QTEST(device->statusOf(StatusSearch), "status");
    KeyPinStore::Entry entry;
    QTRY_VERIFY_WITH_TIMEOUT(KeyPinStore::lookup(mac, &entry) && entry.seenAt == newIp.toLatin1(), 10000);
    QCOMPARE(entry.pin, pin);
    KeyPinStore::forget(mac);
    QVERIFY(m_search.reports().last().wholeRow);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    if (road != OnvifRoad)
        QCOMPARE(m_info.doneCount(), 1);

    // The row shows the device as it is now.
    QCOMPARE(device->ipText(), newIp);
    QCOMPARE(device->netmask(), change.mask);
    QCOMPARE(device->gateway(), change.gateway);
    QCOMPARE(device->webPort(), int(change.webPort));
    QCOMPARE(device->record().nNetMode, 2);
    // The device has moved: it answers at its new address and ports only.
    const sim::DeviceState after = cam->snapshot();
    QCOMPARE(QString::fromStdString(after.ip), newIp);
    QCOMPARE(QString::fromStdString(after.mask), change.mask);
    QCOMPARE(QString::fromStdString(after.gateway), change.gateway);
    QCOMPARE(after.webPort, int(change.webPort));
    QCOMPARE(after.mediaPort, road == OnvifRoad ? before.mediaPort : 9100);
    if (road != OnvifRoad)
        QCOMPARE(device->mediaPort(), 9100);
    QCOMPARE(m_fleet->findByIp(newIp.toStdString()), cam);
    QVERIFY(!m_fleet->findByIp(before.ip));
    QVERIFY(loginAnswers(newIp, change.webPort));
    QVERIFY(!loginAnswers(QString::fromStdString(before.ip), before.webPort));
    QVERIFY(!loginAnswers(newIp, before.webPort));
}

void TestNetworkChange::dhcpChangeTakesNoTypedAddress_data()
{
    changeMovesDevice_data();
}

void TestNetworkChange::dhcpChangeTakesNoTypedAddress()
{
    // A change in DHCP mode that still carries a typed address: the device
    // goes to DHCP and keeps the address it holds; only a static change
    // moves it (changeMovesDevice).
    QFETCH(int, road);
    configure(0, protocolOf(road));
    sim::DeviceSpec spec;
    spec.netMode = 2;
    const sim::DevicePtr cam = addDevice(spec);
    const sim::DeviceState before = cam->snapshot();
    DeviceInfo* device = found(cam, road == OnvifRoad);
    const QString typed = freeAddress();
    const QString prefix = QString::fromStdString(m_fleet->addressPrefix());
    store(device, Change{typed, 0, 0, prefix + QStringLiteral("0.254"), QStringLiteral("255.255.0.0"), 0});
    DeviceInfo::submitTask(road == OnvifRoad ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask,
                           device);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
    QTEST(device->statusOf(StatusSearch), "status");
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    const sim::DeviceState after = cam->snapshot();
    QCOMPARE(after.netMode, 0);
    QCOMPARE(after.ip, before.ip);
    QCOMPARE(after.mask, before.mask);
    QCOMPARE(after.gateway, before.gateway);
    QVERIFY(!m_fleet->findByIp(typed.toStdString()));
    QVERIFY(loginAnswers(QString::fromStdString(before.ip), before.webPort));
    // The row shows the device where it still is, now in DHCP mode.
    QCOMPARE(device->ipText().toStdString(), before.ip);
    QCOMPARE(device->netmask().toStdString(), before.mask);
    QCOMPARE(device->record().nNetMode, 0);
}

void TestNetworkChange::unparseableTextIsNotSent_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("extendedQuery");
    QTest::addColumn<int>("status");
    // The device itself would take 0.0.0.0 as "no gateway" and move: the
    // text must stop the change before anything is sent.
    QTest::newRow("network SDK") << int(NetSdkRoad) << true << int(DevStatusFailed);
    QTest::newRow("ONVIF") << int(OnvifRoad) << true << int(DevStatusFailed);
    QTest::newRow("ONVIF without the extended query") << int(OnvifRoad) << false << int(DevStatusFailed);
    // The wrapper gets the texts as they are; the device checks them.
    QTest::newRow("SDK wrapper: the device answers check error") << int(WrapperRoad) << true << 59;
}

void TestNetworkChange::unparseableTextIsNotSent()
{
    QFETCH(int, road);
    QFETCH(bool, extendedQuery);
    configure(0, protocolOf(road));
    ZNAppSetting::GetInstance()->SetOnvifQueryEx(extendedQuery);
    const sim::DevicePtr cam = addDevice();
    const std::string oldIp = cam->ip();
    DeviceInfo* device = found(cam, road == OnvifRoad);
    store(device, Change{freeAddress(), 0, 0, QStringLiteral("127.0.0"), QString(), 2});
    DeviceInfo::submitTask(road == OnvifRoad ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask,
                           device);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
    QTEST(device->statusOf(StatusSearch), "status");
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    QCOMPARE(cam->ip(), oldIp);
    QCOMPARE(device->ipText(), QString::fromStdString(oldIp));
}

void TestNetworkChange::multiUpdateResults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("secondStatus");   // the same change again
    // The words every page uses for a refused password, each time.
    QTest::newRow("wrong password: need auth") << "password" << 90 << 90;
    QTest::newRow("wrong device key") << "key" << 60 << 60;
    QTest::newRow("the device cannot take it") << "fail" << 67 << 67;
    QTest::newRow("address taken by another device") << "taken" << 67 << 67;
    QTest::newRow("outside the loopback network") << "outside" << 67 << 67;
    QTest::newRow("no device id: not supported") << "id" << 58 << 58;
    QTest::newRow("edition 43 on the network SDK setting: not supported") << "edition43" << 58 << 58;
    // The device's "no response" (here the update's time limit): a login
    // with the change's password finds no answer.
    QTest::newRow("device gone: no answer") << "offline" << 91 << 91;
}

void TestNetworkChange::multiUpdateResults()
{
    QFETCH(QString, fault);
    configure(fault == QLatin1String("edition43") ? 43 : 0, fault == QLatin1String("edition43") ? 1 : 0);
    NetworkChange::setMultiUpdateTimeout(1500);
    sim::DeviceSpec spec;
    if (fault == QLatin1String("fail"))
        spec.params["failNetworkChange"] = true;
    const sim::DevicePtr cam = addDevice(spec);
    const std::string oldIp = cam->ip();
    DeviceInfo* device = found(cam);
    Change change{freeAddress(), 0, 0, QString(), QString(), 2};
    if (fault == QLatin1String("taken"))
        change.ip = QString::fromStdString(m_fleet->devices().front()->ip());
    else if (fault == QLatin1String("outside"))
        change.ip = QStringLiteral("10.1.2.3");
    store(device, change);
    if (fault == QLatin1String("password"))
        device->loginPassword = QStringLiteral("wrong");
    else if (fault == QLatin1String("key"))
        device->editRecord([](SearchDevRsp& r) { qstrncpy(r.szDevKey, "not-the-key", sizeof r.szDevKey); });
    else if (fault == QLatin1String("id")) {
        device->editRecord([](SearchDevRsp& r) { r.szDevId[0] = '\0'; });
    } else if (fault == QLatin1String("offline"))
        cam->goOffline(-1);

    for (const char* column : {"status", "secondStatus"}) {
        m_search.clear();
        m_info.clear();
        device->setSlotStatus(StatusSearch, DevStatusWaiting);
        DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, device);
        QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() == 1 && m_info.doneCount() == 1, 20000);
        QTEST(device->statusOf(StatusSearch), column);
        QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
        QCOMPARE(device->multiUpdateHandle.load(), 0);
    }
    QCOMPARE(cam->ip(), oldIp);
    QCOMPARE(device->ipText(), QString::fromStdString(oldIp));
    cam->comeOnline();
}

void TestNetworkChange::netSdkChangeRefusedSaysWhy_data()
{
    QTest::addColumn<bool>("activated");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("text");
    // Only the search answer says that it waits for its first password: the
    // row says what the login with the change's password saw.
    QTest::newRow("waits for its first password") << false << int(DevStatusLoginRefused) << 330;
    QTest::newRow("the device cannot take it") << true << int(DevStatusFailed) << 21;
}

// The network SDK's change record carries the login, and its call says only
// that the change did not take: a login with the same password tells whether
// the device refused it (a device that waits for its first password does),
// and the row says so; the device stays where it is.
void TestNetworkChange::netSdkChangeRefusedSaysWhy()
{
    QFETCH(bool, activated);
    QFETCH(int, status);
    QFETCH(int, text);
    configure(0, 1);
    sim::DeviceSpec spec;
    spec.activated = activated;
    if (activated)
        spec.params["failNetworkChange"] = true;
    const sim::DevicePtr cam = addDevice(spec);
    const sim::DeviceState before = cam->snapshot();
    DeviceInfo* device = found(cam);
    QCOMPARE(device->isActivated(), activated);
    store(device, Change{freeAddress(), 9100, 0, QString(), QString(), 2});
    m_search.clear();
    DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, device);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
    QCOMPARE(device->statusOf(StatusSearch), status);
    QCOMPARE(device->statusText(StatusSearch), ZNAppSetting::GetText(text));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    const sim::DeviceState after = cam->snapshot();
    QCOMPARE(after.ip, before.ip);
    QCOMPARE(after.mediaPort, before.mediaPort);
    QCOMPARE(after.activated, activated);
    QCOMPARE(device->ipText(), QString::fromStdString(before.ip));
}

void TestNetworkChange::replyBeforeHandle()
{
    // The wrapper answers on its own threads and may be quicker than the job:
    // here the reply is delivered between the start and the handed-back handle.
    configure(0, 0);
    DeviceInfo* device = found(addDevice());
    store(device, Change{freeAddress(), 0, 0, QString(), QString(), 2});
    device->setOperation(OpModifyNetwork);
    NetworkChange::beginMultiUpdate(device);
    const QByteArray reply = R"({"dev id":")" + device->deviceIdText().toLatin1() + R"(","result":"success"})";
    DeviceInfo::multiUpdateCallback(reply.constData(), device);
    QTRY_COMPARE_WITH_TIMEOUT(m_search.doneCount(), 1, 5000);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusMultiSuccess));

    // The start returns: the update, whose result is in, is stopped again.
    const char* request = R"({"delay": 200, "timeout": 8000, "data": "{\"device\": []}"})";
    const int handle = kt_start_multi_update(request, &DeviceInfo::multiUpdateCallback, nullptr);
    QVERIFY(handle > 0);
    NetworkChange::storeMultiUpdateHandle(device, handle);
    QCOMPARE(device->multiUpdateHandle.load(), 0);
    QCOMPARE(kt_stop_multi_update(handle), -1);   // unknown: stopped already
    QVERIFY(!device->isInUse());
    QTest::qWait(400);
    QCOMPARE(m_search.count(), 1);
    QCOMPARE(m_info.doneCount(), 1);
}

void TestNetworkChange::multiUpdateThatDoesNotStart()
{
    configure(0, 0);
    DeviceInfo* device = found(addDevice());
    store(device, Change{freeAddress(), 0, 0, QString(), QString(), 2});
    device->setOperation(OpModifyNetwork);
    device->setSlotStatus(StatusSearch, DevStatusWaiting);
    NetworkChange::beginMultiUpdate(device);
    NetworkChange::storeMultiUpdateHandle(device, 0);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusFailed));
    QCOMPARE(m_search.doneCount(), 1);
    QCOMPARE(m_info.doneCount(), 1);
    QVERIFY(!device->isInUse());
}

void TestNetworkChange::multiUpdateUnreadableReply()
{
    // A reply that cannot be read ends the device at once: it answered, and
    // its row says that its reply could not be read (no wait for the time
    // limit, which is a bound on failure here).
    configure(0, 0);
    NetworkChange::setMultiUpdateTimeout(30000);
    sim::DeviceSpec spec;
    spec.behaviour.malformedReply = true;
    const sim::DevicePtr cam = addDevice(spec);
    const std::string oldIp = cam->ip();
    DeviceInfo* device = found(cam);
    store(device, Change{freeAddress(), 0, 0, QString(), QString(), 2});
    DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, device);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() == 1, 20000);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusReplyUnreadable));
    QCOMPARE(device->statusText(StatusSearch), ZNAppSetting::GetText(231));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 5000);
    QCOMPARE(m_info.doneCount(), 1);
    QCOMPARE(device->multiUpdateHandle.load(), 0);
    QCOMPARE(cam->ip(), oldIp);
}

void TestNetworkChange::replyAtTheTimeLimit()
{
    // The wrapper's reply comes as the time limit expires: both are due in
    // one pass of the event loop, the reply first. Exactly one decides the
    // row, and the device that did move is not "no response".
    configure(0, 0);
    NetworkChange::setMultiUpdateTimeout(200);
    DeviceInfo* device = found(addDevice());
    store(device, Change{freeAddress(), 0, 0, QString(), QString(), 2});
    device->setOperation(OpModifyNetwork);
    NetworkChange::beginMultiUpdate(device);
    const char* request = R"({"delay": 200, "timeout": 8000, "data": "{\"device\": []}"})";
    const int handle = kt_start_multi_update(request, &DeviceInfo::multiUpdateCallback, nullptr);
    QVERIFY(handle > 0);
    NetworkChange::storeMultiUpdateHandle(device, handle);
    QCoreApplication::processEvents();   // arms the time limit
    const QByteArray reply = R"({"dev id":")" + device->deviceIdText().toLatin1() + R"(","result":"success"})";
    QTimer::singleShot(100, device, [device, reply] { DeviceInfo::multiUpdateCallback(reply.constData(), device); });
    QThread::msleep(300);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 5000);
    QTest::qWait(300);
    QCOMPARE(m_search.doneCount(), 1);
    QCOMPARE(m_info.doneCount(), 1);
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusMultiSuccess));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 5000);
}

void TestNetworkChange::onvifSessionClosed_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("fails");
    QTest::newRow("edition 0, network SDK setting") << 0 << 1 << false;
    QTest::newRow("edition 0, wrapper setting") << 0 << 0 << false;
    QTest::newRow("edition 20") << 20 << 1 << false;
    QTest::newRow("edition 42") << 42 << 0 << false;
    QTest::newRow("edition 43") << 43 << 1 << false;
    QTest::newRow("edition 44") << 44 << 0 << false;
    QTest::newRow("edition 0, refused") << 0 << 1 << true;
    QTest::newRow("edition 43, refused") << 43 << 0 << true;
}

void TestNetworkChange::onvifSessionClosed()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, fails);
    configure(edition, protocol);
    sim::DeviceSpec spec;
    spec.roads = sim::RoadOnvif;
    if (fails)
        spec.params["failNetworkChange"] = true;
    const sim::DevicePtr cam = addDevice(spec);
    DeviceInfo* device = found(cam, true);
    const QString newIp = freeAddress();
    store(device, Change{newIp, 0, 0, QString(), QString(), 2});
    // The task runs here, so the connection's handle can be read before the
    // session result comes back through the event queue.
    DeviceInfo::onvifModifyNetworkTask(device);
    int handle = device->sessionHandle();
    QVERIFY(handle != 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 15000);
    QCOMPARE(device->statusOf(StatusSearch), int(fails ? DevStatusFailed : DevStatusSucceeded));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    QCOMPARE(device->sessionHandle(), 0);
    // Unknown to the ONVIF library: it was closed.
    QCOMPARE(KTOnvifConnectionStop(&handle), 0);
    QCOMPARE(cam->ip() == newIp.toStdString(), !fails);
}

void TestNetworkChange::writeBackStaysTerminated()
{
    configure(0, 0);
    DeviceInfo* device = found(addDevice());
    const QByteArray hostName = QByteArray(device->record().szHostName);
    store(device, Change{QString(40, QLatin1Char('1')), 0, 0, QString(30, QLatin1Char('2')),
                         QString(17, QLatin1Char('3')), 2});
    device->setOperation(OpModifyNetwork);
    // As if a device had taken these texts.
    DeviceInfo::postToDevice(device, new QMultiEvent(NetworkUpdateResult, MultiSuccess));
    QTRY_COMPARE_WITH_TIMEOUT(m_search.doneCount(), 1, 5000);
    const SearchDevRsp& record = device->record();
    QCOMPARE(record.szIp[15], '\0');
    QCOMPARE(record.szGateway[15], '\0');
    QCOMPARE(record.szMask[15], '\0');
    QCOMPARE(device->ipText(), QString(15, QLatin1Char('1')));
    QCOMPARE(device->gateway(), QString(15, QLatin1Char('2')));
    QCOMPARE(device->netmask(), QString(15, QLatin1Char('3')));
    QCOMPARE(QByteArray(record.szHostName), hostName);   // the neighbour is untouched
}

// The changes that reach a device by its MAC (the network SDK's) or by its
// device ID (the SDK wrapper's multi-update) name it as the row's identity
// does, in the one form: a forged answer at its own address carries V's MAC
// in a writing the program reads as no MAC, and a library that reads hex
// groups loosely would take it for V's; the change is then not sent at all.
// A MAC that does read as one goes out in that form, whatever the field
// held; a device ID goes out as the field writes it, the spaces around it
// removed (the device compares its own text). What each call received is
// read from the fleet.
void TestNetworkChange::callsNameTheRowsIdentity_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QByteArray>("field");   // the forger's row's MAC field, or its device ID field
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("status");
    // V's MAC is 0a:9b:7c:10:20:30.
    QTest::newRow("V's MAC, a leading zero dropped")
        << int(NetSdkRoad) << QByteArray("a:9b:7c:10:20:30") << false << int(DevStatusNoMacNothingSent);
    QTest::newRow("V's MAC in dotted groups")
        << int(NetSdkRoad) << QByteArray("0a9b.7c10.2030") << false << int(DevStatusNoMacNothingSent);
    QTest::newRow("V's MAC with 0x before each byte")
        << int(NetSdkRoad) << QByteArray("0x0a:0x9b:0x7c:0x10:0x20:0x30") << false << int(DevStatusNoMacNothingSent);
    QTest::newRow("V's MAC in eight bytes")
        << int(NetSdkRoad) << QByteArray("0a:9b:7c:10:20:30:00:00") << false << int(DevStatusNoMacNothingSent);
    // "own": the forger's own MAC or device ID, written as below.
    QTest::newRow("its own MAC, lower case with dashes and a trailing space")
        << int(NetSdkRoad) << QByteArray("own-dashes") << true << int(DevStatusSucceeded);
    QTest::newRow("its own device ID with spaces around it")
        << int(WrapperRoad) << QByteArray("own-id") << true << int(DevStatusMultiSuccess);
    QTest::newRow("a device ID of spaces only")
        << int(WrapperRoad) << QByteArray("      ") << false << int(DevStatusNotSupported);
}

void TestNetworkChange::callsNameTheRowsIdentity()
{
    QFETCH(int, road);
    QFETCH(QByteArray, field);
    QFETCH(bool, sent);
    QFETCH(int, status);
    configure(0, protocolOf(road));
    sim::DeviceSpec victimSpec;
    victimSpec.mac = "0a:9b:7c:10:20:30";
    // One V for the whole run: the fleet holds each MAC once.
    sim::DevicePtr victim = m_fleet->findByMac(victimSpec.mac);
    if (!victim)
        victim = addDevice(victimSpec);
    const sim::DevicePtr forger = addDevice();
    QVERIFY(victim && forger);
    const sim::DeviceState forgerBefore = forger->snapshot();
    const std::string ownMac = forger->mac();
    const std::string ownId = forgerBefore.devId;
    QByteArray written = field;
    if (field == "own-dashes")
        written = QByteArray::fromStdString(ownMac).toLower().replace(':', '-') + ' ';
    else if (field == "own-id")
        written = "  " + QByteArray::fromStdString(ownId) + "   ";
    DeviceInfo* row = found(forger);
    row->editRecord([&](SearchDevRsp& record) {
        char* target = road == NetSdkRoad ? record.szMac : record.szDevId;
        const size_t size = road == NetSdkRoad ? sizeof record.szMac : sizeof record.szDevId;
        std::memset(target, 0, size);
        std::memcpy(target, written.constData(), std::min(size_t(written.size()), size - 1));
    });
    // V and the forger as a search lists them: the forger's row alone at
    // its address, V at its own.
    DeviceInfo* victimRow = found(victim);
    const devicetrace::Received victimBefore = devicetrace::receivedBy(victim);
    QString newIp;
    const QStringList received = changeAddressOf(row, {victimRow, row}, &newIp);
    QVERIFY(!QTest::currentTestFailed());
    if (sent) {
        // Exactly the identity's form: the MAC as "AA:BB:CC:DD:EE:FF", the
        // device ID as the device writes it.
        const QString expected = road == NetSdkRoad ? QString::fromStdString(ownMac).toUpper()
                                                    : QString::fromStdString(ownId);
        QCOMPARE(received, QStringList{expected});
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(forger->snapshot().ip), newIp, 10000);
    } else {
        QVERIFY2(received.isEmpty(), qPrintable(QStringLiteral("sent: ") + received.join(QLatin1String(" | "))));
        QCOMPARE(forger->snapshot().ip, forgerBefore.ip);
    }
    QCOMPARE(row->statusOf(StatusSearch), status);
    if (status == DevStatusNoMacNothingSent)
        QCOMPARE(row->statusText(StatusSearch), LanguageTable::GetText(356));
    QVERIFY(!row->statusText(StatusSearch).isEmpty());
    const devicetrace::Received victimAfter = devicetrace::receivedBy(victim);
    QVERIFY2(victimAfter == victimBefore, qPrintable(victimBefore.text() + QStringLiteral(" -> ") + victimAfter.text()));
}

// The multi-update reaches a device by its device ID as the device writes it
// (its search answer's field), since the device compares the text it
// receives with its own byte for byte: devices whose IDs have lower-case
// letters move, and the reply that names them is theirs. A device the
// lists do not hold whose ID folds to the same form (written as the
// program would once have sent it, or in the folded form itself) receives
// nothing; where a search heard both, the gate sends nothing at all.
void TestNetworkChange::multiUpdateSendsTheDevicesOwnWriting_data()
{
    QTest::addColumn<QString>("own");      // how the device writes its ID
    QTest::addColumn<QString>("forger");   // how another device writes the same ID
    QTest::addColumn<bool>("forgerListed");
    QTest::newRow("lower case; another in upper case") << "lower" << "upper" << false;
    QTest::newRow("mixed case; another in the folded form") << "mixed" << "lower" << false;
    QTest::newRow("mixed case; another in upper case") << "mixed" << "upper" << false;
    QTest::newRow("a space inside; another in the folded form") << "space inside" << "lower" << false;
    QTest::newRow("mixed case; another in the folded form, listed too") << "mixed" << "lower" << true;
}

void TestNetworkChange::multiUpdateSendsTheDevicesOwnWriting()
{
    QFETCH(QString, own);
    QFETCH(QString, forger);
    QFETCH(bool, forgerListed);
    configure(0, protocolOf(WrapperRoad));
    const sim::DevicePtr device = addDevice();
    const sim::DevicePtr other = addDevice();
    QVERIFY(device && other);
    const std::string base = device->snapshot().devId;
    const std::string ownId = deviceIdWritten(base, own);
    const std::string otherId = deviceIdWritten(base, forger);
    QVERIFY(ownId != otherId && canonicalMac(QString::fromStdString(ownId)) == canonicalMac(QString::fromStdString(otherId)));
    device->withState([&](sim::DeviceState& s) { s.devId = ownId; return 0; });
    other->withState([&](sim::DeviceState& s) { s.devId = otherId; return 0; });
    const std::string oldIp = device->ip();
    DeviceInfo* row = found(device);
    QCOMPARE(QString::fromLatin1(row->record().szDevId), QString::fromStdString(ownId));
    QList<DeviceInfo*> listed{row};
    if (forgerListed)
        listed << found(other);
    const devicetrace::Received otherBefore = devicetrace::receivedBy(other);
    QString newIp;
    const QStringList received = changeAddressOf(row, listed, &newIp);
    QVERIFY(!QTest::currentTestFailed());
    if (forgerListed) {
        QVERIFY2(received.isEmpty(), qPrintable(QStringLiteral("sent: ") + received.join(QLatin1String(" | "))));
        QCOMPARE(row->statusOf(StatusSearch), int(DevStatusDeviceIdAtSeveralAddresses));
        QCOMPARE(device->ip(), oldIp);
    } else {
        QCOMPARE(received, QStringList{QString::fromStdString(ownId)});
        // The reply named the device as it was addressed: the row reads success.
        QCOMPARE(row->statusOf(StatusSearch), int(DevStatusMultiSuccess));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(device->ip()), newIp, 10000);
        QCOMPARE(row->ipText(), newIp);
    }
    const devicetrace::Received otherAfter = devicetrace::receivedBy(other);
    QVERIFY2(otherAfter == otherBefore, qPrintable(otherBefore.text() + QStringLiteral(" -> ") + otherAfter.text()));
}

namespace {

// Puts another device side in place of the fleet's multi-update for the
// scope of a test.
class UpdateSide
{
public:
    explicit UpdateSide(sim::WrapperHandler handler) : m_saved(sim::findWrapperMulti(sim::WrapperMulti::Update))
    {
        sim::registerWrapperMulti(sim::WrapperMulti::Update, std::move(handler));
    }
    ~UpdateSide() { sim::registerWrapperMulti(sim::WrapperMulti::Update, m_saved); }
    UpdateSide(const UpdateSide&) = delete;
    UpdateSide& operator=(const UpdateSide&) = delete;

private:
    sim::WrapperHandler m_saved;
};

} // namespace

// A reply counts as the device's only when its "dev id" is, byte for byte,
// the text the update sent: a "success" that names the device's ID in
// another writing (which the device would not answer to) comes from no
// device that took the change, and the row does not read it as a success.
void TestNetworkChange::replyInAnotherWritingIsNotTheDevices_data()
{
    QTest::addColumn<QString>("reply");   // how the reply writes the device's ID
    QTest::newRow("in the folded form") << "lower";
    QTest::newRow("in upper case") << "upper";
}

void TestNetworkChange::replyInAnotherWritingIsNotTheDevices()
{
    QFETCH(QString, reply);
    configure(0, protocolOf(WrapperRoad));
    const sim::DevicePtr device = addDevice();
    QVERIFY(device);
    const std::string base = device->snapshot().devId;
    const std::string ownId = deviceIdWritten(base, QStringLiteral("mixed"));
    device->withState([&](sim::DeviceState& s) { s.devId = ownId; return 0; });
    const std::string oldIp = device->ip();
    const devicetrace::Received before = devicetrace::receivedBy(device);
    DeviceInfo* row = found(device);
    DeviceInfoMng::GetInstance()->setSearched({row});
    store(row, Change{freeAddress(), 0, 0, QString(), QString(), 2});
    const std::string claimed = deviceIdWritten(base, reply);
    auto sent = std::make_shared<std::vector<std::string>>();
    auto sentMutex = std::make_shared<std::mutex>();
    {
        UpdateSide forged([claimed, sent, sentMutex](sim::Fleet&, const std::string& text) {
            Json::Value outer, inner;
            if (parseJson(text, &outer) && parseJson(outer["data"].asString(), &inner)) {
                std::lock_guard<std::mutex> lock(*sentMutex);
                sent->push_back(inner["device"][0]["id"].asString());
            }
            Json::Value answer(Json::objectValue);
            answer["dev id"] = claimed;
            answer["result"] = "success";
            return std::vector<sim::WrapperResult>{sim::WrapperResult{50, writeCompactJson(answer)}};
        });
        DeviceInfo::submitTask(&DeviceInfo::modifyNetworkTask, row);
        QTRY_VERIFY_WITH_TIMEOUT(m_search.doneCount() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!row->isInUse(), 10000);
    }
    DeviceInfoMng::GetInstance()->setSearched({});
    {
        std::lock_guard<std::mutex> lock(*sentMutex);
        QCOMPARE(*sent, std::vector<std::string>{ownId});
    }
    QCOMPARE(row->statusOf(StatusSearch), int(DevStatusMultiNoResponse));
    QCOMPARE(row->ipText(), QString::fromStdString(oldIp));
    QCOMPARE(device->ip(), oldIp);
    const devicetrace::Received after = devicetrace::receivedBy(device);
    QVERIFY2(after == before, qPrintable(before.text() + QStringLiteral(" -> ") + after.text()));
}

QTEST_MAIN(TestNetworkChange)
#include "tst_networkchange.moc"
