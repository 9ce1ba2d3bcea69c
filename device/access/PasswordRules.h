#ifndef PASSWORDRULES_H
#define PASSWORDRULES_H

#include <QByteArray>
#include <QString>

#include <string>

#include <json/value.h>

class HttpClient;

// Results of a password check; each is also the language text number that
// describes it.
enum PasswordRuleCode {
    PasswordAccepted = 79,
    PasswordRulesUnread = 202,      // the rules request failed or its reply is odd
    PasswordSameAsUser = 250,
    PasswordTooShort = 251,
    PasswordTooLong = 252,
    PasswordLowerNotAllowed = 253,
    PasswordUpperNotAllowed = 254,
    PasswordDigitNotAllowed = 255,
    PasswordSpecialNotAllowed = 256,
    PasswordSpecialNotInSet = 257,
    PasswordTooFewClasses = 258
};

// A device's account rules for new passwords, as "/API/AccountRules/Get"
// hands them out in "data"."password". A member the device leaves out keeps
// its default; with no character classes listed every character is refused.
struct PasswordRules {
    int minLength = 8;
    int maxLength = 16;
    bool notSameUsername = false;
    int combinationsNum = 2;
    bool allowLower = false;     // "alpha"
    bool allowUpper = false;     // "ALPHA"
    bool allowDigit = false;     // "digit"
    bool allowSpecial = false;   // "special"
    QByteArray special;          // the special characters allowed (ASCII)

    // Takes the rules from a reply. False when the reply is not a success or
    // a rule member has another JSON type than the rules define.
    bool readReply(const Json::Value& reply);

    // The first rule the password breaks, PasswordAccepted when none: the user
    // name, then the length in characters, then each character's class (a
    // character outside ASCII is a special character outside the set), then
    // the number of classes used.
    int check(const QString& password, const QString& userName) const;

    // Whether a password holds only printable ASCII (0x20 to 0x7E). Passwords
    // are ASCII everywhere: the logins send UTF-8 while the devices' records
    // and envelopes take single bytes, and only ASCII reads the same in both,
    // so a password outside it could be set and then never be used to log in.
    static bool isAscii(const QString& password);
    // The same for a password already turned into bytes (any encoding that
    // leaves ASCII as it is, e.g. UTF-8 or Latin-1).
    static bool isAscii(const std::string& bytes);

    // Asks the device behind apiBase ("http(s)://ip:port") for its rules with
    // the client and checks the password: PasswordAccepted, a rule code, or
    // PasswordRulesUnread when the request fails or its reply is unreadable.
    static int checkOnDevice(HttpClient* client, const QByteArray& apiBase, const QString& password,
                             const QString& userName);

    // The device status a check result leaves in a job: 48 to 56 for the
    // rule codes, 26 (rules unread) for anything else but PasswordAccepted,
    // -1 for PasswordAccepted.
    static int statusOfCode(int code);
};

#endif // PASSWORDRULES_H
