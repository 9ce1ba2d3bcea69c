// Device side of the user accounts: the account rules, the user list and its
// save over the JSON API (the new password arrives sealed in an envelope for
// one of the device's TransKey keys), and the network SDK's user records
// (command 505) in their short and long forms. After a change the device
// takes logins with the new password only.
//
// JSON API:
//   /API/AccountRules/Get      data.password: the rules for new passwords
//   /API/SystemConfig/User/Get data.user_info: "ADMIN" (the first administrator)
//                              and "USER1", "USER2", ... (the other accounts),
//                              each {"username", "level", and its settings}
//   /API/SystemConfig/User/Set data.type "SavePassword", secondary
//                              authentication, user_info.ADMIN: the account
//                              whole, with base_enc_password
//
// Network SDK user record, 272 bytes (the device never hands out a password):
//   0   8 bytes  user name (short form)
//   8   8 bytes  password, short form (the client writes it)
//   16  8 bytes  confirmation, short form (read by no one)
//   32  u8       level (0 administrator)
//   33  u8       1: account enabled
//   34  u8       1: the client changed this record
//   80  32 bytes password, long form (the client writes it)
//   112 32 bytes user name, long form
// The long form serves a device whose information has bit 0x08 at byte 228
// (DeviceSpec::featureFlags).
//
// What the device keeps in its params:
//   "accountRules"     the rules (object as in the reply; defaults below)
//   "accounts"         per user name, the account's settings as last saved
//   "passwordChanges"  number of passwords changed
// Knobs in params:
//   "failAccountRules" the rules request answers an error
//   "failUserGet"      the user list request answers an error
//   "userGetNoAdmin"   the user list leaves out "ADMIN"
//   "userSetReply"     {"status": n, "body": text}: the save answers this and
//                      changes nothing
//   "failUserQuery"    the network SDK's user query fails
//   "userRecordsEmpty" the network SDK's user query lists no record
//   "failUserSet"      the network SDK's user save fails
#include "ApiRoutes.h"
#include "Device.h"
#include "DeviceState.h"
#include "SdkCommands.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sim {
namespace {

constexpr std::size_t kRecordSize = 272;
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kShortName = 0;
constexpr std::size_t kShortPassword = 8;
constexpr std::size_t kShortWidth = 8;
constexpr std::size_t kLevel = 32;
constexpr std::size_t kEnabled = 33;
constexpr std::size_t kChanged = 34;
constexpr std::size_t kLongPassword = 80;
constexpr std::size_t kLongName = 112;
constexpr std::size_t kLongWidth = 32;
constexpr uint8_t kLongPasswordFlag = 0x08;

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].asBool();
}

Json::Value defaultRules()
{
    Json::Value rules(Json::objectValue);
    rules["min_length"] = 8;
    rules["max_length"] = 16;
    rules["not_same_username"] = true;
    rules["character_combinations_num"] = 2;
    Json::Value classes(Json::arrayValue);
    for (const char* name : {"ALPHA", "alpha", "digit", "special"})
        classes.append(name);
    rules["character_combinations"] = classes;
    rules["special"] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    return rules;
}

Json::Value rulesOf(const DeviceState& s)
{
    const Json::Value& own = jsonMember(s.params, "accountRules");
    return own.isObject() ? own : defaultRules();
}

// The device's own verdict on a new password; empty when it is taken.
std::string ruleBroken(const Json::Value& rules, const std::string& password, const std::string& user)
{
    if (rules.get("not_same_username", false).asBool() && password == user)
        return "same_as_username";
    const int length = int(password.size());
    if (length < rules.get("min_length", 8).asInt() || length > rules.get("max_length", 16).asInt())
        return "length";
    std::string allowed;
    for (const Json::Value& c : rules.get("character_combinations", Json::Value(Json::arrayValue)))
        allowed += "|" + c.asString() + "|";
    const std::string special = rules.get("special", "").asString();
    bool used[4] = {false, false, false, false};
    for (const char c : password) {
        const unsigned char u = static_cast<unsigned char>(c);
        int kind = 3;
        const char* name = "|special|";
        if (u >= 'A' && u <= 'Z') { kind = 0; name = "|ALPHA|"; }
        else if (u >= 'a' && u <= 'z') { kind = 1; name = "|alpha|"; }
        else if (u >= '0' && u <= '9') { kind = 2; name = "|digit|"; }
        if (allowed.find(name) == std::string::npos || (kind == 3 && special.find(c) == std::string::npos))
            return "character";
        used[kind] = true;
    }
    const int classes = int(std::count(used, used + 4, true));
    return classes < rules.get("character_combinations_num", 2).asInt() ? "combinations" : std::string();
}

const char* levelName(int level)
{
    return level == 0 ? "administrator" : level == 1 ? "operator" : "user";
}

// The account's settings as the device keeps them (its defaults until saved).
Json::Value accountObject(const DeviceState& s, const User& u)
{
    Json::Value account = jsonMember(jsonMember(s.params, "accounts"), u.name.c_str());
    if (!account.isObject()) {
        account = Json::Value(Json::objectValue);
        account["enable"] = true;
        Json::Value rights(Json::objectValue);
        for (const char* right : {"live", "playback", "config", "maintenance"})
            rights[right] = u.level == 0 || std::string(right) == "live";
        account["permission"] = rights;
    }
    account["username"] = u.name;
    account["level"] = levelName(u.level);
    return account;
}

User* firstAdministrator(DeviceState& s)
{
    for (User& u : s.users)
        if (u.level == 0)
            return &u;
    return nullptr;
}

void countChange(DeviceState& s)
{
    s.params["passwordChanges"] = s.params.get("passwordChanges", 0).asInt() + 1;
}

