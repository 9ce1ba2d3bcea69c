// Credential encryption: known answers computed independently (the constants
// below), failure cases, and round trips with the fleet's inverse.
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "ApiRoutes.h"
#include "Crypto.h"
#include "DeviceCrypto.h"
#include "DeviceTestSupport.h"
#include "Fleet.h"
#include "HttpClient.h"

using namespace testsupport;

// Tests the program's credential encryption against fixed answers, against the fleet's own
// derivation and inverse, and against a running fleet device. initTestCase must run first: it
// points settings at a temporary folder, starts the SDKs, starts a fleet with one device whose
// admin password is "Secret9!", and registers a route of this test only. The pure tests need none
// of that; transKeyAndAuthAgainstDevice needs the device, the route and the login. The refusal
// tests also check that a refused call leaves its outputs empty. stepsAreDebugOutputOnly redirects
// file descriptor 1 and installs a message handler, and restores both before it checks anything.
class TestDeviceCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondaryAuthKnownAnswers_data();
    void secondaryAuthKnownAnswers();
    void secondaryAuthRefusesEmptySalt();
    void secondaryAuthSaltLength_data();
    void secondaryAuthSaltLength();
    void envelopeKnownAnswer();
    void envelopeRefusesBadPeerKey_data();
    void envelopeRefusesBadPeerKey();
    void envelopeRoundTripWithFleetInverse();
    void base64Edges();
    void stepsAreDebugOutputOnly();
    void transKeyAndAuthAgainstDevice();

private:
    // Holds the settings and the language file for the whole run; it must outlive every test.
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    // Only transKeyAndAuthAgainstDevice uses it, for its address and web port.
    sim::DevicePtr m_device;
};

void TestDeviceCrypto::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Must come before configure, which reads the settings object for the first time.
    useTemporarySettings(m_dir);
    initSdks();
    configure(0, 0);
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec spec;
    // transKeyAndAuthAgainstDevice logs in with this password and derives its secondary
    // authentication from it.
    spec.users = {{"admin", "Secret9!", 0}};
    m_device = m_fleet->addDevice(spec);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());

    // A route of this test only: accepts a request whose authentication
    // checks out and answers with the opened password envelope.
    sim::registerApiRoute("/API/Test/CryptoCheck", [](sim::ApiContext& c) {
        // Authentication is checked before any envelope is opened, so a request with a wrong
        // password gets an error reply even when it carries no envelope.
        if (!sim::checkSecondaryAuth(c))
            return sim::ApiReply::error("secondary_authentication_failed");
        const Json::Value& envelope = sim::jsonMember(sim::jsonMember(c.request.json, "data"), "base_enc_password");
        Json::Value data(Json::objectValue);
        std::string password;
        // A missing envelope, or one that does not open, still gives a success reply, only without
        // "opened".
        if (envelope.isObject() && sim::openEncPassword(c, envelope, &password))
            data["opened"] = password;
        return sim::ApiReply::success(data);
    });
}

void TestDeviceCrypto::cleanupTestCase()
{
    // Guards the case where initTestCase stopped before the fleet was made.
    if (m_fleet)
        m_fleet->stop();
}

void TestDeviceCrypto::secondaryAuthKnownAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");
    // Computed with Python's hashlib.pbkdf2_hmac('sha256', ...).
    QTest::newRow("16-byte salt") << "Admin123" << QByteArray("AAECAwQFBgcICQoLDA0ODw==") << 1000
                                  << QByteArray("UYRIdLVEsLjWjlHo6S18tA==");
    // The fleet side derives from password.toLatin1(), so the two can agree only if the client
    // also treats this password as Latin-1 bytes.
    QTest::newRow("32-byte salt, Latin-1 password")
        << QString::fromLatin1("p\xe9ss") << QByteArray("ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=") << 5
        << QByteArray("S47KHsikQTFbD9Vnu56yB71zj64Ht5hysRPZNNfONXU=");
}

