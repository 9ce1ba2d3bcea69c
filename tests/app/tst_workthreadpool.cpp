// The worker pool: priority tasks first, each queue in arrival order, the
// last idle worker first, and a shutdown with queued and running tasks: a
// task the pool drops has its cancel path run instead, once.

#include <QStringList>
#include <QThread>
#include <QVector>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "WorkThreadPool.h"

namespace {

// Standard primitives throughout, so that ThreadSanitizer sees every hand-over.
class Semaphore
{
public:
    // Adds n permits under the lock and wakes every waiter, not just one, because a tryAcquire may
    // be waiting for several permits at once and a single wake could reach a waiter that still
    // cannot proceed.
    void release(int n = 1)
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_count += n;
        m_condition.notify_all();
    }
    void acquire()
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        // The predicate form re-checks the count after each wake-up, so a spurious wake never
        // takes a permit that is not there; the count therefore never drops below zero.
        m_condition.wait(locker, [this] { return m_count > 0; });
        --m_count;
    }
    // Takes n permits together or none: with a count of 1 and n of 2 it waits the full timeout,
    // returns false and leaves the count at 1.
    bool tryAcquire(int n, int timeoutMs)
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        if (!m_condition.wait_for(locker, std::chrono::milliseconds(timeoutMs), [this, n] { return m_count >= n; }))
            return false;
        m_count -= n;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_count = 0;
};

// What the tasks of one test share. Every task argument points to a Job.
// Plain vectors: copies handed to the test thread are deep, never shared
// with the lists the workers append to.
struct Journal {
    // Guards all three vectors; started and threads are always appended together under it, so
    // index i of each refers to the same task, which threadOf relies on.
    std::mutex mutex;
    std::vector<QString> started;
    std::vector<QString> finished;
    std::vector<QThread*> threads;
};

struct Job {
    Journal* journal = nullptr;
    QString name;
    // When set, the task blocks until the test releases it.
    Semaphore* gate = nullptr;
    // Released once the task's start is in the journal, so a test that acquired it can read the
    // entry and knows a worker is occupied.
    Semaphore* running = nullptr;
};

// Records the start, signals running, blocks on gate if one is set, then records the finish. The
// start is logged before running is released so that a waiting test always sees it.
void recordTask(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    {
        std::lock_guard<std::mutex> locker(job->journal->mutex);
        job->journal->started.push_back(job->name);
        job->journal->threads.push_back(QThread::currentThread());
    }
    if (job->running)
        job->running->release();
    if (job->gate)
        job->gate->acquire();
    std::lock_guard<std::mutex> locker(job->journal->mutex);
    job->journal->finished.push_back(job->name);
}

void countTask(void* argument)
{
    // Atomic because several workers increment the same counter; a plain int could lose some of
    // the 20000 increments.
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
}

// The cancel path of recordTask: notes the job as dropped, on the calling thread.
void recordCancel(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    std::lock_guard<std::mutex> locker(job->journal->mutex);
    // The "cancel " prefix puts drops in the same ordered started list as real starts, and the
    // thread entry keeps both vectors index-aligned.
    job->journal->started.push_back(QStringLiteral("cancel ") + job->name);
    job->journal->threads.push_back(QThread::currentThread());
}

QStringList toList(const std::vector<QString>& names)
{
    QStringList list;
    for (const QString& name : names)
        list.append(name);
    return list;
}

QStringList startedOf(Journal& journal)
{
    // Copies under the lock, because workers may still be appending while the test reads.
    std::lock_guard<std::mutex> locker(journal.mutex);
    return toList(journal.started);
}

QStringList finishedOf(Journal& journal)
{
    std::lock_guard<std::mutex> locker(journal.mutex);
    return toList(journal.finished);
}

// Returns the thread of the first started entry with that name, or nullptr when no such task has
// started yet.
QThread* threadOf(Journal& journal, const QString& name)
{
    std::lock_guard<std::mutex> locker(journal.mutex);
    for (std::size_t i = 0; i < journal.started.size(); ++i) {
        if (journal.started[i] == name)
            return journal.threads[i];
    }
    return nullptr;
}

} // namespace

