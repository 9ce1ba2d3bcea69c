/*
 * Shows a CheckBoxTableModel through a sort proxy with a check-box header, and keeps header and
 * model in step in both directions. A header click becomes a set-all on the model's visible rows,
 * and the model's recount signals set the header boxes back. attach wires each new proxy: header
 * columns, delegate, the column-fit helpers and the signal links. Hover is tracked as a model row,
 * written into the model (which paints it) and repainted as one viewport-wide strip per row.
 */
#include "CheckBoxTableView.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QWheelEvent>

#include "CheckBoxHeaderView.h"
#include "CheckBoxTableDelegate.h"
#include "CheckBoxTableModel.h"
#include "DeviceColumns.h"
#include "TextColumnFit.h"
#include "ZNAppSetting.h"

namespace {

// The MAC column's titles (language text numbers): the long and the short.
constexpr int kMacTitles[] = {39, 190};
// What the MAC column shows for a field that names no MAC, and a MAC in
// its widest letters.
constexpr int kNotAMacText = 353;
constexpr char kWidestMac[] = "DD:DD:DD:DD:DD:DD";

} // namespace

CheckBoxTableView::CheckBoxTableView(QWidget* parent)
    : QTableView(parent)
{
    const int edition = ZNAppSetting::GetInstance()->GetCompany();
    m_header = new CheckBoxHeaderView(Qt::Horizontal, this);
    setHorizontalHeader(m_header);

    connect(m_header, &CheckBoxHeaderView::updateHeadCheckStateToModel, this,
            &CheckBoxTableView::updateHeadCheckStateToModel);
    connect(m_header, &QHeaderView::sectionClicked, this, &CheckBoxTableView::sortByColumnRes);
    connect(m_header, &CheckBoxHeaderView::updateHeadHttpsCheckStateToModel, this,
            &CheckBoxTableView::updateHeadHttpsCheckStateToModel);

    m_header->setSectionsClickable(true);
    verticalHeader()->hide();
    m_header->show();
    m_header->setFixedHeight(30);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    // Only edition 40 leaves the last section unstretched.
    m_header->setStretchLastSection(edition != 40);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only edition 57 opens an editor when the current cell changes; every other edition never
    // edits.
    setEditTriggers(edition == 57 ? QAbstractItemView::CurrentChanged
                                  : QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setAlternatingRowColors(true);
    setMouseTracking(true);
}

CheckBoxTableView::~CheckBoxTableView() = default;

CheckBoxTableModel* CheckBoxTableView::tableModel() const
{
    // Works whether the view holds the proxy or the model itself; null when the source is not a
    // CheckBoxTableModel.
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(model());
    return qobject_cast<CheckBoxTableModel*>(proxy ? proxy->sourceModel() : model());
}

void CheckBoxTableView::attach(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn)
{
    // The header learns its check columns before the model arrives, so its first paint already
    // draws the boxes.
    m_header->setCheckColumn(checkColumn);
    if (httpsColumn >= 0)
        m_header->setHttpsColumn(httpsColumn);
    setModel(proxy);
    // Hover rows of the previous model mean nothing in the new one.
    m_hoverRow = -1;
    CheckBoxTableModel* source = tableModel();
    QAbstractItemDelegate* old = itemDelegate();
    setItemDelegate(new CheckBoxTableDelegate(this, source, checkColumn, httpsColumn));
    // Only a delegate the view owns is dropped; deleteLater defers the delete to the event loop,
    // so a delegate still on the call stack is not freed under it.
    if (old && old->parent() == this)
        old->deleteLater();
    delete m_statusFit;
    delete m_macFit;
    if (!source)
        return;
    // The status column follows its rows' texts and may ask to be scrolled into view
    // (revealColumn).
    m_statusFit = new TextColumnFit(this, source, DeviceColumns::StatusTitle, TextColumnFit::FollowRows | TextColumnFit::Reveal);
    connect(m_statusFit, &TextColumnFit::revealRequested, this, &CheckBoxTableView::revealColumn);
    // The long MAC title is tried before the short one; the first found gets the fit, sized to
    // hold both the no-MAC text and a widest MAC.
    for (int title : kMacTitles) {
        if (source->columnTitles().contains(title)) {
            m_macFit = new TextColumnFit(this, source, title, TextColumnFit::RoomOnly);
            m_macFit->setRoomFor({kNotAMacText}, {QString::fromLatin1(kWidestMac)});
            break;
        }
    }
    // UniqueConnection keeps a second attach with the same model from linking the signal twice.
    connect(source, &CheckBoxTableModel::dataChangeToheader, this,
            &CheckBoxTableView::updateHeadCheckStateToDelgate, Qt::UniqueConnection);
    if (httpsColumn >= 0)
        connect(source, &CheckBoxTableModel::dataChangeToHttpsHeader, this,
                &CheckBoxTableView::updateHeadHttpsCheckStateToDelgate, Qt::UniqueConnection);
}

void CheckBoxTableView::setCheckModel(QSortFilterProxyModel* proxy, int checkColumn)
{
    attach(proxy, checkColumn, -1);
}

void CheckBoxTableView::setCheckModelWithHttps(QSortFilterProxyModel* proxy, int checkColumn,
                                               int httpsColumn)
{
    attach(proxy, checkColumn, httpsColumn);
}

TextColumnFit* CheckBoxTableView::statusFit() const
{
    return m_statusFit;
}

TextColumnFit* CheckBoxTableView::macFit() const
{
    return m_macFit;
}

// Scrolls sideways just enough to show the whole column, leaving the vertical position as it was.
void CheckBoxTableView::revealColumn(int column)
{
    if (!model() || column < 0 || column >= model()->columnCount() || isColumnHidden(column))
        return;
    // The scroll range follows the column's new width first.
    updateGeometries();
    const int left = columnViewportPosition(column);
    // Already wholly inside the viewport: nothing to do.
    if (left >= 0 && left + columnWidth(column) <= viewport()->width())
        return;
    // No row at the top of the viewport (an empty table) gives no index to scroll to.
    const int top = rowAt(0);
    if (top < 0)
        return;
    const int vertical = verticalScrollBar()->value();
    scrollTo(model()->index(top, column), QAbstractItemView::EnsureVisible);
    // scrollTo with EnsureVisible may move vertically too; this puts it back.
    verticalScrollBar()->setValue(vertical);
}

int CheckBoxTableView::headerCheckState() const
{
    // 0 (none checked) when no header exists.
    return m_header ? m_header->checkState() : 0;
}

void CheckBoxTableView::updateHeadCheckStateToModel(Qt::CheckState state)
{
    // The header's state goes to every visible row first, then the page hears of it.
    if (CheckBoxTableModel* source = tableModel())
        source->setAllChecked(state);
    emit headCheckChanged(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* source = tableModel())
        source->setAllHttpsChecked(state);
    emit headHttpsCheckChanged(state);
}

void CheckBoxTableView::updateHeadCheckStateToDelgate(Qt::CheckState state)
{
    m_header->setCheckState(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToDelgate(Qt::CheckState state)
{
    m_header->setHttpsState(state);
}

void CheckBoxTableView::sortByColumnRes(int col)
{
    // The header flipped its indicator on the click: sort in that order.
    sortByColumn(col, m_header->sortIndicatorOrder());
}

int CheckBoxTableView::modelRowAt(const QPoint& pos) const
{
    // A model row, not a view row: with a proxy sorting, view row 0 may be model row 5. -1 when
    // the point is on no cell.
    const QModelIndex at = indexAt(pos);
    if (!at.isValid())
        return -1;
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(model());
    return proxy ? proxy->mapToSource(at).row() : at.row();
}

void CheckBoxTableView::repaintModelRow(int row)
{
    if (row < 0 || !model())
        return;
    QModelIndex shown;
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(model());
    if (proxy && proxy->sourceModel())
        shown = proxy->mapFromSource(proxy->sourceModel()->index(row, 0));
    else
        shown = model()->index(row, 0);
    if (!shown.isValid())
        return;
    const QRect cell = visualRect(shown);
    // The full viewport width is repainted so every column of the row redraws its hover
    // background.
    viewport()->update(QRect(0, cell.y(), viewport()->width(), cell.height()));
}

void CheckBoxTableView::setHoverRow(int row)
{
    if (row == m_hoverRow || !model())
        return;
    // The model is told first, since its data decides the painted background.
    if (CheckBoxTableModel* source = tableModel())
        source->setHoverRow(row);
    // The old row loses its highlight, the new one gains it; -1 on either side is ignored by
    // repaintModelRow.
    repaintModelRow(m_hoverRow);
    repaintModelRow(row);
    m_hoverRow = row;
}

void CheckBoxTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->pos());
    // View column 1 gets the pointing-hand cursor.
    setCursor(at.isValid() && at.column() == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setHoverRow(modelRowAt(event->pos()));
    QTableView::mouseMoveEvent(event);
}

void CheckBoxTableView::wheelEvent(QWheelEvent* event)
{
    // Wheel scrolling moves rows under a still pointer, so the hover row is taken again.
    setHoverRow(modelRowAt(event->position().toPoint()));
    QTableView::wheelEvent(event);
}

void CheckBoxTableView::leaveEvent(QEvent* event)
{
    // Leaving the view clears the hover and repaints the row that had it.
    setHoverRow(-1);
    QTableView::leaveEvent(event);
}
