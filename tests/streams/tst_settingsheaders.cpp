// The column titles of the streams page and the on-screen display page fit
// their columns in edition 0, in each shipped language: measured with the
// program's font and style sheet, as the program starts.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "../common/TestConfig.h"
#include "AppFont.h"
#include "CheckBoxTableView.h"
#include "OSDConfig.h"
#include "StreamConfigFrame.h"
#include "ZNAppSetting.h"

namespace {

// The check-all box in front of the first column's title: 12 px box, 5 px gap.
constexpr int kCheckBoxRoom = 17;

// The titles that need more than their column; empty when all fit.
QStringList tooWide(CheckBoxTableView* view)
{
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    header->ensurePolished();
    const int last = header->count() - 1;
    QStringList wide;
    for (int column = 0; column < header->count(); ++column) {
        // The last section stretches over whatever room is left.
        if (header->isSectionHidden(column) || (column == last && header->stretchLastSection()))
            continue;
        const int needed = header->sectionSizeHint(column) + (column == 0 ? kCheckBoxRoom : 0);
        if (needed > view->columnWidth(column)) {
            wide << QStringLiteral("\"%1\" needs %2 px of %3")
                        .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                        .arg(needed)
                        .arg(view->columnWidth(column));
        }
    }
    return wide;
}

} // namespace

class TestSettingsHeaders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void headers_data();
    void headers();

private:
    QTemporaryDir m_appData;
};

void TestSettingsHeaders::initTestCase()
{
    QVERIFY(m_appData.isValid());
    qputenv("APPDATA", QFile::encodeName(m_appData.path()));
    QFile style(QStringLiteral(":/qss/Resource/Vorlan.qss"));
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QTextStream(&style).readAll());
    QApplication::setFont(AppFont::GetInstance()->GetFont());
}

void TestSettingsHeaders::headers_data()
{
    QTest::addColumn<int>("cursel");
    QTest::addColumn<bool>("osd");
    QTest::newRow("streams, English") << 0 << false;
    QTest::newRow("streams, Chinese") << 1 << false;
    QTest::newRow("on-screen display, English") << 0 << true;
    QTest::newRow("on-screen display, Chinese") << 1 << true;
}

void TestSettingsHeaders::headers()
{
    QFETCH(int, cursel);
    QFETCH(bool, osd);
    TestConfig config;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    config.cursel = cursel;
    QVERIFY(config.apply());
    QVERIFY(!ZNAppSetting::GetText(175).isEmpty());
    QStringList wide;
    if (osd) {
        OSDConfig page;
        wide = tooWide(page.tableView());
    } else {
        StreamConfigFrame page;
        wide = tooWide(page.tableView());
    }
    QVERIFY2(wide.isEmpty(), qPrintable(wide.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestSettingsHeaders)
#include "tst_settingsheaders.moc"
