// The device object without a fleet: record layout and setSearchRecord per
// protocol, record accessors, status texts and slots, parameters, the road
// table, events, parseIpv4 and the device lists.
#include <cstring>

#include <QtTest>

#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "DeviceTestSupport.h"
#include "HttpClient.h"
#include "Ipv4.h"

using namespace testsupport;

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordLayout();
    void setSearchRecord_data();
    void setSearchRecord();
    void ipv6TextOnlyWhenFirstByteSet();
    void onvifRecordIsCleared();
    void channelCount_data();
    void channelCount();
    void deviceDateAndP2pText();
    void statusText_data();
    void statusText();
    void chainStatusNamesTheAddress();
    void doubtNamesAddressesInOrder();
    void rowIdentity_data();
    void rowIdentity();
    void deviceIdSentAsTheDeviceWritesIt_data();
    void deviceIdSentAsTheDeviceWritesIt();
    void searchTextsStayOutOfStatusAndLog();
    void heardOnlyIsNotListed_data();
    void heardOnlyIsNotListed();
    void doubtAtOneAddress_data();
    void doubtAtOneAddress();
    void moveTakesOnlyTheDeviceItWasSentTo_data();
    void moveTakesOnlyTheDeviceItWasSentTo();
    void doubtNoteIsBounded_data();
    void doubtNoteIsBounded();
    void setStatusSlot_data();
    void setStatusSlot();
    void versionMatch();
    void operationParams();
    void operationParamsKeepReportedStream_data();
    void operationParamsKeepReportedStream();
    void networkParamsKeepCurrentValues();
    void customFactoryInEdition40();
    void roadTable_data();
    void roadTable();
    void upgradeEventFromRecord();
    void event1023ClassesAreToldApart();
    void multiResultCodes_data();
    void multiResultCodes();
    void parseIpv4_data();
    void parseIpv4();
    void ipv4ToTextFits();
    void deviceListsReplaceAndSet();
    void replacedDeviceWaitsWhileHeld();

private:
    static SearchDevRsp sampleRecord();
    QTemporaryDir m_dir;
};

void TestDeviceInfo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 1);
}

SearchDevRsp TestDeviceInfo::sampleRecord()
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.szIp, "127.1.2.3");
    std::strcpy(r.szMask, "255.0.0.0");
    std::strcpy(r.szGateway, "127.0.0.1");
    std::strcpy(r.szDns1, "127.0.0.53");
    r.nMediaPort = 9000;
    r.nWebPort = 8080;
    r.nNetMode = 0;
    std::strcpy(r.szMac, "AA:BB:CC:00:11:22");
    std::strcpy(r.szP2PId, "P2P123");
    std::strcpy(r.szManufacturer, "Vorlan");
    std::strcpy(r.szDevId, "dev-id-1");
    std::strcpy(r.szDevKey, "dev-key-1");
    std::strcpy(r.szIpv6, "fe80::1");
    r.cAnalogChnNum = -1;
    r.nAnalogChnNum = 5;
    r.nChannelNum = 8;
    return r;
}

void TestDeviceInfo::recordLayout()
{
    QCOMPARE(sizeof(SearchDevRsp), size_t(632));
    QCOMPARE(offsetof(SearchDevRsp, szMac), size_t(240));
    QCOMPARE(offsetof(SearchDevRsp, ucNotActivated), size_t(364));
    QCOMPARE(offsetof(SearchDevRsp, szDevId), size_t(452));
    QCOMPARE(offsetof(SearchDevRsp, nAnalogChnNum), size_t(628));
}

void TestDeviceInfo::setSearchRecord_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("devId");
    QTest::addColumn<QString>("ipv6");
    QTest::addColumn<int>("analog");
    QTest::newRow("network SDK keeps its 452 bytes") << 1 << "127.1.2.3" << "" << "" << -1;
    QTest::newRow("SDK wrapper keeps all 632 bytes") << 0 << "127.1.2.3" << "dev-id-1" << "fe80::1" << 5;
}

void TestDeviceInfo::setSearchRecord()
{
    QFETCH(int, protocol);
    configure(0, protocol);
    const SearchDevRsp record = sampleRecord();
    DeviceInfo device;
    device.setSearchRecord(&record, false);
    QTEST(device.ipText(), "ip");
    QTEST(device.deviceIdText(), "devId");
    QTEST(device.ipv6Text, "ipv6");
    QTEST(int(device.record().nAnalogChnNum), "analog");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&device.record());
    if (protocol == 1) {
        for (int i = 452; i < 580; ++i)
            QCOMPARE(int(bytes[i]), 0);
    }
    QVERIFY(!device.foundByOnvif());
    configure(0, 1);
}

void TestDeviceInfo::ipv6TextOnlyWhenFirstByteSet()
{
    configure(0, 1);
    SearchDevRsp record = sampleRecord();
    record.ipv6[0] = 0;
    record.ipv6[1] = 0x20;
    DeviceInfo first;
    first.setSearchRecord(&record, false);
    QVERIFY(first.ipv6Text.isEmpty());

    std::memset(record.ipv6, 0, sizeof record.ipv6);
    record.ipv6[0] = 0x20;
    record.ipv6[1] = 0x01;
    record.ipv6[2] = 0x0d;
    record.ipv6[3] = 0xb8;
    DeviceInfo second;
    second.setSearchRecord(&record, false);
    QCOMPARE(second.ipv6Text, QStringLiteral("2001:0db8:0000:0000:0000:0000:0000:0000"));
}

void TestDeviceInfo::onvifRecordIsCleared()
{
    configure(0, 0);
    const SearchDevRsp record = sampleRecord();
    DeviceInfo device;
    device.setSearchRecord(&record, true);
    QVERIFY(device.foundByOnvif());
    QVERIFY(device.p2pIdText().isEmpty());
    QVERIFY(device.manufacture().isEmpty());
    QVERIFY(device.deviceIdText().isEmpty());
    QVERIFY(device.deviceKeyText().isEmpty());
    QCOMPARE(device.mediaPort(), 0);
    QCOMPARE(device.record().nNetMode, 2);
    QCOMPARE(device.ipText(), QStringLiteral("127.1.2.3"));
    configure(0, 1);
}

void TestDeviceInfo::channelCount_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sys");
    QTest::addColumn<int>("analog");
    QTest::addColumn<int>("expected");
    QTest::newRow("system count below channels") << 0 << 8 << 4 << 0 << 4;
    QTest::newRow("system count 0") << 0 << 8 << 0 << 0 << 8;
    QTest::newRow("system count equal") << 0 << 8 << 8 << 0 << 8;
    QTest::newRow("system count above") << 0 << 8 << 9 << 0 << 8;
    QTest::newRow("edition 43 analog") << 43 << 8 << 4 << 2 << 2;
    QTest::newRow("edition 43 no analog") << 43 << 8 << 4 << 0 << 4;
}

