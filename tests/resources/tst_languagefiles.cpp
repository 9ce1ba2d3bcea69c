// The language files that ship (dist/Language/) and the list of them in
// dist/config.xml are what Resource/make_languages.py writes from its tables,
// byte for byte: a file edited by hand, or left behind when the tables
// changed, shows here. The generator writes into a temporary folder. It
// refuses a language source whose table names a text number twice, and a
// file's own wording table (FILES) that names one twice, whether written in
// place, given by a name or merged in with ** (the loaded dictionary would
// keep only the later text, silently).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

QByteArray readFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The first line where two texts differ, for the failure message.
QString firstDifference(const QByteArray& shipped, const QByteArray& generated)
{
    const QList<QByteArray> a = shipped.split('\n');
    const QList<QByteArray> b = generated.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray left = a.value(i);
        const QByteArray right = b.value(i);
        if (left != right) {
            return QStringLiteral("line %1: shipped \"%2\", generator \"%3\"")
                .arg(i + 1)
                .arg(QString::fromUtf8(left.trimmed()), QString::fromUtf8(right.trimmed()));
        }
    }
    return QStringLiteral("same lines, different bytes");
}

} // namespace

class TestLanguageFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameFileNames();
    void sameBytes_data();
    void sameBytes();
    void repeatedNumberRefused_data();
    void repeatedNumberRefused();
    void repeatedWordingRefused_data();
    void repeatedWordingRefused();
    void wordingFaultsStayMended_data();
    void wordingFaultsStayMended();

private:
    QTemporaryDir m_out;
    QString m_dist;
};

void TestLanguageFiles::initTestCase()
{
    QVERIFY(m_out.isValid());
    m_dist = QStringLiteral(DCT_SOURCE_DIR "/dist");
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DCT_PYTHON3),
                    {QStringLiteral(DCT_SOURCE_DIR "/Resource/make_languages.py"), QStringLiteral("--out"),
                     m_out.path()});
    QVERIFY2(generator.waitForStarted(), qPrintable(generator.errorString()));
    // A bound on a stuck interpreter; the generator takes well under a second.
    QVERIFY2(generator.waitForFinished(120000), "the generator did not finish");
    const QByteArray output = generator.readAll();
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0, output.constData());
}

// Every file the generator writes ships, and nothing else ships beside them.
void TestLanguageFiles::sameFileNames()
{
    const QStringList filters{QStringLiteral("*")};
    const QStringList shipped = QDir(m_dist + QStringLiteral("/Language")).entryList(filters, QDir::Files, QDir::Name);
    const QStringList generated =
        QDir(m_out.path() + QStringLiteral("/Language")).entryList(filters, QDir::Files, QDir::Name);
    QVERIFY(!generated.isEmpty());
    QCOMPARE(shipped, generated);
}

void TestLanguageFiles::sameBytes_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("config.xml") << QStringLiteral("config.xml");
    const QStringList generated = QDir(m_out.path() + QStringLiteral("/Language"))
                                      .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString& name : generated)
        QTest::newRow(qPrintable(name)) << QStringLiteral("Language/") + name;
}

void TestLanguageFiles::sameBytes()
{
    QFETCH(QString, relative);
    bool shippedOk = false;
    bool generatedOk = false;
    const QByteArray shipped = readFile(m_dist + QLatin1Char('/') + relative, &shippedOk);
    const QByteArray generated = readFile(m_out.path() + QLatin1Char('/') + relative, &generatedOk);
    QVERIFY2(shippedOk, qPrintable(relative + QStringLiteral(" does not ship")));
    QVERIFY(generatedOk);
    QVERIFY2(shipped == generated,
             qPrintable(relative + QStringLiteral(" differs from the generator's output (run python3 "
                                                  "Resource/make_languages.py): ")
                        + firstDifference(shipped, generated)));
}

