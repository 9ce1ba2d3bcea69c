#ifndef TEXTCOLUMNFIT_H
#define TEXTCOLUMNFIT_H

#include <QFontMetricsF>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

class CheckBoxTableModel;
class QTableView;

// Keeps one text column of a device table as wide as the texts it must show
// whole, measured in the font its cells are drawn with, up to a bound that
// leaves the table usable (a longer text is cut, and its cell's tooltip holds
// it whole): texts it always keeps room for (a word that stands in for a
// value), and, following its rows, the longest text they hold. The column
// never gets narrower than the width the page (or the user) gave it; a last
// column that stretches over the table's free room keeps at least the
// header's default width. Rows are measured when they change: a refresh
// costs the changed rows, not the list.
//
// With Reveal, a text that makes the column wider, or the column's first
// text, scrolls the table sideways until the column is in view: the user
// who started a batch sees its outcome without looking for the column.
class TextColumnFit : public QObject
{
    Q_OBJECT
public:
    enum Option {
        RoomOnly = 0,     // only the texts of setRoomFor
        FollowRows = 1,   // and the longest text a row holds
        Reveal = 2,       // a wider or first text scrolls the column into view
    };
    // title: the language text number that titles the column in the model's
    // column set (no such column: the fit does nothing); options: Option bits.
    TextColumnFit(QTableView* view, CheckBoxTableModel* model, int title, int options);
    ~TextColumnFit() override;

    // Texts the column keeps room for whether or not a row holds them, by
    // language text number (read again on each language change) and as they
    // stand.
    void setRoomFor(const QVector<int>& textNumbers, const QStringList& texts);

    // The widest a fitted column grows (a page's own wider width stays).
    int bound() const;

    // Measures every row again and fits the column now.
    void refit();

signals:
    // With Reveal: the column widened for a text, or got its first text.
    void revealRequested(int column);

private:
    void onDataChanged(int firstRow, int lastRow, int firstColumn, int lastColumn, const QVector<int>& roles);
    void onRowsInserted(int first, int last);
    void onSectionResized(int logical, int oldSize, int newSize);
    // The view's cell font and text margins, as measures are taken in.
    void takeFont();
    int measureRow(int row);
    int textWidth(const QString& text, const QFont* font) const;
    int widestRow();
    // Gives the column its width; afterChange: a row's text changed.
    void apply(bool afterChange);
    bool stretchedLast() const;

    QPointer<QTableView> m_view;
    QPointer<CheckBoxTableModel> m_model;
    const int m_title;
    const bool m_followRows;
    const bool m_reveal;
    int m_column = -1;
    QVector<int> m_roomNumbers;
    QStringList m_roomTexts;
    int m_roomWidth = 0;
    // Each model row's needed width (0: nothing shown), and the largest.
    QVector<int> m_rowWidths;
    int m_widest = 0;
    bool m_widestStale = false;
    bool m_hadText = false;
    // The width the page or the user gave the column (-1: not known yet).
    int m_floor = -1;
    int m_lastSet = -1;
    bool m_fitting = false;
    int m_lastWanted = 0;
    QFontMetricsF m_metrics{QFont()};
    int m_margins = 0;
    mutable QHash<QString, int> m_textWidths;
};

#endif // TEXTCOLUMNFIT_H
