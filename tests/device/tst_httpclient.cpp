// The HTTP client: the request text split, the bytes on the wire (captured
// by a raw loopback server), status handling, redirects, time-outs, and the
// public-key pinning of HTTPS fleet devices.
#include <atomic>
#include <thread>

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

using namespace testsupport;

namespace {

QStringList gMessages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gMessages.append(message);
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void splitUrl_data();
    void splitUrl();
    void wireFormat();
    void schemeComesFromTheHttpsFlag();
    void statusOtherThan200Fails();
    void redirectIsNotFollowed();
    void timeoutIsReported();
    void pinsHttpsDeviceKey();
    void keyMismatchFailsWithoutSecrets();
    void pinnedDeviceIsHttpsOnly();
    void renewalOnlyAfterACheckedHandshake();
    void renewalReplacesThePinOnce();
    void renewalMarkHoldsForItsWindowOnly_data();
    void renewalMarkHoldsForItsWindowOnly();
    void markWithoutItsTimeDoesNotHold();
    void storeFailsClosed_data();
    void storeFailsClosed();
    void malformedLinesAreSkipped();
    void storeIsLockedAcrossProcesses();
    void guiReadDoesNotWaitOnAWriter();
    void fileChangedOnDiskIsReadAgain();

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

void TestHttpClient::keyMismatchFailsWithoutSecrets()
{
    // Device A's MAC is pinned to A's key; B answers at "A's" address with
    // another key, as a replaced or impostor device would.
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac);
    client.setDeviceIp(QByteArray::fromStdString(m_httpsB->ip()));
    client.setCookie("session=SECRETCOOKIE");
    client.setCsrfToken("SECRETTOKEN");
    gMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const bool ok = client.postJson("https://" + QByteArray::fromStdString(m_httpsB->ip()) + ':'
                                    + QByteArray::number(m_httpsB->snapshot().webPort)
                                    + "/API/Web/Logout{\"password\":\"SECRETPASS\"}");
    qInstallMessageHandler(previous);
    QVERIFY(!ok);
    QVERIFY(client.lastPinMismatch());
    QCOMPARE(m_httpsB->snapshot().apiRequests, 0);
    const QString all = gMessages.join('\n');
    QVERIFY2(all.contains(QString::fromLatin1(mac)), qPrintable(all));
    QVERIFY(!all.contains(QStringLiteral("SECRET")));
}

void TestHttpClient::pinnedDeviceIsHttpsOnly()
{
    // A's MAC has a pin; something answers at an address over plain HTTP
    // (the session's login reply said HTTP): nothing is sent to it.
    const QByteArray mac = QByteArray::fromStdString(m_httpsA->mac());
    QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    CaptureServer server;
    QVERIFY(server.isListening());
    HttpClient client;
    client.setHttps(false);
    client.setDeviceMac(mac);
    client.setDeviceIp(server.host().toLatin1());
    client.setCookie("session=SECRETCOOKIE");
    client.setCsrfToken("SECRETTOKEN");
    gMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const bool ok = postOnThread(client, "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port())
                                             + "/API/Web/Logout");
    qInstallMessageHandler(previous);
    QVERIFY(!ok);
    QVERIFY(client.lastPinMismatch());
    QCOMPARE(client.lastHttpStatus(), 0);
    QCOMPARE(server.connections, 0);
    QVERIFY(gMessages.join('\n').contains(QString::fromLatin1(mac)));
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
    KeyPinStore::forget(key);
    QCOMPARE(KeyPinStore::acceptSeen(key, first), KeyPinStore::Pinned);
    QCOMPARE(KeyPinStore::acceptSeen(key, second), KeyPinStore::Mismatch);
    // Only the pin the session was checked against is marked.
    QVERIFY(!KeyPinStore::expectRenewal(key, second));
    QVERIFY(!KeyPinStore::expectRenewal("66:77:88:99:aa:bb", first));
    QVERIFY(KeyPinStore::expectRenewal(key, first));
    QCOMPARE(KeyPinStore::acceptSeen(key, first), KeyPinStore::Kept);
    QCOMPARE(KeyPinStore::acceptSeen(key, second), KeyPinStore::Renewed);
    QCOMPARE(KeyPinStore::acceptSeen(key, third), KeyPinStore::Mismatch);
    QCOMPARE(KeyPinStore::acceptSeen(key, second), KeyPinStore::Kept);
    QCOMPARE(KeyPinStore::pin(key), second);
    KeyPinStore::forget(key);
}

void TestHttpClient::renewalMarkHoldsForItsWindowOnly_data()
{
    QTest::addColumn<qint64>("ageMs");        // from the mark to the request to the other server
    QTest::addColumn<bool>("readFromFile");   // the store read again from its file in between
    QTest::addColumn<bool>("renews");
    const qint64 window = KeyPinStore::kRenewalWindowMs;
    QTest::newRow("inside the window") << window - 60000 << false << true;
    QTest::newRow("inside the window, read back from the file") << window - 60000 << true << true;
    QTest::newRow("past the window") << window + 1000 << false << false;
    QTest::newRow("past the window, read back from the file") << window + 1000 << true << false;
    QTest::newRow("long past the window") << qint64(30) * 24 * 3600 * 1000 << false << false;
    // The clock was put back after the mark: it does not hold.
    QTest::newRow("mark set later than now") << qint64(-60000) << false << false;
}