void TestLanguageFiles::repeatedNumberRefused_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    // number -1: the sources as they are, which the generator takes.
    QTest::newRow("sources as they are") << QStringLiteral("ko") << -1 << QString() << QStringLiteral("KOR_U_LI.xml");
    QTest::newRow("Korean 323, the old text later") << QStringLiteral("ko") << 323
                                                   << QStringLiteral("사전 설정 비밀번호가 설정되지 않음")
                                                   << QStringLiteral("KOR_U_LI.xml");
    QTest::newRow("Traditional Chinese 316, the same text again")
        << QStringLiteral("zh_TW") << 316 << QStringLiteral("來自 %2 的回應中有超過 %1 個不同的MAC位址。")
        << QStringLiteral("CHT.xml");
    QTest::newRow("German 0") << QStringLiteral("de") << 0 << QStringLiteral("Gerätekonfiguration")
                              << QStringLiteral("GER.xml");
}

// A copy of the generator and its language sources, one source given a
// second entry for a number just before its table closes.
void TestLanguageFiles::repeatedNumberRefused()
{
    QFETCH(QString, language);
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(QString, file);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QDir source(QStringLiteral(DCT_SOURCE_DIR));
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("Resource/languages")));
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("dist")));
    QVERIFY(QFile::copy(source.filePath(QStringLiteral("Resource/make_languages.py")),
                        tree.filePath(QStringLiteral("Resource/make_languages.py"))));
    QVERIFY(QFile::copy(source.filePath(QStringLiteral("dist/config.xml")),
                        tree.filePath(QStringLiteral("dist/config.xml"))));
    const QDir languages(source.filePath(QStringLiteral("Resource/languages")));
    for (const QString& name : languages.entryList({QStringLiteral("*.py")}, QDir::Files)) {
        bool ok = false;
        QByteArray module = readFile(languages.filePath(name), &ok);
        QVERIFY(ok);
        if (number >= 0 && name == language + QStringLiteral(".py")) {
            const int end = module.lastIndexOf("\n}");
            QVERIFY(end > 0);
            module.insert(end + 1, QStringLiteral("    %1: \"%2\",\n").arg(number).arg(text).toUtf8());
        }
        QFile out(tree.filePath(QStringLiteral("Resource/languages/") + name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(module), qint64(module.size()));
    }

    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DCT_PYTHON3), {tree.filePath(QStringLiteral("Resource/make_languages.py")),
                                                  QStringLiteral("--out"), tree.filePath(QStringLiteral("out"))});
    QVERIFY2(generator.waitForStarted(), qPrintable(generator.errorString()));
    QVERIFY2(generator.waitForFinished(120000), "the generator did not finish");
    const QString output = QString::fromUtf8(generator.readAll());
    const bool written = QFile::exists(tree.filePath(QStringLiteral("out/Language/") + file));
    if (number < 0) {
        QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0, qPrintable(output));
        QVERIFY(written);
        return;
    }
    // Refused, naming the source and the number; that language's files not written.
    QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
    QVERIFY2(generator.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(language + QStringLiteral(".py")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("text %1 is named twice").arg(number)), qPrintable(output));
    QVERIFY(!written);
}

