// Every toolbar page button and every column title of the search page, in
// edition 0 in English and Chinese and in every edition's first language,
// fits the width its widget has; so do the labels, buttons and lists of the
// pages each edition shows and of the restore selection dialog; and the
// language menu names every language with
// glyphs the installed fonts really have (CJK texts need fonts-noto-cjk).
// Measured with the program's font (AppFont, Open Sans from the resources
// where Arial is missing) and the program's style sheet, as the program
// starts.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTextStream>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>
#include <memory>

#include "../common/TestConfig.h"
#include "AppFont.h"
#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DefaultSelection.h"
#include "DeveloperPage.h"
#include "DeviceInfoFrame.h"
#include "ExportExcel.h"
#include "ExtranetsearchFrame.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "LoginFrame.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "TitleBarFrame.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "ZNAppSetting.h"

namespace {

// Room a page tab keeps free on each side of its text: the tab image's
// rounded edge.
constexpr int kTabTextMargin = 8;
// The check-all box in front of the first column's title: 12 px box, 5 px gap.
constexpr int kCheckBoxRoom = 17;
// Room a push button keeps around its text (frame and padding), a check box
// or radio button for its indicator and gap, a list for its arrow.
constexpr int kButtonTextMargin = 8;
constexpr int kIndicatorRoom = 20;
constexpr int kComboArrowRoom = 24;
// The page area of the program's window as it opens on a 1600 x 1000
// screen (the screen scripts/run.sh gives it), under the title bar and the
// toolbar: the whole screen, except in editions 20 and 40, which open at
// the window's minimum size. A window dragged down to that size in another
// edition squeezes some labels of the busier pages (activation, streams)
// to the minimum widths their forms give them.
QSize pageArea(int company)
{
    return company == 20 || company == 40 ? QSize(1030, 480) : QSize(1580, 780);
}

using Key = ToolBarFrame::PageKey;

// The widest line of a text.
int textWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Characters of text that no installed font draws: the text is laid out
// with font fallback, as a widget draws it, and a glyph index 0 is the
// missing-glyph box.
QString missingGlyphs(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (run.glyphIndexes().contains(0))
            return text;
    }
    return QString();
}

// The file names config.xml lists beside the test, in order.
QStringList shippedLanguageFiles()
{
    QStringList names;
    QFile config(QCoreApplication::applicationDirPath() + QStringLiteral("/config.xml"));
    if (!config.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader reader(&config);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.attributes().hasAttribute(QLatin1String("name")))
            names << reader.attributes().value(QLatin1String("name")).toString();
    }
    return names;
}

// Widgets whose text does not fit the width they were given.
void findClipped(QWidget* root, const QString& where, QStringList* clipped)
{
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) || qobject_cast<QHeaderView*>(widget->parentWidget()))
            continue;
        const QFontMetrics metrics(widget->font());
        QString text;
        int needed = 0;
        int room = widget->contentsRect().width();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (label->wordWrap() || text.contains(QLatin1Char(0x3c)))
                continue;
            needed = textWidth(metrics, text) + 2 * label->margin();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->isEditable())
                continue;
            for (int i = 0; i < combo->count(); ++i) {
                const int width = metrics.horizontalAdvance(combo->itemText(i));
                if (width >= needed) {
                    needed = width;
                    text = combo->itemText(i);
                }
            }
            // The arrow's room, or what the style (and its sheet) adds.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const int styled = combo->style()
                                   ->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                      QSize(needed, metrics.height()), combo)
                                   .width();
            needed = qMax(needed + kComboArrowRoom, styled);
            room = widget->width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            const bool indicator = !qobject_cast<QPushButton*>(widget);
            needed = textWidth(metrics, text) + (indicator ? kIndicatorRoom : 2 * kButtonTextMargin)
                     + (button->icon().isNull() ? 0 : button->iconSize().width());
            room = widget->width();
        } else {
            continue;
        }
        if (text.isEmpty() || needed <= room)
            continue;
        *clipped << QStringLiteral("%1: \"%2\" needs %3 px of %4 (%5)")
                        .arg(where, text)
                        .arg(needed)
                        .arg(room)
                        .arg(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName());
    }
}

