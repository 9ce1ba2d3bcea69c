#include "KeyPinStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cctype>
#include <memory>

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "MacAddress.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kLockWaitMs = 5000;
const QByteArray kSeenField = "seen";
const QByteArray kRenewMark = "renew";
const QByteArray kRenewAtSeenMark = "renew-seen";

// One line per device: key, a tab and the pin; then, each as a tab, a name, a
// tab and a value: "seen" and the address at which the pinned key was last
// seen in a checked handshake, and while a renewal is expected "renew" (a
// checked handshake behind the mark: any address) or "renew-seen" (none:
// only at the seen address) and the time the mark was set (milliseconds since
// the epoch). Keys are MACs or addresses, in lower case. Older files hold
// lines of a key and a pin, with "renew" and its time or a bare "renew".
struct PinLine {
    QByteArray key;
    QByteArray pin;
    QByteArray seenAt;       // empty: not known (older files)
    qint64 renewSince = 0;   // 0: no mark; -1: a mark without its time (older files)
    bool renewAtSeenOnly = false;
    QByteArray raw;          // a line that does not read, kept as it was
    QByteArray rawKey;       // the key such a line closes (empty: none can be told)
    int lineNo = 0;          // 1 = the file's first line
};

// The key a line names: its first field in the one form MACs are compared
// in everywhere (without letter case, without bytes that cannot be in a key,
// a MAC's separators folded).
QByteArray cleanKey(const QByteArray& key)
{
    return canonicalMac(key);
}

// What a key or an address may hold: printable ASCII, no space or tab.
bool isFieldText(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 255)
        return false;
    for (char c : text) {
        if (c <= ' ' || c >= 127)
            return false;
    }
    return true;
}

// What identifies one state of the file on disk: a save replaces the file
// (a new inode), and any write or permission change moves its times.
struct FileSig {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileSig& o) const
    {
        return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs
            && ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileSig& o) const { return !(*this == o); }
};

FileSig signatureOf(const QString& path)
{
    FileSig sig;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return sig;
    sig.exists = true;
    sig.inode = quint64(st.st_ino);
    sig.size = qint64(st.st_size);
    sig.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    sig.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return sig;
}

struct PinFile {
    enum State { Read, Missing, Failed };
    State state = Missing;
    QVector<PinLine> lines;

    // A line of key does not read (or key has more than one line).
    bool isClosed(const QByteArray& key) const
    {
        for (const PinLine& line : lines) {
            if (!line.raw.isEmpty() && line.rawKey == key)
                return true;
        }
        return false;
    }
    // key's line; -1 when it has none or is closed.
    int indexOf(const QByteArray& key) const
    {
        if (isClosed(key))
            return -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).raw.isEmpty() && lines.at(i).key == key)
                return i;
        }
        return -1;
    }
};

// The pins as last read or written, shared read-only by every reader. A
// change publishes a new one; a reader holds the one it took.
struct Snapshot {
    QString path;            // empty: nothing loaded yet
    FileSig sig;
    bool readable = true;    // false: the file exists but could not be read
    QHash<QByteArray, PinLine> pins;
    QHash<QByteArray, int> closed;   // key -> its first line that does not read
};

std::shared_ptr<const Snapshot> gSnapshot = std::make_shared<Snapshot>();

std::shared_ptr<const Snapshot> snapshot()
{
    return std::atomic_load(&gSnapshot);
}

void publish(std::shared_ptr<const Snapshot> next)
{
    std::atomic_store(&gSnapshot, std::move(next));
}

// Guards the path override and the clock: held only to copy them.
QMutex gSettingsMutex;
QString gPinPath;
std::function<qint64()> gClock;

// Serialises the file work of this process (reads for a refresh, changes).
// Taken by workers only, never by a read on the GUI thread.
QMutex gFileMutex;

// Warnings already given: the store's failure, once until it works again,
// and each malformed line once.
QMutex gWarnMutex;
bool gWarnedUnavailable = false;
QSet<QByteArray> gWarnedLines;

QString currentPath()
{
    {
        QMutexLocker lock(&gSettingsMutex);
        if (!gPinPath.isEmpty())
            return gPinPath;
    }
    return ZNAppSetting::ConfigFolder() + QStringLiteral("/pinned-keys.txt");
}

