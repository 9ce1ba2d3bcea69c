#ifndef FATALSIGNALS_H
#define FATALSIGNALS_H

#include <csignal>
#include <cstddef>

// Linux stand-in for an unhandled-exception filter: one handler for the
// signals that end a process by a fault (segmentation fault, bus error,
// floating-point error, illegal instruction, abort, trap, bad system call).
namespace platform {

using FatalSignalHandler = void (*)(int signo, siginfo_t* info, void* context);

// Installs the handler for every fatal signal, on an alternate stack on the
// calling thread so that a stack overflow is still reported. Keeps the
// actions it replaces. Also warms up what the handler needs later (the
// unwinder, the local time offset), so that the handler itself only makes
// async-signal-safe calls.
void installFatalSignalHandler(FatalSignalHandler handler);
// Puts the replaced actions back.
void removeFatalSignalHandler();
// From inside the handler: gives the signal its previous action and raises
// it again once the handler returns, as if the handler had not been there.
void declineFatalSignal(int signo);

// An alternate signal stack for the calling thread while the object lives,
// so that a stack overflow on that thread is reported too.
class ThreadSignalStack
{
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* m_stack = nullptr;
};

// Async-signal-safe helpers for the handler: no allocation, no locks.
namespace crash {

// A fixed text buffer; appends are cut at its capacity.
struct Text {
    char data[1024];
    std::size_t length = 0;

    Text() { data[0] = '\0'; }
    Text& add(const char* text);
    Text& add(const char* text, std::size_t count);
    // Decimal, padded on the left with pad to at least width characters.
    Text& addNumber(long long value, int width = 0, char pad = ' ');
    Text& addHex(unsigned long long value);
    const char* c_str() const { return data; }
};

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// The local time now, from the clock and the offset to UTC taken when the
// handler was installed.
LocalTime localTimeNow();
long currentThreadId();
// The calling thread's name (at most 15 characters), empty when unknown.
void currentThreadName(char* name, std::size_t size);
const char* signalName(int signo);
// Writes all bytes, retrying after interruptions; false on a write error.
bool writeAll(int fd, const char* data, std::size_t size);
// The report: program, signal, code and address, process and faulting
// thread, time and the backtrace. False when a write failed.
bool writeReport(int fd, const char* program, int signo, const siginfo_t* info, void* context);

} // namespace crash
} // namespace platform

#endif // FATALSIGNALS_H