// The page a toolbar key opens (the hover button opens three).
QList<std::function<QWidget*()>> pagesOf(Key key)
{
    switch (key) {
    case Key::Search: return {[] { return new SearchFrame; }};
    case Key::Upgrade: return {[] { return new UpgradeFrame; }};
    case Key::Config: return {[] { return new LoginFrame; }};
    case Key::DeviceInfo: return {[] { return new DeviceInfoFrame; }};
    case Key::ImportExport: return {[] { return new ImportExportFrame; }};
    case Key::ChangePassword: return {[] { return new ChangePassword; }};
    case Key::ExportExcel: return {[] { return new ExportExcel; }};
    case Key::ExtranetSearch: return {[] { return new ExtranetsearchFrame; }};
    case Key::StreamConfig: return {[] { return new StreamConfigFrame; }};
    case Key::OSDConfig: return {[] { return new OSDConfig; }};
    case Key::RecoveryDevice: return {[] { return new RecoveryDevice; }};
    case Key::InitialDevice: return {[] { return new InitialDevice; }};
    case Key::RebootDevice: return {[] { return new RebootDevice; }};
    case Key::ChangeDevice: return {[] { return new ChangeDevice; }};
    case Key::DeveloperPage: return {[] { return new DeveloperPage; }};
    case Key::AutoUpgradePage: return {[] { return new AutoUpgrade; }};
    case Key::Hover:
        return {[] { return new LoginFrame; }, [] { return new StreamConfigFrame; }, [] { return new OSDConfig; }};
    default: return {};
    }
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toolbarButtons_data();
    void toolbarButtons();
    void searchTableHeaders_data();
    void searchTableHeaders();
    void editionFirstLanguage_data();
    void editionFirstLanguage();
    void toolbarListsAfterLanguageSwitch_data();
    void toolbarListsAfterLanguageSwitch();

private:
    bool useLanguage(int cursel);
    bool useEditionLanguage(int company, int position);
    QStringList toolbarTooWide(int company);
    QStringList headersTooWide(bool onvif);
    QTemporaryDir m_appData;
};

bool TestTextFit::useLanguage(int cursel)
{
    TestConfig config;
    config.company = 0;
    config.curpro = 1;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    config.cursel = cursel;
    return config.apply() && !GetText(10).isEmpty();
}

void TestTextFit::initTestCase()
{
    QVERIFY(m_appData.isValid());
    qputenv("APPDATA", QFile::encodeName(m_appData.path()));
    QVERIFY(useLanguage(0));
    // As the program starts: its style sheet, then its font.
    QFile style(QStringLiteral(":/qss/Resource/Vorlan.qss"));
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QTextStream(&style).readAll());
    QApplication::setFont(AppFont::GetInstance()->GetFont());
    qInfo("Arial is drawn with %s", qPrintable(QFontInfo(QFont(QStringLiteral("Arial"))).family()));
}

void TestTextFit::toolbarButtons_data()
{
    QTest::addColumn<int>("cursel");
    QTest::newRow("English") << 0;
    QTest::newRow("Chinese") << 1;
}

void TestTextFit::toolbarButtons()
{
    QFETCH(int, cursel);
    QVERIFY(useLanguage(cursel));
    const QStringList tooWide = toolbarTooWide(0);
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
}

QStringList TestTextFit::toolbarTooWide(int company)
{
    ToolBarFrame bar(nullptr);
    bar.ensurePolished();
    QStringList tooWide;
    for (ToolBarFrame::PageKey key : ToolBarFrame::EditionButtons(company)) {
        QPushButton* button = bar.pageButton(key);
        button->ensurePolished();
        // A tab is as wide as its text within its minimum and maximum width:
        // a text longer than the minimum leaves no room beside it.
        const int width = qBound(button->minimumWidth(), button->sizeHint().width(), button->maximumWidth());
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) + 2 * kTabTextMargin;
        if (needed > width) {
            tooWide << QStringLiteral("\"%1\" takes %2 px of a %3 px tab")
                           .arg(button->text())
                           .arg(needed)
                           .arg(width);
        }
        const QString missing = missingGlyphs(button->font(), button->text());
        if (!missing.isEmpty())
            tooWide << QStringLiteral("\"%1\" has characters no installed font draws").arg(missing);
    }
    return tooWide;
}

