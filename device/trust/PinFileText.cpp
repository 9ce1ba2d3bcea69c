#include "PinFileText.h"

#include <QHash>
#include <QList>

#include <cctype>

#include "KeyPinStore.h"
#include "MacAddress.h"

namespace {

const QByteArray kSeenField = "seen";
const QByteArray kRenewMark = "renew";
const QByteArray kRenewAtSeenMark = "renew-seen";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The length of the blank that starts at i, 0 for none: a space or tab, or a
// space an editor or a copy from a web page puts in their place, which a
// person reads as one too: a no-break space (in UTF-8, or as the one byte of
// Latin-1 and Windows code pages) and the other spaces of Unicode in UTF-8.
int blankAt(const QByteArray& line, int i)
{
    const auto at = [&line](int k) { return k < line.size() ? static_cast<unsigned char>(line.at(k)) : 0u; };
    const unsigned c = at(i);
    if (isBlank(char(c)) || c == 0xA0)
        return 1;
    if (c == 0xC2 && at(i + 1) == 0xA0)
        return 2;   // U+00A0
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80)
        return 3;   // U+1680
    if (c == 0xE2 && at(i + 1) == 0x80 && ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8A) || at(i + 2) == 0xAF))
        return 3;   // U+2000 to U+200A, U+202F
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F)
        return 3;   // U+205F
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80)
        return 3;   // U+3000
    return 0;
}

// The length of the zero-width character that starts at i, 0 for none: a
// zero-width space, non-joiner or joiner, a word joiner or a byte order mark
// in UTF-8. Nobody sees one, so within a field it is no part of what a person
// reads; one directly before the pin stands where the tab was.
int zeroWidthAt(const QByteArray& line, int i)
{
    const auto at = [&line](int k) { return k < line.size() ? static_cast<unsigned char>(line.at(k)) : 0u; };
    if (at(i) == 0xE2 && at(i + 1) == 0x80 && at(i + 2) >= 0x8B && at(i + 2) <= 0x8D)
        return 3;   // U+200B to U+200D
    if (at(i) == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0xA0)
        return 3;   // U+2060
    if (at(i) == 0xEF && at(i + 1) == 0xBB && at(i + 2) == 0xBF)
        return 3;   // U+FEFF
    return 0;
}

// A mark's time: decimal digits only, after 1970.
bool parseTime(const QByteArray& text, qint64* time)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    *time = text.toLongLong();
    return *time > 0;
}

} // namespace

bool PinFileText::isFieldText(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 255)
        return false;
    for (char c : text) {
        if (c <= ' ' || c >= 127)
            return false;
    }
    return true;
}

bool PinFileText::isPinText(const QByteArray& pin)
{
    static const QByteArray kPrefix = "sha256//";
    if (!pin.startsWith(kPrefix) || pin.size() != kPrefix.size() + 44)
        return false;
    const QByteArray base64 = pin.mid(kPrefix.size());
    for (char c : base64) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return false;
    }
    return QByteArray::fromBase64(base64).size() == 32;
}

bool PinFileText::markHolds(qint64 renewSince, qint64 at)
{
    return renewSince > 0 && renewSince <= at && at - renewSince <= KeyPinStore::kRenewalWindowMs;
}

QByteArray PinFileText::keyNamedBy(const QByteArray& line)
{
    int start = 0;
    while (start < line.size()) {
        const int blank = blankAt(line, start);
        if (!blank)
            break;
        start += blank;
    }
    int end = start;
    while (end < line.size() && !blankAt(line, end)) {
        const int zeroWidth = zeroWidthAt(line, end);
        if (zeroWidth && line.mid(end + zeroWidth).startsWith("sha256//"))
            break;
        ++end;
    }
    return canonicalMac(line.mid(start, end - start));
}

