#ifndef PINFILETEXT_H
#define PINFILETEXT_H

#include <QByteArray>
#include <QVector>

// The text of the pin file (KeyPinStore), read and written. One line per
// device: its key (a MAC, or an address typed by hand), a tab and the pin;
// then, each as a tab, a name, a tab and a value: "seen" and the address at
// which the pinned key was last seen in a checked handshake, and while a
// renewal is expected "renew-seen" and the time the mark was set
// (milliseconds since the epoch). Keys are written in the one form MACs are
// compared in (canonicalMac). Older files hold the mark as "renew" and its
// time, or a bare "renew" without one; both read as the one kind of mark
// there is.
//
// The file is outside input: the user may edit it by hand. A line that does
// not read as one key's pin closes the key it names (nothing is pinned,
// renewed or sent for it until the line is mended), and so does every line
// of a key that has more than one. The key such a line names is its first
// field, fields separated by any run of spaces or tabs (an editor may have
// turned the tabs into spaces, or into no-break spaces or other spaces of
// Unicode, or left a zero-width character where the tab before the pin was),
// in the one form MACs are compared in: a MAC written with dashes,
// without separators or in upper case is the same MAC.
class PinFileText
{
public:
    enum Closing {
        Open,          // the line reads: the key's pin
        Unreadable,    // the line does not read
        KeyTwice       // the line reads, but its key has another line too
    };

    struct Line {
        QByteArray key;          // a line that reads: its key
        QByteArray pin;
        // Where the key was last seen; empty: not known (older files). For a
        // line that does not read, the address its one "seen" field names
        // when that still reads (seenNamedBy), else empty.
        QByteArray seenAt;
        qint64 renewSince = 0;   // 0: no mark; -1: a mark without its time (older files)
        Closing closing = Open;
        QByteArray raw;          // a closing line, kept byte for byte (without its '\n')
        QByteArray rawKey;       // the key a closing line closes (empty: none can be told)
        int lineNo = 0;          // 1 = the text's first line
    };

    // Every line of text that holds more than blanks, in order.
    static QVector<Line> parse(const QByteArray& text);
    // The text of lines as the store writes them: a closing line as it was,
    // a mark whose window is over at the time at dropped.
    static QByteArray format(const QVector<Line>& lines, qint64 at);

    // The key a line names, read the way a person would: its first field,
    // fields separated by any run of blanks (a no-break space or another
    // space of Unicode among them; a zero-width character directly before
    // the pin too), in the one form of MACs. Empty when the line holds none.
    static QByteArray keyNamedBy(const QByteArray& line);
    // The address a line that does not read names as the one where its key
    // was last seen, read the same way: the field after its one field
    // "seen" (after the key), when that is an address the store may keep.
    // Empty when the line names none, names "seen" more than once, or names
    // something else after it: where its key was last seen is not known.
    static QByteArray seenNamedBy(const QByteArray& line);
    // What a key or an address may hold: 1 to 255 printable ASCII bytes, no
    // space or tab.
    static bool isFieldText(const QByteArray& text);
    // A pin text as the store keeps it ("sha256//" and 32 bytes in base64).
    static bool isPinText(const QByteArray& pin);
    // A mark set at renewSince holds at the time at: from the time it was set
    // until KeyPinStore::kRenewalWindowMs later. A mark without its time, or
    // one set later than at (the clock was put back), does not.
    static bool markHolds(qint64 renewSince, qint64 at);

private:
    static bool parseLine(const QByteArray& line, Line* out);
};

#endif // PINFILETEXT_H
