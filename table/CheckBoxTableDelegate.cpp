/*
 * Draws the row check boxes of the check column, and in editions 20 and 42 on page kinds 0 and 6
 * the https boxes, from each device's state in the model. A left press inside an indicator toggles
 * that device and asks the model to recount its header. In edition 57 on page kind 0, a right
 * click on certain columns opens a persistent read-only line edit over the cell so its text can be
 * copied, and the next press anywhere closes it through the remembered m_editorIndex. A cell whose
 * text is cut, and which has no tooltip of its own, shows its whole text as a tooltip.
 */
#include "CheckBoxTableDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <iterator>

#include "CheckBoxTableModel.h"
#include "DeviceRoad.h"
#include "CustomLineEdit.h"
#include "ZNAppSetting.h"

namespace {

// Edition 57's copy editor: the search table's address, device type,
// software version, mask, gateway, MAC and serial number columns.
constexpr int kCopyEdition = 57;
// Searched linearly by isCopyCell, so the order of the columns does not matter.
const int kCopyColumns[] = {1, 6, 7, 8, 9, 10, 12};

bool isMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

} // namespace

// The page kind is read once here; without a model it is -1, which matches none of the page kinds
// tested below.
CheckBoxTableDelegate::CheckBoxTableDelegate(QObject* parent, CheckBoxTableModel* model,
                                             int checkColumn, int httpsColumn)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_checkColumn(checkColumn)
    , m_httpsColumn(httpsColumn)
    , m_pageKind(model ? model->pageKind() : -1)
{
}

CheckBoxTableDelegate::~CheckBoxTableDelegate() = default;

bool CheckBoxTableDelegate::isHttpsCell(int column) const
{
    const int edition = currentEdition();
    // Same rule as the header's https box, but it uses the page kind stored at construction
    // instead of asking the model again.
    return m_httpsColumn >= 0 && column == m_httpsColumn && (edition == 20 || edition == 42)
        && (m_pageKind == 0 || m_pageKind == 6);
}

bool CheckBoxTableDelegate::isCopyCell(const QModelIndex& index) const
{
    if (currentEdition() != kCopyEdition || m_pageKind != 0 || !index.isValid())
        return false;
    return std::find(std::begin(kCopyColumns), std::end(kCopyColumns), index.column())
        != std::end(kCopyColumns);
}

void CheckBoxTableDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const
{
    const int column = index.column();
    // Check and https cells get an indicator whose state comes from the device, not from a
    // check-state role; with no model, or a check column of -1, neither box is drawn.
    if (m_model && m_checkColumn != -1 && (column == m_checkColumn || isHttpsCell(column))) {
        option->index = index;
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        const int state = column == m_checkColumn ? m_model->rowCheckState(index)
                                                  : m_model->rowHttpsState(index);
        option->checkState = Qt::CheckState(state);
    } else if (column == 1) {
        // Set before the base call, which adds what the model's roles provide; this model gives no
        // check-state role, so the indicator set above is kept.
        option->font.setUnderline(true);
    }
    QStyledItemDelegate::initStyleOption(option, index);
}

