// The search decisions that depend only on edition, protocol and selector,
// and the reading of one multi-search reply into a search record.

#include <QtTest>

#include <json/json.h>

#include <cstring>

#include "KTTypes.h"
#include "LanSearch.h"
#include "SearchFrame.h"
#include "PagesTestEnv.h"

// Checks LanSearch's choices that depend only on edition, protocol and the onvif selector, how one
// reply becomes a SearchDevRsp, and the device order SearchFrame::lessByIpv4 gives. Each
// data-driven slot is fed row by row by its _data twin through QFETCH. The reply tests read the
// filled record back through raw byte offsets with at and textAt, so they check the record's
// layout as well as its values. Registering LanSearch::Method as a metatype lets it serve as a
// QTest column type. Only ipv4Order loads settings, through PagesTestEnv.
Q_DECLARE_METATYPE(LanSearch::Method)

namespace {

// Parse errors are dropped. A text that does not parse leaves a value that the caller's isObject
// and size checks reject, so nothing is thrown here.
Json::Value parse(const QByteArray& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.constData(), text.constData() + text.size(), &value, &errors);
    return value;
}

// Raw field access at the record's byte offsets.
template <typename T>
T at(const SearchDevRsp& record, int offset)
{
    // The read goes through memcpy, so an offset need not be aligned for T. For example, the
    // uint64_t read at 156 is not a multiple of 8.
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
    return value;
}

QByteArray textAt(const SearchDevRsp& record, int offset, int width)
{
    const char* p = reinterpret_cast<const char*>(&record) + offset;
    // qstrnlen stops at the first zero byte or after width bytes, whichever comes first. A field
    // filled to the brim still yields at most width bytes, and an all-zero field yields an empty
    // QByteArray.
    return QByteArray(p, static_cast<int>(qstrnlen(p, width)));
}

// The check goes byte by byte over sizeof record, so padding between members must be zero as well,
// not only the named fields.
bool isZeroed(const SearchDevRsp& record)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

} // namespace

class TestLanSearch : public QObject
{
    Q_OBJECT
private slots:
    void methodChoice_data();
    void methodChoice();
    void protocolType_data();
    void protocolType();
    void multiSearchRequests_data();
    void multiSearchRequests();
    void replyFields();
    void replyWidths_data();
    void replyWidths();
    void replyMissingKeys();
    void replyNameCutAtCharacter_data();
    void replyNameCutAtCharacter();
    void replyNetworkMode_data();
    void replyNetworkMode();
    void replyDate_data();
    void replyDate();
    void replyOtherTypes();
    void replyNotAnObject_data();
    void replyNotAnObject();
    void ipv4Order();
};

// Rows are edition, protocol, the onvif selector and the expected method. The selector wins over
// every edition and protocol, as the last two rows show. Without it, protocol 0 gives MultiSearch
// and protocol 1 gives NetSdkSearch, except that editions 22 and 47 keep MultiSearch.
void TestLanSearch::methodChoice_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("onvif");
    QTest::addColumn<LanSearch::Method>("method");
    QTest::newRow("protocol 0") << 0 << 0 << false << LanSearch::MultiSearch;
    QTest::newRow("protocol 1") << 0 << 1 << false << LanSearch::NetSdkSearch;
    QTest::newRow("edition 22 protocol 1") << 22 << 1 << false << LanSearch::MultiSearch;
    QTest::newRow("edition 47 protocol 1") << 47 << 1 << false << LanSearch::MultiSearch;
    QTest::newRow("edition 43 protocol 1") << 43 << 1 << false << LanSearch::NetSdkSearch;
    QTest::newRow("edition 42 protocol 0") << 42 << 0 << false << LanSearch::MultiSearch;
    QTest::newRow("onvif protocol 1") << 42 << 1 << true << LanSearch::OnvifSearch;
    QTest::newRow("onvif before multi-search") << 47 << 0 << true << LanSearch::OnvifSearch;
}

void TestLanSearch::methodChoice()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, onvif);
    QFETCH(LanSearch::Method, method);
    // methodFor is called as a static function with no settings loaded, so the choice rests on its
    // three arguments alone.
    QCOMPARE(LanSearch::methodFor(edition, protocol, onvif), method);
}

void TestLanSearch::protocolType_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("type");
    // Each pair is an edition and the protocol type expected for it. The last three editions have
    // no type of their own and map to 0.
    const int table[][2] = {{24, 1}, {8, 2}, {1, 3}, {9, 4}, {21, 4}, {11, 6}, {20, 7}, {42, 7},
                            {28, 8}, {43, 11}, {44, 11}, {53, 15}, {56, 16}, {25, 0}, {39, 0}, {0, 0}};
    // Each row is named after its edition, so a failure report shows which entry broke.
    for (const auto& row : table)
        QTest::addRow("edition %d", row[0]) << row[0] << row[1];
}

