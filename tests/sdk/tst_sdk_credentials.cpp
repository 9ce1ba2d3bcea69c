// The device side of the credential scheme against answers computed with another tool
// (Python's hashlib and the cryptography package), and over a device's real HTTP API.
#include "ApiRoutes.h"
#include "Crypto.h"
#include "Fleet.h"
#include "KTSDKWrapper.h"
#include "SdkTestSupport.h"

#include <QTest>

using sim::crypto::Bytes;

namespace {

// Program-side key pair and device key pair of the known-answer envelope.
const Bytes kDevicePrivate(32, 0x11);
// The fixed program-side private key lets sealPasswordEnvelope give the same output every run, so
// its peer key and cipher can be compared byte for byte with kProgramPublic and kEnvelopeCipher.
const Bytes kProgramPrivate(32, 0x22);
// Must equal the X25519 public key derived from kDevicePrivate. envelopeRefusesTampering also
// sends it as a wrong peer key, because the device's own key gives a different shared secret from
// the program's.
const char kDevicePublic[] = "e06Qm75//kTEZaIgA31gjuNYl9Me+XLwf3SJLLD3PxM=";
// The peer key that opens kEnvelopeCipher. On the wire it and the cipher each carry one leading
// character, "0" here, before the base64 text.
const char kProgramPublic[] = "D6poTtKIZ7l/Smot7l34zpdOdrcBjj8iocTPJnhXDyA=";
// AES-256-GCM of "NewPass#2024": ciphertext | IV | tag, key and IV from HKDF-Expand with
// "expand key" and "expand keyexpand iv".
const char kEnvelopeCipher[] = "iMxKGBhyhj5uLt8PyuHXuMHQwQepsjhJQyobqKABqAw053kMGUd7aA==";

// Returns the raw bytes of base64 text. The success flag of base64Decode is dropped, so callers
// check the decoded size or content instead.
Bytes decode(const std::string& text)
{
    Bytes out;
    sim::crypto::base64Decode(text, &out);
    return out;
}

} // namespace

// Every test runs against one device in a fleet of its own. Qt calls initTestCase before the other
// slots, and the HTTP tests depend on the m_device and m_session it sets.
class SdkCredentialsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondaryAuthKnownAnswers_data();
    void secondaryAuthKnownAnswers();
    void envelopeKnownAnswer();
    void envelopeRefusesTampering_data();
    void envelopeRefusesTampering();
    void transKeyIsFreshEachTime();
    void secondaryAuthOverHttp_data();
    void secondaryAuthOverHttp();
    void passwordEnvelopeOverHttp();

private:
    // Posts body to the device's TransKey/Get route with the test session and returns the parsed
    // reply. A non-200 answer gives a null value, so later lookups read nulls and the comparisons
    // fail without a crash.
    Json::Value transKey(const char* body);

    sim::FleetPtr m_fleet;
    sim::DevicePtr m_device;
    // Cookie and token of the admin login from initTestCase, shared by every HTTP test.
    sdktest::Session m_session;
};

void SdkCredentialsTest::initTestCase()
{
    // libcurl's global setup runs once, before any sdktest request in the process.
    curl_global_init(CURL_GLOBAL_ALL);
    // Test-only routes: one guarded by the secondary authentication, one that opens an envelope.
    sim::registerApiRoute("/API/Test/Guarded", [](sim::ApiContext& c) {
        // The route always answers, and the outcome is in the reply's "result" field.
        // secondaryAuthOverHttp reads that field to tell acceptance from refusal.
        return sim::checkSecondaryAuth(c) ? sim::ApiReply::success() : sim::ApiReply::error("secondary_authentication_failed");
    });
    sim::registerApiRoute("/API/Test/OpenPassword", [](sim::ApiContext& c) {
        std::string password;
        // Takes data.base_enc_password, the object where passwordEnvelopeOverHttp sends seq,
        // cipher and peer_key.
        const Json::Value& env = sim::jsonMember(sim::jsonMember(c.request.json, "data"), "base_enc_password");
        // A refused envelope yields an error reply; the wrong-seq case in passwordEnvelopeOverHttp
        // expects result "error".
        if (!sim::openEncPassword(c, env, &password))
            return sim::ApiReply::error("cannot_open");
        Json::Value out;
        out["password"] = password;
        return sim::ApiReply::success(out);
    });
    // The routes are registered before the fleet starts, so the device serves them from its first
    // request.
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec spec;
    spec.users = {{"admin", "Adm1n#pass", 0}};
    // Ten iterations keep key derivation quick; transKeyIsFreshEachTime expects the device to
    // report this count as "iter".
    spec.transKeyIterations = 10;
    m_device = m_fleet->addDevice(spec);
    std::string error;
    // If the fleet cannot start, the error text is shown and initTestCase fails.
    QVERIFY2(m_fleet->start(&error), error.c_str());
    const Json::Value reply = sdktest::wrapperLogin(m_device, "admin", "Adm1n#pass");
    QCOMPARE(QString::fromStdString(reply["status"].asString()), QString("success"));
    // m_session is taken from a successful wrapper login, so later requests pass the cookie and
    // token checks.
    m_session = sdktest::sessionOf(reply);
}

