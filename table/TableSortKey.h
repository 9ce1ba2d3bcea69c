#ifndef TABLESORTKEY_H
#define TABLESORTKEY_H

#include <QCollator>
#include <QString>
#include <QVariant>

#include <optional>

// One display value made ready for sorting: read once, compared often. The
// order is that of TableViewSortProxy::compareValues: valid IPv4 texts first,
// by address value; then numbers by value; then other texts through their
// collation key (texts the collation holds equal by their characters); then
// any other type, all equal; invalid values last.
class TableSortKey
{
public:
    // An invalid value's key.
    TableSortKey() = default;
    TableSortKey(const QVariant& value, const QCollator& collator);

    // Negative, zero or positive.
    static int compare(const TableSortKey& left, const TableSortKey& right);

private:
    enum Rank : quint8 { RankAddress, RankNumber, RankText, RankOther, RankInvalid };

    Rank m_rank = RankInvalid;
    qint64 m_number = 0;   // the address value or the number
    QString m_text;
    std::optional<QCollatorSortKey> m_collation;
};

#endif // TABLESORTKEY_H
