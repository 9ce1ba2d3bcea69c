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
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "MacAddress.h"
#include "PinFileText.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kLockWaitMs = 5000;

using PinLine = PinFileText::Line;

bool isOpen(const PinLine& line)
{
    return line.closing == PinFileText::Open;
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
            if (!isOpen(line) && line.rawKey == key)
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
            if (isOpen(lines.at(i)) && lines.at(i).key == key)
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
    QVector<PinLine> lines;  // every line held, in file order (closing ones too)
    QHash<QByteArray, PinLine> pins;
    QHash<QByteArray, int> closed;   // key -> its first line that does not read
    QHash<QByteArray, QVector<QByteArray>> seenHere;   // address -> the keys whose pinned key was last seen there
    KeyPinStore::UnsureLine unsure;  // the first line that does not tell where its key was last seen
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
std::mutex gSettingsMutex;
QString gPinPath;
std::function<qint64()> gClock;

// Serialises the file work of this process (reads for a refresh, changes).
// Taken by workers only, never by a read on the GUI thread.
std::mutex gFileMutex;

// Warnings already given: the store's failure, once until it works again,
// the pins kept over a vanished file, once until the file holds lines again,
// and each malformed line once.
std::mutex gWarnMutex;
bool gWarnedUnavailable = false;
bool gWarnedVanished = false;
QSet<QByteArray> gWarnedLines;

// A text that goes into the store or out of it is copied: the store's
// snapshots are dropped by whichever worker publishes after them, and a text
// shared with a caller would have its last reference dropped by the other
// thread inside Qt's own library, which a ThreadSanitizer build cannot see
// into, so that every such hand-over reads there as a race.
QByteArray ownCopy(const QByteArray& text)
{
    return QByteArray(text.constData(), text.size());
}

QString currentPath()
{
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        if (!gPinPath.isEmpty())
            return gPinPath;
    }
    return ZNAppSetting::ConfigFolder() + QStringLiteral("/pinned-keys.txt");
}

qint64 now()
{
    std::function<qint64()> clock;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        clock = gClock;
    }
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

bool markHolds(qint64 renewSince, qint64 at)
{
    return PinFileText::markHolds(renewSince, at);
}

// The key a line names, in the one form MACs are compared in.
QByteArray cleanKey(const QByteArray& key)
{
    return canonicalMac(key);
}

bool isFieldText(const QByteArray& text)
{
    return PinFileText::isFieldText(text);
}

// Memory holds a file read (or one that cannot be read, which refuses).
bool usable(const Snapshot& pins)
{
    return !pins.path.isEmpty() && pins.readable;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void warnUnavailable(const QString& path, const QString& what)
{
    std::lock_guard<std::mutex> lock(gWarnMutex);
    if (gWarnedUnavailable)
        return;
    gWarnedUnavailable = true;
    qWarning().noquote() << QStringLiteral("The store of pinned HTTPS keys %1 %2: HTTPS requests to devices are "
                                           "refused until it works again.")
                                .arg(path, what);
}

void storeWorks()
{
    std::lock_guard<std::mutex> lock(gWarnMutex);
    gWarnedUnavailable = false;
}

void warnVanished(const QString& path, int lineCount)
{
    std::lock_guard<std::mutex> lock(gWarnMutex);
    if (gWarnedVanished)
        return;
    gWarnedVanished = true;
    qWarning().noquote() << QStringLiteral("The store of pinned HTTPS keys %1 was removed or emptied, or left "
                                           "without a line that reads, while the program runs: the %2 lines read "
                                           "from it before stay in force, and the next change writes them back. "
                                           "To forget every pin, remove the file while the program is closed.")
                                .arg(path)
                                .arg(lineCount);
}

void fileHoldsLines()
{
    std::lock_guard<std::mutex> lock(gWarnMutex);
    gWarnedVanished = false;
}

// Says once that a line of a file left without a line that reads names a
// key whose pin was read before: that pin stays in force and is used (the
// line closes nothing), and the next change writes it back over the line.
void warnKeptOver(const QString& path, const PinLine& line)
{
    const QByteArray said =
        "kept\n" + QFile::encodeName(path) + '\n' + QByteArray::number(line.lineNo) + '\n' + line.raw;
    std::lock_guard<std::mutex> lock(gWarnMutex);
    if (gWarnedLines.contains(said) || gWarnedLines.size() >= 1000)
        return;
    gWarnedLines.insert(said);
    qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 cannot be read, and no "
                                           "line of that file reads: the pin of %3 read from it before stays in "
                                           "force and is used for %3, and the next change to the store writes that "
                                           "pin back in place of this line.")
                                .arg(line.lineNo)
                                .arg(path, QString::fromLatin1(line.rawKey));
}

