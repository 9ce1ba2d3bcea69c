#include "WorkThread.h"

#include <QMutexLocker>

#include "FatalSignals.h"

WorkThread::WorkThread(WorkThreadPool* pool)
    : m_pool(pool)
{
}

WorkThread::~WorkThread() = default;

void WorkThread::assign(WorkTaskFunction function, void* argument)
{
    QMutexLocker locker(&m_mutex);
    m_function = function;
    m_argument = argument;
    m_hasTask = true;
    m_condition.wakeOne();
}

void WorkThread::wake()
{
    QMutexLocker locker(&m_mutex);
    m_condition.wakeOne();
}

void WorkThread::run()
{
    // A stack overflow in a task is then still reported by the crash handler.
    platform::ThreadSignalStack signalStack;
    for (;;) {
        WorkTaskFunction function = nullptr;
        void* argument = nullptr;
        {
            // The stop flag is tested under our mutex before sleeping, and
            // shutdown wakes us under it, so no wake-up is lost.
            QMutexLocker locker(&m_mutex);
            while (!m_hasTask && !m_pool->isStopping())
                m_condition.wait(&m_mutex);
            if (m_hasTask) {
                function = m_function;
                argument = m_argument;
                m_function = nullptr;
                m_argument = nullptr;
                m_hasTask = false;
            }
        }
        if (!function)
            return;
        function(argument);
        m_pool->takeNext(this);
    }
}
