// The device table view: the header's check-all and https boxes, the row
// boxes through the delegate, sorting on a header click, the hover row and
// the status tooltip, which shows device text as it stands.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QtTest>

#include <cmath>

#include "CheckBoxHeaderView.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "CustomLineEdit.h"
#include "DeviceColumns.h"
#include "TableTestSupport.h"
#include "TableViewSortProxy.h"
#include "TextColumnFit.h"

class TestTableView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void headerBoxChecksVisibleRows();
    void rowBoxTogglesOneRow();
    void httpsBoxes();
    void headerClickSortsByAddress();
    void tableWithoutCheckColumn();
    void hoverRow();
    void copyEditor();
    void statusToolTipShowsDeviceText_data();
    void statusToolTipShowsDeviceText();
    void activatedInLanguageWords_data();
    void activatedInLanguageWords();
    void statusColumnFollowsStatuses_data();
    void statusColumnFollowsStatuses();
    void macColumnKeepsRoomForNotAMac();
    void cutCellShowsWholeText_data();
    void cutCellShowsWholeText();

private:
    struct Page
    {
        Page(int pageKind, int checkColumn, int httpsColumn, const QList<DeviceInfo*>& devices)
        {
            view = new CheckBoxTableView;
            view->resize(900, 300);
            model = new CheckBoxTableModel(view, pageKind, checkColumn);
            proxy = model->sortProxy();
            if (httpsColumn >= 0)
                view->setCheckModelWithHttps(proxy, checkColumn, httpsColumn);
            else
                view->setCheckModel(proxy, checkColumn);
            model->clearRows();
            model->setDeviceList(devices);
            view->show();
        }
        ~Page()
        {
            model->clearRows();
            delete view;
        }
        CheckBoxTableView* view;
        CheckBoxTableModel* model;
        TableViewSortProxy* proxy;
    };

    QList<DeviceInfo*> devices(const QList<QByteArray>& ips);
    void pressHeaderBox(CheckBoxTableView* view, int section);
    void clickRowBox(CheckBoxTableView* view, int proxyRow, int column);

    std::unique_ptr<TableTestEnv> m_env;
    QList<DeviceInfo*> m_devices;
};

void TestTableView::initTestCase()
{
    qRegisterMetaType<Qt::CheckState>();
    m_env.reset(new TableTestEnv);
    QVERIFY(m_env->isValid());
}

void TestTableView::cleanup()
{
    qDeleteAll(m_devices);
    m_devices.clear();
    m_env->setEdition(0);
}

QList<DeviceInfo*> TestTableView::devices(const QList<QByteArray>& ips)
{
    for (const QByteArray& ip : ips) {
        DeviceFields fields;
        fields.ip = ip;
        m_devices << makeDevice(fields);
    }
    return m_devices;
}