class TestWorkThreadPool : public QObject
{
    Q_OBJECT
private slots:
    void workerCount_data();
    void workerCount();
    void neverFewerThanTwoWorkers();
    void priorityFirstThenArrivalOrder();
    void lastIdleWorkerFirst();
    void everyTaskRunsUnderLoad();
    void shutdownDropsQueuedAndFinishesRunning();
    void shutdownWithIdleWorkersEndsThem();
    void submitAfterShutdownDoesNothing();
    void shutdownCancelsEachQueuedTask();
    void submitAfterShutdownCancels();
};

// The rows expect a requested count of 0 or below to give twice the processor count plus two (4
// gives 10, 8 gives 18), 2 when the count is unknown or zero, and a positive request as given but
// never below 2 (1 gives 2, 3 gives 3).
void TestWorkThreadPool::workerCount_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("ideal");
    QTest::addColumn<int>("expected");
    QTest::newRow("default, 4 processors") << 0 << 4 << 10;
    QTest::newRow("default, 1 processor") << 0 << 1 << 4;
    QTest::newRow("default, count unknown") << 0 << -1 << 2;
    QTest::newRow("default, count zero") << 0 << 0 << 2;
    QTest::newRow("one requested") << 1 << 8 << 2;
    QTest::newRow("negative requested") << -3 << 8 << 18;
    QTest::newRow("three requested") << 3 << 8 << 3;
}

void TestWorkThreadPool::workerCount()
{
    QFETCH(int, requested);
    QFETCH(int, ideal);
    QFETCH(int, expected);
    QCOMPARE(WorkThreadPool::workerCount(requested, ideal), expected);
}

void TestWorkThreadPool::neverFewerThanTwoWorkers()
{
    // With a single worker, a task waiting for a second task would hang.
    WorkThreadPool pool(1);
    QCOMPARE(pool.threadCount(), 2);
    // Workers start asynchronously; waiting until both are idle keeps the first submit from racing
    // their start.
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 2, 10000);

    Journal journal;
    Semaphore gate;
    Semaphore running;
    Job waiting{&journal, QStringLiteral("waiting"), &gate, &running};
    Job other{&journal, QStringLiteral("other"), nullptr, nullptr};
    pool.submit(&recordTask, &waiting);
    // "waiting" now holds one worker behind a closed gate, so "other" can only finish if a second
    // worker runs it.
    QVERIFY(running.tryAcquire(1, 10000));
    pool.submit(&recordTask, &other);
    QTRY_VERIFY_WITH_TIMEOUT(finishedOf(journal).contains(QStringLiteral("other")), 10000);
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(finishedOf(journal).size(), 2, 10000);
}

void TestWorkThreadPool::priorityFirstThenArrivalOrder()
{
    WorkThreadPool pool(2);
    Journal journal;
    Semaphore gateA;
    Semaphore gateB;
    Semaphore running;
    Job blockA{&journal, QStringLiteral("blockA"), &gateA, &running};
    Job blockB{&journal, QStringLiteral("blockB"), &gateB, &running};
    pool.submit(&recordTask, &blockA);
    pool.submit(&recordTask, &blockB);
    // Both blockers have started, so every worker is busy and the five submits below must queue
    // instead of being taken.
    QVERIFY(running.tryAcquire(2, 10000));
    QCOMPARE(pool.idleWorkerCount(), 0);

    // Every worker busy: these queue.
    QVector<Job*> queued;
    const QList<QPair<QString, bool>> order = {
        {QStringLiteral("n1"), false}, {QStringLiteral("n2"), false}, {QStringLiteral("p1"), true},
        {QStringLiteral("n3"), false}, {QStringLiteral("p2"), true},
    };
    for (const auto& item : order) {
        // On the heap so each Job outlives its queued task; they are freed only once all of them
        // have finished.
        auto* job = new Job{&journal, item.first, nullptr, nullptr};
        queued.append(job);
        pool.submit(&recordTask, job, item.second);
    }
    QCOMPARE(pool.queuedTaskCount(), 5);

    // One worker goes on alone, so the start order is the queue order.
    gateA.release();
    // Six finishes: blockA plus the five queued tasks, all run one after another by blockA's
    // worker while blockB stays held.
    QTRY_COMPARE_WITH_TIMEOUT(finishedOf(journal).size(), 6, 10000);
    // mid(2) skips the two blockers. The expected order shows priority tasks first, and each queue
    // in arrival order.
    QCOMPARE(startedOf(journal).mid(2),
             QStringList({QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("n1"),
                          QStringLiteral("n2"), QStringLiteral("n3")}));
    gateB.release();
    QTRY_COMPARE_WITH_TIMEOUT(finishedOf(journal).size(), 7, 10000);
    // The pool must be idle before the jobs are deleted and the pool is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 2, 10000);
    qDeleteAll(queued);
}

