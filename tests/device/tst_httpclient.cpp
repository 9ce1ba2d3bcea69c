// The HTTP client: the request text split, the bytes on the wire (captured
// by a raw loopback server), status handling, redirects, time-outs, and the
// public-key pinning of HTTPS fleet devices.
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

QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
