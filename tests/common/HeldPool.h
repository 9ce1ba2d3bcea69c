#ifndef HELDPOOL_H
#define HELDPOOL_H

// Holds every worker of the pool for its scope, so that a test can see what
// a page or a session does while its tasks wait for a worker (nothing that
// waits on a device may have happened on the calling thread by then).
//
//   HeldPool held;
//   QTRY_VERIFY_WITH_TIMEOUT(held.allHeld(), 5000);
//   ... act; check that nothing reached the device yet ...
//   held.release();

#include <QElapsedTimer>
#include <QThread>

#include <atomic>

#include "WorkThreadPool.h"

class HeldPool
{
public:
    HeldPool()
    {
        WorkThreadPool* pool = WorkThreadPool::instance();
        m_outstanding.store(pool->threadCount());
        for (int i = 0; i < pool->threadCount(); ++i)
            pool->submit(&HeldPool::hold, this, true);
    }
    ~HeldPool()
    {
        release();
        // Every hold task has run and let go of this object before it goes.
        while (m_outstanding.load() > 0)
            QThread::msleep(5);
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    bool allHeld() const { return m_held.load() == WorkThreadPool::instance()->threadCount(); }
    void release() { m_holding.store(false); }

private:
    static void hold(void* argument)
    {
        auto* self = static_cast<HeldPool*>(argument);
        self->m_held.fetch_add(1);
        while (self->m_holding.load())
            QThread::msleep(5);
        self->m_held.fetch_sub(1);
        self->m_outstanding.fetch_sub(1);
    }

    std::atomic<bool> m_holding{true};
    std::atomic<int> m_held{0};
    std::atomic<int> m_outstanding{0};
};

// Waits without handling any event of the GUI thread, so that a result
// posted to a device meanwhile stays queued; false when the bound passed.
template <class Condition>
bool waitHoldingEvents(Condition condition, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

#endif // HELDPOOL_H
