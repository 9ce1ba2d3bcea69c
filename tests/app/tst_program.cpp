// The real program started headless and closed through its ordinary end:
// exit code 0, no sanitizer report and nothing on the standard output.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void startAndClose_data();
    void startAndClose();
};

void TestProgram::startAndClose_data()
{
    QTest::addColumn<bool>("configReadable");
    QTest::newRow("shipped config.xml") << true;
    QTest::newRow("config.xml unreadable") << false;
}

void TestProgram::startAndClose()
{
    QFETCH(bool, configReadable);
    QTemporaryDir appData;
    QVERIFY(appData.isValid());
    const QString settingsFolder = QDir(appData.path()).filePath(QStringLiteral("VELMORA Device Config Tool"));
    const QString configPath = QDir(settingsFolder).filePath(QStringLiteral("config.xml"));
    if (!configReadable)
        QVERIFY(QDir().mkpath(configPath)); // a folder in its place

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("APPDATA"), appData.path());
    environment.insert(QStringLiteral("HOME"), appData.path());
    environment.insert(QStringLiteral("DCT_QUIT_AFTER_MS"), QStringLiteral("3000"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(appData.path());
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/DeviceConfigTool"), QStringList());
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    const bool finished = program.waitForFinished(120000);
    if (!finished) {
        program.kill();
        program.waitForFinished();
    }
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(finished, errors.constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
    for (const char* marker : {"Sanitizer", "runtime error:", "MiniDumper"})
        QVERIFY2(!errors.contains(marker), errors.constData());
    // An ordinary run writes no debug lines: diagnostics are off by default.
    const QByteArray output = program.readAllStandardOutput();
    QVERIFY2(output.isEmpty(), output.constData());

    if (configReadable) {
        // The shipped file was copied into the settings folder and read there.
        QFile copy(configPath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/config.xml"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), shipped.readAll());
    }
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