qint64 now()
{
    std::function<qint64()> clock;
    {
        QMutexLocker lock(&gSettingsMutex);
        clock = gClock;
    }
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// A mark holds from the time it was set until the window is over; a mark
// without its time, or one set in the future (the clock was put back), does not.
bool markHolds(qint64 renewSince, qint64 at)
{
    return renewSince > 0 && renewSince <= at && at - renewSince <= KeyPinStore::kRenewalWindowMs;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void warnUnavailable(const QString& path, const char* what)
{
    QMutexLocker lock(&gWarnMutex);
    if (gWarnedUnavailable)
        return;
    gWarnedUnavailable = true;
    qWarning().noquote() << QStringLiteral("The store of pinned HTTPS keys %1 %2: HTTPS requests to devices are "
                                           "refused until it works again.")
                                .arg(path, QLatin1String(what));
}

void storeWorks()
{
    QMutexLocker lock(&gWarnMutex);
    gWarnedUnavailable = false;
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

bool parseLine(const QByteArray& line, PinLine* out)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2 || !isFieldText(fields.at(0)) || !KeyPinStore::isPinText(fields.at(1)))
        return false;
    PinLine parsed;
    parsed.key = cleanKey(fields.at(0));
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
            if (marked || !parseTime(value, &parsed.renewSince))
                return false;
            marked = true;
            parsed.renewAtSeenOnly = name == kRenewAtSeenMark;
        } else {
            return false;
        }
    }
    *out = parsed;
    return true;
}

void warnClosed(const QString& path, const PinLine& line, const char* why)
{
    // Once for each line of each file, as long as it stays where it is.
    const QByteArray said = QFile::encodeName(path) + '\n' + QByteArray::number(line.lineNo) + '\n' + line.raw;
    QMutexLocker lock(&gWarnMutex);
    if (gWarnedLines.contains(said) || gWarnedLines.size() >= 1000)
        return;
    gWarnedLines.insert(said);
    if (line.rawKey.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 %3; it is kept as it "
                                               "is.")
                                    .arg(line.lineNo)
                                    .arg(path, QLatin1String(why));
        return;
    }
    qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 %3: nothing is sent over "
                                           "HTTPS to %4 until that line is mended or removed.")
                                .arg(line.lineNo)
                                .arg(path, QLatin1String(why), QString::fromLatin1(line.rawKey));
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
        const bool read = parseLine(line, &parsed);
        parsed.lineNo = i + 1;
        if (!read) {
            // The device this line was meant for stays closed: it is never
            // taken for a first use.
            parsed.raw = line;
            parsed.rawKey = cleanKey(line.split('\t').value(0));
            warnClosed(path, parsed, "cannot be read");
        } else {
            parsed.raw.clear();
        }
        pins.lines.append(parsed);
    }
    // A key with more than one line: which pin holds cannot be told.
    QHash<QByteArray, int> count;
    for (const PinLine& line : pins.lines) {
        if (line.raw.isEmpty())
            ++count[line.key];
    }
    for (PinLine& line : pins.lines) {
        if (line.raw.isEmpty() && count.value(line.key) > 1) {
            line.rawKey = line.key;
            line.raw = lines.at(line.lineNo - 1);
            if (line.raw.endsWith('\r'))
                line.raw.chop(1);
            warnClosed(path, line, "holds a key that has another line too");
        }
    }
    return pins;
}

bool writePins(const QString& path, const PinFile& pins, qint64 at)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (const PinLine& line : pins.lines) {
        if (!line.raw.isEmpty()) {
            text += line.raw + '\n';
            continue;
        }
        text += line.key + '\t' + line.pin;
        if (!line.seenAt.isEmpty())
            text += '\t' + kSeenField + '\t' + line.seenAt;
        // A mark whose window is over is dropped when its line is written again.
        if (markHolds(line.renewSince, at))
            text += '\t' + (line.renewAtSeenOnly ? kRenewAtSeenMark : kRenewMark) + '\t'
                + QByteArray::number(line.renewSince);
        text += '\n';
    }
    file.write(text);
    return file.commit();
}

std::shared_ptr<const Snapshot> snapshotOf(const QString& path, const FileSig& sig, const PinFile& pins)
{
    auto next = std::make_shared<Snapshot>();
    next->path = path;
    next->sig = sig;
    next->readable = pins.state != PinFile::Failed;
    next->pins.reserve(pins.lines.size());
    for (const PinLine& line : pins.lines) {
        if (line.raw.isEmpty())
            next->pins.insert(line.key, line);
        else if (!line.rawKey.isEmpty() && !next->closed.contains(line.rawKey))
            next->closed.insert(line.rawKey, line.lineNo);
    }
    return next;
}