ApiRegistrar accountRules("/API/AccountRules/Get", [](ApiContext& c) {
    if (knob(c.state, "failAccountRules"))
        return ApiReply::error("internal");
    Json::Value data;
    data["password"] = rulesOf(c.state);
    return ApiReply::success(data);
});

ApiRegistrar userGet("/API/SystemConfig/User/Get", [](ApiContext& c) {
    DeviceState& s = c.state;
    if (knob(s, "failUserGet"))
        return ApiReply::error("internal");
    Json::Value users(Json::objectValue);
    const User* admin = firstAdministrator(s);
    int others = 0;
    for (const User& u : s.users) {
        if (&u == admin) {
            if (!knob(s, "userGetNoAdmin"))
                users["ADMIN"] = accountObject(s, u);
        } else {
            users["USER" + std::to_string(++others)] = accountObject(s, u);
        }
    }
    Json::Value data;
    data["user_info"] = users;
    return ApiReply::success(data);
});

ApiRegistrar userSet("/API/SystemConfig/User/Set", [](ApiContext& c) {
    DeviceState& s = c.state;
    const Json::Value& forced = jsonMember(s.params, "userSetReply");
    if (forced.isObject()) {
        ApiReply reply;
        reply.status = forced.get("status", 200).asInt();
        reply.body = forced.get("body", "").asString();
        return reply;
    }
    if (!checkSecondaryAuth(c))
        return ApiReply::error("secondary_authentication_failed");
    const Json::Value& data = jsonMember(c.request.json, "data");
    if (jsonMember(data, "type").asString() != "SavePassword")
        return ApiReply::error("not_supported");
    const User* caller = c.session ? s.findUser(c.session->user) : nullptr;
    if (!caller || caller->level != 0)
        return ApiReply::error("no_permission");
    User* admin = firstAdministrator(s);
    const Json::Value& account = jsonMember(jsonMember(data, "user_info"), "ADMIN");
    // The account comes whole: a save that does not name it is refused.
    if (!admin || !jsonMember(account, "username").isString() || account["username"].asString() != admin->name)
        return ApiReply::error("invalid_param");
    std::string password;
    if (!openEncPassword(c, jsonMember(account, "base_enc_password"), &password))
        return ApiReply::error("decrypt_failed");
    const std::string broken = ruleBroken(rulesOf(s), password, admin->name);
    if (!broken.empty()) {
        Json::Value v;
        v["result"] = "error";
        v["error_code"] = "rule_not_met";
        v["rule"] = broken;
        return ApiReply::json(v);
    }
    admin->password = password;
    Json::Value settings = account;
    for (const char* derived : {"base_enc_password", "username", "level"})
        settings.removeMember(derived);
    s.params["accounts"][admin->name] = settings;
    countChange(s);
    return ApiReply::success();
});

std::string textAt(const uint8_t* record, std::size_t offset, std::size_t width)
{
    const char* field = reinterpret_cast<const char*>(record + offset);
    return std::string(field, strnlen(field, width));
}

void putText(uint8_t* record, std::size_t offset, std::size_t width, const std::string& text)
{
    std::memcpy(record + offset, text.data(), std::min(text.size(), width));
}

SdkRegistrar userQuery(SdkCall::NetQuery, 505, [](Device&, DeviceState& s, const SdkRequest&) {
    SdkReply reply;
    if (knob(s, "failUserQuery"))
        return reply;
    reply.header.assign(kHeaderSize, 0);
    const int32_t count = knob(s, "userRecordsEmpty") ? 0 : int32_t(s.users.size());
    const int32_t size = int32_t(kRecordSize);
    std::memcpy(reply.header.data(), &count, 4);
    std::memcpy(reply.header.data() + 4, &size, 4);
    for (int32_t i = 0; i < count; ++i) {
        const User& u = s.users[std::size_t(i)];
        std::vector<uint8_t> record(kRecordSize, 0);
        putText(record.data(), kShortName, kShortWidth, u.name);
        putText(record.data(), kLongName, kLongWidth, u.name);
        record[kLevel] = uint8_t(u.level);
        record[kEnabled] = 1;
        reply.records.push_back(record);
    }
    reply.result = 1;
    return reply;
});

SdkRegistrar userSave(SdkCall::NetSet, 505, [](Device&, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (knob(s, "failUserSet") || !r.records || r.recordCount <= 0)
        return reply;
    const User* caller = s.findUser(r.user);
    const bool longForm = (s.featureFlags & kLongPasswordFlag) != 0;
    const auto* records = static_cast<const uint8_t*>(r.records);
    std::vector<std::pair<User*, std::string>> changes;
    for (int i = 0; i < r.recordCount; ++i) {
        const uint8_t* record = records + std::size_t(i) * kRecordSize;
        if (record[kChanged] != 1)
            continue;
        const std::string name = longForm ? textAt(record, kLongName, kLongWidth) : textAt(record, kShortName, kShortWidth);
        const std::string password = longForm ? textAt(record, kLongPassword, kLongWidth)
                                              : textAt(record, kShortPassword, kShortWidth);
        User* user = nullptr;
        for (User& u : s.users)
            if (longForm ? u.name == name : u.name.substr(0, kShortWidth) == name)
                user = &u;
        // Only an administrator changes another account's password.
        if (!user || password.empty() || !caller || (caller->level != 0 && caller != user))
            return reply;
        changes.emplace_back(user, password);
    }
    if (changes.empty())
        return reply;
    for (const auto& change : changes) {
        change.first->password = change.second;
        countChange(s);
    }
    reply.result = 1;
    return reply;
});

} // namespace
} // namespace sim
