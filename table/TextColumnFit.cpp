#include "TextColumnFit.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <cmath>

#include "CheckBoxTableModel.h"
#include "LanguageTable.h"

namespace {

// The widest a fitted column grows, in average characters of the cell font
// (about 900 px in the program's font): every ending of a batch, a doubt with a note of two
// addresses included, stays whole in every language (the longest, in
// German, takes about 830 px), and the column still leaves the others room
// in a window on a 1600 px screen. Longer texts (a note of five addresses)
// are cut; their tooltip holds them whole.
constexpr int kBoundCharacters = 130;

} // namespace

TextColumnFit::TextColumnFit(QTableView* view, CheckBoxTableModel* model, int title, int options)
    : QObject(view)
    , m_view(view)
    , m_model(model)
    , m_title(title)
    , m_followRows(options & FollowRows)
    , m_reveal(options & Reveal)
{
    if (!view || !model)
        return;
    // A language change (the model is reset with its new texts), a new list
    // or rows taken away: the texts and every row are measured again.
    connect(model, &QAbstractItemModel::modelReset, this, &TextColumnFit::refit);
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, &TextColumnFit::onSectionResized);
    // The model may hold rows already.
    refit();
    if (!m_followRows)
        return;
    connect(model, &QAbstractItemModel::layoutChanged, this, &TextColumnFit::refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TextColumnFit::refit);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid())
                    onRowsInserted(first, last);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
                onDataChanged(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column(), roles);
            });
}

TextColumnFit::~TextColumnFit() = default;

void TextColumnFit::setRoomFor(const QVector<int>& textNumbers, const QStringList& texts)
{
    m_roomNumbers = textNumbers;
    m_roomTexts = texts;
    refit();
}

int TextColumnFit::bound() const
{
    return m_view ? kBoundCharacters * m_view->fontMetrics().averageCharWidth() : 0;
}

void TextColumnFit::takeFont()
{
    if (!m_view)
        return;
    m_metrics = QFontMetricsF(m_view->font());
    // The cell's text margins as the style draws them, and room for about a
    // character more, so that the text does not touch the column's edge.
    m_margins = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1)
        + m_view->fontMetrics().averageCharWidth();
    m_textWidths.clear();
}

int TextColumnFit::textWidth(const QString& text, const QFont* font) const
{
    if (!m_view || text.isEmpty())
        return 0;
    if (!font) {
        const auto known = m_textWidths.constFind(text);
        if (known != m_textWidths.constEnd())
            return known.value();
    }
    // The widest line, in the advance the text is laid out with (a fraction
    // of a pixel rounded up).
    const QFontMetricsF metrics = font ? QFontMetricsF(*font) : m_metrics;
    qreal widest = 0;
    if (text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator)) {
        QString lines = text;
        lines.replace(QChar::LineSeparator, QLatin1Char('\n'));
        for (const QString& line : lines.split(QLatin1Char('\n')))
            widest = qMax(widest, metrics.horizontalAdvance(line));
    } else {
        widest = metrics.horizontalAdvance(text);
    }
    const int width = int(std::ceil(widest)) + m_margins;
    if (!font)
        m_textWidths.insert(text, width);
    return width;
}

int TextColumnFit::measureRow(int row)
{
    const QString text = m_model->displayValue(row, m_column).toString();
    if (text.isEmpty())
        return 0;
    // A row drawn in another font (the marked row's bold) is measured in it.
    const QVariant font = m_model->markedDevice() && m_model->allRows().at(row) == m_model->markedDevice()
        ? m_model->data(m_model->index(row, m_column), Qt::FontRole)
        : QVariant();
    if (font.canConvert<QFont>()) {
        const QFont cellFont = qvariant_cast<QFont>(font).resolve(m_view->font());
        return textWidth(text, &cellFont);
    }
    return textWidth(text, nullptr);
}