// The pins in memory, read again (by a worker) when the file changed on disk
// or another file is in use. The GUI thread takes what memory holds, and
// reads the file itself only when nothing was loaded yet (the program loads
// it on a worker at start).
std::shared_ptr<const Snapshot> currentPins()
{
    std::shared_ptr<const Snapshot> pins = snapshot();
    if (onGuiThread()) {
        if (!pins->path.isEmpty())
            return pins;
        const QString path = currentPath();
        const FileSig sig = signatureOf(path);
        std::shared_ptr<const Snapshot> loaded = snapshotOf(path, sig, readPins(path));
        // Kept unless a worker published meanwhile (its read is the newer one).
        std::atomic_compare_exchange_strong(&gSnapshot, &pins, loaded);
        return loaded;
    }
    const QString path = currentPath();
    if (pins->path == path && pins->sig == signatureOf(path))
        return pins;
    QMutexLocker lock(&gFileMutex);
    pins = snapshot();
    const FileSig sig = signatureOf(path);
    if (pins->path == path && pins->sig == sig)
        return pins;
    std::shared_ptr<const Snapshot> next = snapshotOf(path, sig, readPins(path));
    publish(next);
    return next;
}

// Reads the file under the lock file, lets change edit it and writes it when
// change says so; memory then holds what the file holds. False when the file
// could not be read, locked or written; a file that could not be read is
// never written.
bool updatePins(const std::function<bool(PinFile&, qint64 at)>& change)
{
    QMutexLocker fileLock(&gFileMutex);
    const QString path = currentPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockWaitMs)) {
        warnUnavailable(path, "cannot be locked");
        return false;
    }
    FileSig sig = signatureOf(path);
    PinFile pins = readPins(path);
    if (pins.state == PinFile::Failed) {
        publish(snapshotOf(path, sig, pins));
        return false;
    }
    const qint64 at = now();
    if (!change(pins, at)) {
        publish(snapshotOf(path, sig, pins));
        return true;
    }
    if (!writePins(path, pins, at)) {
        warnUnavailable(path, "cannot be written");
        // Memory follows the file, which kept what it held.
        sig = signatureOf(path);
        publish(snapshotOf(path, sig, readPins(path)));
        return false;
    }
    // What was written is what the file holds now (marks past their window
    // dropped, blank lines gone).
    for (int i = 0; i < pins.lines.size(); ++i) {
        PinLine& line = pins.lines[i];
        line.lineNo = i + 1;
        if (line.raw.isEmpty() && !markHolds(line.renewSince, at))
            line.renewSince = 0;
    }
    publish(snapshotOf(path, signatureOf(path), pins));
    storeWorks();
    return true;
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
    const std::shared_ptr<const Snapshot> pins = currentPins();
    if (!pins->readable)
        return false;
    const QByteArray k = cleanKey(key);
    const auto closed = pins->closed.constFind(k);
    if (closed != pins->closed.constEnd()) {
        if (entry) {
            *entry = Entry();
            entry->closed = true;
            entry->line = closed.value();
        }
        return false;
    }
    if (entry) {
        *entry = Entry();
        const auto it = pins->pins.constFind(k);
        if (it != pins->pins.constEnd()) {
            entry->pin = it->pin;
            entry->renewalExpected = markHolds(it->renewSince, now());
            entry->renewalAtSeenOnly = entry->renewalExpected && it->renewAtSeenOnly;
            entry->seenAt = it->seenAt;
            entry->line = it->lineNo;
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
    const QString path = currentPath();
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QFileInfo folder(info.absolutePath());
    bool writable = folder.isDir() && folder.isWritable() && (!info.exists() || (info.isFile() && info.isWritable()));
    if (writable && !currentPins()->readable)
        writable = false;
    if (!writable)
        warnUnavailable(path, "cannot be written");
    return writable;
}

KeyPinStore::Outcome KeyPinStore::acceptSeen(const QByteArray& key, const QByteArray& seenPin)
{
    return acceptSeen(key, seenPin, QByteArray());
}

KeyPinStore::Outcome KeyPinStore::acceptSeen(const QByteArray& key, const QByteArray& seenPin,
                                             const QByteArray& address)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || !isPinText(seenPin))
        return StoreFailed;
    const QByteArray seenAt = isFieldText(address) ? address : QByteArray();
    Outcome outcome = StoreFailed;
    const bool stored = updatePins([&](PinFile& pins, qint64 at) {
        if (pins.isClosed(k)) {
            outcome = StoreFailed;
            return false;
        }
        const int index = pins.indexOf(k);
        if (index < 0) {
            PinLine line;
            line.key = k;
            line.pin = seenPin;
            line.seenAt = seenAt;
            pins.lines.append(line);
            outcome = Pinned;
            return true;
        }
        PinLine& line = pins.lines[index];
        if (line.pin == seenPin) {
            outcome = Kept;
            if (seenAt.isEmpty() || line.seenAt == seenAt)
                return false;
            line.seenAt = seenAt;
            return true;
        }
        // A mark with no checked handshake behind it opens the pin only where
        // the old key was last seen checked.
        const bool here = !line.renewAtSeenOnly || (!seenAt.isEmpty() && line.seenAt == seenAt);
        if (!markHolds(line.renewSince, at) || !here) {
            outcome = Mismatch;
            return false;
        }
        line.pin = seenPin;
        line.renewSince = 0;
        line.renewAtSeenOnly = false;
        if (!seenAt.isEmpty())
            line.seenAt = seenAt;
        outcome = Renewed;
        return true;
    });
    if (!stored)
        return StoreFailed;
    return outcome;
}