void TestDeviceCrypto::secondaryAuthKnownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    // Starting out non-empty shows that the cipher is appended to out, not written over it.
    std::string out = "prefix:";
    QVERIFY(secondaryAuthCipher(password, salt.toStdString(), iterations, &out));
    QCOMPARE(QByteArray::fromStdString(out), "prefix:" + expected);
    // The fleet's own derivation agrees.
    QCOMPARE(QByteArray::fromStdString(sim::crypto::secondaryAuthCipher(password.toLatin1().toStdString(),
                                                                        salt.toStdString(), iterations)),
             expected);
}

void TestDeviceCrypto::secondaryAuthRefusesEmptySalt()
{
    std::string out;
    QVERIFY(!secondaryAuthCipher("pw", "", 1000, &out));
    QVERIFY(!secondaryAuthCipher("pw", "!!not base64!!", 1000, &out));
    QVERIFY(!secondaryAuthCipher("pw", "AAECAw==", 0, &out));
    QVERIFY(out.empty());
    TransKey key;
    Json::Value auth;
    // A default-made TransKey is refused as well.
    QVERIFY(!makeSecondaryAuthentication("pw", key, &auth));
}

void TestDeviceCrypto::secondaryAuthSaltLength_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("accepted");
    // From these rows, a salt is accepted only from 1 to 32 bytes.
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("1 byte") << 1 << true;
    QTest::newRow("32 bytes") << 32 << true;
    QTest::newRow("33 bytes") << 33 << false;
    QTest::newRow("1024 bytes") << 1024 << false;
}

void TestDeviceCrypto::secondaryAuthSaltLength()
{
    QFETCH(int, bytes);
    QFETCH(bool, accepted);
    const QByteArray salt(bytes, '\x5a');
    std::string out;
    // The salt is passed base64-encoded, as a device supplies it.
    QCOMPARE(secondaryAuthCipher("pw", salt.toBase64().toStdString(), 10, &out), accepted);
    // The derived key is as long as the salt; nothing is appended on a refusal.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(out)).size(), accepted ? bytes : 0);
}

namespace {

// Global, because a Qt message handler is a plain function with no context to carry a list.
QStringList gCryptoMessages;

void keepCryptoMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Keeps only the crypto category, prefixed with the message type number so the test can check
    // that every message was a debug one.
    if (QByteArray(context.category) == "dct.crypto")
        gCryptoMessages << QStringLiteral("%1 %2").arg(int(type)).arg(text);
}

// Runs the envelope's steps and a refused base64 call; what reached the
// standard output meanwhile.
QByteArray runStepsCapturingStdout()
{
    // Flushes first so stdio output buffered earlier is not written into the capture file.
    std::fflush(stdout);
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArray("capture file not opened");
    // The saved copy of descriptor 1 restores standard output afterwards. In between, anything
    // written to descriptor 1, directly or through stdio, lands in the capture file.
    const int saved = ::dup(1);
    ::dup2(capture.handle(), 1);
    unsigned char own[32];
    for (int i = 0; i < 32; ++i)
        own[i] = static_cast<unsigned char>(i + 1);
    std::string ownPublic, cipher;
    encryptPasswordEnvelopeWithKey("eaVa2l3u+soATpBe5u6C11B9XO/QusoEgYefla+LrTg=", "NewPass1!", own, &ownPublic,
                                   &cipher);
    // These calls are refused; they run here only so that any output they make is caught.
    base64Encode(nullptr, 4);
    base64Decode(nullptr, 4);
    // Pushes stdio's buffered bytes into the capture before descriptor 1 is restored, or they
    // would reach the real standard output.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    // Back to the start to read what was written.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

// The steps' diagnostics never reach the standard output; they are debug
// lines of their own category, off unless turned on.
void TestDeviceCrypto::stepsAreDebugOutputOnly()
{
    gCryptoMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepCryptoMessage);
    // With the default filter rules the category's debug lines are off, so this run must record no
    // messages.
    const QByteArray quiet = runStepsCapturingStdout();
    const QStringList quietMessages = gCryptoMessages;
    QLoggingCategory::setFilterRules(QStringLiteral("dct.crypto.debug=true"));
    const QByteArray verbose = runStepsCapturingStdout();
    QLoggingCategory::setFilterRules(QString());
    // Handler and rules are restored before any check, because a failing QCOMPARE returns early
    // and would leave them in place for later tests.
    qInstallMessageHandler(previous);
    QCOMPARE(quiet, QByteArray());
    QCOMPARE(verbose, QByteArray());
    QVERIFY2(quietMessages.isEmpty(), qPrintable(quietMessages.join(QLatin1Char('|'))));
    QVERIFY(!gCryptoMessages.isEmpty());
    for (const QString& message : qAsConst(gCryptoMessages))
        QVERIFY2(message.startsWith(QString::number(int(QtDebugMsg)) + QLatin1Char(' ')), qPrintable(message));
}