void TestWorkThreadPool::lastIdleWorkerFirst()
{
    WorkThreadPool pool(3);
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 3, 10000);
    Journal journal;
    Semaphore gates[3];
    Semaphore running;
    // Default-constructed and then assigned, since each one needs its own gate.
    Job blockers[3];
    for (int i = 0; i < 3; ++i) {
        blockers[i] = Job{&journal, QStringLiteral("block%1").arg(i), &gates[i], &running};
        pool.submit(&recordTask, &blockers[i]);
    }
    QVERIFY(running.tryAcquire(3, 10000));
    QVector<QThread*> workerOf;
    for (int i = 0; i < 3; ++i)
        workerOf.append(threadOf(journal, QStringLiteral("block%1").arg(i)));
    QVERIFY(!workerOf.contains(nullptr));

    // Release them in the order 1, 0, 2, each back on the idle stack before
    // the next: worker of block2 is then on top, then that of block0.
    const int releaseOrder[3] = {1, 0, 2};
    // Each release waits until the idle count has grown, so the workers return in the order 1, 0,
    // 2 and the worker of block2 ends up on top.
    for (int k = 0; k < 3; ++k) {
        gates[releaseOrder[k]].release();
        QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), k + 1, 10000);
    }

    Job next{&journal, QStringLiteral("next"), nullptr, &running};
    Semaphore holdGate;
    Job hold{&journal, QStringLiteral("hold"), &holdGate, &running};
    pool.submit(&recordTask, &hold);
    // hold must have started before next is submitted; otherwise both could race for the same idle
    // worker.
    QVERIFY(running.tryAcquire(1, 10000));
    pool.submit(&recordTask, &next);
    QVERIFY(running.tryAcquire(1, 10000));
    QCOMPARE(threadOf(journal, QStringLiteral("hold")), workerOf.at(2));
    // With hold's worker taken from the top, next gets the one below it: block0's.
    QCOMPARE(threadOf(journal, QStringLiteral("next")), workerOf.at(0));
    holdGate.release();
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 3, 10000);
}

void TestWorkThreadPool::everyTaskRunsUnderLoad()
{
    // Tasks submitted while workers are finishing are never left queued
    // with a worker asleep.
    WorkThreadPool pool(2);
    std::atomic<int> count{0};
    const int total = 20000;
    for (int i = 0; i < total; ++i)
        pool.submit(&countTask, &count, i % 7 == 0);
    QTRY_COMPARE_WITH_TIMEOUT(count.load(), total, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 2, 10000);
    // Nothing is left queued once both workers are idle; a task stranded with a worker asleep
    // would fail here.
    QCOMPARE(pool.queuedTaskCount(), 0);
}

void TestWorkThreadPool::shutdownDropsQueuedAndFinishesRunning()
{
    // On the heap so it can be deleted only after waitForDone has returned.
    auto* pool = new WorkThreadPool(2);
    Journal journal;
    Semaphore gate;
    Semaphore running;
    Job runA{&journal, QStringLiteral("runA"), &gate, &running};
    Job runB{&journal, QStringLiteral("runB"), &gate, &running};
    Job queuedN{&journal, QStringLiteral("queuedN"), nullptr, nullptr};
    Job queuedP{&journal, QStringLiteral("queuedP"), nullptr, nullptr};
    pool->submit(&recordTask, &runA);
    pool->submit(&recordTask, &runB);
    QVERIFY(running.tryAcquire(2, 10000));
    pool->submit(&recordTask, &queuedN);
    pool->submit(&recordTask, &queuedP, true);

    // The test expects the queue to empty at once while the two running tasks keep their worker
    // until the gate opens.
    pool->shutdown();
    QVERIFY(pool->isStopping());
    QCOMPARE(pool->queuedTaskCount(), 0);
    gate.release(2);
    pool->waitForDone();

    QStringList finished = finishedOf(journal);
    // Sorted because the two workers may finish in either order.
    finished.sort();
    QCOMPARE(finished, QStringList({QStringLiteral("runA"), QStringLiteral("runB")}));
    // Only the runners are recorded: the dropped tasks had no cancel path and leave no trace.
    QCOMPARE(startedOf(journal).size(), 2);
    delete pool;
}

