#ifndef TESTHOOKS_H
#define TESTHOOKS_H

namespace platform {

// Test-only: milliseconds after which the program closes its main window by
// itself, read from the environment variable DCT_QUIT_AFTER_MS; -1 when it is
// not set or not a number. Lets the tests start the real program headless and
// see it end through its ordinary shutdown. Not meant for users.
int testQuitAfterMs();

} // namespace platform

#endif // TESTHOOKS_H
