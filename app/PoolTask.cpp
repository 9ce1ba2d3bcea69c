/*
 * Boxes the work and cancel closures in one heap object and gives the pool two plain callbacks.
 * Whichever callback the pool calls runs its closure and frees the box.
 */
#include "PoolTask.h"

#include "WorkThreadPool.h"

namespace {

struct PoolClosure {
    std::function<void()> work;
    std::function<void()> cancel;
};

void runAndFree(void* argument)
{
    auto* closure = static_cast<PoolClosure*>(argument);
    closure->work();
    delete closure;
}

void cancelAndFree(void* argument)
{
    auto* closure = static_cast<PoolClosure*>(argument);
    if (closure->cancel)
        closure->cancel();
    delete closure;
}

} // namespace

void runPoolTask(std::function<void()> work, std::function<void()> cancel)
{
    // An empty work closure is dropped here, so its cancel never runs either.
    if (!work)
        return;
    WorkThreadPool::instance()->submit(&runAndFree, new PoolClosure{std::move(work), std::move(cancel)}, false,
                                       &cancelAndFree);
}
