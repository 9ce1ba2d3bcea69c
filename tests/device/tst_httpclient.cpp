// The HTTP client: the request text split, the bytes on the wire (captured
// by a raw loopback server), status handling, redirects, time-outs, and the
// public-key pinning of HTTPS fleet devices.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtTest>

#include "CaptureServer.h"
#include "DeviceTestSupport.h"
#include "Fleet.h"
#include "HttpClient.h"
#include "KeyPinStore.h"
#include "MacAddress.h"
#include "../common/PinTestSupport.h"

using namespace testsupport;

namespace {

// Qt's messages while captureMessage is the handler; the stand-ins' threads
// and the workers write them too.
std::mutex gMessagesMutex;
QStringList gMessages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(gMessagesMutex);
    gMessages.append(message);
}

void clearMessages()
{
    std::lock_guard<std::mutex> lock(gMessagesMutex);
    gMessages.clear();
}

QStringList capturedMessages()
{
    std::lock_guard<std::mutex> lock(gMessagesMutex);
    return gMessages;
}

// One HTTPS request keyed by the device's MAC at its address: pins the key
// on first use, checked against the pin afterwards. True when checked.
bool pintestProbe(const sim::DevicePtr& device)
{
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(QByteArray::fromStdString(device->mac()));
    client.setDeviceIp(QByteArray::fromStdString(device->ip()));
    client.postJson("https://" + QByteArray::fromStdString(device->ip()) + ':'
                    + QByteArray::number(device->snapshot().webPort) + "/API/Web/Logout");
    return !client.checkedPin().isEmpty() && !client.lastPinMismatch();
}

// Runs work on a thread of its own, as a worker of the program would (a
// worker reads the pin file again when it changed on disk; the GUI thread
// never does).
void onWorker(const std::function<void()>& work)
{
    std::thread worker(work);
    worker.join();
}

// One HTTPS request to the device under its MAC, from a worker, with a
// cookie: true when it was answered with status 200.
bool postFromWorker(const sim::DevicePtr& device, HttpClient* client)
{
    bool ok = false;
    onWorker([&] {
        client->setHttps(true);
        client->setDeviceMac(QByteArray::fromStdString(device->mac()));
        client->setDeviceIp(QByteArray::fromStdString(device->ip()));
        client->setCookie("session=SECRETCOOKIE");
        ok = client->postJson("https://" + QByteArray::fromStdString(device->ip()) + ':'
                              + QByteArray::number(device->snapshot().webPort) + "/API/Web/Logout");
    });
    return ok;
}

// Whether a request went out, or why not: another key than the one it was
// held to, a line that does not tell where its key was last seen, or the line
// of the key it was held to does not read.
enum Refusal { Sent, KeyRefused, StoreRefused, KeyLineRefused };

using pintest::fileText;
using pintest::writeFile;

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void splitUrl_data();
    void splitUrl();
    void wireFormat();
    void schemeComesFromTheHttpsFlag();
    void statusOtherThan200Fails();
    void redirectIsNotFollowed();
    void timeoutIsReported();
    void pinsHttpsDeviceKey();
    void everyFleetDeviceShowsItsOwnKey();
    void keyMismatchFailsWithoutSecrets();
    void pinnedDeviceIsHttpsOnly();
    void renewalOnlyAfterACheckedHandshake();
    void renewalReplacesThePinOnce();
    void renewalMarkHoldsForItsWindowOnly_data();
    void renewalMarkHoldsForItsWindowOnly();
    void markWithoutItsTimeDoesNotHold();
    void storeFailsClosed_data();
    void storeFailsClosed();
    void unreadableLinesCloseTheirKey_data();
    void unreadableLinesCloseTheirKey();
    void renewalWithoutHandshakeOnlyWhereLastSeen();
    void storeIsLockedAcrossProcesses();
    void guiReadDoesNotWaitOnAWriter();
    void fileChangedOnDiskIsReadAgain();
    void guiThreadNeverReadsTheFile();
    void pinFileThatCannotBeReadSafely_data();
    void pinFileThatCannotBeReadSafely();
    void vanishedFileKeepsItsPins_data();
    void vanishedFileKeepsItsPins();
    void unreadableLineOfAPinReadBefore_data();
    void unreadableLineOfAPinReadBefore();
    void rowWithoutMacIsHeldToTheKeySeenThere_data();
    void rowWithoutMacIsHeldToTheKeySeenThere();
    void workersShareTheStore();

private:
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    sim::FleetPtr m_otherFleet;   // another fleet: another HTTPS key
    sim::DevicePtr m_slow;
    sim::DevicePtr m_httpsA;
    sim::DevicePtr m_httpsB;
};

void TestHttpClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    initSdks();
    configure(0, 0);
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec slow;
    slow.behaviour.latencyMs = 1500;
    m_slow = m_fleet->addDevice(slow);
    sim::DeviceSpec https;
    https.https = true;
    m_httpsA = m_fleet->addDevice(https);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    sim::Fleet::Options options;
    options.makeCurrent = false;
    options.ioThreads = 1;
    options.bindPort80 = false;
    m_otherFleet = sim::Fleet::create(options);
    m_httpsB = m_otherFleet->addDevice(https);
    QVERIFY2(m_otherFleet->start(&error), error.c_str());
}

void TestHttpClient::init()
{
    // The pins as the program holds them once it read the store (it reads
    // it on a worker at start): the GUI thread answers from memory only, so
    // every case reads the file itself rather than count on an earlier
    // case's worker having read it.
    KeyPinStore::preload();
}

void TestHttpClient::cleanupTestCase()
{
    HttpClient::setTimeouts(0, 0);
    if (m_otherFleet)
        m_otherFleet->stop();
    if (m_fleet)
        m_fleet->stop();
}

void TestHttpClient::splitUrl_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no port, http") << QByteArray("http://127.0.0.9/API/X") << false << QByteArray("127.0.0.9")
                                   << QByteArray("80") << QByteArray("/API/X") << QByteArray();
    QTest::newRow("no port, https flag") << QByteArray("http://127.0.0.9/API/X") << true << QByteArray("127.0.0.9")
                                         << QByteArray("443") << QByteArray("/API/X") << QByteArray();
    QTest::newRow("nested body cut at last brace")
        << QByteArray("http://127.0.0.9:81/API/X{\"a\":{\"b\":1}}trailing") << false << QByteArray("127.0.0.9")
        << QByteArray("81") << QByteArray("/API/X") << QByteArray("{\"a\":{\"b\":1}}");
    QTest::newRow("unclosed body runs to the end") << QByteArray("http://h:1/p{\"a\"") << false << QByteArray("h")
                                                   << QByteArray("1") << QByteArray("/p") << QByteArray("{\"a\"");
    QTest::newRow("no path") << QByteArray("http://h:8") << false << QByteArray("h") << QByteArray("8")
                             << QByteArray("/") << QByteArray();
    QTest::newRow("no scheme") << QByteArray("h:8/p{}") << false << QByteArray() << QByteArray() << QByteArray()
                               << QByteArray("{}");
}

void TestHttpClient::splitUrl()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, https);
    const HttpClient::UrlParts parts = HttpClient::splitUrl(request, https);
    QTEST(parts.host, "host");
    QTEST(parts.port, "port");
    QTEST(parts.path, "path");
    QTEST(parts.body, "body");
}

void TestHttpClient::wireFormat()
{
    CaptureServer server;
    QVERIFY(server.isListening());
    HttpClient client;
    client.setCookie("session=abc");
    client.setCsrfToken("tok");
    const QByteArray base = "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port());
    QVERIFY(postOnThread(client, base + "/API/Test/Set{\"data\":{\"x\":1}}junk"));
    QCOMPARE(server.requests.size(), 1);
    const QByteArray request = server.requests.first();
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    QCOMPARE(lines.at(0).trimmed(), QByteArray("POST /API/Test/Set HTTP/1.1"));
    QStringList names;
    for (int i = 1; i < lines.size(); ++i)
        names << QString::fromLatin1(lines.at(i).trimmed());
    const QStringList expected = {
        QStringLiteral("Accept: */*"),
        QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko"),
        QStringLiteral("Content-Length: 16"),
        QStringLiteral("Connection: Keep-Alive"),
        QStringLiteral("Cache-Control: no-cache"),
        QStringLiteral("Content-Type: application/json"),
        QStringLiteral("X-Requested-With: XMLHttpRequest"),
        QStringLiteral("X-csrftoken: tok"),
        QStringLiteral("Cookie: session=abc"),
    };
    // libcurl places the Host line first and adds Accept-Encoding; the
    // others come in this order.
    QVERIFY(names.contains(QStringLiteral("Host: ") + server.host()));
    int at = 0;
    for (const QString& line : names) {
        if (at < expected.size() && line == expected.at(at))
            ++at;
    }
    QVERIFY2(at == expected.size(), request.constData());
    QVERIFY(request.endsWith("\r\n\r\n{\"data\":{\"x\":1}}"));
    QCOMPARE(client.lastHttpStatus(), 200);
    QCOMPARE(client.lastResponse(), QByteArray("{\"result\":\"success\"}"));

    // Without a body: Content-Length 0, and the empty token and cookie still go.
    HttpClient bare;
    QVERIFY(postOnThread(bare, base + "/API/Web/Logout"));
    const QByteArray second = server.requests.last();
    QVERIFY(second.contains("Content-Length: 0\r\n"));
    QVERIFY(second.contains("\r\nX-csrftoken:"));
    QVERIFY(second.contains("\r\nCookie:"));
}

