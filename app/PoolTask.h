#ifndef POOLTASK_H
#define POOLTASK_H

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <utility>

// Runs a closure on the process-wide worker pool's normal queue. When the
// pool drops it instead (it is stopping: the closure was still queued at its
// shutdown, or handed over afterwards), cancel runs in its place, on the
// thread that stopped the pool or handed the closure over: it settles what
// work would have settled (a count the work releases, say) without talking
// to a device. Either way exactly one of the two runs.
void runPoolTask(std::function<void()> work, std::function<void()> cancel = nullptr);

// Runs work on the worker pool and hands its result to done on the GUI
// thread, unless receiver (a GUI-thread object) was destroyed by then. Call
// it on the GUI thread. The receiver is looked at only on the GUI thread:
// the result goes through the application object's event queue. When the
// pool drops the work (it is stopping: the program ends), done is not called;
// cancelled, when given, is, provided the receiver still exists (the pool is
// stopped on the GUI thread).
template <class Receiver, class Work, class Done>
void runPoolTaskFor(Receiver* receiver, Work work, Done done, std::function<void()> cancelled = nullptr)
{
    QPointer<Receiver> guard(receiver);
    std::function<void()> cancel;
    if (cancelled) {
        cancel = [guard, cancelled = std::move(cancelled)] {
            if (guard)
                cancelled();
        };
    }
    runPoolTask(
        [guard, work, done]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                qApp,
                [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(result);
                },
                Qt::QueuedConnection);
        },
        std::move(cancel));
}

#endif // POOLTASK_H
