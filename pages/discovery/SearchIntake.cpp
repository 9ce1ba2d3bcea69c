/*
 * Screens the answers of one search one record at a time. admit first parses the address. It then
 * builds a duplicate key by the rule chosen at construction. Last, it applies the shared row cap
 * and then the per-address limit, in that order. Counters change only when a record is taken or
 * dropped by a limit. limitMessage turns those counts and the set of flooding addresses into text
 * lines, and reset clears all of it for the next search.
 */
#include "SearchIntake.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <atomic>

#include "DeviceInfoMng.h"
#include "Ipv4.h"
#include "KTTypes.h"
#include "LanguageTable.h"

namespace {

// Well above the largest real site, well below what exhausts memory (a row
// holds a device object of a few kilobytes).
constexpr int kDefaultRowCap = 50000;
constexpr int kAddressLimit = 16;
constexpr int kListedAddresses = 5;

// Process-wide and shared by every SearchIntake; admit reads it on each call, so a change applies
// at once to searches already running.
std::atomic<int> g_rowCap{kDefaultRowCap};

// Takes the bytes up to the first NUL or the end of the array, whichever comes first, so a field
// without a terminator is not read past its size.
QByteArray fieldBytes(const char* field, size_t size)
{
    return QByteArray(field, static_cast<int>(qstrnlen(field, static_cast<uint>(size))));
}

// Highest byte first: 0xC0A80001 gives 192.168.0.1.
QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24).arg((address >> 16) & 255).arg((address >> 8) & 255).arg(address & 255);
}

} // namespace

SearchIntake::SearchIntake(DuplicateRule rule)
    : m_rule(rule)
{
}

void SearchIntake::reset()
{
    m_keys.clear();
    m_rowsAt.clear();
    m_flooding.clear();
    m_taken = 0;
    m_droppedOverLimits = 0;
    m_capReached = false;
}

SearchIntake::Verdict SearchIntake::admit(const SearchDevRsp& record, quint32* address)
{
    quint32 value = 0;
    if (!ipv4Value(latin1Field(record.szIp, sizeof record.szIp), &value))
        return NotIpv4;
    QByteArray key;
    if (m_rule == SameAddressAndMac) {
        key = fieldBytes(record.szIp, sizeof record.szIp);
        // Neither part can hold a NUL, so the separator keeps two different address and MAC pairs
        // from forming the same key.
        key.append('\0');
        key.append(fieldBytes(record.szMac, sizeof record.szMac));
    } else {
        // Hashes every byte of the struct, including those after each string's terminator, so
        // records that differ only there count as different.
        key = QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(&record), sizeof record),
                                       QCryptographicHash::Sha1);
    }
    // Duplicates are checked before the limits, so a repeated answer is never counted as dropped.
    if (m_keys.contains(key))
        return Duplicate;
    if (m_taken >= g_rowCap.load()) {
        m_capReached = true;
        ++m_droppedOverLimits;
        return OverCap;
    }
    // Creates a zero count for a new address; the count rises only when the record is taken.
    int& atAddress = m_rowsAt[value];
    if (atAddress >= kAddressLimit) {
        m_flooding.insert(value);
        ++m_droppedOverLimits;
        return OverAddressLimit;
    }
    ++atAddress;
    m_keys.insert(key);
    ++m_taken;
    if (address)
        *address = value;
    return Taken;
}

QString SearchIntake::limitMessage(bool heardTooMuch) const
{
    QStringList lines;
    if (heardTooMuch)
        lines << LanguageTable::GetText(SearchLimitText::HeardTooMuch).arg(DeviceInfoMng::heardLimit());
    // With nothing dropped, the result is just the heard-too-much line, or empty.
    if (m_droppedOverLimits == 0)
        return lines.join(QLatin1Char('\n'));
    lines << LanguageTable::GetText(SearchLimitText::KeptAndLeftOut).arg(m_taken).arg(m_droppedOverLimits);
    if (m_capReached)
        lines << LanguageTable::GetText(SearchLimitText::RowCap).arg(g_rowCap.load());
    if (!m_flooding.isEmpty()) {
        QList<quint32> addresses = m_flooding.values();
        // Sorted numerically in host order so the listing is stable; with seven flooding addresses
        // the five lowest are shown, then +2.
        std::sort(addresses.begin(), addresses.end());
        QStringList shown;
        for (int i = 0; i < addresses.size() && i < kListedAddresses; ++i)
            shown << dotted(addresses.at(i));
        if (addresses.size() > kListedAddresses)
            shown << QStringLiteral("+%1").arg(addresses.size() - kListedAddresses);
        lines << LanguageTable::GetText(SearchLimitText::Flooding)
                     .arg(kAddressLimit)
                     .arg(shown.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

void SearchIntake::setRowCap(int rows)
{
    // Zero or a negative value restores the default.
    g_rowCap.store(rows > 0 ? rows : kDefaultRowCap);
}

int SearchIntake::rowCap()
{
    return g_rowCap.load();
}

int SearchIntake::addressLimit()
{
    return kAddressLimit;
}