void TestHttpClient::schemeComesFromTheHttpsFlag()
{
    CaptureServer server;
    QVERIFY(server.isListening());
    HttpClient client;
    // "https://" in the text does not select TLS: the plain server answers.
    QVERIFY(postOnThread(client, "https://" + server.host().toLatin1() + ':' + QByteArray::number(server.port())
                                     + "/API/Y"));
    QCOMPARE(server.requests.size(), 1);
}

void TestHttpClient::statusOtherThan200Fails()
{
    CaptureServer server;
    server.status = "201 Created";
    server.body = "{\"result\":\"success\",\"kept\":1}";
    HttpClient client;
    QVERIFY(!postOnThread(client, "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port())
                                      + "/API/Z{}"));
    QCOMPARE(client.lastHttpStatus(), 201);
    QCOMPARE(client.lastResponse(), server.body);
}

void TestHttpClient::redirectIsNotFollowed()
{
    CaptureServer server;
    server.status = "302 Found";
    const QByteArray base = "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port());
    server.extraHeaders = "Location: " + base + "/elsewhere\r\n";
    HttpClient client;
    QVERIFY(!postOnThread(client, base + "/API/R{}"));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.connections, 1);
}

void TestHttpClient::timeoutIsReported()
{
    HttpClient::setTimeouts(5000, 300);
    HttpClient client;
    QElapsedTimer timer;
    timer.start();
    const QByteArray base = "http://" + QByteArray::fromStdString(m_slow->ip()) + ':'
        + QByteArray::number(m_slow->snapshot().webPort);
    QVERIFY(!client.postJson(base + "/API/Maintenance/TransKey/Get{\"data\":{\"type\":[\"base_salt\"]}}"));
    QVERIFY(timer.elapsed() < 1400);
    QCOMPARE(client.lastResponse(), QByteArray("Connection timed out"));
    QCOMPARE(client.lastHttpStatus(), 0);
    HttpClient::setTimeouts(0, 0);
    QCOMPARE(HttpClient::totalTimeoutMs(), 60000);
    QCOMPARE(HttpClient::connectTimeoutMs(), 10000);
}

void TestHttpClient::pinsHttpsDeviceKey()
{
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    KeyPinStore::forget(mac);
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac);
    client.setDeviceIp(QByteArray::fromStdString(m_httpsA->ip()));
    const QByteArray base = "https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
        + QByteArray::number(m_httpsA->snapshot().webPort);
    client.postJson(base + "/API/Web/Logout");
    QCOMPARE(client.lastCurlCode(), 0);
    const QByteArray pin = KeyPinStore::pin(mac);
    QVERIFY(pin.startsWith("sha256//"));
    // The same key again: accepted against the pin.
    HttpClient again;
    again.setHttps(true);
    again.setDeviceMac(mac);
    again.postJson(base + "/API/Web/Logout");
    QCOMPARE(again.lastCurlCode(), 0);
    QVERIFY(!again.lastPinMismatch());
    QCOMPARE(KeyPinStore::pin(mac), pin);
}

// A forger in the tests must be told apart from its victim by its key: every
// HTTPS device of one fleet shows a key of its own, and keeps it across a
// restart that did not renew it.
void TestHttpClient::everyFleetDeviceShowsItsOwnKey()
{
    sim::DeviceSpec https;
    https.https = true;
    const sim::DevicePtr first = m_fleet->addDevice(https);
    const sim::DevicePtr second = m_fleet->addDevice(https);
    QVERIFY(first && second);
    QVERIFY(pintest::waitListening(first));
    QVERIFY(pintest::waitListening(second));
    HttpClient firstProbe;
    HttpClient secondProbe;
    QVERIFY(pintest::probe(first, &firstProbe));
    QVERIFY(pintest::probe(second, &secondProbe));
    QVERIFY(!firstProbe.checkedPin().isEmpty());
    QVERIFY(firstProbe.checkedPin() != secondProbe.checkedPin());
    QVERIFY(firstProbe.checkedPin() != KeyPinStore::pin(QByteArray::fromStdString(m_httpsA->mac())));

    const pintest::KeyMoment before = pintest::momentOf(first);
    first->goOffline(0);
    QVERIFY(QTest::qWaitFor([&] {
        const sim::DeviceState s = first->snapshot();
        return s.online && s.epoch != before.epoch;
    }, 20000));
    QVERIFY(pintest::waitListening(first));
    HttpClient again;
    QVERIFY(pintest::probe(first, &again));
    QCOMPARE(again.checkedPin(), firstProbe.checkedPin());
}

void TestHttpClient::keyMismatchFailsWithoutSecrets()
{
    // Device A's MAC is pinned to A's key; B answers at "A's" address with
    // another key, as a replaced or impostor device would.
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    QVERIFY(pintestProbe(m_httpsA));   // pinned on first use, or checked
    QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac);
    client.setDeviceIp(QByteArray::fromStdString(m_httpsB->ip()));
    client.setCookie("session=SECRETCOOKIE");
    client.setCsrfToken("SECRETTOKEN");
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const bool ok = client.postJson("https://" + QByteArray::fromStdString(m_httpsB->ip()) + ':'
                                    + QByteArray::number(m_httpsB->snapshot().webPort)
                                    + "/API/Web/Logout{\"password\":\"SECRETPASS\"}");
    qInstallMessageHandler(previous);
    QVERIFY(!ok);
    QVERIFY(client.lastPinMismatch());
    QCOMPARE(m_httpsB->snapshot().apiRequests, 0);
    const QString all = capturedMessages().join('\n');
    // The device named by its MAC in the one form, never as an answer wrote it.
    QVERIFY2(all.contains(QString::fromLatin1(canonicalMac(mac))), qPrintable(all));
    QVERIFY(!all.contains(QStringLiteral("SECRET")));
    // How to forget that one pin, for a device reset by hand: the file and its line.
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QVERIFY(entry.line > 0);
    QVERIFY2(all.contains(KeyPinStore::filePath()), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("line %1,").arg(entry.line)), qPrintable(all));
    QVERIFY2(all.contains(QString::fromLatin1(mac).toLower()), qPrintable(all));
}

void TestHttpClient::pinnedDeviceIsHttpsOnly()
{
    // A's MAC has a pin; something answers at an address over plain HTTP
    // (the session's login reply said HTTP): nothing is sent to it.
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    QVERIFY(pintestProbe(m_httpsA));   // pinned on first use, or checked
    QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    CaptureServer server;
    QVERIFY(server.isListening());
    HttpClient client;
    client.setHttps(false);
    client.setDeviceMac(mac);
    client.setDeviceIp(server.host().toLatin1());
    client.setCookie("session=SECRETCOOKIE");
    client.setCsrfToken("SECRETTOKEN");
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const bool ok = postOnThread(client, "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port())
                                             + "/API/Web/Logout");
    qInstallMessageHandler(previous);
    QVERIFY(!ok);
    QVERIFY(client.lastPinMismatch());
    QCOMPARE(client.lastHttpStatus(), 0);
    QCOMPARE(server.connections, 0);
    QVERIFY(capturedMessages().join('\n').contains(QString::fromLatin1(canonicalMac(mac))));
    // Nor does the upload go out over plain HTTP.
    const QByteArray firmware(64 * 1024, 'x');
    QVERIFY(!client.uploadFile("http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port())
                                   + "/API/Maintenance/SystemUpgrade/Upgrade",
                               "token", firmware, firmware.size(), 16));
    QCoreApplication::processEvents();
    QCOMPARE(server.connections, 0);
}

