// The device side of the user accounts as a client sees it over real HTTP
// and through the network SDK's command handlers: the account list (no
// password ever handed out), the rules, the save with its checks (secondary
// authentication, type, access right, the whole account, the envelope, the
// rules) and the user records in their short and long forms.

#include <QCoreApplication>
#include <QtTest>

#include <cstring>

#include "../device/DeviceTestSupport.h"
#include "Device.h"
#include "DeviceCrypto.h"
#include "Fleet.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "PasswordRules.h"
#include "SdkCommands.h"

using namespace testsupport;

namespace {

// Byte length of one user record from command 505, in both the short and the long form;
// recordSaveRefused builds its record at this length too.
constexpr int kRecordSize = 272;
// Both passwords are 10 characters with a '#', so they pass the default rules that rules() reads
// back (8 to 16 characters, '#' allowed); accountList then searches the raw reply for them as
// plain text.
const char* const kAdminPassword = "Admin#2020";
const char* const kOperatorPassword = "Oper#2020x";

// A logged-in web API session of one user on a device.
struct ApiSession {
    // Holds the result of wrapperLogin; tests check its ok flag, and its cookie and token are
    // copied into client in the constructor.
    WrapperSession login;
    HttpClient client;
    QByteArray base;

    ApiSession(const sim::DevicePtr& device, const std::string& user, const std::string& password)
        : login(wrapperLogin(device->ip(), device->snapshot().webPort, user, password))
    {
        client.setCookie(QByteArray::fromStdString(login.cookie));
        client.setCsrfToken(QByteArray::fromStdString(login.token));
        client.setDeviceIp(QByteArray::fromStdString(device->ip()));
        base = "http://" + QByteArray::fromStdString(device->ip()) + ':'
            + QByteArray::number(device->snapshot().webPort);
    }
    // Logs out on destruction, so a session lasts as long as its scope; saveKeepsTheAccountAsSent
    // closes one session this way before logging in with the changed password.
    ~ApiSession() { wrapperLogout(login); }

    // A null body adds nothing after the path; any other body is appended as compact JSON to the
    // text handed to postJson. The parse result is not checked, so a reply that is not JSON yields
    // whatever parseJson left in reply.
    Json::Value post(const QByteArray& path, const Json::Value& body = Json::Value())
    {
        const QByteArray text = body.isNull() ? QByteArray() : QByteArray::fromStdString(writeCompactJson(body));
        client.postJson(base + path + text);
        Json::Value reply;
        parseJson(client.lastResponse().toStdString(), &reply);
        return reply;
    }

    // The ADMIN entry of the account list, which is the account every save in this file names.
    Json::Value admin() { return post("/API/SystemConfig/User/Get")["data"]["user_info"]["ADMIN"]; }

    // A save of the account with newPassword sealed for the device's key;
    // authPassword proves the session's user.
    Json::Value save(Json::Value account, const QString& newPassword, const QString& authPassword,
                     const char* type = "SavePassword")
    {
        // The order is transfer key, then secondary authentication from authPassword, then the new
        // password sealed for the key's public part. If the key query fails, the null reply reads
        // "result" as an empty string, so callers' comparisons fail.
        TransKey key;
        if (!queryTransKey(&client, base, true, &key))
            return Json::Value();
        Json::Value auth;
        std::string ownPublic, cipher;
        makeSecondaryAuthentication(authPassword, key, &auth);
        encryptPasswordEnvelope(key.publicKey, newPassword, &ownPublic, &cipher);
        // The envelope carries the public key's seq, and both cipher and peer_key get a leading
        // "0" before their text.
        account["base_enc_password"]["seq"] = key.publicSeq;
        account["base_enc_password"]["cipher"] = "0" + cipher;
        account["base_enc_password"]["peer_key"] = "0" + ownPublic;
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["type"] = type;
        body["data"]["base_secondary_authentication"] = auth;
        body["data"]["user_info"]["ADMIN"] = account;
        return post("/API/SystemConfig/User/Set", body);
    }
};

// Reads the stored password straight from the device state, not over HTTP, so a test can see what
// a save did or did not change; findUser's result is dereferenced unchecked, so user must exist.
std::string passwordOf(const sim::DevicePtr& device, const char* user)
{
    return device->withState([user](sim::DeviceState& s) { return s.findUser(user)->password; });
}

// Looks up the handler for command 505 whatever request.command holds, and runs it against the
// device state inside withState.
sim::SdkReply runSdk(const sim::DevicePtr& device, sim::SdkCall call, const sim::SdkRequest& request)
{
    const sim::SdkHandler handler = sim::findSdkCommand(call, 505);
    return device->withState([&](sim::DeviceState& s) { return handler(*device, s, request); });
}

// Copies the text without its terminating zero, so it relies on the bytes after it already being
// zero; a text as long as its field fills it with no terminator.
void putText(std::vector<uint8_t>& record, int offset, const char* text)
{
    std::memcpy(record.data() + offset, text, std::strlen(text));
}

} // namespace

