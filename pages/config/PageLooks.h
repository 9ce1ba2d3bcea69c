#ifndef PAGELOOKS_H
#define PAGELOOKS_H

#include <initializer_list>

#include <QColor>

class QTableView;
class QWidget;

// Per-edition looks shared by the configuration pages, kept as tables.
namespace PageLooks {

// The window-text colour of the input labels in an edition; invalid when the
// edition keeps the style sheet's.
QColor labelColour(int edition);
// Sets the window-text colour of every widget for all colour groups.
void paintWindowText(std::initializer_list<QWidget*> widgets, const QColor& colour);

// A column width of a page's table: for every edition (edition -1) or one
// edition, which then wins over the general entry of the same column.
struct ColumnWidth {
    int edition;
    int column;
    int width;
};
template <std::size_t N>
void applyColumnWidths(QTableView* view, const ColumnWidth (&widths)[N], int edition);
void applyColumnWidths(QTableView* view, const ColumnWidth* widths, std::size_t count, int edition);

template <std::size_t N>
void applyColumnWidths(QTableView* view, const ColumnWidth (&widths)[N], int edition)
{
    applyColumnWidths(view, widths, N, edition);
}

} // namespace PageLooks

#endif // PAGELOOKS_H