void TextColumnFit::refit()
{
    m_rowWidths.clear();
    m_widest = 0;
    m_widestStale = false;
    takeFont();
    if (!m_view || !m_model)
        return;
    m_column = m_model->columnTitles().indexOf(m_title);
    if (m_column < 0)
        return;
    m_roomWidth = 0;
    for (int number : qAsConst(m_roomNumbers))
        m_roomWidth = qMax(m_roomWidth, textWidth(LanguageTable::GetText(number), nullptr));
    for (const QString& text : qAsConst(m_roomTexts))
        m_roomWidth = qMax(m_roomWidth, textWidth(text, nullptr));
    const int rows = m_followRows ? m_model->rowCount() : 0;
    m_rowWidths.resize(rows);
    for (int row = 0; row < rows; ++row) {
        m_rowWidths[row] = measureRow(row);
        m_widest = qMax(m_widest, m_rowWidths.at(row));
    }
    apply(false);
}

void TextColumnFit::onRowsInserted(int first, int last)
{
    if (!m_model || m_column < 0)
        return;
    const int count = last - first + 1;
    if (first < 0 || count <= 0 || first > m_rowWidths.size()
        || m_rowWidths.size() + count != m_model->rowCount()) {
        refit();
        return;
    }
    m_rowWidths.insert(first, count, 0);
    for (int row = first; row <= last; ++row) {
        m_rowWidths[row] = measureRow(row);
        m_widest = qMax(m_widest, m_rowWidths.at(row));
    }
    apply(false);
}

void TextColumnFit::onDataChanged(int firstRow, int lastRow, int firstColumn, int lastColumn,
                                  const QVector<int>& roles)
{
    if (!m_model || m_column < firstColumn || m_column > lastColumn)
        return;
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::FontRole))
        return;
    if (m_rowWidths.size() != m_model->rowCount()) {
        refit();
        return;
    }
    for (int row = qMax(0, firstRow); row <= lastRow && row < m_rowWidths.size(); ++row) {
        const int before = m_rowWidths.at(row);
        const int now = measureRow(row);
        m_rowWidths[row] = now;
        if (now > m_widest)
            m_widest = now;
        else if (before == m_widest && now < before)
            m_widestStale = true;
    }
    apply(true);
}

int TextColumnFit::widestRow()
{
    if (m_widestStale) {
        m_widest = 0;
        for (int width : qAsConst(m_rowWidths))
            m_widest = qMax(m_widest, width);
        m_widestStale = false;
    }
    return m_widest;
}

bool TextColumnFit::stretchedLast() const
{
    QHeaderView* header = m_view ? m_view->horizontalHeader() : nullptr;
    if (!header || !header->stretchLastSection() || m_column < 0)
        return false;
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            return logical == m_column;
    }
    return false;
}

void TextColumnFit::onSectionResized(int logical, int, int newSize)
{
    // The page's or the user's width is the least the column keeps. A
    // stretched last column's width is the table's room, not a choice.
    if (m_fitting || logical != m_column || newSize <= 0 || !m_view
        || m_view->horizontalHeader()->isSectionHidden(logical) || stretchedLast())
        return;
    m_floor = newSize;
}

void TextColumnFit::apply(bool afterChange)
{
    if (!m_view || !m_model || m_column < 0)
        return;
    QHeaderView* header = m_view->horizontalHeader();
    if (m_column >= header->count() || header->isSectionHidden(m_column))
        return;
    const int rows = widestRow();
    const int wanted = qMin(qMax(rows, m_roomWidth), bound());
    int target = 0;
    bool change = false;
    if (stretchedLast()) {
        // The stretch widens the last column over any room left; what is set
        // here is the least it keeps when the others fill the table.
        const int least = qMax(header->defaultSectionSize(), header->sectionSizeHint(m_column));
        target = qMax(wanted, least);
        change = m_lastSet >= 0 ? target != m_lastSet : target != least;
    } else {
        if (m_floor < 0)
            m_floor = header->sectionSize(m_column);
        target = qMax(wanted, m_floor);
        change = target != header->sectionSize(m_column);
    }
    if (change) {
        m_fitting = true;
        header->resizeSection(m_column, target);
        m_fitting = false;
        m_lastSet = target;
    }
    const bool hasText = rows > 0;
    if (m_reveal && afterChange && hasText && (!m_hadText || wanted > m_lastWanted))
        emit revealRequested(m_column);
    m_hadText = hasText;
    m_lastWanted = wanted;
}