void TestDeviceInfo::channelCount()
{
    QFETCH(int, edition);
    QFETCH(int, channels);
    QFETCH(int, sys);
    QFETCH(int, analog);
    configure(edition, edition == 43 ? 0 : 1);
    DeviceInfo device;
    device.editRecord([&](SearchDevRsp& r) { r.nChannelNum = channels; });
    device.editRecord([&](SearchDevRsp& r) { r.nSysChannelNum = sys; });
    device.editRecord([&](SearchDevRsp& r) { r.nAnalogChnNum = analog; });
    QTEST(device.channelCount(), "expected");
    configure(0, 1);
}

void TestDeviceInfo::deviceDateAndP2pText()
{
    DeviceInfo device;
    device.editRecord([&](SearchDevRsp& r) { r.usYear = 2021; });
    device.editRecord([&](SearchDevRsp& r) { r.ucMonth = 3; });
    device.editRecord([&](SearchDevRsp& r) { r.ucDay = 7; });
    QCOMPARE(device.deviceDateText(), QStringLiteral("2021-3-7"));
    device.editRecord([&](SearchDevRsp& r) { r.ucMonth = 13; });
    QVERIFY(device.deviceDateText().isEmpty());
    device.editRecord([&](SearchDevRsp& r) { r.ucMonth = 3; });
    device.editRecord([&](SearchDevRsp& r) { r.ucDay = 0; });
    QVERIFY(device.deviceDateText().isEmpty());
    device.editRecord([&](SearchDevRsp& r) { r.ucDay = 7; });
    device.editRecord([&](SearchDevRsp& r) { r.usYear = 0; });
    QVERIFY(device.deviceDateText().isEmpty());

    device.editRecord([](SearchDevRsp& r) { std::strcpy(r.szP2PId, "-abc"); });
    QVERIFY(device.p2pIdText().isEmpty());
    device.editRecord([](SearchDevRsp& r) { std::strcpy(r.szP2PId, " abc"); });
    QVERIFY(device.p2pIdText().isEmpty());
    device.editRecord([](SearchDevRsp& r) { std::strcpy(r.szP2PId, "Zabc"); });
    QCOMPARE(device.p2pIdText(), QStringLiteral("Zabc"));

    device.editRecord([&](SearchDevRsp& r) { r.nNetMode = 4; });
    QCOMPARE(device.networkModeText(), QStringLiteral("T187"));
    device.editRecord([&](SearchDevRsp& r) { r.nNetMode = 9; });
    QCOMPARE(device.networkModeText(), QStringLiteral("T55"));
}

void TestDeviceInfo::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << -1 << "";
    QTest::newRow("session open") << 0 << "T15";
    QTest::newRow("waiting") << 4 << "T19";
    QTest::newRow("15") << 15 << "T30";
    QTest::newRow("16") << 16 << "T121";
    QTest::newRow("21") << 21 << "T141";
    QTest::newRow("42 shares 140") << 42 << "T140";
    QTest::newRow("30") << 30 << "T206";
    QTest::newRow("33") << 33 << "T75";
    QTest::newRow("48") << 48 << "T250";
    QTest::newRow("57") << 57 << "T263";
    QTest::newRow("69") << 69 << "T275";
    QTest::newRow("70") << 70 << "T280";
    QTest::newRow("73") << 73 << "T294";
    QTest::newRow("74") << 74 << "T293";
    QTest::newRow("75 empty") << 75 << "";
    QTest::newRow("77 empty") << 77 << "";
    QTest::newRow("80") << 80 << "T307";
    QTest::newRow("81") << 81 << "T318";
    QTest::newRow("82") << 82 << "T319";
    QTest::newRow("83") << 83 << "T320";
    QTest::newRow("84 no preset password") << 84 << "T323";
    QTest::newRow("85 other MAC at the address") << 85 << "T324";
    QTest::newRow("86 device ID at several addresses") << 86 << "T325";
    // The automatic upgrade's endings after its firmware went out.
    QTest::newRow("87") << 87 << "T326";
    QTest::newRow("88 restore's login failed") << 88 << "T327";
    QTest::newRow("89 time for the restore over") << 89 << "T328";
    QTest::newRow("90 login refused") << 90 << "T330";
    QTest::newRow("91 no answer") << 91 << "T331";
    QTest::newRow("92 device closed") << 92 << "T332";
    QTest::newRow("93 key mismatch") << 93 << "T333";
    QTest::newRow("94 no HTTPS answer") << 94 << "T334";
    QTest::newRow("95 pin store unusable") << 95 << "T335";
    QTest::newRow("96 login reply unreadable") << 96 << "T336";
    QTest::newRow("97 search heard too much") << 97 << "T337";
    QTest::newRow("98 empty") << 98 << "";
    // The login went out, the change that renews the key did not.
    QTest::newRow("99 login sent, firmware held back") << 99 << "T340";
    QTest::newRow("100 login sent, restore held back") << 100 << "T341";
    QTest::newRow("-2 empty") << -2 << "";
}

void TestDeviceInfo::statusText()
{
    QFETCH(int, status);
    DeviceInfo device;
    device.setStatus(status);
    QTEST(device.statusText(StatusCurrent), "text");
    QTEST(device.statusText(99), "text");   // outside 1..13: the current status
}

// The endings for a doubt about where the device is show the address (or
// addresses) in the place their text keeps for it, and after a text without
// one; each column keeps showing its own while the device takes other
// statuses.
void TestDeviceInfo::chainStatusNamesTheAddress()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile language(dir.filePath(QStringLiteral("texts.xml")));
    QVERIFY(language.open(QIODevice::WriteOnly));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Strings>\n";
    for (int i = 0; i <= 330; ++i)
        xml += i == 318   ? QByteArray("<string>claimed at %1, not restored</string>\n")
            : i == 326 ? QByteArray("<string>claimed at %1 (several), not restored</string>\n")
                       : "<string>T" + QByteArray::number(i) + "</string>\n";
    xml += "</Strings>\n";
    language.write(xml);
    language.close();
    LanguageTable::Create(language.fileName());
    DeviceInfo device;
    device.setOperation(OpUpgradeSearch);
    device.setAddressNote(QStringLiteral("127.0.0.9"));
    device.setStatus(DevStatusBackElsewhere);
    const QString placed = device.statusText(StatusAutoUpgrade);
    device.setOperation(OpReboot);
    device.setStatus(DevStatusRebooting);
    device.setStatusNote(DevStatusRebooting, QStringLiteral("a word of the reboot"));
    const QString kept = device.statusText(StatusAutoUpgrade);
    // Another page's work that ends for a doubt names its own addresses in
    // its own column; the automatic upgrade's column keeps its own.
    device.setOperation(OpUpgrade);
    device.setAddressNote(QStringLiteral("127.0.0.1, 127.0.0.2"));
    device.setStatus(DevStatusMacAtSeveralAddresses);
    const QString upgradeColumn = device.statusText(StatusUpgrade);
    const QString chainColumn = device.statusText(StatusAutoUpgrade);
    device.setOperation(OpUpgradeSearch);
    device.setAddressNote(QStringLiteral("127.0.0.9, 127.0.0.10"));
    device.setStatus(DevStatusMacAtSeveralAddresses);
    const QString appended = device.statusText(StatusAutoUpgrade);
    const QString upgradeKept = device.statusText(StatusUpgrade);
    // The chain's own ending for several addresses, after its firmware.
    device.setAddressNote(QStringLiteral("127.0.0.9, 127.0.0.11"));
    device.setStatus(DevStatusClaimedAtSeveralAddresses);
    const QString several = device.statusText(StatusAutoUpgrade);
    LanguageTable::Create(m_dir.filePath(QStringLiteral("texts.xml")));
    QCOMPARE(placed, QStringLiteral("claimed at 127.0.0.9, not restored"));
    QCOMPARE(kept, placed);
    QCOMPARE(upgradeColumn, QStringLiteral("T319: 127.0.0.1, 127.0.0.2"));
    QCOMPARE(chainColumn, placed);
    QCOMPARE(appended, QStringLiteral("T319: 127.0.0.9, 127.0.0.10"));
    QCOMPARE(upgradeKept, upgradeColumn);
    QCOMPARE(several, QStringLiteral("claimed at 127.0.0.9, 127.0.0.11 (several), not restored"));
}

