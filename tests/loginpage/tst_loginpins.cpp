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
#include "MacAddress.h"
#include "PinFileText.h"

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

using pintest::fileText;

// The lines of the text that name mac, read as a person would.
int linesNaming(const QByteArray& text, const QByteArray& mac)
{
    int count = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().isEmpty() && PinFileText::keyNamedBy(line) == canonicalMac(mac))
            ++count;
    }
    return count;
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
    void lineEditedByHand_data();
    void lineEditedByHand();
    void fileGoneWhileRunning_data();
    void fileGoneWhileRunning();

private:
    LoginFrame* makePage();
    // The pin the device's own key gets (as a request of this program pins it).
    QByteArray ownPin();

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

QByteArray TestLoginPins::ownPin()
{
    const QByteArray mac = pintest::macOf(m_secure);
    KeyPinStore::setFilePath(m_pinPath + QStringLiteral(".own"));
    KeyPinStore::preload();
    KeyPinStore::forget(mac);
    const bool probed = pintest::probe(m_secure);
    const QByteArray pin = probed ? KeyPinStore::pin(mac) : QByteArray();
    KeyPinStore::setFilePath(m_pinPath);
    KeyPinStore::preload();
    return pin;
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
        KeyPinStore::preload();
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
    // From before the store moves there: any worker may be the first to read it.
    MessageCapture messages;
    KeyPinStore::setFilePath(broken);
    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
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
    MessageCapture messages;
    if (offline)
        m_secure->goOffline(600000);
    else
        QVERIFY(pintest::changeKeyBehindTheProgram(m_secure));
    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    faulttable::ShortTimeouts timeouts;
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

void TestLoginPins::lineEditedByHand_data()
{
    // %MAC% the device's MAC as the store writes it, %DASHMAC% with dashes in
    // upper case, %BAREMAC% without separators; %PIN% the pin of the row.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("devicesOwnKey");   // the pin is the key the device shows
    QTest::addColumn<bool>("loginGoes");
    // An editor turned the tabs into spaces: the line closes the MAC it
    // names, whatever key it holds.
    QTest::newRow("tabs turned into spaces, another key") << QByteArray("%MAC% %PIN% seen 127.0.0.1") << false << false;
    QTest::newRow("tabs turned into spaces, the device's own key") << QByteArray("%MAC% %PIN%") << true << false;
    QTest::newRow("the MAC with dashes, spaces for tabs") << QByteArray("%DASHMAC%  %PIN%") << false << false;
    QTest::newRow("the MAC without separators, spaces for tabs") << QByteArray("%BAREMAC% %PIN%") << true << false;
    // Written with dashes or without separators, the MAC is the same MAC:
    // its pin holds.
    QTest::newRow("the MAC with dashes, another key") << QByteArray("%DASHMAC%\t%PIN%") << false << false;
    QTest::newRow("the MAC without separators, another key") << QByteArray("%BAREMAC%\t%PIN%") << false << false;
    QTest::newRow("the MAC with dashes, the device's own key") << QByteArray("%DASHMAC%\t%PIN%") << true << true;
    // An editor or a copy from a web page put a no-break space (or another
    // space of Unicode) where a tab was: a person reads it as a space, and
    // the line closes the MAC it names as well.
    QTest::newRow("a no-break space for the tab, the device's own key")
        << QByteArray("%MAC%\xC2\xA0%PIN%") << true << false;
    QTest::newRow("no-break spaces for the tabs, another key")
        << QByteArray("%MAC%\xC2\xA0%PIN%\xC2\xA0seen\xC2\xA0" "127.0.0.1") << false << false;
    QTest::newRow("a no-break space of Latin-1 for the tab") << QByteArray("%MAC%\xA0%PIN%") << true << false;
    QTest::newRow("an ideographic space for the tab") << QByteArray("%MAC%\xE3\x80\x80%PIN%") << true << false;
}

// The user edited the device's line by hand. A line that no longer reads
// closes the device it names: the wrapper's login does not go out (nor any
// request), no key is pinned for the device and no second line is added. A
// line that reads holds for its MAC however the MAC is written.
void TestLoginPins::lineEditedByHand()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, devicesOwnKey);
    QFETCH(bool, loginGoes);
    const QByteArray mac = canonicalMac(pintest::macOf(m_secure));
    const QByteArray pin = devicesOwnKey ? ownPin() : "sha256//" + QByteArray(32, 'e').toBase64();
    QVERIFY(KeyPinStore::isPinText(pin));
    line.replace("%DASHMAC%", QByteArray(mac).replace(':', '-').toUpper())
        .replace("%BAREMAC%", QByteArray(mac).replace(":", ""))
        .replace("%MAC%", mac)
        .replace("%PIN%", pin);
    const QByteArray written = "aa:aa:aa:aa:aa:aa\t" + pin + '\n' + line + '\n';
    // From before the edit: any worker that reads the store may be the first
    // to meet the line.
    MessageCapture messages;
    QVERIFY(pintest::writeFile(m_pinPath, written));

    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    const int sessionsBefore = openSessions(m_secure);
    LoginFrame* page = makePage();
    QVERIFY(loginAndWait(page, kBoundMs));
    QVERIFY(loginButton(page)->isEnabled());
    const QByteArray text = fileText(m_pinPath);
    QCOMPARE(linesNaming(text, mac), 1);
    if (loginGoes) {
        QCOMPARE(page->session()->state(), 101);
        QCOMPARE(loginsAccepted(m_secure), loginsBefore + 1);
        QCOMPARE(KeyPinStore::pin(mac), pin);
        page->session()->logout();
        QTRY_COMPARE_WITH_TIMEOUT(openSessions(m_secure), sessionsBefore, kBoundMs);
        return;
    }
    QVERIFY(page->session()->state() != 101);
    // Why: a line that reads holds a key the device does not show (333); a
    // line that does not read closes the device (335).
    QCOMPARE(page->panel()->infoText(), GetText(line.contains('\t') ? 333 : 335));
    QCOMPARE(loginsAccepted(m_secure), loginsBefore);
    QCOMPARE(apiRequests(m_secure), requestsBefore);
    QCOMPARE(openSessions(m_secure), sessionsBefore);
    if (line.contains('\t')) {
        // It reads: the device did not show that key.
        QCOMPARE(KeyPinStore::pin(mac), pin);
        return;
    }
    // Closed: kept as it was, and a warning names the file and the line.
    QCOMPARE(text, written);
    KeyPinStore::Entry entry;
    QVERIFY(!KeyPinStore::lookup(mac, &entry));
    QVERIFY(entry.closed);
    QCOMPARE(entry.line, 2);
    QVERIFY2(!messages.matching(QStringLiteral("Line 2 of the store of pinned HTTPS keys %1").arg(m_pinPath))
                  .filter(QString::fromLatin1(mac))
                  .isEmpty(),
             qPrintable(messages.all()));
}

