// The settings object: config.xml over a table of files and editions, the
// in-place rewrite of cursel and curpro, language and protocol switches with
// their broadcasts, and where the settings folder is.

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include <sys/resource.h>

#include "AppDataDir.h"
#include "LanguageTable.h"
#include "ZNAppSetting.h"

namespace {

// Records the broadcast events it is posted.
class Receiver : public QObject
{
public:
    // Event type numbers in the order they arrive, so a test can compare the whole sequence at
    // once, for example {1005, 1017} after one language switch and one protocol switch.
    QList<int> types;

protected:
    // Keeps every event at or above QEvent::User and marks it handled. Anything below goes on to
    // QObject::event so Qt's own events still work. The broadcast types the tests expect (1005,
    // 1017, 1019) all fall in that user range.
    bool event(QEvent* event) override
    {
        // The check is >= rather than a list of known types, so a broadcast type no test expects
        // is still recorded and makes the list comparison fail.
        if (event->type() >= QEvent::User) {
            types.append(event->type());
            return true;
        }
        return QObject::event(event);
    }
};

// A file that cannot be opened reads as the marker text rather than as empty bytes. An expected
// empty or unchanged content therefore never matches a missing file by chance.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// WriteOnly truncates an existing file. The result is true only if the open works and every byte
// is written, so a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A config.xml: edition, cursel text, the listed language files, curpro text,
// then extra elements. An empty cursel or curpro text leaves the attribute out.
QByteArray config(int edition, const QByteArray& cursel, const QList<QByteArray>& files,
                  const QByteArray& curpro, const QByteArray& extra = QByteArray())
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
    xml += "  <Company>" + QByteArray::number(edition) + "</Company>\n";
    xml += "  <Version>2.1.0</Version>\n";
    // The code tests isNull, not isEmpty. Only QByteArray() leaves the attribute out, and any
    // non-null value, even an empty one, is written inside the quotes.
    xml += cursel.isNull() ? QByteArray("  <Languages>\n") : "  <Languages cursel=\"" + cursel + "\">\n";
    for (const QByteArray& file : files)
        xml += "    <Language name=\"" + file + "\"/>\n";
    xml += "  </Languages>\n";
    if (!curpro.isNull())
        xml += "  <Protocol curpro=\"" + curpro + "\"/>\n";
    // The extra elements go after Languages and Protocol. A second Company passed here therefore
    // comes later in the file than the first one.
    xml += extra;
    xml += "</Config>\n";
    return xml;
}

// The values go in raw, so callers pass text that is already escaped, such as "op&amp;er", which
// reads back as "op&er".
QByteArray credentials(const QByteArray& user, const QByteArray& password, const QByteArray& preset)
{
    return "  <DefaultUser>" + user + "</DefaultUser>\n  <DefaultPassword>" + password
           + "</DefaultPassword>\n  <PresetPassword>" + preset + "</PresetPassword>\n";
}

// Resolved beside the running test binary, so the result does not depend on the working directory.
QString shippedConfig()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config.xml");
}

QString languageFile(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Language/") + name;
}

} // namespace

// Every test works on the one ZNAppSetting singleton. init and cleanup give each test its own
// settings folder and reset what the singleton keeps between tests.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadConfig_data();
    void loadConfig();
    void unreadableConfigLeavesEmptyTables();
    void shippedConfigIsCopiedAndUsed();
    void saveConfigRewritesInPlace_data();
    void saveConfigRewritesInPlace();
    void failedSaveKeepsTheFile();
    void configIsTheUsersAlone();
    void languageSwitch();
    void readsWhileLanguageSwitches();
    void unreadableLanguageIsNotSaved();
    void startsInEnglishWithoutItsOwnFile_data();
    void startsInEnglishWithoutItsOwnFile();
    void protocolSwitch_data();
    void protocolSwitch();
    void searchProtocolOfEdition42();
    void receiversAndUnregister();
    void autoRefreshOnlyInEdition47();
    void closingFlag();
    void appDataFolder();

private:
    // Writes into whatever ZNAppSetting::ConfigFilePath() names under the current APPDATA. It
    // returns an empty string when the write fails, so callers check with
    // QVERIFY(!path.isEmpty()).
    QString writeConfig(const QByteArray& content);

    // Owned here: created in init and deleted in cleanup. Deleting it removes the folder and the
    // config.xml inside it.
    QTemporaryDir* m_appData = nullptr;
    // Not owned. It is the shared singleton, so any state one test leaves behind reaches the next
    // test unless cleanup or that test's LoadConfig resets it.
    ZNAppSetting* m_settings = nullptr;
};

void TestSettings::initTestCase()
{
    m_settings = ZNAppSetting::GetInstance();
    // A second GetInstance must return the same pointer, which is why every test can use the one
    // stored here.
    QCOMPARE(ZNAppSetting::GetInstance(), m_settings);
}

void TestSettings::init()
{
    // Each test its own settings folder, so that nothing touches the user's.
    m_appData = new QTemporaryDir;
    QVERIFY(m_appData->isValid());
    // ConfigFilePath and ConfigFolder are built from APPDATA (see appDataFolder), so setting it
    // here sends every read and write into the temporary folder.
    qputenv("APPDATA", QFile::encodeName(m_appData->path()));
}