void TestTextFit::searchTableHeaders_data()
{
    QTest::addColumn<int>("cursel");
    QTest::addColumn<bool>("onvif");
    QTest::newRow("English") << 0 << false;
    QTest::newRow("English, ONVIF table") << 0 << true;
    QTest::newRow("Chinese") << 1 << false;
    QTest::newRow("Chinese, ONVIF table") << 1 << true;
}

void TestTextFit::searchTableHeaders()
{
    QFETCH(int, cursel);
    QFETCH(bool, onvif);
    QVERIFY(useLanguage(cursel));
    const QStringList tooWide = headersTooWide(onvif);
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
}

QStringList TestTextFit::headersTooWide(bool onvif)
{
    SearchFrame page;
    CheckBoxTableView* view = onvif ? page.onvifView() : page.normalView();
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    header->ensurePolished();
    const int checkColumn = onvif ? -1 : 0;
    const int last = header->count() - 1;
    QStringList tooWide;
    if (last <= 0)
        return {QStringLiteral("the table has no columns")};
    for (int column = 0; column < header->count(); ++column) {
        // The last section stretches over whatever room is left.
        if (header->isSectionHidden(column) || (column == last && header->stretchLastSection()))
            continue;
        const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
        // The header's own measure: the title in the section font and
        // padding of the style sheet.
        const int needed = header->sectionSizeHint(column) + (column == checkColumn ? kCheckBoxRoom : 0);
        if (needed > view->columnWidth(column)) {
            tooWide << QStringLiteral("\"%1\" needs %2 px of the %3 px of column %4")
                           .arg(title)
                           .arg(needed)
                           .arg(view->columnWidth(column))
                           .arg(column);
        }
    }
    return tooWide;
}

// The shipped config.xml's list, in the edition, with the language at the
// given position of the edition's offer current from the start.
bool TestTextFit::useEditionLanguage(int company, int position)
{
    TestConfig config;
    config.company = company;
    config.curpro = 0;
    config.languages = shippedLanguageFiles();
    config.loadLanguage = false;
    if (!config.apply() || ZNAppSetting::GetInstance()->GetLanguages().size() <= position)
        return false;
    config.cursel = ZNAppSetting::GetInstance()->GetLanguages().at(position);
    config.loadLanguage = true;
    return config.apply() && ZNAppSetting::GetInstance()->GetCurLanguage() == position && !GetText(10).isEmpty();
}

// Every edition in its first language, and in each other language it
// offers as the language it starts in.
void TestTextFit::editionFirstLanguage_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("position");
    for (int company = 0; company <= 61; ++company) {
        QVERIFY(useEditionLanguage(company, 0));
        const QStringList names = shippedLanguageFiles();
        const QVector<int> offered = ZNAppSetting::GetInstance()->GetLanguages();
        for (int position = 0; position < offered.size(); ++position) {
            QTest::newRow(qPrintable(QStringLiteral("edition %1, %2").arg(company).arg(names.value(offered.at(position)))))
                << company << position;
        }
    }
}

