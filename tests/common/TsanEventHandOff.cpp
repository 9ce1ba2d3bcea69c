// Linked into every test program of the ThreadSanitizer build (see
// dct_add_test). Qt, not built with ThreadSanitizer, hands a posted event to
// the receiving thread under its own futex-based mutex, which ThreadSanitizer
// cannot see: what the posting thread wrote into the event, and before it,
// would read as racing with the receiver. Qt does order them; this tells
// ThreadSanitizer so, for exactly that event: the post (every call our code
// makes to QCoreApplication::postEvent, redirected here by the linker's
// --wrap) releases the event's address, and its delivery on the receiving
// thread acquires it before any handler runs. The post itself grows (and may
// move or free) the receiving thread's list of posted events inside Qt, under
// that same mutex; those accesses of Qt's own list, made by the C library
// calls of Qt's postEvent and of nothing else, are not taken as accesses.
// The same holds for a functor queued by QMetaObject::invokeMethod (below).
// Nothing of ours is suppressed: an access that the hand-off does not order is
// still reported.

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <sanitizer/tsan_interface.h>

extern "C" {

// ThreadSanitizer's own: memory accesses of the calling thread are not
// recorded between the two (locks and other synchronisation still are).
void __tsan_ignore_thread_begin(void);
void __tsan_ignore_thread_end(void);

// The real QCoreApplication::postEvent(QObject*, QEvent*, int).
void __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority);

void __wrap__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority)
{
    __tsan_release(event);
    __tsan_ignore_thread_begin();
    __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(receiver, event, priority);
    __tsan_ignore_thread_end();
}

// The real QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*,
// Qt::ConnectionType, void*): a functor or member function called on the
// receiver's thread. Queued, it posts its call event from inside Qt, out of
// the linker's reach above, so the post releases the receiver's address and
// the delivery of a call event to that receiver acquires it. The functor was
// made by our code before the call; inside, only Qt makes the event and posts
// it. Called directly or blocking, the functor runs at once and every access
// counts as it is.
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);

bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    const bool queued = object
        && (type == Qt::QueuedConnection
            || (type == Qt::AutoConnection && object->thread() != QThread::currentThread()));
    if (!queued)
        return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
            object, slot, type, ret);
    __tsan_release(object);
    __tsan_ignore_thread_begin();
    const bool posted =
        __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
            object, slot, type, ret);
    __tsan_ignore_thread_end();
    return posted;
}

} // extern "C"

namespace {

// Runs on the receiving thread before the event reaches its receiver; data
// holds the receiver, the event and the result. Never takes the event over.
bool acquireEvent(void** data)
{
    __tsan_acquire(data[1]);
    if (static_cast<QEvent*>(data[1])->type() == QEvent::MetaCall)
        __tsan_acquire(data[0]);
    return false;
}

[[maybe_unused]] const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, acquireEvent);

} // namespace
