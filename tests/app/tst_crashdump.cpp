// A fatal signal in a process with the crash dumper leaves a report named
// after the program and the local time in the program's folder, and the
// process ends with a non-zero exit code.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs a copy of the crash child, stored under fileName in folder.
struct ChildRun {
    // The tests expect a normal exit whose code encodes the signal, so status stays NormalExit and
    // exitCode carries 128 plus the signal number.
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = 0;
    qint64 pid = 0;
    // The kernel thread id the child prints as "tid=<n>" before it fails; it stays empty when the
    // mode prints nothing, as in "two-threads".
    QString threadId;
    QByteArray errors;
};

// The child is copied under fileName because the dump's name prefix follows the running program's
// file name; an existing copy is reused. It returns false when the copy fails, the child does not
// start within 30 s, or it does not end within 60 s, in which case it is killed first.
bool runChild(const QString& folder, const QString& fileName, const QString& mode, ChildRun* run)
{
    const QString program = QDir(folder).filePath(fileName);
    if (!QFile::exists(program)
        && !QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/app_crash_child"), program))
        return false;
    QProcess process;
    process.start(program, {mode});
    if (!process.waitForStarted(30000))
        return false;
    // The pid is read while the child still runs, because QProcess reports 0 once no process is
    // running.
    run->pid = process.processId();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    run->status = process.exitStatus();
    run->exitCode = process.exitCode();
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // When no line matches, captured(1) is an empty string, which the callers' isEmpty checks
    // catch.
    run->threadId = QRegularExpression(QStringLiteral("tid=(\\d+)")).match(out).captured(1);
    run->errors = process.readAllStandardError();
    return true;
}

QStringList dumps(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
}

} // namespace

class TestCrashDump : public QObject
{
    Q_OBJECT
private slots:
    void dumpOfFatalSignal_data();
    void dumpOfFatalSignal();
    void twoFailingThreadsWriteOneDump();
    void afterTheDumperIsGoneTheFailureIsDeclined();
    void dumpDoesNotFollowALink();
};

void TestCrashDump::dumpOfFatalSignal_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signo");
    QTest::addColumn<QString>("dumpPrefix");
    QTest::addColumn<bool>("mainThread");

    // dumpPrefix is the file name with only its last extension dropped: "crash.child" gives
    // "crash", "tool.v2.bin" gives "tool.v2", and a name without a dot stays whole.
    QTest::newRow("fault, name with a dot") << "crash.child" << "segv" << SIGSEGV << "crash" << true;
    QTest::newRow("fault, name without a dot") << "crashchild" << "segv" << SIGSEGV << "crashchild" << true;
    QTest::newRow("name with two dots") << "tool.v2.bin" << "segv" << SIGSEGV << "tool.v2" << true;
    QTest::newRow("abort") << "crashchild" << "abort" << SIGABRT << "crashchild" << true;
    QTest::newRow("arithmetic signal") << "crashchild" << "fpe" << SIGFPE << "crashchild" << true;
    // The child recurses until its stack runs out, which ends in SIGSEGV, and a dump is still
    // expected.
    QTest::newRow("stack overflow") << "crashchild" << "overflow" << SIGSEGV << "crashchild" << true;
    // The fault happens on a worker the child names "crasher": the report must give that name and
    // must not mark it as the main thread.
    QTest::newRow("fault on another thread") << "crashchild" << "thread" << SIGSEGV << "crashchild" << false;
}

