#include "TableViewSortProxy.h"

#include <QThread>

#include <thread>
#include <vector>

namespace {

// Columns shorter than this make their keys on the GUI thread alone.
constexpr int kParallelKeyRows = 2000;
constexpr int kMaxKeyThreads = 4;

} // namespace

TableViewSortProxy::TableViewSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

TableViewSortProxy::~TableViewSortProxy() = default;

void TableViewSortProxy::setSourceModel(QAbstractItemModel* source)
{
    for (const QMetaObject::Connection& connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    forgetKeys();
    // Connected before the base class connects its own handlers, so that a
    // changed row's keys are gone before the proxy sorts it again.
    if (source) {
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::dataChanged, this, &TableViewSortProxy::forgetRows),
            connect(source, &QAbstractItemModel::rowsInserted, this, &TableViewSortProxy::rowsAppended),
            connect(source, &QAbstractItemModel::rowsRemoved, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::rowsMoved, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::columnsInserted, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::columnsRemoved, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::columnsMoved, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::layoutChanged, this, &TableViewSortProxy::forgetKeys),
            connect(source, &QAbstractItemModel::modelReset, this, &TableViewSortProxy::forgetKeys),
        };
    }
    QSortFilterProxyModel::setSourceModel(source);
}

int TableViewSortProxy::compareValues(const QVariant& left, const QVariant& right)
{
    static thread_local const QCollator collator;
    return TableSortKey::compare(TableSortKey(left, collator), TableSortKey(right, collator));
}

bool TableViewSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    // No tie-break: the proxy sorts stably, so rows with equal values keep
    // the order they are shown in, in either direction.
    if (left.column() != right.column() || left.parent().isValid() || right.parent().isValid()) {
        // Not a sort of one top-level column: nothing to cache.
        return TableSortKey::compare(TableSortKey(model->data(left, Qt::DisplayRole), m_collator),
                                     TableSortKey(model->data(right, Qt::DisplayRole), m_collator)) < 0;
    }
    const TableSortKey& leftKey = keyOf(left);   // makes room for the column's keys
    return TableSortKey::compare(leftKey, keyOf(right)) < 0;
}

const TableSortKey& TableViewSortProxy::keyOf(const QModelIndex& source) const
{
    static const TableSortKey none;
    const QAbstractItemModel* model = sourceModel();
    const int row = source.row();
    const int column = source.column();
    if (row < 0 || column < 0)
        return none;
    if (m_keys.size() <= column)
        m_keys.resize(column + 1);
    QVector<CachedKey>& keys = m_keys[column];
    if (keys.isEmpty()) {
        // A sort needs every row's key: made in one pass.
        keys.resize(model->rowCount());
        makeColumnKeys(column, keys);
    } else if (keys.size() <= row) {
        keys.resize(model->rowCount());
    }
    if (keys.size() <= row)
        return none;
    CachedKey& cached = keys[row];
    if (!cached.made) {
        cached.key = TableSortKey(model->data(source, Qt::DisplayRole), m_collator);
        cached.made = true;
    }
    return cached.key;
}

void TableViewSortProxy::makeColumnKeys(int column, QVector<CachedKey>& keys) const
{
    const QAbstractItemModel* model = sourceModel();
    const int rows = keys.size();
    CachedKey* out = keys.data();
    auto fill = [model, column, out](int from, int to, const QCollator& collator) {
        for (int r = from; r < to; ++r) {
            out[r].key = TableSortKey(model->data(model->index(r, column), Qt::DisplayRole), collator);
            out[r].made = true;
        }
    };
    // A long column's keys (a text's collation key costs about a
    // microsecond) are made by a few threads at once, each with a collator
    // of its own, while this thread makes the first share and waits for the
    // rest: the sort of ten thousand rows by name stays within a frame. The
    // model's values are only read meanwhile.
    const int threads = rows < kParallelKeyRows ? 1 : qBound(1, QThread::idealThreadCount(), kMaxKeyThreads);
    const int share = (rows + threads - 1) / threads;
    const QLocale locale = m_collator.locale();
    const Qt::CaseSensitivity caseSensitivity = m_collator.caseSensitivity();
    const bool numericMode = m_collator.numericMode();
    const bool ignorePunctuation = m_collator.ignorePunctuation();
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && t * share < rows; ++t) {
        const int from = t * share;
        const int to = qMin(rows, from + share);
        helpers.emplace_back([=] {
            QCollator collator(locale);
            collator.setCaseSensitivity(caseSensitivity);
            collator.setNumericMode(numericMode);
            collator.setIgnorePunctuation(ignorePunctuation);
            fill(from, to, collator);
        });
    }
    fill(0, qMin(rows, share), m_collator);
    for (std::thread& helper : helpers)
        helper.join();
}

void TableViewSortProxy::forgetKeys()
{
    m_keys.clear();
}

void TableViewSortProxy::forgetRows(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (topLeft.parent().isValid())
        return;
    // The model names every cell whose value changed (a device's refresh
    // names its whole row).
    const int lastColumn = qMin(bottomRight.column(), m_keys.size() - 1);
    for (int column = qMax(0, topLeft.column()); column <= lastColumn; ++column) {
        QVector<CachedKey>& keys = m_keys[column];
        const int last = qMin(bottomRight.row(), keys.size() - 1);
        for (int row = qMax(0, topLeft.row()); row <= last; ++row)
            keys[row].made = false;
    }
}

void TableViewSortProxy::rowsAppended(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (QVector<CachedKey>& keys : m_keys) {
        // Rows inserted before others shift the rows' numbers: start again.
        if (first < keys.size()) {
            forgetKeys();
            return;
        }
    }
    Q_UNUSED(last)   // the new rows' keys are made when first needed
}