class TestUserAccounts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void accountList();
    void rules();
    void saveRefused_data();
    void saveRefused();
    void saveKeepsTheAccountAsSent();
    void userRecords_data();
    void userRecords();
    void recordSaveRefused_data();
    void recordSaveRefused();

private:
    // Holds the temporary settings for the whole run; m_fleet and m_device are replaced in init
    // before each test.
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    sim::DevicePtr m_device;
};

void TestUserAccounts::initTestCase()
{
    // Settings go into the temporary directory and the SDKs are set up once, before any device
    // exists.
    useTemporarySettings(m_dir);
    initSdks();
}

void TestUserAccounts::cleanupTestCase()
{
    if (m_fleet)
        m_fleet->stop();
}

void TestUserAccounts::init()
{
    // A fresh device for every test: the saves change it.
    if (m_fleet)
        m_fleet->stop();
    // Port 80 is not bound, and two I/O threads serve the fleet.
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    m_fleet = sim::Fleet::create(options);
    sim::DeviceSpec spec;
    // The third field is 0 for admin and 1 for operator; accountList reads operator back as USER1
    // without config permission.
    spec.users = {{"admin", kAdminPassword, 0}, {"operator", kOperatorPassword, 1}};
    m_device = m_fleet->addDevice(spec);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
}

void TestUserAccounts::accountList()
{
    ApiSession session(m_device, "admin", kAdminPassword);
    QVERIFY(session.login.ok);
    // Lists the accounts over the same web API that the saves use.
    const Json::Value reply = session.post("/API/SystemConfig/User/Get");
    QCOMPARE(QString::fromStdString(reply["result"].asString()), QStringLiteral("success"));
    const Json::Value& users = reply["data"]["user_info"];
    QCOMPARE(QString::fromStdString(users["ADMIN"]["username"].asString()), QStringLiteral("admin"));
    QCOMPARE(QString::fromStdString(users["ADMIN"]["level"].asString()), QStringLiteral("administrator"));
    QVERIFY(users["ADMIN"]["enable"].asBool());
    QCOMPARE(QString::fromStdString(users["USER1"]["username"].asString()), QStringLiteral("operator"));
    QVERIFY(!users["USER1"]["permission"]["config"].asBool());
    // No password, in the clear or otherwise, leaves the device.
    const QByteArray text = session.client.lastResponse();
    // The search for `password"` catches any key ending in password, base_enc_password included,
    // so not even the encrypted form a save sends may come back.
    QVERIFY(!text.contains(kAdminPassword) && !text.contains(kOperatorPassword) && !text.contains("password\""));
}