void TestLanSearch::protocolType()
{
    QFETCH(int, edition);
    QFETCH(int, type);
    QCOMPARE(int(LanSearch::protocolTypeFor(edition)), type);
}

// Rows give an edition, the manufacturer list the first request must carry, and whether a second
// plain request follows. Only edition 42 yields two requests.
void TestLanSearch::multiSearchRequests_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("makers");   // empty: no "must understand"
    QTest::addColumn<bool>("secondPlain");
    QTest::newRow("default") << 0 << QStringList() << false;
    QTest::newRow("43") << 43 << QStringList{"B52", "B52-2", "310"} << false;
    QTest::newRow("44") << 44 << QStringList{"B52", "B52-2", "310"} << false;
    QTest::newRow("11") << 11 << QStringList{"B25"} << false;
    QTest::newRow("53") << 53 << QStringList{"B06"} << false;
    QTest::newRow("56") << 56 << QStringList{"378"} << false;
    QTest::newRow("42 runs two") << 42 << QStringList{"B07", "298"} << true;
}

void TestLanSearch::multiSearchRequests()
{
    QFETCH(int, edition);
    QFETCH(QStringList, makers);
    QFETCH(bool, secondPlain);

    const QList<QByteArray> requests = LanSearch::multiSearchRequests(edition);
    // The count of requests is the first thing checked, so at(1) is read only when two were
    // expected.
    QCOMPARE(requests.size(), secondPlain ? 2 : 1);
    const Json::Value first = parse(requests.at(0));
    QVERIFY(first.isObject());
    QCOMPARE(first["delay"].asInt(), 200);
    QCOMPARE(first["timeout"].asInt(), 3000);
    if (makers.isEmpty()) {
        // Exactly two members means the request holds delay and timeout only, with no "must
        // understand" or "manufactures" key.
        QCOMPARE(first.size(), 2u);
    } else {
        QCOMPARE(first["must understand"].asBool(), true);
        QStringList got;
        for (const Json::Value& maker : first["manufactures"])
            got << QString::fromStdString(maker.asString());
        // The lists are compared as QStringList equality, so the makers must also come in the
        // listed order.
        QCOMPARE(got, makers);
    }
    if (secondPlain) {
        // The second request of edition 42 repeats the delay and timeout and carries no maker
        // filter.
        const Json::Value second = parse(requests.at(1));
        QCOMPARE(second.size(), 2u);
        QCOMPARE(second["delay"].asInt(), 200);
        QCOMPARE(second["timeout"].asInt(), 3000);
    }
}