void SdkCredentialsTest::cleanupTestCase()
{
    if (m_fleet)
        m_fleet->stop();
}

void SdkCredentialsTest::secondaryAuthKnownAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QString>("cipher");
    // The expected cipher is as long as the salt: 24 base64 characters, or 16 bytes, for the
    // 16-byte salt rows here and in the next two rows.
    QTest::newRow("16-byte salt") << "vemol" << "AAECAwQFBgcICQoLDA0ODw==" << 1000 << "RA/bSCHacdpBE7ijXf1SPQ==";
    QTest::newRow("one iteration") << "Adm1n#pass" << "AAECAwQFBgcICQoLDA0ODw==" << 1 << "6iDhIoahaXBQdvdGnj5B8g==";
    QTest::newRow("empty password") << "" << "AAECAwQFBgcICQoLDA0ODw==" << 10 << "WVaGPl84/X6APKOhFxqv3H==";
    // The 8-byte salt gives an 8-byte cipher, 12 base64 characters, which shows that the output
    // length follows the salt.
    QTest::newRow("8-byte salt, 8-byte key") << "vemol" << "paWlpaWlpaU=" << 5 << "Q0lXIv+fqYY=";
    // An empty salt must give an empty cipher, not the result of an unsalted derivation.
    QTest::newRow("no salt") << "vemol" << "" << 1000 << "";
}

void SdkCredentialsTest::secondaryAuthKnownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    QFETCH(int, iterations);
    QFETCH(QString, cipher);
    // The salt goes in as base64 text, just as the device sends it, and the result is compared as
    // base64 text.
    QCOMPARE(QString::fromStdString(sim::crypto::secondaryAuthCipher(password.toStdString(), salt.toStdString(), iterations)),
             cipher);
}

void SdkCredentialsTest::envelopeKnownAnswer()
{
    Bytes pub;
    QVERIFY(sim::crypto::x25519PublicFromPrivate(kDevicePrivate, &pub));
    QCOMPARE(QString::fromStdString(sim::crypto::base64Encode(pub)), QString(kDevicePublic));

    std::string password;
    // Both the peer key and the cipher need their one-character prefix, as they would arrive in a
    // request.
    QVERIFY(sim::crypto::openPasswordEnvelope(kDevicePrivate, std::string("0") + kProgramPublic,
                                              std::string("0") + kEnvelopeCipher, &password));
    QCOMPARE(QString::fromStdString(password), QString("NewPass#2024"));

    // The program's side, with the same fixed key, gives the same bytes.
    std::string peerKey, cipher;
    // With kProgramPrivate given, the seal is deterministic. The peer key and cipher come back
    // without the prefix, which is why they compare equal to the bare constants.
    QVERIFY(sim::crypto::sealPasswordEnvelope(decode(kDevicePublic), "NewPass#2024", kProgramPrivate, &peerKey, &cipher));
    QCOMPARE(QString::fromStdString(peerKey), QString(kProgramPublic));
    QCOMPARE(QString::fromStdString(cipher), QString(kEnvelopeCipher));
    // The 12-byte password plus 28 bytes, which is a 12-byte IV and a 16-byte tag. That gives 40
    // bytes in all: ciphertext 0..11, IV 12..23, tag 24..39.
    QCOMPARE(int(decode(cipher).size()), 12 + 28);
}

void SdkCredentialsTest::envelopeRefusesTampering_data()
{
    // Offsets into the 40-byte blob: 0 is in the ciphertext, 13 in the IV, and 39 is the last tag
    // byte.
    QTest::addColumn<int>("flipByte");   // -1: wrong peer key instead
    QTest::newRow("ciphertext") << 0;
    QTest::newRow("iv") << 13;
    QTest::newRow("tag") << 39;
    QTest::newRow("peer key") << -1;
}

void SdkCredentialsTest::envelopeRefusesTampering()
{
    QFETCH(int, flipByte);
    Bytes blob = decode(kEnvelopeCipher);
    std::string peer = kProgramPublic;
    // Flipping the lowest bit of any one byte must make GCM authentication fail.
    if (flipByte >= 0)
        blob[std::size_t(flipByte)] ^= 0x01;
    else
        peer = kDevicePublic;
    std::string password;
    QVERIFY(!sim::crypto::openPasswordEnvelope(kDevicePrivate, "0" + peer, "0" + sim::crypto::base64Encode(blob), &password));
    // A failed open must leave the output empty, with no partial plaintext.
    QVERIFY(password.empty());
}

Json::Value SdkCredentialsTest::transKey(const char* body)
{
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_device) + "/API/Maintenance/TransKey/Get", body,
                                              sdktest::sessionHeaders(m_session));
    Json::Value v;
    if (r.status == 200)
        sim::parseJsonText(r.body, &v);
    return v;
}

