#ifndef WORKTHREAD_H
#define WORKTHREAD_H

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "WorkThreadPool.h"

// One worker of WorkThreadPool: sleeps until a task is handed over, runs it,
// then asks the pool for the next one.
class WorkThread : public QThread
{
    Q_OBJECT
public:
    explicit WorkThread(WorkThreadPool* pool);
    ~WorkThread() override;

    // Hands over a task and wakes the worker (pool's mutex held by the caller).
    void assign(WorkTaskFunction function, void* argument);
    // Wakes the worker so that it sees the pool stopping.
    void wake();
    // Waits until run() has returned; what the worker did is then visible
    // to the caller (also to ThreadSanitizer, which cannot see QThread::wait).
    void waitUntilEnded();

protected:
    void run() override;

private:
    std::condition_variable m_condition;
    std::mutex m_mutex;
    WorkThreadPool* m_pool;
    WorkTaskFunction m_function = nullptr;
    void* m_argument = nullptr;
    bool m_hasTask = false;
    std::atomic<bool> m_ended{false};
};

#endif // WORKTHREAD_H
