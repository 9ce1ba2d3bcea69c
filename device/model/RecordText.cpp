#include "RecordText.h"

namespace {

constexpr int kMalformed = 0;
constexpr int kCutShort = -1;

// The length of the well-formed UTF-8 character at s (n bytes left), by the
// Unicode table of well-formed sequences (no overlong forms, no surrogates,
// nothing past U+10FFFF); kMalformed when the bytes are no such character,
// kCutShort when they start one that the end cuts short.
int characterLength(const unsigned char* s, int n)
{
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return 1;
    int following = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kMalformed;
    }
    for (int i = 1; i <= following; ++i) {
        if (i >= n)
            return kCutShort;
        const unsigned char next = s[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return kMalformed;
    }
    return following + 1;
}

struct Scan {
    int validLength = 0;     // bytes of whole characters from the start
    bool cutShort = false;   // the rest is one character cut short by the end
};

Scan scanUtf8(const char* bytes, int length)
{
    Scan scan;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    while (scan.validLength < length) {
        const int step = characterLength(s + scan.validLength, length - scan.validLength);
        if (step == kCutShort)
            scan.cutShort = true;
        if (step <= 0)
            break;
        scan.validLength += step;
    }
    return scan;
}

} // namespace

QString RecordText::fromRecord(const char* field, std::size_t size)
{
    if (!field)
        return QString();
    std::size_t n = 0;
    while (n < size && field[n])
        ++n;
    const int length = int(n);
    const Scan scan = scanUtf8(field, length);
    if (scan.validLength == length)
        return QString::fromUtf8(field, length);
    const bool full = n + 1 >= size;
    if (scan.cutShort && full)
        return QString::fromUtf8(field, scan.validLength);
    return QString::fromLatin1(field, length);
}

QByteArray RecordText::utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    bytes.truncate(cutLength(bytes.constData(), bytes.size(), maxBytes));
    return bytes;
}

int RecordText::cutLength(const char* bytes, int length, int maxBytes)
{
    if (maxBytes <= 0 || !bytes || length <= 0)
        return 0;
    if (length <= maxBytes)
        return length;
    if (scanUtf8(bytes, length).validLength != length)
        return maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character the limit would split.
    int cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
