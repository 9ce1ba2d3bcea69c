#ifndef KEYPINSTORE_H
#define KEYPINSTORE_H

#include <QByteArray>
#include <QString>

// Public keys of HTTPS devices, pinned on first use: key (normally the
// device's MAC) -> "sha256//" and the base64 of the SHA-256 of the key's
// DER form. Kept in a file of the application-data folder; thread-safe.
class KeyPinStore
{
public:
    // The pin stored for key; empty when there is none.
    static QByteArray pin(const QByteArray& key);
    // Stores the pin for key unless one exists; returns the pin in place.
    static QByteArray pinIfUnset(const QByteArray& key, const QByteArray& pin);
    static void forget(const QByteArray& key);
    // The pin of a PEM certificate's public key; empty when it cannot be read.
    static QByteArray pinOfPemCertificate(const QByteArray& pem);

    // The pin file: "pinned-keys.txt" in the settings folder. Tests may point
    // it elsewhere; an empty path goes back to the default.
    static void setFilePath(const QString& path);
    static QString filePath();
};

#endif // KEYPINSTORE_H