void warnClosed(const QString& path, const PinLine& line)
{
    // Once for each line of each file, as long as it stays where it is.
    const QByteArray said = QFile::encodeName(path) + '\n' + QByteArray::number(line.lineNo) + '\n' + line.raw;
    std::lock_guard<std::mutex> lock(gWarnMutex);
    if (gWarnedLines.contains(said) || gWarnedLines.size() >= 1000)
        return;
    gWarnedLines.insert(said);
    const QLatin1String why(line.closing == PinFileText::KeyTwice ? "holds a key that has another line too"
                                                                  : "cannot be read");
    if (line.rawKey.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 %3; it is kept as it "
                                               "is.")
                                    .arg(line.lineNo)
                                    .arg(path, why);
        return;
    }
    qWarning().noquote() << QStringLiteral("Line %1 of the store of pinned HTTPS keys %2 %3: nothing is sent over "
                                           "HTTPS to %4 until that line is mended or removed.")
                                .arg(line.lineNo)
                                .arg(path, why, QString::fromLatin1(line.rawKey));
}

// The file's bytes, up to the size bound. Only a regular file is read, and
// opening never waits (a FIFO or a device put in its place is refused, not
// waited on). Missing when there is no file (or its folder is none).
PinFile::State readBytes(const QString& path, QByteArray* bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PinFile::Missing;
        warnUnavailable(path, QStringLiteral("cannot be read"));
        return PinFile::Failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        warnUnavailable(path, QStringLiteral("cannot be read"));
        return PinFile::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        warnUnavailable(path, QStringLiteral("cannot be read: it is not a regular file"));
        return PinFile::Failed;
    }
    const QString tooLarge = QStringLiteral("cannot be read: it is larger than %1 bytes, more than the pins of any "
                                            "fleet take")
                                 .arg(KeyPinStore::kMaxFileBytes);
    if (qint64(st.st_size) > KeyPinStore::kMaxFileBytes) {
        warnUnavailable(path, tooLarge);
        return PinFile::Failed;
    }
    // The file may grow while it is read: never more than the bound and one
    // byte. The buffer starts at the size the file had (and one byte, which
    // tells a file that grew) and grows only when the file did: the store is
    // read on every check of a pin, and a buffer of the whole bound each time
    // cost megabytes per read.
    const qint64 limit = KeyPinStore::kMaxFileBytes + 1;
    QByteArray text(int(qMin<qint64>(qint64(st.st_size) + 1, limit)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == text.size()) {
            if (text.size() >= limit)
                break;
            text.resize(int(qMin<qint64>(qint64(text.size()) * 2, limit)));
        }
        const ssize_t got = ::read(fd, text.data() + total, size_t(text.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            warnUnavailable(path, QStringLiteral("cannot be read"));
            return PinFile::Failed;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > KeyPinStore::kMaxFileBytes) {
        warnUnavailable(path, tooLarge);
        return PinFile::Failed;
    }
    text.truncate(int(total));
    *bytes = text;
    return PinFile::Read;
}

PinFile readPins(const QString& path)
{
    PinFile pins;
    QByteArray text;
    pins.state = readBytes(path, &text);
    if (pins.state != PinFile::Read)
        return pins;
    pins.lines = PinFileText::parse(text);
    return pins;
}

// The keys of which lines read before stay in force over a file left
// without a line that reads (keptOver).
QSet<QByteArray> keysInForce(const QVector<PinLine>& before)
{
    QSet<QByteArray> keys;
    for (const PinLine& line : before) {
        if (isOpen(line))
            keys.insert(line.key);
    }
    return keys;
}

// One warning for each line of the file read that does not read, saying
// what it does: it closes the key it names, or, over a file left without a
// line that reads, the pin read before for that key stays in force.
void warnLinesThatDoNotRead(const QString& path, const QVector<PinLine>& read, const QSet<QByteArray>& inForce)
{
    for (const PinLine& line : read) {
        if (isOpen(line))
            continue;
        if (!line.rawKey.isEmpty() && inForce.contains(line.rawKey))
            warnKeptOver(path, line);
        else
            warnClosed(path, line);
    }
}

bool writePins(const QString& path, const PinFile& pins, qint64 at)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(PinFileText::format(pins.lines, at));
    return file.commit();
}

