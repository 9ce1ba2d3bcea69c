// Linked into every test program of the ThreadSanitizer build (see
// dct_add_test). Qt, not built with ThreadSanitizer, hands a posted event to
// the receiving thread under its own futex-based mutex, which ThreadSanitizer
// cannot see: what the posting thread wrote into the event, and before it,
// would read as racing with the receiver. Qt does order them; this tells
// ThreadSanitizer so, for exactly that event: the post (every call our code
// makes to QCoreApplication::postEvent, redirected here by the linker's
// --wrap) releases the event's address, and its delivery on the receiving
// thread acquires it before any handler runs. Nothing is suppressed: an access
// that the hand-off does not order is still reported.

#include <QCoreApplication>
#include <QEvent>

#include <sanitizer/tsan_interface.h>

extern "C" {

// The real QCoreApplication::postEvent(QObject*, QEvent*, int).
void __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority);

void __wrap__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority)
{
    __tsan_release(event);
    __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(receiver, event, priority);
}

} // extern "C"

namespace {

// Runs on the receiving thread before the event reaches its receiver; data
// holds the receiver, the event and the result. Never takes the event over.
bool acquireEvent(void** data)
{
    __tsan_acquire(data[1]);
    return false;
}

[[maybe_unused]] const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireEvent);

} // namespace
