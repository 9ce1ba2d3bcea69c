#ifndef FIRMWAREBUFFER_H
#define FIRMWAREBUFFER_H

#include <memory>

#include <QByteArray>
#include <QString>

// The bytes of a firmware file, read once and shared by every upload thread
// that sends the same unchanged file: a batch of a hundred devices holds the
// file in memory once, not a hundred times. The bytes are freed when the last
// upload lets go of them. Thread-safe.
class FirmwareBuffer
{
public:
    // The whole file as it is now (same path, size and modification time as
    // a buffer still held: that buffer); null when it cannot be read.
    static std::shared_ptr<const QByteArray> acquire(const QString& path);
    // Buffers currently held by someone (tests).
    static int heldCount();
};

#endif // FIRMWAREBUFFER_H
