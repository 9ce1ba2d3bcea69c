// The language files that ship (dist/Language/) and the list of them in
// dist/config.xml are what Resource/make_languages.py writes from its tables,
// byte for byte: a file edited by hand, or left behind when the tables
// changed, shows here. The generator writes into a temporary folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The first line where two texts differ, for the failure message.
QString firstDifference(const QByteArray& shipped, const QByteArray& generated)
{
    const QList<QByteArray> a = shipped.split('\n');
    const QList<QByteArray> b = generated.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray left = a.value(i);
        const QByteArray right = b.value(i);
        if (left != right) {
            return QStringLiteral("line %1: shipped \"%2\", generator \"%3\"")
                .arg(i + 1)
                .arg(QString::fromUtf8(left.trimmed()), QString::fromUtf8(right.trimmed()));
        }
    }
    return QStringLiteral("same lines, different bytes");
}

} // namespace

class TestLanguageFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameFileNames();
    void sameBytes_data();
    void sameBytes();

private:
    QTemporaryDir m_out;
    QString m_dist;
};

void TestLanguageFiles::initTestCase()
{
    QVERIFY(m_out.isValid());
    m_dist = QStringLiteral(DCT_SOURCE_DIR "/dist");
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(QStringLiteral(DCT_PYTHON3),
                    {QStringLiteral(DCT_SOURCE_DIR "/Resource/make_languages.py"), QStringLiteral("--out"),
                     m_out.path()});
    QVERIFY2(generator.waitForStarted(), qPrintable(generator.errorString()));
    // A bound on a stuck interpreter; the generator takes well under a second.
    QVERIFY2(generator.waitForFinished(120000), "the generator did not finish");
    const QByteArray output = generator.readAll();
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0, output.constData());
}

// Every file the generator writes ships, and nothing else ships beside them.
void TestLanguageFiles::sameFileNames()
{
    const QStringList filters{QStringLiteral("*")};
    const QStringList shipped = QDir(m_dist + QStringLiteral("/Language")).entryList(filters, QDir::Files, QDir::Name);
    const QStringList generated =
        QDir(m_out.path() + QStringLiteral("/Language")).entryList(filters, QDir::Files, QDir::Name);
    QVERIFY(!generated.isEmpty());
    QCOMPARE(shipped, generated);
}

void TestLanguageFiles::sameBytes_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("config.xml") << QStringLiteral("config.xml");
    const QStringList generated = QDir(m_out.path() + QStringLiteral("/Language"))
                                      .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    for (const QString& name : generated)
        QTest::newRow(qPrintable(name)) << QStringLiteral("Language/") + name;
}

void TestLanguageFiles::sameBytes()
{
    QFETCH(QString, relative);
    bool shippedOk = false;
    bool generatedOk = false;
    const QByteArray shipped = readFile(m_dist + QLatin1Char('/') + relative, &shippedOk);
    const QByteArray generated = readFile(m_out.path() + QLatin1Char('/') + relative, &generatedOk);
    QVERIFY2(shippedOk, qPrintable(relative + QStringLiteral(" does not ship")));
    QVERIFY(generatedOk);
    QVERIFY2(shipped == generated,
             qPrintable(relative + QStringLiteral(" differs from the generator's output (run python3 "
                                                  "Resource/make_languages.py): ")
                        + firstDifference(shipped, generated)));
}

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_languagefiles.moc"