// Sends one reply that carries every known key and checks each value at its byte offset. Text
// fields compare up to their first zero byte. Numbers are read at their stored width, so a value
// too wide for its field shows truncation.
void TestLanSearch::replyFields()
{
    const char* reply = R"({"wired ip":"127.0.3.4","wired mask":"255.0.0.0","wired gateway":"127.0.0.1",
        "wired dns1":"127.0.0.53","wired dns2":"127.0.0.54","media port":9000,"web port":8080,
        "dhcp":"static","dev type":"NVR","software":"V2.1","dev name":"Door","mac":"00:11:22:33:44:55",
        "channel num":8,"p2pid":"P2P1","manufacture":"Vorlan","rtsp port":70000,"dev data":"2023-7-15",
        "activated":true,"sys channel num":4,"serial number":"SN1","dev id":"ID1","dev enc":"KEY1",
        "ipv6":"fe80::1","analog num":2})";
    SearchDevRsp record;
    QVERIFY(LanSearch::replyToRecord(reply, &record));

    QCOMPARE(textAt(record, 0, 16), QByteArray("127.0.3.4"));
    QCOMPARE(textAt(record, 52, 16), QByteArray("255.0.0.0"));
    QCOMPARE(textAt(record, 68, 16), QByteArray("127.0.0.1"));
    QCOMPARE(textAt(record, 84, 16), QByteArray("127.0.0.53"));
    QCOMPARE(textAt(record, 100, 16), QByteArray("127.0.0.54"));
    QCOMPARE(at<int32_t>(record, 116), 9000);
    QCOMPARE(at<int32_t>(record, 120), 8080);
    // "dhcp":"static" is stored as network mode 2, following the table in replyNetworkMode_data.
    QCOMPARE(at<int32_t>(record, 124), 2);
    QCOMPARE(textAt(record, 128, 28), QByteArray("NVR"));
    QCOMPARE(textAt(record, 164, 36), QByteArray("V2.1"));
    QCOMPARE(textAt(record, 204, 36), QByteArray("Door"));
    QCOMPARE(textAt(record, 240, 36), QByteArray("00:11:22:33:44:55"));
    QCOMPARE(at<int32_t>(record, 276), 8);
    QCOMPARE(textAt(record, 282, 38), QByteArray("P2P1"));
    QCOMPARE(textAt(record, 320, 32), QByteArray("Vorlan"));
    // The rtsp port field is 16 bits wide, so 70000 keeps only its low bits: 70000 − 65536 = 4464.
    QCOMPARE(int(at<uint16_t>(record, 352)), 70000 & 0xffff);
    // "2023-7-15" is split into a 16-bit year at 356 and one byte each for the month (358) and the
    // day (359).
    QCOMPARE(int(at<uint16_t>(record, 356)), 2023);
    QCOMPARE(int(at<uint8_t>(record, 358)), 7);
    QCOMPARE(int(at<uint8_t>(record, 359)), 15);
    // The byte at 364 is the not-activated flag. "activated":true clears it, while a missing key
    // sets it to 1, as replyMissingKeys shows.
    QCOMPARE(int(at<uint8_t>(record, 364)), 0);
    QCOMPARE(at<int32_t>(record, 392), 4);
    QCOMPARE(textAt(record, 396, 32), QByteArray("SN1"));
    QCOMPARE(textAt(record, 452, 64), QByteArray("ID1"));
    QCOMPARE(textAt(record, 516, 64), QByteArray("KEY1"));
    QCOMPARE(textAt(record, 580, 48), QByteArray("fe80::1"));
    QCOMPARE(at<int32_t>(record, 628), 2);
    // Fields no key fills stay zero.
    QCOMPARE(textAt(record, 16, 36), QByteArray());
    // The eight bytes from 156 up to 164 lie between the end of the dev type field (128 + 28) and
    // the software field.
    QCOMPARE(at<uint64_t>(record, 156), uint64_t(0));
}

void TestLanSearch::replyWidths_data()
{
    // Each row names a text key, its field's offset and its full width in bytes. The value sent is
    // four characters longer than the field.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::newRow("wired ip") << "wired ip" << 0 << 16;
    QTest::newRow("dev name") << "dev name" << 204 << 36;
    QTest::newRow("mac") << "mac" << 240 << 36;
    QTest::newRow("p2pid") << "p2pid" << 282 << 38;
    QTest::newRow("dev enc") << "dev enc" << 516 << 64;
    QTest::newRow("ipv6") << "ipv6" << 580 << 48;
}

void TestLanSearch::replyWidths()
{
    QFETCH(QString, key);
    QFETCH(int, offset);
    QFETCH(int, width);
    const QByteArray longText(width + 4, 'x');
    Json::Value reply(Json::objectValue);
    reply[key.toStdString()] = longText.toStdString();
    reply["serial number"] = "after";   // a neighbour field that must stay intact
    const std::string text = Json::FastWriter().write(reply);

    SearchDevRsp record;
    QVERIFY(LanSearch::replyToRecord(text.c_str(), &record));
    const char* field = reinterpret_cast<const char*>(&record) + offset;
    // Only width − 1 characters are kept and the last byte is a terminator. For "wired ip", 20 x's
    // become 15 x's and a zero in its 16 bytes.
    QCOMPARE(QByteArray(field, width - 1), longText.left(width - 1));
    QCOMPARE(field[width - 1], '\0');
    // A long value must not spill into other fields. The serial number written beside it has to
    // come back whole.
    QCOMPARE(textAt(record, 396, 32), QByteArray("after"));
}

void TestLanSearch::replyNameCutAtCharacter_data()
{
    QTest::addColumn<bool>("point");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("field");
    // ascii33 is 33 ASCII bytes. With the 35-byte limit, only 2 more bytes fit after it.
    const QString ascii33 = QStringLiteral("Entrance-North-Building-A-Floor2-");
    for (const bool point : {false, true}) {
        const char* search = point ? "point-to-point" : "multi-search";
        // Each of the two CJK characters takes 3 UTF-8 bytes: 33 + 3 = 36 > 35. The first one is
        // dropped whole and the field keeps only the ASCII part.
        QTest::addRow("%s, cjk across the limit", search)
            << point << ascii33 + QStringLiteral("\u65e5\u672c") << ascii33.toUtf8();
        // "-é" needs 1 + 2 bytes: 33 + 3 = 36 > 35. The dash fits, and é is dropped rather than
        // split.
        QTest::addRow("%s, accented letter across the limit", search)
            << point << ascii33 + QStringLiteral("-\u00e9") << (ascii33 + QStringLiteral("-")).toUtf8();
        // Here é alone brings the name to exactly 33 + 2 = 35 bytes, so it is kept.
        QTest::addRow("%s, accented letter filling the field", search)
            << point << ascii33 + QStringLiteral("\u00e9") << (ascii33 + QStringLiteral("\u00e9")).toUtf8();
    }
}

