// The pin file's text (the store of pinned HTTPS keys), which the user may
// edit by hand. The first 8 bytes of an input are the time at which the text
// is written back (marks past their window are dropped then), the rest is
// the file. Whatever the text: every line that reads names its key in the one
// form of MACs with a well-formed pin; every other line is kept byte for byte
// and closes the key its first blank-separated field names (and tells where
// that key was last seen when its one "seen" field still reads); and what
// the store writes back reads as the same pins, marks and closed keys.
#include "FuzzSupport.h"

#include <cstring>

#include "MacAddress.h"
#include "PinFileText.h"

namespace {

using Line = PinFileText::Line;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameReading(const Line& a, const Line& b, qint64 at)
{
    if (a.closing != b.closing)
        return false;
    if (a.closing != PinFileText::Open)
        return a.raw == b.raw && a.rawKey == b.rawKey && a.seenAt == b.seenAt;
    const bool aMarked = PinFileText::markHolds(a.renewSince, at);
    const bool bMarked = PinFileText::markHolds(b.renewSince, at);
    return a.key == b.key && a.pin == b.pin && a.seenAt == b.seenAt && aMarked == bMarked
        && (!aMarked || a.renewSince == b.renewSince);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qint64 at = 0;
    if (size >= sizeof at) {
        std::memcpy(&at, data, sizeof at);
        data += sizeof at;
        size -= sizeof at;
    }
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    const QVector<Line> lines = PinFileText::parse(text);
    for (const Line& line : lines) {
        check(line.lineNo >= 1);
        if (line.closing == PinFileText::Open) {
            check(!line.key.isEmpty() && canonicalMac(line.key) == line.key);
            check(PinFileText::isPinText(line.pin));
            check(line.seenAt.isEmpty() || PinFileText::isFieldText(line.seenAt));
            check(line.raw.isEmpty());
        } else {
            check(!line.raw.isEmpty() && !line.raw.contains('\n'));
            check(text.contains(line.raw));
            check(line.rawKey == (line.closing == PinFileText::KeyTwice ? line.key
                                                                        : PinFileText::keyNamedBy(line.raw)));
            check(line.rawKey == canonicalMac(line.rawKey));
            // Where its key was last seen, as far as the line still tells.
            check(line.seenAt.isEmpty() || PinFileText::isFieldText(line.seenAt));
            if (line.closing == PinFileText::Unreadable)
                check(line.seenAt == PinFileText::seenNamedBy(line.raw));
        }
    }
    // Written back and read again: the same pins, the same closed keys, the
    // marks that still hold; nothing added, nothing lost.
    const QVector<Line> again = PinFileText::parse(PinFileText::format(lines, at));
    check(again.size() == lines.size());
    for (int i = 0; i < lines.size(); ++i)
        check(sameReading(lines.at(i), again.at(i), at));
    return 0;
}