bool CheckBoxTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (!isMouseEvent(event->type()))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    const int edition = currentEdition();
    const bool copyPage = edition == kCopyEdition && m_pageKind == 0;

    // Any press on the copy page first closes an open copy editor, so at most one is open at a
    // time; a right press on a copy cell then opens a new one below.
    if (copyPage && event->type() == QEvent::MouseButtonPress && m_editorIndex.isValid() && view)
        view->closePersistentEditor(m_editorIndex);

    const int column = index.column();
    // The page kind is not part of this test; setRowHttpsState does nothing on pages without https
    // state.
    const bool boxColumn = (m_checkColumn >= 0 && column == m_checkColumn)
        || (m_httpsColumn >= 0 && column == m_httpsColumn && (edition == 20 || edition == 42));
    if (event->type() == QEvent::MouseButtonPress && boxColumn && model
        && (model->flags(index) & Qt::ItemIsUserCheckable)) {
        // Returning false lets a press with another button on a box fall through to the view's own
        // handling.
        if (mouse->button() != Qt::LeftButton || !m_model)
            return false;
        QStyleOptionViewItem styled(option);
        // The indicator rect has to be worked out from the same option that painting used,
        // HasCheckIndicator included, or the style would place the indicator elsewhere.
        initStyleOption(&styled, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect indicator =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &styled, widget);
        if (!indicator.contains(mouse->pos()))
            return false;
        if (column == m_checkColumn) {
            // Same toggle as the header: 2 goes to 0, while 0 and 1 go to 2; the model then
            // recounts so the header box follows.
            m_model->setRowCheckState(index, m_model->rowCheckState(index) == 2 ? 0 : 2);
            m_model->updateHeaderCheckState();
        } else {
            m_model->setRowHttpsState(index, m_model->rowHttpsState(index) == 2 ? 0 : 2);
            m_model->updateHeaderHttpsState();
        }
        // Consumed, so the click does not also change the selection or start an edit.
        return true;
    }

    if (copyPage && mouse->button() == Qt::RightButton && event->type() != QEvent::MouseMove
        && isCopyCell(index) && view) {
        // Kept as a persistent index, so a later press can close this editor even after rows have
        // moved.
        m_editorIndex = index;
        view->openPersistentEditor(index);
    }
    return false;
}

QWidget* CheckBoxTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (!isCopyCell(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new CustomLineEdit(parent);
    // Read-only and centred: the editor only lets the text be selected and copied, and it sits
    // over the cell's centred text.
    editor->setFocus(Qt::OtherFocusReason);
    editor->setReadOnly(true);
    editor->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return editor;
}

void CheckBoxTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Other cells get no editor data, and the base setEditorData is not called for them.
    if (!isCopyCell(index))
        return;
    if (auto* line = qobject_cast<CustomLineEdit*>(editor))
        line->setText(displayText(index.data(Qt::DisplayRole), QLocale()));
}

QString CheckBoxTableDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    // A bool, such as the activated column, shows the translated yes or no text instead of the
    // base class's conversion.
    if (value.userType() == QMetaType::Bool)
        return ZNAppSetting::GetText(value.toBool() ? CellText::Yes : CellText::No);
    return QStyledItemDelegate::displayText(value, locale);
}

void CheckBoxTableDelegate::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    // Only copy editors are placed here; any other editor keeps the geometry it was created with.
    if (isCopyCell(index))
        editor->setGeometry(option.rect);
}

bool CheckBoxTableDelegate::textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return false;
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // As the style draws a cell's text: in the text area less its margins,
    // each line laid out whole and cut where it is wider.
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // The style's focus-frame margin plus one comes off each side: with a 100-pixel text area and
    // a margin metric of 2, the text has 100 - 2 * 3 = 94 pixels.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const qreal room = area.width() - 2 * margin;
    QString text = cell.text;
    // Newlines become line separators, so each line of the model text is laid out as its own
    // QTextLine.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, cell.font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // A single line wider than the room marks the text as cut, but the loop still lays out
        // every line before endLayout.
        cut = cut || line.naturalTextWidth() > room;
    }
    layout.endLayout();
    return cut;
}

bool CheckBoxTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // A tooltip the model supplies takes precedence and is shown by the base helpEvent.
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip
        && index.data(Qt::ToolTipRole).toString().isEmpty() && textIsCut(option, index)) {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        // Escaped, so that a device's text is shown as it stands, on one
        // line per line.
        const QString whole = QStringLiteral("<p style='white-space:pre'>%1</p>")
                                  .arg(cell.text.replace(QChar::LineSeparator, QLatin1Char('\n')).toHtmlEscaped());
        // Passing option.rect keeps the tip up only while the mouse stays inside this cell.
        QToolTip::showText(event->globalPos(), whole, view->viewport(), option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