void KeyPinStore::noteCheckedAt(const QByteArray& key, const QByteArray& pinned, const QByteArray& address)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || pinned.isEmpty() || !isFieldText(address))
        return;
    // Most handshakes change nothing: the file is written only when the address moved.
    {
        const std::shared_ptr<const Snapshot> pins = currentPins();
        const auto it = pins->pins.constFind(k);
        if (!pins->readable || pins->closed.contains(k) || it == pins->pins.constEnd() || it->pin != pinned
            || it->seenAt == address)
            return;
    }
    updatePins([&](PinFile& pins, qint64) {
        const int index = pins.indexOf(k);
        if (index < 0 || pins.lines.at(index).pin != pinned || pins.lines.at(index).seenAt == address)
            return false;
        pins.lines[index].seenAt = address;
        return true;
    });
}

bool KeyPinStore::moveSeenAddress(const QByteArray& key, const QByteArray& from, const QByteArray& to)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || from.isEmpty() || !isFieldText(to))
        return false;
    bool moved = false;
    const bool stored = updatePins([&](PinFile& pins, qint64) {
        const int index = pins.indexOf(k);
        if (index < 0 || pins.lines.at(index).seenAt != from || from == to)
            return false;
        pins.lines[index].seenAt = to;
        moved = true;
        return true;
    });
    return stored && moved;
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

namespace {

// Sets key's mark to now when its pin is the one given (a checked handshake
// behind the mark), or, without one, when the pinned key was last seen
// checked at address (any seen address when anyAddress): that mark holds
// only there.
bool markForRenewal(const QByteArray& key, const QByteArray& checkedPin, const QByteArray& address,
                    bool anyAddress = false)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || (checkedPin.isEmpty() && address.isEmpty() && !anyAddress))
        return false;
    bool marked = false;
    const bool stored = updatePins([&](PinFile& pins, qint64 at) {
        const int index = pins.indexOf(k);
        if (index < 0)
            return false;
        PinLine& line = pins.lines[index];
        if (!checkedPin.isEmpty() ? line.pin != checkedPin
                                  : line.seenAt.isEmpty() || (!anyAddress && line.seenAt != address))
            return false;
        marked = true;
        // Each key-changing request starts the window afresh.
        line.renewSince = at;
        line.renewAtSeenOnly = checkedPin.isEmpty();
        return true;
    });
    return stored && marked;
}

} // namespace

bool KeyPinStore::expectRenewal(const QByteArray& key, const QByteArray& checkedPin)
{
    if (checkedPin.isEmpty())
        return false;
    return markForRenewal(key, checkedPin, QByteArray());
}

bool KeyPinStore::expectRenewalAt(const QByteArray& key, const QByteArray& address)
{
    return markForRenewal(key, QByteArray(), address);
}

bool KeyPinStore::expectRenewalOfStoredPin(const QByteArray& key)
{
    return markForRenewal(key, QByteArray(), QByteArray(), true);
}

void KeyPinStore::forget(const QByteArray& key)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty())
        return;
    updatePins([&](PinFile& pins, qint64) {
        const int before = pins.lines.size();
        for (int i = pins.lines.size() - 1; i >= 0; --i) {
            const PinLine& line = pins.lines.at(i);
            if (line.raw.isEmpty() ? line.key == k : line.rawKey == k)
                pins.lines.remove(i);
        }
        return pins.lines.size() != before;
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

void KeyPinStore::preload()
{
    currentPins();
}

void KeyPinStore::setFilePath(const QString& path)
{
    QMutexLocker fileLock(&gFileMutex);
    {
        QMutexLocker lock(&gSettingsMutex);
        gPinPath = path;
    }
    // Another store: nothing of the old one in memory, its failure told afresh.
    publish(std::make_shared<Snapshot>());
    storeWorks();
}

QString KeyPinStore::filePath()
{
    return currentPath();
}

void KeyPinStore::setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&gSettingsMutex);
    gClock = std::move(clock);
}
