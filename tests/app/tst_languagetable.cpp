// The language table: numbering of the string elements, bounds, failures,
// and reads from several threads while the language is reloaded.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "LanguageTable.h"

namespace {

// It returns an empty path when the file cannot be written in full; tests that pass the result on
// unchecked then create the table from an empty path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// A language file of count texts, each "<prefix><n>".
QByteArray numberedFile(const QString& prefix, int count)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language>\n";
    for (int i = 0; i < count; ++i)
        xml += "  <string>" + (prefix + QString::number(i)).toUtf8() + "</string>\n";
    xml += "</Language>\n";
    return xml;
}

} // namespace

class TestLanguageTable : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void numbering_data();
    void numbering();
    void bounds();
    void noTableGivesEmptyTexts();
    void missingFileAtCreateLeavesTableEmpty();
    void reloadOfMissingFileKeepsTexts();
    void readsWhileReloading();
};

// Each test starts with no table, which noTableGivesEmptyTexts depends on.
void TestLanguageTable::cleanup()
{
    LanguageTable::Destroy();
}

void TestLanguageTable::numbering_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("flat") << QByteArray("<L><string>zero</string><string>one</string></L>")
                          << QStringList({"zero", "one"});
    // Texts are numbered in document order over every string element at any depth, whatever groups
    // enclose it.
    QTest::newRow("nested groups in document order")
        << QByteArray("<L><g><string>a</string><h><string>b</string></h></g><string>c</string>"
                      "<g><string>d</string></g></L>")
        << QStringList({"a", "b", "c", "d"});
    QTest::newRow("other elements are ignored")
        << QByteArray("<L><title>x</title><string>a</string><note>y</note><string>b</string></L>")
        << QStringList({"a", "b"});
    // An empty or self-closed string element still takes its number, so the later texts keep
    // theirs.
    QTest::newRow("empty string keeps its number")
        << QByteArray("<L><string>a</string><string/><string></string><string>d</string></L>")
        << QStringList({"a", "", "", "d"});
    // The text before the child element becomes that string's text, and nothing after it is read:
    // "c" and "d" are lost.
    QTest::newRow("child element ends the reading")
        << QByteArray("<L><string>a</string><string>b<i>x</i>c</string><string>d</string></L>")
        << QStringList({"a", "b"});
    // The texts read before the parse error stay, including "c", whose text was read before its
    // mismatched end tag; "d" comes after the error and is lost.
    QTest::newRow("malformed: nothing after the error")
        << QByteArray("<L><string>a</string><string>b</string><string>c</oops><string>d</string></L>")
        << QStringList({"a", "b", "c"});
    QTest::newRow("not XML at all") << QByteArray("just text") << QStringList();
    QTest::newRow("entities and CDATA")
        << QByteArray("<L><string>a &amp; b</string><string><![CDATA[<x>]]></string></L>")
        << QStringList({"a & b", "<x>"});
    // Without an encoding declaration the bytes are read as UTF-8; the Latin-1 row shows that a
    // declared encoding is honoured, with byte 0xE9 read as é.
    QTest::newRow("UTF-8 without declaration")
        << QByteArray("<L><string>\xe6\x90\x9c\xe7\xb4\xa2</string></L>")
        << QStringList({QString::fromUtf8("\xe6\x90\x9c\xe7\xb4\xa2")});
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><L><string>caf\xe9</string></L>")
        << QStringList({QString::fromUtf8("caf\xc3\xa9")});
}