void TestHttpClient::renewalOnlyAfterACheckedHandshake()
{
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    QVERIFY(pintestProbe(m_httpsA));   // pinned on first use, or checked
    const QByteArray pin = KeyPinStore::pin(mac);
    QVERIFY(!pin.isEmpty());
    auto expected = [&] {
        KeyPinStore::Entry entry;
        return KeyPinStore::lookup(mac, &entry) && entry.renewalExpected;
    };
    const QByteArray baseB = "https://" + QByteArray::fromStdString(m_httpsB->ip()) + ':'
        + QByteArray::number(m_httpsB->snapshot().webPort);
    // Another device claims A's MAC: over plain HTTP, and over HTTPS with its own key.
    HttpClient plain;
    plain.setDeviceMac(mac);
    plain.postJson("http://" + QByteArray::fromStdString(m_slow->ip()) + ':'
                   + QByteArray::number(m_slow->snapshot().webPort) + "/API/Web/Logout");
    QVERIFY(!plain.expectKeyRenewal());
    HttpClient impostor;
    impostor.setHttps(true);
    impostor.setDeviceMac(mac);
    impostor.postJson(baseB + "/API/Web/Logout");
    QVERIFY(impostor.lastPinMismatch());
    QVERIFY(!impostor.expectKeyRenewal());
    HttpClient unused;
    unused.setHttps(true);
    unused.setDeviceMac(mac);
    QVERIFY(!unused.expectKeyRenewal());
    QVERIFY(!expected());
    QCOMPARE(KeyPinStore::pin(mac), pin);
    // A's own session, checked against the pin, may mark it.
    HttpClient own;
    own.setHttps(true);
    own.setDeviceMac(mac);
    own.postJson("https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
                 + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout{}");
    QCOMPARE(own.checkedPin(), pin);
    QVERIFY(own.lastRequestSentWhole());
    QVERIFY(own.expectKeyRenewal());
    QVERIFY(expected());
    // A's key again keeps the pin and the mark.
    HttpClient again;
    again.setHttps(true);
    again.setDeviceMac(mac);
    again.postJson("https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
                   + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout");
    QCOMPARE(again.checkedPin(), pin);
    QCOMPARE(KeyPinStore::pin(mac), pin);
    QVERIFY(expected());
    KeyPinStore::forget(mac);
    KeyPinStore::pinIfUnset(mac, pin);
}

void TestHttpClient::renewalReplacesThePinOnce()
{
    const QByteArray key = "00:11:22:33:44:55";
    const QByteArray first = "sha256//" + QByteArray(32, '\1').toBase64();
    const QByteArray second = "sha256//" + QByteArray(32, '\2').toBase64();
    const QByteArray third = "sha256//" + QByteArray(32, '\3').toBase64();
    const QByteArray here = "127.0.0.21";
    const QByteArray elsewhere = "127.0.0.22";
    KeyPinStore::forget(key);
    QCOMPARE(KeyPinStore::acceptSeen(key, first, here), KeyPinStore::Pinned);
    QCOMPARE(KeyPinStore::acceptSeen(key, second, here), KeyPinStore::Mismatch);
    // Only the pin the session was checked against is marked.
    QVERIFY(!KeyPinStore::expectRenewal(key, second, here));
    QVERIFY(!KeyPinStore::expectRenewal("66:77:88:99:aa:bb", first, here));
    QVERIFY(KeyPinStore::expectRenewal(key, first, here));
    QCOMPARE(KeyPinStore::acceptSeen(key, first, here), KeyPinStore::Kept);
    // Only where the old key was last seen checked.
    QCOMPARE(KeyPinStore::acceptSeen(key, second, elsewhere), KeyPinStore::Mismatch);
    QCOMPARE(KeyPinStore::acceptSeen(key, second), KeyPinStore::Mismatch);
    QCOMPARE(KeyPinStore::acceptSeen(key, second, here), KeyPinStore::Renewed);
    QCOMPARE(KeyPinStore::acceptSeen(key, third, here), KeyPinStore::Mismatch);
    QCOMPARE(KeyPinStore::acceptSeen(key, second, here), KeyPinStore::Kept);
    QCOMPARE(KeyPinStore::pin(key), second);
    KeyPinStore::forget(key);
}

void TestHttpClient::renewalMarkHoldsForItsWindowOnly_data()
{
    QTest::addColumn<qint64>("ageMs");        // from the mark to the request to the other server
    QTest::addColumn<bool>("readFromFile");   // the store read again from its file in between
    // The program moved the device to the other server's address after the
    // mark (its network change): the key was last seen there.
    QTest::addColumn<bool>("movedThere");
    QTest::addColumn<bool>("renews");
    const qint64 window = KeyPinStore::kRenewalWindowMs;
    QTest::newRow("inside the window") << window - 60000 << false << true << true;
    QTest::newRow("inside the window, read back from the file") << window - 60000 << true << true << true;
    QTest::newRow("past the window") << window + 1000 << false << true << false;
    QTest::newRow("past the window, read back from the file") << window + 1000 << true << true << false;
    QTest::newRow("long past the window") << qint64(30) * 24 * 3600 * 1000 << false << true << false;
    // The clock was put back after the mark: it does not hold.
    QTest::newRow("mark set later than now") << qint64(-60000) << false << true << false;
    // A search answer put the MAC at another address: the mark set by the
    // device's own checked session does not open the pin there.
    QTest::newRow("inside the window, at another address") << window - 60000 << false << false << false;
    QTest::newRow("just after the mark, at another address") << qint64(0) << false << false << false;
    QTest::newRow("inside the window, at another address, read back from the file")
        << window - 60000 << true << false << false;
}

// A device's pin was marked for renewal by a session checked against it; then
// another server, with another key, answers under the device's MAC. Inside
// the window, at the address where the device's key was last seen (the
// program moved it there), its key replaces the pin once; after the window,
// or at any other address, the old pin holds and that server receives
// nothing at all: no cookie, no token.
void TestHttpClient::renewalMarkHoldsForItsWindowOnly()
{
    QFETCH(qint64, ageMs);
    QFETCH(bool, readFromFile);
    QFETCH(bool, movedThere);
    QFETCH(bool, renews);
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    const QByteArray baseA = "https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
        + QByteArray::number(m_httpsA->snapshot().webPort);
    const QByteArray baseB = "https://" + QByteArray::fromStdString(m_httpsB->ip()) + ':'
        + QByteArray::number(m_httpsB->snapshot().webPort);
    KeyPinStore::forget(mac);
    std::atomic<qint64> clock{qint64(1800000000000)};
    KeyPinStore::setClock([&clock] { return clock.load(); });
    struct ClockBack {
        ~ClockBack() { KeyPinStore::setClock(nullptr); }
    } clockBack;

    HttpClient own;
    own.setHttps(true);
    own.setDeviceMac(mac);
    own.setDeviceIp(QByteArray::fromStdString(m_httpsA->ip()));
    own.postJson(baseA + "/API/Web/Logout{}");
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    QVERIFY(own.lastRequestSentWhole());
    QVERIFY(own.expectKeyRenewal());
    const QByteArray ipA = QByteArray::fromStdString(m_httpsA->ip());
    const QByteArray ipB = QByteArray::fromStdString(m_httpsB->ip());
    if (movedThere)
        QVERIFY(KeyPinStore::moveSeenAddress(mac, ipA, ipB));

    clock += ageMs;
    if (readFromFile) {
        KeyPinStore::setFilePath(KeyPinStore::filePath());
        KeyPinStore::preload();
    }
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QCOMPARE(entry.pin, oldPin);
    QCOMPARE(entry.renewalOpensAt(ipB), renews);
    QCOMPARE(entry.seenAt, movedThere ? ipB : ipA);

    const int requestsBefore = m_httpsB->snapshot().apiRequests;
    HttpClient other;
    other.setHttps(true);
    other.setDeviceMac(mac);
    other.setDeviceIp(QByteArray::fromStdString(m_httpsB->ip()));
    other.setCookie("session=SECRETCOOKIE");
    other.setCsrfToken("SECRETTOKEN");
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    other.postJson(baseB + "/API/Web/Logout");
    qInstallMessageHandler(previous);
    if (renews) {
        // A request of a session never takes the renewal up: it is checked
        // against the pin as it is, and the other server gets nothing of it.
        QVERIFY(other.lastPinMismatch());
        QCOMPARE(m_httpsB->snapshot().apiRequests, requestsBefore);
        QCOMPARE(KeyPinStore::pin(mac), oldPin);
        // The look before a new login does.
        QCOMPARE(HttpClient::checkBeforeLogin(mac, ipB, m_httpsB->snapshot().webPort), HttpClient::LoginChecked);
        QCOMPARE(m_httpsB->snapshot().apiRequests, requestsBefore + 1);
        QVERIFY(KeyPinStore::pin(mac) != oldPin);
        HttpClient session;
        session.setHttps(true);
        session.setDeviceMac(mac);
        session.setDeviceIp(ipB);
        session.postJson(baseB + "/API/Web/Logout");
        QCOMPARE(session.lastCurlCode(), 0);
        QVERIFY(!session.lastPinMismatch());
        QCOMPARE(KeyPinStore::pin(mac), session.checkedPin());
        // Once: the device's old key is now the other key.
        HttpClient back;
        back.setHttps(true);
        back.setDeviceMac(mac);
        back.postJson(baseA + "/API/Web/Logout");
        QVERIFY(back.lastPinMismatch());
    } else {
        QVERIFY(other.lastPinMismatch());
        QCOMPARE(other.lastHttpStatus(), 0);
        QCOMPARE(m_httpsB->snapshot().apiRequests, requestsBefore);
        QCOMPARE(KeyPinStore::pin(mac), oldPin);
        const bool stillExpected = !movedThere && ageMs >= 0 && ageMs <= KeyPinStore::kRenewalWindowMs;
        QCOMPARE(KeyPinStore::lookup(mac, &entry) && entry.renewalExpected, stillExpected);
        // The warning tells where the renewal is expected, and how to forget the pin.
        const QString said = capturedMessages().filter(QString::fromLatin1(canonicalMac(mac))).join('\n');
        QVERIFY2(said.contains(KeyPinStore::filePath()), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("line %1,").arg(entry.line)), qPrintable(said));
        if (stillExpected)
            QVERIFY2(said.contains(QStringLiteral("expected only at %1").arg(QString::fromLatin1(ipA))),
                     qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("SECRET")));
        // The device itself still gets through on its pin.
        HttpClient back;
        back.setHttps(true);
        back.setDeviceMac(mac);
        back.postJson(baseA + "/API/Web/Logout");
        QVERIFY(!back.lastPinMismatch());
        QCOMPARE(back.checkedPin(), oldPin);
    }
    KeyPinStore::forget(mac);
    KeyPinStore::pinIfUnset(mac, oldPin);
}