void TestSettings::cleanup()
{
    // Stopping the refresh first keeps a timer from this test from posting into the next one. The
    // language table is freed so each LoadLanguage starts without one.
    m_settings->StopAutoRefresh();
    m_settings->FreeLanguageTable();
    // Clears the language folder that some tests point at their own files, so later tests read
    // from the folder languageFile() names again.
    ZNAppSetting::SetLanguageFolder(QString());
    delete m_appData;
    m_appData = nullptr;
}

QString TestSettings::writeConfig(const QByteArray& content)
{
    const QString path = ZNAppSetting::ConfigFilePath();
    if (!writeFile(path, content))
        return QString();
    return path;
}

void TestSettings::loadConfig_data()
{
    // One row per config.xml: the values read back after LoadConfig, with credentials given as
    // user, password and preset password.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("company");
    // Per offered position: an index into the files the config lists, or -1 when that edition's
    // language is not listed.
    QTest::addColumn<QVector<int>>("languages");
    QTest::addColumn<int>("curLanguage");
    QTest::addColumn<QVector<int>>("protocols");
    QTest::addColumn<int>("curProtocol");
    QTest::addColumn<int>("searchProtocol");
    QTest::addColumn<QString>("qtTranslation");
    QTest::addColumn<QStringList>("credentials");

    const QList<QByteArray> enuChs = {"ENU.xml", "CHS.xml"};
    const QStringList edition0 = {"admin", "vemol", ""};

    // cursel "1" is the index of CHS.xml, which edition 0 offers at position 1. The Qt translation
    // then follows that language.
    QTest::newRow("edition 0, second language")
        << config(0, "1", enuChs, "0", credentials("admin", "vemol", ""))
        << 0 << QVector<int>{0, 1} << 1 << QVector<int>{0, 1} << 0 << 0 << "qt_zh_CN.qm" << edition0;
    // cursel is a file index, not a position. Files are [ENU, RUS_GY] and edition 4 offers {1, 0},
    // so cursel 1 (RUS_GY) sits at position 0 and curLanguage is 0.
    QTest::newRow("edition 4: offered order differs from file order")
        << config(4, "1", {"ENU.xml", "RUS_GY.xml"}, "1", credentials("admin", "50917364", ""))
        << 4 << QVector<int>{1, 0} << 0 << QVector<int>{0, 1} << 1 << 0 << "qt_ru.qm"
        << QStringList{"admin", "50917364", ""};
    // Edition 33 offers only file 0. cursel 1 is not offered, so the current position falls back
    // to 0.
    QTest::newRow("edition 33: cursel names a file not offered")
        << config(33, "1", enuChs, "0", credentials("admin", "vemol", "9475"))
        << 33 << QVector<int>{0} << 0 << QVector<int>{0, 1} << 0 << 0 << "qt_en.qm"
        << QStringList{"admin", "vemol", "9475"};
    // "x" reads as file 0 (ENU). Edition 13 offers {1, 0}, so file 0 sits at position 1.
    QTest::newRow("cursel not a number reads as 0")
        << config(13, "x", enuChs, "0", credentials("admin", "vemol", ""))
        << 13 << QVector<int>{1, 0} << 1 << QVector<int>{0, 1} << 0 << 0 << "qt_en.qm" << edition0;
    QTest::newRow("no cursel: first offered")
        << config(0, QByteArray(), enuChs, "0", credentials("admin", "vemol", ""))
        << 0 << QVector<int>{0, 1} << 0 << QVector<int>{0, 1} << 0 << 0 << "qt_en.qm" << edition0;
    // A curpro outside {0, 1} reads as 0 and overrides edition 6's default of 1. The next row
    // shows that the default survives when curpro is missing.
    QTest::newRow("curpro 2 reads as 0 (edition 6 defaults to 1)")
        << config(6, "0", {"RUS_XU.xml", "ENU.xml"}, "2")
        << 6 << QVector<int>{0, 1} << 0 << QVector<int>{0, 1} << 0 << 0 << "qt_ru.qm"
        << QStringList{"", "", ""};
    QTest::newRow("edition 6 without curpro keeps protocol 1")
        << config(6, "0", {"RUS_XU.xml", "ENU.xml"}, QByteArray())
        << 6 << QVector<int>{0, 1} << 0 << QVector<int>{0, 1} << 1 << 0 << "qt_ru.qm"
        << QStringList{"", "", ""};
    // Edition 47 offers protocol 0 alone, so curpro 1 has no effect.
    QTest::newRow("edition 47 ignores curpro 1")
        << config(47, "0", enuChs, "1")
        << 47 << QVector<int>{0, 1} << 0 << QVector<int>{0} << 0 << 0 << "qt_en.qm" << QStringList{"", "", ""};
    // In edition 42 curpro sets both the current protocol and the search protocol.
    QTest::newRow("edition 42: curpro 1 moves the search protocol")
        << config(42, "0", {"ENU_MORV.xml", "KOR_MORV.xml"}, "1")
        << 42 << QVector<int>{1, 0} << 1 << QVector<int>{0, 1} << 1 << 1 << "qt_en.qm" << QStringList{"", "", ""};
    // Edition 20 offers three languages and none of them is in the file list, so every entry is -1
    // and no Qt translation is chosen. Its single protocol is 1, even though curpro says 0.
    QTest::newRow("edition 20: files not listed give -1")
        << config(20, "0", enuChs, "0")
        << 20 << QVector<int>{-1, -1, -1} << 0 << QVector<int>{1} << 1 << 0 << "" << QStringList{"", "", ""};
    QTest::newRow("edition outside the table")
        << config(99, "0", enuChs, "1")
        << 99 << QVector<int>{0} << 0 << QVector<int>{0, 1} << 1 << 0 << "qt_en.qm" << QStringList{"", "", ""};
    // The extra Company 54 comes after the first one and wins. Edition 54 offers three languages,
    // and only ENU.xml is listed.
    QTest::newRow("the later Company counts")
        << config(0, "0", enuChs, "0", "  <Company>54</Company>\n")
        << 54 << QVector<int>{0, -1, -1} << 0 << QVector<int>{0, 1} << 0 << 0 << "qt_en.qm"
        << QStringList{"", "", ""};
    // The element names here are short and unfamiliar, yet cursel and the name attributes are
    // still read. Only the Company text is not a number, and it reads as 0.
    QTest::newRow("Company not a number")
        << QByteArray("<C><Company>abc</Company><L cursel=\"1\"><F name=\"ENU.xml\"/><F name=\"CHS.xml\"/></L></C>")
        << 0 << QVector<int>{0, 1} << 1 << QVector<int>{0, 1} << 0 << 0 << "qt_zh_CN.qm" << QStringList{"", "", ""};
    // Parsing stops at the mismatched closing tag. Company and curpro before it keep their values,
    // and the DefaultUser after it is never read.
    QTest::newRow("malformed: read up to the error")
        << QByteArray("<C><Company>5</Company><L cursel=\"0\"><F name=\"RUS_WQ.xml\"/><F name=\"ENU.xml\"/>"
                      "<P curpro=\"1\"/><Oops></Bad><DefaultUser>root</DefaultUser></C>")
        << 5 << QVector<int>{0, 1} << 0 << QVector<int>{0, 1} << 1 << 0 << "qt_ru.qm" << QStringList{"", "", ""};
    // Entity references in the credentials come back decoded.
    QTest::newRow("credentials with markup characters")
        << config(40, "0", {"ENU.xml"}, "0", credentials("op&amp;er", "6039281k", "a&lt;b"))
        << 40 << QVector<int>{0} << 0 << QVector<int>{0, 1} << 0 << 0 << "qt_en.qm"
        << QStringList{"op&er", "6039281k", "a<b"};
}

