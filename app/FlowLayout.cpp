/*
 * Lays out items left to right and wraps them into new rows. A single pass, doLayout, both
 * measures the height for heightForWidth and places the items in setGeometry. Spacing comes from
 * the constructor; when that is negative, it comes from the parent widget's style or the parent
 * layout, and failing those from each widget's own push-button spacing.
 */
#include "FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items: takeAt hands them out one by one until it returns null.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // value() gives null for an out-of-range index, as QLayout expects of itemAt.
    return m_items.value(index, nullptr);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // This is the largest minimum width and height of any single item, since any item may end up
    // alone on a row.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    // Twice the layout's margin in each direction.
    return size + QSize(2 * left, 2 * top);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // A zero-height rect leaves only the width to limit the rows; doLayout returns the height this
    // needs.
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::horizontalSpacing() const
{
    // A negative value, the constructor's default, falls back to the parent's spacing.
    if (m_hSpace >= 0)
        return m_hSpace;
    return smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    if (m_vSpace >= 0)
        return m_vSpace;
    return smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject* parentObject = parent();
    // With no parent there is no style to ask; -1 then makes doLayout ask each widget's style.
    if (!parentObject)
        return -1;
    if (parentObject->isWidgetType()) {
        auto* parentWidget = static_cast<QWidget*>(parentObject);
        return parentWidget->style()->pixelMetric(pm, nullptr, parentWidget);
    }
    // A parent that is a layout lends its own spacing.
    return static_cast<QLayout*>(parentObject)->spacing();
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    // Items sit inside the margins: rect 0,0,200,0 with 9 px margins gives x from 9 to 190,
    // because QRect::right is left plus width minus 1.
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_items) {
        const QWidget* widget = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                    Qt::Vertical);
        const QSize hint = item->sizeHint();
        // nextX carries the trailing spacing, so the wrap test subtracts it to compare only the
        // item's right edge. With x 150, width 50, spacing 6 and right 190, the test gives 200 >
        // 190 and the item wraps.
        int nextX = x + hint.width() + spaceX;
        // A row never starts empty: the first item stays even when it is too wide.
        if (nextX - spaceX > effective.right() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        // A row is as tall as its tallest item.
        lineHeight = qMax(lineHeight, hint.height());
    }
    // This is the height from the rect's top to the bottom margin. Two rows 30 px high with
    // spacing 6 and margins 9 give y = 9 + 36 = 45, then 45 + 30 + 9 = 84.
    return y + lineHeight - rect.y() + bottom;
}
