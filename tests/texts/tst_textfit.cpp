// Every toolbar page button and every column title of the search page, in
// edition 0 and in each shipped language, fits the width its widget has:
// measured with the program's font (AppFont, Open Sans from the resources
// where Arial is missing) and the program's style sheet, as the program
// starts.

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

#include "../common/TestConfig.h"
#include "AppFont.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "SearchFrame.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

// Room a page tab keeps free on each side of its text: the tab image's
// rounded edge.
constexpr int kTabTextMargin = 8;
// The check-all box in front of the first column's title: 12 px box, 5 px gap.
constexpr int kCheckBoxRoom = 17;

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

private:
    bool useLanguage(int cursel);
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
    ToolBarFrame bar(nullptr);
    bar.ensurePolished();
    QStringList tooWide;
    for (ToolBarFrame::PageKey key : ToolBarFrame::EditionButtons(0)) {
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
    }
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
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
    SearchFrame page;
    CheckBoxTableView* view = onvif ? page.onvifView() : page.normalView();
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    header->ensurePolished();
    const int checkColumn = onvif ? -1 : 0;
    const int last = header->count() - 1;
    QVERIFY(last > 0);
    QStringList tooWide;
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
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