// The addresses a MAC answered at are named once each, by number, whatever
// order the answers came in (so that two runs of one case read the same).
void TestDeviceInfo::doubtNamesAddressesInOrder()
{
    DeviceInfo device;
    device.editRecord([](SearchDevRsp& r) { std::strcpy(r.szMac, "AA:BB:CC:77:88:99"); });
    QString note, reason;
    const int status = device.sightingDoubt({"127.0.0.10", "127.0.0.9", "127.0.0.10", "127.0.0.200"}, &note, &reason);
    // The chain's ending after its firmware went out, not "nothing was sent".
    QCOMPARE(status, int(DevStatusClaimedAtSeveralAddresses));
    QCOMPARE(note, QStringLiteral("127.0.0.9, 127.0.0.10, 127.0.0.200"));
    QVERIFY2(reason.contains(note), qPrintable(reason));
}

namespace {

// A row as a search answer gives it: an address and a MAC field's bytes (and
// a device ID), as they came.
DeviceInfo* rowAt(const char* ip, const QByteArray& macField, const QByteArray& devId = QByteArray())
{
    auto* row = new DeviceInfo;
    row->editRecord([&](SearchDevRsp& r) {
        std::strcpy(r.szIp, ip);
        std::memcpy(r.szMac, macField.constData(), size_t(qMin(macField.size(), int(sizeof r.szMac))));
        std::memcpy(r.szDevId, devId.constData(), size_t(qMin(devId.size(), int(sizeof r.szDevId) - 1)));
    });
    return row;
}

// The lists hold these rows for the scope's life.
struct Listed {
    explicit Listed(const QList<DeviceInfo*>& rows)
        : rows(rows)
    {
        DeviceInfoMng::GetInstance()->setSearched(rows);
    }
    ~Listed()
    {
        DeviceInfoMng::GetInstance()->setSearched({});
        qDeleteAll(rows);
    }
    QList<DeviceInfo*> rows;
};

QByteArray fullWidth(const QByteArray& text)
{
    QString wide;
    for (char c : text)
        wide += QChar(0xFF00 + (c - 0x20));
    return wide.toUtf8();
}

} // namespace

void TestDeviceInfo::rowIdentity_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("listedHere");   // other rows at the row's address, each with its own MAC and device ID
    QTest::addColumn<QString>("mac");      // the row's identity's MAC; empty: none
    const QString own = QStringLiteral("0e:9a:7b:10:20:31");
    QTest::newRow("its own MAC, upper case and dashes") << QByteArray("0E-9A-7B-10-20-31") << 1 << own;
    QTest::newRow("its own MAC, twelve digits and spaces") << QByteArray(" 0e9a7b102031 ") << 1 << own;
    QTest::newRow("empty") << QByteArray() << 1 << QString();
    QTest::newRow("spaces only") << QByteArray("      ") << 1 << QString();
    QTest::newRow("control bytes only") << QByteArray("\x01\x02\x09\x1b\x7f") << 1 << QString();
    QTest::newRow("full-width look-alike") << fullWidth("0e9a7b102030") << 1 << QString();
    QTest::newRow("eleven digits") << QByteArray("0e:9a:7b:10:20:3") << 1 << QString();
    QTest::newRow("thirteen digits") << QByteArray("0e:9a:7b:10:20:301") << 1 << QString();
    QTest::newRow("printable text") << QByteArray("<b>not-a-mac</b> 0123456789abcdefgh") << 1 << QString();
    QTest::newRow("the listed MAC and a word") << QByteArray("0e:9a:7b:10:20:30 spare") << 1 << QString();
    QTest::newRow("empty, nobody else listed there") << QByteArray() << 0 << QString();
    QTest::newRow("empty, two MACs listed there") << QByteArray() << 2 << QString();
}

// Which device a row is: the MAC its field names in the one form; a field
// that does not read as a MAC names none, and the row takes nothing from
// another row listed at its address, neither its MAC nor its device ID: one
// row's identity names one device. Its pin key is its own MAC, else its
// address.
void TestDeviceInfo::rowIdentity()
{
    QFETCH(QByteArray, field);
    QFETCH(int, listedHere);
    QFETCH(QString, mac);
    QList<DeviceInfo*> rows{rowAt("127.0.0.10", field)};
    if (listedHere >= 1)
        rows << rowAt("127.0.0.10", "0e:9a:7b:10:20:30", "VD0030");
    if (listedHere >= 2)
        rows << rowAt("127.0.0.10", "0e:9a:7b:10:20:32", "VD0032");
    rows << rowAt("127.0.0.11", "0e:9a:7b:10:20:33", "VD0033");   // another address
    const Listed lists(rows);
    const DeviceInfo::Identity identity = rows.front()->identity();
    QCOMPARE(identity.mac, mac);
    QCOMPARE(identity.ip, QStringLiteral("127.0.0.10"));
    QCOMPARE(identity.deviceId, QString());
    QCOMPARE(HttpClient::pinKeyFor(identity.mac.toLatin1(), "127.0.0.10"),
             mac.isEmpty() ? QByteArray("127.0.0.10") : mac.toLatin1());
    // What the record itself names, and a job reads the same.
    QCOMPARE(rows.front()->ownIdentity().mac, mac);
    QCOMPARE(rows.front()->jobIdentity().mac, mac);
    QCOMPARE(rows.front()->jobIdentity().deviceId, QString());
    // The record changes through its setter only, and the identity with it.
    rows.front()->editRecord([](SearchDevRsp& r) { std::strcpy(r.szIp, "127.0.0.12"); });
    QCOMPARE(rows.front()->identity().ip, QStringLiteral("127.0.0.12"));
    QCOMPARE(rows.front()->identity().mac, mac);
}