QByteArray PinFileText::seenNamedBy(const QByteArray& line)
{
    // The fields as a person reads them: runs of blanks separate them, and
    // a zero-width character, which nobody sees, is no part of them.
    QList<QByteArray> fields;
    QByteArray field;
    for (int i = 0; i < line.size();) {
        const int blank = blankAt(line, i);
        if (blank) {
            if (!field.isEmpty())
                fields.append(field);
            field.clear();
            i += blank;
            continue;
        }
        const int zeroWidth = zeroWidthAt(line, i);
        if (zeroWidth) {
            i += zeroWidth;
            continue;
        }
        field += line.at(i);
        ++i;
    }
    if (!field.isEmpty())
        fields.append(field);
    QByteArray seen;
    int named = 0;
    for (int i = 1; i < fields.size(); ++i) {
        if (fields.at(i) != kSeenField)
            continue;
        ++named;
        if (i + 1 < fields.size())
            seen = fields.at(i + 1);
    }
    if (named != 1 || !isFieldText(seen))
        return QByteArray();
    return seen;
}

bool PinFileText::parseLine(const QByteArray& line, Line* out)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2 || !isFieldText(fields.at(0)) || !isPinText(fields.at(1)))
        return false;
    Line parsed;
    parsed.key = canonicalMac(fields.at(0));
    parsed.pin = fields.at(1);
    if (fields.size() == 3) {
        // A mark without its time (older files).
        if (fields.at(2) != kRenewMark)
            return false;
        parsed.renewSince = -1;
    } else if (fields.size() % 2 != 0) {
        return false;
    }
    bool seen = false;
    bool marked = fields.size() == 3;
    for (int i = 2; i + 1 < fields.size(); i += 2) {
        const QByteArray& name = fields.at(i);
        const QByteArray& value = fields.at(i + 1);
        if (name == kSeenField) {
            if (seen || !isFieldText(value))
                return false;
            seen = true;
            parsed.seenAt = value;
        } else if (name == kRenewMark || name == kRenewAtSeenMark) {
            // One kind of mark: whichever name an older copy wrote, it opens
            // the pin only at the seen address.
            if (marked || !parseTime(value, &parsed.renewSince))
                return false;
            marked = true;
        } else {
            return false;
        }
    }
    *out = parsed;
    return true;
}

QVector<PinFileText::Line> PinFileText::parse(const QByteArray& text)
{
    QVector<Line> lines;
    const QList<QByteArray> texts = text.split('\n');
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray& original = texts.at(i);
        QByteArray line = original;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        Line parsed;
        if (!parseLine(line, &parsed)) {
            // The device this line was meant for stays closed: it is never
            // taken for a first use.
            parsed = Line();
            parsed.closing = Unreadable;
            parsed.rawKey = keyNamedBy(line);
            parsed.seenAt = seenNamedBy(line);
        }
        // Kept byte for byte (its line end too): written back, it reads the same.
        parsed.raw = original;
        parsed.lineNo = i + 1;
        lines.append(parsed);
    }
    // A key with more than one line: which pin holds cannot be told.
    QHash<QByteArray, int> count;
    for (const Line& line : lines) {
        if (line.closing == Open)
            ++count[line.key];
    }
    for (Line& line : lines) {
        if (line.closing == Open && count.value(line.key) > 1) {
            line.closing = KeyTwice;
            line.rawKey = line.key;
        }
    }
    for (Line& line : lines) {
        if (line.closing == Open)
            line.raw.clear();
    }
    return lines;
}

QByteArray PinFileText::format(const QVector<Line>& lines, qint64 at)
{
    QByteArray text;
    for (const Line& line : lines) {
        if (line.closing != Open) {
            text += line.raw + '\n';
            continue;
        }
        text += line.key + '\t' + line.pin;
        if (!line.seenAt.isEmpty())
            text += '\t' + kSeenField + '\t' + line.seenAt;
        // A mark whose window is over is dropped when its line is written again.
        if (markHolds(line.renewSince, at))
            text += '\t' + kRenewAtSeenMark + '\t' + QByteArray::number(line.renewSince);
        text += '\n';
    }
    return text;
}
