#include "AddressPlan.h"

#include "Ipv4.h"

namespace {

QString textOf(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

} // namespace

bool AddressPlan::isMask(const QString& text, int* prefix)
{
    quint32 bits = 0;
    if (!ipv4Value(text, &bits))
        return false;
    const quint32 hostBits = ~bits;
    // The host part is a run of ones from the bottom: adding one leaves no bit in common.
    if ((hostBits & (hostBits + 1)) != 0)
        return false;
    if (prefix) {
        int ones = 0;
        for (quint32 b = bits; b & 0x80000000u; b <<= 1)
            ++ones;
        *prefix = ones;
    }
    return true;
}

AddressPlan::AddressPlan(const QString& start, const QString& mask, int count)
{
    quint32 first = 0;
    quint32 maskBits = 0;
    int prefix = 0;
    if (!ipv4Value(start, &first) || !isMask(mask, &prefix) || !ipv4Value(mask, &maskBits))
        return;
    const quint32 network = first & maskBits;
    const quint32 broadcast = network | ~maskBits;
    // Subnets of /31 and /32 have no network or broadcast address of their own.
    const quint32 lowest = prefix <= 30 ? network + 1 : network;
    const quint32 highest = prefix <= 30 ? broadcast - 1 : broadcast;
    if (first < lowest || first > highest)
        return;
    m_valid = true;
    // 64-bit: the count of addresses left may be 2^32 - 1 for a /0 subnet.
    const quint64 available = quint64(highest) - first + 1;
    const quint64 wanted = count > 0 ? quint64(count) : 0;
    const quint64 n = qMin(available, wanted);
    m_addresses.reserve(int(n));
    for (quint64 i = 0; i < n; ++i)
        m_addresses.append(textOf(quint32(first + i)));
}