// A mark written without its time (by an older copy of the program) is not
// taken as a renewal that may still come.
void TestHttpClient::markWithoutItsTimeDoesNotHold()
{
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("untimed-pins.txt"));
    const QByteArray pin = "sha256//" + QByteArray(32, '').toBase64();
    const QByteArray other = "sha256//" + QByteArray(32, '').toBase64();
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("ee:ee:ee:ee:ee:ee\t" + pin + "\trenew\n");
    }
    KeyPinStore::setFilePath(file);
    KeyPinStore::preload();
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup("ee:ee:ee:ee:ee:ee", &entry));
    QCOMPARE(entry.pin, pin);
    QVERIFY(!entry.renewalExpected);
    QCOMPARE(KeyPinStore::acceptSeen("ee:ee:ee:ee:ee:ee", other), KeyPinStore::Mismatch);
    QCOMPARE(KeyPinStore::pin("ee:ee:ee:ee:ee:ee"), pin);
    KeyPinStore::setFilePath(path);
}

void TestHttpClient::storeFailsClosed_data()
{
    QTest::addColumn<bool>("readable");
    QTest::newRow("store cannot be read") << false;
    QTest::newRow("store cannot be written") << true;
}

void TestHttpClient::storeFailsClosed()
{
    QFETCH(bool, readable);
    const QString path = KeyPinStore::filePath();
    QString broken;
    if (!readable) {
        // A folder where the file should be: it exists and cannot be read.
        broken = m_dir.filePath(QStringLiteral("unreadable-pins"));
        QVERIFY(QDir().mkpath(broken + QStringLiteral("/keep")));
    } else {
        // Its folder is a file: nothing can be written there.
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        broken = blocker.fileName() + QStringLiteral("/pins.txt");
    }
    // From before the store moves there: any worker may be the first to read it.
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    KeyPinStore::setFilePath(broken);
    const QByteArray base = "https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
        + QByteArray::number(m_httpsA->snapshot().webPort);
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    bool anyOk = false;
    for (int i = 0; i < 3; ++i) {
        HttpClient client;
        client.setHttps(true);
        client.setDeviceMac(QByteArray::fromStdString(m_httpsA->mac()));
        anyOk = client.postJson(base + "/API/Web/Logout") || anyOk;
        QVERIFY(client.lastPinStoreFailed());
        QCOMPARE(client.lastHttpStatus(), 0);
        QVERIFY(!client.expectKeyRenewal());
    }
    QCOMPARE(KeyPinStore::pinIfUnset("aa:bb:cc:dd:ee:ff", "sha256//" + QByteArray(32, '\1').toBase64()), QByteArray());
    qInstallMessageHandler(previous);
    KeyPinStore::setFilePath(path);
    QVERIFY(!anyOk);
    QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore);
    // One message, naming the store.
    const QStringList naming = capturedMessages().filter(broken);
    QCOMPARE(naming.size(), 1);
    // Never rewritten: the folder is still there with what it held.
    if (!readable)
        QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

void TestHttpClient::unreadableLinesCloseTheirKey_data()
{
    // %MAC% stands for device A's MAC, %PIN% for a well-formed pin that is
    // not A's key. Line 1 of the file is another device's good line.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("closed");   // else the line reads (and holds)
    QTest::newRow("renew at time 0") << QByteArray("%MAC%\t%PIN%\trenew\t0") << true;
    QTest::newRow("renew at a negative time") << QByteArray("%MAC%\t%PIN%\trenew\t-5") << true;
    QTest::newRow("renew at a signed time") << QByteArray("%MAC%\t%PIN%\trenew\t+5") << true;
    QTest::newRow("a fifth field") << QByteArray("%MAC%\t%PIN%\trenew\t1765800000000\textra") << true;
    QTest::newRow("an unknown field") << QByteArray("%MAC%\t%PIN%\tperhaps\tso") << true;
    QTest::newRow("the seen address twice")
        << QByteArray("%MAC%\t%PIN%\tseen\t127.0.0.1\tseen\t127.0.0.2") << true;
    QTest::newRow("two marks") << QByteArray("%MAC%\t%PIN%\trenew\t5\trenew-seen\t6") << true;
    QTest::newRow("a pin cut short") << QByteArray("%MAC%\tsha256//q1cK") << true;
    QTest::newRow("no pin at all") << QByteArray("%MAC%") << true;
    QTest::newRow("a NUL in the key") << QByteArray("%NULMAC%\t%PIN%") << true;
    QTest::newRow("a NUL after the pin") << QByteArray("%MAC%\t%PIN%") + '\0' << true;
    QTest::newRow("two lines for one key, one in upper case")
        << QByteArray("%MAC%\t%PIN%\n%UPPERMAC%\t%PIN2%") << true;
    QTest::newRow("two equal lines") << QByteArray("%MAC%\t%PIN%\n%MAC%\t%PIN%") << true;
    // An editor turned the tabs into spaces: the line still names the MAC
    // it was written for (its first field, fields split at any blanks).
    QTest::newRow("tabs turned into spaces") << QByteArray("%MAC% %PIN% seen 127.0.0.1") << true;
    QTest::newRow("tabs turned into runs of spaces") << QByteArray("%MAC%    %PIN%") << true;
    QTest::newRow("spaces and tabs mixed") << QByteArray("%MAC% \t %PIN%\tseen\t127.0.0.1") << true;
    QTest::newRow("blanks before the key") << QByteArray(" \t %MAC%\t%PIN%") << true;
    QTest::newRow("a Windows line end and spaces") << QByteArray("%MAC% %PIN%\r") << true;
    QTest::newRow("the key with dashes, spaces for tabs") << QByteArray("%DASHMAC% %PIN%") << true;
    QTest::newRow("the key without separators, spaces for tabs") << QByteArray("%BAREMAC% %PIN%") << true;
    // A zero-width character where the tab was: nobody sees it, and the line
    // names the MAC in front of the pin all the same.
    QTest::newRow("a zero-width space for the tab") << QByteArray("%MAC%\xE2\x80\x8B%PIN%") << true;
    QTest::newRow("a byte order mark for the tab") << QByteArray("%MAC%\xEF\xBB\xBF%PIN%\tseen\t127.0.0.1") << true;
    QTest::newRow("the key with dashes, and again with colons")
        << QByteArray("%DASHMAC%\t%PIN%\n%MAC%\t%PIN2%") << true;
    // Written with dashes or without separators, the key is the same MAC.
    QTest::newRow("the key with dashes") << QByteArray("%DASHMAC%\t%PIN%") << false;
    QTest::newRow("the key without separators, in upper case") << QByteArray("%BAREMAC%\t%PIN%") << false;
    // A key in upper case is the same key: its pin holds.
    QTest::newRow("the key in upper case") << QByteArray("%UPPERMAC%\t%PIN%") << false;
    QTest::newRow("an older copy's mark") << QByteArray("%MAC%\t%PIN%\trenew\t5") << false;
}

// A line that does not read keeps its device closed: nothing goes to it over
// HTTPS, no first use replaces the line, a warning names the file and the
// line; removing the line by hand (forget) opens the device to a first use.
void TestHttpClient::unreadableLinesCloseTheirKey()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, closed);
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac()).toLower();
    const QByteArray good = "sha256//" + QByteArray(32, '\4').toBase64();
    const QByteArray notA = "sha256//" + QByteArray(32, '\5').toBase64();
    const QByteArray notA2 = "sha256//" + QByteArray(32, '\6').toBase64();
    lines.replace("%NULMAC%", QByteArray(mac).insert(2, '\0'))
        .replace("%UPPERMAC%", mac.toUpper())
        .replace("%DASHMAC%", QByteArray(mac).replace(':', '-').toUpper())
        .replace("%BAREMAC%", QByteArray(mac).replace(":", "").toUpper())
        .replace("%MAC%", mac)
        .replace("%PIN2%", notA2)
        .replace("%PIN%", notA);
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("unreadable-%1.txt").arg(QTest::currentDataTag()).replace(' ', '-'));
    const QByteArray written = "aa:aa:aa:aa:aa:aa\t" + good + "\n" + lines + "\n";
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(written);
    }
    // From before the store moves there: any worker may be the first to read it.
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    KeyPinStore::setFilePath(file);
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};
    KeyPinStore::preload();
    KeyPinStore::Entry entry;
    const bool readable = KeyPinStore::lookup(mac, &entry);
    const int apiBefore = m_httpsA->snapshot().apiRequests;
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac.toUpper());
    client.setDeviceIp(QByteArray::fromStdString(m_httpsA->ip()));
    client.setCookie("session=SECRETCOOKIE");
    const bool sent = client.postJson("https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
                                      + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout");
    const KeyPinStore::Outcome firstUse = KeyPinStore::acceptSeen(mac, notA2, QByteArray::fromStdString(m_httpsA->ip()));
    const bool marked = KeyPinStore::expectRenewalAt(mac, QByteArray::fromStdString(m_httpsA->ip()))
        || KeyPinStore::expectRenewal(mac, notA, QByteArray::fromStdString(m_httpsA->ip()));
    // Another device's first use rewrites the file.
    QCOMPARE(KeyPinStore::acceptSeen("cc:cc:cc:cc:cc:cc", good), KeyPinStore::Pinned);
    qInstallMessageHandler(previous);

    // Nothing reached device A, whatever its line says.
    QVERIFY(!sent);
    QCOMPARE(m_httpsA->snapshot().apiRequests, apiBefore);
    QCOMPARE(KeyPinStore::pin("aa:aa:aa:aa:aa:aa"), good);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll();
    if (closed) {
        QVERIFY(!readable);
        QVERIFY(entry.closed);
        QCOMPARE(entry.line, 2);
        QVERIFY(client.lastPinStoreFailed());
        QCOMPARE(firstUse, KeyPinStore::StoreFailed);
        QVERIFY(!marked);
        // The lines stay as they were.
        QVERIFY2(text.startsWith(written), text.constData());
        const QString warnings = capturedMessages().filter(file).join('\n');
        QVERIFY2(warnings.contains(QStringLiteral("Line 2 ")), qPrintable(warnings));
        QVERIFY2(warnings.contains(QString::fromLatin1(mac)), qPrintable(warnings));
        // Removed by hand, the device is a first use again.
        KeyPinStore::forget(mac.toUpper());
        QVERIFY(pintestProbe(m_httpsA));
        QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    } else {
        QVERIFY(readable);
        QCOMPARE(entry.pin, notA);
        QVERIFY(client.lastPinMismatch());
        QCOMPARE(firstUse, KeyPinStore::Mismatch);
        QCOMPARE(KeyPinStore::pin(mac.toUpper()), notA);
        // One line for the key, whatever the letter case.
        QCOMPARE(text.toLower().count(mac), 1);
    }
    KeyPinStore::forget(mac);
}

