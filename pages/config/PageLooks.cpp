/*
 * Keeps per-edition looks as lookup tables: a label colour per edition, a helper that paints
 * window text, and a column-width pass over a page's table.
 */
#include "PageLooks.h"

#include <QPalette>
#include <QTableView>
#include <QWidget>

namespace {

struct EditionColour {
    int edition;
    QRgb colour;
};

const EditionColour kLabelColours[] = {
    {54, qRgb(240, 240, 240)},
    {57, qRgb(118, 118, 118)},
    {58, qRgb(222, 31, 38)},
    {59, qRgb(200, 84, 18)},
};

} // namespace

// The first matching entry wins. An edition not listed gets an invalid QColor, which callers test
// to keep the style sheet's colours.
QColor PageLooks::labelColour(int edition)
{
    for (const EditionColour& entry : kLabelColours) {
        if (entry.edition == edition)
            return QColor(entry.colour);
    }
    return QColor();
}

void PageLooks::paintWindowText(std::initializer_list<QWidget*> widgets, const QColor& colour)
{
    for (QWidget* widget : widgets) {
        QPalette palette = widget->palette();
        // QPalette::All sets the active, inactive and disabled groups together.
        palette.setColor(QPalette::All, QPalette::WindowText, colour);
        widget->setPalette(palette);
    }
}

void PageLooks::applyColumnWidths(QTableView* view, const ColumnWidth* widths, std::size_t count, int edition)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (widths[i].edition == -1)
            view->setColumnWidth(widths[i].column, widths[i].width);
    }
    // The second pass runs after the general entries, so an edition's own entry overrides its
    // column wherever it sits in the list.
    for (std::size_t i = 0; i < count; ++i) {
        if (widths[i].edition == edition)
            view->setColumnWidth(widths[i].column, widths[i].width);
    }
}
