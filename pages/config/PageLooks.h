#ifndef PAGELOOKS_H
#define PAGELOOKS_H

#include <cstddef>
#include <initializer_list>

#include <QColor>

class QTableView;
class QWidget;

// Per-edition looks shared by the configuration pages, kept as tables.
class PageLooks
{
public:
    // The window-text colour of the input labels in an edition; invalid when
    // the edition keeps the style sheet's.
    static QColor labelColour(int edition);
    // Sets the window-text colour of every widget for all colour groups.
    static void paintWindowText(std::initializer_list<QWidget*> widgets, const QColor& colour);

    // A column width of a page's table: for every edition (edition -1) or
    // one edition, which then wins over the general entry of that column.
    struct ColumnWidth {
        int edition;
        int column;
        int width;
    };
    template <std::size_t N>
    static void applyColumnWidths(QTableView* view, const ColumnWidth (&widths)[N], int edition)
    {
        applyColumnWidths(view, widths, N, edition);
    }
    static void applyColumnWidths(QTableView* view, const ColumnWidth* widths, std::size_t count, int edition);
};

#endif // PAGELOOKS_H
