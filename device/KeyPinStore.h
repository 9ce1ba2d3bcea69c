#ifndef KEYPINSTORE_H
#define KEYPINSTORE_H

#include <QByteArray>
#include <QString>

// Public keys of HTTPS devices, pinned on first use: key (the device's MAC,
// or its address for an address typed by hand that no search reported) ->
// "sha256//" and the base64 of the SHA-256 of the key's DER form. Kept in one
// file of the application-data folder for the whole program; thread-safe, and
// every change is made under a lock file so that two running copies keep each
// other's pins.
//
// The store fails closed: a file that exists but cannot be read is never
// rewritten, and while it cannot be read (or, for a first use, written) HTTPS
// requests are refused; one warning names the file. Lines that are not a key
// and a pin are skipped with a warning and kept as they are.
//
// A pin can be marked "renewal expected" when this program made the device
// renew its key (firmware, restore, factory reset): the next handshake may
// then present a new key, which replaces the pin once.
class KeyPinStore
{
public:
    struct Entry {
        QByteArray pin;                // empty: no pin
        bool renewalExpected = false;
    };
    // The entry stored for key; false when the store cannot be read (the
    // caller refuses HTTPS then). No entry: true with an empty pin.
    static bool lookup(const QByteArray& key, Entry* entry);
    // The pin stored for key; empty when there is none or the store cannot be read.
    static QByteArray pin(const QByteArray& key);
    // Whether a pin could be stored now (the file readable, its folder and the
    // file writable). A first use is refused otherwise.
    static bool isWritable();

    enum Outcome {
        Pinned,         // no pin yet: the key seen is pinned now (first use)
        Kept,           // the key seen is the pinned one
        Renewed,        // a renewal was expected: the key seen replaced the pin
        Mismatch,       // another key, and no renewal expected
        StoreFailed     // the store cannot be read or written: refused
    };
    // A handshake made without the pin (first use, or renewal expected)
    // presented seenPin: pins it, keeps or renews the pin, or refuses.
    static Outcome acceptSeen(const QByteArray& key, const QByteArray& seenPin);
    // Stores the pin for key unless one exists; returns the pin in place
    // (empty when the store cannot be read or written).
    static QByteArray pinIfUnset(const QByteArray& key, const QByteArray& pin);
    // Marks key's pin for renewal, only when the pin stored is checkedPin
    // (the key this session's own handshake was checked against). True when marked.
    static bool expectRenewal(const QByteArray& key, const QByteArray& checkedPin);
    static void forget(const QByteArray& key);
    // The pin of a PEM certificate's public key; empty when it cannot be read.
    static QByteArray pinOfPemCertificate(const QByteArray& pem);
    // A pin text as the store keeps it ("sha256//" and 32 bytes in base64).
    static bool isPinText(const QByteArray& pin);

    // The pin file: "pinned-keys.txt" in the settings folder. Tests may point
    // it elsewhere; an empty path goes back to the default.
    static void setFilePath(const QString& path);
    static QString filePath();
};

#endif // KEYPINSTORE_H
