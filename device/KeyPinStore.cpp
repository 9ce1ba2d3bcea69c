#include "KeyPinStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QVector>

#include <cctype>
#include <functional>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "ZNAppSetting.h"

namespace {

QMutex gPinMutex;
QString gPinPath;
// Warnings already given (guarded by gPinMutex): the store's failure, once
// until it works again, and each malformed line once.
bool gWarnedUnavailable = false;
QSet<QByteArray> gWarnedLines;
constexpr int kLockWaitMs = 5000;

QString currentPath()
{
    if (!gPinPath.isEmpty())
        return gPinPath;
    return ZNAppSetting::ConfigFolder() + QStringLiteral("/pinned-keys.txt");
}

const QByteArray kRenewMark = "renew";

// One line per device: key, a tab, the pin, and a tab and "renew" while a
// renewal is expected. Keys are MACs or addresses.
struct PinLine {
    QByteArray key;
    QByteArray pin;
    bool renew = false;
    QByteArray raw;      // a malformed line, kept as it was
};

struct PinFile {
    enum State { Read, Missing, Failed };
    State state = Missing;
    QVector<PinLine> lines;

    int indexOf(const QByteArray& key) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).raw.isEmpty() && lines.at(i).key == key)
                return i;
        }
        return -1;
    }
};

void warnUnavailable(const QString& path, const char* what)
{
    if (gWarnedUnavailable)
        return;
    gWarnedUnavailable = true;
    qWarning().noquote() << QStringLiteral("The store of pinned HTTPS keys %1 %2: HTTPS requests to devices are "
                                           "refused until it works again.")
                                .arg(path, QLatin1String(what));
}

bool parseLine(const QByteArray& line, PinLine* out)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2 || fields.size() > 3 || fields.at(0).isEmpty())
        return false;
    if (!KeyPinStore::isPinText(fields.at(1)))
        return false;
    if (fields.size() == 3 && fields.at(2) != kRenewMark)
        return false;
    out->key = fields.at(0);
    out->pin = fields.at(1);
    out->renew = fields.size() == 3;
    return true;
}

PinFile readPins(const QString& path)
{
    PinFile pins;
    QFile file(path);
    if (!file.exists())
        return pins;
    if (!file.open(QIODevice::ReadOnly)) {
        pins.state = PinFile::Failed;
        warnUnavailable(path, "cannot be read");
        return pins;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        pins.state = PinFile::Failed;
        warnUnavailable(path, "cannot be read");
        return pins;
    }
    pins.state = PinFile::Read;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        PinLine parsed;
        if (!parseLine(line, &parsed)) {
            if (!gWarnedLines.contains(line) && gWarnedLines.size() < 1000) {
                gWarnedLines.insert(line);
                qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 is not a key "
                                                       "and a pin; it is skipped.")
                                            .arg(i + 1)
                                            .arg(path);
            }
            parsed.raw = line;
        }
        pins.lines.append(parsed);
    }
    return pins;
}

bool writePins(const QString& path, const PinFile& pins)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const PinLine& line : pins.lines) {
        if (!line.raw.isEmpty())
            file.write(line.raw + '\n');
        else
            file.write(line.key + '\t' + line.pin + (line.renew ? '\t' + kRenewMark : QByteArray()) + '\n');
    }
    return file.commit();
}

// Reads the file under the lock file, lets change edit it and writes it when
// change says so. False when the file could not be read, locked or written;
// a file that could not be read is never written.
bool updatePins(const std::function<bool(PinFile&)>& change)
{
    const QString path = currentPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockWaitMs)) {
        warnUnavailable(path, "cannot be locked");
        return false;
    }
    PinFile pins = readPins(path);
    if (pins.state == PinFile::Failed)
        return false;
    if (!change(pins))
        return true;
    if (!writePins(path, pins)) {
        warnUnavailable(path, "cannot be written");
        return false;
    }
    gWarnedUnavailable = false;
    return true;
}

QByteArray cleanKey(const QByteArray& key)
{
    QByteArray clean;
    for (char c : key) {
        if (c > ' ' && c != '\t' && c < 127)
            clean += c;
    }
    return clean.toLower();
}

} // namespace

bool KeyPinStore::isPinText(const QByteArray& pin)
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

