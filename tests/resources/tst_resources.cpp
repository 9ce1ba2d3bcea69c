#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include "AppStyleSheet.h"

namespace {

const char* const kIcons[] = {
    "logo.png", "logo_sub.png", "about-logo.png", "information.png", "warning.png",
    "toolbar.png", "down.png",
    "close-normal.png", "close-hover.png", "close-pressed.png", "close-disabled.png",
    "about-normal.png", "about-hover.png", "about-pressed.png", "about-disabled.png",
    "min-normal.png", "min-hover.png", "min-pressed.png", "min-disabled.png",
    "max-normal.png", "max-hover.png", "max-pressed.png", "max-disabled.png",
    "restore-normal.png", "restore-hover.png", "restore-pressed.png", "restore-disabled.png",
    "page-tab-normal.png", "page-tab-hover.png", "page-tab-pressed.png", "page-tab-disable.png",
    "page-hover-tab-pressed.png",
    "c_check.png", "c_uncheck.png", "c_partical_check.png",
    "box-unchecked-normal.png", "box-unchecked-hover.png", "box-unchecked-disabled.png",
    "box-checked-normal.png", "box-checked-hover.png", "box-checked-disabled.png",
    "radio-unchecked-normal.png", "radio-unchecked-hover.png", "radio-unchecked-disabled.png",
    "radio-checked-normal.png", "radio-checked-hover.png", "radio-checked-disabled.png",
};

const char* const kFonts[] = {
    ":/font/Resource/font/OpenSans-Medium.ttf",
    ":/font/Resource/font/OpenSans-Regular.ttf",
    ":/font/Resource/font/OpenSans-Bold.ttf",
};

const int kTextCount = 357;  // texts 0 to 356

QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    // The offscreen platform's own notice is not about the style sheet.
    if (type != QtDebugMsg && type != QtInfoMsg && !msg.contains(QLatin1String("propagateSizeHints")))
        g_warnings << msg;
    g_previousHandler(type, context, msg);
}

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Reads a language file the way the program does: every string element, in
// document order, wherever it stands.
QStringList readLanguage(const QString& path, QString* error)
{
    QStringList texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return texts;
    }
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("string"))
            texts << reader.readElementText();
    }
    if (reader.hasError())
        *error = reader.errorString();
    return texts;
}

bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance
        && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void resourceExists_data();
    void resourceExists();
    void iconLoads_data();
    void iconLoads();
    void styleSheetUrlsResolve_data();
    void styleSheetUrlsResolve();
    void styleSheetApplies_data();
    void styleSheetApplies();
    void fontsRegister();
    void platformConfiguration();
    void languageFile_data();
    void languageFile();
    void configFile();

private:
    QString m_dir;
};

void TestResources::initTestCase()
{
    m_dir = QCoreApplication::applicationDirPath();
    g_previousHandler = qInstallMessageHandler(collectWarnings);
}

void TestResources::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestResources::resourceExists_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("style sheet") << ":/qss/Resource/Vorlan.qss";
    QTest::newRow("qt.conf") << ":/qt/etc/qt.conf";
    for (const char* font : kFonts)
        QTest::newRow(font) << font;
    for (const char* icon : kIcons)
        QTest::newRow(icon) << QStringLiteral(":/icons/Resource/") + icon;
}

void TestResources::resourceExists()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 0);
}

void TestResources::iconLoads_data()
{
    QTest::addColumn<QString>("path");
    for (const char* icon : kIcons)
        QTest::newRow(icon) << QStringLiteral(":/icons/Resource/") + icon;
}

void TestResources::iconLoads()
{
    QFETCH(QString, path);
    const QPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    // Drawn with transparency; a fully transparent picture would show nothing.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(image.hasAlphaChannel());
    bool visible = false;
    for (int y = 0; y < image.height() && !visible; ++y)
        for (int x = 0; x < image.width() && !visible; ++x)
            visible = qAlpha(image.pixel(x, y)) > 64;
    QVERIFY(visible);
}

// Every picture a style sheet names must be a compiled-in resource, or Qt
// silently draws nothing: the shared sheet and each edition's own.
void TestResources::styleSheetUrlsResolve_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("shared") << QStringLiteral(":/qss/Resource/Vorlan.qss");
    QTest::newRow("edition 54") << AppStyleSheet::EditionSheetPath(54);
}

void TestResources::styleSheetUrlsResolve()
{
    QFETCH(QString, path);
    const QString sheet = readAll(path);
    QVERIFY(!sheet.isEmpty());
    QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int found = 0;
    for (auto it = url.globalMatch(sheet); it.hasNext(); ++found) {
        const QString picture = it.next().captured(1).trimmed();
        QVERIFY2(picture.startsWith(QLatin1String(":/icons/Resource/")), qPrintable(picture));
        QVERIFY2(QFile::exists(picture), qPrintable(picture));
    }
    QVERIFY(found > 0);
}