void TestDeviceInfo::deviceIdSentAsTheDeviceWritesIt_data()
{
    QTest::addColumn<QByteArray>("field");   // the row's device ID field
    QTest::addColumn<QString>("judged");     // the device ID the gate judged; empty: the row's own
    QTest::addColumn<QByteArray>("sent");    // empty: nothing may be sent
    QTest::newRow("upper case") << QByteArray("VD7ACE00B1F2") << QString() << QByteArray("VD7ACE00B1F2");
    QTest::newRow("lower case") << QByteArray("vd7ace00b1f2") << QString() << QByteArray("vd7ace00b1f2");
    QTest::newRow("mixed case, spaces around it")
        << QByteArray("  vD7aCe00B1f2   ") << QString() << QByteArray("vD7aCe00B1f2");
    QTest::newRow("a space inside") << QByteArray("vd7a ce00b1f2") << QString() << QByteArray("vd7a ce00b1f2");
    QTest::newRow("spaces only") << QByteArray("      ") << QString() << QByteArray();
    QTest::newRow("control bytes only") << QByteArray("\x01\x02\x1b") << QString() << QByteArray();
    QTest::newRow("the field folds to another ID than the one judged")
        << QByteArray("vD7aCe00B1f2") << QStringLiteral("vd7ace00b1f3") << QByteArray();
    QTest::newRow("the field folds to the one judged")
        << QByteArray("vD7aCe00B1f2") << QStringLiteral("vd7ace00b1f2") << QByteArray("vD7aCe00B1f2");
}

// A call by device ID sends the device's own writing (the field, the spaces
// around it removed), and only where it folds to the device ID the gate
// judged.
void TestDeviceInfo::deviceIdSentAsTheDeviceWritesIt()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, judged);
    QFETCH(QByteArray, sent);
    const Listed lists({rowAt("127.0.0.30", "0e:9a:7b:10:20:50", field)});
    DeviceInfo::Identity identity = lists.rows.front()->identity();
    if (!judged.isEmpty())
        identity.deviceId = judged;
    QCOMPARE(identity.deviceIdToSend(), sent);
}

// What a search answer's text reaches: a row's status names another MAC at
// its address, and the log a device ID listed twice, in the one form only;
// a field that is no MAC puts nothing in a status at all.
void TestDeviceInfo::searchTextsStayOutOfStatusAndLog()
{
    const QByteArray junk("<b>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</b>");   // 35 printable bytes
    const QByteArray deviceId("VD\x1b[31mAB\x01" "CD42");
    const Listed lists({rowAt("127.0.0.20", "0e:9a:7b:10:20:40"), rowAt("127.0.0.20", junk),
                        rowAt("127.0.0.21", "0e:9a:7b:10:20:41"), rowAt("127.0.0.21", "0E-9A-7B-10-20-42 "),
                        rowAt("127.0.0.22", "0e:9a:7b:10:20:43", deviceId),
                        rowAt("127.0.0.23", "0e:9a:7b:10:20:44", deviceId)});
    // A row beside one that names no MAC: no doubt, and nothing of its text.
    DeviceInfo* beside = lists.rows.at(0);
    QVERIFY(!beside->endJobInDoubt(OpReboot));
    QVERIFY2(!beside->statusText(StatusReboot).contains(QLatin1String("AAAA")), qPrintable(beside->statusText(0)));
    // The row that names no MAC, beside another device: in doubt, and its
    // status and the log hold nothing of its field.
    DeviceInfo* junkRow = lists.rows.at(1);
    QTest::ignoreMessage(QtWarningMsg, "Nothing was sent to the device listed at 127.0.0.20: its answer names no "
                                       "MAC, and address 127.0.0.20 is listed or heard with MAC 0e:9a:7b:10:20:40.");
    QVERIFY(junkRow->endJobInDoubt(OpReboot));
    QCOMPARE(junkRow->status(), int(DevStatusNoMacOtherAtAddress));
    QCOMPARE(junkRow->statusText(StatusReboot), ZNAppSetting::GetText(354));
    QVERIFY(!ZNAppSetting::GetText(354).contains(QLatin1String("AAAA")));
    // Another MAC at the address: named in its one form.
    DeviceInfo* twice = lists.rows.at(2);
    QTest::ignoreMessage(QtWarningMsg, "Nothing was sent to the device listed at 127.0.0.21: address 127.0.0.21 is "
                                       "listed with MAC 0e:9a:7b:10:20:42.");
    QVERIFY(twice->endJobInDoubt(OpReboot));
    QCOMPARE(twice->status(), int(DevStatusOtherMacAtAddress));
    const QString shown = twice->statusText(StatusReboot);
    QVERIFY2(shown.contains(QLatin1String("0e:9a:7b:10:20:42")) && !shown.contains(QLatin1String("0E-9A")),
             qPrintable(shown));
    // A device ID listed at two addresses: logged in its one form, with no
    // control byte of the answer.
    QTest::ignoreMessage(QtWarningMsg, "Nothing was sent to the device listed at 127.0.0.22: device ID vd[31mabcd42 "
                                       "is listed at 127.0.0.22, 127.0.0.23.");
    QVERIFY(lists.rows.at(4)->endJobInDoubt(OpReboot));
    QCOMPARE(lists.rows.at(4)->status(), int(DevStatusDeviceIdAtSeveralAddresses));
    // The same where the answer's own text is asked about (the login page
    // and the panel ask with what the clicked row carries).
    const DeviceInfoMng::Doubt doubt =
        DeviceInfoMng::GetInstance()->doubtAbout(QStringLiteral("0E:9A:7B:10:20:43"), QStringLiteral("127.0.0.22"),
                                                 QString::fromLatin1(deviceId));
    QCOMPARE(doubt.status, int(DevStatusDeviceIdAtSeveralAddresses));
    QCOMPARE(doubt.reason, QStringLiteral("device ID vd[31mabcd42 is listed at 127.0.0.22, 127.0.0.23"));
}

void TestDeviceInfo::heardOnlyIsNotListed_data()
{
    // Rows and a search's answers as "address mac [device ID]"; the job runs
    // on the first row.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    const QString a = QStringLiteral("0e:9a:7b:10:20:50");
    const QString b = QStringLiteral("0e:9a:7b:10:20:51");
    QTest::newRow("MAC on two rows") << QStringList{"127.0.0.40 " + a, "127.0.0.41 " + a}
                                     << QStringList{"127.0.0.41 " + a} << int(DevStatusMacAtSeveralAddresses)
                                     << "T319";
    QTest::newRow("MAC heard at an address no row shows")
        << QStringList{"127.0.0.40 " + a} << QStringList{"127.0.0.41 " + a}
        << int(DevStatusMacHeardAtSeveralAddresses) << "T366";
    QTest::newRow("MAC heard where a row shows another")
        << QStringList{"127.0.0.40 " + a, "127.0.0.41 " + b} << QStringList{"127.0.0.41 " + a}
        << int(DevStatusMacHeardAtSeveralAddresses) << "T366";
    QTest::newRow("another MAC on a row at the address")
        << QStringList{"127.0.0.40 " + a, "127.0.0.40 " + b} << QStringList{} << int(DevStatusOtherMacAtAddress)
        << "T324";
    QTest::newRow("another MAC heard at the address")
        << QStringList{"127.0.0.40 " + a} << QStringList{"127.0.0.40 " + b} << int(DevStatusOtherMacHeardAtAddress)
        << "T367";
    QTest::newRow("device ID on two rows")
        << QStringList{"127.0.0.40 " + a + " VD0001", "127.0.0.41 " + b + " VD0001"} << QStringList{}
        << int(DevStatusDeviceIdAtSeveralAddresses) << "T325";
    QTest::newRow("device ID heard at an address no row shows")
        << QStringList{"127.0.0.40 " + a + " VD0001"} << QStringList{"127.0.0.41 " + b + " VD0001"}
        << int(DevStatusDeviceIdHeardAtSeveralAddresses) << "T368";
    QTest::newRow("another device ID with its MAC on a row at the address")
        << QStringList{"127.0.0.40 " + a + " VD0001", "127.0.0.40 " + a + " VD0002"} << QStringList{}
        << int(DevStatusOtherDeviceIdAtAddress) << "T355: vd0002";
    QTest::newRow("another device ID with its MAC heard at the address")
        << QStringList{"127.0.0.40 " + a + " VD0001"} << QStringList{"127.0.0.40 " + a + " VD0002"}
        << int(DevStatusOtherDeviceIdHeardAtAddress) << "T357: vd0002";
}

