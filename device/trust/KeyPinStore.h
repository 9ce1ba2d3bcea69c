#ifndef KEYPINSTORE_H
#define KEYPINSTORE_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// Public keys of HTTPS devices, pinned on first use: key (the device's MAC,
// or its address for an address typed by hand that no search reported, where
// the store can say that no pinned key was seen: keysSeenAt) ->
// "sha256//" and the base64 of the SHA-256 of the key's DER form. Kept in one
// file of the application-data folder for the whole program (PinFileText
// tells its lines), and in memory: the file is read by a worker, once and
// again when it changed on disk (another running copy wrote it). Thread-safe.
// A read on the GUI thread answers from memory only: it never touches the
// file and never waits on a worker; before the file was first read (the
// program reads it on a worker at start) it answers as a store that cannot
// be used. Every change is made under a lock file, by the thread that asks
// for it (a worker), so that two running copies keep each other's pins.
//
// The store fails closed: a file that exists but cannot be read (no regular
// file, or larger than kMaxFileBytes) is never rewritten, and while it cannot
// be read (or, for a first use, written) HTTPS requests are refused; one
// warning names the file. A line that does not read as one key's pin (and a
// key that has more than one line) closes that key: nothing is pinned,
// renewed or marked for it and lookups of it fail as an unreadable store
// does, until the line is mended or removed by hand. Such lines are kept as
// they are, with one warning naming the file and the line. Keys are compared
// in the one form of MACs (canonicalMac).
//
// A file that was removed, or left without a line or without any line that
// reads (only comments, or lines an editor mangled), while the program runs
// does not forget the pins read before: they stay in force (one warning
// names the file), and the next change writes them back with it; a line of
// such a file that names a key of which nothing was read before still closes
// that key, and the warning about one that names a key whose pin was read
// before says that this pin stays in force and is used, and that the next
// change writes it back in place of the line. Forgetting every pin means removing the file while the program
// is closed. A file this process wrote itself, or that another running copy
// wrote with a line that reads in it, is read as it is.
//
// With the pin the store keeps the address at which the pinned key was last
// seen in a checked handshake (or to which this program's own network change
// then moved the device).
//
// A pin can be marked "renewal expected" when this program made the device
// renew its key (firmware, full restore, factory reset): for kRenewalWindowMs
// after the mark was set, the next handshake at the address kept with the pin
// may present a new key, which replaces the pin once. Anywhere else the pin
// holds, and after the window it holds everywhere again. There is one kind of
// mark, whatever road set it: a search answer can put any MAC at any
// address, so only the place where the old key was last seen checked tells
// the device.
class KeyPinStore
{
public:
    // How long a renewal mark holds. The slowest restart the program waits
    // for is the automatic upgrade's: ten seconds, then up to sixty search
    // rounds of three to five seconds before it gives the device up, then a
    // login and a restore of defaults; ten minutes cover that with room for a
    // loaded machine, and no more.
    static constexpr qint64 kRenewalWindowMs = 10 * 60 * 1000;
    // The largest pin file read. A line takes some 120 bytes: this holds the
    // pins of some 35,000 devices, more than any installer's fleet; a larger
    // file is no pin file of this program and is refused (closed).
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    struct Entry {
        QByteArray pin;                // empty: no pin
        bool renewalExpected = false;  // marked, and the mark is inside its window
        QByteArray seenAt;             // where the pinned key was last seen checked; empty: not known
        bool closed = false;           // a line of this key cannot be read: nothing goes to it
        int line = 0;                  // the key's line in the file (1 = first), the unreadable one when closed
        // The mark opens the pin for a handshake at address: only where the
        // pinned key was last seen checked.
        bool renewalOpensAt(const QByteArray& address) const
        {
            return renewalExpected && !seenAt.isEmpty() && seenAt == address;
        }
    };
    // The entry stored for key; false when the store cannot be read (on the
    // GUI thread also before the file was first read), or the key is closed
    // (entry->closed), and the caller refuses HTTPS then. No entry: true with
    // an empty pin.
    static bool lookup(const QByteArray& key, Entry* entry);
    // A line of the file that does not tell where its key was last seen: a
    // line that does not read and whose "seen" address does not read either
    // (or whose key cannot be told), or the line of a MAC without a "seen"
    // address (an older copy's line; the device's next checked handshake by
    // its MAC adds it). A line keyed by an address that has none was seen at
    // that address.
    struct UnsureLine {
        enum Why { DoesNotRead, KeyTwice, NoSeenAddress };
        int line = 0;        // 1 = first; 0: every line tells
        QByteArray key;      // the key it names; empty: none can be told
        Why why = DoesNotRead;
    };
    // The keys whose pinned key was last seen in a checked handshake at
    // address (a line of a key that does not read, or of a key that has
    // another line, counts where its "seen" address still reads), and
    // address itself when a pin is keyed by it (a line of it that does not
    // read included): a row without a MAC at that address is held to that
    // key. False when the store cannot say: it cannot be read (on the GUI
    // thread also before the file was first read), or a line leaves unknown
    // where its key was last seen (unsure names the first such line), so
    // that any key may have been last seen at address.
    static bool keysSeenAt(const QByteArray& address, QVector<QByteArray>* keys, UnsureLine* unsure = nullptr);
    // The pin stored for key; empty when there is none or the store cannot be read.
    static QByteArray pin(const QByteArray& key);
    // Whether a pin could be stored now (the file readable, its folder and the
    // file writable). A first use is refused otherwise.
    static bool isWritable();

