#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

#include <QLoggingCategory>

// The program's diagnostic output, by area. Debug lines are off by default
// (an ordinary run writes none); turn them on with, for example,
//     QT_LOGGING_RULES="dct.*.debug=true"
// Warnings stay on. Nothing logged here may carry a password, cookie, token
// or key.
Q_DECLARE_LOGGING_CATEGORY(lcDevice)   // "dct.device": sessions and device jobs
Q_DECLARE_LOGGING_CATEGORY(lcCrypto)   // "dct.crypto": steps of the secondary authentication
Q_DECLARE_LOGGING_CATEGORY(lcHttp)     // "dct.http": the HTTP client
Q_DECLARE_LOGGING_CATEGORY(lcTable)    // "dct.table": the device tables
Q_DECLARE_LOGGING_CATEGORY(lcPages)    // "dct.pages": the pages' input

#endif // DIAGNOSTICS_H
