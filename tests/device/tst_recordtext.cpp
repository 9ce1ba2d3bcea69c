// The one encoding of device text in 8-bit records: names the program writes
// are UTF-8 and read back as written; names an older tool wrote in Latin-1
// still read; a cut to a field's limit never splits a character.
#include <QtTest>

#include "MacAddress.h"
#include "RecordText.h"

class TestRecordText : public QObject
{
    Q_OBJECT
private slots:
    void fromRecord_data();
    void fromRecord();
    void utf8Prefix_data();
    void utf8Prefix();
    void cutLength_data();
    void cutLength();
    void macForm_data();
    void macForm();
};

void TestRecordText::fromRecord_data()
{
    QTest::addColumn<QByteArray>("field");   // the field's bytes, padded with NULs to its size
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Cam-01") << 36 << QStringLiteral("Cam-01");
    QTest::newRow("utf-8 accented") << QByteArray("Caf\xc3\xa9 Nord") << 36 << QStringLiteral("Caf\u00e9 Nord");
    QTest::newRow("utf-8 cjk") << QByteArray("\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba") << 36
                               << QStringLiteral("\u6444\u50cf\u673a");
    QTest::newRow("utf-8 four-byte") << QByteArray("a\xf0\x9f\x98\x80") << 36 << QStringLiteral("a\U0001F600");
    // What an older tool wrote: Latin-1 bytes that are no UTF-8.
    QTest::newRow("latin-1") << QByteArray("Caf\xe9 Nord") << 36 << QStringLiteral("Caf\u00e9 Nord");
    QTest::newRow("latin-1 whose first letters pass as utf-8")
        << QByteArray("\xc3\xa9t\xe9") << 36 << QStringLiteral("\u00c3\u00a9t\u00e9");
    QTest::newRow("latin-1 ending in a lead byte, field not full")
        << QByteArray("Salle \xc3") << 36 << QStringLiteral("Salle \u00c3");
    // Forms UTF-8 does not allow are no UTF-8 either.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << 36 << QStringLiteral("a\u00c0\u00af");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 36 << QStringLiteral("\u00ed\u00a0\u0080");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 36
                                     << QStringLiteral("\u00f4\u0090\u0080\u0080");
    // A writer that cut the name inside a character at the field's limit:
    // the part before it reads as UTF-8, the broken character is dropped.
    QTest::newRow("cjk cut at the limit, NUL-terminated")
        << QByteArray("0123456789012345678901234567890123\xe6\x91") << 37 << QStringLiteral("0123456789012345678901234567890123");
    QTest::newRow("cjk cut at the limit, no NUL")
        << QByteArray("Caf\xc3\xa9\xe6") << 6 << QStringLiteral("Caf\u00e9");
    QTest::newRow("no NUL: read to the size") << QByteArray("abcdef") << 4 << QStringLiteral("abcd");
    QTest::newRow("empty") << QByteArray() << 36 << QString();
}

void TestRecordText::fromRecord()
{
    QFETCH(QByteArray, field);
    QFETCH(int, size);
    QByteArray padded = field;
    if (padded.size() < size)
        padded.append(QByteArray(size - padded.size(), '\0'));
    QTEST(RecordText::fromRecord(padded.constData(), size_t(size)), "text");
}

void TestRecordText::utf8Prefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QStringLiteral("Caf\u00e9") << 5 << QStringLiteral("Caf\u00e9");
    QTest::newRow("two-byte letter not split") << QStringLiteral("Caf\u00e9") << 4 << QStringLiteral("Caf");
    QTest::newRow("three-byte letter not split") << QStringLiteral("\u6444\u50cf") << 4 << QStringLiteral("\u6444");
    QTest::newRow("surrogate pair not split") << QStringLiteral("a\U0001F600") << 4 << QStringLiteral("a");
    QTest::newRow("zero limit") << QStringLiteral("abc") << 0 << QString();
}

void TestRecordText::utf8Prefix()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    const QByteArray cut = RecordText::utf8Prefix(text, limit);
    QVERIFY(cut.size() <= limit);
    QTEST(QString::fromUtf8(cut), "expected");
}

void TestRecordText::cutLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("length");
    QTest::newRow("fits") << QByteArray("abc") << 5 << 3;
    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << 4;
    QTest::newRow("utf-8 cut before the letter") << QByteArray("Caf\xc3\xa9") << 4 << 3;
    QTest::newRow("utf-8 cjk cut before the letter") << QByteArray("ab\xe6\x91\x84") << 4 << 2;
    // Latin-1 bytes have no characters of several bytes to keep whole.
    QTest::newRow("latin-1 cut at the limit") << QByteArray("a\xe9\xa9" "bc") << 2 << 2;
}

void TestRecordText::cutLength()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QTEST(RecordText::cutLength(bytes.constData(), bytes.size(), limit), "length");
}

// Every writing of one MAC that a search answer, a pin file line or a row can
// carry compares equal to it; other MACs and other keys do not.
void TestRecordText::macForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("form");   // empty: names no device
    const QByteArray mac("0a:1b:2c:3d:4e:5f");
    QTest::newRow("as pinned") << mac << mac;
    QTest::newRow("upper case") << QByteArray("0A:1B:2C:3D:4E:5F") << mac;
    QTest::newRow("dashes") << QByteArray("0a-1b-2c-3d-4e-5f") << mac;
    QTest::newRow("dashes, upper case") << QByteArray("0A-1B-2C-3D-4E-5F") << mac;
    QTest::newRow("no separators") << QByteArray("0a1b2c3d4e5f") << mac;
    QTest::newRow("trailing space") << QByteArray("0a:1b:2c:3d:4e:5f ") << mac;
    QTest::newRow("leading tab") << QByteArray("\t0a:1b:2c:3d:4e:5f") << mac;
    QTest::newRow("spaces inside") << QByteArray("0a:1b: 2c:3d :4e:5f") << mac;
    QTest::newRow("control bytes") << QByteArray("0a:1b:2c\x01:3d:4e:5f\x7f") << mac;
    QTest::newRow("bytes outside ascii") << QByteArray("0a:1b:2c:3d:4e:5f\xc2\xa0") << mac;
    QTest::newRow("another mac") << QByteArray("0a:1b:2c:3d:4e:50") << QByteArray("0a:1b:2c:3d:4e:50");
    // Thirteen digits are no MAC: the text stays what it is.
    QTest::newRow("one digit too many") << QByteArray("0a:1b:2c:3d:4e:5f:1") << QByteArray("0a:1b:2c:3d:4e:5f:1");
    QTest::newRow("eleven digits") << QByteArray("0a:1b:2c:3d:4e:5") << QByteArray("0a:1b:2c:3d:4e:5");
    QTest::newRow("dots are not folded") << QByteArray("0a1b.2c3d.4e5f") << QByteArray("0a1b.2c3d.4e5f");
    // An address that keys a pin keeps its form.
    QTest::newRow("address key") << QByteArray("127.0.0.12") << QByteArray("127.0.0.12");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only spaces") << QByteArray("   ") << QByteArray();
}

void TestRecordText::macForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, form);
    QCOMPARE(canonicalMac(text), form);
    QCOMPARE(canonicalMac(QString::fromLatin1(text)), QString::fromLatin1(form));
    QCOMPARE(sameMac(QString::fromLatin1(text), QStringLiteral("0a:1b:2c:3d:4e:5f")),
             form == "0a:1b:2c:3d:4e:5f");
}

QTEST_APPLESS_MAIN(TestRecordText)
#include "tst_recordtext.moc"