void TestSettings::loadConfig()
{
    QFETCH(QByteArray, content);
    QFETCH(int, company);
    QFETCH(QVector<int>, languages);
    QFETCH(int, curLanguage);
    QFETCH(QVector<int>, protocols);
    QFETCH(int, curProtocol);
    QFETCH(int, searchProtocol);
    QFETCH(QString, qtTranslation);
    QFETCH(QStringList, credentials);

    const QString path = writeConfig(content);
    QVERIFY(!path.isEmpty());
    // LoadConfig copies the shipped file only when none exists, so the file written just above is
    // the one that gets read.
    m_settings->LoadConfig();

    QCOMPARE(m_settings->GetCompany(), company);
    QCOMPARE(m_settings->GetLanguages(), languages);
    QCOMPARE(m_settings->GetCurLanguage(), curLanguage);
    QCOMPARE(m_settings->GetProtocols(), protocols);
    QCOMPARE(m_settings->GetCurProtocol(), curProtocol);
    QCOMPARE(m_settings->GetSearchProtocol(), searchProtocol);
    QCOMPARE(m_settings->GetQtTranslation(), qtTranslation);
    QCOMPARE(m_settings->GetDefaultUser(), credentials.at(0));
    QCOMPARE(m_settings->GetDefaultPassword(), credentials.at(1));
    QCOMPARE(m_settings->GetPresetPassword(), credentials.at(2));
    // The label table has one entry per listed file; offered entries index it.
    QCOMPARE(m_settings->GetLanguageTextIds().size(), m_settings->GetLanguageFiles().size());
    // Unlisted positions must give -1. Listed ones must give an id no lower than 89.
    for (int position = 0; position < languages.size(); ++position) {
        const int id = m_settings->GetLanguageTextId(position);
        QVERIFY(languages.at(position) == -1 ? id == -1 : id >= 89);
    }
    // Reading never changes the file.
    QCOMPARE(readFile(path), content);
}