// A renewal with no checked handshake behind it (the network SDK's road)
// opens the pin only at the address where the pinned key was last seen in a
// checked handshake, or to which the program then moved the device: a device
// elsewhere that answers with the MAC meets the old pin and gets nothing.
void TestHttpClient::renewalWithoutHandshakeOnlyWhereLastSeen()
{
    const sim::DevicePtr victim = m_httpsA;
    const sim::DevicePtr forger = m_httpsB;
    const QByteArray mac = QByteArray::fromStdString(victim->mac());
    const QByteArray victimIp = QByteArray::fromStdString(victim->ip());
    const QByteArray forgerIp = QByteArray::fromStdString(forger->ip());
    KeyPinStore::forget(mac);
    QVERIFY(pintestProbe(victim));
    const QByteArray pin = KeyPinStore::pin(mac);
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QCOMPARE(entry.seenAt, victimIp);

    // Asked for at the forger's address: not marked.
    QVERIFY(!HttpClient::expectKeyRenewalOf(mac, forgerIp));
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QVERIFY(!entry.renewalExpected);
    // Marked where the address sent to is not known: for the seen address only.
    QVERIFY(KeyPinStore::expectRenewalOfStoredPin(mac));
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QVERIFY(entry.renewalExpected);
    QVERIFY(entry.renewalOpensAt(victimIp));
    QVERIFY(!entry.renewalOpensAt(forgerIp));
    // At the victim's address: marked, for that address only.
    QVERIFY(HttpClient::expectKeyRenewalOf(mac, victimIp));
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QVERIFY(entry.renewalExpected);
    QVERIFY(entry.renewalOpensAt(victimIp));
    QVERIFY(!entry.renewalOpensAt(forgerIp));

    auto post = [&](const sim::DevicePtr& to, HttpClient* client) {
        client->setHttps(true);
        client->setDeviceMac(mac);
        client->setDeviceIp(QByteArray::fromStdString(to->ip()));
        client->setCookie("session=SECRETCOOKIE");
        client->setCsrfToken("SECRETTOKEN");
        return client->postJson("https://" + QByteArray::fromStdString(to->ip()) + ':'
                                + QByteArray::number(to->snapshot().webPort) + "/API/Web/Logout");
    };
    // The forger, inside the window: refused in the handshake, nothing sent.
    const int forgerBefore = forger->snapshot().apiRequests;
    HttpClient toForger;
    QVERIFY(!post(forger, &toForger));
    QVERIFY(toForger.lastPinMismatch());
    QCOMPARE(forger->snapshot().apiRequests, forgerBefore);
    QCOMPARE(KeyPinStore::pin(mac), pin);

    // The program moves the device: the mark and the seen address follow.
    QVERIFY(KeyPinStore::moveSeenAddress(mac, victimIp, forgerIp));
    QVERIFY(!KeyPinStore::moveSeenAddress(mac, victimIp, "127.0.0.99"));
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QCOMPARE(entry.seenAt, forgerIp);
    QVERIFY(!HttpClient::expectKeyRenewalOf(mac, victimIp));
    QVERIFY(KeyPinStore::moveSeenAddress(mac, forgerIp, victimIp));

    // The victim itself, back with a new key at its address: renewed once.
    QVERIFY(HttpClient::expectKeyRenewalOf(mac, victimIp));
    const std::string oldKey = victim->snapshot().tlsKeyPem;
    victim->renewTlsKey();
    victim->goOffline(0);
    QVERIFY(QTest::qWaitFor([&] { return victim->isOnline() && victim->snapshot().tlsKeyPem != oldKey; }, 20000));
    // A request of a session opened before the mark meets the new key: it
    // is refused, and the pin stays.
    QVERIFY(pintest::waitListening(victim));
    HttpClient ofTheOldSession;
    QVERIFY(!post(victim, &ofTheOldSession));
    QVERIFY(ofTheOldSession.lastPinMismatch());
    QCOMPARE(KeyPinStore::pin(mac), pin);
    // The look before a new login takes the renewal up; the session then
    // opened is checked against the new key.
    QCOMPARE(HttpClient::checkBeforeLogin(mac, victimIp, victim->snapshot().webPort), HttpClient::LoginChecked);
    HttpClient toVictim;
    post(victim, &toVictim);
    QCOMPARE(toVictim.lastCurlCode(), 0);
    QVERIFY(!toVictim.lastPinMismatch());
    QVERIFY(KeyPinStore::pin(mac) != pin);
    QCOMPARE(toVictim.checkedPin(), KeyPinStore::pin(mac));
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QVERIFY(!entry.renewalExpected);
    QCOMPARE(entry.seenAt, victimIp);

    // A pin kept without its address (an older copy's line) is not marked.
    KeyPinStore::forget(mac);
    QCOMPARE(KeyPinStore::acceptSeen(mac, pin), KeyPinStore::Pinned);
    QVERIFY(!HttpClient::expectKeyRenewalOf(mac, victimIp));
    QVERIFY(!KeyPinStore::expectRenewalOfStoredPin(mac));
    KeyPinStore::forget(mac);
}

void TestHttpClient::storeIsLockedAcrossProcesses()
{
    // Another running copy holds the store's lock: nothing is written over
    // its change, and the request that needed a first pin is refused.
    const QString path = KeyPinStore::filePath();
    const QByteArray key = "dd:dd:dd:dd:dd:dd";
    const QByteArray pin = "sha256//" + QByteArray(32, '\6').toBase64();
    KeyPinStore::forget(key);
    // The file as the other copy finds it: it holds a pin.
    const QByteArray held = "de:de:de:de:de:de";
    KeyPinStore::forget(held);
    QCOMPARE(KeyPinStore::acceptSeen(held, "sha256//" + QByteArray(32, '\7').toBase64()), KeyPinStore::Pinned);
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    before.close();
    {
        QLockFile other(path + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        QCOMPARE(KeyPinStore::acceptSeen(key, pin), KeyPinStore::StoreFailed);
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), text);
    }
    QCOMPARE(KeyPinStore::acceptSeen(key, pin), KeyPinStore::Pinned);
    KeyPinStore::forget(key);
    KeyPinStore::forget(held);
}

