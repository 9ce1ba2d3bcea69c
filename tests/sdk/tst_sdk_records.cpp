// Byte layout of the SDK records without pointers, and what the devices write into them.
#include "KTNet.h"
#include "KTOnvifs.h"
#include "SearchRecords.h"

#include <QTest>

#include <cstring>

// Qt Test runs each private slot as one test function. A slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class SdkRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a sizeof or offsetof value measured on the real struct with the byte position
    // the devices expect, so one row fails per field that has moved.
    void layout_data();
    void layout();
    void searchRecordBytes();
    void wrapperPartOnlyFromWrapper();
    void onvifRecordKeepsOnlyItsPart();
    void deviceInfoBytes();
};

void SdkRecordsTest::layout_data()
{
    QTest::addColumn<int>("actual");
    QTest::addColumn<int>("expected");
    // Sizes.
    QTest::newRow("SearchDevRsp size") << int(sizeof(SearchDevRsp)) << 632;
    QTest::newRow("KTNetDevInfo size") << int(sizeof(KTNetDevInfo)) << 1232;
    QTest::newRow("KTNetNewDevInfo size") << int(sizeof(KTNetNewDevInfo)) << 744;
    QTest::newRow("KTNetParamImportRecord size") << int(sizeof(KTNetParamImportRecord)) << 393256;
    QTest::newRow("KTOnvifNetworkRecord size") << int(sizeof(KTOnvifNetworkRecord)) << 460;
    QTest::newRow("KTNetPtzParam size") << int(sizeof(KTNetPtzParam)) << 44;
    // 452 is also the offset of szDevId, so the network SDK part of the search record ends exactly
    // where the dev id field begins.
    QTest::newRow("network SDK part") << int(kNetSdkSearchRecordSize) << 452;
    // SearchDevRsp offsets.
    QTest::newRow("host name") << int(offsetof(SearchDevRsp, szHostName)) << 16;
    QTest::newRow("mask") << int(offsetof(SearchDevRsp, szMask)) << 52;
    QTest::newRow("gateway") << int(offsetof(SearchDevRsp, szGateway)) << 68;
    QTest::newRow("dns1") << int(offsetof(SearchDevRsp, szDns1)) << 84;
    QTest::newRow("dns2") << int(offsetof(SearchDevRsp, szDns2)) << 100;
    QTest::newRow("media port") << int(offsetof(SearchDevRsp, nMediaPort)) << 116;
    QTest::newRow("web port") << int(offsetof(SearchDevRsp, nWebPort)) << 120;
    QTest::newRow("net mode") << int(offsetof(SearchDevRsp, nNetMode)) << 124;
    QTest::newRow("type text") << int(offsetof(SearchDevRsp, szDevType)) << 128;
    // 156 follows the 28-byte type text at 128, and 156 is not a multiple of 8, so the 64-bit type
    // code is not naturally aligned in this record.
    QTest::newRow("type code") << int(offsetof(SearchDevRsp, ullDevType)) << 156;
    QTest::newRow("software") << int(offsetof(SearchDevRsp, szSoftVer)) << 164;
    QTest::newRow("device number") << int(offsetof(SearchDevRsp, nDevNo)) << 200;
    QTest::newRow("device name") << int(offsetof(SearchDevRsp, szDevName)) << 204;
    QTest::newRow("mac") << int(offsetof(SearchDevRsp, szMac)) << 240;
    QTest::newRow("channels") << int(offsetof(SearchDevRsp, nChannelNum)) << 276;
    QTest::newRow("protocol version") << int(offsetof(SearchDevRsp, ucProtocolVer)) << 280;
    QTest::newRow("net interface") << int(offsetof(SearchDevRsp, ucNetInterface)) << 281;
    QTest::newRow("p2p id") << int(offsetof(SearchDevRsp, szP2PId)) << 282;
    QTest::newRow("manufacturer") << int(offsetof(SearchDevRsp, szManufacturer)) << 320;
    QTest::newRow("rtsp port") << int(offsetof(SearchDevRsp, usRtspPort)) << 352;
    QTest::newRow("sdk analog channels") << int(offsetof(SearchDevRsp, cAnalogChnNum)) << 354;
    QTest::newRow("year") << int(offsetof(SearchDevRsp, usYear)) << 356;
    QTest::newRow("month") << int(offsetof(SearchDevRsp, ucMonth)) << 358;
    QTest::newRow("day") << int(offsetof(SearchDevRsp, ucDay)) << 359;
    QTest::newRow("not activated") << int(offsetof(SearchDevRsp, ucNotActivated)) << 364;
    QTest::newRow("alarm in") << int(offsetof(SearchDevRsp, ucAlarmInNum)) << 365;
    QTest::newRow("alarm out") << int(offsetof(SearchDevRsp, ucAlarmOutNum)) << 366;
    QTest::newRow("talk") << int(offsetof(SearchDevRsp, ucTalk)) << 367;
    QTest::newRow("system channels") << int(offsetof(SearchDevRsp, nSysChannelNum)) << 392;
    QTest::newRow("serial") << int(offsetof(SearchDevRsp, szSerialNo)) << 396;
    QTest::newRow("ipv6 binary") << int(offsetof(SearchDevRsp, ipv6)) << 428;
    QTest::newRow("dev id") << int(offsetof(SearchDevRsp, szDevId)) << 452;
    QTest::newRow("dev key") << int(offsetof(SearchDevRsp, szDevKey)) << 516;
    QTest::newRow("ipv6 text") << int(offsetof(SearchDevRsp, szIpv6)) << 580;
    QTest::newRow("analog channels") << int(offsetof(SearchDevRsp, nAnalogChnNum)) << 628;
    // Device information block.
    QTest::newRow("info feature flags") << int(offsetof(KTNetDevInfo, featureFlags)) << 228;
    QTest::newRow("info device class") << int(offsetof(KTNetDevInfo, devClass)) << 234;
    QTest::newRow("info ext features") << int(offsetof(KTNetDevInfo, extFeatures)) << 416;
    QTest::newRow("info capabilities") << int(offsetof(KTNetDevInfo, capabilities)) << 552;
    // Network change record.
    QTest::newRow("change user") << int(offsetof(KTNetNewDevInfo, user)) << 16;
    QTest::newRow("change password") << int(offsetof(KTNetNewDevInfo, password)) << 80;
    QTest::newRow("change current ip") << int(offsetof(KTNetNewDevInfo, currentIp)) << 144;
    QTest::newRow("change new ip") << int(offsetof(KTNetNewDevInfo, newIp)) << 148;
    QTest::newRow("change mask") << int(offsetof(KTNetNewDevInfo, mask)) << 152;
    QTest::newRow("change gateway") << int(offsetof(KTNetNewDevInfo, gateway)) << 156;
    QTest::newRow("change dns1") << int(offsetof(KTNetNewDevInfo, dns1)) << 160;
    QTest::newRow("change dns2") << int(offsetof(KTNetNewDevInfo, dns2)) << 164;
    QTest::newRow("change mac") << int(offsetof(KTNetNewDevInfo, mac)) << 168;
    QTest::newRow("change type code") << int(offsetof(KTNetNewDevInfo, devType)) << 208;
    QTest::newRow("change media port") << int(offsetof(KTNetNewDevInfo, mediaPort)) << 216;
    QTest::newRow("change web port") << int(offsetof(KTNetNewDevInfo, webPort)) << 220;
    QTest::newRow("change mode") << int(offsetof(KTNetNewDevInfo, netMode)) << 224;
    QTest::newRow("change flag") << int(offsetof(KTNetNewDevInfo, flag)) << 225;
    // Import record, ONVIF network record, upgrade progress record.
    QTest::newRow("import name") << int(offsetof(KTNetParamImportRecord, name)) << 8;
    QTest::newRow("import data") << int(offsetof(KTNetParamImportRecord, data)) << 40;
    QTest::newRow("onvif ip") << int(offsetof(KTOnvifNetworkRecord, ip)) << 4;
    QTest::newRow("onvif mask") << int(offsetof(KTOnvifNetworkRecord, mask)) << 8;
    QTest::newRow("onvif gateway") << int(offsetof(KTOnvifNetworkRecord, gateway)) << 12;
    QTest::newRow("onvif web port") << int(offsetof(KTOnvifNetworkRecord, webPort)) << 20;
    QTest::newRow("onvif mode") << int(offsetof(KTOnvifNetworkRecord, netMode)) << 24;
    // These three rows check only offsets, not the size, of the upgrade progress record. The code
    // and value fields are single adjacent bytes at 8 and 9.
    QTest::newRow("progress extra") << int(offsetof(KTNetUpgradeProgress, extra)) << 4;
    QTest::newRow("progress code") << int(offsetof(KTNetUpgradeProgress, code)) << 8;
    QTest::newRow("progress value") << int(offsetof(KTNetUpgradeProgress, value)) << 9;
}