void TestWorkThreadPool::shutdownWithIdleWorkersEndsThem()
{
    WorkThreadPool pool(4);
    QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkerCount(), 4, 10000);
    pool.shutdown();
    // Checked right after shutdown, without waiting: idle workers are expected to be gone at once.
    QCOMPARE(pool.idleWorkerCount(), 0);
    // Returns only once every worker has ended; the bound is ctest's.
    pool.waitForDone();
}

void TestWorkThreadPool::submitAfterShutdownDoesNothing()
{
    WorkThreadPool pool(2);
    pool.shutdown();
    pool.waitForDone();
    std::atomic<int> count{0};
    // submit still returns true after shutdown, yet the task is neither queued nor run.
    QVERIFY(pool.submit(&countTask, &count));
    QVERIFY(pool.submit(&countTask, &count, true));
    QCOMPARE(pool.queuedTaskCount(), 0);
    QCOMPARE(count.load(), 0);
}

void TestWorkThreadPool::shutdownCancelsEachQueuedTask()
{
    WorkThreadPool pool(2);
    Journal journal;
    Semaphore gate;
    Semaphore running;
    Job runA{&journal, QStringLiteral("runA"), &gate, &running};
    Job runB{&journal, QStringLiteral("runB"), &gate, &running};
    // These two run normally, so their cancel path must never fire; started therefore ends at 6
    // entries, not 8.
    pool.submit(&recordTask, &runA, false, &recordCancel);
    pool.submit(&recordTask, &runB, false, &recordCancel);
    QVERIFY(running.tryAcquire(2, 10000));
    Job n1{&journal, QStringLiteral("n1")};
    Job p1{&journal, QStringLiteral("p1")};
    Job n2{&journal, QStringLiteral("n2")};
    Job p2{&journal, QStringLiteral("p2")};
    Job plain{&journal, QStringLiteral("plain")};
    pool.submit(&recordTask, &n1, false, &recordCancel);
    pool.submit(&recordTask, &p1, true, &recordCancel);
    pool.submit(&recordTask, &n2, false, &recordCancel);
    // Dropped at shutdown without any entry, because it has no cancel path.
    pool.submit(&recordTask, &plain);   // nothing to settle
    pool.submit(&recordTask, &p2, true, &recordCancel);

    // The cancel paths run on the stopping thread, before shutdown returns,
    // in the order the tasks would have run; the running tasks finish.
    pool.shutdown();
    // Cancels come priority first and then normal, each in arrival order: the order the tasks
    // would have run in.
    QCOMPARE(startedOf(journal).mid(2), QStringList({QStringLiteral("cancel p1"), QStringLiteral("cancel p2"),
                                                     QStringLiteral("cancel n1"), QStringLiteral("cancel n2")}));
    // The cancel path runs on the thread that called shutdown, here the test's thread.
    QCOMPARE(threadOf(journal, QStringLiteral("cancel n1")), QThread::currentThread());
    gate.release(2);
    pool.waitForDone();
    QStringList finished = finishedOf(journal);
    finished.sort();
    QCOMPARE(finished, QStringList({QStringLiteral("runA"), QStringLiteral("runB")}));
    QCOMPARE(startedOf(journal).size(), 6);
}

void TestWorkThreadPool::submitAfterShutdownCancels()
{
    WorkThreadPool pool(2);
    pool.shutdown();
    pool.waitForDone();
    Journal journal;
    Job normal{&journal, QStringLiteral("normal")};
    Job priority{&journal, QStringLiteral("priority")};
    // After shutdown the cancel path runs at once on the caller, in submission order, and submit
    // still returns true.
    QVERIFY(pool.submit(&recordTask, &normal, false, &recordCancel));
    QVERIFY(pool.submit(&recordTask, &priority, true, &recordCancel));
    QCOMPARE(pool.queuedTaskCount(), 0);
    QCOMPARE(startedOf(journal), QStringList({QStringLiteral("cancel normal"), QStringLiteral("cancel priority")}));
    QVERIFY(finishedOf(journal).isEmpty());
}

// Needs no GUI: only the pool, threads and the test's own synchronisation primitives are used.
QTEST_GUILESS_MAIN(TestWorkThreadPool)
#include "tst_workthreadpool.moc"