void TestLanguageFiles::repeatedWordingRefused_data()
{
    QTest::addColumn<QString>("file");
    // Tables given a name, each line of them inserted just before FILES.
    QTest::addColumn<QStringList>("tables");
    // The file's wording as FILES then writes it (empty: as it is now).
    QTest::addColumn<QString>("wording");
    // Entries added to a wording written in place, each on a line of its own
    // just after the table's opening brace, before what the table holds.
    QTest::addColumn<QStringList>("added");
    // The number refused (-1: the generator takes the table) and the lines
    // it names: "entry+N" counts from the line of the file's entry in FILES,
    // "tables+N" from the line before the tables inserted.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("laterLine");
    QTest::addColumn<QString>("shown"); // the element the written file holds
    const QString none;
    QTest::newRow("FILES as it is") << QStringLiteral("ENU_MORV.xml") << QStringList() << none << QStringList() << -1
                                    << none << none << QStringLiteral("<string id=\"138\">ONVIF</string>");
    QTest::newRow("ENU.xml, one wording of its own")
        << QStringLiteral("ENU.xml") << QStringList() << none << QStringList{QStringLiteral("5: \"Dismiss\"")} << -1
        << none << none << QStringLiteral("<string id=\"5\">Dismiss</string>");
    QTest::newRow("ENU_MORV.xml, 138 again before its own")
        << QStringLiteral("ENU_MORV.xml") << QStringList() << none
        << QStringList{QStringLiteral("138: \"ONVIF only\"")} << 138 << QStringLiteral("entry+1")
        << QStringLiteral("entry+2") << QString();
    QTest::newRow("ENU.xml, 5 twice with the same text")
        << QStringLiteral("ENU.xml") << QStringList() << none
        << QStringList{QStringLiteral("5: \"Dismiss\""), QStringLiteral("5: \"Dismiss\"")} << 5
        << QStringLiteral("entry+1") << QStringLiteral("entry+2") << QString();
    QTest::newRow("GER.xml, 36 twice with another number between")
        << QStringLiteral("GER.xml") << QStringList() << none
        << QStringList{QStringLiteral("36: \"Firmwareversion\""), QStringLiteral("12: \"Benutzer\""),
                       QStringLiteral("36: \"Version\"")}
        << 36 << QStringLiteral("entry+1") << QStringLiteral("entry+3") << QString();

    // A wording given by a name, or merged in with **, is read as written.
    QTest::newRow("ENU_MORV.xml, its wording given by a name")
        << QStringLiteral("ENU_MORV.xml") << QStringList{QStringLiteral("WORDING_MORV = {138: \"ONVIF\"}")}
        << QStringLiteral("WORDING_MORV") << QStringList() << -1 << none << none
        << QStringLiteral("<string id=\"138\">ONVIF</string>");
    QTest::newRow("ENU_MORV.xml, a table merged in with ** beside its own")
        << QStringLiteral("ENU_MORV.xml") << QStringList{QStringLiteral("WORDING_SHORT = {5: \"Dismiss\"}")}
        << QStringLiteral("{**WORDING_SHORT, 138: \"ONVIF\"}") << QStringList() << -1 << none << none
        << QStringLiteral("<string id=\"5\">Dismiss</string>");
    QTest::newRow("ENU_MORV.xml, given by a name that names 138 twice")
        << QStringLiteral("ENU_MORV.xml")
        << QStringList{QStringLiteral("WORDING_MORV = {"), QStringLiteral("    138: \"ONVIF only\","),
                       QStringLiteral("    138: \"ONVIF\","), QStringLiteral("}")}
        << QStringLiteral("WORDING_MORV") << QStringList() << 138 << QStringLiteral("tables+2")
        << QStringLiteral("tables+3") << QString();
    QTest::newRow("ENU_MORV.xml, 138 in a table merged in with ** and again in its own")
        << QStringLiteral("ENU_MORV.xml") << QStringList{QStringLiteral("WORDING_MORV = {138: \"ONVIF only\"}")}
        << QStringLiteral("{**WORDING_MORV, 138: \"ONVIF\"}") << QStringList() << 138 << QStringLiteral("tables+1")
        << QStringLiteral("entry+0") << QString();
    QTest::newRow("ENU.xml, 5 in two tables merged in with **")
        << QStringLiteral("ENU.xml")
        << QStringList{QStringLiteral("WORDING_A = {5: \"Dismiss\"}"), QStringLiteral("WORDING_B = {5: \"Close\"}")}
        << QStringLiteral("{**WORDING_A, **WORDING_B}") << QStringList() << 5 << QStringLiteral("tables+1")
        << QStringLiteral("tables+2") << QString();
    QTest::newRow("GER.xml, a name given a table again that merges its earlier one")
        << QStringLiteral("GER.xml")
        << QStringList{QStringLiteral("WORDING_DE = {36: \"Firmwareversion\"}"),
                       QStringLiteral("WORDING_DE = {**WORDING_DE, 36: \"Version\"}")}
        << QStringLiteral("WORDING_DE") << QStringList() << 36 << QStringLiteral("tables+1")
        << QStringLiteral("tables+2") << QString();
}

