#ifndef POOLTASK_H
#define POOLTASK_H

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <utility>

// Runs a closure on the process-wide worker pool's normal queue. Once the
// pool no longer takes tasks (it is shutting down) the closure runs at once on
// the calling thread instead, so that work handed over is never lost.
void runPoolTask(std::function<void()> work);

// Runs work on the worker pool and hands its result to done on the GUI
// thread, unless receiver (a GUI-thread object) was destroyed by then. Call
// it on the GUI thread. The receiver is looked at only on the GUI thread:
// the result goes through the application object's event queue.
template <class Receiver, class Work, class Done>
void runPoolTaskFor(Receiver* receiver, Work work, Done done)
{
    QPointer<Receiver> guard(receiver);
    runPoolTask([guard, work, done]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            qApp,
            [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

#endif // POOLTASK_H