void TestSettings::unreadableConfigLeavesEmptyTables()
{
    // First load something, so that the reset is seen.
    QVERIFY(!writeConfig(config(4, "0", {"RUS_GY.xml"}, "1", credentials("a", "b", "c"))).isEmpty());
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetCompany(), 4);

    // A folder where the file should be: it exists, so nothing is copied,
    // and it cannot be read.
    const QString path = ZNAppSetting::ConfigFilePath();
    QVERIFY(QFile::remove(path));
    // The file is removed first so that mkpath can put a folder of the same name in its place.
    QVERIFY(QDir().mkpath(path));
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetCompany(), 0);
    QVERIFY(m_settings->GetLanguages().isEmpty());
    QVERIFY(m_settings->GetProtocols().isEmpty());
    QCOMPARE(m_settings->GetCurProtocol(), 0);
    QVERIFY(m_settings->GetQtTranslation().isEmpty());
    QVERIFY(m_settings->GetDefaultPassword().isEmpty());
    QVERIFY(m_settings->GetPresetPassword().isEmpty());

    // No language is offered, and still the window gets texts: English.
    m_settings->LoadLanguage();
    QVERIFY(LanguageTable::Exists());
    QStringList english;
    QVERIFY(LanguageTable::ReadStrings(languageFile(QStringLiteral("ENU.xml")), &english));
    QCOMPARE(GetText(0), english.value(0));

    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    // Broadcasts go out even when there is nothing to pick. Both calls post their event: 1005 for
    // the language, 1017 for the protocol.
    m_settings->SetLanguage(0);
    m_settings->SetProtocol(0);
    // The switches post their events rather than sending them, so nothing reaches the receiver
    // until this call.
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.types, QList<int>({1005, 1017}));
    m_settings->UnregisterReceiver(&receiver);
}

void TestSettings::shippedConfigIsCopiedAndUsed()
{
    const QString path = ZNAppSetting::ConfigFilePath();
    // init made a fresh folder, so this proves that the copy below comes from LoadConfig.
    QVERIFY(!QFile::exists(path));
    const QByteArray shipped = readFile(shippedConfig());
    QVERIFY(shipped.contains("cursel"));

    m_settings->LoadConfig();
    QCOMPARE(readFile(path), shipped);
    QCOMPARE(m_settings->GetCompany(), 0);
    QCOMPARE(m_settings->GetLanguages(), QVector<int>({0, 1}));
    QCOMPARE(m_settings->GetProtocols(), QVector<int>({0, 1}));
    QCOMPARE(m_settings->GetDefaultUser(), QStringLiteral("admin"));
    QVERIFY(!m_settings->GetDefaultPassword().isEmpty());
    QVERIFY(m_settings->GetPresetPassword().isEmpty());

    // The shipped file meets the rewrite's rule: saving what was read gives
    // the same bytes.
    m_settings->SaveConfig();
    QCOMPARE(readFile(path), shipped);

    // Later changes go to the copy only.
    m_settings->SetProtocol(m_settings->GetCurProtocol() == 0 ? 1 : 0);
    QVERIFY(readFile(path) != shipped);
    QCOMPARE(readFile(shippedConfig()), shipped);
}

void TestSettings::saveConfigRewritesInPlace_data()
{
    QTest::addColumn<QByteArray>("before");
    // Either a SetProtocol to that position, which saves as part of the switch, or a plain
    // SaveConfig.
    QTest::addColumn<int>("protocolPosition"); // -1: save without a switch
    QTest::addColumn<QByteArray>("after");

    const QByteArray plain = config(0, "1", {"ENU.xml", "CHS.xml"}, "0", credentials("admin", "vemol", ""));
    QTest::newRow("unchanged values give the same bytes") << plain << -1 << plain;
    QByteArray switched = plain;
    // Only the digit inside curpro changes; every other byte of the file stays as it was.
    switched.replace("curpro=\"0\"", "curpro=\"1\"");
    QTest::newRow("protocol switch changes only curpro") << plain << 1 << switched;

    QByteArray crlf = plain;
    crlf.replace("\n", "\r\n");
    // A UTF-8 byte order mark plus CRLF line ends. The rewrite works on bytes, so both must
    // survive.
    crlf.prepend("\xef\xbb\xbf");
    QByteArray crlfSwitched = crlf;
    crlfSwitched.replace("curpro=\"0\"", "curpro=\"1\"");
    QTest::newRow("byte order mark and CRLF kept") << crlf << 1 << crlfSwitched;

    QList<QByteArray> elevenFirst;
    for (int i = 0; i < 10; ++i)
        elevenFirst << "X" + QByteArray::number(i) + ".xml";
    elevenFirst << "ENU.xml" << "CHS.xml";
    // Files X0–X9 take indexes 0–9, ENU is 10 and CHS is 11. cursel 9 names X9, which is not
    // offered, so position 0 (ENU) becomes current and is saved as "10", one character longer.
    QByteArray grows = config(0, "9", elevenFirst, "1");
    QByteArray grown = grows;
    grown.replace("cursel=\"9\"", "cursel=\"10\"");
    QTest::newRow("value grows: 9 to 10") << grows << -1 << grown;

    QList<QByteArray> tenth;
    for (int i = 0; i < 9; ++i)
        tenth << "X" + QByteArray::number(i) + ".xml";
    tenth << "ENU.xml" << "X10.xml" << "CHS.xml";
    // Here ENU is file 9 and X10 is file 10. cursel 10 is not offered, so ENU becomes current and
    // is saved as "9", one character shorter.
    QByteArray shrinks = config(0, "10", tenth, "0");
    QByteArray shrunk = shrinks;
    shrunk.replace("cursel=\"10\"", "cursel=\"9\"");
    QTest::newRow("value shrinks: 10 to 9") << shrinks << -1 << shrunk;

    // The rewrite takes the first occurrence of the word; a comment naming
    // it first gets its quoted text rewritten (files must not do this).
    QByteArray comment = plain;
    comment.replace("<Config>", "<!-- set cursel \"x\" here -->\n<Config>");
    QByteArray commentAfter = comment;
    commentAfter.replace("cursel \"x\"", "cursel \"1\"");
    QTest::newRow("comment naming cursel first") << comment << -1 << commentAfter;

    // Neither cursel nor curpro is in the file, so even a protocol switch leaves every byte alone.
    const QByteArray neither = "<Config><Company>0</Company><L><F name=\"ENU.xml\"/></L></Config>";
    QTest::newRow("neither word: file left alone") << neither << 1 << neither;

    const QByteArray onlyCurpro = "<Config><Company>0</Company><L><F name=\"ENU.xml\"/></L><P curpro=\"0\"/></Config>";
    QByteArray onlyCurproAfter = onlyCurpro;
    onlyCurproAfter.replace("curpro=\"0\"", "curpro=\"1\"");
    QTest::newRow("only curpro") << onlyCurpro << 1 << onlyCurproAfter;
}

