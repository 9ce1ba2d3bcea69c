// Device side of the SDK wrapper's multi-activate: the first password of devices that
// wait for one. The request is {"delay", "timeout", "data"}, where "data" is the text of
// {"device": [{"id", "key", "password", "is sync pwd", "conn ipc pwd"}, ...]}; every entry
// gets one answer {"dev id": id, "result": text}, the first after the device's reply
// latency and each further one "delay" ms later. The results and their rules:
//
//   "no response"              no such device, offline, not on the wrapper road, its
//                              connections dropped or its latency beyond "timeout"
//                              (answered once the timeout has passed)
//   "check error"              the request or the entry is not of the expected shape
//   "key error"                the key is not the device's
//   "device is activated"      the device already has its password
//   "rule not met"             the password is not 8 to 32 characters of at least two
//                              kinds (lower case, upper case, digits, others)
//   "weak password dictionary" the password is a well-known one
//   "ipc rule not met"         a recorder told not to pass its password on to its cameras
//                              ("is sync pwd" false) got a camera password that fails the
//                              same rules
//   "success"                  the device is activated: its first user gets the password
//
// A device with a maker's preset first password (DeviceSpec::presetPassword) takes that
// password whatever the rules, as a maker's own tool activates its devices with it.
//
// A device with the knob malformed_reply answers a text that is no JSON; with close_login
// it answers "no response" at once, with refuse_login "key error". Knob: params
// "activateResult" (a text) answers that text instead of "success". What happened is
// kept in params: "activateRequests" (entries naming the device that reached it, whatever
// the answer), "activations" (count), "ipcPasswordSynced" (the last "is sync pwd"),
// "cameraPassword" (the password the device's cameras now have: its own when synced,
// else "conn ipc pwd").
#include "ApiRoutes.h"
#include "Device.h"
#include "DeviceRestart.h"
#include "Fleet.h"
#include "SdkCommands.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

const char* const kWeakPasswords[] = {
    "12345678", "123456789", "87654321", "88888888", "11111111", "00000000", "password", "password1",
    "Password1", "admin123", "Admin123", "abc12345", "qwerty123", "Aa123456", "1qaz2wsx",
};

bool meetsRules(const std::string& password)
{
    if (password.size() < 8 || password.size() > 32)
        return false;
    bool lower = false, upper = false, digit = false, other = false;
    for (unsigned char c : password) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true;
    }
    return int(lower) + int(upper) + int(digit) + int(other) >= 2;
}

bool isWeak(const std::string& password)
{
    return std::find_if(std::begin(kWeakPasswords), std::end(kWeakPasswords),
                        [&](const char* weak) { return password == weak; })
        != std::end(kWeakPasswords);
}

struct Answer {
    int atMs = 0;          // after the request
    std::string text;
};

std::string resultText(const std::string& devId, const std::string& result)
{
    Json::Value v;
    v["dev id"] = devId;
    v["result"] = result;
    return toJsonText(v);
}

// What one device makes of its entry; applies a successful activation to its state.
std::string activateOne(DeviceState& s, const Json::Value& entry)
{
    const Json::Value& key = jsonMember(entry, "key");
    const Json::Value& password = jsonMember(entry, "password");
    const Json::Value& sync = jsonMember(entry, "is sync pwd");
    const Json::Value& ipcPassword = jsonMember(entry, "conn ipc pwd");
    if (!key.isString() || !password.isString() || !(sync.isNull() || sync.isBool())
        || !(ipcPassword.isNull() || ipcPassword.isString()))
        return "check error";
    if (key.asString() != s.devKey)
        return "key error";
    if (s.activated)
        return "device is activated";
    const std::string newPassword = password.asString();
    const bool preset = !s.presetPassword.empty() && newPassword == s.presetPassword;
    if (!preset && !meetsRules(newPassword))
        return "rule not met";
    if (!preset && isWeak(newPassword))
        return "weak password dictionary";
    const bool synced = sync.isNull() || sync.asBool();
    if (!synced && s.channels > 1) {
        const std::string cameras = ipcPassword.isString() ? ipcPassword.asString() : std::string();
        if (!meetsRules(cameras) || isWeak(cameras))
            return "ipc rule not met";
    }
    const Json::Value& forced = jsonMember(s.params, "activateResult");
    if (forced.isString())
        return forced.asString();
    if (s.users.empty())
        s.users.push_back(User{"admin", newPassword, 0});
    else
        s.users.front().password = newPassword;
    s.activated = true;
    s.failedLogins = 0;
    s.params["ipcPasswordSynced"] = synced;
    s.params["cameraPassword"] = synced ? newPassword
                                        : (ipcPassword.isString() ? ipcPassword.asString() : std::string());
    countParam(s, "activations");
    return "success";
}

std::vector<WrapperResult> multiActivate(Fleet& fleet, const std::string& text)
{
    Json::Value outer;
    Json::Value inner;
    if (!parseJsonText(text, &outer) || !outer.isObject() || !jsonMember(outer, "data").isString()
        || !parseJsonText(outer["data"].asString(), &inner) || !jsonMember(inner, "device").isArray())
        return {WrapperResult{0, resultText(std::string(), "check error")}};
    const Json::Value& delayValue = jsonMember(outer, "delay");
    const Json::Value& timeoutValue = jsonMember(outer, "timeout");
    const int delay = delayValue.isInt() ? std::max(0, std::min(delayValue.asInt(), 5000)) : 200;
    const int timeout = timeoutValue.isInt() ? std::max(100, std::min(timeoutValue.asInt(), 30000)) : 3000;

    std::vector<Answer> answers;
    int slot = 0;
    for (const Json::Value& entry : inner["device"]) {
        const int start = delay * slot++;
        const Json::Value& idValue = jsonMember(entry, "id");
        const std::string id = idValue.isString() ? idValue.asString() : std::string();
        fleet.noteAddressedCall(Fleet::AddressedBy::MultiActivateId, id);
        if (!entry.isObject() || !idValue.isString()) {
            answers.push_back({start, resultText(id, "check error")});
            continue;
        }
        const DevicePtr device = id.empty() ? nullptr : fleet.findByDevId(id);
        if (!device) {
            answers.push_back({start + timeout, resultText(id, "no response")});
            continue;
        }
        answers.push_back(device->withState([&](DeviceState& s) -> Answer {
            ++s.contacts;
            const int latency = std::max(0, s.behaviour.latencyMs);
            if (!s.online || !(s.roads & RoadWrapper) || s.behaviour.dropConnection || latency > timeout)
                return {start + timeout, resultText(id, "no response")};
            countParam(s, "activateRequests");
            if (s.behaviour.malformedReply)
                return {start + latency, "<html><body>Activation</body>"};
            // The login knobs as activation meets them: a device that closes the
            // connection gives no answer; one that refuses takes the key for wrong.
            if (s.behaviour.closeLogin)
                return {start + latency, resultText(id, "no response")};
            if (s.behaviour.refuseLogin)
                return {start + latency, resultText(id, "key error")};
            return {start + latency, resultText(id, activateOne(s, entry))};
        }));
    }
    std::stable_sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.atMs < b.atMs; });
    std::vector<WrapperResult> results;
    int previous = 0;
    for (const Answer& answer : answers) {
        results.push_back(WrapperResult{answer.atMs - previous, answer.text});
        previous = answer.atMs;
    }
    return results;
}

WrapperRegistrar activate(WrapperMulti::Activate, &multiActivate);

} // namespace
} // namespace sim
