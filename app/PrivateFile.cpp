#include "PrivateFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool PrivateFile::write(const QString& path, const QByteArray& data)
{
    if (path.isEmpty())
        return false;
    // Unbuffered, so that a failed write is seen by the write itself: a
    // failure found only while flushing at commit could still rename a cut
    // file over the old one. No direct write: the old file stays until the
    // new one is whole.
    QSaveFile out(path);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // The new file is the user's alone before a byte is in it.
    if (!out.setPermissions(kUserOnly) || out.write(data) != data.size() || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        out.commit();
        return false;
    }
    return out.commit();
}

void PrivateFile::restrict(const QString& path)
{
    QFile file(path);
    if (file.exists() && (file.permissions() & ~(kUserOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        file.setPermissions(kUserOnly);
}
