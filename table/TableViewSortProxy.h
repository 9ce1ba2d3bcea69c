#ifndef TABLEVIEWSORTPROXY_H
#define TABLEVIEWSORTPROXY_H

#include <QCollator>
#include <QMetaObject>
#include <QSortFilterProxyModel>
#include <QVector>

#include "TableSortKey.h"

// Sort and filter proxy between a device table model and its view. Texts
// that are IPv4 addresses sort by their numeric value; numbers sort
// numerically; rows with equal values keep their current order, ascending
// and descending alike (the proxy's sort is stable).
//
// Each cell's sort key is made once, when a sort first needs it, and kept
// until the source reports that the cell's row changed (dataChanged), or
// resets, moves or removes rows; rows appended at the end keep the keys of
// the rows before them. GUI thread only, like the model.
class TableViewSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TableViewSortProxy(QObject* parent = nullptr);
    ~TableViewSortProxy() override;

    void setSourceModel(QAbstractItemModel* sourceModel) override;

    // Three-way comparison of two display values as the sort uses them:
    // valid IPv4 texts first, by address value; then numbers by value; then
    // other texts, locale-aware; then any other type, all equal; invalid
    // values last. Negative, zero or positive.
    static int compareValues(const QVariant& left, const QVariant& right);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct CachedKey {
        bool made = false;
        TableSortKey key;
    };

    const TableSortKey& keyOf(const QModelIndex& source) const;
    // Every row's key of a column into keys (sized to the rows).
    void makeColumnKeys(int column, QVector<CachedKey>& keys) const;
    void forgetKeys();
    void forgetRows(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void rowsAppended(const QModelIndex& parent, int first, int last);

    // Per source column, per source row.
    mutable QVector<QVector<CachedKey>> m_keys;
    QCollator m_collator;
    QVector<QMetaObject::Connection> m_sourceConnections;
};

#endif // TABLEVIEWSORTPROXY_H