// Another running copy holds the lock file, and a worker waits on it to pin a
// key: a read on the GUI thread answers from memory meanwhile, without waiting
// for that worker.
void TestHttpClient::guiReadDoesNotWaitOnAWriter()
{
    const QString path = KeyPinStore::filePath();
    const QByteArray held = "a1:a1:a1:a1:a1:a1";
    const QByteArray waiting = "b2:b2:b2:b2:b2:b2";
    const QByteArray pin = "sha256//" + QByteArray(32, '\11').toBase64();
    KeyPinStore::forget(waiting);
    KeyPinStore::forget(held);
    QCOMPARE(KeyPinStore::acceptSeen(held, pin), KeyPinStore::Pinned);
    std::atomic<bool> writerDone{false};
    std::thread writer;
    {
        QLockFile other(path + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        writer = std::thread([&] {
            KeyPinStore::acceptSeen(waiting, pin);   // waits on the other copy's lock
            writerDone = true;
        });
        QTest::qWait(300);
        KeyPinStore::Entry entry;
        QVERIFY(KeyPinStore::lookup(held, &entry));
        QCOMPARE(entry.pin, pin);
        QVERIFY(HttpClient::hasPin(held, QByteArray()));
        // The writer is still waiting: the read did not wait for it.
        QVERIFY(!writerDone.load());
    }
    writer.join();
    KeyPinStore::forget(waiting);
    KeyPinStore::forget(held);
}

// Another running copy rewrites the file: a worker's next read takes the
// change, and the GUI thread's reads see it from then on.
void TestHttpClient::fileChangedOnDiskIsReadAgain()
{
    const QString path = KeyPinStore::filePath();
    const QByteArray key = "c3:c3:c3:c3:c3:c3";
    const QByteArray first = "sha256//" + QByteArray(32, '\12').toBase64();
    const QByteArray second = "sha256//" + QByteArray(32, '\13').toBase64();
    KeyPinStore::forget(key);
    QCOMPARE(KeyPinStore::acceptSeen(key, first), KeyPinStore::Pinned);
    QCOMPARE(KeyPinStore::pin(key), first);
    {
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        in.close();
        text.replace(key + '\t' + first, key + '\t' + second);
        QSaveFile out(path);   // as the other copy saves: a new file put in place
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        QVERIFY(out.commit());
    }
    QByteArray onWorker;
    std::thread worker([&] { onWorker = KeyPinStore::pin(key); });
    worker.join();
    QCOMPARE(onWorker, second);
    QCOMPARE(KeyPinStore::pin(key), second);
    KeyPinStore::forget(key);
}

// The GUI thread answers from memory only: before a worker read the file it
// refuses, as a store that cannot be used does, without reading the file;
// once a worker read it, it answers with what was read, and a later change
// on disk reaches it only through a worker's read.
void TestHttpClient::guiThreadNeverReadsTheFile()
{
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("gui-pins.txt"));
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    const QByteArray key = "c4:c4:c4:c4:c4:c4";
    const QByteArray first = "sha256//" + QByteArray(32, '\14').toBase64();
    const QByteArray second = "sha256//" + QByteArray(32, '\15').toBase64();
    QVERIFY(writeFile(file, key + '\t' + first + '\n'));
    KeyPinStore::setFilePath(file);
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};

    KeyPinStore::Entry entry;
    QVERIFY(!KeyPinStore::lookup(key, &entry));
    QVERIFY(!entry.closed);
    QVERIFY(KeyPinStore::pin(key).isEmpty());
    QVERIFY(!HttpClient::hasPin(key, QByteArray()));
    // A request made on the GUI thread is refused: nothing reaches a device.
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac);
    client.setDeviceIp(QByteArray::fromStdString(m_httpsA->ip()));
    QVERIFY(!client.postJson("https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
                             + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout"));
    QVERIFY(client.lastPinStoreFailed());
    QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore);
    QCOMPARE(fileText(file), key + '\t' + first + '\n');

    onWorker([] { KeyPinStore::preload(); });
    QCOMPARE(KeyPinStore::pin(key), first);
    QVERIFY(HttpClient::hasPin(key, QByteArray()));
    QVERIFY(writeFile(file, key + '\t' + second + '\n'));
    QCOMPARE(KeyPinStore::pin(key), first);
    QByteArray onThread;
    onWorker([&] { onThread = KeyPinStore::pin(key); });
    QCOMPARE(onThread, second);
    QCOMPARE(KeyPinStore::pin(key), second);
}

void TestHttpClient::pinFileThatCannotBeReadSafely_data()
{
    QTest::addColumn<int>("kind");   // 0 a FIFO, 1 a file above the size bound, 2 a folder
    QTest::addColumn<QString>("said");
    QTest::newRow("a FIFO in its place") << 0 << QStringLiteral("not a regular file");
    QTest::newRow("a file larger than any fleet's pins") << 1 << QStringLiteral("larger than");
    QTest::newRow("a folder in its place") << 2 << QStringLiteral("not a regular file");
}

// Only a regular file of a bounded size is read: a FIFO (which would block
// the reading thread until something writes to it), a folder or a file
// larger than the pins of any fleet is refused at once, without waiting,
// and the store stays closed (no request to any device, no first use) with
// one warning naming the file, which is never rewritten.
void TestHttpClient::pinFileThatCannotBeReadSafely()
{
    QFETCH(int, kind);
    QFETCH(QString, said);
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("unsafe-%1").arg(kind));
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    const QByteArray notA = "sha256//" + QByteArray(32, '\16').toBase64();
    const QByteArray otherPin = "sha256//" + QByteArray(32, '\17').toBase64();
    if (kind == 0) {
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (kind == 1) {
        // A line for A (with a key that is not A's), then lines of other
        // devices past the bound.
        QByteArray text = canonicalMac(mac) + '\t' + notA + '\n';
        int n = 0;
        while (text.size() <= KeyPinStore::kMaxFileBytes) {
            const QByteArray hex = QByteArray::number(n++, 16).rightJustified(12, '0');
            text += hex + '\t' + otherPin + "\tseen\t127.0.0.1\n";
        }
        QVERIFY(writeFile(file, text));
    } else {
        QVERIFY(QDir().mkpath(file));
    }
    const qint64 sizeBefore = QFileInfo(file).size();
    // From before the store moves there: any worker may be the first to read it.
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    KeyPinStore::setFilePath(file);
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    std::atomic<bool> ended{false};
    bool readable = true;
    bool sent = true;
    bool storeFailed = false;
    KeyPinStore::Outcome firstUse = KeyPinStore::Pinned;
    std::thread worker([&] {
        KeyPinStore::preload();
        KeyPinStore::Entry entry;
        readable = KeyPinStore::lookup(mac, &entry);
        HttpClient client;
        client.setHttps(true);
        client.setDeviceMac(mac);
        client.setDeviceIp(QByteArray::fromStdString(m_httpsA->ip()));
        sent = client.postJson("https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
                               + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout");
        storeFailed = client.lastPinStoreFailed();
        firstUse = KeyPinStore::acceptSeen("c5:c5:c5:c5:c5:c5", otherPin, "127.0.0.5");
        ended = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return ended.load(); }, 10000);
    if (!inTime && kind == 0) {
        // A reader blocked on the FIFO: a writer lets it go (each time it
        // opens it again), so that the test can end.
        QElapsedTimer unblocking;
        unblocking.start();
        while (!ended.load() && unblocking.elapsed() < 60000) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(20);
        }
    }
    worker.join();
    qInstallMessageHandler(previous);
    QVERIFY2(inTime, "the read of the pin file waited");
    QVERIFY(!readable);
    QVERIFY(!sent);
    QVERIFY(storeFailed);
    QCOMPARE(firstUse, KeyPinStore::StoreFailed);
    QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore);
    const QStringList naming = capturedMessages().filter(file);
    QCOMPARE(naming.size(), 1);
    QVERIFY2(naming.first().contains(said), qPrintable(naming.first()));
    // Left as it was.
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(file).constData(), &st) == 0);
    if (kind == 0)
        QVERIFY(S_ISFIFO(st.st_mode));
    else if (kind == 1)
        QCOMPARE(qint64(st.st_size), sizeBefore);
    else
        QVERIFY(S_ISDIR(st.st_mode));
}

void TestHttpClient::vanishedFileKeepsItsPins_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("kept");
    QTest::newRow("removed") << 0 << true;
    QTest::newRow("emptied in place") << 1 << true;
    QTest::newRow("replaced by an empty file") << 2 << true;
    QTest::newRow("replaced by blank lines") << 3 << true;
    QTest::newRow("replaced by one that holds only comments") << 6 << true;
    // Every tab a no-break space: no line reads. The line of a device of
    // which nothing was read before still closes it.
    QTest::newRow("its tabs replaced by no-break spaces") << 7 << true;
    // What this program itself wrote, and what another running copy wrote
    // with lines in it, is read as it is.
    QTest::newRow("its last line forgotten by this program") << 4 << false;
    QTest::newRow("rewritten by another copy with other lines") << 5 << false;
}

