#ifndef APPDATADIR_H
#define APPDATADIR_H

#include <QString>

namespace platform {

// The per-user application-data folder: the APPDATA environment variable when
// it is set and not empty, else Qt's per-user configuration folder
// (~/.config on Linux). Settings folders of the program live inside it.
QString appDataDir();

} // namespace platform

#endif // APPDATADIR_H
