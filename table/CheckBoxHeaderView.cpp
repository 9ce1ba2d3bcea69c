/*
 * Draws a check-all box inside the header's check section and, when the edition and the source
 * model's page kind allow it, a second box inside the https section. A press on either box toggles
 * its state, repaints it and emits the new state for the model to apply. The model sends recounted
 * states back through setCheckState and setHttpsState, so both directions share m_checkState and
 * m_httpsState. Painting shrinks the section's title rect to the right of the box, restores the
 * painter, then draws the box through the application style.
 */
#include "CheckBoxHeaderView.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "CheckBoxTableModel.h"
#include "DeviceRoad.h"
#include "ZNAppSetting.h"

namespace {

// Box geometry in pixels: x offset from the section's left edge, fixed y from the header's top,
// side length, and the gap before the check column's title.
constexpr int kBoxLeft = 3;
constexpr int kBoxTop = 6;
constexpr int kBoxSize = 12;
constexpr int kBoxGap = 5;

bool styledBoxEdition(int edition)
{
    return edition == 58 || edition == 59;
}

bool httpsBoxEdition(int edition)
{
    return edition == 20 || edition == 42;
}

int toggled(int state)
{
    // Only a full check (2) turns off; unchecked (0) and partial (1) both become 2, so a header
    // showing some rows checked checks all of them on a click.
    return state == 2 ? 0 : 2;
}

} // namespace

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
    , m_styleCheckBox(new QCheckBox)
{
    if (styledBoxEdition(currentEdition()))
        m_styleCheckBox->setObjectName(QStringLiteral("HeadercheckBox"));
}

CheckBoxHeaderView::~CheckBoxHeaderView()
{
    delete m_styleCheckBox;
}

const CheckBoxTableModel* CheckBoxHeaderView::tableModel() const
{
    const QAbstractItemModel* m = model();
    // A view behind a sort proxy holds the proxy, while the page kind lives on the source model,
    // so one level of proxy is unwrapped; the result is null when the model is neither.
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m))
        m = proxy->sourceModel();
    return qobject_cast<const CheckBoxTableModel*>(m);
}

bool CheckBoxHeaderView::showsHttpsBox(int logicalIndex) const
{
    // All three must hold: the configured https column, an https edition and a page kind of 0 or
    // 6; with no CheckBoxTableModel behind the view the box is never shown.
    if (logicalIndex != m_httpsColumn || !httpsBoxEdition(currentEdition()))
        return false;
    const CheckBoxTableModel* m = tableModel();
    return m && (m->pageKind() == 0 || m->pageKind() == 6);
}

QRect CheckBoxHeaderView::boxRect(int logicalIndex) const
{
    // The section's viewport position follows horizontal scrolling and moved sections, so the hit
    // area sits where paintSection places the box from rect.x().
    return QRect(sectionViewportPosition(logicalIndex) + kBoxLeft, kBoxTop, kBoxSize, kBoxSize);
}

void CheckBoxHeaderView::setCheckState(int state)
{
    // An unchanged state returns early, so a model recount that changes nothing costs no repaint.
    if (state == m_checkState)
        return;
    m_checkState = state;
    updateSection(m_checkColumn);
}

void CheckBoxHeaderView::setHttpsState(int state)
{
    if (state == m_httpsState)
        return;
    m_httpsState = state;
    updateSection(m_httpsColumn);
}

void CheckBoxHeaderView::paintBox(QPainter* painter, const QRect& box, int state,
                                  QWidget* widget) const
{
    QStyleOptionButton option;
    option.rect = box;
    option.state = QStyle::State_Enabled;
    // 2 maps to on and 1 to the partial indicator; any other value, out-of-range ones included, is
    // drawn as off.
    if (state == 2)
        option.state |= QStyle::State_On;
    else if (state == 1)
        option.state |= QStyle::State_NoChange;
    else
        option.state |= QStyle::State_Off;
    // With a widget the style can apply that widget's style sheet rules; with nullptr the plain
    // style look is used.
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &option, painter, widget);
}

void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const int edition = currentEdition();
    painter->save();
    // The >= 0 test keeps a negative column, meaning no check column, from matching any section.
    if (m_checkColumn >= 0 && logicalIndex == m_checkColumn) {
        QRect box(rect.x() + kBoxLeft, kBoxTop, kBoxSize, kBoxSize);
        const QRect title(box.x() + kBoxSize + kBoxGap, rect.y(),
                          rect.width() - kBoxSize - kBoxGap, rect.height());
        // The base class paints background and title into a rect that starts after the box and the
        // gap, so the text never runs under the box; a section at x 100 gets its title at 100 + 3
        // + 12 + 5 = 120.
        QHeaderView::paintSection(painter, title, logicalIndex);
        // Restored before the box is drawn, so the box does not inherit painter state left by the
        // base paint.
        painter->restore();
        const bool styled = styledBoxEdition(edition);
        if (styled)
            box.translate(0, 3);
        paintBox(painter, box, m_checkState, styled ? m_styleCheckBox : nullptr);
        return;
    }
    if (showsHttpsBox(logicalIndex)) {
        const QRect box(rect.x() + kBoxLeft, kBoxTop, kBoxSize, kBoxSize);
        const QRect title(box.x() + kBoxSize, rect.y(), rect.width() - kBoxSize, rect.height());
        QHeaderView::paintSection(painter, title, logicalIndex);
        painter->restore();
        paintBox(painter, box, m_httpsState, nullptr);
        return;
    }
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    // Testing against count() keeps boxRect from being asked for a section the header does not
    // have.
    if (m_checkColumn >= 0 && m_checkColumn < count() && boxRect(m_checkColumn).contains(pos)) {
        m_checkState = toggled(m_checkState);
        updateSection(m_checkColumn);
        // The press is consumed here, so the base class never sees it and this click does not sort
        // the column.
        emit updateHeadCheckStateToModel(Qt::CheckState(m_checkState));
        return;
    }
    if (m_httpsColumn >= 0 && m_httpsColumn < count() && showsHttpsBox(m_httpsColumn)
        && boxRect(m_httpsColumn).contains(pos)) {
        m_httpsState = toggled(m_httpsState);
        updateSection(m_httpsColumn);
        emit updateHeadHttpsCheckStateToModel(Qt::CheckState(m_httpsState));
        return;
    }
    QHeaderView::mousePressEvent(event);
}