// The toolbar, the search table's titles, the pages the toolbar opens, the
// language menu.
void TestTextFit::editionFirstLanguage()
{
    QFETCH(int, company);
    QFETCH(int, position);
    QVERIFY(useEditionLanguage(company, position));
    const QString file = ZNAppSetting::GetInstance()->GetCurLanguageFile();

    QStringList problems = toolbarTooWide(company);
    problems << headersTooWide(false) << headersTooWide(true);
    {
        // The toolbar's own labels and lists (filter, search protocol), with
        // every item it can hold.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new ToolBarFrame(nullptr);
        layout->addWidget(bar);
        holder.resize(pageArea(company).width(), 60);
        holder.show();
        QCoreApplication::processEvents();
        findClipped(bar, QStringLiteral("toolbar"), &problems);
        bar->RefillFilterItems(true);
        findClipped(bar, QStringLiteral("toolbar on the streams page"), &problems);
    }

    for (Key key : ToolBarFrame::EditionButtons(company)) {
        for (const auto& make : pagesOf(key)) {
            const QVector<QObject*> before = ZNAppSetting::GetInstance()->Receivers();
            QWidget holder;
            auto* layout = new QVBoxLayout(&holder);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* page = make();
            layout->addWidget(page);
            holder.resize(pageArea(company));
            holder.show();
            QCoreApplication::processEvents();
            findClipped(page, QString::fromLatin1(page->metaObject()->className()), &problems);
            // Pages stay registered for the program's life; these go now.
            for (QObject* receiver : ZNAppSetting::GetInstance()->Receivers()) {
                if (!before.contains(receiver))
                    ZNAppSetting::GetInstance()->UnregisterReceiver(receiver);
            }
        }
    }

    // The restore selection dialog of the restore defaults page, in each of
    // its kinds, with the network choices shown.
    if (ToolBarFrame::EditionButtons(company).contains(Key::RecoveryDevice)) {
        for (int mode : {DefaultSelection::NetSdkGroups, DefaultSelection::HttpCategories,
                         DefaultSelection::FactoryResetType}) {
            DefaultSelection dialog(nullptr, mode);
            for (const char* network : {"m_cNetwork", "m_cHttpNetwork"}) {
                auto* box = dialog.findChild<QCheckBox*>(QLatin1String(network));
                if (box && box->isVisibleTo(&dialog))
                    box->click();
            }
            dialog.show();
            QCoreApplication::processEvents();
            const QString where = QStringLiteral("restore selection (kind %1)").arg(mode);
            findClipped(&dialog, where, &problems);
            // Every block stays inside the dialog.
            for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (child->isVisibleTo(&dialog) && !dialog.rect().contains(child->geometry()))
                    problems << QStringLiteral("%1: %2 reaches out of the dialog").arg(where, child->objectName());
            }
        }
    }

    // The language menu: one entry per offered language, each named, in
    // glyphs the fonts have.
    TitleBarFrame bar(nullptr, true);
    QMenu* menu = bar.languageMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), ZNAppSetting::GetInstance()->GetLanguages().size());
    QStringList names;
    for (QAction* action : actions) {
        if (action->text().isEmpty())
            problems << QStringLiteral("an empty language menu entry");
        else if (names.contains(action->text()))
            problems << QStringLiteral("two language menu entries read \"%1\"").arg(action->text());
        names << action->text();
        const QString missing = missingGlyphs(menu->font(), action->text());
        if (!missing.isEmpty())
            problems << QStringLiteral("menu entry \"%1\" has characters no installed font draws").arg(missing);
    }
    ZNAppSetting::GetInstance()->UnregisterReceiver(&bar);
    QVERIFY2(problems.isEmpty(), qPrintable(file + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

void TestTextFit::toolbarListsAfterLanguageSwitch_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("edition 0, Chinese to English") << 0 << 1 << 0;
    QTest::newRow("edition 42, Korean to English") << 42 << 0 << 1;
    QTest::newRow("edition 54, English to French") << 54 << 0 << 1;
    QTest::newRow("edition 61, German to English") << 61 << 0 << 1;
}

// The toolbar's lists keep fitting their items when the user picks another
// language while the program runs.
void TestTextFit::toolbarListsAfterLanguageSwitch()
{
    QFETCH(int, company);
    QFETCH(int, from);
    QFETCH(int, to);
    QVERIFY(useEditionLanguage(company, from));
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new ToolBarFrame(nullptr);
    layout->addWidget(bar);
    holder.resize(pageArea(company).width(), 60);
    holder.show();
    QCoreApplication::processEvents();

    ZNAppSetting::GetInstance()->SetLanguage(to);
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurLanguage(), to);
    QCoreApplication::sendPostedEvents(bar);
    QCoreApplication::processEvents();
    QStringList problems;
    findClipped(bar, QStringLiteral("toolbar"), &problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
