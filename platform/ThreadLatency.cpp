#include "ThreadLatency.h"

#include <cstdint>

#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef __linux__

namespace {

// The kernel's struct sched_attr, first version (48 bytes); glibc has no
// wrapper for these calls before 2.41.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;   // for the normal policy: the thread's time slice, ns
    std::uint64_t deadline;
    std::uint64_t period;
};

constexpr std::uint64_t kResetOnFork = 0x01;   // SCHED_FLAG_RESET_ON_FORK

// The normal slice is about 3 ms; a repaint or an event takes well under
// this, so the GUI thread rarely runs into the end of its slice.
constexpr std::uint64_t kShortSliceNs = 300000;

bool readAttr(SchedAttr& attr)
{
    attr = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) == 0;
}

} // namespace

bool preferPromptWakeUps()
{
    SchedAttr attr;
    if (!readAttr(attr) || attr.policy != SCHED_OTHER)
        return false;
    attr.size = sizeof attr;
    attr.runtime = kShortSliceNs;
    // Threads this one starts later (the pool's, Qt's, the libraries') keep
    // the normal slice: they are not the ones a user waits for.
    attr.flags = kResetOnFork;
    if (syscall(SYS_sched_setattr, 0, &attr, 0u) != 0)
        return false;
    // Kernels before custom slices accept the call and ignore the slice.
    SchedAttr now;
    return readAttr(now) && now.runtime == kShortSliceNs;
}

#else

bool preferPromptWakeUps()
{
    return false;
}

#endif

} // namespace platform