// Runs once per row from layout_data. QFETCH reads that row's two int columns by name.
void SdkRecordsTest::layout()
{
    QFETCH(int, actual);
    QFETCH(int, expected);
    QCOMPARE(actual, expected);
}

namespace {

// Fills every field with a distinct, nonzero or otherwise recognisable value, so each byte check
// in the tests below can tell its field apart from zero fill or from a neighbour.
sim::DeviceState sampleDevice()
{
    sim::DeviceState s;
    s.ip = "127.9.1.2";
    s.hostName = "host-a";
    s.mask = "255.255.0.0";
    s.gateway = "127.9.0.1";
    s.dns1 = "127.0.0.53";
    s.dns2 = "127.0.0.54";
    s.mediaPort = 9001;
    s.webPort = 8080;
    s.netMode = 0;
    s.typeText = "NVR-16";
    s.typeCode = 0x0000040000000002ULL;
    s.software = "V5.2.1 build 240110";
    s.devNo = 7;
    s.deviceName = "Back door";
    s.mac = "02:4B:00:11:22:33";
    s.channels = 16;
    s.protocolVersion = 3;
    s.netInterface = 1;
    s.p2pId = "P2PABC";
    s.manufacturer = "Vorlan";
    s.rtspPort = 10554;
    // -1 checks sign handling in two places: the one-byte field at 354 and the 32-bit field at 628
    // both must read back as -1.
    s.analogChannels = -1;
    s.year = 2024;
    s.month = 1;
    s.day = 10;
    // The record stores the opposite flag: searchRecordBytes expects byte 364 ("not activated") to
    // be 1 for this false.
    s.activated = false;
    s.alarmIn = 4;
    s.alarmOut = 2;
    s.twoWayTalk = true;
    s.sysChannels = 8;
    s.serial = "SN123";
    s.ipv6 = "2001:db8::1";
    s.devId = "VD0001";
    s.devKey = "KEY0001";
    return s;
}

// Copies through memcpy instead of casting the pointer, because fields such as the uint64 at 156
// are not aligned for their type. The copy also avoids reading the buffer through a pointer of
// another type.
template <class T>
T at(const unsigned char* bytes, int offset)
{
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// Reads up to the first NUL byte. The result is correct only if the filled field is terminated
// within its bounds; otherwise the text runs on into the next field.
QByteArray text(const unsigned char* bytes, int offset)
{
    return QByteArray(reinterpret_cast<const char*>(bytes + offset));
}

} // namespace

// Checks raw byte offsets rather than struct member names, so the expectations hold even if a
// member is renamed. The true argument makes the fill write the part from 452 onward as well.
void SdkRecordsTest::searchRecordBytes()
{
    SearchDevRsp record;
    sim::fillSearchRecord(sampleDevice(), &record, true);
    const auto* b = reinterpret_cast<const unsigned char*>(&record);
    QCOMPARE(text(b, 0), QByteArray("127.9.1.2"));
    QCOMPARE(text(b, 16), QByteArray("host-a"));
    QCOMPARE(text(b, 52), QByteArray("255.255.0.0"));
    QCOMPARE(text(b, 84), QByteArray("127.0.0.53"));
    QCOMPARE(at<int32_t>(b, 116), 9001);
    QCOMPARE(at<int32_t>(b, 120), 8080);
    QCOMPARE(at<int32_t>(b, 124), 0);
    QCOMPARE(text(b, 128), QByteArray("NVR-16"));
    QCOMPARE(at<uint64_t>(b, 156), 0x0000040000000002ULL);
    QCOMPARE(text(b, 164), QByteArray("V5.2.1 build 240110"));
    QCOMPARE(at<int32_t>(b, 200), 7);
    QCOMPARE(text(b, 204), QByteArray("Back door"));
    QCOMPARE(text(b, 240), QByteArray("02:4B:00:11:22:33"));
    QCOMPARE(at<int32_t>(b, 276), 16);
    QCOMPARE(int(b[280]), 3);
    QCOMPARE(int(b[281]), 1);
    QCOMPARE(text(b, 282), QByteArray("P2PABC"));
    QCOMPARE(text(b, 320), QByteArray("Vorlan"));
    QCOMPARE(at<uint16_t>(b, 352), uint16_t(10554));
    QCOMPARE(int(at<int8_t>(b, 354)), -1);
    QCOMPARE(at<uint16_t>(b, 356), uint16_t(2024));
    QCOMPARE(int(b[358]), 1);
    QCOMPARE(int(b[359]), 10);
    QCOMPARE(int(b[364]), 1);
    QCOMPARE(int(b[365]), 4);
    QCOMPARE(int(b[366]), 2);
    QCOMPARE(int(b[367]), 1);
    QCOMPARE(at<int32_t>(b, 392), 8);
    QCOMPARE(text(b, 396), QByteArray("SN123"));
    // 2001:db8::1 in binary is 20 01 0d b8, then zeros, then 00 01. The first two bytes and the
    // sixteenth (428 + 15 = 443) confirm the 16-byte binary address starts at 428.
    QCOMPARE(int(b[428]), 0x20);
    QCOMPARE(int(b[429]), 0x01);
    QCOMPARE(int(b[443]), 0x01);
    QCOMPARE(text(b, 452), QByteArray("VD0001"));
    QCOMPARE(text(b, 516), QByteArray("KEY0001"));
    QCOMPARE(text(b, 580), QByteArray("2001:db8::1"));
    QCOMPARE(at<int32_t>(b, 628), -1);
}

// With false, the tail from 452 up to the record size of 632 must come out zero, even though every
// byte was first set to 0xEE. The fill must therefore clear that tail, not merely skip it.
void SdkRecordsTest::wrapperPartOnlyFromWrapper()
{
    SearchDevRsp record;
    // The 0xEE prefill makes any byte the fill leaves untouched show up as nonzero.
    std::memset(&record, 0xEE, sizeof record);
    sim::DeviceState s = sampleDevice();
    s.deviceName = std::string(80, 'N');   // longer than its field: cut, still terminated
    sim::fillSearchRecord(s, &record, false);
    const auto* b = reinterpret_cast<const unsigned char*>(&record);
    for (int i = 452; i < 632; ++i)
        QVERIFY2(b[i] == 0, qPrintable(QString("byte %1").arg(i)));
    // The name field spans 204 to 239, since mac starts at 240, giving 36 bytes. The 80 'N's are
    // cut to 35 characters plus a terminating NUL at 239.
    QCOMPARE(text(b, 204).size(), 35);
    QCOMPARE(int(b[239]), 0);
}

// The ONVIF fill keeps the address but writes media port 0 and net mode 2. It leaves everything
// from the p2p id at 282 to the end zero, so vendor-only fields stay empty.
void SdkRecordsTest::onvifRecordKeepsOnlyItsPart()
{
    SearchDevRsp record;
    sim::fillOnvifSearchRecord(sampleDevice(), &record);
    const auto* b = reinterpret_cast<const unsigned char*>(&record);
    QCOMPARE(text(b, 0), QByteArray("127.9.1.2"));
    QCOMPARE(at<int32_t>(b, 116), 0);
    // The 2 comes from fillOnvifSearchRecord itself; sampleDevice sets netMode to 0, so the value
    // is not copied from the device.
    QCOMPARE(at<int32_t>(b, 124), 2);
    for (int i = 282; i < 632; ++i)
        QVERIFY2(b[i] == 0, qPrintable(QString("byte %1").arg(i)));
}

// Sets one recognisable bit or byte in each feature block, then checks it at the offsets verified
// in layout_data.
void SdkRecordsTest::deviceInfoBytes()
{
    sim::DeviceState s = sampleDevice();
    s.featureFlags = 0x08;
    s.devClass = '4';
    s.extFeatures = 0x08;
    s.capabilities[1] = 0x100;
    KTNetDevInfo info;
    sim::fillDeviceInfo(s, &info);
    const auto* b = reinterpret_cast<const unsigned char*>(&info);
    // Stored little-endian at offset 0, the type code 0x0000040000000002 puts 0x04 in byte 5. Its
    // low nibble therefore reads 4.
    QCOMPARE(int(b[5] & 0x0f), 4);            // device kind from the type code
    QCOMPARE(at<uint64_t>(b, 0), 0x0000040000000002ULL);
    QCOMPARE(int(b[228] & 0x08), 0x08);
    QCOMPARE(char(b[234]), '4');
    QCOMPARE(at<uint32_t>(b, 416) & 0x08u, 0x08u);
    // capabilities starts at 552 and element 1 lies at 556, so elements are 4 bytes wide. Bit 8
    // (0x100) of element 1 is bit 32 + 8 = 40 of the whole block.
    QCOMPARE(at<uint32_t>(b, 556) & 0x100u, 0x100u);   // capability bit 40
}

// Builds a QCoreApplication without a GUI and runs every test slot. The .moc include that follows
// is needed because the Q_OBJECT class is declared inside this .cpp file.
QTEST_GUILESS_MAIN(SdkRecordsTest)
#include "tst_sdk_records.moc"