// The gate's refusal says "listed" only of what a row of the lists shows; an
// address (or another MAC) known only from a search's answer that no row
// shows is one that a search heard, and the tooltip's advice holds for both.
void TestDeviceInfo::heardOnlyIsNotListed()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, heard);
    QFETCH(int, status);
    QFETCH(QString, text);
    QList<DeviceInfo*> listed;
    for (const QString& row : qAsConst(rows)) {
        const QStringList parts = row.split(QLatin1Char(' '));
        listed.append(rowAt(parts.at(0).toLatin1().constData(), parts.at(1).toLatin1(),
                            parts.value(2).toLatin1()));
    }
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    const Listed scope(listed);
    // The point-to-point search heard them; its list itself stays empty.
    lists->replaceExtranet({});
    for (const QString& answer : qAsConst(heard)) {
        const QStringList parts = answer.split(QLatin1Char(' '));
        lists->hearAnswer(DeviceInfoMng::PointList, lists->identityOf(parts.at(1), parts.at(0), parts.value(2)));
    }
    lists->completeSearch(DeviceInfoMng::PointList);
    DeviceInfo* row = listed.front();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Nothing was sent to the device listed at ")));
    const bool ended = row->endJobInDoubt(OpReboot);
    lists->replaceExtranet({});
    QVERIFY(ended);
    QCOMPARE(row->statusOf(StatusReboot), status);
    const QString shown = row->statusText(StatusReboot);
    QVERIFY2(shown.startsWith(text), qPrintable(shown));
    QCOMPARE(DeviceInfo::adviceOfStatus(status), ZNAppSetting::GetText(350));
}

void TestDeviceInfo::doubtAtOneAddress_data()
{
    // Rows and a search's answers as "address mac [device ID]" ("-": a MAC
    // field that names no MAC); the job runs on the first row. status 0: the
    // job goes out.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("status");
    const QString a = QStringLiteral("0e:9a:7b:10:20:60");
    const QString b = QStringLiteral("0e:9a:7b:10:20:61");
    const QString at = QStringLiteral("127.0.0.60 ");
    const int noMac = DevStatusNoMacOtherAtAddress;
    QTest::newRow("no MAC, alone at its address") << QStringList{at + "- VD0001", "127.0.0.61 " + a}
                                                  << QStringList{} << 0;
    QTest::newRow("no MAC, listed by both searches") << QStringList{at + "- VD0001", at + "- VD0001"}
                                                     << QStringList{at + "- VD0001"} << 0;
    QTest::newRow("no MAC, a device listed at its address") << QStringList{at + "- VD0001", at + a + " VD0002"}
                                                            << QStringList{} << noMac;
    QTest::newRow("no MAC, a device heard at its address") << QStringList{at + "- VD0001"}
                                                           << QStringList{at + a + " VD0002"} << noMac;
    QTest::newRow("no MAC, a device with its device ID at its address")
        << QStringList{at + "- VD0001", at + a + " VD0001"} << QStringList{} << noMac;
    QTest::newRow("no MAC and no device ID, a device at its address") << QStringList{at + "-", at + a}
                                                                       << QStringList{} << noMac;
    QTest::newRow("no MAC, another device ID without a MAC at its address")
        << QStringList{at + "- VD0001", at + "- VD0002"} << QStringList{} << noMac;
    QTest::newRow("no MAC, two devices at its address") << QStringList{at + "-", at + a, at + b} << QStringList{}
                                                        << noMac;
    // A row with a MAC: an answer without one at its address names nothing
    // its jobs go by.
    QTest::newRow("its MAC, a host without a MAC and another device ID there")
        << QStringList{at + a + " VD0001", at + "- VD0002"} << QStringList{at + "- VD0002"} << 0;
    QTest::newRow("its MAC, a host without a MAC and its device ID there")
        << QStringList{at + a + " VD0001", at + "- VD0001"} << QStringList{} << 0;
    QTest::newRow("its MAC, and its MAC without a device ID there") << QStringList{at + a + " VD0001", at + a}
                                                                     << QStringList{} << 0;
    QTest::newRow("its MAC without a device ID, its MAC with one there") << QStringList{at + a, at + a + " VD0001"}
                                                                          << QStringList{} << 0;
    QTest::newRow("its MAC without a device ID, its MAC with two there")
        << QStringList{at + a, at + a + " VD0001", at + a + " VD0002"} << QStringList{}
        << int(DevStatusOtherDeviceIdAtAddress);
    QTest::newRow("its MAC, another device ID with its MAC there")
        << QStringList{at + a + " VD0001", at + a + " VD0002"} << QStringList{} << int(DevStatusOtherDeviceIdAtAddress);
    QTest::newRow("its MAC, another device ID with its MAC heard there")
        << QStringList{at + a + " VD0001"} << QStringList{at + a + " VD0002"}
        << int(DevStatusOtherDeviceIdHeardAtAddress);
    QTest::newRow("its MAC, another MAC with its device ID there")
        << QStringList{at + a + " VD0001", at + b + " VD0001"} << QStringList{} << int(DevStatusOtherMacAtAddress);
}

// One row's identity names one device: a row whose answer names no MAC takes
// nothing from another row, and where anything else is listed or heard at
// its address it is in doubt (the gate's words, the 350 advice), however its
// field reads; alone there it goes out. Two device IDs with one MAC at one
// address are a doubt, as two MACs are; an answer without a MAC is none for
// a row with one.
void TestDeviceInfo::doubtAtOneAddress()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, heard);
    QFETCH(int, status);
    auto record = [](const QString& text) {
        QStringList parts = text.split(QLatin1Char(' '));
        if (parts.value(1) == QLatin1String("-"))
            parts[1] = QStringLiteral("0e:9a:7b:10:20:60 spare");
        return parts;
    };
    QList<DeviceInfo*> listed;
    for (const QString& row : qAsConst(rows)) {
        const QStringList parts = record(row);
        listed.append(rowAt(parts.at(0).toLatin1().constData(), parts.at(1).toLatin1(), parts.value(2).toLatin1()));
    }
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    const Listed scope(listed);
    lists->replaceExtranet({});
    for (const QString& answer : qAsConst(heard)) {
        const QStringList parts = record(answer);
        lists->hearAnswer(DeviceInfoMng::PointList, lists->identityOf(parts.at(1), parts.at(0), parts.value(2)));
    }
    lists->completeSearch(DeviceInfoMng::PointList);
    DeviceInfo* row = listed.front();
    if (status)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Nothing was sent to the device listed at ")));
    const bool ended = row->endJobInDoubt(OpReboot);
    const DeviceInfo::Identity judged = row->jobIdentity();
    lists->replaceExtranet({});
    QCOMPARE(ended, status != 0);
    QCOMPARE(row->statusOf(StatusReboot), status ? status : -1);
    // The identity the job keeps is the row's own.
    QCOMPARE(judged.mac, row->ownIdentity().mac);
    QCOMPARE(judged.deviceId, row->ownIdentity().deviceId);
    if (!status)
        return;
    QCOMPARE(row->statusText(StatusReboot).section(QLatin1Char(':'), 0, 0),
             QStringLiteral("T%1").arg(DeviceInfo::textOfStatus(status)));
    QCOMPARE(DeviceInfo::adviceOfStatus(status), ZNAppSetting::GetText(350));
}

