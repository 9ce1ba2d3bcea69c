#include "WorkThread.h"

#include "FatalSignals.h"

WorkThread::WorkThread(WorkThreadPool* pool)
    : m_pool(pool)
{
}

WorkThread::~WorkThread() = default;

void WorkThread::assign(WorkTaskFunction function, void* argument)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_function = function;
    m_argument = argument;
    m_hasTask = true;
    m_condition.notify_one();
}

void WorkThread::wake()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_condition.notify_one();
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
            std::unique_lock<std::mutex> locker(m_mutex);
            while (!m_hasTask && !m_pool->isStopping())
                m_condition.wait(locker);
            if (m_hasTask) {
                function = m_function;
                argument = m_argument;
                m_function = nullptr;
                m_argument = nullptr;
                m_hasTask = false;
            }
        }
        if (!function)
            break;
        function(argument);
        m_pool->takeNext(this);
    }
    m_ended.store(true, std::memory_order_release);
}

void WorkThread::waitUntilEnded()
{
    wait();
    while (!m_ended.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}