// A style sheet that does not parse is dropped whole by Qt, with a warning:
// apply it, render the styled widgets and look at what they draw.
void TestResources::styleSheetApplies_data()
{
    QTest::addColumn<int>("company");
    QTest::newRow("shared sheet") << 0;
    QTest::newRow("edition 54, with its own") << 54;
}

void TestResources::styleSheetApplies()
{
    QFETCH(int, company);
    const QString sheet = AppStyleSheet::ForEdition(company);
    g_warnings.clear();
    qApp->setStyleSheet(sheet);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QPushButton(QStringLiteral("OK"));
    plain->setFixedSize(80, 25);
    auto* tab = new QPushButton(QStringLiteral("Search"));
    tab->setObjectName(QStringLiteral("PageTabButton"));
    tab->setCheckable(true);
    tab->setFixedSize(100, 40);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closebutton"));
    close->setFixedSize(17, 16);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto* table = new QTableView;
    QStandardItemModel model(3, 3);
    table->setModel(&model);
    layout->addWidget(plain);
    layout->addWidget(tab);
    layout->addWidget(close);
    layout->addWidget(combo);
    layout->addWidget(table);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage button = plain->grab().toImage();
    QVERIFY(near(button.pixel(6, 12), QColor(0x2e, 0x88, 0xc4)));  // beside the text

    // The tab's picture, not the blue of plain buttons: the resource urls work.
    const QRgb tabNormal = tab->grab().toImage().pixel(50, 6);
    QVERIFY(!near(tabNormal, QColor(0x2e, 0x88, 0xc4), 30));
    QVERIFY(qAlpha(tabNormal) > 0);
    tab->setChecked(true);
    QVERIFY(tab->grab().toImage().pixel(50, 6) != tabNormal);

    QVERIFY(!close->grab().toImage().isNull());
    QVERIFY(!table->grab().toImage().isNull());
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));

    qApp->setStyleSheet(QString());
}

void TestResources::fontsRegister()
{
    for (const char* font : kFonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font));
        QVERIFY2(id != -1, font);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        QVERIFY2(!families.isEmpty(), font);
        QVERIFY2(families.first().startsWith(QLatin1String("Open Sans")), qPrintable(families.first()));
    }
}

void TestResources::platformConfiguration()
{
    QSettings conf(QStringLiteral(":/qt/etc/qt.conf"), QSettings::IniFormat);
    QCOMPARE(conf.status(), QSettings::NoError);
    QCOMPARE(conf.childGroups(), QStringList{QStringLiteral("Platforms")});
    QCOMPARE(conf.value(QStringLiteral("Platforms/WindowsArguments")).toString(),
             QStringLiteral("dpiawareness=1"));
}

// Every language file config.xml lists.
void TestResources::languageFile_data()
{
    QTest::addColumn<QString>("file");
    QFile config(m_dir + QStringLiteral("/config.xml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&config);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.attributes().hasAttribute(QLatin1String("name"))) {
            const QString name = reader.attributes().value(QLatin1String("name")).toString();
            QTest::newRow(qPrintable(name)) << name;
        }
    }
}