// Where line tells its key was last seen in a checked handshake: its key and
// the address (empty for a key that is no MAC, an address, on a line without
// one: it was seen at that address). False when the line does not tell: it
// does not read and its seen address does not read either (or its key cannot
// be told), or it is a MAC's line without a seen address.
bool tellsWhereSeen(const PinLine& line, QByteArray* key, QByteArray* seenAt)
{
    const QByteArray& named = isOpen(line) ? line.key : line.rawKey;
    if (named.isEmpty())
        return false;
    if (line.seenAt.isEmpty() && (line.closing == PinFileText::Unreadable || !macOfField(named).isEmpty()))
        return false;
    *key = named;
    *seenAt = line.seenAt;
    return true;
}

KeyPinStore::UnsureLine unsureLineOf(const PinLine& line)
{
    KeyPinStore::UnsureLine unsure;
    unsure.line = line.lineNo;
    unsure.key = ownCopy(isOpen(line) ? line.key : line.rawKey);
    switch (line.closing) {
    case PinFileText::Open:
        unsure.why = KeyPinStore::UnsureLine::NoSeenAddress;
        break;
    case PinFileText::KeyTwice:
        unsure.why = KeyPinStore::UnsureLine::KeyTwice;
        break;
    case PinFileText::Unreadable:
        unsure.why = KeyPinStore::UnsureLine::DoesNotRead;
        break;
    }
    return unsure;
}

std::shared_ptr<const Snapshot> snapshotOf(const QString& path, const FileSig& sig, const PinFile& pins)
{
    auto next = std::make_shared<Snapshot>();
    next->path = path;
    next->sig = sig;
    next->readable = pins.state != PinFile::Failed;
    next->lines = pins.lines;
    next->pins.reserve(pins.lines.size());
    for (const PinLine& line : pins.lines) {
        if (isOpen(line))
            next->pins.insert(line.key, line);
        else if (!line.rawKey.isEmpty() && !next->closed.contains(line.rawKey))
            next->closed.insert(line.rawKey, line.lineNo);
        // Where each key was last seen, as far as its lines tell.
        QByteArray key;
        QByteArray seenAt;
        if (!tellsWhereSeen(line, &key, &seenAt)) {
            if (!next->unsure.line)
                next->unsure = unsureLineOf(line);
        } else if (!seenAt.isEmpty() && !next->seenHere.value(seenAt).contains(key)) {
            next->seenHere[seenAt].append(key);
        }
    }
    return next;
}

// A line that reads as a key's pin (also one of a key that has another line):
// what no comment and no mangled line is.
bool reads(const PinLine& line)
{
    return line.closing != PinFileText::Unreadable;
}

bool holdsALineThatReads(const QVector<PinLine>& lines)
{
    for (const PinLine& line : lines) {
        if (reads(line))
            return true;
    }
    return false;
}