void TestUserAccounts::rules()
{
    ApiSession session(m_device, "admin", kAdminPassword);
    // With no accountRules set, the device answers with its defaults.
    const Json::Value reply = session.post("/API/AccountRules/Get");
    PasswordRules defaults;
    QVERIFY(defaults.readReply(reply));
    QCOMPARE(defaults.minLength, 8);
    QCOMPARE(defaults.maxLength, 16);
    QVERIFY(defaults.notSameUsername && defaults.allowLower && defaults.allowUpper && defaults.allowDigit);
    QVERIFY(defaults.special.contains('#'));

    Json::Value own;
    // min_length 10 with only "alpha" allowed: "abcdefghi" (9 letters) and "abcdefghij" (10) fall
    // on either side of the minimum, and the test expects 251 for the first and 258 for the
    // second.
    own["min_length"] = 10;
    own["character_combinations"].append("alpha");
    m_device->withState([&](sim::DeviceState& s) { return s.params["accountRules"] = own; });
    QCOMPARE(PasswordRules::checkOnDevice(&session.client, session.base, "abcdefghi", "admin"), 251);
    QCOMPARE(PasswordRules::checkOnDevice(&session.client, session.base, "abcdefghij", "admin"), 258);
    // A failing rules read and a malformed reply are both expected to give 202.
    m_device->withState([](sim::DeviceState& s) { return s.params["failAccountRules"] = true; });
    QCOMPARE(PasswordRules::checkOnDevice(&session.client, session.base, "abcdefghij", "admin"), 202);
    m_device->withState([](sim::DeviceState& s) { return s.behaviour.malformedReply = true; });
    QCOMPARE(PasswordRules::checkOnDevice(&session.client, session.base, "abcdefghij", "admin"), 202);
}

void TestUserAccounts::saveRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("errorCode");
    // Each row changes one thing in an otherwise valid save by admin; the operator row changes
    // only the session.
    QTest::newRow("wrong secondary authentication") << QStringLiteral("admin") << QStringLiteral("auth") << QStringLiteral("secondary_authentication_failed");
    QTest::newRow("another type") << QStringLiteral("admin") << QStringLiteral("type") << QStringLiteral("not_supported");
    QTest::newRow("session of an operator") << QStringLiteral("operator") << QStringLiteral("") << QStringLiteral("no_permission");
    QTest::newRow("account without its name") << QStringLiteral("admin") << QStringLiteral("emptied") << QStringLiteral("invalid_param");
    QTest::newRow("another account's name") << QStringLiteral("admin") << QStringLiteral("renamed") << QStringLiteral("invalid_param");
    QTest::newRow("envelope for no key") << QStringLiteral("admin") << QStringLiteral("envelope") << QStringLiteral("decrypt_failed");
    QTest::newRow("password breaks the rules") << QStringLiteral("admin") << QStringLiteral("weak") << QStringLiteral("rule_not_met");
    QTest::newRow("password same as the user") << QStringLiteral("admin") << QStringLiteral("same") << QStringLiteral("rule_not_met");
}

