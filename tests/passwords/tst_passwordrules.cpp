// The password rules a device hands out and the check of a new password
// against them: the order of the checks, the length bounds, the character
// classes byte by byte, the reading of the rules reply, and the statuses the
// results leave.

#include <QtTest>

#include "JsonUtil.h"
#include "PasswordRules.h"

namespace {

// Wraps a bare rules object in a success reply under data.password, so each row states only the
// rules; "{}" becomes {"result":"success","data":{"password":{}}}. A fragment that does not parse
// stops the whole run through qFatal, because the table itself is wrong rather than the code under
// test.
Json::Value replyWith(const QByteArray& rulesJson)
{
    Json::Value reply;
    const std::string text = R"({"result":"success","data":{"password":)" + rulesJson.toStdString() + "}}";
    if (!parseJson(text, &reply))
        qFatal("bad test rules: %s", rulesJson.constData());
    return reply;
}

} // namespace

// Table-driven tests of PasswordRules: check scores a password against rules taken from a reply,
// readReply's acceptance and defaults, statusOfCode's mapping of check codes to row statuses, and
// isAscii on both text and UTF-8 bytes.
class TestPasswordRules : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void readReply_data();
    void readReply();
    void statusOfCode_data();
    void statusOfCode();
    void isAscii_data();
    void isAscii();
};

void TestPasswordRules::check_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");

    // With the rules left at their defaults, these rows expect a refusal at the first character,
    // the code set by that character's class: lower-case 253, upper-case 254, digit 255, special
    // 256.
    const QByteArray none = "{}";
    // All four classes allowed, with '#', '!' and 'é' listed as specials; the rows below show 8
    // characters accepted and 7 refused with 251, 16 accepted and 17 refused with 252.
    const QByteArray all = R"({"character_combinations":["ALPHA","alpha","digit","special"],"special":"#!é"})";
    const QString admin = QStringLiteral("admin");
    // Without classes every character is refused at the first byte.
    QTest::newRow("defaults, lower-case first") << none << admin << QStringLiteral("abcdefgh") << 253;
    QTest::newRow("defaults, upper-case first") << none << admin << QStringLiteral("ABCDEFGH") << 254;
    QTest::newRow("defaults, digit first") << none << admin << QStringLiteral("12345678") << 255;
    QTest::newRow("defaults, special first") << none << admin << QStringLiteral("#bcdefgh") << 256;
    QTest::newRow("empty password is too short") << all << admin << QString() << 251;
    QTest::newRow("seven characters") << all << admin << QStringLiteral("Abcdef1") << 251;
    QTest::newRow("exactly the minimum") << all << admin << QStringLiteral("Abcdefg1") << 79;
    QTest::newRow("exactly the maximum") << all << admin << QStringLiteral("Abcdefg1Abcdefg1") << 79;
    QTest::newRow("one above the maximum") << all << admin << QStringLiteral("Abcdefg1Abcdefg12") << 252;
    // Sixteen characters of which nine are '#' still sit at the maximum, so length is counted per
    // character.
    QTest::newRow("length counts characters")
        << all << admin << QStringLiteral("Abcdefg#########") << 79;
    const QByteArray sameName =
        R"({"not_same_username":true,"character_combinations":["ALPHA","alpha","digit"]})";
    QTest::newRow("same as the user") << sameName << QStringLiteral("Admin1234") << QStringLiteral("Admin1234") << 250;
    // "Ab1" is under the minimum length, yet the expected code is 250, so the user-name rule is
    // checked before length.
    QTest::newRow("same as the user comes before length")
        << sameName << QStringLiteral("Ab1") << QStringLiteral("Ab1") << 250;
    // Only an exact match with the user name is refused: "admin1234" against "Admin1234" passes
    // with 79.
    QTest::newRow("user name in another case") << sameName << QStringLiteral("admin1234")
                                               << QStringLiteral("Admin1234") << 79;
    QTest::newRow("special not in the set") << all << admin << QStringLiteral("Abcdefg$") << 257;
    // Passwords are ASCII: a letter outside it is never in the set, even
    // when the device lists it, and a listed character outside Latin-1 does
    // not let a stand-in ('?') through.
    QTest::newRow("Latin-1 letter listed in the set") << all << admin << QStringLiteral("Abcdefgé") << 257;
    // The set lists '€', outside Latin-1; a '?' in the password must still be refused with 257, so
    // a conversion that turned '€' into '?' cannot let '?' through.
    QTest::newRow("set character outside Latin-1")
        << QByteArray(R"({"character_combinations":["ALPHA","alpha","special"],"special":"#€"})") << admin
        << QStringLiteral("Abcdefg?") << 257;
    QTest::newRow("ASCII of a set with a character outside Latin-1")
        << QByteArray(R"({"character_combinations":["ALPHA","alpha","special"],"special":"#€"})") << admin
        << QStringLiteral("Abcdefg#") << 79;
    QTest::newRow("character outside Latin-1 in the password")
        << QByteArray(R"({"character_combinations":["ALPHA","alpha","special"],"special":"#€"})") << admin
        << QStringLiteral("Abcdefg€") << 257;
    // Without the special class, 'é' falls under the special-character refusal 256, the same code
    // the default rows give for '#'.
    QTest::newRow("byte above 127 without specials")
        << QByteArray(R"({"character_combinations":["ALPHA","alpha"]})") << admin << QStringLiteral("Abcdefgé") << 256;
    // Specials allowed but no set given: '#' is refused with 257, as no character is in an empty
    // set.
    QTest::newRow("specials allowed, empty set")
        << QByteArray(R"({"character_combinations":["alpha","special"]})") << admin << QStringLiteral("abcdefg#") << 257;
    // Three classes are asked for and "abcdefg1" has two (lower-case and digit), hence 258.
    QTest::newRow("too few classes")
        << QByteArray(R"({"character_combinations_num":3,"character_combinations":["ALPHA","alpha","digit"]})")
        << admin << QStringLiteral("abcdefg1") << 258;
    QTest::newRow("one class asked for")
        << QByteArray(R"({"character_combinations_num":1,"character_combinations":["alpha"]})") << admin
        << QStringLiteral("abcdefgh") << 79;
    // The reply's own bounds replace the defaults: "abc12" has five characters, inside 4 to 6, and
    // is accepted.
    QTest::newRow("own length bounds")
        << QByteArray(R"({"min_length":4,"max_length":6,"character_combinations":["alpha","digit"]})") << admin
        << QStringLiteral("abc12") << 79;
}

void TestPasswordRules::check()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, code);
    PasswordRules read;
    // readReply must accept every row's rules first, so a rules object it rejects fails here
    // instead of yielding a code.
    QVERIFY(read.readReply(replyWith(rules)));
    QCOMPARE(read.check(password, user), code);
}

