// Device side of the network SDK's first-password save (KTNetStartSavePasword).
// A device that waits for its first password takes the password for its first
// administrator account and is activated from then on: it logs in with that
// password and its first-login query answers FirstLoginFlag=0. The outcome
// reaches the save's callback later:
//   101  saved
//   104  refused: the device is already activated, or the password is empty
//   112  the device closes the connection (behaviour close_login)
// A device that drops every connection (drop_connection) does not start the
// save (handle 0).
//
// Knobs in params:
//   "firstPasswordCode"    a number: the callback answers this code and
//                          nothing is saved
//   "firstPasswordSilent"  true: the save starts but its callback never comes
// Kept in params:
//   "firstPasswordSaves"   number of first passwords taken
#include "DeviceState.h"
#include "SdkCommands.h"

namespace sim {
namespace {

constexpr int kSaved = 101;
constexpr int kRefused = 104;
constexpr int kClosed = 112;

User* firstAdministrator(DeviceState& s)
{
    for (User& u : s.users)
        if (u.level == 0)
            return &u;
    return nullptr;
}

SdkReply saveFirstPassword(Device&, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (s.behaviour.dropConnection)
        return reply;
    reply.result = 1;
    if (s.params.get("firstPasswordSilent", false).asBool())
        return reply;
    SdkEvent outcome;
    const Json::Value& forced = s.params.get("firstPasswordCode", Json::Value());
    if (forced.isInt()) {
        outcome.code = forced.asInt();
    } else if (s.behaviour.closeLogin) {
        outcome.code = kClosed;
    } else if (s.activated || r.text.empty()) {
        outcome.code = kRefused;
    } else {
        User* admin = firstAdministrator(s);
        if (!admin) {
            s.users.push_back(User{"admin", std::string(), 0});
            admin = &s.users.back();
        }
        admin->password = r.text;
        s.activated = true;
        s.params["firstPasswordSaves"] = s.params.get("firstPasswordSaves", 0).asInt() + 1;
        outcome.code = kSaved;
    }
    reply.events.push_back(outcome);
    return reply;
}

// The save names no command: it is registered for every command number.
SdkRegistrar firstPassword(SdkCall::NetSavePassword, -1, saveFirstPassword);

} // namespace
} // namespace sim