void TestTableView::pressHeaderBox(CheckBoxTableView* view, int section)
{
    auto* header = view->checkHeader();
    const QPoint at = header->boxRect(section).center();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void TestTableView::clickRowBox(CheckBoxTableView* view, int proxyRow, int column)
{
    const QModelIndex index = view->model()->index(proxyRow, column);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    option.widget = view;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.text = index.data().toString();
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

void TestTableView::headerBoxChecksVisibleRows()
{
    Page page(1, 0, -1, devices({"10.0.0.1", "192.168.0.1", "10.0.0.2"}));
    QSignalSpy changed(page.view, &CheckBoxTableView::headCheckChanged);
    page.proxy->setFilterKeyColumn(1);
    page.proxy->setFilterRegExp(QRegExp(QStringLiteral("^10\\."), Qt::CaseInsensitive));
    page.model->rebuildVisibleRows();

    pressHeaderBox(page.view, 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(page.view->headerCheckState(), 2);
    QCOMPARE(m_devices[0]->checkState(1), 2);
    QCOMPARE(m_devices[1]->checkState(1), 0);
    QCOMPARE(m_devices[2]->checkState(1), 2);
    // A press on the box does not sort.
    QCOMPARE(page.proxy->sortColumn(), -1);

    pressHeaderBox(page.view, 0);
    QCOMPARE(page.view->headerCheckState(), 0);
    QCOMPARE(m_devices[0]->checkState(1), 0);
    QList<DeviceInfo*> checked;
    page.model->checkedRows(checked);
    QVERIFY(checked.isEmpty());
}

void TestTableView::rowBoxTogglesOneRow()
{
    Page page(1, 0, -1, devices({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    clickRowBox(page.view, 1, 0);
    QCOMPARE(m_devices[1]->checkState(1), 2);
    QCOMPARE(page.view->headerCheckState(), 1);
    QList<DeviceInfo*> checked;
    page.model->checkedRows(checked);
    QCOMPARE(checked, QList<DeviceInfo*>{m_devices[1]});

    // The header box shown as "some" checks every row.
    pressHeaderBox(page.view, 0);
    QCOMPARE(page.view->headerCheckState(), 2);
    for (DeviceInfo* device : m_devices)
        QCOMPARE(device->checkState(1), 2);

    clickRowBox(page.view, 1, 0);
    QCOMPARE(m_devices[1]->checkState(1), 0);
    QCOMPARE(page.view->headerCheckState(), 1);
}

void TestTableView::httpsBoxes()
{
    m_env->setEdition(20);
    Page page(0, 0, 2, devices({"10.0.0.1", "10.0.0.2"}));
    QCOMPARE(page.model->columnTitles().at(2), 158);

    clickRowBox(page.view, 0, 2);
    QCOMPARE(m_devices[0]->httpsCheckState(), 2);
    QCOMPARE(m_devices[1]->httpsCheckState(), 0);
    QCOMPARE(m_devices[0]->checkState(0), 0);
    QCOMPARE(page.view->checkHeader()->httpsState(), 1);

    QSignalSpy https(page.view, &CheckBoxTableView::headHttpsCheckChanged);
    pressHeaderBox(page.view, 2);
    QCOMPARE(https.count(), 1);
    QCOMPARE(m_devices[1]->httpsCheckState(), 2);
    QCOMPARE(page.view->checkHeader()->httpsState(), 2);
    QCOMPARE(page.proxy->sortColumn(), -1);
}

void TestTableView::headerClickSortsByAddress()
{
    Page page(1, 0, -1, devices({"10.0.0.10", "9.255.255.255", "10.0.0.2"}));
    auto* header = page.view->checkHeader();
    const QPoint title(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, 15);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    QCOMPARE(page.proxy->sortColumn(), 1);
    QStringList shown;
    for (int row = 0; row < 3; ++row)
        shown << page.proxy->index(row, 1).data().toString();
    QCOMPARE(shown, (QStringList{"9.255.255.255", "10.0.0.2", "10.0.0.10"}));

    // A second click on the same title reverses the order.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, title);
    QCOMPARE(page.proxy->index(0, 1).data().toString(), QStringLiteral("10.0.0.10"));
}

void TestTableView::tableWithoutCheckColumn()
{
    Page page(0, -1, -1, devices({"10.0.0.2", "10.0.0.1"}));
    // No box in section 0: a press there sorts like any title.
    pressHeaderBox(page.view, 0);
    QCOMPARE(page.proxy->sortColumn(), 0);
    QCOMPARE(page.view->headerCheckState(), 0);
    clickRowBox(page.view, 0, 0);
    QCOMPARE(m_devices[0]->checkState(0), 0);
    QCOMPARE(m_devices[1]->checkState(0), 0);
}

void TestTableView::hoverRow()
{
    Page page(1, 0, -1, devices({"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
    page.proxy->sort(1, Qt::AscendingOrder);
    const QRect cell = page.view->visualRect(page.proxy->index(0, 2));
    QMouseEvent move(QEvent::MouseMove, cell.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page.view->viewport(), &move);
    // The first shown row is the model's second device.
    QCOMPARE(page.model->hoverRow(), 1);
    QVERIFY(page.model->data(page.model->index(1, 0), Qt::BackgroundRole).isValid());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(page.view, &leave);
    QCOMPARE(page.model->hoverRow(), -1);
}

void TestTableView::copyEditor()
{
    m_env->setEdition(57);
    Page page(0, 0, -1, devices({"10.0.0.1", "10.0.0.2"}));
    const int macColumn = page.model->columnTitles().indexOf(39);
    QCOMPARE(macColumn, 10);
    const QModelIndex mac = page.proxy->index(1, macColumn);
    page.view->scrollTo(mac);
    QTest::mouseClick(page.view->viewport(), Qt::RightButton, Qt::NoModifier,
                      page.view->visualRect(mac).center());
    auto* editor = qobject_cast<CustomLineEdit*>(page.view->indexWidget(mac));
    QVERIFY(editor);
    QVERIFY(editor->isReadOnly());
    QCOMPARE(editor->text(), QStringLiteral("00:11:22:33:44:55"));

    // The next press in the table closes it.
    const QModelIndex other = page.proxy->index(0, 1);
    page.view->scrollTo(other);
    QTest::mouseClick(page.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      page.view->visualRect(other).center());
    QTRY_VERIFY(!page.view->indexWidget(mac));

    // Other editions open no editor.
    m_env->setEdition(0);
    QTest::mouseClick(page.view->viewport(), Qt::RightButton, Qt::NoModifier,
                      page.view->visualRect(other).center());
    QVERIFY(!page.view->indexWidget(other));
}

void TestTableView::activatedInLanguageWords_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<bool>("activated");
    QTest::addColumn<int>("word");
    QTest::newRow("search, activated") << 0 << true << 321;
    QTest::newRow("search, not activated") << 0 << false << 322;
    // The activation page lists the devices not yet activated.
    QTest::newRow("activation page") << 10 << false << 322;
}

// The activated column says yes or no in the current language, never
// "true"/"false"; the model keeps the value itself (sorting, later updates).
void TestTableView::activatedInLanguageWords()
{
    QFETCH(int, pageKind);
    QFETCH(bool, activated);
    QFETCH(int, word);
    DeviceFields fields;
    fields.activated = activated;
    m_devices << makeDevice(fields);
    Page page(pageKind, 0, -1, m_devices);
    const int column = page.model->columnTitles().indexOf(198);
    QVERIFY(column >= 0);
    const QModelIndex cell = page.proxy->index(0, column);
    QCOMPARE(cell.data().userType(), int(QMetaType::Bool));
    QCOMPARE(cell.data().toBool(), activated);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(page.view->itemDelegate(cell));
    QVERIFY(delegate);
    QCOMPARE(delegate->displayText(cell.data(), QLocale()), text(word));
    // Other cells are shown as they stand.
    const QModelIndex address = page.proxy->index(0, page.model->columnTitles().indexOf(32));
    QCOMPARE(delegate->displayText(address.data(), QLocale()), QStringLiteral("10.0.0.5"));
}


void TestTableView::statusToolTipShowsDeviceText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("bold markup") << QByteArray("<b>x</b>");
    QTest::newRow("image") << QByteArray("<img src=\"file:///tmp/x.png\">");
    QTest::newRow("entity and a table") << QByteArray("a &amp; <table><tr><td>b");
    QTest::newRow("plain name") << QByteArray("Lobby 2");
}

// The note of a device kept from its change names the device in its way:
// the tooltip of the status cell shows that name as the device gave it.
void TestTableView::statusToolTipShowsDeviceText()
{
    QFETCH(QByteArray, name);
    DeviceFields fields;
    fields.ip = "10.0.0.2";
    fields.name = name;
    m_devices << makeDevice(fields);
    const DeviceInfo* holder = m_devices.last();
    QCOMPARE(holder->deviceNameText(), QString::fromUtf8(name));
    Page page(0, 0, -1, devices({"10.0.0.1"}));
    DeviceInfo* blocked = m_devices.last();
    const int kind = DeviceColumns::statusKind(0, 0);
    blocked->setSlotStatus(kind, DevStatusFailed);
    const QString note = QStringLiteral("%1  %2  (%3)").arg(holder->ipText(), holder->deviceNameText(),
                                                              holder->macAddress());
    blocked->setStatusNote(DevStatusFailed, note);

    const int column = page.model->columnTitles().indexOf(44);
    QVERIFY(column >= 0);
    const QModelIndex cell = page.proxy->index(page.proxy->mapFromSource(page.model->index(
                                                   page.model->rowOf(blocked), 0)).row(), column);
    QVERIFY(cell.data().toString().endsWith(note));
    page.view->scrollTo(cell);
    QVERIFY(QTest::qWaitForWindowExposed(page.view));
    const QPoint at = page.view->visualRect(cell).center();
    QHelpEvent hover(QEvent::ToolTip, at, page.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(page.view->viewport(), &hover);

    QLabel* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            tip = qobject_cast<QLabel*>(widget);
    }
    QVERIFY(tip);
    // What the label draws: rich text when its format says so or its text looks like markup.
    const QString text = tip->text();
    const bool rich = tip->textFormat() == Qt::RichText
        || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QString shown = text;
    if (rich) {
        QTextDocument drawn;
        drawn.setHtml(text);
        shown = drawn.toPlainText();
    }
    QToolTip::hideText();
    QVERIFY2(shown.contains(note), qPrintable(shown));
    QVERIFY(shown.startsWith(ZNAppSetting::GetText(21)));
}

namespace {

// The width a cell needs for its text: the text in the view's font and the
// margins the style keeps on both sides of a cell's text.
int cellNeeds(QTableView* view, const QString& text)
{
    const qreal advance = QFontMetricsF(view->font()).horizontalAdvance(text);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return int(std::ceil(advance)) + 2 * margin;
}

bool columnInView(QTableView* view, int column)
{
    const int left = view->columnViewportPosition(column);
    return left >= 0 && left + view->columnWidth(column) <= view->viewport()->width();
}

// The text of the tooltip a hover over the cell shows, as drawn (empty when
// none shows).
QString toolTipShown(QTableView* view, const QModelIndex& cell)
{
    QToolTip::hideText();
    view->scrollTo(cell);
    const QPoint at = view->visualRect(cell).center();
    QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &hover);
    QLabel* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            tip = qobject_cast<QLabel*>(widget);
    }
    if (!tip)
        return QString();
    const QString text = tip->text();
    QToolTip::hideText();
    if (tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument drawn;
        drawn.setHtml(text);
        return drawn.toPlainText();
    }
    return text;
}

} // namespace

void TestTableView::statusColumnFollowsStatuses_data()
{
    QTest::addColumn<int>("pageKind");
    // The search page's status column is the last one (it stretches over
    // any room left); the upgrade page's has columns after it.
    QTest::newRow("status column last") << 0;
    QTest::newRow("status column in the middle") << 1;
}

// Once a row's status changes, the status column is as wide as the longest
// status the rows hold, up to its bound, and comes into view sideways only;
// the columns whose widths the page set keep them, and a shorter status
// gives the column back its width.
void TestTableView::statusColumnFollowsStatuses()
{
    QFETCH(int, pageKind);
    QList<QByteArray> ips;
    for (int i = 1; i <= 30; ++i)
        ips << "10.0.0." + QByteArray::number(i);
    Page page(pageKind, 0, -1, devices(ips));
    CheckBoxTableView* view = page.view;
    view->resize(600, 300);
    const int status = page.model->columnTitles().indexOf(44);
    QVERIFY(status >= 0);
    const bool last = status == page.model->columnCount() - 1;
    QCOMPARE(last, pageKind == 0);
    // As a page sets them.
    view->setColumnWidth(0, 80);
    view->setColumnWidth(2, 100);
    if (!last)
        view->setColumnWidth(status, 120);
    QTRY_VERIFY(view->viewport()->width() > 0);
    QVector<int> widths;
    for (int column = 0; column < page.model->columnCount(); ++column)
        widths << view->columnWidth(column);
    // Wider than the view, scrolled down to the last rows and to the left.
    QVERIFY(view->horizontalHeader()->length() > view->viewport()->width());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->horizontalScrollBar()->setValue(0);
    const int vertical = view->verticalScrollBar()->value();
    QVERIFY(vertical > 0);
    QVERIFY(!columnInView(view, status));

    const int kind = DeviceColumns::statusKind(pageKind, 0);
    DeviceInfo* device = m_devices.at(7);
    auto setStatus = [&](int code, const QString& note) {
        device->setSlotStatus(kind, code);
        device->setStatusNote(code, note);
        page.model->refreshDevice(device);
        page.model->flushRefreshes();
    };
    setStatus(DevStatusFailed, QString(20, QLatin1Char('w')));
    const QModelIndex cell = page.proxy->mapFromSource(page.model->index(page.model->rowOf(device), status));
    const QString shown = cell.data().toString();
    QCOMPARE(shown, QStringLiteral("%1: %2").arg(text(21), QString(20, QLatin1Char('w'))));
    QVERIFY2(view->columnWidth(status) >= cellNeeds(view, shown),
             qPrintable(QStringLiteral("%1 px for %2").arg(view->columnWidth(status)).arg(cellNeeds(view, shown))));
    QVERIFY(view->columnWidth(status) < view->viewport()->width());
    QVERIFY(columnInView(view, status));
    QCOMPARE(view->verticalScrollBar()->value(), vertical);
    for (int column = 0; column < widths.size(); ++column) {
        if (column != status && !(pageKind == 1 && column == widths.size() - 1))
            QCOMPARE(view->columnWidth(column), widths.at(column));
    }

    // A shorter status: the width the column had.
    setStatus(DevStatusWaiting, QString());
    QCOMPARE(cell.data().toString(), text(19));
    QCOMPARE(view->columnWidth(status), widths.at(status));

    // A status longer than the bound: the column stops there, the cell's
    // tooltip holds the whole text.
    const QString longNote = QString(400, QLatin1Char('w'));
    setStatus(DevStatusFailed, longNote);
    QVERIFY(view->statusFit());
    QCOMPARE(view->columnWidth(status), view->statusFit()->bound());
    QVERIFY(cellNeeds(view, cell.data().toString()) > view->columnWidth(status));
    QVERIFY(toolTipShown(view, cell).contains(longNote));
}

// The MAC column has room for "not a MAC address" whether or not a row shows
// it, and for the MACs its rows show; a page's wider width stays.
void TestTableView::macColumnKeepsRoomForNotAMac()
{
    QVERIFY(!text(353).isEmpty());
    Page page(0, 0, -1, {});
    CheckBoxTableView* view = page.view;
    const int mac = page.model->columnTitles().indexOf(39);
    QVERIFY(mac >= 0);
    view->setColumnWidth(mac, 20);
    DeviceFields fields;
    m_devices << makeDevice(fields);
    page.model->setDeviceList(m_devices);
    QVERIFY(view->columnWidth(mac) >= cellNeeds(view, text(353)));
    QVERIFY(view->columnWidth(mac) >= cellNeeds(view, QStringLiteral("00:11:22:33:44:55")));

    // A row whose MAC field names no MAC shows the text whole.
    fields.ip = "10.0.0.6";
    fields.mac = "00:11:22:33:44:56 x";
    m_devices << makeDevice(fields);
    page.model->setDeviceList(m_devices);
    const QModelIndex cell = page.proxy->mapFromSource(page.model->index(1, mac));
    QCOMPARE(cell.data().toString(), text(353));
    QVERIFY(view->columnWidth(mac) >= cellNeeds(view, text(353)));

    view->setColumnWidth(mac, 300);
    page.model->setDeviceList(m_devices);
    QCOMPARE(view->columnWidth(mac), 300);
}

void TestTableView::cutCellShowsWholeText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    const QByteArray name = "<b>Lobby</b> cam, 2nd floor";
    QTest::newRow("cut") << name << 40 << true;
    QTest::newRow("whole") << name << 600 << false;
    // -1: a pixel less than the text and the cell's margins need; 0: just
    // what they need.
    QTest::newRow("a pixel too narrow") << QByteArray("Lobby camera") << -1 << true;
    QTest::newRow("just wide enough") << QByteArray("Lobby camera") << 0 << false;
}

// A cell whose text is cut shows the whole text, as it stands, in its
// tooltip; a cell shown whole has none.
void TestTableView::cutCellShowsWholeText()
{
    QFETCH(QByteArray, name);
    QFETCH(int, width);
    QFETCH(bool, cut);
    DeviceFields fields;
    fields.name = name;
    m_devices << makeDevice(fields);
    Page page(1, 0, -1, m_devices);
    const int column = page.model->columnTitles().indexOf(60);
    QVERIFY(column >= 0);
    const QString whole = QString::fromUtf8(name);
    page.view->setColumnWidth(column, width > 0 ? width : cellNeeds(page.view, whole) + width);
    const QModelIndex cell = page.proxy->index(0, column);
    QCOMPARE(cell.data().toString(), whole);
    QVERIFY(!cell.data(Qt::ToolTipRole).isValid());
    QVERIFY(QTest::qWaitForWindowExposed(page.view));
    QCOMPARE(toolTipShown(page.view, cell), cut ? whole : QString());
}

QTEST_MAIN(TestTableView)
#include "tst_tableview.moc"