// The pin file is removed or emptied while the program runs: the pins read
// before stay in force (a device that does not show its pinned key gets
// nothing), one warning names the file, and the next change writes them back.
void TestHttpClient::vanishedFileKeepsItsPins()
{
    QFETCH(int, how);
    QFETCH(bool, kept);
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("vanishing-%1.txt").arg(how));
    const QByteArray mac = canonicalMac(QByteArray::fromStdString(m_httpsA->mac()));
    // A pin for A that is not A's key: what a device would meet whose key
    // was pinned before a man in the middle took its place.
    const QByteArray notA = "sha256//" + QByteArray(32, '\20').toBase64();
    const QByteArray other = "sha256//" + QByteArray(32, '\21').toBase64();
    const QByteArray written = mac + '\t' + notA + "\tseen\t" + QByteArray::fromStdString(m_httpsA->ip()) + '\n';
    QVERIFY(writeFile(file, written));
    KeyPinStore::setFilePath(file);
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};
    onWorker([] { KeyPinStore::preload(); });
    QCOMPARE(KeyPinStore::pin(mac), notA);

    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    switch (how) {
    case 0:
        QVERIFY(QFile::remove(file));
        break;
    case 1: {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        break;
    }
    case 2:
        QVERIFY(writeFile(file, QByteArray()));
        break;
    case 3:
        QVERIFY(writeFile(file, "\n  \n\t\r\n"));
        break;
    case 4:
        onWorker([&] { KeyPinStore::forget(mac); });
        QCOMPARE(fileText(file), QByteArray());
        break;
    case 5:
        QVERIFY(writeFile(file, "c6:c6:c6:c6:c6:c6\t" + other + '\n'));
        break;
    case 6:
        QVERIFY(writeFile(file, "# pinned keys of the site\n#\n# " + mac + " is the gate camera\n"));
        break;
    case 7:
        QVERIFY(writeFile(file, QByteArray(written).replace('\t', "\xC2\xA0") + "c8:c8:c8:c8:c8:c8\xC2\xA0" + other
                                    + '\n'));
        break;
    }
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    HttpClient client;
    const bool sent = postFromWorker(m_httpsA, &client);
    QByteArray pinOnWorker;
    onWorker([&] { pinOnWorker = KeyPinStore::pin(mac); });
    qInstallMessageHandler(previous);
    const QStringList vanished = capturedMessages().filter(QStringLiteral("removed or emptied"));
    if (!kept) {
        // A first use: A's own key is pinned, and A got the request.
        QVERIFY(!client.lastPinMismatch());
        QVERIFY(!client.lastPinStoreFailed());
        QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore + 1);
        QVERIFY(!pinOnWorker.isEmpty());
        QVERIFY(pinOnWorker != notA);
        QCOMPARE(pinOnWorker, client.checkedPin());
        QVERIFY2(vanished.isEmpty(), qPrintable(vanished.join('\n')));
        return;
    }
    QVERIFY(!sent);
    QVERIFY(client.lastPinMismatch());
    QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore);
    QCOMPARE(pinOnWorker, notA);
    QCOMPARE(KeyPinStore::pin(mac), notA);
    QCOMPARE(vanished.size(), 1);
    QVERIFY2(vanished.first().contains(file), qPrintable(vanished.first()));
    if (how == 7) {
        // No first use for the device that line names.
        KeyPinStore::Entry closed;
        bool found = true;
        onWorker([&] { found = KeyPinStore::lookup("c8:c8:c8:c8:c8:c8", &closed); });
        QVERIFY(!found);
        QVERIFY(closed.closed);
        KeyPinStore::Outcome firstUse = KeyPinStore::Pinned;
        onWorker([&] { firstUse = KeyPinStore::acceptSeen("c8:c8:c8:c8:c8:c8", other, "127.0.0.8"); });
        QCOMPARE(firstUse, KeyPinStore::StoreFailed);
    }
    // The next change writes them back, with it.
    KeyPinStore::Outcome outcome = KeyPinStore::StoreFailed;
    onWorker([&] { outcome = KeyPinStore::acceptSeen("c7:c7:c7:c7:c7:c7", other, "127.0.0.7"); });
    QCOMPARE(outcome, KeyPinStore::Pinned);
    const QByteArray text = fileText(file);
    QVERIFY2(text.startsWith(written), text.constData());
    QVERIFY2(text.contains("c7:c7:c7:c7:c7:c7\t" + other), text.constData());
    QCOMPARE(KeyPinStore::pin(mac), notA);
}


// Workers pin, move and read keys at once, and keep what they read while
// others publish the store anew: every key ends with the pin and address
// its own worker set last. In the ThreadSanitizer run this also shows that
// a text handed out of the store or into it is no text the store's
// snapshots share with the caller: Qt frees a shared text's last reference
// inside its own library, where the checker cannot see its reference count.
void TestHttpClient::unreadableLineOfAPinReadBefore_data()
{
    QTest::addColumn<QByteArray>("separator");   // what stands for the tab after the key
    QTest::addColumn<bool>("alone");             // no other line of the file reads
    const QList<QPair<const char*, QByteArray>> separators = {
        {"a no-break space", "\xC2\xA0"},
        {"a no-break space of Latin-1", "\xA0"},
        {"a zero-width space", "\xE2\x80\x8B"},
    };
    for (const auto& separator : separators) {
        QTest::newRow(qPrintable(QStringLiteral("%1, no other line reads").arg(QLatin1String(separator.first))))
            << separator.second << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, beside a line that reads").arg(QLatin1String(separator.first))))
            << separator.second << false;
    }
}

// Device A's line, read before, is mangled while the program runs (the tab
// after its key turned into a character that does not separate fields). The
// warning says what the program then does, and it does that: in a file with
// no other line that reads, A's pin read before stays in force and is used
// (A's next request goes to A, checked against it); beside a line that reads,
// the mangled line closes A and nothing goes to A.
void TestHttpClient::unreadableLineOfAPinReadBefore()
{
    QFETCH(QByteArray, separator);
    QFETCH(bool, alone);
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(
        QStringLiteral("mangled-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    QFile::remove(file);
    KeyPinStore::setFilePath(file);
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};
    onWorker([] { KeyPinStore::preload(); });
    const QByteArray mac = canonicalMac(QByteArray::fromStdString(m_httpsA->mac()));
    // A's own key, pinned by a request of the program, and read since.
    HttpClient first;
    QVERIFY(postFromWorker(m_httpsA, &first) || !first.checkedPin().isEmpty());
    const QByteArray pin = first.checkedPin();
    QVERIFY(!pin.isEmpty());
    const QByteArray line = fileText(file).trimmed();
    QVERIFY2(line.startsWith(mac + '\t' + pin), line.constData());
    const QByteArray other = "sha256//" + QByteArray(32, '\22').toBase64();
    const QByteArray mangled = QByteArray(line).replace(mac + '\t', mac + separator) + '\n'
        + (alone ? QByteArray() : "c5:c5:c5:c5:c5:c5\t" + other + '\n');

    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    QVERIFY(writeFile(file, mangled));
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    HttpClient client;
    postFromWorker(m_httpsA, &client);
    qInstallMessageHandler(previous);

    const QStringList aboutTheLine = capturedMessages().filter(QStringLiteral("Line 1 ")).filter(file);
    QCOMPARE(aboutTheLine.size(), 1);
    const QString said = aboutTheLine.first();
    QVERIFY2(said.contains(QString::fromLatin1(mac)), qPrintable(said));
    if (alone) {
        QVERIFY2(said.contains(QStringLiteral("stays in force and is used")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("nothing is sent")), qPrintable(said));
        // Used: the request went to A, checked against the pin read before.
        QVERIFY(!client.lastPinMismatch());
        QVERIFY(!client.lastPinStoreFailed());
        QCOMPARE(client.checkedPin(), pin);
        QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore + 1);
        QByteArray held;
        onWorker([&] { held = KeyPinStore::pin(mac); });
        QCOMPARE(held, pin);
    } else {
        QVERIFY2(said.contains(QStringLiteral("nothing is sent over HTTPS to %1").arg(QString::fromLatin1(mac))),
                 qPrintable(said));
        QVERIFY(client.lastPinStoreFailed());
        QVERIFY(client.checkedPin().isEmpty());
        QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore);
        // No first use for A either.
        KeyPinStore::Outcome firstUse = KeyPinStore::Pinned;
        onWorker([&] { firstUse = KeyPinStore::acceptSeen(mac, other, QByteArray::fromStdString(m_httpsA->ip())); });
        QCOMPARE(firstUse, KeyPinStore::StoreFailed);
    }
}

void TestHttpClient::rowWithoutMacIsHeldToTheKeySeenThere_data()
{
    // The pin file before the request; %MAC% is device A's MAC, %PIN% A's
    // own key, %OTHER% a key A does not show, %IP% A's address.
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("refusal");        // Sent (A receives the request), or why not
    QTest::addColumn<bool>("pinnedByIp");    // a pin under A's address afterwards
    QTest::addColumn<int>("mend");           // the line the warning of a refusal by the store names
    QTest::newRow("A's key last seen there")
        << QByteArray("%MAC%\t%PIN%\tseen\t%IP%") << true << int(Sent) << false << 0;
    QTest::newRow("another device's key last seen there")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%") << true << int(KeyRefused) << false << 0;
    QTest::newRow("another device's key last seen there, plain HTTP")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%") << false << int(KeyRefused) << false << 0;
    QTest::newRow("the keys of two devices last seen there")
        << QByteArray("%MAC%\t%PIN%\tseen\t%IP%\nc1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%") << true << int(KeyRefused)
        << false << 0;
    QTest::newRow("an address pin and another device's key seen there")
        << QByteArray("%IP%\t%PIN%\tseen\t%IP%\nc1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%") << true << int(KeyRefused)
        << true << 0;
    QTest::newRow("A's key pinned under the address")
        << QByteArray("%IP%\t%PIN%\tseen\t%IP%") << true << int(Sent) << true << 0;
    // A line keyed by an address and written without its seen address (an
    // older copy's) was seen at that address.
    QTest::newRow("A's key pinned under the address by an older copy")
        << QByteArray("%IP%\t%PIN%") << true << int(Sent) << true << 0;
    // Only where the store can say that no pinned key was seen is the
    // address a first use.
    QTest::newRow("another device's key seen elsewhere")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t127.9.9.9") << true << int(Sent) << true << 0;
    QTest::newRow("no pin at all") << QByteArray() << true << int(Sent) << true << 0;
    // A line that does not tell where its key was last seen: that key may
    // have been seen here, and nothing goes out on either scheme.
    QTest::newRow("another device's line cut short in its pin")
        << QByteArray("c2:c2:c2:c2:c2:c2\t%OTHER%\tseen\t127.9.9.9\nc1:c1:c1:c1:c1:c1\tsha256//q1cK") << true
        << int(StoreRefused) << false << 2;
    QTest::newRow("another device's line cut short in its pin, plain HTTP")
        << QByteArray("c1:c1:c1:c1:c1:c1\tsha256//q1cK") << false << int(StoreRefused) << false << 1;
    QTest::newRow("another device's line without its seen address")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%") << true << int(StoreRefused) << false << 1;
    QTest::newRow("another device's line without its seen address, plain HTTP")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%") << false << int(StoreRefused) << false << 1;
    QTest::newRow("another device's key on two lines, one without its seen address")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t127.9.9.9\nc1:c1:c1:c1:c1:c1\t%OTHER%") << true
        << int(StoreRefused) << false << 2;
    QTest::newRow("a comment") << QByteArray("# the gate camera") << true << int(StoreRefused) << false << 1;
    // A line that does not read, or a key on two lines, still counts where
    // its seen address reads: there it holds the host, elsewhere it does not.
    QTest::newRow("another device's line not read, seen there")
        << QByteArray("c1:c1:c1:c1:c1:c1\xC2\xA0%OTHER%\tseen\t%IP%") << true << int(KeyLineRefused) << false << 1;
    QTest::newRow("another device's line not read, seen elsewhere")
        << QByteArray("c1:c1:c1:c1:c1:c1\xC2\xA0%OTHER%\tseen\t127.9.9.9") << true << int(Sent) << true << 0;
    QTest::newRow("another device's key on two lines, seen there")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%\nc1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t%IP%") << true
        << int(KeyLineRefused) << false << 1;
    QTest::newRow("another device's key on two lines, seen elsewhere")
        << QByteArray("c1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t127.9.9.9\nc1:c1:c1:c1:c1:c1\t%OTHER%\tseen\t127.9.9.8")
        << true << int(Sent) << true << 0;
}

