// A canary for the ThreadSanitizer settings the tests run with (TSAN_OPTIONS
// and tests/tsan.supp, set by dct_add_test): they keep Qt's own noise out, and
// must never hide a race of our own. The race here is one our code could
// have: a worker assigns a device's text field while the sort-key threads of
// a long column read it through the table model. Run in a child process of
// this program under the very settings this test got, it must end in a
// ThreadSanitizer report through the key threads and a non-zero exit; the same
// work with the worker ended before the sort must end clean. Built without
// ThreadSanitizer, the test is skipped.

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <thread>

#include "CheckBoxTableModel.h"
#include "TableTestSupport.h"
#include "TableViewSortProxy.h"

#if defined(__SANITIZE_THREAD__)
#define DCT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DCT_THREAD_SANITIZER 1
#endif
#endif

namespace {

// The streams page's table shows the stream encoding, a text field the
// streams jobs assign.
constexpr int kStreamsPage = 7;
constexpr int kEncodingTitle = 177;
// Above the length from which a column's keys are made by several threads.
constexpr int kRows = 2400;
constexpr int kSorts = 3;
const char kChildOption[] = "--race-child";

// The child's work: a streams table of kRows devices sorted by encoding
// kSorts times, each sort making every key again, while a worker assigns the
// devices' encoding texts (racy) or after it did and was joined (ordered).
int runChild(bool racy)
{
    TableTestEnv env;
    if (!env.isValid())
        return 2;
    QList<DeviceInfo*> devices;
    for (int i = 0; i < kRows; ++i)
        devices << makeDevice();
    QObject owner;
    auto* model = new CheckBoxTableModel(&owner, kStreamsPage, 0);
    model->setDeviceList(devices);
    TableViewSortProxy* proxy = model->sortProxy();
    const int column = model->columnTitles().indexOf(kEncodingTitle);
    if (column < 0)
        return 3;

    // Each value a text of its own, as a job makes it from a device's reply:
    // the text it replaces is freed.
    std::atomic<bool> stop{false};
    auto assign = [&](int rounds) {
        for (int round = 0; round < rounds || (rounds == 0 && !stop.load()); ++round) {
            for (int i = 0; i < devices.size(); ++i)
                devices[i]->streamEncodeText = QStringLiteral("H.26%1").arg(4 + (i + round) % 2);
        }
    };
    std::thread worker;
    if (racy) {
        worker = std::thread(assign, 0);
    } else {
        std::thread once(assign, 2);
        once.join();
    }
    for (int sort = 0; sort < kSorts; ++sort) {
        // A changed row's keys are made again by the next sort.
        for (DeviceInfo* device : qAsConst(devices))
            model->refreshDevice(device);
        model->flushRefreshes();
        proxy->sort(column, sort % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    stop.store(true);
    if (worker.joinable())
        worker.join();
    model->clearRows();
    qDeleteAll(devices);
    return 0;
}

} // namespace

class TestRaceCanary : public QObject
{
    Q_OBJECT
private slots:
    void ourRaceIsReported_data();
    void ourRaceIsReported();
};

void TestRaceCanary::ourRaceIsReported_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("racy");
    QTest::newRow("worker assigns while the key threads read") << QStringLiteral("racy") << true;
    QTest::newRow("worker joined before the sort") << QStringLiteral("ordered") << false;
}

void TestRaceCanary::ourRaceIsReported()
{
#ifndef DCT_THREAD_SANITIZER
    QSKIP("built without ThreadSanitizer");
#else
    QFETCH(QString, mode);
    QFETCH(bool, racy);
    // The child inherits this process's environment: TSAN_OPTIONS as every
    // test gets it.
    QVERIFY2(qEnvironmentVariableIsSet("TSAN_OPTIONS"), "TSAN_OPTIONS is not set: run through ctest");
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(kChildOption), mode});
    child.start();
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    // A bound on failure only: the child sorts a few thousand rows under the sanitizer.
    QVERIFY2(child.waitForFinished(240000), "the child did not end");
    const QByteArray errors = child.readAllStandardError();
    const QString shown = QString::fromLocal8Bit(errors.left(6000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    if (racy) {
        QVERIFY2(errors.contains("WARNING: ThreadSanitizer: data race"), qPrintable(shown));
        // Reported through our own frames: the key threads that read the field.
        QVERIFY2(errors.contains("TableSortKey::TableSortKey"), qPrintable(shown));
        QVERIFY2(errors.contains("TableViewSortProxy::makeColumnKeys"), qPrintable(shown));
        QVERIFY2(child.exitCode() != 0, qPrintable(shown));
    } else {
        QVERIFY2(!errors.contains("ThreadSanitizer"), qPrintable(shown));
        QVERIFY2(child.exitCode() == 0, qPrintable(shown));
    }
#endif
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChildOption) == 0)
        return runChild(qstrcmp(argv[2], "racy") == 0);
    TestRaceCanary test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_racecanary.moc"