// The 35 bytes of the name field hold whole characters of the UTF-8 the
// reply carried: a cut inside one would leave bytes that read as another name.
void TestLanSearch::replyNameCutAtCharacter()
{
    QFETCH(bool, point);
    QFETCH(QString, name);
    QFETCH(QByteArray, field);
    Json::Value reply(Json::objectValue);
    // The point-to-point reply names the key "device name", while the multi-search reply names it
    // "dev name".
    reply[point ? "device name" : "dev name"] = name.toStdString();
    const std::string text = Json::FastWriter().write(reply);
    SearchDevRsp record;
    QVERIFY(point ? LanSearch::pointReplyToRecord(text.c_str(), &record)
                  : LanSearch::replyToRecord(text.c_str(), &record));
    // The name field is 36 bytes: 35 bytes of text plus the terminator.
    QCOMPARE(textAt(record, 204, 36), field);
}

void TestLanSearch::replyMissingKeys()
{
    SearchDevRsp record;
    // An empty object still counts as a reply and returns true.
    QVERIFY(LanSearch::replyToRecord("{}", &record));
    SearchDevRsp expected;
    std::memset(&expected, 0, sizeof expected);
    expected.nNetMode = 5;          // no "dhcp": other
    expected.ucNotActivated = 1;    // no "activated": not activated
    // The whole record is compared, padding included. So replyToRecord must zero the record before
    // filling it, and only the two defaults may differ from zero.
    QVERIFY(std::memcmp(&record, &expected, sizeof record) == 0);
}

void TestLanSearch::replyNetworkMode_data()
{
    // Only the exact lowercase strings map to modes 0 to 4. Capital letters, a missing key or a
    // non-string value all give 5.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("mode");
    QTest::newRow("static") << QByteArray(R"({"dhcp":"static"})") << 2;
    QTest::newRow("dhcp") << QByteArray(R"({"dhcp":"dhcp"})") << 0;
    QTest::newRow("pppoe") << QByteArray(R"({"dhcp":"pppoe"})") << 1;
    QTest::newRow("3g") << QByteArray(R"({"dhcp":"3g"})") << 3;
    QTest::newRow("wifi") << QByteArray(R"({"dhcp":"wifi"})") << 4;
    QTest::newRow("capitals") << QByteArray(R"({"dhcp":"STATIC"})") << 5;
    QTest::newRow("DHCP") << QByteArray(R"({"dhcp":"DHCP"})") << 5;
    QTest::newRow("missing") << QByteArray("{}") << 5;
    QTest::newRow("boolean") << QByteArray(R"({"dhcp":true})") << 5;
}

void TestLanSearch::replyNetworkMode()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, mode);
    SearchDevRsp record;
    QVERIFY(LanSearch::replyToRecord(reply.constData(), &record));
    QCOMPARE(at<int32_t>(record, 124), mode);
}

void TestLanSearch::replyDate_data()
{
    // The date is read as three numbers separated by '-', and leading zeros are accepted. Another
    // separator or fewer than three parts leaves the year, month and day all zero.
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::newRow("2023-7-15") << QByteArray("2023-7-15") << 2023 << 7 << 15;
    QTest::newRow("padded") << QByteArray("2021-03-07") << 2021 << 3 << 7;
    QTest::newRow("empty") << QByteArray("") << 0 << 0 << 0;
    QTest::newRow("slashes") << QByteArray("2023/7/15") << 0 << 0 << 0;
    QTest::newRow("two parts") << QByteArray("2023-7") << 0 << 0 << 0;
    // A year beyond int range is held at INT_MAX and then cut to 16 bits, which gives 65535. The
    // month and day are still read.
    QTest::newRow("huge year") << QByteArray("99999999999-1-2") << int(uint16_t(INT_MAX)) << 1 << 2;
}