void TestCrashDump::dumpOfFatalSignal()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mode);
    QFETCH(int, signo);
    QFETCH(QString, dumpPrefix);
    QFETCH(bool, mainThread);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The name carries whole seconds only, so the window is widened by 2 s on each side, and the
    // lower end also drops its milliseconds at the check below. For example, a before of
    // 10:00:05.700 compares as 10:00:05, so a stamp of 10:00:05 passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    ChildRun run;
    QVERIFY(runChild(folder.path(), fileName, mode, &run));
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    QCOMPARE(run.status, QProcess::NormalExit);
    // For example, SIGSEGV (11 on Linux) must give exit code 139.
    QCOMPARE(run.exitCode, 128 + signo);

    const QStringList found = dumps(folder.path());
    QCOMPARE(found.size(), 1);
    const QRegularExpressionMatch name = QRegularExpression(
        QStringLiteral("^%1_(\\d{4})_(\\d{2})_(\\d{2})_(\\d{2})_(\\d{2})_(\\d{2})\\.dmp$")
            .arg(QRegularExpression::escape(dumpPrefix))).match(found.first());
    QVERIFY2(name.hasMatch(), qPrintable(found.first()));
    const QDateTime stamp(QDate(name.captured(1).toInt(), name.captured(2).toInt(), name.captured(3).toInt()),
                          QTime(name.captured(4).toInt(), name.captured(5).toInt(), name.captured(6).toInt()));
    QVERIFY2(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after,
             qPrintable(stamp.toString(Qt::ISODate)));

    QFile dump(QDir(folder.path()).filePath(found.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(dump.readAll());
    QVERIFY2(report.contains(QStringLiteral("Signal: %1 ").arg(signo)), qPrintable(report));
    QVERIFY(!run.threadId.isEmpty());
    QVERIFY2(report.contains(QStringLiteral("Faulting thread: %1 ").arg(run.threadId)), qPrintable(report));
    QCOMPARE(report.contains(QStringLiteral("(main thread)")), mainThread);
    if (mainThread)
        QCOMPARE(run.threadId.toLongLong(), run.pid);
    else
        QVERIFY(report.contains(QStringLiteral("\"crasher\"")));
    QVERIFY(report.contains(QStringLiteral("Process: %1\n").arg(run.pid)));
    // A backtrace of at least the handler and the failing frames.
    const int trace = report.indexOf(QStringLiteral("Backtrace:\n"));
    QVERIFY(trace > 0);
    // At least four line ends from the heading to the end of the report; the heading and the
    // closing line are among them.
    QVERIFY(report.mid(trace).count(QLatin1Char('\n')) >= 4);
    QVERIFY(report.endsWith(QStringLiteral("End of report\n")));
}

void TestCrashDump::twoFailingThreadsWriteOneDump()
{
    QTemporaryDir folder;
    ChildRun run;
    QVERIFY(runChild(folder.path(), QStringLiteral("crashchild"), QStringLiteral("two-threads"), &run));
    QCOMPARE(run.status, QProcess::NormalExit);
    // Whichever thread faults first, both faults are SIGSEGV, so the code is the same either way.
    QCOMPARE(run.exitCode, 128 + SIGSEGV);
    const QStringList found = dumps(folder.path());
    QCOMPARE(found.size(), 1);
    QFile dump(QDir(folder.path()).filePath(found.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray report = dump.readAll();
    // One whole report, not two interleaved.
    QCOMPARE(report.count("Crash report"), 1);
    QVERIFY(report.endsWith("End of report\n"));
}

void TestCrashDump::afterTheDumperIsGoneTheFailureIsDeclined()
{
    QTemporaryDir folder;
    ChildRun run;
    QVERIFY(runChild(folder.path(), QStringLiteral("crashchild"), QStringLiteral("declined"), &run));
    // The failure takes its default course (or a sanitizer's): still never
    // a clean exit, and no dump.
    QVERIFY(run.status == QProcess::CrashExit || run.exitCode != 0);
    QVERIFY(dumps(folder.path()).isEmpty());
}

// A link planted where the dump will be written (the name is predictable)
// must not make the crash handler write through it into another file.
void TestCrashDump::dumpDoesNotFollowALink()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString victim = QDir(folder.path()).filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QDateTime start = QDateTime::currentDateTime();
    // Links cover every second from 2 s before start to 59 s after it, so the dump's timestamped
    // name hits a link as long as the child crashes inside that window, which the check after the
    // run confirms.
    for (int second = -2; second < 60; ++second) {
        const QString name = start.addSecs(second).toString(QStringLiteral("'crashchild_'yyyy_MM_dd_HH_mm_ss'.dmp'"));
        QVERIFY(QFile::link(victim, QDir(folder.path()).filePath(name)));
    }
    ChildRun run;
    QVERIFY(runChild(folder.path(), QStringLiteral("crashchild"), QStringLiteral("segv"), &run));
    QVERIFY(QDateTime::currentDateTime() < start.addSecs(58));   // the dump's name was one of the links
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 128 + SIGSEGV);
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The target file must still hold exactly what was written before the crash.
    QCOMPARE(file.readAll(), QByteArray("precious"));
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crashdump.moc"