// A request whose row names no MAC (the MAC text is none) is held to the key
// last seen at its address: A gets it only when A shows that key, nothing is
// pinned under the address while another device's key was seen there, and
// where the keys of two devices were seen there nothing goes out at all.
// Nor does it where a line of the store does not tell where its key was last
// seen: the address is a first use only where the store can say that no key
// was seen there, and the file as a first use finds it says so too.
void TestHttpClient::rowWithoutMacIsHeldToTheKeySeenThere()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, https);
    QFETCH(int, refusal);
    QFETCH(bool, pinnedByIp);
    QFETCH(int, mend);
    const bool sent = refusal == Sent;
    const QString path = KeyPinStore::filePath();
    struct PathBack {
        QString path;
        ~PathBack() { KeyPinStore::setFilePath(path); }
    } back{path};
    const QByteArray mac = canonicalMac(QByteArray::fromStdString(m_httpsA->mac()));
    const QByteArray ip = QByteArray::fromStdString(m_httpsA->ip());
    // A's own key, as a request of the program pins it.
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("own-key-of-a.txt")));
    onWorker([] { KeyPinStore::preload(); });
    HttpClient first;
    postFromWorker(m_httpsA, &first);
    const QByteArray pin = first.checkedPin();
    QVERIFY(!pin.isEmpty());
    const QByteArray other = "sha256//" + QByteArray(32, '\23').toBase64();
    lines.replace("%MAC%", mac).replace("%PIN%", pin).replace("%OTHER%", other).replace("%IP%", ip);
    const QString file = m_dir.filePath(
        QStringLiteral("no-mac-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    QVERIFY(writeFile(file, lines.isEmpty() ? QByteArray() : lines + '\n'));
    KeyPinStore::setFilePath(file);
    onWorker([] { KeyPinStore::preload(); });
    const QByteArray ipLineBefore = [&] {
        for (const QByteArray& line : fileText(file).split('\n')) {
            if (line.startsWith(ip + '\t'))
                return line;
        }
        return QByteArray();
    }();

    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    HttpClient client;
    onWorker([&] {
        client.setHttps(https);
        client.setDeviceMac("  ");
        client.setDeviceIp(ip);
        client.postJson(QByteArray(https ? "https://" : "http://") + ip + ':'
                        + QByteArray::number(m_httpsA->snapshot().webPort) + "/API/Web/Logout");
    });
    qInstallMessageHandler(previous);
    QCOMPARE(m_httpsA->snapshot().apiRequests, requestsBefore + (sent ? 1 : 0));
    QCOMPARE(client.lastPinMismatch(), refusal == KeyRefused);
    QCOMPARE(client.lastPinStoreFailed(), refusal == StoreRefused || refusal == KeyLineRefused);
    if (refusal == StoreRefused || refusal == KeyLineRefused) {
        // The warning names the line to mend.
        const QStringList said = capturedMessages().filter(QStringLiteral("names no MAC")).filter(file);
        QVERIFY2(said.size() == 1, qPrintable(capturedMessages().join('\n')));
        QVERIFY2(said.first().contains(QStringLiteral("line %1 of ").arg(mend)), qPrintable(said.first()));
        QVERIFY2(!said.first().contains(QStringLiteral("remove")), qPrintable(said.first()));
    }
    QByteArray underIp;
    onWorker([&] { underIp = KeyPinStore::pin(ip); });
    QCOMPARE(!underIp.isEmpty(), pinnedByIp);
    if (!pinnedByIp) {
        // Nor does a first use that reads the file under its lock pin the
        // address (one that was chosen before the file changed).
        KeyPinStore::Outcome firstUse = KeyPinStore::Pinned;
        onWorker([&] { firstUse = KeyPinStore::acceptSeen(ip, other, ip); });
        QCOMPARE(firstUse, refusal == StoreRefused ? KeyPinStore::StoreFailed : KeyPinStore::Mismatch);
        onWorker([&] { underIp = KeyPinStore::pin(ip); });
        QCOMPARE(underIp, QByteArray());
    }
    if (!ipLineBefore.isEmpty())
        QVERIFY2(fileText(file).contains(ipLineBefore), fileText(file).constData());
    // The other lines as they were.
    for (const QByteArray& line : lines.split('\n')) {
        if (!line.isEmpty() && !line.startsWith(ip + '\t'))
            QVERIFY2(fileText(file).contains(line), fileText(file).constData());
    }
}

void TestHttpClient::workersShareTheStore()
{
    constexpr int kWorkers = 4;
    constexpr int kRounds = 40;
    QVector<QByteArray> keys;
    for (int w = 0; w < kWorkers; ++w) {
        keys.append(QByteArray("e0:e0:e0:e0:e0:0") + char('0' + w));
        KeyPinStore::forget(keys.last());
    }
    const auto pinOf = [](int w, int round) {
        return "sha256//" + QByteArray(31, char(w + 1)).append(char(round)).toBase64();
    };
    const auto addressOf = [](int w, int round) {
        return QByteArray("127.77.") + QByteArray::number(w) + '.' + QByteArray::number(round + 1);
    };
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            QByteArray heldPin;
            QByteArray heldAt;
            for (int round = 0; round < kRounds; ++round) {
                // The first round pins; later ones are other keys, refused.
                const KeyPinStore::Outcome outcome = KeyPinStore::acceptSeen(keys.at(w), pinOf(w, round),
                                                                             addressOf(w, round));
                if (outcome != (round == 0 ? KeyPinStore::Pinned : KeyPinStore::Mismatch))
                    ++wrong;
                KeyPinStore::noteCheckedAt(keys.at(w), pinOf(w, 0), addressOf(w, round));
                KeyPinStore::Entry entry;
                if (!KeyPinStore::lookup(keys.at(w), &entry))
                    ++wrong;
                // What was read is kept past the next round's publishing and
                // then replaced (the way a client replaces its checked pin).
                if (round > 0 && (heldPin != pinOf(w, 0) || heldAt != addressOf(w, round - 1)))
                    ++wrong;
                heldPin = entry.pin;
                heldAt = entry.seenAt;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    QCOMPARE(wrong.load(), 0);
    for (int w = 0; w < kWorkers; ++w) {
        KeyPinStore::Entry entry;
        QVERIFY(KeyPinStore::lookup(keys.at(w), &entry));
        QCOMPARE(entry.pin, pinOf(w, 0));
        QCOMPARE(entry.seenAt, addressOf(w, kRounds - 1));
        KeyPinStore::forget(keys.at(w));
    }

    // One worker pins a key with its address and keeps both texts; another
    // forgets the key, dropping the store's last snapshot that held them;
    // the first then replaces its texts. Nothing orders the two but the
    // store's own lock, taken and left before the replacing.
    QByteArray address = addressOf(9, 0);
    QByteArray pin = pinOf(9, 0);
    std::thread keeper([&] {
        if (KeyPinStore::acceptSeen(keys.at(0), pin, address) != KeyPinStore::Pinned)
            ++wrong;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const QByteArray other("replaced");
        address = other;
        pin = other;
    });
    std::thread forgetter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        KeyPinStore::forget(keys.at(0));
    });
    keeper.join();
    forgetter.join();
    QCOMPARE(wrong.load(), 0);
    QVERIFY(KeyPinStore::pin(keys.at(0)).isEmpty());
}

QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