// A device's pin was marked for renewal by a session checked against it; then
// another server, with another key, answers at an address under the device's
// MAC. Inside the window its key replaces the pin once; after it the old pin
// holds and that server receives nothing at all: no cookie, no token.
void TestHttpClient::renewalMarkHoldsForItsWindowOnly()
{
    QFETCH(qint64, ageMs);
    QFETCH(bool, readFromFile);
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

    clock += ageMs;
    if (readFromFile)
        KeyPinStore::setFilePath(KeyPinStore::filePath());
    KeyPinStore::Entry entry;
    QVERIFY(KeyPinStore::lookup(mac, &entry));
    QCOMPARE(entry.pin, oldPin);
    QCOMPARE(entry.renewalExpected, renews);

    const int requestsBefore = m_httpsB->snapshot().apiRequests;
    HttpClient other;
    other.setHttps(true);
    other.setDeviceMac(mac);
    other.setDeviceIp(QByteArray::fromStdString(m_httpsB->ip()));
    other.setCookie("session=SECRETCOOKIE");
    other.setCsrfToken("SECRETTOKEN");
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    other.postJson(baseB + "/API/Web/Logout");
    qInstallMessageHandler(previous);
    if (renews) {
        QVERIFY(!other.lastPinMismatch());
        QCOMPARE(m_httpsB->snapshot().apiRequests, requestsBefore + 1);
        QVERIFY(KeyPinStore::pin(mac) != oldPin);
        QCOMPARE(KeyPinStore::pin(mac), other.checkedPin());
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
    KeyPinStore::setFilePath(broken);
    const QByteArray base = "https://" + QByteArray::fromStdString(m_httpsA->ip()) + ':'
        + QByteArray::number(m_httpsA->snapshot().webPort);
    const int requestsBefore = m_httpsA->snapshot().apiRequests;
    gMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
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
    const QStringList naming = gMessages.filter(broken);
    QCOMPARE(naming.size(), 1);
    // Never rewritten: the folder is still there with what it held.
    if (!readable)
        QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

void TestHttpClient::malformedLinesAreSkipped()
{
    const QString path = KeyPinStore::filePath();
    const QString file = m_dir.filePath(QStringLiteral("malformed-pins.txt"));
    const QByteArray good = "sha256//" + QByteArray(32, '\4').toBase64();
    const QByteArray other = "sha256//" + QByteArray(32, '\5').toBase64();
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("aa:aa:aa:aa:aa:aa\t" + good + "\n"
                  "just some words\n"
                  "bb:bb:bb:bb:bb:bb\tsha256//short\n"
                  "cc:cc:cc:cc:cc:cc\t" + good + "\tperhaps\n");
    }
    KeyPinStore::setFilePath(file);
    gMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    QCOMPARE(KeyPinStore::pin("aa:aa:aa:aa:aa:aa"), good);
    QVERIFY(KeyPinStore::pin("bb:bb:bb:bb:bb:bb").isEmpty());
    QVERIFY(KeyPinStore::pin("cc:cc:cc:cc:cc:cc").isEmpty());
    const int warnings = gMessages.filter(file).size();
    QCOMPARE(KeyPinStore::pin("aa:aa:aa:aa:aa:aa"), good);   // each line is warned about once
    const int warningsAfter = gMessages.filter(file).size();
    // A device whose line was malformed is pinned afresh; the rest stays.
    QCOMPARE(KeyPinStore::acceptSeen("bb:bb:bb:bb:bb:bb", other), KeyPinStore::Pinned);
    qInstallMessageHandler(previous);
    KeyPinStore::setFilePath(path);
    QCOMPARE(warnings, 3);
    QCOMPARE(warningsAfter, 3);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll();
    QVERIFY(text.contains("aa:aa:aa:aa:aa:aa\t" + good + "\n"));
    QVERIFY(text.contains("just some words\n"));
    QVERIFY(!text.contains("sha256//short"));
    QVERIFY(text.contains("bb:bb:bb:bb:bb:bb\t" + other + "\n"));
    QVERIFY(text.contains("\tperhaps\n"));
}

void TestHttpClient::storeIsLockedAcrossProcesses()
{
    // Another running copy holds the store's lock: nothing is written over
    // its change, and the request that needed a first pin is refused.
    const QString path = KeyPinStore::filePath();
    const QByteArray key = "dd:dd:dd:dd:dd:dd";
    const QByteArray pin = "sha256//" + QByteArray(32, '\6').toBase64();
    KeyPinStore::forget(key);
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

QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