// The file read holds no line (it is gone, or empty), or none that reads (only
// comments, or lines mangled by an editor), while memory holds the lines read
// from it or written to it before (pins among them, when the file holds
// lines): it was removed, emptied or replaced behind the program's back (a
// file this process wrote without a line is in memory without a line too).
// Those lines stay in force.
bool vanishedUnder(const QString& path, const PinFile& read, const Snapshot& before)
{
    if (read.state == PinFile::Failed || before.path != path || !before.readable || holdsALineThatReads(read.lines))
        return false;
    return read.lines.isEmpty() ? !before.lines.isEmpty() : holdsALineThatReads(before.lines);
}

// What stays in force over such a file: the lines held before, and the lines
// of the file that do not read and name a key held before by none of them, so
// that they still close that key (no first use for it); a key held before
// keeps its line.
QVector<PinLine> keptOver(const QVector<PinLine>& before, const QVector<PinLine>& read)
{
    QSet<QByteArray> keys;
    QSet<QByteArray> raws;
    for (const PinLine& line : before) {
        if (isOpen(line)) {
            keys.insert(line.key);
        } else {
            raws.insert(line.raw);
            if (!line.rawKey.isEmpty())
                keys.insert(line.rawKey);
        }
    }
    QVector<PinLine> kept = before;
    for (const PinLine& line : read) {
        if (isOpen(line) || raws.contains(line.raw) || (!line.rawKey.isEmpty() && keys.contains(line.rawKey)))
            continue;
        raws.insert(line.raw);
        kept.append(line);
    }
    return kept;
}

// What memory holds once the file in the state sig was read as pins.
std::shared_ptr<const Snapshot> takeRead(const QString& path, const FileSig& sig, const PinFile& pins,
                                         const std::shared_ptr<const Snapshot>& before)
{
    if (vanishedUnder(path, pins, *before)) {
        warnVanished(path, before->lines.size());
        warnLinesThatDoNotRead(path, pins.lines, keysInForce(before->lines));
        PinFile kept;
        kept.state = PinFile::Read;
        kept.lines = keptOver(before->lines, pins.lines);
        return snapshotOf(path, sig, kept);
    }
    warnLinesThatDoNotRead(path, pins.lines, QSet<QByteArray>());
    if (holdsALineThatReads(pins.lines))
        fileHoldsLines();
    return snapshotOf(path, sig, pins);
}

// The pins in memory, read again when the file changed on disk or another
// file is in use. Workers only: the GUI thread takes what memory holds.
std::shared_ptr<const Snapshot> refreshedPins()
{
    std::shared_ptr<const Snapshot> pins = snapshot();
    const QString path = currentPath();
    if (pins->path == path && pins->sig == signatureOf(path))
        return pins;
    std::lock_guard<std::mutex> lock(gFileMutex);
    pins = snapshot();
    const FileSig sig = signatureOf(path);
    if (pins->path == path && pins->sig == sig)
        return pins;
    std::shared_ptr<const Snapshot> next = takeRead(path, sig, readPins(path), pins);
    publish(next);
    return next;
}

// The pins a read may answer from. On the GUI thread memory only: before the
// file was first read that holds nothing (no path), and the store answers as
// one that cannot be used.
std::shared_ptr<const Snapshot> currentPins()
{
    if (onGuiThread())
        return snapshot();
    return refreshedPins();
}

