/*
 * Installs one SA_SIGINFO handler for seven fault signals on an alternate stack and keeps the
 * replaced actions so that remove and decline can restore them. The crash namespace gives the
 * handler tools that format into fixed buffers: a 1024-byte Text with decimal and hex output, a
 * calendar conversion driven by a precomputed UTC offset, thread id and name lookups, and
 * writeAll. writeReport composes the header in one Text, writes it, then streams the backtrace
 * straight to the descriptor. installFatalSignalHandler must run before any fault, since it
 * prepares the unwinder and the offset that the helpers rely on.
 */
#include "FatalSignals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
const int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// Filled by the first install only, so a repeated install does not record this program's own
// handler as the action to restore.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
// Seconds east of UTC, set at install; the handler adds it to the clock instead of calling
// localtime, which is not async-signal-safe.
long g_utcOffsetSeconds = 0;

// The main thread's alternate stack; other threads bring their own.
alignas(16) char g_mainStack[64 * 1024];

// Index into kFatalSignals and g_previous; -1 for any signal not in the list.
int signalIndex(int signo)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kFatalSignals[i] == signo)
            return i;
    }
    return -1;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int* year, int* month, int* day)
{
    // Splits the shifted day count into 400-year eras of 146097 days, with months counted from
    // March so a leap day falls at the end of the counted year. For days = 0: era 4, day of era
    // 135080, year of era 369, day of year 306 and mp 10 give day 1, month 1 and year 369 + 1600 +
    // 1 = 1970.
    days += 719468;
    // Floors the division for negative day counts, where plain integer division would round
    // towards zero.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

} // namespace

void installFatalSignalHandler(FatalSignalHandler handler)
{
    // Load the unwinder now: its first use would allocate and open a library.
    void* frames[4];
    backtrace(frames, 4);
    // tzset and localtime_r may read time-zone files, so the offset is taken here rather than in
    // the handler; if localtime_r fails the offset stays 0 and times come out in UTC.
    tzset();
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds = local.tm_gmtoff;

    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = g_mainStack;
    stack.ss_size = sizeof(g_mainStack);
    // Only the calling thread gets this stack; other threads need a ThreadSignalStack. If
    // registration fails, the handler runs on the thread's normal stack.
    sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = handler;
    // SA_ONSTACK selects the alternate stack; without SA_NODEFER the handled signal stays blocked
    // while the handler runs, which declineFatalSignal relies on.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction previous;
        std::memset(&previous, 0, sizeof(previous));
        sigaction(kFatalSignals[i], &action, &previous);
        if (!g_installed)
            g_previous[i] = previous;
    }
    g_installed = true;
}