void TestDeviceCrypto::envelopeKnownAnswer()
{
    // Own private key 01..20, device key from private key 40..5f; the expected
    // texts were computed with Python's cryptography package (X25519,
    // HKDFExpand with "expand key" and "expand keyexpand iv", AESGCM).
    unsigned char own[32];
    // Private key bytes 1 to 32, the "01..20" of the comment above.
    for (int i = 0; i < 32; ++i)
        own[i] = static_cast<unsigned char>(i + 1);
    std::string ownPublic, cipher;
    QVERIFY(encryptPasswordEnvelopeWithKey("eaVa2l3u+soATpBe5u6C11B9XO/QusoEgYefla+LrTg=", "NewPass1!", own,
                                           &ownPublic, &cipher));
    QCOMPARE(QByteArray::fromStdString(ownPublic), QByteArray("B6N8vBQgk8i3VdwbEOhstCY3StFqqFPtC9/AsrhtHHw="));
    QCOMPARE(QByteArray::fromStdString(cipher), QByteArray("EzUuXRpXGvhsTa0papTHgLqCR/V+m4+lNkHTJLiVVZJwjQ7K0Q=="));
    // n Latin-1 characters give n + 28 bytes.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(cipher)).size(), 9 + 28);
}

void TestDeviceCrypto::envelopeRefusesBadPeerKey_data()
{
    QTest::addColumn<QByteArray>("peer");
    // The peer key must decode to exactly 32 bytes; shorter, longer, empty and non-base64 keys are
    // all refused.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("31 bytes") << QByteArray(31, 'k').toBase64();
    QTest::newRow("33 bytes") << QByteArray(33, 'k').toBase64();
    QTest::newRow("not base64") << QByteArray("****");
}

void TestDeviceCrypto::envelopeRefusesBadPeerKey()
{
    QFETCH(QByteArray, peer);
    // The outputs start non-empty so the checks below show that a refusal clears them.
    std::string ownPublic = "x", cipher = "y";
    QVERIFY(!encryptPasswordEnvelope(peer.toStdString(), "NewPass1!", &ownPublic, &cipher));
    QVERIFY(ownPublic.empty());
    QVERIFY(cipher.empty());
}

void TestDeviceCrypto::envelopeRoundTripWithFleetInverse()
{
    sim::crypto::Bytes devicePrivate, devicePublic;
    // A fresh key pair on each run, so only the fleet's opener can confirm the result.
    QVERIFY(sim::crypto::x25519KeyPair(&devicePrivate, &devicePublic));
    const std::string peer = sim::crypto::base64Encode(devicePublic);
    for (const QString& password : {QStringLiteral("a"), QStringLiteral("Longer Pass 123!"), QString::fromLatin1("\xe9t\xe9")}) {
        std::string ownPublic, cipher;
        QVERIFY(encryptPasswordEnvelope(peer, password, &ownPublic, &cipher));
        std::string opened;
        // The "0" prefix is the same one the device request below puts before both texts.
        QVERIFY(sim::crypto::openPasswordEnvelope(devicePrivate, "0" + ownPublic, "0" + cipher, &opened));
        // Compared as Latin-1 bytes: "\xe9t\xe9" must open as those 3 bytes.
        QCOMPARE(QByteArray::fromStdString(opened), password.toLatin1());
    }
}

