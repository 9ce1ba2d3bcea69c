// A child process for the crash-dump tests: installs the crash dumper as the
// program does and then fails in the way its argument names.

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "MiniDumper.h"

namespace {

void printThreadId()
{
    std::printf("tid=%ld\n", static_cast<long>(syscall(SYS_gettid)));
    std::fflush(stdout);
}

// A genuine fault: a write to a page without access rights.
void segmentationFault()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::_Exit(3);
    *static_cast<volatile int*>(page) = 1;
}

int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    auto* dumper = new MiniDumper(true, 0);

    if (mode == "segv") {
        printThreadId();
        segmentationFault();
    } else if (mode == "abort") {
        printThreadId();
        std::abort();
    } else if (mode == "fpe") {
        printThreadId();
        std::raise(SIGFPE);
    } else if (mode == "overflow") {
        printThreadId();
        return recurse(0);
    } else if (mode == "thread") {
        std::thread worker([] {
            pthread_setname_np(pthread_self(), "crasher");
            printThreadId();
            segmentationFault();
        });
        worker.join();
    } else if (mode == "two-threads") {
        std::thread first([] { segmentationFault(); });
        std::thread second([] { segmentationFault(); });
        first.join();
        second.join();
    } else if (mode == "declined") {
        delete dumper;
        dumper = nullptr;
        printThreadId();
        segmentationFault();
    }
    delete dumper;
    return 0;
}