// Rows give a reply, whether readReply accepts it, and the minimum length then expected; 8 is the
// default left when data or its password object is missing. A field of the wrong JSON type rejects
// the whole reply.
void TestPasswordRules::readReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("minLength");

    QTest::newRow("rules") << QByteArray(R"({"result":"success","data":{"password":{"min_length":6}}})") << true << 6;
    QTest::newRow("no data: defaults") << QByteArray(R"({"result":"success"})") << true << 8;
    QTest::newRow("no password rules: defaults") << QByteArray(R"({"result":"success","data":{}})") << true << 8;
    QTest::newRow("an error reply") << QByteArray(R"({"result":"error","data":{"password":{}}})") << false << 8;
    QTest::newRow("no result") << QByteArray(R"({"data":{"password":{}}})") << false << 8;
    QTest::newRow("length as text")
        << QByteArray(R"({"result":"success","data":{"password":{"min_length":"6"}}})") << false << 8;
    QTest::newRow("flag as number")
        << QByteArray(R"({"result":"success","data":{"password":{"not_same_username":1}}})") << false << 8;
    QTest::newRow("classes not a list")
        << QByteArray(R"({"result":"success","data":{"password":{"character_combinations":"alpha"}}})") << false << 8;
    QTest::newRow("class not a text")
        << QByteArray(R"({"result":"success","data":{"password":{"character_combinations":[1]}}})") << false << 8;
    QTest::newRow("special set not a text")
        << QByteArray(R"({"result":"success","data":{"password":{"character_combinations":["special"],"special":1}}})")
        << false << 8;
    // A non-text special set is accepted here because no special class is listed, so the set is
    // not read.
    QTest::newRow("special set unread without specials")
        << QByteArray(R"({"result":"success","data":{"password":{"special":1}}})") << true << 8;
    QTest::newRow("rules not an object") << QByteArray(R"({"result":"success","data":{"password":[]}})") << false << 8;
}

void TestPasswordRules::readReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, minLength);
    Json::Value value;
    QVERIFY(parseJson(reply.toStdString(), &value));
    PasswordRules rules;
    QCOMPARE(rules.readReply(value), ok);
    if (ok)
        QCOMPARE(rules.minLength, minLength);
}

// Code 79, the accepted code in check, maps to -1; the three refusals listed keep their own
// statuses, while 202 and any unlisted code such as 0 all fall to 26.
void TestPasswordRules::statusOfCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::newRow("accepted") << 79 << -1;
    QTest::newRow("same as the user") << 250 << 48;
    QTest::newRow("too long") << 252 << 50;
    QTest::newRow("too few classes") << 258 << 56;
    QTest::newRow("rules unread") << 202 << 26;
    QTest::newRow("anything else") << 0 << 26;
}

void TestPasswordRules::statusOfCode()
{
    QFETCH(int, code);
    QFETCH(int, status);
    QCOMPARE(PasswordRules::statusOfCode(code), status);
}

// Only the characters from space to tilde count: NUL, tab and DEL are refused like anything above
// 127.
void TestPasswordRules::isAscii_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ascii");
    QTest::newRow("letters, digit, special") << QStringLiteral("Passw0rd#1") << true;
    QTest::newRow("space and tilde") << QStringLiteral(" ~") << true;
    QTest::newRow("Latin-1 letter") << QStringLiteral("Passw\u00f6rd#1") << false;
    QTest::newRow("outside Latin-1") << QStringLiteral("Pass\u20acword1") << false;
    // The explicit length of 9 keeps the embedded NUL, which a conversion from a C string would
    // stop at.
    QTest::newRow("NUL inside") << QString::fromLatin1("Pass\0word", 9) << false;
    QTest::newRow("tab") << QStringLiteral("Pass\tword") << false;
    QTest::newRow("DEL") << QStringLiteral("Pass\x7fword") << false;
}

void TestPasswordRules::isAscii()
{
    QFETCH(QString, password);
    QFETCH(bool, ascii);
    QCOMPARE(PasswordRules::isAscii(password), ascii);
    // The byte overload receives UTF-8, so 'ö' arrives as two bytes above 127 and '€' as three;
    // both overloads must give the same answer.
    QCOMPARE(PasswordRules::isAscii(password.toUtf8().toStdString()), ascii);
}

// Runs without an application object.
QTEST_APPLESS_MAIN(TestPasswordRules)
#include "tst_passwordrules.moc"
