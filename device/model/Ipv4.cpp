/*
 * Parses and formats dotted-quad IPv4 text and copies text into and out of fixed-size NUL-padded
 * char fields. The char* parser does the work in one pass. The QByteArray and QString overloads
 * first reject NULs and non-ASCII, then pass the text on. ipv4Value, isValidIpv4 and
 * isLoopbackIpv4 are built on that parser.
 */
#include "Ipv4.h"

#include <cstdio>
#include <cstring>

int parseIpv4(const char* text, unsigned char out[4])
{
    if (!text || !*text)
        return 0;
    int parts[4] = {0, 0, 0, 0};
    int count = 0;          // parts opened so far
    bool inPart = false;    // the last character was a digit
    bool leadingZero = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (!inPart) {
                // A fifth run of digits.
                if (count == 4)
                    return 0;
                ++count;
                inPart = true;
                leadingZero = (c == '0');
                parts[count - 1] = c - '0';
                continue;
            }
            // A part that starts with 0 cannot continue, so "0" passes but "00" and "012" fail.
            if (leadingZero)
                return 0;
            parts[count - 1] = parts[count - 1] * 10 + (c - '0');
            // Checked after each digit, so a part never exceeds 2559 and cannot overflow. For
            // example, "256" fails once 25 becomes 256.
            if (parts[count - 1] > 255)
                return 0;
        } else if (c == '.') {
            if (!inPart || count >= 4)
                return 0;
            inPart = false;
        } else {
            return 0;
        }
    }
    // Rejects too few parts, such as "1.2.3", and a trailing dot, such as "1.2.3.4.".
    if (count != 4 || !inPart)
        return 0;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(parts[i]);
    return 1;
}

int parseIpv4(const QByteArray& text, unsigned char out[4])
{
    // An embedded NUL would shorten the text silently: reject it.
    if (text.contains('\0'))
        return 0;
    return parseIpv4(text.constData(), out);
}

int parseIpv4(const QString& text, unsigned char out[4])
{
    // toLatin1 would keep characters 128–255 and replace others, so anything above 127 is rejected
    // first.
    for (const QChar ch : text) {
        if (ch.unicode() > 127)
            return 0;
    }
    return parseIpv4(text.toLatin1(), out);
}

bool ipv4Value(const QString& text, quint32* value)
{
    unsigned char b[4];
    if (!parseIpv4(text, b))
        return false;
    if (value)
        *value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return true;
}

bool isValidIpv4(const QString& text)
{
    unsigned char b[4];
    return parseIpv4(text, b) != 0;
}

char* ipv4ToText(const unsigned char* bytes, char* dest, size_t size)
{
    if (!bytes || !dest)
        return nullptr;
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    if (n < 0 || size_t(n) + 1 > size)
        return nullptr;
    std::memcpy(dest, buf, size_t(n) + 1);
    return dest;
}

void toLatin1Buffer(const QString& text, char* dest, size_t size)
{
    if (!dest || size == 0)
        return;
    const QByteArray bytes = text.toLatin1();
    // Cuts the text to size-1 bytes, so dest always ends in a NUL.
    const size_t n = qMin(size - 1, size_t(bytes.size()));
    std::memcpy(dest, bytes.constData(), n);
    dest[n] = '\0';
}

QByteArray bytesField(const char* field, size_t size)
{
    size_t n = 0;
    // Stops at the first NUL or at size, so a field filled to the end with no terminator is still
    // read within its bounds.
    while (n < size && field[n])
        ++n;
    return QByteArray(field, int(n));
}

QString latin1Field(const char* field, size_t size)
{
    return QString::fromLatin1(bytesField(field, size));
}

bool isLoopbackIpv4(const QString& host)
{
    unsigned char b[4];
    // Any address of the form 127.x.x.x counts as loopback.
    return parseIpv4(host, b) && b[0] == 127;
}
