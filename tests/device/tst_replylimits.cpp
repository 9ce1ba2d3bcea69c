// What a device (or whoever answers at its address) can make the HTTP client
// take: reply bodies and header lines are bounded, counted after the reply's
// compression was undone, and a proxy named by the environment never sees a
// device request.
#include <QtTest>

#include "CaptureServer.h"
#include "HttpClient.h"

using namespace testsupport;

namespace {

// A deflate stream (zlib format, as "Content-Encoding: deflate" carries it)
// that inflates to size bytes of '{'-led JSON padding.
QByteArray deflated(qint64 size)
{
    QByteArray plain(int(size), ' ');
    plain[0] = '{';
    plain[int(size) - 1] = '}';
    // qCompress puts the plain size in front of the zlib stream.
    return qCompress(plain, 9).mid(4);
}

QByteArray baseOf(const CaptureServer& server)
{
    return "http://" + server.host().toLatin1() + ':' + QByteArray::number(server.port());
}

class EnvironmentVariable
{
public:
    EnvironmentVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestReplyLimits : public QObject
{
    Q_OBJECT

private slots:
    void bodyLimit_data();
    void bodyLimit();
    void headerFlood();
    void uploadReplyIsSmall();
    void limitHoldsPerRequest();
    void environmentProxyIsNotUsed();
};

void TestReplyLimits::bodyLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<qint64>("size");   // after inflation
    QTest::addColumn<bool>("taken");
    const qint64 mib = 1024 * 1024;
    QTest::newRow("API reply below 1 MiB") << HttpClient::kApiReplyLimit << false << 900 * 1024LL << true;
    QTest::newRow("API reply just over 1 MiB") << HttpClient::kApiReplyLimit << false << mib + 1 << false;
    QTest::newRow("compressed API reply below 1 MiB") << HttpClient::kApiReplyLimit << true << 900 * 1024LL << true;
    // A few KiB on the wire that would fill memory once inflated.
    QTest::newRow("compressed API reply of 64 MiB") << HttpClient::kApiReplyLimit << true << 64 * mib << false;
    QTest::newRow("parameter export of 8 MiB") << HttpClient::kParamExportReplyLimit << true << 8 * mib << true;
    QTest::newRow("parameter export over 64 MiB") << HttpClient::kParamExportReplyLimit << true << 64 * mib + 1
                                                  << false;
}

void TestReplyLimits::bodyLimit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, compressed);
    QFETCH(qint64, size);
    QFETCH(bool, taken);
    CaptureServer server;
    QVERIFY(server.isListening());
    if (compressed) {
        server.body = deflated(size);
        server.extraHeaders = "Content-Encoding: deflate\r\n";
        QVERIFY(server.body.size() < 1024 * 1024);
    } else {
        server.body = QByteArray(int(size), ' ');
    }
    HttpClient client;
    client.setReplyLimit(limit);
    const bool ok = postOnThread(client, baseOf(server) + "/API/Maintenance/TransKey/Get{}");
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(ok, taken);
    QCOMPARE(client.lastReplyTooLarge(), !taken);
    if (taken) {
        QCOMPARE(qint64(client.lastResponse().size()), size);
        QCOMPARE(client.lastHttpStatus(), 200);
    } else {
        // Nothing of the cut reply is handed on, and it is no success.
        QVERIFY(client.lastResponse().isEmpty());
        QCOMPARE(client.lastHttpStatus(), 0);
    }
}

void TestReplyLimits::headerFlood()
{
    CaptureServer server;
    QVERIFY(server.isListening());
    QByteArray lines;
    for (int i = 0; lines.size() <= HttpClient::kHeaderLimit; ++i)
        lines += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(200, 'a') + "\r\n";
    server.extraHeaders = lines;
    HttpClient client;
    QVERIFY(!postOnThread(client, baseOf(server) + "/API/Web/Logout"));
    QVERIFY(client.lastReplyTooLarge());
    QCOMPARE(client.lastHttpStatus(), 0);

    // A handful of header lines is an ordinary reply.
    server.extraHeaders = "X-Filler: " + QByteArray(200, 'a') + "\r\n";
    QVERIFY(postOnThread(client, baseOf(server) + "/API/Web/Logout"));
    QVERIFY(!client.lastReplyTooLarge());
}

void TestReplyLimits::uploadReplyIsSmall()
{
    CaptureServer server;
    QVERIFY(server.isListening());
    const QByteArray firmware(4096, 'f');
    HttpClient client;
    server.body = QByteArray(int(HttpClient::kUploadReplyLimit) + 1, ' ');
    QVERIFY(!runWhileServing([&] {
        return client.uploadFile(baseOf(server) + "/upgrade", "token", firmware, firmware.size(), 16);
    }));
    QVERIFY(client.lastReplyTooLarge());

    server.body = "{\"result\":\"success\"}";
    QVERIFY(runWhileServing([&] {
        return client.uploadFile(baseOf(server) + "/upgrade", "token", firmware, firmware.size(), 16);
    }));
    QCOMPARE(client.lastResponse(), server.body);
}

void TestReplyLimits::limitHoldsPerRequest()
{
    // An over-long reply fails that request only: the same client takes the next one.
    CaptureServer server;
    QVERIFY(server.isListening());
    HttpClient client;
    server.body = QByteArray(int(HttpClient::kApiReplyLimit) + 100, ' ');
    QVERIFY(!postOnThread(client, baseOf(server) + "/API/A{}"));
    QVERIFY(client.lastReplyTooLarge());
    server.body = "{\"result\":\"success\"}";
    QVERIFY(postOnThread(client, baseOf(server) + "/API/B{}"));
    QVERIFY(!client.lastReplyTooLarge());
    QCOMPARE(client.lastResponse(), server.body);
}

void TestReplyLimits::environmentProxyIsNotUsed()
{
    CaptureServer device;
    CaptureServer proxy;
    QVERIFY(device.isListening());
    QVERIFY(proxy.isListening());
    const QByteArray proxyUrl = baseOf(proxy);
    EnvironmentVariable http("http_proxy", proxyUrl);
    EnvironmentVariable https("https_proxy", proxyUrl);
    EnvironmentVariable all("ALL_PROXY", proxyUrl);
    EnvironmentVariable none("no_proxy", QByteArray());
    HttpClient client;
    client.setCookie("session=cookie");
    client.setCsrfToken("token");
    QVERIFY(postOnThread(client, baseOf(device) + "/API/Web/Logout"));
    QCOMPARE(device.requests.size(), 1);
    QCOMPARE(proxy.connections, 0);

    const QByteArray firmware(1024, 'f');
    QVERIFY(runWhileServing([&] {
        return client.uploadFile(baseOf(device) + "/upgrade", "token", firmware, firmware.size(), 16);
    }));
    QCOMPARE(device.requests.size(), 2);
    QCOMPARE(proxy.connections, 0);
}

QTEST_GUILESS_MAIN(TestReplyLimits)
#include "tst_replylimits.moc"