void TestSettings::saveConfigRewritesInPlace()
{
    QFETCH(QByteArray, before);
    QFETCH(int, protocolPosition);
    QFETCH(QByteArray, after);

    const QString path = writeConfig(before);
    QVERIFY(!path.isEmpty());
    m_settings->LoadConfig();
    // SetProtocol saves as part of the switch, so this branch does not call SaveConfig again.
    if (protocolPosition >= 0)
        m_settings->SetProtocol(protocolPosition);
    else
        m_settings->SaveConfig();
    QCOMPARE(readFile(path), after);
    // Written aside and renamed: nothing is left beside the file.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("config.xml")});
    // And what was written reads back to the same state.
    if (!before.contains("curpro"))
        return;
    const int protocol = m_settings->GetCurProtocol();
    const QString language = m_settings->GetCurLanguageFile();
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetCurProtocol(), protocol);
    QCOMPARE(m_settings->GetCurLanguageFile(), language);
}

void TestSettings::failedSaveKeepsTheFile()
{
    // The new value is one byte longer, and the process may not write a file
    // longer than the old one: an in-place rewrite would leave it cut.
    QList<QByteArray> files;
    // Files X0–X9 and then ENU at index 10. cursel 9 is not offered, so the save must write "10".
    for (int i = 0; i < 10; ++i)
        files << "X" + QByteArray::number(i) + ".xml";
    files << "ENU.xml";
    const QByteArray before = config(0, "9", files, "0");
    const QString path = writeConfig(before);
    QVERIFY(!path.isEmpty());
    m_settings->LoadConfig();

    struct rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    // The limit is the old file's size, so any write past it fails.
    limited.rlim_cur = static_cast<rlim_t>(before.size());
    // SIGXFSZ is ignored so that going over the limit makes the write fail instead of ending the
    // test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    m_settings->SaveConfig();
    // Limit and handler are put back before any check, so a failing QCOMPARE cannot leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("config.xml")});

    // With the limit lifted, the same state saves normally. The failed attempt left the state in
    // memory unchanged.
    m_settings->SaveConfig();
    QByteArray after = before;
    after.replace("cursel=\"9\"", "cursel=\"10\"");
    QCOMPARE(readFile(path), after);
}

// config.xml holds the site's default password: no other user may read it,
// whether the program made the copy, rewrote it, or found an older copy
// readable by everyone.
void TestSettings::configIsTheUsersAlone()
{
    // Group and other read and write bits. The file must have none of them.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    const QString path = ZNAppSetting::ConfigFilePath();
    QVERIFY(!QFile::exists(path));
    m_settings->LoadConfig();
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    // Rewriting the file must not widen its permissions either.
    m_settings->SetProtocol(m_settings->GetCurProtocol() == 0 ? 1 : 0);
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());

    // Stands for an older copy that others can read. LoadConfig must take those bits away again.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    m_settings->LoadConfig();
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    QVERIFY(m_settings->GetDefaultUser() == QStringLiteral("admin"));
}