// The program's network change moved the device it was sent to: the rows
// and answers of that device follow, by what the change was sent by; a row
// that shares only the address and a MAC (or a device ID) with it but names
// another stays, and so does a row without a MAC where the change named one.
void TestDeviceInfo::moveTakesOnlyTheDeviceItWasSentTo_data()
{
    // Rows as "address mac [device ID]" ("-": no MAC); the first is the row
    // whose change went out, by its identity. moved: which other rows (by
    // number) took the new address.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("sentBy");
    QTest::addColumn<QList<int>>("moved");
    const QString v = QStringLiteral("0e:9a:7b:10:20:70");
    const QString at = QStringLiteral("127.0.0.70 ");
    // V's row, a host without a MAC, V without its device ID, V's MAC with
    // another device ID, V listed again, V's device ID without a MAC, V's
    // row at another address.
    const QStringList vScene{at + v + " VV0001", at + "- VG0001", at + v, at + v + " VX0001", at + v + " VV0001",
                             at + "- VV0001", "127.0.0.71 " + v + " VV0001"};
    QTest::newRow("V by its device ID") << vScene << int(DeviceInfoMng::SentByDeviceId) << QList<int>{2, 4, 5};
    QTest::newRow("V by its MAC") << vScene << int(DeviceInfoMng::SentByMac) << QList<int>{2, 3, 4};
    QTest::newRow("V at its address") << vScene << int(DeviceInfoMng::SentToAddress) << QList<int>{2, 4};
    // A host without a MAC at V's address, listed again.
    const QStringList gScene{at + "- VG0001", at + v + " VV0001", at + v, at + "- VG0001", at + "-"};
    QTest::newRow("a host without a MAC by its device ID") << gScene << int(DeviceInfoMng::SentByDeviceId)
                                                           << QList<int>{3};
    QTest::newRow("a host without a MAC at its address") << gScene << int(DeviceInfoMng::SentToAddress)
                                                         << QList<int>{3};
}

void TestDeviceInfo::moveTakesOnlyTheDeviceItWasSentTo()
{
    QFETCH(QStringList, rows);
    QFETCH(int, sentBy);
    QFETCH(QList<int>, moved);
    QList<DeviceInfo*> listed;
    for (const QString& row : qAsConst(rows)) {
        const QStringList parts = row.split(QLatin1Char(' '));
        const QByteArray field = parts.at(1) == QLatin1String("-") ? QByteArray() : parts.at(1).toLatin1();
        listed.append(rowAt(parts.at(0).toLatin1().constData(), field, parts.value(2).toLatin1()));
    }
    const Listed scope(listed);
    DeviceInfo* changed = listed.front();
    // As the network change's write-back: the identity the job was sent by,
    // then the record at its new address.
    const DeviceInfo::Identity sent = changed->jobIdentity();
    changed->editRecord([](SearchDevRsp& r) { std::strcpy(r.szIp, "127.0.0.79"); });
    DeviceInfoMng::GetInstance()->noteDeviceMoved(changed, sent, DeviceInfoMng::SentBy(sentBy));
    for (int i = 1; i < listed.size(); ++i) {
        const QString expected =
            moved.contains(i) ? QStringLiteral("127.0.0.79") : rows.at(i).section(QLatin1Char(' '), 0, 0);
        QVERIFY2(listed.at(i)->ipText() == expected,
                 qPrintable(QStringLiteral("row %1 (%2) is at %3").arg(i).arg(rows.at(i), listed.at(i)->ipText())));
    }
}

void TestDeviceInfo::doubtNoteIsBounded_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<bool>("leftOut");   // more answered than the chain kept
    QTest::addColumn<QString>("note");
    QTest::newRow("five") << 5 << false << "127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, 127.0.1.5";
    QTest::newRow("six") << 6 << false << "127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, 127.0.1.5, +1";
    QTest::newRow("two hundred") << 200 << false << "127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, 127.0.1.5, +195";
    QTest::newRow("sixteen kept, more left out")
        << 16 << true << QString::fromUtf8("127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, 127.0.1.5, +11\u2026");
}

// However many addresses claimed the MAC, the row names a few of them (by
// number) and counts the rest, as a search's notice does.
void TestDeviceInfo::doubtNoteIsBounded()
{
    QFETCH(int, addresses);
    QFETCH(bool, leftOut);
    DeviceInfo device;
    device.editRecord([](SearchDevRsp& r) { std::strcpy(r.szMac, "AA:BB:CC:77:88:9A"); });
    std::vector<std::string> answered;
    for (int i = addresses; i >= 1; --i)
        answered.push_back("127.0." + std::to_string(1 + (i - 1) / 250) + "." + std::to_string(1 + (i - 1) % 250));
    QString note, reason;
    QCOMPARE(device.sightingDoubt(answered, &note, &reason, leftOut), int(DevStatusClaimedAtSeveralAddresses));
    QTEST(note, "note");
    QVERIFY2(reason.contains(note), qPrintable(reason));
}

void TestDeviceInfo::setStatusSlot_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("slot");
    QTest::newRow("reboot from restore page") << int(OpRecoveryReboot) << int(StatusRecovery);
    QTest::newRow("renaming") << int(OpCustomFactory) << int(StatusRename);
    QTest::newRow("onvif query") << int(OpOnvifQueryNetwork) << int(StatusSearch);
    QTest::newRow("clock set") << int(OpSetTime) << int(StatusStream);
    QTest::newRow("upgrade search") << int(OpUpgradeSearch) << int(StatusAutoUpgrade);
    // The automatic upgrade's activation shows in the page's own column: a
    // refusal there ends the device's chain.
    QTest::newRow("auto activate") << int(OpAutoUpgradeActivate) << int(StatusAutoUpgrade);
    QTest::newRow("identity: no slot") << int(OpSetIdentity) << 0;
    QTest::newRow("none: no slot") << int(OpNone) << 0;
}