void TestUserAccounts::saveRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, change);
    QFETCH(QString, errorCode);
    // Unless the row is "auth", the session user's own password serves both to log in and as
    // secondary authentication.
    const std::string password = user == "admin" ? kAdminPassword : kOperatorPassword;
    ApiSession session(m_device, user.toStdString(), password);
    QVERIFY(session.login.ok);
    Json::Value account = session.post("/API/SystemConfig/User/Get")["data"]["user_info"]["ADMIN"];
    if (user != "admin")
        account["username"] = "admin";   // an operator names the administrator's account
    // "Brand#New7" meets the default rules, so only the row's change can cause a refusal: "abc" is
    // under the minimum of 8, and "admin" equals the account's username.
    QString newPassword = QStringLiteral("Brand#New7");
    QString auth = QString::fromStdString(password);
    const char* type = "SavePassword";
    if (change == "auth")
        auth = QStringLiteral("not it");
    else if (change == "type")
        type = "AddUser";
    else if (change == "emptied")
        account = Json::Value(Json::objectValue);
    else if (change == "renamed")
        account["username"] = "operator";
    else if (change == "weak")
        newPassword = QStringLiteral("abc");
    else if (change == "same")
        newPassword = QStringLiteral("admin");
    Json::Value reply;
    // Built by hand: the key is queried with false and its seq, described as a salt, goes where
    // save() puts the public key's seq, with "0AAAA" as cipher and peer key. The secondary
    // authentication stays valid, so only the envelope can fail.
    if (change == "envelope") {
        Json::Value body;
        TransKey key;
        QVERIFY(queryTransKey(&session.client, session.base, false, &key));
        Json::Value authObject;
        QVERIFY(makeSecondaryAuthentication(auth, key, &authObject));
        account["base_enc_password"]["seq"] = key.seq;   // a salt, not a key for envelopes
        account["base_enc_password"]["cipher"] = "0AAAA";
        account["base_enc_password"]["peer_key"] = "0AAAA";
        body["version"] = "1.0";
        body["data"]["type"] = type;
        body["data"]["base_secondary_authentication"] = authObject;
        body["data"]["user_info"]["ADMIN"] = account;
        reply = session.post("/API/SystemConfig/User/Set", body);
    } else {
        reply = session.save(account, newPassword, auth, type);
    }
    QCOMPARE(QString::fromStdString(reply["result"].asString()), QStringLiteral("error"));
    QCOMPARE(QString::fromStdString(reply["error_code"].asString()), errorCode);
    // Every refusal must leave the administrator's stored password as it was.
    QCOMPARE(passwordOf(m_device, "admin"), std::string(kAdminPassword));
}

void TestUserAccounts::saveKeepsTheAccountAsSent()
{
    {
        ApiSession session(m_device, "admin", kAdminPassword);
        Json::Value account = session.admin();
        // The account goes back with enable turned off beside the new password; the later Get
        // shows that change was kept.
        account["enable"] = false;
        const Json::Value reply = session.save(account, QStringLiteral("Brand#New7"), kAdminPassword);
        QCOMPARE(QString::fromStdString(reply["result"].asString()), QStringLiteral("success"));
    }
    // Only the named account changed; the operator's password is untouched.
    QCOMPARE(passwordOf(m_device, "admin"), std::string("Brand#New7"));
    QCOMPARE(passwordOf(m_device, "operator"), std::string(kOperatorPassword));
    // The old password no longer logs in.
    QVERIFY(!wrapperLogin(m_device->ip(), m_device->snapshot().webPort, "admin", kAdminPassword).ok);
    ApiSession again(m_device, "admin", "Brand#New7");
    QVERIFY(again.login.ok);
    const Json::Value account = again.admin();
    // The sent enable=false is kept, config permission survives from the listed account, and the
    // envelope is not stored into the account.
    QVERIFY(!account["enable"].asBool());
    QVERIFY(account["permission"]["config"].asBool());
    QVERIFY(!account.isMember("base_enc_password"));
}

void TestUserAccounts::userRecords_data()
{
    QTest::addColumn<bool>("longForm");
    QTest::addColumn<QString>("newPassword");
    QTest::newRow("long form") << true << QStringLiteral("A much longer password #1");
    QTest::newRow("short form") << false << QStringLiteral("Short#08");
}

