// The GUI thread's request for prompt wake-ups: on a kernel with per-thread
// time slices the thread gets a shorter slice than a worker's, keeps its
// policy and nice value, and the threads it starts afterwards (the worker
// pool among them) keep the normal slice. A thread the user put under another
// policy is left as it is.

#include <QtTest>

#include <functional>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "ThreadLatency.h"

namespace {

// The calling thread's time slice in ns as the kernel reports it, or -1.
qint64 ownSliceNs()
{
    QFile file(QStringLiteral("/proc/thread-self/sched"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("se.slice")) {
            bool ok = false;
            const qint64 value = line.mid(line.indexOf(':') + 1).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

int ownNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

// Linux 6.12 brought per-thread slices for the normal policy.
bool kernelHasThreadSlices()
{
    utsname name {};
    if (uname(&name) != 0)
        return false;
    int major = 0, minor = 0;
    if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 12);
}

// Runs body on a thread of its own, so the test's thread keeps its settings.
void onOwnThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

} // namespace

class TstThreadLatency : public QObject
{
    Q_OBJECT

private slots:
    void shorterSliceForTheCallerOnly();
    void otherPolicyIsLeftAlone();
};

void TstThreadLatency::shorterSliceForTheCallerOnly()
{
    if (!kernelHasThreadSlices())
        QSKIP("this kernel has no per-thread time slices");
    qint64 normalSlice = -1, callerSlice = -1, childSlice = -1;
    int niceBefore = 0, niceAfter = 0, policyAfter = -1;
    bool granted = false;
    onOwnThread([&] {
        normalSlice = ownSliceNs();
        // A nice value of its own, which the request must keep.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 3);
        niceBefore = ownNice();
        granted = platform::preferPromptWakeUps();
        callerSlice = ownSliceNs();
        niceAfter = ownNice();
        policyAfter = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        std::thread child([&] { childSlice = ownSliceNs(); });
        child.join();
    });
    QVERIFY(normalSlice > 0);
    QVERIFY(granted);
    QVERIFY2(callerSlice > 0 && callerSlice <= normalSlice / 4,
             qPrintable(QStringLiteral("slice %1 ns, normal %2 ns").arg(callerSlice).arg(normalSlice)));
    QCOMPARE(policyAfter, int(SCHED_OTHER));
    QCOMPARE(niceBefore, 3);
    QCOMPARE(niceAfter, niceBefore);
    QCOMPARE(childSlice, normalSlice);
}

void TstThreadLatency::otherPolicyIsLeftAlone()
{
    bool granted = true;
    int policyAfter = -1;
    qint64 sliceBefore = -1, sliceAfter = -2;
    onOwnThread([&] {
        sched_param param {};
        QCOMPARE(sched_setscheduler(0, SCHED_BATCH, &param), 0);
        sliceBefore = ownSliceNs();
        granted = platform::preferPromptWakeUps();
        policyAfter = sched_getscheduler(0);
        sliceAfter = ownSliceNs();
    });
    QVERIFY(!granted);
    QCOMPARE(policyAfter, int(SCHED_BATCH));
    QCOMPARE(sliceAfter, sliceBefore);
}

QTEST_GUILESS_MAIN(TstThreadLatency)
#include "tst_threadlatency.moc"