void TestDeviceInfo::setStatusSlot()
{
    QFETCH(int, operation);
    QFETCH(int, slot);
    DeviceInfo device;
    device.setOperation(operation);
    device.setStatus(33);
    QCOMPARE(device.status(), 33);
    for (int kind = 1; kind <= StatusSlotCount; ++kind)
        QCOMPARE(device.statusOf(kind), kind == slot ? 33 : -1);
}

void TestDeviceInfo::versionMatch()
{
    DeviceInfo device;
    QVERIFY(device.versionMatchText().isEmpty());
    device.targetVersion = QStringLiteral("V1.2a");
    QVERIFY(device.versionMatchText().isEmpty());
    device.queriedVersion = QStringLiteral("V1.2A");
    QCOMPARE(device.versionMatchText(), QStringLiteral("T147"));
    device.queriedVersion = QStringLiteral("V1.2a");
    QCOMPARE(device.versionMatchText(), QStringLiteral("T146"));

    device.setOperation(OpUpgrade);
    device.upgradePercent.store(45);
    device.setStatus(DevStatusUpgrading);
    QCOMPARE(device.statusText(StatusUpgrade), QStringLiteral("T2745"));
    device.upgradePercent.store(-1);
    QCOMPARE(device.statusText(StatusUpgrade), QStringLiteral("T27-1"));
}

void TestDeviceInfo::operationParams()
{
    configure(0, 1);
    DeviceInfo device;
    device.encodeIndex = 1;
    device.setOperationParams("u", "p", "n", "c", "25x", "h264", "1920*1080", 1, 3, 2048, 1);
    QCOMPARE(device.encodeIndex, 1);   // "h264" is not "H264"
    QCOMPARE(device.frameRate, 0);
    QCOMPARE(device.netSdkResolutionText, QStringLiteral("1920*1080"));
    QCOMPARE(device.streamToSend.bitrateLevel, 3);
    QCOMPARE(device.streamToSend.stream, 1);
    QVERIFY(device.streamEncodeText.isEmpty());
    device.setOperationParams("u", "p", "n", "c", "25", "H265+", "", 0, 0, 0, 0);
    QCOMPARE(device.encodeIndex, 4);
    QCOMPARE(device.frameRate, 25);

    configure(0, 0);
    DeviceInfo http;
    http.setOperationParams("u", "p", "n", "c", "30", "H265", "2560*1440", 2, 7, 4096, 1);
    QCOMPARE(http.streamToSend.frameRate, QStringLiteral("30"));
    QCOMPARE(http.streamToSend.encode, QStringLiteral("H265"));
    QCOMPARE(http.streamToSend.resolution, QStringLiteral("2560*1440"));
    QCOMPARE(http.streamToSend.stream, 2);
    QCOMPARE(http.streamToSend.bitrate, 4096);
    QCOMPARE(http.streamToSend.customBitrate, 1);
    QCOMPARE(http.frameRate, 0);   // the network SDK's fields are not written on this road
    QCOMPARE(http.loginUser, QStringLiteral("u"));
    configure(0, 1);
}

// The parameters of an action are what a job sends; what the device last
// reported, and its row shows, stays as it was on either road.
void TestDeviceInfo::operationParamsKeepReportedStream_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("device API") << 0;
}

void TestDeviceInfo::operationParamsKeepReportedStream()
{
    QFETCH(int, protocol);
    configure(0, protocol);
    DeviceInfo device;
    device.streamIndex = 1;
    device.streamFrameRateText = QStringLiteral("12");
    device.streamEncodeText = QStringLiteral("H264");
    device.streamResolutionText = QStringLiteral("1920*1080");
    device.streamBitrate = 1200;
    device.streamCustomBitrate = 1;
    device.streamBitrateLevel = 5;
    // Another page's login, then a set of other values.
    device.setOperationParams("u", "p", {}, {}, {}, {}, {}, 0, 0, 0, 0);
    device.setOperationParams("u", "p", {}, {}, "30", "H265", "2560*1440", 0, 2, 6144, 1);
    QCOMPARE(device.streamIndex, 1);
    QCOMPARE(device.streamFrameRateText, QStringLiteral("12"));
    QCOMPARE(device.streamEncodeText, QStringLiteral("H264"));
    QCOMPARE(device.streamResolutionText, QStringLiteral("1920*1080"));
    QCOMPARE(device.streamBitrate, 1200);
    QCOMPARE(device.streamCustomBitrate, 1);
    QCOMPARE(device.streamBitrateLevel, 5);
    QCOMPARE(device.streamToSend.resolution, QStringLiteral("2560*1440"));
    configure(0, 1);
}

void TestDeviceInfo::networkParamsKeepCurrentValues()
{
    configure(0, 1);
    SearchDevRsp record = sampleRecord();
    DeviceInfo device;
    device.setSearchRecord(&record, false);
    device.setNetworkParams(QString(), 0, 0, QString(), QString(), 0, QString(), "127.0.0.9");
    QCOMPARE(device.newIp, QStringLiteral("127.1.2.3"));
    QCOMPARE(int(device.newMediaPort), 9000);
    QCOMPARE(int(device.newWebPort), 8080);
    QCOMPARE(device.newMask, QStringLiteral("255.0.0.0"));
    QCOMPARE(device.newDns1, QStringLiteral("127.0.0.53"));
    QCOMPARE(device.newDns2, QStringLiteral("127.0.0.9"));
    QCOMPARE(device.addressMode, 0);

    configure(0, 0);
    DeviceInfo wrapper;
    wrapper.setSearchRecord(&record, false);
    wrapper.setNetworkParams("127.1.2.4", 0, 81, QString(), QString(), 2, QString(), QString());
    QCOMPARE(wrapper.multiUpdateWebPort, 81);
    QCOMPARE(int(wrapper.newWebPort), 0);
    wrapper.setAddressParams("127.1.2.4", 0, 80, QString(), QString(), 2);
    QCOMPARE(int(wrapper.newWebPort), 80);
    configure(0, 1);
}

void TestDeviceInfo::customFactoryInEdition40()
{
    configure(40, 1);
    DeviceInfo device;
    device.setCustomFactoryParams("admin", "pw", QStringLiteral("Cam\u4e2d"), QStringLiteral("IPC"));
    // Kept as typed (UTF-8): edition 40 renames over the device API.
    QCOMPARE(QByteArray::fromStdString(device.customDeviceName), QByteArray("Cam\xe4\xb8\xad"));
    QCOMPARE(QByteArray::fromStdString(device.customDeviceType), QByteArray("IPC"));
    configure(0, 1);
}

void TestDeviceInfo::roadTable_data()
{
    QTest::addColumn<bool>("onvif");
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("road");
    QTest::newRow("onvif, edition 43, protocol 0") << true << 43 << 0 << int(RoadOnvif);
    QTest::newRow("onvif, edition 0, protocol 1") << true << 0 << 1 << int(RoadOnvif);
    QTest::newRow("edition 0, protocol 1") << false << 0 << 1 << int(RoadNetSdk);
    QTest::newRow("edition 0, protocol 0") << false << 0 << 0 << int(RoadWrapper);
    QTest::newRow("edition 43, protocol 1") << false << 43 << 1 << int(RoadWrapper);
    QTest::newRow("edition 44, protocol 1") << false << 44 << 1 << int(RoadWrapper);
    QTest::newRow("edition 53, protocol 1") << false << 53 << 1 << int(RoadNetSdk);
}