void removeFatalSignalHandler()
{
    // Without a prior install, g_previous holds nothing to restore.
    if (!g_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

void declineFatalSignal(int signo)
{
    const int index = signalIndex(signo);
    // A signal outside the list, or a call with no install, gets the default action instead.
    if (g_installed && index >= 0) {
        sigaction(signo, &g_previous[index], nullptr);
    } else {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigaction(signo, &action, nullptr);
    }
    // Blocked while the handler runs: delivered to the restored action once
    // it returns. A fault would also recur at the faulting instruction.
    raise(signo);
}

ThreadSignalStack::ThreadSignalStack()
{
    // The same size as the main thread's stack.
    const std::size_t size = 64 * 1024;
    m_stack = std::malloc(size);
    if (!m_stack)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = m_stack;
    stack.ss_size = size;
    // If the stack cannot be allocated or registered, m_stack stays null and the thread keeps its
    // normal stack; the destructor then does nothing.
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(m_stack);
        m_stack = nullptr;
    }
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (!m_stack)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    // Disabling before freeing keeps the kernel from delivering a signal onto released memory.
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    std::free(m_stack);
}

namespace crash {

Text& Text::add(const char* text)
{
    return add(text, std::strlen(text));
}

Text& Text::add(const char* text, std::size_t count)
{
    // One byte stays free for the terminator, so length never exceeds 1023 and data stays
    // terminated; text beyond that is dropped without notice.
    const std::size_t room = sizeof(data) - 1 - length;
    if (count > room)
        count = room;
    std::memcpy(data + length, text, count);
    length += count;
    data[length] = '\0';
    return *this;
}

Text& Text::addNumber(long long value, int width, char pad)
{
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also handles the smallest long long, whose signed negation
    // would overflow.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    // Digits are gathered least significant first and appended in reverse; the do-while writes 0
    // as one digit. Padding goes before the sign: 7 with width 2 and pad '0' gives 07, and -5 with
    // width 3 gives " -5".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 20);
    if (negative)
        digits[count++] = '-';
    for (int i = count; i < width; ++i)
        add(&pad, 1);
    while (count > 0)
        add(&digits[--count], 1);
    return *this;
}

Text& Text::addHex(unsigned long long value)
{
    char digits[16];
    int count = 0;
    // Lowercase with no leading zeros: 255 gives 0xff, and 0 gives 0x0.
    do {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0 && count < 16);
    add("0x");
    while (count > 0)
        add(&digits[--count], 1);
    return *this;
}

LocalTime localTimeNow()
{
    struct timespec now;
    std::memset(&now, 0, sizeof(now));
    clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
    // Integer division truncates towards zero, so a negative remainder is moved into the previous
    // day: -1 second gives days -1 and rest 86399, that is 1969-12-31 23:59:59.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime time;
    civilFromDays(days, &time.year, &time.month, &time.day);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest % 3600 / 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

long currentThreadId()
{
    // Linux thread id from the raw system call; on the main thread it equals the process id, which
    // writeReport uses to mark the main thread.
    return static_cast<long>(syscall(SYS_gettid));
}

void currentThreadName(char* name, std::size_t size)
{
    if (size == 0)
        return;
    // PR_GET_NAME writes up to 16 bytes; the zeroed 17th keeps the buffer terminated, and on
    // failure the name is empty.
    char buffer[17];
    std::memset(buffer, 0, sizeof(buffer));
    if (prctl(PR_GET_NAME, buffer, 0, 0, 0) != 0)
        buffer[0] = '\0';
    std::size_t i = 0;
    // Copies at most size - 1 characters, so name is always terminated.
    for (; i + 1 < size && buffer[i] != '\0'; ++i)
        name[i] = buffer[i];
    name[i] = '\0';
}

const char* signalName(int signo)
{
    switch (signo) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGTRAP: return "SIGTRAP (trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    default: return "unknown signal";
    }
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this check, a zero-byte write would loop forever.
        if (written == 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeReport(int fd, const char* program, int signo, const siginfo_t* info, void* context)
{
    bool ok = true;
    Text text;
    text.add("Crash report\nProgram: ").add(program).add("\n");
    text.add("Signal: ").addNumber(signo).add(" ").add(signalName(signo));
    if (info) {
        text.add(", code ").addNumber(info->si_code);
        // For these signals, si_addr holds the address tied to the fault.
        if (signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL || signo == SIGTRAP)
            text.add(", address ").addHex(reinterpret_cast<unsigned long long>(info->si_addr));
        // A code of zero or less marks a signal sent from user space, such as by kill or raise,
        // where si_pid names the sender.
        if (info->si_code <= 0)
            text.add(", sent by process ").addNumber(info->si_pid);
    }
    text.add("\n");
#if defined(__x86_64__)
    // The instruction pointer is read only on x86-64, from the saved register set.
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        text.add("Instruction pointer: ").addHex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]));
        text.add("\n");
    }
#else
    (void)context;
#endif
    const long pid = static_cast<long>(getpid());
    const long tid = currentThreadId();
    char name[17];
    currentThreadName(name, sizeof(name));
    text.add("Process: ").addNumber(pid).add("\n");
    text.add("Faulting thread: ").addNumber(tid).add(" \"").add(name).add("\"");
    if (tid == pid)
        text.add(" (main thread)");
    text.add("\n");
    const LocalTime now = localTimeNow();
    text.add("Time: ").addNumber(now.year, 4, '0').add("-").addNumber(now.month, 2, '0').add("-")
        .addNumber(now.day, 2, '0').add(" ").addNumber(now.hour, 2, '0').add(":")
        .addNumber(now.minute, 2, '0').add(":").addNumber(now.second, 2, '0').add("\n");
    text.add("Backtrace:\n");
    // The write comes first in the && so it happens whatever ok holds, and any failure makes ok
    // false. Text stops at 1023 characters, so a very long program name shortens the header.
    ok = writeAll(fd, text.data, text.length) && ok;

    void* frames[128];
    // The backtrace lines go straight to fd, not through Text, so the buffer limit does not cut
    // them; backtrace_symbols_fd reports no errors, so ok covers only the two writeAll calls.
    const int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
    ok = writeAll(fd, "End of report\n", 14) && ok;
    return ok;
}

} // namespace crash
} // namespace platform
