// The login page and the pinned HTTPS keys: what the SDK wrapper's login
// depends on is read from the store's file as it is at the login (a pin
// another running copy stored after this one had read the file counts), no
// login goes out while the store cannot be read, and a pinned device that
// does not answer is reported as such, not as a key that changed. Each case
// asserts what the device received.
#include <QDir>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "HttpClient.h"
#include "KeyPinStore.h"
#include "LoginTestSupport.h"

using namespace logintest;

namespace {

constexpr int kBoundMs = 20000;

QMutex gMessageMutex;
QStringList gMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&gMessageMutex);
    gMessages.append(text);
}

// Qt's messages (from every thread) while it lives.
class MessageCapture
{
public:
    MessageCapture()
    {
        QMutexLocker lock(&gMessageMutex);
        gMessages.clear();
        m_previous = qInstallMessageHandler(&captureMessage);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList matching(const QString& text) const
    {
        QMutexLocker lock(&gMessageMutex);
        return gMessages.filter(text);
    }
    QString all() const
    {
        QMutexLocker lock(&gMessageMutex);
        return gMessages.join(QLatin1Char('\n'));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// What another running copy does when it pins a key: it writes the file
// anew (this copy's memory knows nothing of it).
bool writeAsAnotherCopy(const QString& path, const QByteArray& key, const QByteArray& pin)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(key + '\t' + pin + '\n');
    return file.commit();
}

int loginsAccepted(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.loginsAccepted; });
}

int apiRequests(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.apiRequests; });
}

} // namespace

class TestLoginPins : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pinStoredByAnotherCopy_data();
    void pinStoredByAnotherCopy();
    void noLoginWhileStoreUnreadable();
    void pinnedDeviceThatDoesNotAnswer_data();
    void pinnedDeviceThatDoesNotAnswer();

private:
    LoginFrame* makePage();

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    LoginFleet m_fleet;
    sim::DevicePtr m_secure;
    QTemporaryDir m_dir;
    QString m_pinPath;
    LoginFrame* m_page = nullptr;
};

void TestLoginPins::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    QVERIFY(m_dir.isValid());
    m_baseFleet = initSdks();
    sim::DeviceSpec secure;
    secure.deviceName = "secure";
    secure.https = true;
    QVERIFY2(m_fleet.start({secure}), qPrintable(m_fleet.error));
    m_secure = m_fleet.devices.front();
}

void TestLoginPins::cleanupTestCase()
{
    KeyPinStore::setFilePath(QString());
    m_fleet.fleet->stop();
    m_baseFleet->stop();
}

void TestLoginPins::init()
{
    QVERIFY(m_env.use(0, 0));
    // A store of its own per case, read by this copy before anything happens.
    static int serial = 0;
    m_pinPath = m_dir.filePath(QStringLiteral("pins-%1.txt").arg(++serial));
    KeyPinStore::setFilePath(m_pinPath);
    KeyPinStore::preload();
    // The searches saw the device: its MAC keys its pin.
    faulttable::publish(m_fleet.devices);
    if (!m_secure->isOnline())
        m_secure->comeOnline();
    QVERIFY(pintest::waitListening(m_secure));
}

void TestLoginPins::cleanup()
{
    delete m_page;
    m_page = nullptr;
    QVERIFY(faulttable::retireAll());
    if (!m_secure->isOnline())
        m_secure->comeOnline();
}

LoginFrame* TestLoginPins::makePage()
{
    m_page = new LoginFrame;
    m_page->show();
    fillLogin(m_page, m_secure, false, QStringLiteral("vemol"));
    return m_page;
}

void TestLoginPins::pinStoredByAnotherCopy_data()
{
    QTest::addColumn<bool>("devicesOwnKey");
    QTest::newRow("the device's own key") << true;
    // As a probe that pinned a key the device does not show: only a man in
    // the middle would show that key, and the wrapper's own TLS would not
    // tell the two apart.
    QTest::newRow("a key the device does not show") << false;
}