void TestLoginPins::fileGoneWhileRunning_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("removed") << 0;
    QTest::newRow("emptied in place") << 1;
    QTest::newRow("replaced by an empty file") << 2;
    QTest::newRow("replaced by one that holds only comments") << 3;
    QTest::newRow("its tab replaced by a no-break space") << 4;
}

// The pin file is removed, emptied or left without a line that reads while
// the program runs: the pin read before stays in force. A device that does
// not show its pinned key gets no login and no request, and a warning names
// the file.
void TestLoginPins::fileGoneWhileRunning()
{
    QFETCH(int, how);
    const QByteArray mac = canonicalMac(pintest::macOf(m_secure));
    const QByteArray pin = "sha256//" + QByteArray(32, 'g').toBase64();
    QVERIFY(writeAsAnotherCopy(m_pinPath, mac, pin));
    KeyPinStore::preload();
    QCOMPARE(KeyPinStore::pin(mac), pin);
    // From before the file goes: any worker that reads the store after that
    // may be the one that warns, before the login below.
    MessageCapture messages;
    switch (how) {
    case 0:
        QVERIFY(QFile::remove(m_pinPath));
        break;
    case 1: {
        QFile out(m_pinPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        break;
    }
    case 2:
        QVERIFY(pintest::writeFile(m_pinPath, QByteArray()));
        break;
    case 3:
        QVERIFY(pintest::writeFile(m_pinPath, "# Pinned HTTPS keys of this site\n#\n# " + mac + " was replaced in May\n"));
        break;
    case 4:
        QVERIFY(pintest::writeFile(m_pinPath, mac + "\xC2\xA0" + pin + '\n'));
        break;
    }

    const int loginsBefore = loginsAccepted(m_secure);
    const int requestsBefore = apiRequests(m_secure);
    const int sessionsBefore = openSessions(m_secure);
    LoginFrame* page = makePage();
    QVERIFY(loginAndWait(page, kBoundMs));
    QVERIFY(page->session()->state() != 101);
    // The pin read before holds: the device does not show that key.
    QCOMPARE(page->panel()->infoText(), GetText(333));
    QVERIFY(loginButton(page)->isEnabled());
    QCOMPARE(loginsAccepted(m_secure), loginsBefore);
    QCOMPARE(apiRequests(m_secure), requestsBefore);
    QCOMPARE(openSessions(m_secure), sessionsBefore);
    QCOMPARE(KeyPinStore::pin(mac), pin);
    const QStringList warned = messages.matching(QStringLiteral("removed or emptied")).filter(m_pinPath);
    QCOMPARE(warned.size(), 1);
}

QTEST_MAIN(TestLoginPins)
#include "tst_loginpins.moc"