void TestDeviceCrypto::base64Edges()
{
    // A null pointer gives an empty result even when a nonzero length is given.
    QVERIFY(base64Encode(nullptr, 3).empty());
    QVERIFY(base64Decode(nullptr, 3).empty());
    const unsigned char bytes[] = {0xff, 0x00, 0x10};
    QCOMPARE(QByteArray::fromStdString(base64Encode(bytes, 3)), QByteArray("/wAQ"));
    // The explicit length 3 keeps the embedded zero byte in the expected string.
    QCOMPARE(base64Decode("/wAQ", 4), std::string("\xff\x00\x10", 3));
}

void TestDeviceCrypto::transKeyAndAuthAgainstDevice()
{
    const std::string ip = m_device->ip();
    const int port = m_device->snapshot().webPort;
    // The wrapper login supplies the cookie and token the HTTP client sends.
    WrapperSession session = wrapperLogin(ip, port, "admin", "Secret9!");
    QVERIFY(session.ok);

    HttpClient client;
    client.setCookie(QByteArray::fromStdString(session.cookie));
    client.setCsrfToken(QByteArray::fromStdString(session.token));
    client.setDeviceIp(QByteArray::fromStdString(ip));
    const QByteArray base = "http://" + QByteArray::fromStdString(ip) + ':' + QByteArray::number(port);

    TransKey key;
    QVERIFY(queryTransKey(&client, base, true, &key));
    // Each of these fields is needed below, by makeSecondaryAuthentication or by
    // encryptPasswordEnvelope.
    QVERIFY(!key.saltKey.empty());
    QVERIFY(key.iterations > 0);
    QVERIFY(!key.publicKey.empty());

    Json::Value auth;
    QVERIFY(makeSecondaryAuthentication("Secret9!", key, &auth));
    std::string ownPublic, cipher;
    QVERIFY(encryptPasswordEnvelope(key.publicKey, "Brand New 7", &ownPublic, &cipher));
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"]["base_secondary_authentication"] = auth;
    body["data"]["base_enc_password"]["seq"] = key.publicSeq;
    body["data"]["base_enc_password"]["peer_key"] = "0" + ownPublic;
    body["data"]["base_enc_password"]["cipher"] = "0" + cipher;
    QVERIFY(client.postJson(base + "/API/Test/CryptoCheck" + QByteArray::fromStdString(writeCompactJson(body))));
    Json::Value reply;
    QVERIFY(parseJson(client.lastResponse().toStdString(), &reply));
    QCOMPARE(QString::fromStdString(jsonString(reply, "result")), QStringLiteral("success"));
    // Only the route's opening of the envelope with the device's key can produce this text.
    QCOMPARE(QString::fromStdString(jsonString(jsonObject(reply, "data"), "opened")), QStringLiteral("Brand New 7"));

    // A wrong password is refused by the device.
    TransKey second;
    // A second trans key is fetched for the second request rather than reusing the first.
    QVERIFY(queryTransKey(&client, base, false, &second));
    Json::Value wrong;
    QVERIFY(makeSecondaryAuthentication("not it", second, &wrong));
    Json::Value bad(Json::objectValue);
    bad["version"] = "1.0";
    bad["data"]["base_secondary_authentication"] = wrong;
    // This body has no envelope, so an "error" result can only come from the failed authentication
    // check.
    QVERIFY(client.postJson(base + "/API/Test/CryptoCheck" + QByteArray::fromStdString(writeCompactJson(bad))));
    QVERIFY(parseJson(client.lastResponse().toStdString(), &reply));
    QCOMPARE(QString::fromStdString(jsonString(reply, "result")), QStringLiteral("error"));
    wrapperLogout(session);
}

// Makes main create the application object, then run initTestCase, each test slot, and
// cleanupTestCase last.
QTEST_MAIN(TestDeviceCrypto)
#include "tst_devicecrypto.moc"
