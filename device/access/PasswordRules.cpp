/*
 * Reads a device's account-rules reply into a PasswordRules value and checks passwords against it.
 * checkOnDevice chains the steps: post the rules request, parse the response, readReply, then
 * check; any failure before check gives PasswordRulesUnread. statusOfCode maps the results to job
 * statuses.
 */
#include "PasswordRules.h"

#include "HttpClient.h"
#include "JsonUtil.h"

namespace {

// Status 48 stands for text 250, ..., 56 for text 258.
constexpr int kFirstRuleStatus = 48;
constexpr int kRulesUnreadStatus = 26;

// member := value when present; false when present with another type.
bool readInt(const Json::Value& rules, const char* key, int* member)
{
    const Json::Value& value = rules[key];
    // A missing member counts as success and keeps its default; a reply without "max_length", for
    // example, keeps 16.
    if (value.isNull())
        return true;
    if (!value.isInt())
        return false;
    *member = value.asInt();
    return true;
}

} // namespace

bool PasswordRules::readReply(const Json::Value& reply)
{
    if (!reply.isObject() || jsonString(reply, "result") != "success")
        return false;
    const Json::Value& data = reply["data"];
    // A success reply with no "data", or no "data"."password", is accepted with every rule left at
    // its default.
    if (data.isNull())
        return true;
    if (!data.isObject())
        return false;
    const Json::Value& rules = data["password"];
    if (rules.isNull())
        return true;
    if (!rules.isObject())
        return false;
    // A type error on a later member returns false after earlier members were already written;
    // checkOnDevice then discards the object.
    if (!readInt(rules, "min_length", &minLength) || !readInt(rules, "max_length", &maxLength)
        || !readInt(rules, "character_combinations_num", &combinationsNum))
        return false;
    const Json::Value& sameName = rules["not_same_username"];
    if (!sameName.isNull()) {
        if (!sameName.isBool())
            return false;
        notSameUsername = sameName.asBool();
    }
    const Json::Value& classes = rules["character_combinations"];
    if (!classes.isNull()) {
        if (!classes.isArray())
            return false;
        for (const Json::Value& entry : classes) {
            if (!entry.isString())
                return false;
            const std::string name = entry.asString();
            // The flags are only ever switched on, so repeated or unknown class names are
            // harmless, and classes the device does not list stay refused.
            allowUpper = allowUpper || name == "ALPHA";
            allowLower = allowLower || name == "alpha";
            allowDigit = allowDigit || name == "digit";
            allowSpecial = allowSpecial || name == "special";
        }
    }
    // The "special" text is read only when the special class is listed; otherwise check never
    // consults the set.
    if (allowSpecial) {
        const Json::Value& set = rules["special"];
        if (!set.isNull()) {
            if (!set.isString())
                return false;
            // A password is ASCII, so only the set's ASCII characters can
            // ever be used; any other character is dropped, never turned
            // into a stand-in ('?') that would then count as allowed.
            special.clear();
            for (const QChar c : QString::fromStdString(set.asString())) {
                if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
                    special.append(char(c.unicode()));
            }
        }
    }
    return true;
}

int PasswordRules::check(const QString& password, const QString& userName) const
{
    if (notSameUsername && password == userName)
        return PasswordSameAsUser;
    // Lengths count UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // twice.
    if (password.length() < minLength)
        return PasswordTooShort;
    if (password.length() > maxLength)
        return PasswordTooLong;
    bool usedLower = false, usedUpper = false, usedDigit = false, usedSpecial = false;
    for (const QChar character : password) {
        const ushort c = character.unicode();
        if (c >= 'a' && c <= 'z') {
            if (!allowLower)
                return PasswordLowerNotAllowed;
            usedLower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (!allowUpper)
                return PasswordUpperNotAllowed;
            usedUpper = true;
        } else if (c >= '0' && c <= '9') {
            if (!allowDigit)
                return PasswordDigitNotAllowed;
            usedDigit = true;
        } else {
            // Every character that is not an ASCII letter or digit lands here, including spaces,
            // control characters and non-ASCII. Because special holds only 0x20 to 0x7E, control
            // characters always fail the set test. The c > 0x7E test comes first because char(c)
            // would cut a wide character to its low byte.
            if (!allowSpecial)
                return PasswordSpecialNotAllowed;
            if (c > 0x7E || !special.contains(char(c)))
                return PasswordSpecialNotInSet;
            usedSpecial = true;
        }
    }
    // Example: with combinationsNum 2, "abcd1234" uses lower and digit, 2 classes, and is
    // accepted; "abcdefgh" uses 1 class and gives PasswordTooFewClasses.
    const int used = int(usedLower) + int(usedUpper) + int(usedDigit) + int(usedSpecial);
    return used < combinationsNum ? PasswordTooFewClasses : PasswordAccepted;
}

bool PasswordRules::isAscii(const QString& password)
{
    for (const QChar c : password) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool PasswordRules::isAscii(const std::string& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    }
    return true;
}

int PasswordRules::checkOnDevice(HttpClient* client, const QByteArray& apiBase, const QString& password,
                                 const QString& userName)
{
    if (!client || !client->postJson(apiBase + "/API/AccountRules/Get"))
        return PasswordRulesUnread;
    Json::Value reply;
    PasswordRules rules;
    // A fresh PasswordRules per call, so one device's rules never carry into another check.
    if (!parseJson(client->lastResponse().toStdString(), &reply) || !rules.readReply(reply))
        return PasswordRulesUnread;
    return rules.check(password, userName);
}

int PasswordRules::statusOfCode(int code)
{
    if (code == PasswordAccepted)
        return -1;
    // Example: PasswordDigitNotAllowed (255) gives 48 + 255 - 250 = 53. PasswordRulesUnread (202)
    // and any other code outside 250 to 258 fall through to 26.
    if (code >= PasswordSameAsUser && code <= PasswordTooFewClasses)
        return kFirstRuleStatus + code - PasswordSameAsUser;
    return kRulesUnreadStatus;
}
