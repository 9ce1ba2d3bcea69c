#ifndef WORKTHREADPOOL_H
#define WORKTHREADPOOL_H

#include <QList>
#include <QVector>

#include <atomic>
#include <mutex>

class WorkThread;

// A task: a plain function with one untyped argument (usually the device).
using WorkTaskFunction = void (*)(void*);

// The process-wide pool of worker threads. Priority tasks run before any
// waiting normal task; each queue runs in arrival order; the worker that
// became idle last gets the next task.
//
// A task may come with a cancel function: when the pool drops the task (it
// was still queued at shutdown, or it was submitted to a stopping pool) the
// cancel function runs instead, with the same argument, on the thread that
// stopped the pool or submitted the task. It does the bookkeeping the task
// would have done (counts released, rows and pages ended, the argument
// freed) without talking to any device, and it must not wait.
//
// Locks are standard mutexes rather than QMutex: ThreadSanitizer sees
// through them, which it does not for Qt's futex paths.
class WorkThreadPool
{
public:
    // The process-wide pool, created with the default worker count on the
    // first call (made by start-up before other threads exist).
    static WorkThreadPool* instance();

    // threadCount 0: twice the ideal thread count plus two. Never fewer than
    // two workers, so a task may wait on another task without a deadlock.
    explicit WorkThreadPool(int threadCount = 0);
    // Stops the pool and waits for the workers. The worker objects are not
    // freed: the process-wide pool lives to process exit, and deleting a
    // QThread right after wait() races with Qt's own end of the thread.
    ~WorkThreadPool();

    // Queues or hands over one task. On a stopping pool the task is dropped
    // and its cancel function (if any) runs at once. Always true.
    bool submit(WorkTaskFunction function, void* argument, bool priority = false,
                WorkTaskFunction cancel = nullptr);
    bool addTask(WorkTaskFunction function, void* argument) { return submit(function, argument, false); }
    bool addPriorityTask(WorkTaskFunction function, void* argument) { return submit(function, argument, true); }

    // Called by a worker after each task: gives it the next waiting task or
    // parks it. False when the pool is stopping.
    bool takeNext(WorkThread* worker);

    // Drops the waiting tasks (running their cancel functions, priority
    // queue first, each queue in arrival order) and tells every worker to
    // end once its current task is done. Does not wait for the workers; see
    // waitForDone.
    void shutdown();
    // Waits until every worker thread has ended (after shutdown).
    void waitForDone();

    bool isStopping() const { return m_quit.load(std::memory_order_acquire) != 0; }
    int threadCount() const { return m_threadCount; }
    int idleWorkerCount() const;
    int queuedTaskCount() const;

    // The worker count for a requested count and an ideal thread count.
    static int workerCount(int requested, int idealThreadCount);

private:
    struct Task {
        WorkTaskFunction function;
        void* argument;
        WorkTaskFunction cancel;
    };
    Q_DISABLE_COPY(WorkThreadPool)

    int m_threadCount = 0;
    std::atomic<int> m_quit{0};
    // Guards both queues and both worker lists; taken before a worker's own.
    mutable std::mutex m_mutex;
    QList<Task> m_normalQueue;
    QList<Task> m_priorityQueue;
    QVector<WorkThread*> m_idleWorkers;
    QList<WorkThread*> m_busyWorkers;
    QVector<WorkThread*> m_allWorkers;
};

#endif // WORKTHREADPOOL_H