// Reads the file under the lock file, lets change edit it and writes it when
// change says so; memory then holds what the file holds. False when the file
// could not be read, locked or written; a file that could not be read is
// never written.
bool updatePins(const std::function<bool(PinFile&, qint64 at)>& change)
{
    std::lock_guard<std::mutex> fileLock(gFileMutex);
    const QString path = currentPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(kLockWaitMs)) {
        warnUnavailable(path, QStringLiteral("cannot be locked"));
        return false;
    }
    FileSig sig = signatureOf(path);
    PinFile pins = readPins(path);
    const std::shared_ptr<const Snapshot> before = snapshot();
    if (pins.state == PinFile::Failed) {
        publish(snapshotOf(path, sig, pins));
        return false;
    }
    const bool vanished = vanishedUnder(path, pins, *before);
    if (vanished) {
        // The pins read before stay in force: the change is made to them, and
        // writing it puts them back into the file.
        warnVanished(path, before->lines.size());
        warnLinesThatDoNotRead(path, pins.lines, keysInForce(before->lines));
        pins.state = PinFile::Read;
        pins.lines = keptOver(before->lines, pins.lines);
    } else {
        warnLinesThatDoNotRead(path, pins.lines, QSet<QByteArray>());
    }
    const qint64 at = now();
    if (!change(pins, at)) {
        publish(vanished ? snapshotOf(path, sig, pins) : takeRead(path, sig, pins, before));
        return true;
    }
    if (!writePins(path, pins, at)) {
        warnUnavailable(path, QStringLiteral("cannot be written"));
        // Memory follows the file, which kept what it held.
        sig = signatureOf(path);
        publish(takeRead(path, sig, readPins(path), before));
        return false;
    }
    // What was written is what the file holds now (marks past their window
    // dropped, blank lines gone).
    for (int i = 0; i < pins.lines.size(); ++i) {
        PinLine& line = pins.lines[i];
        line.lineNo = i + 1;
        if (isOpen(line) && !markHolds(line.renewSince, at))
            line.renewSince = 0;
    }
    publish(snapshotOf(path, signatureOf(path), pins));
    storeWorks();
    if (holdsALineThatReads(pins.lines))
        fileHoldsLines();
    return true;
}

} // namespace

bool KeyPinStore::isPinText(const QByteArray& pin)
{
    return PinFileText::isPinText(pin);
}

bool KeyPinStore::lookup(const QByteArray& key, Entry* entry)
{
    const std::shared_ptr<const Snapshot> pins = currentPins();
    if (!usable(*pins))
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
            entry->pin = ownCopy(it->pin);
            entry->renewalExpected = markHolds(it->renewSince, now());
            entry->seenAt = ownCopy(it->seenAt);
            entry->line = it->lineNo;
        }
    }
    return true;
}

bool KeyPinStore::keysSeenAt(const QByteArray& address, QVector<QByteArray>* keys, UnsureLine* unsure)
{
    if (unsure)
        *unsure = UnsureLine();
    const std::shared_ptr<const Snapshot> pins = currentPins();
    if (!usable(*pins))
        return false;
    if (pins->unsure.line) {
        // That line's key may have been last seen here as well as anywhere.
        if (unsure) {
            unsure->line = pins->unsure.line;
            unsure->key = ownCopy(pins->unsure.key);
            unsure->why = pins->unsure.why;
        }
        return false;
    }
    if (!keys)
        return true;
    keys->clear();
    const QByteArray own = cleanKey(address);
    if (own.isEmpty())
        return true;
    for (const QByteArray& key : pins->seenHere.value(address))
        keys->append(ownCopy(key));
    // A pin keyed by the address itself (an address typed by hand) was seen
    // there too, whether or not its line kept the address.
    if ((pins->pins.contains(own) || pins->closed.contains(own)) && !keys->contains(own))
        keys->append(ownCopy(own));
    return true;
}

QByteArray KeyPinStore::pin(const QByteArray& key)
{
    Entry entry;
    return lookup(key, &entry) ? entry.pin : QByteArray();
}

