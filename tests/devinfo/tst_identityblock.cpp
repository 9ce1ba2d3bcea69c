// The identity records of the device information page: the 1032-byte
// identity block (offsets, mask bits, byte limits cut at a character
// boundary) and the 32-byte board record with its KeyID reading.
#include <QtTest>

#include <cstring>

#include "IdentityBlock.h"
#include "IdentityJobs.h"
#include "RecordText.h"

namespace {

// Copies four bytes at the offset with memcpy, so an offset that is not a multiple of four is read
// without an aligned load, and the value comes out in native byte order.
quint32 u32At(const unsigned char* bytes, int offset)
{
    quint32 value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Checks the half-open range from to to, so the end index is excluded and an empty range such as
// 24 to 24 counts as all zero.
bool allZero(const unsigned char* bytes, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

} // namespace

class TestIdentityBlock : public QObject
{
    Q_OBJECT
private slots:
    void utf8Prefix_data();
    void utf8Prefix();
    void fieldLimits_data();
    void fieldLimits();
    void maskAndLayout();
    void boardRecord_data();
    void boardRecord();
    void keyId_data();
    void keyId();
};

void TestIdentityBlock::utf8Prefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
    QTest::newRow("ascii cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd");
    QTest::newRow("two-byte letter not split") << QStringLiteral("a\u00e9") << 2 << QStringLiteral("a");
    QTest::newRow("two-byte letter fits") << QStringLiteral("a\u00e9") << 3 << QStringLiteral("a\u00e9");
    QTest::newRow("three-byte letters") << QStringLiteral("\u65e5\u672c") << 5 << QStringLiteral("\u65e5");
    QTest::newRow("four-byte letter") << QStringLiteral("\U0001F600x") << 3 << QString();
    QTest::newRow("zero limit") << QStringLiteral("abc") << 0 << QString();
}

void TestIdentityBlock::utf8Prefix()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    const QByteArray cut = RecordText::utf8Prefix(text, limit);
    // Whatever the text, the byte count never goes past the limit.
    QVERIFY(cut.size() <= limit);
    QTEST(QString::fromUtf8(cut), "expected");
    // A prefix that is whole UTF-8 converts back without replacement characters.
    QCOMPARE(QString::fromUtf8(cut).toUtf8(), cut);
}

void TestIdentityBlock::fieldLimits_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("stored");
    // Each field's offset plus its byte limit plus one terminator gives the next field's offset:
    // 16+55+1=72, 72+63+1=136, 136+31+1=168, 168+31+1=200.
    const QString forty(40, QLatin1Char('n'));
    const QString seventy(70, QLatin1Char('m'));
    QTest::newRow("device name of 40 characters: first 31 bytes")
        << int(IdentityBlock::DeviceName) << forty << 168 << forty.left(31);
    QTest::newRow("main board name of 70: first 55")
        << int(IdentityBlock::MainBoardName) << seventy << 16 << seventy.left(55);
    QTest::newRow("product type of 70: first 63")
        << int(IdentityBlock::ProductType) << seventy << 72 << seventy.left(63);
    // 20 two-byte letters are 40 bytes: 15 of them fit in 31 bytes.
    const QString accented(20, QChar(0x00e9));
    QTest::newRow("device type cut at a letter boundary")
        << int(IdentityBlock::DeviceType) << accented << 136 << accented.left(15);
    // Twelve three-byte letters are 36 bytes and the stored 10 are 30, so the custom type field,
    // which ends before the function code at 232, takes no eleventh letter at 33 bytes.
    QTest::newRow("custom type of three-byte letters")
        << int(IdentityBlock::CustomType) << QString(12, QChar(0x65e5)) << 200 << QString(10, QChar(0x65e5));
}

void TestIdentityBlock::fieldLimits()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(QString, stored);
    IdentityBlock block;
    block.setText(IdentityBlock::Field(field), text);
    QCOMPARE(block.text(IdentityBlock::Field(field)), stored);
    const QByteArray bytes = stored.toUtf8();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(block.data()) + offset, bytes.size()), bytes);
    // The field stays zero-terminated.
    QCOMPARE(int(block.data()[offset + bytes.size()]), 0);
    // Setting one field makes the mask equal that field's enum value, so each Field enumerator
    // doubles as its mask bit.
    QCOMPARE(block.mask(), quint32(field));
}

