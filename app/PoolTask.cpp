#include "PoolTask.h"

#include "WorkThreadPool.h"

namespace {

void runAndFree(void* argument)
{
    auto* work = static_cast<std::function<void()>*>(argument);
    (*work)();
    delete work;
}

} // namespace

void runPoolTask(std::function<void()> work)
{
    if (!work)
        return;
    WorkThreadPool* pool = WorkThreadPool::instance();
    if (pool->isStopping()) {
        work();
        return;
    }
    pool->submit(&runAndFree, new std::function<void()>(std::move(work)), false);
}
