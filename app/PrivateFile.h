#ifndef PRIVATEFILE_H
#define PRIVATEFILE_H

#include <QByteArray>
#include <QString>

// Writes a file that only the user may read (0600): the settings with their
// default password, a device's parameters. The bytes go to a file beside the
// target that is renamed over it once they are all written, so a failed
// write (full disk, size limit, a folder that cannot be written) leaves an
// earlier file whole and no cut file behind.
class PrivateFile
{
public:
    static bool write(const QString& path, const QByteArray& data);
    // Takes group and other access away from an existing file.
    static void restrict(const QString& path);
};

#endif // PRIVATEFILE_H