// A copy of the generator and its language sources, the generator's wording
// table of one file written as the row gives it.
void TestLanguageFiles::repeatedWordingRefused()
{
    QFETCH(QString, file);
    QFETCH(QStringList, tables);
    QFETCH(QString, wording);
    QFETCH(QStringList, added);
    QFETCH(int, number);
    QFETCH(QString, firstLine);
    QFETCH(QString, laterLine);
    QFETCH(QString, shown);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QDir source(QStringLiteral(DCT_SOURCE_DIR));
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("Resource/languages")));
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("dist")));
    QVERIFY(QFile::copy(source.filePath(QStringLiteral("dist/config.xml")),
                        tree.filePath(QStringLiteral("dist/config.xml"))));
    const QDir languages(source.filePath(QStringLiteral("Resource/languages")));
    for (const QString& name : languages.entryList({QStringLiteral("*.py")}, QDir::Files)) {
        QVERIFY(QFile::copy(languages.filePath(name), tree.filePath(QStringLiteral("Resource/languages/") + name)));
    }
    bool ok = false;
    QByteArray generatorSource = readFile(source.filePath(QStringLiteral("Resource/make_languages.py")), &ok);
    QVERIFY(ok);
    const int files = generatorSource.indexOf("\nFILES = [");
    QVERIFY(files > 0);
    const int beforeTables = generatorSource.left(files).count('\n') + 1;
    for (int i = tables.size() - 1; i >= 0; --i)
        generatorSource.insert(files + 1, tables.at(i).toUtf8() + '\n');
    const QByteArray entry = "(\"" + file.toUtf8() + "\", ";
    const int at = generatorSource.indexOf(entry, generatorSource.indexOf("\nFILES = ["));
    QVERIFY2(at > 0, qPrintable(file + QStringLiteral(" is not in FILES")));
    const int brace = generatorSource.indexOf('{', at);
    QVERIFY(brace > at);
    const int entryLine = generatorSource.left(at).count('\n') + 1;
    if (!wording.isEmpty()) {
        // The tables of FILES are written on one line, without braces inside.
        const int close = generatorSource.indexOf('}', brace);
        QVERIFY(close > brace && !generatorSource.mid(brace, close - brace).contains('\n'));
        generatorSource.replace(brace, close - brace + 1, wording.toUtf8());
    }
    QByteArray insertion;
    for (const QString& entryText : added)
        insertion += "\n        " + entryText.toUtf8() + ",";
    if (!added.isEmpty())
        insertion += "\n        ";
    generatorSource.insert(brace + 1, insertion);
    QFile script(tree.filePath(QStringLiteral("Resource/make_languages.py")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    QCOMPARE(script.write(generatorSource), qint64(generatorSource.size()));
    script.close();

    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DCT_PYTHON3), {script.fileName(), QStringLiteral("--out"),
                                                  tree.filePath(QStringLiteral("out"))});
    QVERIFY2(generator.waitForStarted(), qPrintable(generator.errorString()));
    QVERIFY2(generator.waitForFinished(120000), "the generator did not finish");
    const QString output = QString::fromUtf8(generator.readAll());
    const QString written = tree.filePath(QStringLiteral("out/Language/") + file);
    if (number < 0) {
        QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0, qPrintable(output));
        // The file holds the table's one wording for the number.
        const QByteArray text = readFile(written, &ok);
        QVERIFY2(ok, qPrintable(file + QStringLiteral(" not written")));
        QVERIFY2(text.contains(shown.toUtf8()), text.constData());
        return;
    }
    // Refused, naming the file, the number and both lines; nothing written.
    QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
    QVERIFY2(generator.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(file), qPrintable(output));
    // A line of the row: "entry+N" or "tables+N".
    auto lineOf = [&](const QString& where) {
        const QStringList parts = where.split(QLatin1Char('+'));
        const int base = parts.value(0) == QLatin1String("entry") ? entryLine : beforeTables;
        return base + parts.value(1).toInt();
    };
    QVERIFY2(output.contains(QStringLiteral("text %1 twice, on lines %2 and %3")
                                 .arg(number)
                                 .arg(lineOf(firstLine))
                                 .arg(lineOf(laterLine))),
             qPrintable(output));
    QVERIFY(!QFile::exists(written));
    QVERIFY(!QFile::exists(tree.filePath(QStringLiteral("out/Language/ENU.xml"))));
}