void TestLanguageTable::numbering()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, QStringLiteral("L.xml"), content);
    QVERIFY(!path.isEmpty());

    LanguageTable::Create(path);
    QCOMPARE(LanguageTable::Count(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(LanguageTable::GetText(i), texts.at(i));
    // One past the last number gives an empty text.
    QVERIFY(LanguageTable::GetText(texts.size()).isEmpty());
    // The free GetText answers like LanguageTable::GetText; texts.value(0) is an empty string for
    // the file that holds no texts.
    QCOMPARE(GetText(0), texts.value(0));
}

void TestLanguageTable::bounds()
{
    QTemporaryDir dir;
    LanguageTable::Create(writeFile(dir, QStringLiteral("L.xml"), numberedFile(QStringLiteral("t"), 309)));
    QCOMPARE(LanguageTable::Count(), 309);
    QCOMPARE(GetText(0), QStringLiteral("t0"));
    QCOMPARE(GetText(308), QStringLiteral("t308"));
    // Any number outside 0..Count()-1, including the int extremes, gives a null string, not only
    // an empty one.
    QVERIFY(GetText(309).isNull());
    QVERIFY(GetText(-1).isNull());
    QVERIFY(GetText(INT_MIN).isNull());
    QVERIFY(GetText(INT_MAX).isNull());
}

void TestLanguageTable::noTableGivesEmptyTexts()
{
    QVERIFY(!LanguageTable::Exists());
    QVERIFY(GetText(0).isEmpty());
    QCOMPARE(LanguageTable::Count(), 0);
    // Reload fails while no table exists.
    QVERIFY(!LanguageTable::Reload(QStringLiteral("/nonexistent.xml")));

    QTemporaryDir dir;
    LanguageTable::Create(writeFile(dir, QStringLiteral("L.xml"), numberedFile(QStringLiteral("t"), 3)));
    QCOMPARE(GetText(2), QStringLiteral("t2"));
    LanguageTable::Destroy();
    QVERIFY(!LanguageTable::Exists());
    QVERIFY(GetText(2).isEmpty());
}

void TestLanguageTable::missingFileAtCreateLeavesTableEmpty()
{
    QTemporaryDir dir;
    LanguageTable::Create(dir.filePath(QStringLiteral("missing.xml")));
    QVERIFY(LanguageTable::Exists());
    QCOMPARE(LanguageTable::Count(), 0);
    QVERIFY(GetText(0).isEmpty());

    // An empty path creates the table without loading anything.
    LanguageTable::Destroy();
    // Both a missing file and an empty path leave an existing but empty table.
    LanguageTable::Create(QString());
    QVERIFY(LanguageTable::Exists());
    QCOMPARE(LanguageTable::Count(), 0);
}

void TestLanguageTable::reloadOfMissingFileKeepsTexts()
{
    QTemporaryDir dir;
    LanguageTable::Create(writeFile(dir, QStringLiteral("A.xml"), numberedFile(QStringLiteral("a"), 5)));
    QVERIFY(!LanguageTable::Reload(dir.filePath(QStringLiteral("missing.xml"))));
    // A path that opens but names a folder fails like a missing file, and the texts from A stay.
    QVERIFY(!LanguageTable::Reload(dir.path())); // a folder is not a readable file
    QCOMPARE(LanguageTable::Count(), 5);
    QCOMPARE(GetText(4), QStringLiteral("a4"));

    // A successful reload replaces the whole list: the count follows B, and number 4, which only A
    // had, is now empty.
    QVERIFY(LanguageTable::Reload(writeFile(dir, QStringLiteral("B.xml"), numberedFile(QStringLiteral("b"), 2))));
    QCOMPARE(LanguageTable::Count(), 2);
    QCOMPARE(GetText(1), QStringLiteral("b1"));
    QVERIFY(GetText(4).isEmpty());
}

void TestLanguageTable::readsWhileReloading()
{
    // Readers on other threads (the workbook export, SDK callbacks) see the
    // texts of one file or the other, never a torn or freed list.
    QTemporaryDir dir;
    const QString pathA = writeFile(dir, QStringLiteral("A.xml"), numberedFile(QStringLiteral("a"), 300));
    const QString pathB = writeFile(dir, QStringLiteral("B.xml"), numberedFile(QStringLiteral("b"), 150));
    LanguageTable::Create(pathA);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    // Four readers each start at their own index and step by 37 modulo 320, so they also reach
    // numbers of 300 and above, past the end of both files. For example, reader 0 reads 37, 74, …
    // 296, then 13.
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&stop, &bad, &reads, r] {
            int n = r;
            while (!stop.load()) {
                n = (n + 37) % 320;
                const QString text = GetText(n);
                const bool fromA = text == QLatin1String("a") + QString::number(n);
                const bool fromB = text == QLatin1String("b") + QString::number(n);
                // Beyond a file's count the text is empty.
                if (!fromA && !fromB && !(text.isEmpty() && n >= 150))
                    bad.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // The reloads alternate starting with B, so the 200th (i = 199) leaves A loaded.
    for (int i = 0; i < 200; ++i)
        QVERIFY(LanguageTable::Reload(i % 2 ? pathA : pathB));
    // The reloads can end before the readers have done much, so this waits up to 10 s for at least
    // 1000 reads before stopping them.
    QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 1000, 10000);
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    QCOMPARE(bad.load(), 0);
}

QTEST_GUILESS_MAIN(TestLanguageTable)
#include "tst_languagetable.moc"