// Another running copy stores a pin after this copy read the file: the
// login page's check before the wrapper's login takes it in.
void TestLoginPins::pinStoredByAnotherCopy()
{
    QFETCH(bool, devicesOwnKey);
    const QByteArray mac = pintest::macOf(m_secure);
    QByteArray pin = "sha256//" + QByteArray(32, 'm').toBase64();
    if (devicesOwnKey) {
        // The key the device shows, as a request of this program pins it.
        KeyPinStore::setFilePath(m_pinPath + QStringLiteral(".scratch"));
        QVERIFY(pintest::probe(m_secure));
        pin = KeyPinStore::pin(mac);
        KeyPinStore::setFilePath(m_pinPath);
        KeyPinStore::preload();
    }
    QVERIFY(KeyPinStore::isPinText(pin));
    QVERIFY(KeyPinStore::pin(mac).isEmpty());
    QVERIFY(writeAsAnotherCopy(m_pinPath, mac.toLower(), pin));
    // This copy's memory (what the GUI thread reads) has not seen it.
    QVERIFY(!HttpClient::hasPin(mac, QByteArray()));

    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    const int sessionsBefore = openSessions(m_secure);
    LoginFrame* page = makePage();
    QVERIFY(loginAndWait(page, kBoundMs));
    if (devicesOwnKey) {
        QCOMPARE(page->session()->state(), 101);
        QCOMPARE(page->panel()->infoText(), GetText(15));
        QCOMPARE(loginsAccepted(m_secure), loginsBefore + 1);
        QCOMPARE(openSessions(m_secure), sessionsBefore + 1);
    } else {
        QVERIFY(page->session()->state() != 101);
        // The key the device showed is not its pin: the password stayed here.
        QCOMPARE(page->panel()->infoText(), GetText(333));
        QVERIFY(!page->panel()->isEnabled());
        // Nothing reached the device: no login, no request at all (the
        // check's handshake met another key and sent nothing).
        QCOMPARE(loginsAccepted(m_secure), loginsBefore);
        QCOMPARE(apiRequests(m_secure), requestsBefore);
        QCOMPARE(openSessions(m_secure), sessionsBefore);
    }
    QVERIFY(loginButton(page)->isEnabled());
    // The other copy's pin stands.
    QCOMPARE(KeyPinStore::pin(mac), pin);
    page->session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(m_secure), sessionsBefore, kBoundMs);
}

// While the store cannot be read, whether the device has a pin is not known:
// the wrapper's login (whose TLS the program cannot check) does not go out.
void TestLoginPins::noLoginWhileStoreUnreadable()
{
    // A folder where the file should be: it exists and cannot be read.
    const QString broken = m_dir.filePath(QStringLiteral("unreadable-pins"));
    QVERIFY(QDir().mkpath(broken + QStringLiteral("/keep")));
    KeyPinStore::setFilePath(broken);
    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    MessageCapture messages;
    LoginFrame* page = makePage();
    QVERIFY(loginAndWait(page, kBoundMs));
    QVERIFY(page->session()->state() != 101);
    QCOMPARE(page->panel()->infoText(), GetText(335));
    QVERIFY(loginButton(page)->isEnabled());
    QCOMPARE(loginsAccepted(m_secure), loginsBefore);
    QCOMPARE(apiRequests(m_secure), requestsBefore);
    QCOMPARE(openSessions(m_secure), 0);
    // Said on standard error, naming the device.
    const QString mac = QString::fromLatin1(pintest::macOf(m_secure));
    QVERIFY2(!messages.matching(QStringLiteral("cannot be read")).filter(mac, Qt::CaseInsensitive).isEmpty(),
             qPrintable(messages.all()));
    // The folder is left as it was.
    QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

void TestLoginPins::pinnedDeviceThatDoesNotAnswer_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("notSaid");
    QTest::addColumn<int>("shown");   // the panel's text
    QTest::newRow("offline") << true << QStringLiteral("did not answer") << QStringLiteral("pinned HTTPS key") << 334;
    QTest::newRow("another key") << false << QStringLiteral("did not present its pinned HTTPS key")
                                 << QStringLiteral("did not answer") << 333;
}

// A pinned device that is away is reported as not answering; the pin
// warning is kept for a key that differs.
void TestLoginPins::pinnedDeviceThatDoesNotAnswer()
{
    QFETCH(bool, offline);
    QFETCH(QString, said);
    QFETCH(QString, notSaid);
    QFETCH(int, shown);
    QVERIFY(pintest::probe(m_secure));
    const QByteArray pin = KeyPinStore::pin(pintest::macOf(m_secure));
    QVERIFY(!pin.isEmpty());
    if (offline)
        m_secure->goOffline(600000);
    else
        QVERIFY(pintest::changeKeyBehindTheProgram(m_secure));
    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    faulttable::ShortTimeouts timeouts;
    MessageCapture messages;
    LoginFrame* page = makePage();
    QVERIFY(loginAndWait(page, kBoundMs));
    QCOMPARE(page->panel()->infoText(), GetText(shown));
    QVERIFY(loginButton(page)->isEnabled());
    QCOMPARE(loginsAccepted(m_secure), loginsBefore);
    QCOMPARE(apiRequests(m_secure), requestsBefore);
    const QString mac = QString::fromLatin1(pintest::macOf(m_secure));
    const QStringList aboutTheLogin =
        messages.matching(QStringLiteral("The login to device")).filter(mac, Qt::CaseInsensitive);
    QCOMPARE(aboutTheLogin.size(), 1);
    QVERIFY2(aboutTheLogin.first().contains(said), qPrintable(aboutTheLogin.first()));
    QVERIFY2(messages.matching(notSaid).isEmpty(), qPrintable(messages.all()));
    QCOMPARE(KeyPinStore::pin(pintest::macOf(m_secure)), pin);
}

QTEST_MAIN(TestLoginPins)
#include "tst_loginpins.moc"