void TestUserAccounts::userRecords()
{
    QFETCH(bool, longForm);
    QFETCH(QString, newPassword);
    // featureFlags 0x08 selects the long form and 0 the short one; both rows expect the same
    // record size and layout checks.
    m_device->withState([longForm](sim::DeviceState& s) { return s.featureFlags = longForm ? 0x08 : 0; });

    sim::SdkRequest query;
    query.call = sim::SdkCall::NetQuery;
    query.command = 505;
    query.user = "admin";
    const sim::SdkReply list = runSdk(m_device, sim::SdkCall::NetQuery, query);
    QCOMPARE(list.result, 1);
    // One 48-byte header, then one record per account: admin first, operator second.
    QCOMPARE(int(list.header.size()), 48);
    QCOMPARE(int(list.records.size()), 2);
    for (const std::vector<uint8_t>& record : list.records) {
        QCOMPARE(int(record.size()), kRecordSize);
        // Both password fields come empty.
        QVERIFY(std::all_of(record.begin() + 8, record.begin() + 24, [](uint8_t b) { return b == 0; }));
        QVERIFY(std::all_of(record.begin() + 80, record.begin() + 112, [](uint8_t b) { return b == 0; }));
    }
    // "operator" is exactly 8 bytes, so the short-form name at offset 0 has no terminator and is
    // compared with an explicit length of 8; byte 32 of that record is 1, the number operator's
    // spec gave it.
    QCOMPARE(std::string(reinterpret_cast<const char*>(list.records[1].data() + 112)), std::string("operator"));
    QCOMPARE(std::string(reinterpret_cast<const char*>(list.records[1].data()), 8), std::string("operator"));
    QCOMPARE(int(list.records[1][32]), 1);

    // The client writes the first record and sends the list back whole.
    std::vector<uint8_t> records;
    // The records are joined in list order, so the offsets written below land in the first record,
    // admin's.
    for (const std::vector<uint8_t>& record : list.records)
        records.insert(records.end(), record.begin(), record.end());
    const QByteArray bytes = newPassword.toLatin1();
    // Long form: the password at 80 and the name "admin" at 112. Short form: the password at both
    // 8 and 16; "Short#08" is eight characters, filling each slot.
    if (longForm) {
        putText(records, 80, bytes.constData());
        putText(records, 112, "admin");
    } else {
        putText(records, 8, bytes.constData());
        putText(records, 16, bytes.constData());
    }
    // Byte 34 marks the record as changed; recordSaveRefused shows that a 0 there refuses the
    // save.
    records[34] = 1;
    sim::SdkRequest save;
    save.call = sim::SdkCall::NetSet;
    save.command = 505;
    save.user = "admin";
    save.records = records.data();
    // Both records go back; the operator's record keeps its empty password fields and its password
    // must not change.
    save.recordCount = 2;
    QCOMPARE(runSdk(m_device, sim::SdkCall::NetSet, save).result, 1);
    QCOMPARE(QString::fromStdString(passwordOf(m_device, "admin")), newPassword);
    QCOMPARE(passwordOf(m_device, "operator"), std::string(kOperatorPassword));
}

void TestUserAccounts::recordSaveRefused_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("change");
    // Rows: the operator as caller, byte 34 left 0, no password, the name "nobody", and a count of
    // zero.
    QTest::newRow("operator changes the administrator") << QStringLiteral("operator") << QStringLiteral("");
    QTest::newRow("no record marked changed") << QStringLiteral("admin") << QStringLiteral("unmarked");
    QTest::newRow("empty password") << QStringLiteral("admin") << QStringLiteral("empty");
    QTest::newRow("unknown user") << QStringLiteral("admin") << QStringLiteral("unknown");
    QTest::newRow("no records") << QStringLiteral("admin") << QStringLiteral("none");
}

void TestUserAccounts::recordSaveRefused()
{
    QFETCH(QString, caller);
    QFETCH(QString, change);
    // One zeroed record in the long layout: name at 112, password at 80, change mark at 34.
    std::vector<uint8_t> record(kRecordSize, 0);
    putText(record, 112, change == "unknown" ? "nobody" : "admin");
    if (change != "empty")
        putText(record, 80, "Brand#New7");
    record[34] = change == "unmarked" ? 0 : 1;
    sim::SdkRequest save;
    save.call = sim::SdkCall::NetSet;
    save.command = 505;
    save.user = caller.toStdString();
    save.records = record.data();
    save.recordCount = change == "none" ? 0 : 1;
    // Each case gives result 0 and leaves the administrator's password unchanged.
    QCOMPARE(runSdk(m_device, sim::SdkCall::NetSet, save).result, 0);
    QCOMPARE(passwordOf(m_device, "admin"), std::string(kAdminPassword));
}

QTEST_MAIN(TestUserAccounts)
#include "tst_useraccounts.moc"