void TestLanguageFiles::wordingFaultsStayMended_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("number");       // -1: every text of the file
    QTest::addColumn<QString>("fault");    // a pattern no such text holds
    // One word for one thing in a language.
    QTest::newRow("CHT.xml: a device is 設備, never 裝置") << QStringLiteral("CHT.xml") << -1 << QStringLiteral("裝置");
    QTest::newRow("CHT.xml: a change is 修改, never 變更") << QStringLiteral("CHT.xml") << -1 << QStringLiteral("變更");
    QTest::newRow("CHS.xml: a change is 修改, never 更改 or 变更")
        << QStringLiteral("CHS.xml") << -1 << QStringLiteral("更改|变更");
    QTest::newRow("PORT_BROK.xml: the search is \"busca\"")
        << QStringLiteral("PORT_BROK.xml") << -1 << QStringLiteral("\\bpesquisas?\\b");
    QTest::newRow("PORT_TALBRISSO.xml: the search is \"busca\"")
        << QStringLiteral("PORT_TALBRISSO.xml") << -1 << QStringLiteral("\\bpesquisas?\\b");
    // No word said twice in a row (the device's device ID).
    QTest::newRow("CHS.xml: 设备 not twice in a row") << QStringLiteral("CHS.xml") << -1 << QStringLiteral("设备设备");
    QTest::newRow("CHT.xml: 設備 not twice in a row") << QStringLiteral("CHT.xml") << -1 << QStringLiteral("設備設備");
    // The MAC column's "not a MAC address" does not read as "no MAC address".
    QTest::newRow("GER.xml, 353") << QStringLiteral("GER.xml") << 353 << QStringLiteral("^Keine MAC");
    QTest::newRow("GER_VELMORA.xml, 353") << QStringLiteral("GER_VELMORA.xml") << 353 << QStringLiteral("^Keine MAC");
    // The device comes back (復帰), the defaults are put back (戻す): not 戻る twice.
    QTest::newRow("JAPAN_MORV.xml, 365") << QStringLiteral("JAPAN_MORV.xml") << 365 << QStringLiteral("戻った");
    // The device is reachable again, not "back" (and in Turkish not geri twice).
    QTest::newRow("FRENCH_PYT.xml, 365") << QStringLiteral("FRENCH_PYT.xml") << 365 << QStringLiteral("de retour");
    QTest::newRow("PORT_BROK.xml, 365") << QStringLiteral("PORT_BROK.xml") << 365 << QStringLiteral("dispositivo voltar");
    QTest::newRow("PORT_TALBRISSO.xml, 365")
        << QStringLiteral("PORT_TALBRISSO.xml") << 365 << QStringLiteral("dispositivo voltar");
    QTest::newRow("TUR_MELQAR.xml, 365") << QStringLiteral("TUR_MELQAR.xml") << 365 << QStringLiteral("geri gel");
    // A note in parentheses stands right after what it names (the addresses,
    // MACs or device IDs), not after the answer it came in.
    QTest::newRow("CHS.xml: no note after 应答") << QStringLiteral("CHS.xml") << -1 << QStringLiteral("应答（%1）");
    QTest::newRow("CHT.xml: no note after 回應") << QStringLiteral("CHT.xml") << -1 << QStringLiteral("回應（%1）");
    // A status of the streams page keeps one style, the short form of 352
    // throughout: no polite sentence after a short-form head.
    QTest::newRow("KOR_U_LI.xml, 364") << QStringLiteral("KOR_U_LI.xml") << 364 << QStringLiteral("습니다");
}

// Wording faults that a reading of every text found and that were mended do
// not come back in the shipped files.
void TestLanguageFiles::wordingFaultsStayMended()
{
    QFETCH(QString, file);
    QFETCH(int, number);
    QFETCH(QString, fault);
    QFile xml(m_dist + QStringLiteral("/Language/") + file);
    QVERIFY2(xml.open(QIODevice::ReadOnly), qPrintable(file));
    const QRegularExpression pattern(fault, QRegularExpression::CaseInsensitiveOption);
    QVERIFY(pattern.isValid());
    QXmlStreamReader reader(&xml);
    QStringList found;
    int position = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("string"))
            continue;
        const QString text = reader.readElementText();
        if ((number < 0 || number == position) && pattern.match(text).hasMatch())
            found += QStringLiteral("%1: %2").arg(position).arg(text);
        ++position;
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QVERIFY(position > qMax(number, 0));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_languagefiles.moc"