void TestResources::languageFile()
{
    QFETCH(QString, file);
    QString error;
    const QStringList texts = readLanguage(m_dir + QStringLiteral("/Language/") + file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(texts.size(), kTextCount);

    // The window title, the toolbar's first buttons, the menus.
    for (int n : {0, 7, 10, 11, 14, 83, 88, 136})
        QVERIFY2(!texts.at(n).isEmpty(), qPrintable(QString::number(n)));
    // Texts the program follows directly with a value carry their own separator.
    for (int n : {3, 27})
        QVERIFY2(!texts.at(n).isEmpty() && !texts.at(n).back().isLetterOrNumber(), qPrintable(texts.at(n)));
    // Every language the menus can name.
    for (int n : {89, 90, 91, 92, 93, 94, 135, 157, 170, 286, 287})
        QVERIFY2(!texts.at(n).isEmpty(), qPrintable(QString::number(n)));
    // The reasons of refusals, and the search's notice with its numbers.
    for (int n = 309; n <= 313; ++n)
        QVERIFY2(!texts.at(n).isEmpty(), qPrintable(QString::number(n)));
    for (int n : {314, 316})
        QVERIFY2(texts.at(n).contains(QLatin1String("%1")) && texts.at(n).contains(QLatin1String("%2")), qPrintable(texts.at(n)));
    QVERIFY2(texts.at(315).contains(QLatin1String("%1")), qPrintable(texts.at(315)));
    // Why the automatic upgrade restored nothing, with the address (or
    // addresses) in its place, and never the text of "no response".
    for (int n : {318, 319, 320, 326})
        QVERIFY2(texts.at(n).count(QLatin1String("%1")) == 1 && texts.at(n) != texts.at(271), qPrintable(texts.at(n)));
    for (int n : {327, 328})
        QVERIFY2(!texts.at(n).isEmpty() && !texts.at(n).contains(QLatin1Char('%')), qPrintable(texts.at(n)));
    // The automatic upgrade's endings after its firmware went out all open
    // with one clause, that the firmware was sent and the defaults were not
    // restored (a column too narrow for the reason still shows it); the
    // ending of work that sent nothing (319) does not.
    const auto openingClause = [](const QString& text) {
        const int end = text.indexOf(QRegularExpression(QStringLiteral("[:\\x{FF1A}]")));
        return end > 0 ? text.left(end).trimmed() : QString();
    };
    const QString sent = openingClause(texts.at(318));
    QVERIFY2(!sent.isEmpty(), qPrintable(texts.at(318)));
    for (int n : {320, 326, 327, 328})
        QVERIFY2(openingClause(texts.at(n)) == sent, qPrintable(texts.at(n)));
    QVERIFY2(!texts.at(319).startsWith(sent), qPrintable(texts.at(319)));
    // The endings of jobs that sent nothing at all (the gate before every
    // job) open with one clause of their own, that nothing was sent.
    const QString nothing = openingClause(texts.at(319));
    QVERIFY2(!nothing.isEmpty() && nothing != sent, qPrintable(texts.at(319)));
    for (int n : {324, 325})
        QVERIFY2(openingClause(texts.at(n)) == nothing && texts.at(n).count(QLatin1String("%1")) == 1,
                 qPrintable(texts.at(n)));
    // A job whose login went out before its change was held back says so
    // first (the login sent, the change not), never that nothing was sent,
    // then names the addresses.
    for (int n : {340, 341}) {
        const QString opening = openingClause(texts.at(n));
        QVERIFY2(!opening.isEmpty() && opening != nothing && opening != sent
                     && texts.at(n).count(QLatin1String("%1")) == 1,
                 qPrintable(texts.at(n)));
    }
    QVERIFY2(openingClause(texts.at(340)) != openingClause(texts.at(341)), qPrintable(texts.at(340)));
    // In English, word for word: what was sent and what was not, and no
    // advice to act at an address an answer named.
    if (file.startsWith(QLatin1String("ENU"))) {
        for (int n : {318, 320, 326, 327, 328}) {
            const QString& text = texts.at(n);
            QVERIFY2(text.startsWith(QLatin1String("Firmware sent")) && text.contains(QLatin1String("not restored"))
                         && !text.contains(QLatin1String("nothing was sent"), Qt::CaseInsensitive)
                         && !text.contains(QLatin1String("search"), Qt::CaseInsensitive)
                         && !text.contains(QLatin1String("then restore"), Qt::CaseInsensitive),
                     qPrintable(text));
        }
        for (int n : {319, 324, 325})
            QVERIFY2(texts.at(n).startsWith(QLatin1String("Nothing was sent:")), qPrintable(texts.at(n)));
        QVERIFY2(texts.at(340).startsWith(QLatin1String("Login sent, firmware not sent:")), qPrintable(texts.at(340)));
        QVERIFY2(texts.at(341).startsWith(QLatin1String("Login sent, defaults not restored:")),
                 qPrintable(texts.at(341)));
    }
    // Edition 60 links to text 296: it must be a usable address.
    QVERIFY2(texts.at(296).startsWith(QLatin1String("https://")), qPrintable(texts.at(296)));
}

// The program rewrites the language and protocol values in place by looking
// for the first occurrence of their names in the raw bytes.
void TestResources::configFile()
{
    QFile file(m_dir + QStringLiteral("/config.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const char* word : {"cursel", "curpro"}) {
        const int at = bytes.indexOf(word);
        QVERIFY2(at > 0, word);
        QVERIFY2(bytes.mid(at - 1, 1) == " " && bytes.mid(at + 6, 2) == "=\"", word);
        const int close = bytes.indexOf('"', at + 8);
        QVERIFY2(close > at + 8, word);
        bool number = false;
        bytes.mid(at + 8, close - at - 8).toInt(&number);
        QVERIFY2(number, word);
    }

    int company = -1;
    QStringList names;
    QString user, password, preset;
    bool presetSeen = false;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.attributes().hasAttribute(QLatin1String("name")))
            names << reader.attributes().value(QLatin1String("name")).toString();
        const auto name = reader.name();
        if (name == QLatin1String("Company"))
            company = reader.readElementText().toInt();
        else if (name == QLatin1String("DefaultUser"))
            user = reader.readElementText();
        else if (name == QLatin1String("DefaultPassword"))
            password = reader.readElementText();
        else if (name == QLatin1String("PresetPassword")) {
            preset = reader.readElementText();
            presetSeen = true;
        }
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(company, 0);
    // cursel counts from ENU.xml and CHS.xml, as it always has.
    QVERIFY(names.size() > 2);
    QCOMPARE(names.mid(0, 2), (QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")}));
    QCOMPARE(names.removeDuplicates(), 0);
    for (const QString& name : names)
        QVERIFY2(QFile::exists(m_dir + QStringLiteral("/Language/") + name), qPrintable(name));
    QCOMPARE(user, QStringLiteral("admin"));
    QVERIFY(!password.isEmpty());
    QVERIFY(presetSeen);
    QVERIFY(preset.isEmpty());
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
