/*
 * A negative or non-numeric value yields -1, the same as an unset variable.
 */
#include "TestHooks.h"

#include <QtGlobal>

namespace platform {

int testQuitAfterMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("DCT_QUIT_AFTER_MS", &ok);
    return ok && ms >= 0 ? ms : -1;
}

} // namespace platform