void TestSettings::languageSwitch()
{
    const QString path = writeConfig(config(0, "0", {"ENU.xml", "CHS.xml"}, "0"));
    m_settings->LoadConfig();
    m_settings->LoadLanguage();
    QStringList english;
    QStringList chinese;
    QVERIFY(LanguageTable::ReadStrings(languageFile(QStringLiteral("ENU.xml")), &english));
    QVERIFY(LanguageTable::ReadStrings(languageFile(QStringLiteral("CHS.xml")), &chinese));
    // Both tables must have the same number of entries so that every index used below exists in
    // each.
    QCOMPARE(english.size(), 369);
    QCOMPARE(chinese.size(), 369);
    QCOMPARE(GetText(0), english.at(0));
    QCOMPARE(m_settings->GetLanguageTextId(1), 93);

    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    m_settings->SetLanguage(1);
    QCOMPARE(m_settings->GetCurLanguage(), 1);
    QCOMPARE(GetText(0), chinese.at(0));
    QCOMPARE(GetText(308), chinese.at(308));
    // The switch writes the new cursel to config.xml right away.
    QVERIFY(readFile(path).contains("cursel=\"1\""));
    // The Qt translation chosen at start-up stays.
    QCOMPARE(m_settings->GetQtTranslation(), QStringLiteral("qt_en.qm"));

    // Picking the current language again: the event, but no reload and no
    // rewrite (the file's value edited behind our back stays).
    QByteArray edited = readFile(path);
    edited.replace("cursel=\"1\"", "cursel=\"0\"");
    QVERIFY(writeFile(path, edited));
    m_settings->SetLanguage(1);
    // Out-of-range and negative positions change nothing.
    m_settings->SetLanguage(7);  // outside the offered list
    m_settings->SetLanguage(-1);
    QCOMPARE(readFile(path), edited);
    QCOMPARE(m_settings->GetCurLanguage(), 1);

    QCoreApplication::sendPostedEvents(&receiver);
    // One 1005 for each of the four calls, including the repeated and out-of-range ones, so
    // receivers refresh even when nothing changed.
    QCOMPARE(receiver.types, QList<int>({1005, 1005, 1005, 1005}));
    m_settings->UnregisterReceiver(&receiver);
}

void TestSettings::readsWhileLanguageSwitches()
{
    // The workbook export and SDK callbacks read texts on their own threads
    // while the user switches languages on the GUI thread.
    QVERIFY(!writeConfig(config(0, "0", {"ENU.xml", "CHS.xml"}, "0")).isEmpty());
    m_settings->LoadConfig();
    m_settings->LoadLanguage();
    std::vector<QString> english;
    std::vector<QString> chinese;
    {
        QStringList read;
        QVERIFY(LanguageTable::ReadStrings(languageFile(QStringLiteral("ENU.xml")), &read));
        // The reader threads compare against std::vector copies that are only read while they run.
        english.assign(read.cbegin(), read.cend());
        QVERIFY(LanguageTable::ReadStrings(languageFile(QStringLiteral("CHS.xml")), &read));
        chinese.assign(read.cbegin(), read.cend());
    }
    QCOMPARE(english.size(), chinese.size());
    const int count = static_cast<int>(english.size());

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            // Each thread starts at a different index and steps by 13 modulo count + 5. It
            // therefore also asks for five indexes past the table, which must come back empty.
            for (int n = r; !stop.load(); n = (n + 13) % (count + 5)) {
                const QString text = ZNAppSetting::GetText(n);
                // Any text must match one of the two tables at that index. A mixed or
                // half-switched result counts as a mismatch.
                const bool known = n >= count ? text.isEmpty() : (text == english[n] || text == chinese[n]);
                if (!known)
                    mismatches.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // Alternates CHS and English. The last pass (i = 59) selects position 0, which is English.
    for (int i = 0; i < 60; ++i)
        m_settings->SetLanguage(i % 2 == 0 ? 1 : 0);
    // Waits up to 10 s for more than 1000 reads, so the readers have run before they are stopped.
    QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 1000, 10000);
    stop.store(true);
    for (std::thread& reader : readers)
        reader.join();
    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(m_settings->GetCurLanguage(), 0);
    QCOMPARE(GetText(0), english[0]);
}

void TestSettings::unreadableLanguageIsNotSaved()
{
    // Edition 4 offers RUS_GY.xml, which this language folder lacks.
    const QString folder = m_appData->filePath(QStringLiteral("Language"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(languageFile(QStringLiteral("ENU.xml")), folder + QStringLiteral("/ENU.xml")));
    ZNAppSetting::SetLanguageFolder(folder);
    const QString path = writeConfig(config(4, "0", {"ENU.xml", "RUS_GY.xml"}, "0"));
    m_settings->LoadConfig();
    // Edition 4 offers RUS_GY first. cursel 0 names ENU, which sits at position 1.
    QCOMPARE(m_settings->GetLanguages(), QVector<int>({1, 0}));
    QCOMPARE(m_settings->GetCurLanguage(), 1);
    m_settings->LoadLanguage();
    const QString english = GetText(0);
    QVERIFY(!english.isEmpty());
    const QByteArray before = readFile(path);

    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    // Position 0 is RUS_GY, which this folder lacks. The current language, the texts and the file
    // all stay as they were, yet event 1005 is still posted.
    m_settings->SetLanguage(0);
    QCOMPARE(m_settings->GetCurLanguage(), 1);
    QCOMPARE(m_settings->GetCurLanguageFile(), QStringLiteral("ENU.xml"));
    QCOMPARE(GetText(0), english);
    QCOMPARE(readFile(path), before);
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.types, QList<int>({1005}));
    m_settings->UnregisterReceiver(&receiver);

    // An offered language that config.xml does not list has no file either.
    QVERIFY(!writeConfig(config(54, "0", {"ENU.xml"}, "0")).isEmpty());
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetLanguages(), QVector<int>({0, -1, -1}));
    // Position 2 maps to -1, because no file is listed for it, so the switch is refused.
    m_settings->SetLanguage(2);
    QCOMPARE(m_settings->GetCurLanguage(), 0);
    QCOMPARE(m_settings->GetLanguageTextId(2), -1);
}