    enum Outcome {
        Pinned,         // no pin yet: the key seen is pinned now (first use)
        Kept,           // the key seen is the pinned one
        Renewed,        // a renewal was expected: the key seen replaced the pin
        Mismatch,       // another key, and no renewal expected (or its window is over)
        StoreFailed     // the store cannot be read or written: refused
    };
    // A handshake made without the pin (first use, or renewal expected)
    // presented seenPin: pins it, keeps or renews the pin, or refuses. A key
    // that is no MAC (an address) is not pinned where another key was last
    // seen at address (Mismatch), nor while a line of the file leaves unknown
    // where its key was last seen (StoreFailed; keysSeenAt). The
    // address is where the handshake was made: it is kept with the pin, and a
    // mark renews only when it is the address kept with the pin (without an
    // address, or with none kept, a mark does not renew).
    static Outcome acceptSeen(const QByteArray& key, const QByteArray& seenPin);
    static Outcome acceptSeen(const QByteArray& key, const QByteArray& seenPin, const QByteArray& address);
    // A handshake checked against the pin (pinned) was made at address: it is
    // kept with the pin when pinned is still key's pin. Writes only when the
    // address kept differs.
    static void noteCheckedAt(const QByteArray& key, const QByteArray& pinned, const QByteArray& address);
    // This program moved the device of key from one address to another: the
    // address kept with its pin follows when it was from. True when it moved.
    static bool moveSeenAddress(const QByteArray& key, const QByteArray& from, const QByteArray& to);
    // Stores the pin for key unless one exists; returns the pin in place
    // (empty when the store cannot be read or written).
    static QByteArray pinIfUnset(const QByteArray& key, const QByteArray& pin);
    // Marks key's pin for renewal from now on, only when the pin stored is
    // checkedPin (the key this session's own handshake at address was checked
    // against): address is then where the pinned key was last seen checked,
    // and the mark holds only for a handshake there. True when marked.
    static bool expectRenewal(const QByteArray& key, const QByteArray& checkedPin, const QByteArray& address);
    // Marks key's pin for renewal from now on, for a road that has no HTTPS
    // handshake to check (the network SDK) and that sent its request to
    // address: only when the pinned key was last seen checked at that address
    // (a pin kept without an address is not marked), and the mark holds only
    // for a handshake there. True when marked.
    static bool expectRenewalAt(const QByteArray& key, const QByteArray& address);
    // The same where the address sent to is not known: marked when the pin
    // has a seen address, and the mark holds only for a handshake there.
    static bool expectRenewalOfStoredPin(const QByteArray& key);
    // Removes every line of key, unreadable ones included.
    static void forget(const QByteArray& key);
    // The pin of a PEM certificate's public key; empty when it cannot be read.
    static QByteArray pinOfPemCertificate(const QByteArray& pem);
    // A pin text as the store keeps it ("sha256//" and 32 bytes in base64).
    static bool isPinText(const QByteArray& pin);

    // Reads the file into memory now, on the calling thread, when it changed
    // since it was last read (the program does this on a worker at start, so
    // that the GUI thread's reads find the pins in memory).
    static void preload();

    // The pin file: "pinned-keys.txt" in the settings folder. Tests may point
    // it elsewhere; an empty path goes back to the default. Memory is emptied:
    // nothing of the new file is known until it was read (preload).
    static void setFilePath(const QString& path);
    static QString filePath();

    // The clock of the renewal marks, in milliseconds since the epoch (UTC).
    // Tests set their own; an empty function goes back to the system clock.
    static void setClock(std::function<qint64()> clock);
};

#endif // KEYPINSTORE_H