void TestLanSearch::replyDate()
{
    QFETCH(QByteArray, date);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    Json::Value reply(Json::objectValue);
    reply["dev data"] = date.toStdString();
    const std::string text = Json::FastWriter().write(reply);
    SearchDevRsp record;
    QVERIFY(LanSearch::replyToRecord(text.c_str(), &record));
    QCOMPARE(int(at<uint16_t>(record, 356)), year);
    QCOMPARE(int(at<uint8_t>(record, 358)), month);
    QCOMPARE(int(at<uint8_t>(record, 359)), day);
}

// Checks values of the wrong JSON type. A port of 1.5 gives 0, not 1. A channel count of 2^32,
// outside int range, gives 0. A string "true" for activated leaves the not-activated flag at 1,
// just as a missing key does.
void TestLanSearch::replyOtherTypes()
{
    // Values of another JSON type than expected read as missing.
    const char* reply = R"({"wired ip":5,"media port":"9000","web port":1.5,"mac":["a"],
        "activated":"true","channel num":4294967296,"dev data":20230715,"dev name":null})";
    SearchDevRsp record;
    QVERIFY(LanSearch::replyToRecord(reply, &record));
    QCOMPARE(textAt(record, 0, 16), QByteArray());
    QCOMPARE(at<int32_t>(record, 116), 0);
    QCOMPARE(at<int32_t>(record, 120), 0);
    QCOMPARE(textAt(record, 240, 36), QByteArray());
    QCOMPARE(int(at<uint8_t>(record, 364)), 1);
    QCOMPARE(at<int32_t>(record, 276), 0);
    QCOMPARE(int(at<uint16_t>(record, 356)), 0);
}

void TestLanSearch::replyNotAnObject_data()
{
    // Every row is text that is not a JSON object: text that does not parse, cut-off text, an
    // array, a bare number and an empty string.
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("not json") << QByteArray("wired ip=1.2.3.4");
    QTest::newRow("cut off") << QByteArray(R"({"wired ip":"127.0.0.1")");
    QTest::newRow("array") << QByteArray(R"([{"wired ip":"127.0.0.1"}])");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("empty") << QByteArray("");
}

void TestLanSearch::replyNotAnObject()
{
    QFETCH(QByteArray, reply);
    SearchDevRsp record;
    // The record is first filled with 0xAB bytes. The isZeroed check then shows that a failed
    // parse clears the record instead of leaving it untouched.
    std::memset(&record, 0xAB, sizeof record);
    QVERIFY(!LanSearch::replyToRecord(reply.constData(), &record));
    QVERIFY(isZeroed(record));
}

void TestLanSearch::ipv4Order()
{
    PagesTestEnv env;
    // Settings are loaded before any DeviceInfo is built.
    QVERIFY(env.use(0, 0));
    // Valid addresses by value, invalid texts among themselves by text, and a
    // total order between the groups, so std::sort's contract holds.
    const char* texts[] = {"192.168.1.10", "192.168.001.9", "9.255.255.255", "10.0.0.1",
                           "192.168.1.9", "abc", "", "10.0.0.1"};
    QList<DeviceInfo*> devices;
    for (const char* text : texts)
        devices << makeDevice(text, "00:00:00:00:00:01");
    // Before sorting, every pair and triple of the eight devices is checked for irreflexivity,
    // asymmetry and transitivity. These are the rules std::sort requires of its comparator.
    for (DeviceInfo* a : devices) {
        QVERIFY(!SearchFrame::lessByIpv4(a, a));
        for (DeviceInfo* b : devices) {
            if (SearchFrame::lessByIpv4(a, b))
                QVERIFY2(!SearchFrame::lessByIpv4(b, a), qPrintable(a->ipText() + " / " + b->ipText()));
            for (DeviceInfo* c : devices) {
                if (SearchFrame::lessByIpv4(a, b) && SearchFrame::lessByIpv4(b, c))
                    QVERIFY(SearchFrame::lessByIpv4(a, c));
            }
        }
    }
    std::sort(devices.begin(), devices.end(), &SearchFrame::lessByIpv4);
    QStringList order;
    for (DeviceInfo* device : devices)
        order << device->ipText();
    // The valid addresses come first in numeric order: 9.x before 10.x and .9 before .10, although
    // text order would put them the other way round.
    QCOMPARE(order.mid(0, 5), (QStringList{"9.255.255.255", "10.0.0.1", "10.0.0.1", "192.168.1.9", "192.168.1.10"}));
    QVERIFY(order.mid(5).contains("192.168.001.9"));
    // The devices were made with no parent, so the test deletes them itself.
    qDeleteAll(devices);
}

QTEST_MAIN(TestLanSearch)
#include "tst_lansearch.moc"
