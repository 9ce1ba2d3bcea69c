/*
 * Keeps one shared copy of each firmware file's bytes for concurrent uploads. A static list, keyed
 * by absolute path, size and modification time, holds only weak pointers, so the list itself never
 * keeps bytes alive. Expired entries are pruned under a single mutex on each acquire and count.
 */
#include "FirmwareBuffer.h"

#include <mutex>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

struct Entry {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    std::weak_ptr<const QByteArray> bytes;
};

std::mutex& entriesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<Entry>& entries()
{
    static std::vector<Entry> list;
    return list;
}

void dropExpired(std::vector<Entry>& list)
{
    for (auto it = list.begin(); it != list.end();)
        it = it->bytes.expired() ? list.erase(it) : it + 1;
}

} // namespace

std::shared_ptr<const QByteArray> FirmwareBuffer::acquire(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return nullptr;
    const QString key = info.absoluteFilePath();
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();

    // Held while the file is read, so that threads starting together read it once.
    std::lock_guard<std::mutex> lock(entriesMutex());
    std::vector<Entry>& list = entries();
    dropExpired(list);
    for (const Entry& entry : list) {
        // All three must match. A file rewritten with a new size or time is read again, while
        // uploads still holding the old buffer keep sending the old bytes.
        if (entry.path == key && entry.size == size && entry.modified == modified) {
            if (std::shared_ptr<const QByteArray> held = entry.bytes.lock())
                return held;
        }
    }
    QFile file(key);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto bytes = std::make_shared<const QByteArray>(file.readAll());
    // A read error returns null and records no entry, so the next call tries the file again.
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    list.push_back(Entry{key, size, modified, bytes});
    return bytes;
}

int FirmwareBuffer::heldCount()
{
    std::lock_guard<std::mutex> lock(entriesMutex());
    dropExpired(entries());
    return int(entries().size());
}