bool KeyPinStore::isWritable()
{
    // Before the file was first read (a GUI thread's question), nothing is
    // known of it: no first use.
    const std::shared_ptr<const Snapshot> pins = currentPins();
    if (pins->path.isEmpty())
        return false;
    const QString path = currentPath();
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    const QFileInfo folder(info.absolutePath());
    bool writable = folder.isDir() && folder.isWritable() && (!info.exists() || (info.isFile() && info.isWritable()));
    if (writable && !pins->readable)
        writable = false;
    if (!writable)
        warnUnavailable(path, QStringLiteral("cannot be written"));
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
    const QByteArray seen = ownCopy(seenPin);
    const QByteArray seenAt = isFieldText(address) ? ownCopy(address) : QByteArray();
    Outcome outcome = StoreFailed;
    const bool stored = updatePins([&](PinFile& pins, qint64 at) {
        if (pins.isClosed(k)) {
            outcome = StoreFailed;
            return false;
        }
        const int index = pins.indexOf(k);
        if (index < 0 && macOfField(k).isEmpty() && !seenAt.isEmpty()) {
            // A first use keyed by an address only where the file, as it is
            // now, says that no pinned key was seen: a key pinned meanwhile
            // (by another thread or running copy) at that address holds the
            // host there, and a line that does not tell where its key was
            // last seen leaves it unknown.
            for (const PinLine& other : pins.lines) {
                QByteArray otherKey;
                QByteArray otherSeenAt;
                if (!tellsWhereSeen(other, &otherKey, &otherSeenAt)) {
                    outcome = StoreFailed;
                    return false;
                }
                if (otherKey != k && otherSeenAt == seenAt) {
                    outcome = Mismatch;
                    return false;
                }
            }
        }
        if (index < 0) {
            PinLine line;
            line.key = k;
            line.pin = seen;
            line.seenAt = seenAt;
            pins.lines.append(line);
            outcome = Pinned;
            return true;
        }
        PinLine& line = pins.lines[index];
        if (line.pin == seen) {
            outcome = Kept;
            if (seenAt.isEmpty() || line.seenAt == seenAt)
                return false;
            line.seenAt = seenAt;
            return true;
        }
        // A mark opens the pin only where the old key was last seen checked:
        // a search answer can put the device's MAC at any address.
        const bool here = !seenAt.isEmpty() && line.seenAt == seenAt;
        if (!markHolds(line.renewSince, at) || !here) {
            outcome = Mismatch;
            return false;
        }
        line.pin = seen;
        line.renewSince = 0;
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
        if (!usable(*pins) || pins->closed.contains(k) || it == pins->pins.constEnd() || it->pin != pinned
            || it->seenAt == address)
            return;
    }
    updatePins([&](PinFile& pins, qint64) {
        const int index = pins.indexOf(k);
        if (index < 0 || pins.lines.at(index).pin != pinned || pins.lines.at(index).seenAt == address)
            return false;
        pins.lines[index].seenAt = ownCopy(address);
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
        pins.lines[index].seenAt = ownCopy(to);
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

// Sets key's mark to now. With checkedPin (a session's own handshake at
// address was checked against it): when the pin stored is checkedPin, and
// address becomes the seen address. Without one: when the pinned key was
// last seen checked at address (at any seen address when anyAddress). Either
// way the mark holds only at the seen address.
bool markForRenewal(const QByteArray& key, const QByteArray& checkedPin, const QByteArray& address,
                    bool anyAddress = false)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty())
        return false;
    if (!anyAddress && !isFieldText(address))
        return false;
    bool marked = false;
    const bool stored = updatePins([&](PinFile& pins, qint64 at) {
        const int index = pins.indexOf(k);
        if (index < 0)
            return false;
        PinLine& line = pins.lines[index];
        if (!checkedPin.isEmpty()) {
            if (line.pin != checkedPin)
                return false;
            line.seenAt = ownCopy(address);
        } else if (line.seenAt.isEmpty() || (!anyAddress && line.seenAt != address)) {
            return false;
        }
        marked = true;
        // Each key-changing request starts the window afresh.
        line.renewSince = at;
        return true;
    });
    return stored && marked;
}

} // namespace

bool KeyPinStore::expectRenewal(const QByteArray& key, const QByteArray& checkedPin, const QByteArray& address)
{
    if (checkedPin.isEmpty())
        return false;
    return markForRenewal(key, checkedPin, address);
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
            if (isOpen(line) ? line.key == k : line.rawKey == k)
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
    refreshedPins();
}

void KeyPinStore::setFilePath(const QString& path)
{
    std::lock_guard<std::mutex> fileLock(gFileMutex);
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        gPinPath = path;
    }
    // Another store: nothing of the old one in memory, its failure told afresh.
    publish(std::make_shared<Snapshot>());
    storeWorks();
    fileHoldsLines();
}

QString KeyPinStore::filePath()
{
    return currentPath();
}

void KeyPinStore::setClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gClock = std::move(clock);
}
