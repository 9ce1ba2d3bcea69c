#include "TableViewSortProxy.h"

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
        // A sort needs every row's key: made in row order, in one pass.
        const int rows = model->rowCount();
        keys.resize(rows);
        for (int r = 0; r < rows; ++r) {
            keys[r].key = TableSortKey(model->data(model->index(r, column), Qt::DisplayRole), m_collator);
            keys[r].made = true;
        }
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