void TestDeviceInfo::roadTable()
{
    QFETCH(bool, onvif);
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QTEST(deviceRoadFor(onvif, edition, protocol), "road");
    QCOMPARE(int(protocolTypeByte(53)), 15);
    QCOMPARE(int(protocolTypeByte(56)), 0);
    QCOMPARE(int(upgradeSearchTypeCode(56)), 0);
    QCOMPARE(oemTypeCode(44), QStringLiteral("B52"));
    QCOMPARE(oemTypeCode(3), QStringLiteral("default"));
}

void TestDeviceInfo::upgradeEventFromRecord()
{
    unsigned char record[16] = {};
    const int32_t extra = 77;
    std::memcpy(record + 4, &extra, 4);
    record[8] = 0xFE;   // -2
    record[9] = 45;
    QUpgradeEvent fromRecord(AutoUpgradeResult, 402, record);
    QCOMPARE(fromRecord.code(), -2);
    QCOMPARE(fromRecord.value(), 45);
    QCOMPARE(fromRecord.extra(), 77);
    QUpgradeEvent plain(UpgradeResult, 394, reinterpret_cast<void*>(intptr_t(60)));
    QCOMPARE(plain.code(), 394);
    QCOMPARE(plain.value(), 60);
    QCOMPARE(plain.extra(), -1);
}

void TestDeviceInfo::event1023ClassesAreToldApart()
{
    QMultiEvent multi(NetworkUpdateResult, MultiNeedAuth);
    QUpgradeEvent other(NetworkUpdateResult, MultiNoResponse);
    QVERIFY(asMultiEvent(&multi));
    QVERIFY(!asUpgradeEvent(&multi));
    QVERIFY(asUpgradeEvent(&other));
    QVERIFY(!asMultiEvent(&other));
    QCOMPARE(deviceEventCode(&multi), int(MultiNeedAuth));
    QCOMPARE(deviceEventCode(&other), int(MultiNoResponse));
    QEvent plain{QEvent::Type(NetworkUpdateResult)};
    QCOMPARE(deviceEventCode(&plain, -7), -7);
}

void TestDeviceInfo::multiResultCodes_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("activate");
    QTest::addColumn<int>("curStatus");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("success") << "success" << true << -1 << 11000 << 57;
    QTest::newRow("update failed on activate") << "update failed" << true << -1 << 11011 << 68;
    QTest::newRow("ipc rule on update") << "ipc rule not met" << false << -1 << 11011 << 68;
    QTest::newRow("ipc rule on activate") << "ipc rule not met" << true << -1 << 11013 << 70;
    QTest::newRow("first need auth") << "need auth" << false << 4 << 11009 << 66;
    QTest::newRow("need auth again") << "need auth" << false << 66 << 11012 << 69;
    QTest::newRow("case matters") << "Success" << false << -1 << 11011 << 68;
}

void TestDeviceInfo::multiResultCodes()
{
    QFETCH(QString, result);
    QFETCH(bool, activate);
    QFETCH(int, curStatus);
    const int code = DeviceInfo::multiResultCode(result.toStdString(), activate, curStatus);
    QTEST(code, "code");
    QTEST(DeviceInfo::statusOfMultiResult(code), "status");
}

void TestDeviceInfo::parseIpv4_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("zero") << "0.0.0.0" << true << 0u;
    QTest::newRow("broadcast") << "255.255.255.255" << true << 0xFFFFFFFFu;
    QTest::newRow("10.0.0.1") << "10.0.0.1" << true << 0x0A000001u;
    QTest::newRow("256") << "256.1.1.1" << false << 0u;
    QTest::newRow("leading zero") << "01.2.3.4" << false << 0u;
    QTest::newRow("three parts") << "1.2.3" << false << 0u;
    QTest::newRow("trailing dot") << "1.2.3.4." << false << 0u;
    QTest::newRow("double dot") << "1..2.3" << false << 0u;
    QTest::newRow("leading dot") << ".1.2.3" << false << 0u;
    QTest::newRow("five parts") << "1.2.3.4.5" << false << 0u;
    QTest::newRow("blank") << "1.2.3. 4" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("non-ascii digit") << QString::fromUtf8("1.2.3.\xd9\xa4") << false << 0u;
}

void TestDeviceInfo::parseIpv4()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    unsigned char out[4] = {9, 9, 9, 9};
    QCOMPARE(::parseIpv4(text, out) != 0, ok);
    if (!ok) {
        QCOMPARE(int(out[0]), 9);   // untouched on failure
        return;
    }
    quint32 parsed = 0;
    QVERIFY(ipv4Value(text, &parsed));
    QCOMPARE(parsed, value);
}

void TestDeviceInfo::ipv4ToTextFits()
{
    const unsigned char bytes[4] = {255, 255, 255, 255};
    char dest[16];
    std::memset(dest, 'x', sizeof dest);
    QVERIFY(ipv4ToText(bytes, dest, 16) == dest);
    QCOMPARE(QByteArray(dest), QByteArray("255.255.255.255"));
    char small[15];
    std::memset(small, 'x', sizeof small);
    QVERIFY(!ipv4ToText(bytes, small, sizeof small));
    QCOMPARE(small[0], 'x');
}

void TestDeviceInfo::deviceListsReplaceAndSet()
{
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    QPointer<DeviceInfo> a = new DeviceInfo;
    QPointer<DeviceInfo> b = new DeviceInfo;
    QPointer<DeviceInfo> x = new DeviceInfo;
    mng->setSearched({a, b});
    mng->setExtranet({x});
    mng->setSearched(mng->searchedDevices());
    QCOMPARE(mng->searchedDevices().size(), 2);

    a->setOperation(OpReboot);
    a->setStatus(33);
    x->setStatus(5);
    mng->resetAllStatus();
    QCOMPARE(a->status(), -1);
    QCOMPARE(a->statusOf(StatusReboot), -1);
    QCOMPARE(x->status(), 5);   // the point-to-point list is not touched

    mng->replaceSearched({});
    QVERIFY(mng->searchedDevices().isEmpty());
    QVERIFY(a.isNull());
    QVERIFY(b.isNull());
    QVERIFY(!x.isNull());
    mng->replaceExtranet({});
    QVERIFY(x.isNull());
}

void TestDeviceInfo::replacedDeviceWaitsWhileHeld()
{
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    QPointer<DeviceInfo> held = new DeviceInfo;
    QPointer<DeviceInfo> busy = new DeviceInfo;
    mng->setSearched({held, busy});
    auto* ref = new DeviceRef(held);
    busy->setBusy(true);
    mng->replaceSearched({});
    QVERIFY(!held.isNull());
    QVERIFY(!busy.isNull());
    QCOMPARE(mng->pendingDeletionCount(), 2);
    delete ref;
    QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), 5000);
    QVERIFY(!busy.isNull());
    busy->setBusy(false);
    QTRY_VERIFY_WITH_TIMEOUT(busy.isNull(), 5000);
    QCOMPARE(mng->pendingDeletionCount(), 0);
}

QTEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