void SdkCredentialsTest::transKeyIsFreshEachTime()
{
    const Json::Value a = transKey(R"({"data":{"type":["base_salt"]}})");
    const Json::Value b = transKey(R"({"data":{"type":["base_salt","base_x_public"]}})");
    const Json::Value& la = a["data"]["Key_lists"];
    const Json::Value& lb = b["data"]["Key_lists"];
    QCOMPARE(int(la.size()), 1);
    QCOMPARE(int(lb.size()), 2);
    // Each salt is 16 random bytes, and the iteration count is the one set in DeviceSpec.
    QCOMPARE(decode(la[0]["key"].asString()).size(), std::size_t(16));
    QCOMPARE(la[0]["iter"].asInt(), 10);
    // Every request gets a fresh salt and its own seq, and each key within a reply has a distinct
    // seq.
    QVERIFY(la[0]["key"].asString() != lb[0]["key"].asString());
    QVERIFY(la[0]["seq"].asInt() != lb[0]["seq"].asInt());
    QVERIFY(lb[0]["seq"].asInt() != lb[1]["seq"].asInt());
    const std::string pub = lb[1]["key"].asString();
    // 32 bytes take 44 base64 characters, one of them '=' padding, so 45 with the prefix.
    QCOMPARE(pub.size(), std::size_t(45));   // one leading character, then 32 bytes in base64
    QCOMPARE(decode(pub.substr(1)).size(), std::size_t(32));
    const Json::Value c = transKey(R"({"data":{"type":["base_x_public"]}})");
    // A later request hands out a new X25519 key pair, not the earlier public key.
    QVERIFY(c["data"]["Key_lists"][0]["key"].asString() != pub);
}

void SdkCredentialsTest::secondaryAuthOverHttp_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("seqOffset");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password and seq") << "Adm1n#pass" << 0 << true;
    QTest::newRow("wrong password") << "adm1n#pass" << 0 << false;
    // A seq 1000 past the one just handed out was never issued, so the correct password is still
    // refused.
    QTest::newRow("seq never handed out") << "Adm1n#pass" << 1000 << false;
}

void SdkCredentialsTest::secondaryAuthOverHttp()
{
    QFETCH(QString, password);
    QFETCH(int, seqOffset);
    QFETCH(bool, accepted);
    // Each row fetches a fresh salt, because the device checks the cipher against the salt bound
    // to its seq.
    const Json::Value keys = transKey(R"({"data":{"type":["base_salt"]}})");
    const Json::Value& k = keys["data"]["Key_lists"][0];
    Json::Value body;
    body["version"] = "1.0";
    body["data"]["base_secondary_authentication"]["cipher"] =
        sim::crypto::secondaryAuthCipher(password.toStdString(), k["key"].asString(), k["iter"].asInt());
    body["data"]["base_secondary_authentication"]["seq"] = k["seq"].asInt() + seqOffset;
    const std::string text = sim::toJsonText(body);
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_device) + "/API/Test/Guarded", text.c_str(),
                                              sdktest::sessionHeaders(m_session));
    // Refusal also comes as HTTP 200; only the JSON result tells the rows apart.
    QCOMPARE(r.status, 200L);
    Json::Value v;
    QVERIFY(sim::parseJsonText(r.body, &v));
    QCOMPARE(v["result"].asString() == "success", accepted);
}

void SdkCredentialsTest::passwordEnvelopeOverHttp()
{
    // Both keys are asked for so that the salt's seq (index 0) is at hand for the negative check
    // below.
    const Json::Value keys = transKey(R"({"data":{"type":["base_salt","base_x_public"]}})");
    // Index 1 is base_x_public, following the order of the request's type list.
    const Json::Value& k = keys["data"]["Key_lists"][1];
    std::string peerKey, cipher;
    // substr(1) drops the prefix character. An empty program key is passed here, unlike the fixed
    // key of envelopeKnownAnswer.
    QVERIFY(sim::crypto::sealPasswordEnvelope(decode(k["key"].asString().substr(1)), "Fresh#Pass9", Bytes(), &peerKey,
                                              &cipher));
    Json::Value body;
    body["version"] = "1.0";
    body["data"]["base_enc_password"]["seq"] = k["seq"].asInt();
    body["data"]["base_enc_password"]["cipher"] = "0" + cipher;
    body["data"]["base_enc_password"]["peer_key"] = "0" + peerKey;
    const std::string text = sim::toJsonText(body);
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_device) + "/API/Test/OpenPassword", text.c_str(),
                                              sdktest::sessionHeaders(m_session));
    Json::Value v;
    QVERIFY(sim::parseJsonText(r.body, &v));
    QCOMPARE(QString::fromStdString(v["data"]["password"].asString()), QString("Fresh#Pass9"));

    // The salt's seq does not open an envelope.
    body["data"]["base_enc_password"]["seq"] = keys["data"]["Key_lists"][0]["seq"].asInt();
    const std::string wrong = sim::toJsonText(body);
    const sdktest::Reply r2 = sdktest::request(sdktest::baseUrl(m_device) + "/API/Test/OpenPassword", wrong.c_str(),
                                               sdktest::sessionHeaders(m_session));
    QVERIFY(sim::parseJsonText(r2.body, &v));
    QCOMPARE(QString::fromStdString(v["result"].asString()), QString("error"));
}

QTEST_GUILESS_MAIN(SdkCredentialsTest)
#include "tst_sdk_credentials.moc"
