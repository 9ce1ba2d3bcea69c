/*
 * Folds MAC text into one comparable form: canonicalMac keeps only printable ASCII in lower case,
 * then rewrites exactly twelve hex digits, separated by ':' or '-' anywhere or not at all, as six
 * ':'-joined pairs, and otherwise returns the cleaned text. macOfField accepts only results that
 * readsAsMac.
 */
#include "MacAddress.h"

namespace {

bool isKeptByte(unsigned char c)
{
    return c > ' ' && c < 127;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isHexDigit(char c)
{
    // Lower case only: callers pass bytes already folded by lowerAscii.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A folded text is a MAC exactly when it is six pairs of digits with ':'
// between them.
bool readsAsMac(const QByteArray& folded)
{
    if (folded.size() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        // Offsets 2, 5, 8, 11 and 14 hold ':'; every other offset holds a digit.
        if (i % 3 == 2 ? folded.at(i) != ':' : !isHexDigit(folded.at(i)))
            return false;
    }
    return true;
}

} // namespace

QByteArray canonicalMac(const QByteArray& text)
{
    QByteArray clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (isKeptByte(static_cast<unsigned char>(c)))
            clean += lowerAscii(c);
    }
    QByteArray digits;
    for (char c : clean) {
        if (isHexDigit(c))
            digits += c;
        else if (c != ':' && c != '-')
            return clean;
        if (digits.size() > 12)
            return clean;
    }
    // "AA-BB-CC-DD-EE-FF" gives digits "aabbccddeeff", so the result is "aa:bb:cc:dd:ee:ff".
    if (digits.size() != 12)
        return clean;
    QByteArray mac;
    mac.reserve(17);
    for (int i = 0; i < 12; i += 2) {
        if (i)
            mac += ':';
        mac += digits.mid(i, 2);
    }
    return mac;
}

QString canonicalMac(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Non-ASCII characters are dropped before the byte conversion, so look-alikes never become
        // Latin-1 bytes.
        if (u > ' ' && u < 127)
            bytes += char(u);
    }
    return QString::fromLatin1(canonicalMac(bytes));
}

QByteArray macOfField(const QByteArray& text)
{
    const QByteArray mac = canonicalMac(text);
    return readsAsMac(mac) ? mac : QByteArray();
}

QString macOfField(const QString& text)
{
    const QString mac = canonicalMac(text);
    return readsAsMac(mac.toLatin1()) ? mac : QString();
}

bool sameMac(const QString& a, const QString& b)
{
    const QString ca = canonicalMac(a);
    // Two empty forms name no device, so they never match.
    return !ca.isEmpty() && ca == canonicalMac(b);
}
