#include "TableViewSortProxy.h"

#include <QString>

#include "Ipv4.h"

namespace {

// Sort ranks of the kinds of value a column may mix (edition 60 puts the
// text "N/A" among port numbers; a row without device gives no value).
enum Rank { RankAddress, RankNumber, RankText, RankOther, RankInvalid };

bool isNumber(const QVariant& v)
{
    switch (static_cast<QMetaType::Type>(v.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

Rank rankOf(const QVariant& v, quint32* address)
{
    if (!v.isValid())
        return RankInvalid;
    if (v.type() == QVariant::String) {
        return ipv4Value(v.toString(), address) ? RankAddress : RankText;
    }
    if (isNumber(v))
        return RankNumber;
    return RankOther;
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

TableViewSortProxy::TableViewSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

TableViewSortProxy::~TableViewSortProxy() = default;

int TableViewSortProxy::compareValues(const QVariant& left, const QVariant& right)
{
    quint32 leftAddress = 0;
    quint32 rightAddress = 0;
    const Rank leftRank = rankOf(left, &leftAddress);
    const Rank rightRank = rankOf(right, &rightAddress);
    if (leftRank != rightRank)
        return threeWay(int(leftRank), int(rightRank));
    switch (leftRank) {
    case RankAddress:
        return threeWay(leftAddress, rightAddress);
    case RankNumber:
        return threeWay(left.toLongLong(), right.toLongLong());
    case RankText: {
        const QString l = left.toString();
        const QString r = right.toString();
        const int c = QString::localeAwareCompare(l, r);
        // Texts the collation holds equal still get a fixed order.
        return c != 0 ? c : threeWay(l, r);
    }
    case RankOther:
    case RankInvalid:
        break;
    }
    return 0;
}

bool TableViewSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    // No tie-break: the proxy sorts stably, so rows with equal values keep
    // the order they are shown in, in either direction.
    return compareValues(model->data(left, Qt::DisplayRole), model->data(right, Qt::DisplayRole)) < 0;
}
