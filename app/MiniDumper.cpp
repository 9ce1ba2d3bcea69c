#include "MiniDumper.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "FatalSignals.h"

namespace {

using platform::crash::Text;

const std::size_t kPathSize = 4096;

std::atomic<MiniDumper*> g_dumper{nullptr};
// The thread writing a dump (0: none): one writer at a time.
std::atomic<long> g_writer{0};
bool g_debugOutput = false;
char g_programPath[kPathSize];
char g_programFolder[kPathSize];
char g_programName[kPathSize];

void copyText(char* target, const char* source, std::size_t count)
{
    if (count >= kPathSize)
        count = kPathSize - 1;
    std::memcpy(target, source, count);
    target[count] = '\0';
}

// Program folder (with its trailing slash) and the program's file name
// without the part from its last dot.
void readProgramPath()
{
    char path[kPathSize];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        g_programPath[0] = g_programFolder[0] = '\0';
        copyText(g_programName, "program", 7);
        return;
    }
    path[length] = '\0';
    copyText(g_programPath, path, static_cast<std::size_t>(length));
    const char* slash = std::strrchr(path, '/');
    const std::size_t folderLength = slash ? static_cast<std::size_t>(slash - path + 1) : 0;
    copyText(g_programFolder, path, folderLength);
    const char* name = path + folderLength;
    const char* dot = std::strrchr(name, '.');
    copyText(g_programName, name, dot ? static_cast<std::size_t>(dot - name) : std::strlen(name));
}

void debugMessage(const Text& message)
{
    if (!g_debugOutput)
        return;
    Text out;
    out.add("-----------MiniDumper-----------\n").add(message.c_str()).add("\n");
    platform::crash::writeAll(STDERR_FILENO, out.data, out.length);
}

[[noreturn]] void endProcess(int signo)
{
    // A crash must never look like a clean exit to whoever started us.
    _exit(128 + signo);
}

void unhandledExceptionFilter(int signo, siginfo_t* info, void* context)
{
    if (!g_dumper.load()) {
        platform::declineFatalSignal(signo);
        return;
    }

    // One writer at a time: a second failing thread waits for the first,
    // which ends the process. The writer failing again inside the handler
    // ends it at once.
    const long self = platform::crash::currentThreadId();
    long expected = 0;
    if (!g_writer.compare_exchange_strong(expected, self)) {
        if (expected == self)
            endProcess(signo);
        for (;;) {
            const struct timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }

    const platform::crash::LocalTime now = platform::crash::localTimeNow();
    Text path;
    path.add(g_programFolder).add(g_programName).add("_").addNumber(now.year, 4, ' ').add("_")
        .addNumber(now.month, 2, '0').add("_").addNumber(now.day, 2, '0').add("_")
        .addNumber(now.hour, 2, '0').add("_").addNumber(now.minute, 2, '0').add("_")
        .addNumber(now.second, 2, '0').add(".dmp");

    // Never through a link planted at the (predictable) name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int error = errno;
        Text message;
        message.add("Failed to create the mini-dump file '").add(path.c_str()).add("' (error ")
            .addNumber(error).add(")");
        debugMessage(message);
        endProcess(signo);
    }
    const bool written = platform::crash::writeReport(fd, g_programPath, signo, info, context);
    const int error = errno;
    close(fd);
    if (!written) {
        Text message;
        message.add("Failed to save the mini-dump file to '").add(path.c_str()).add("' (error ")
            .addNumber(error).add(")");
        debugMessage(message);
    }
    endProcess(signo);
}

} // namespace

MiniDumper::MiniDumper(bool debugOutput, int)
{
    g_debugOutput = debugOutput;
    readProgramPath();
    g_dumper.store(this);
    platform::installFatalSignalHandler(&unhandledExceptionFilter);
}

MiniDumper::~MiniDumper()
{
    // A later failure is declined and takes its default course.
    g_dumper.store(nullptr);
    platform::removeFatalSignalHandler();
}

const char* MiniDumper::ProgramFolder()
{
    return g_programFolder;
}

const char* MiniDumper::ProgramName()
{
    return g_programName;
}
