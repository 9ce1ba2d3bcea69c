/*
 * Defines the five logging categories, each reporting warnings and above unless a logging rule
 * turns on more.
 */
#include "Diagnostics.h"

Q_LOGGING_CATEGORY(lcDevice, "dct.device", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCrypto, "dct.crypto", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHttp, "dct.http", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTable, "dct.table", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPages, "dct.pages", QtWarningMsg)