bool KeyPinStore::lookup(const QByteArray& key, Entry* entry)
{
    QMutexLocker lock(&gPinMutex);
    const PinFile pins = readPins(currentPath());
    if (pins.state == PinFile::Failed)
        return false;
    const int index = pins.indexOf(cleanKey(key));
    if (entry) {
        *entry = Entry();
        if (index >= 0) {
            entry->pin = pins.lines.at(index).pin;
            entry->renewalExpected = pins.lines.at(index).renew;
        }
    }
    return true;
}

QByteArray KeyPinStore::pin(const QByteArray& key)
{
    Entry entry;
    return lookup(key, &entry) ? entry.pin : QByteArray();
}

bool KeyPinStore::isWritable()
{
    QMutexLocker lock(&gPinMutex);
    const QString path = currentPath();
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QFileInfo folder(info.absolutePath());
    bool writable = folder.isDir() && folder.isWritable() && (!info.exists() || (info.isFile() && info.isWritable()));
    if (writable && readPins(path).state == PinFile::Failed)
        writable = false;
    if (!writable)
        warnUnavailable(path, "cannot be written");
    return writable;
}

KeyPinStore::Outcome KeyPinStore::acceptSeen(const QByteArray& key, const QByteArray& seenPin)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || !isPinText(seenPin))
        return StoreFailed;
    QMutexLocker lock(&gPinMutex);
    Outcome outcome = StoreFailed;
    const bool stored = updatePins([&](PinFile& pins) {
        const int index = pins.indexOf(k);
        if (index < 0) {
            // A malformed line of this key gives way to the pin.
            for (int i = pins.lines.size() - 1; i >= 0; --i) {
                if (!pins.lines.at(i).raw.isEmpty() && cleanKey(pins.lines.at(i).raw.split('\t').value(0)) == k)
                    pins.lines.remove(i);
            }
            PinLine line;
            line.key = k;
            line.pin = seenPin;
            pins.lines.append(line);
            outcome = Pinned;
            return true;
        }
        PinLine& line = pins.lines[index];
        if (line.pin == seenPin) {
            outcome = Kept;
            return false;
        }
        if (!line.renew) {
            outcome = Mismatch;
            return false;
        }
        line.pin = seenPin;
        line.renew = false;
        outcome = Renewed;
        return true;
    });
    return stored ? outcome : StoreFailed;
}

QByteArray KeyPinStore::pinIfUnset(const QByteArray& key, const QByteArray& pin)
{
    switch (acceptSeen(key, pin)) {
    case Pinned:
    case Kept:
    case Renewed:
        return pin;
    case StoreFailed:
        return QByteArray();
    case Mismatch:
        break;
    }
    return KeyPinStore::pin(key);
}

bool KeyPinStore::expectRenewal(const QByteArray& key, const QByteArray& checkedPin)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || checkedPin.isEmpty())
        return false;
    QMutexLocker lock(&gPinMutex);
    bool marked = false;
    const bool stored = updatePins([&](PinFile& pins) {
        const int index = pins.indexOf(k);
        if (index < 0 || pins.lines.at(index).pin != checkedPin)
            return false;
        marked = true;
        if (pins.lines.at(index).renew)
            return false;
        pins.lines[index].renew = true;
        return true;
    });
    return stored && marked;
}

void KeyPinStore::forget(const QByteArray& key)
{
    const QByteArray k = cleanKey(key);
    QMutexLocker lock(&gPinMutex);
    updatePins([&](PinFile& pins) {
        const int index = pins.indexOf(k);
        if (index < 0)
            return false;
        pins.lines.remove(index);
        return true;
    });
}

QByteArray KeyPinStore::pinOfPemCertificate(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return QByteArray();
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return QByteArray();
    QByteArray result;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    const int length = key ? i2d_PUBKEY(key, nullptr) : 0;
    if (length > 0) {
        QByteArray der(length, '\0');
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        i2d_PUBKEY(key, &out);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (EVP_Digest(der.constData(), size_t(der.size()), digest, &digestLength, EVP_sha256(), nullptr) == 1)
            result = "sha256//" + QByteArray(reinterpret_cast<const char*>(digest), int(digestLength)).toBase64();
    }
    X509_free(cert);
    return result;
}

void KeyPinStore::setFilePath(const QString& path)
{
    QMutexLocker lock(&gPinMutex);
    gPinPath = path;
    gWarnedUnavailable = false;   // another store: its failure is told afresh
}

QString KeyPinStore::filePath()
{
    QMutexLocker lock(&gPinMutex);
    return currentPath();
}
