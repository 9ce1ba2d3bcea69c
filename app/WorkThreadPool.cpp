#include "WorkThreadPool.h"

#include <QThread>

#include "WorkThread.h"

WorkThreadPool* WorkThreadPool::instance()
{
    // The first call comes from start-up before any other thread exists.
    static WorkThreadPool* pool = new WorkThreadPool(0);
    return pool;
}

int WorkThreadPool::workerCount(int requested, int idealThreadCount)
{
    int count = requested;
    if (count <= 0)
        count = 2 * idealThreadCount + 2;
    // idealThreadCount() is -1 when the processor count is unknown; one
    // worker would also let a task that waits on another stall the pool.
    return qMax(2, count);
}

WorkThreadPool::WorkThreadPool(int threadCount)
    : m_threadCount(workerCount(threadCount, QThread::idealThreadCount()))
{
    m_allWorkers.reserve(m_threadCount);
    for (int i = 0; i < m_threadCount; ++i) {
        auto* worker = new WorkThread(this);
        m_allWorkers.append(worker);
        m_idleWorkers.append(worker);
        worker->start();
    }
}

WorkThreadPool::~WorkThreadPool()
{
    shutdown();
    waitForDone();
    qDeleteAll(m_allWorkers);
}

bool WorkThreadPool::submit(WorkTaskFunction function, void* argument, bool priority, WorkTaskFunction cancel)
{
    if (!function)
        return true;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (!isStopping()) {
            if (!m_idleWorkers.isEmpty()) {
                WorkThread* worker = m_idleWorkers.takeLast();
                m_busyWorkers.append(worker);
                worker->assign(function, argument);
            } else if (priority) {
                m_priorityQueue.append(Task{function, argument, cancel});
            } else {
                m_normalQueue.append(Task{function, argument, cancel});
            }
            return true;
        }
    }
    // Outside the lock: a cancel function may submit again.
    if (cancel)
        cancel(argument);
    return true;
}

bool WorkThreadPool::takeNext(WorkThread* worker)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (isStopping())
        return false;
    if (!m_priorityQueue.isEmpty()) {
        const Task task = m_priorityQueue.takeFirst();
        worker->assign(task.function, task.argument);
        return true;
    }
    if (!m_normalQueue.isEmpty()) {
        const Task task = m_normalQueue.takeFirst();
        worker->assign(task.function, task.argument);
        return true;
    }
    m_busyWorkers.removeOne(worker);
    m_idleWorkers.append(worker);
    return true;
}

void WorkThreadPool::shutdown()
{
    m_quit.fetch_add(1);
    QVector<WorkThread*> idle;
    QList<Task> dropped;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        dropped.swap(m_priorityQueue);
        dropped.append(m_normalQueue);
        m_normalQueue.clear();
        idle.swap(m_idleWorkers);
        // Busy workers leave the list too: they end after their current task.
        m_busyWorkers.clear();
    }
    for (WorkThread* worker : qAsConst(idle))
        worker->wake();
    // A dropped task still owes what its run would have settled: whoever
    // waits for it (a count, a page, a row) must not wait for ever.
    for (const Task& task : qAsConst(dropped)) {
        if (task.cancel)
            task.cancel(task.argument);
    }
}

void WorkThreadPool::waitForDone()
{
    for (WorkThread* worker : qAsConst(m_allWorkers))
        worker->waitUntilEnded();
}

int WorkThreadPool::idleWorkerCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_idleWorkers.size();
}

int WorkThreadPool::queuedTaskCount() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_priorityQueue.size() + m_normalQueue.size();
}