// The block starts with its total size, 1032, as a 32-bit value, and each setter touches only its
// own bytes and its own mask bit.
void TestIdentityBlock::maskAndLayout()
{
    IdentityBlock onlyCode;
    onlyCode.setFunctionCode(-5);
    QCOMPARE(u32At(onlyCode.data(), 0), quint32(1032));
    QCOMPARE(onlyCode.mask(), quint32(0x80));
    qint64 code = 0;
    // The function code is a signed 64-bit value in bytes 232 to 240, so a negative code such as
    // -5 reads back unchanged.
    std::memcpy(&code, onlyCode.data() + 232, sizeof code);
    QCOMPARE(code, qint64(-5));
    // Bytes 8 to 232 and 240 to 1032 stay zero, so setting only the function code writes no text
    // field.
    QVERIFY(allZero(onlyCode.data(), 8, 232));
    QVERIFY(allZero(onlyCode.data(), 240, 1032));

    IdentityBlock every;
    every.setText(IdentityBlock::MainBoardName, QStringLiteral("ZN-DM-A"));
    every.setText(IdentityBlock::ProductType, QStringLiteral("P"));
    every.setText(IdentityBlock::DeviceType, QStringLiteral("T"));
    every.setText(IdentityBlock::DeviceName, QStringLiteral("N"));
    every.setFunctionCode(7);
    every.setText(IdentityBlock::CustomType, QStringLiteral("C"));
    // 0xF9 is the six bits 0x01, 0x08, 0x10, 0x20, 0x40 and 0x80, one per setter called above.
    QCOMPARE(every.mask(), quint32(0xF9));   // bits 0x02 and 0x04 are never set
    // Bytes 8 to 16, between the header and the main board name at 16, stay zero even with every
    // field set.
    QVERIFY(allZero(every.data(), 8, 16));
    QVERIFY(allZero(every.data(), 240, 1032));
    // Parsing the raw bytes back gives the same text and function code, so fromBytes reads the
    // layout that the setters write.
    QCOMPARE(IdentityBlock::fromBytes(every.data()).text(IdentityBlock::ProductType), QStringLiteral("P"));
    QCOMPARE(IdentityBlock::fromBytes(every.data()).functionCode(), qint64(7));
}

void TestIdentityBlock::boardRecord_data()
{
    QTest::addColumn<quint32>("keyId");
    QTest::addColumn<QString>("boardId");
    QTest::addColumn<QByteArray>("boardBytes");
    QTest::newRow("short") << quint32(0x1a2b) << QStringLiteral("B1") << QByteArray("B1");
    QTest::newRow("16 bytes, no terminator") << quint32(1) << QStringLiteral("0123456789ABCDEF")
                                             << QByteArray("0123456789ABCDEF");
    QTest::newRow("longer: first 16 bytes") << quint32(2) << QStringLiteral("0123456789ABCDEFGHIJ")
                                            << QByteArray("0123456789ABCDEF");
    QTest::newRow("letter across the limit left out")
        << quint32(3) << QStringLiteral("ABCDEFGHIJKLMNO\u00e9") << QByteArray("ABCDEFGHIJKLMNO");
    QTest::newRow("empty") << quint32(0) << QString() << QByteArray();
}

void TestIdentityBlock::boardRecord()
{
    QFETCH(quint32, keyId);
    QFETCH(QString, boardId);
    QFETCH(QByteArray, boardBytes);
    const QByteArray record = IdentityJobs::boardRecord(keyId, boardId);
    QCOMPARE(record.size(), 32);
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.constData());
    QCOMPARE(u32At(bytes, 0), quint32(32));
    QCOMPARE(u32At(bytes, 4), keyId);
    QCOMPARE(record.mid(8, boardBytes.size()), boardBytes);
    // For a 16-byte board id this range is empty, so only the 0xFF byte at 24 follows the id.
    QVERIFY(allZero(bytes, 8 + boardBytes.size(), 24));
    QCOMPARE(int(bytes[24]), 0xFF);
    QVERIFY(allZero(bytes, 25, 32));
    // Reading the KeyID and board id back from the record must give the input values, with the
    // board id already cut to its byte limit.
    QCOMPARE(IdentityJobs::boardKeyId(record), keyId);
    QCOMPARE(IdentityJobs::boardIdBytes(record), boardBytes);
}

// The rows accept a 0x or 0X prefix with up to 32 bits of hexadecimal digits and surrounding
// spaces trimmed; "0x" alone reads as 0, and leading zeros do not count against the 32 bits.
void TestIdentityBlock::keyId_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("0x1f") << QStringLiteral("0x1f") << true << quint32(0x1f);
    QTest::newRow("0X1F") << QStringLiteral("0X1F") << true << quint32(0x1f);
    QTest::newRow("0x alone is 0") << QStringLiteral("0x") << true << quint32(0);
    QTest::newRow("trimmed") << QStringLiteral(" 0xab ") << true << quint32(0xab);
    QTest::newRow("largest") << QStringLiteral("0xFFFFFFFF") << true << quint32(0xFFFFFFFFu);
    QTest::newRow("leading zeros") << QStringLiteral("0x000000001") << true << quint32(1);
    QTest::newRow("beyond 32 bits") << QStringLiteral("0x100000000") << false << quint32(0);
    QTest::newRow("not hexadecimal") << QStringLiteral("0x1g") << false << quint32(0);
    QTest::newRow("sign") << QStringLiteral("0x-1") << false << quint32(0);
    QTest::newRow("empty") << QString() << false << quint32(0);
}

void TestIdentityBlock::keyId()
{
    QFETCH(QString, text);
    // The value starts at 0, so every failing row checks that a rejected text leaves it at 0.
    quint32 value = 0;
    QTEST(IdentityJobs::parseKeyId(text, &value), "ok");
    QTEST(value, "value");
}

// The tests need no application object, so the appless main runs them without creating one.
QTEST_APPLESS_MAIN(TestIdentityBlock)
#include "tst_identityblock.moc"
