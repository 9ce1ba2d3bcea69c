/*
 * Turns a display value into a ranked key once, so comparisons need no parsing. Strings that
 * ipv4Value accepts take the address rank with their address as the number, other strings keep
 * their text and a collation key, and integer types keep their value. compare orders by rank
 * first, then within the rank.
 */
#include "TableSortKey.h"

#include "Ipv4.h"

namespace {

bool isNumber(const QVariant& v)
{
    // Floating-point and boolean types are not listed, so they take RankOther and compare equal to
    // each other.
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

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

TableSortKey::TableSortKey(const QVariant& value, const QCollator& collator)
{
    if (!value.isValid())
        return;
    if (value.type() == QVariant::String) {
        m_text = value.toString();
        quint32 address = 0;
        if (ipv4Value(m_text, &address)) {
            m_rank = RankAddress;
            m_number = address;
            // Address keys compare by m_number alone, so their text is not kept.
            m_text.clear();
        } else {
            m_rank = RankText;
            m_collation = collator.sortKey(m_text);
        }
        return;
    }
    if (isNumber(value)) {
        m_rank = RankNumber;
        m_number = value.toLongLong();
        return;
    }
    m_rank = RankOther;
}

int TableSortKey::compare(const TableSortKey& left, const TableSortKey& right)
{
    if (left.m_rank != right.m_rank)
        return threeWay(int(left.m_rank), int(right.m_rank));
    switch (left.m_rank) {
    case RankAddress:
    case RankNumber:
        return threeWay(left.m_number, right.m_number);
    case RankText: {
        // Only RankText keys get m_collation, and both keys here are RankText.
        const int c = left.m_collation->compare(*right.m_collation);
        // Texts the collation holds equal still get a fixed order.
        return c != 0 ? c : threeWay(left.m_text, right.m_text);
    }
    case RankOther:
    case RankInvalid:
        break;
    }
    return 0;
}
