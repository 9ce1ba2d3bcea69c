#ifndef TABLEVIEWSORTPROXY_H
#define TABLEVIEWSORTPROXY_H

#include <QSortFilterProxyModel>

// Sort and filter proxy between a device table model and its view. Texts
// that are IPv4 addresses sort by their numeric value; numbers sort
// numerically; rows with equal values keep their current order, ascending
// and descending alike (the proxy's sort is stable).
class TableViewSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TableViewSortProxy(QObject* parent = nullptr);
    ~TableViewSortProxy() override;

    // Three-way comparison of two display values as the sort uses them:
    // valid IPv4 texts first, by address value; then numbers by value; then
    // other texts, locale-aware; then any other type, all equal; invalid
    // values last. Negative, zero or positive.
    static int compareValues(const QVariant& left, const QVariant& right);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

#endif // TABLEVIEWSORTPROXY_H
