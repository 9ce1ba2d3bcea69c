/*
 * An unset and an empty APPDATA both fall through to Qt's writable generic configuration folder.
 */
#include "AppDataDir.h"

#include <QStandardPaths>

namespace platform {

QString appDataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("APPDATA");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace platform