void TestSettings::startsInEnglishWithoutItsOwnFile_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<QByteArray>>("listed");
    // A null array means no file is written; an empty array writes an empty file.
    QTest::addColumn<QByteArray>("russian");  // content of RUS_GY.xml; null: no file

    const QList<QByteArray> both{"ENU.xml", "RUS_GY.xml"};
    QTest::newRow("missing") << 4 << both << QByteArray();
    QTest::newRow("empty file") << 4 << both << QByteArray("");
    QTest::newRow("cut off") << 4 << both
                             << QByteArray("<L><string>Russian title</string><string>Rus");
    QTest::newRow("child element") << 4 << both
                                   << QByteArray("<L><string>Russian title</string><string>a<b/></string></L>");
    QTest::newRow("not listed") << 4 << QList<QByteArray>{"ENU.xml"}
                                << QByteArray("<L><string>Russian title</string></L>");
    // An edition of -1 means no readable config.xml at all.
    QTest::newRow("no config.xml") << -1 << QList<QByteArray>() << QByteArray();
}

// An edition whose first language file is missing or does not read whole
// starts in English rather than in a window without texts, and does not
// switch to that file later either.
void TestSettings::startsInEnglishWithoutItsOwnFile()
{
    QFETCH(int, edition);
    QFETCH(QList<QByteArray>, listed);
    QFETCH(QByteArray, russian);

    const QString folder = m_appData->filePath(QStringLiteral("Language"));
    QVERIFY(QDir().mkpath(folder));
    // A hand-made English file with two strings, so that Count() == 2 shows which table got
    // loaded.
    QVERIFY(writeFile(folder + QStringLiteral("/ENU.xml"),
                      "<?xml version=\"1.0\"?>\n<L><string>English title</string><string>Search</string></L>\n"));
    if (!russian.isNull())
        QVERIFY(writeFile(folder + QStringLiteral("/RUS_GY.xml"), russian));
    ZNAppSetting::SetLanguageFolder(folder);
    if (edition >= 0) {
        // cursel "1" names RUS_GY when it is listed. Edition 4 puts RUS_GY at position 0, so
        // position 0 is expected either way.
        QVERIFY(!writeConfig(config(edition, "1", listed, "0")).isEmpty());
    } else {
        // A folder where the file should be: nothing can be read.
        QVERIFY(QDir().mkpath(ZNAppSetting::ConfigFilePath()));
    }
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetCurLanguage(), 0);
    m_settings->LoadLanguage();
    // Two entries means the English file was loaded whole. Nothing from the broken file was added.
    QCOMPARE(LanguageTable::Count(), 2);
    QCOMPARE(GetText(0), QStringLiteral("English title"));
    QCOMPARE(GetText(1), QStringLiteral("Search"));

    if (edition >= 0) {
        // Over to English and back to the broken file: English stays.
        m_settings->SetLanguage(1);
        m_settings->SetLanguage(0);
        QCOMPARE(GetText(0), QStringLiteral("English title"));
        QCOMPARE(LanguageTable::Count(), 2);
    }
}

void TestSettings::protocolSwitch_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("position");
    // The protocol value expected after the switch. For edition 20 position 0 holds protocol 1.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("rewritten");

    QTest::newRow("edition 0: to 1") << 0 << 1 << 1 << true;
    QTest::newRow("edition 0: current again") << 0 << 0 << 0 << false;
    QTest::newRow("edition 0: outside") << 0 << 2 << 0 << false;
    QTest::newRow("edition 6: to 1") << 6 << 1 << 1 << true;
    // Edition 20 rewrites curpro when its single protocol is picked, and edition 47 does not.
    // These two rows pin that difference.
    QTest::newRow("edition 20: the one protocol rewrites") << 20 << 0 << 1 << true;
    QTest::newRow("edition 47: the one protocol") << 47 << 0 << 0 << false;
}

void TestSettings::protocolSwitch()
{
    QFETCH(int, edition);
    QFETCH(int, position);
    QFETCH(int, protocol);
    QFETCH(bool, rewritten);

    // A curpro text that is neither value, so that any rewrite shows.
    const QString path = writeConfig(config(edition, "0", {"ENU.xml"}, "x"));
    m_settings->LoadConfig();
    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    // Registering the same object twice must still give exactly one event per broadcast.
    m_settings->RegisterReceiver(&receiver);
    m_settings->SetProtocol(position);
    QCOMPARE(m_settings->GetCurProtocol(), protocol);
    QCOMPARE(readFile(path).contains("curpro=\"x\""), !rewritten);
    if (rewritten)
        QVERIFY(readFile(path).contains("curpro=\"" + QByteArray::number(protocol) + "\""));
    QCoreApplication::sendPostedEvents(&receiver);
    // Every row expects exactly one 1017, including rows with no rewrite and the out-of-range
    // position.
    QCOMPARE(receiver.types, QList<int>({1017}));
    m_settings->UnregisterReceiver(&receiver);
}

void TestSettings::searchProtocolOfEdition42()
{
    const QString path = writeConfig(config(42, "0", {"KOR_MORV.xml"}, "0"));
    m_settings->LoadConfig();
    QCOMPARE(m_settings->GetSearchProtocol(), 0);
    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    // In edition 42 the search protocol also sets the current protocol and is saved as curpro.
    m_settings->SetSearchProtocol(1);
    QCOMPARE(m_settings->GetSearchProtocol(), 1);
    QCOMPARE(m_settings->GetCurProtocol(), 1);
    QVERIFY(readFile(path).contains("curpro=\"1\""));
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.types, QList<int>({1017}));
    m_settings->UnregisterReceiver(&receiver);
}

void TestSettings::receiversAndUnregister()
{
    QVERIFY(!writeConfig(config(0, "0", {"ENU.xml", "CHS.xml"}, "0")).isEmpty());
    m_settings->LoadConfig();
    Receiver first;
    Receiver second;
    m_settings->RegisterReceiver(&first);
    m_settings->RegisterReceiver(&second);
    m_settings->RegisterReceiver(&first);
    // A duplicate and a null are both ignored, and the first-registration order is kept.
    m_settings->RegisterReceiver(nullptr);
    QCOMPARE(m_settings->Receivers(), QVector<QObject*>({&first, &second}));

    m_settings->SetProtocol(0);
    m_settings->UnregisterReceiver(&second);
    // Unregistering an object that is no longer registered does nothing.
    m_settings->UnregisterReceiver(&second);
    m_settings->SetLanguage(0);
    // Delivers the posted events of every receiver. second was unregistered before the language
    // switch, so it got only 1017.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(first.types, QList<int>({1017, 1005}));
    QCOMPARE(second.types, QList<int>({1017}));

    // A registration from another thread while broadcasts go out.
    Receiver late;
    // Registers from another thread while the GUI thread broadcasts 50 times.
    std::thread thread([this, &late] { m_settings->RegisterReceiver(&late); });
    for (int i = 0; i < 50; ++i)
        m_settings->SetProtocol(0);
    thread.join();
    QVERIFY(m_settings->Receivers().contains(&late));
    m_settings->UnregisterReceiver(&first);
    m_settings->UnregisterReceiver(&late);
    QVERIFY(m_settings->Receivers().isEmpty());
    // Delivers the queued broadcasts while the receivers still exist.
    QCoreApplication::sendPostedEvents();
}

void TestSettings::autoRefreshOnlyInEdition47()
{
    QVERIFY(!writeConfig(config(0, "0", {"ENU.xml"}, "0")).isEmpty());
    m_settings->LoadConfig();
    // Edition 0: the call must not start anything.
    m_settings->StartAutoRefresh();
    QVERIFY(!m_settings->IsAutoRefreshActive());

    QVERIFY(!writeConfig(config(47, "0", {"ENU.xml"}, "0")).isEmpty());
    m_settings->LoadConfig();
    Receiver receiver;
    m_settings->RegisterReceiver(&receiver);
    m_settings->StartAutoRefresh();
    QVERIFY(m_settings->IsAutoRefreshActive());
    // QTRY processes events while it waits, so the posted 1019 can arrive within 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.types.contains(1019), 15000);
    m_settings->StopAutoRefresh();
    QVERIFY(!m_settings->IsAutoRefreshActive());
    m_settings->UnregisterReceiver(&receiver);
}

void TestSettings::closingFlag()
{
    // The flag starts out false. Reading it follows the lock–read–unlock order that the callbacks
    // use.
    m_settings->LockClosingFlag();
    QVERIFY(!m_settings->IsClosing());
    m_settings->UnlockClosingFlag();

    // A search callback on another thread sees the flag set on the GUI thread.
    std::thread reader([this] {
        // Spins until the value set under the lock on the main thread is seen, so join returns
        // only after that.
        bool seen = false;
        while (!seen) {
            m_settings->LockClosingFlag();
            seen = m_settings->IsClosing();
            m_settings->UnlockClosingFlag();
        }
    });
    m_settings->LockClosingFlag();
    m_settings->SetClosing(true);
    m_settings->UnlockClosingFlag();
    reader.join();
}

void TestSettings::appDataFolder()
{
    QCOMPARE(platform::appDataDir(), m_appData->path());
    QCOMPARE(ZNAppSetting::ConfigFolder(),
             QDir(m_appData->path()).absoluteFilePath(QStringLiteral("VELMORA Device Config Tool")));
    QVERIFY(QFileInfo(ZNAppSetting::ConfigFolder()).isDir());

    // Without APPDATA: Qt's per-user configuration folder.
    QTemporaryDir xdg;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    // Both an unset and an empty APPDATA fall back to XDG_CONFIG_HOME.
    qunsetenv("APPDATA");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.path()));
    QCOMPARE(platform::appDataDir(), xdg.path());
    qputenv("APPDATA", "");
    QCOMPARE(platform::appDataDir(), xdg.path());
    QCOMPARE(ZNAppSetting::ConfigFilePath(),
             QDir(xdg.path()).absoluteFilePath(QStringLiteral("VELMORA Device Config Tool/config.xml")));
    // XDG_CONFIG_HOME is restored to its old value or unset. APPDATA is left empty here, and the
    // next init sets it again.
    if (oldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which applicationDirPath and the posted-event
// delivery used above rely on.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
