// Device sides of the restore of defaults and the factory reset.
//
// Device API:
//   "/API/Maintenance/Reset/Range"  what the device can reset: one member per reset
//       category it offers (true), and "factory_type": {"items": [...]}, the reset types
//       it offers (absent when it offers none). Knobs in params: "resetRange" (an array of
//       category names; default channel, record, event, ai, network,
//       except_network_param, device, system, alarm; "storage" and
//       "secondary_authentication" may be added) and "factoryTypes" (an array of texts;
//       default restore_to_inactive, restore_defaults, factory_defaults).
//   "/API/Maintenance/Reset/Set"    with the secondary authentication, either
//       "factory_type" (one of the offered types) or boolean category members (offered
//       ones only). "network" true with "except_network_param" not true resets the
//       network settings too.
// Network SDK: parameter set 521 with the 24-byte restore record (groups at bytes 4 to 12:
//   display, record, network, alarm, device, system, advanced, intelligent, pairing;
//   network 1 resets the network settings too, 2 the network parameters but them).
//
// A reset of the network settings puts address, ports, mask, gateway, DNS and network
// mode back to what the fleet first gave the device; "device" (or "storage") puts the
// device name back; a type naming "inactive" also makes the device wait for its first
// password again (its search answers say so); a type naming "factory" resets all but
// the users; any other type all but the network and the users. Every accepted restore
// restarts the device (offline for params "rebootOfflineMs"). A factory reset (any
// "factory_type") and a restore of every group (every offered category of the list
// above but "except_network_param", or every group byte of the record but pairing set,
// the network's to 1) make the device a new TLS key, as a firmware upgrade does. Kept in params: "resets"
// (count), "lastReset" (what the last one asked for: the request's members without the
// authentication, or the record's group bytes by name), "pairingResets" (count). Knobs:
// params "failReset" (true) refuses every restore; params "successStatus"
// (ApiRoutes.h) answers the API's reset "success" under another HTTP status, resetting
// nothing; params "restoreUnanswered" (true) takes a network SDK restore record and
// restarts at once without answering it (the library's call fails).
#include "ApiRoutes.h"
#include "Device.h"
#include "DeviceRestart.h"
#include "SdkCommands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

const char* const kDefaultCategories[] = {
    "channel", "record", "event", "ai", "network", "except_network_param", "device", "system", "alarm",
};
const char* const kKnownCategories[] = {
    "channel", "record", "event", "ai", "network", "except_network_param", "device", "system", "alarm",
    "secondary_authentication", "storage",
};
const char* const kDefaultFactoryTypes[] = {"restore_to_inactive", "restore_defaults", "factory_defaults"};

template <std::size_t N>
std::vector<std::string> listParam(const DeviceState& s, const char* name, const char* const (&fallback)[N])
{
    const Json::Value& value = jsonMember(s.params, name);
    if (!value.isArray())
        return std::vector<std::string>(std::begin(fallback), std::end(fallback));
    std::vector<std::string> list;
    for (const Json::Value& item : value) {
        if (item.isString())
            list.push_back(item.asString());
    }
    return list;
}

bool listed(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> offeredCategories(const DeviceState& s)
{
    std::vector<std::string> offered;
    for (const std::string& name : listParam(s, "resetRange", kDefaultCategories)) {
        if (std::find(std::begin(kKnownCategories), std::end(kKnownCategories), name) != std::end(kKnownCategories))
            offered.push_back(name);
    }
    return offered;
}

struct ResetScope {
    bool network = false;    // the network settings go back, address included
    bool device = false;     // the device name goes back
    bool inactive = false;   // the device waits for its first password again
    bool renewKey = false;   // a factory reset or every group: a new TLS key
    Json::Value asked{Json::objectValue};
};

// Applies a reset to the locked state and returns the restart that completes it.
std::function<void()> applyReset(Device& device, DeviceState& s, const ResetScope& scope)
{
    std::string ip;
    int webPort = 0, mediaPort = 0;
    if (scope.network && s.factoryKnown) {
        s.mask = s.factory.mask;
        s.gateway = s.factory.gateway;
        s.dns1 = s.factory.dns1;
        s.dns2 = s.factory.dns2;
        s.netMode = s.factory.netMode;
        ip = s.factory.ip;
        webPort = s.factory.webPort;
        mediaPort = s.factory.mediaPort;
    }
    if (scope.device && s.factoryKnown)
        s.deviceName = s.factory.deviceName;
    if (scope.inactive) {
        s.activated = false;
        for (User& user : s.users)
            user.password.clear();
    }
    s.params["lastReset"] = scope.asked;
    countParam(s, "resets");
    return [dev = device.shared_from_this(), ms = restartOfflineMs(s), ip, webPort, mediaPort,
            renew = scope.renewKey] {
        if (renew)
            dev->renewTlsKey();
        restartDevice(dev, ms, ip, webPort, mediaPort);
    };
}

ApiReply resetRange(ApiContext& c)
{
    Json::Value data(Json::objectValue);
    for (const std::string& name : offeredCategories(c.state))
        data[name] = true;
    const std::vector<std::string> types = listParam(c.state, "factoryTypes", kDefaultFactoryTypes);
    if (!types.empty()) {
        Json::Value items(Json::arrayValue);
        for (const std::string& type : types)
            items.append(type);
        data["factory_type"]["items"] = items;
    }
    return ApiReply::success(data);
}

// The scope of a "factory_type" request; false when the device does not offer it.
bool factoryTypeScope(const DeviceState& s, const std::string& type, ResetScope* scope)
{
    if (!listed(listParam(s, "factoryTypes", kDefaultFactoryTypes), type))
        return false;
    const bool inactive = type.find("inactive") != std::string::npos;
    scope->inactive = inactive;
    scope->network = inactive || type.find("factory") != std::string::npos;
    scope->device = true;
    scope->renewKey = true;
    scope->asked["factory_type"] = type;
    return true;
}

ApiReply resetSet(ApiContext& c)
{
    if (!checkSecondaryAuth(c))
        return ApiReply::error("auth_failed");
    if (paramFlag(c.state, "failReset"))
        return ApiReply::error("reset_failed");
    ApiReply forcedStatus;
    if (forcedSuccessStatus(c.state, &forcedStatus))
        return forcedStatus;
    const Json::Value& data = jsonMember(c.request.json, "data");
    if (!data.isObject())
        return ApiReply::error("bad_request");
    ResetScope scope;
    const Json::Value& type = jsonMember(data, "factory_type");
    if (!type.isNull()) {
        if (!type.isString())
            return ApiReply::error("bad_request");
        if (!factoryTypeScope(c.state, type.asString(), &scope))
            return ApiReply::error("not_support");
    } else {
        const std::vector<std::string> offered = offeredCategories(c.state);
        for (const std::string& name : data.getMemberNames()) {
            if (name == "base_secondary_authentication")
                continue;
            if (!listed(offered, name))
                return ApiReply::error("not_support");
            if (!data[name].isBool())
                return ApiReply::error("bad_request");
            scope.asked[name] = data[name];
        }
        auto chosen = [&scope](const char* name) { return scope.asked.get(name, false).asBool(); };
        scope.network = chosen("network") && !chosen("except_network_param");
        scope.device = chosen("device") || chosen("storage");
        scope.renewKey = scope.network;
        for (const std::string& name : offered) {
            const bool optional = name == "except_network_param" || name == "secondary_authentication"
                || (name == "storage" && chosen("device"));
            if (!optional && !chosen(name.c_str()))
                scope.renewKey = false;
        }
    }
    ApiReply reply = ApiReply::success();
    reply.after = applyReset(c.device, c.state, scope);
    return reply;
}

ApiRegistrar range("/API/Maintenance/Reset/Range", &resetRange);
ApiRegistrar reset("/API/Maintenance/Reset/Set", &resetSet);

// Network SDK restore record of command 521: the group bytes 4 to 12.
const char* const kRecordGroups[] = {
    "display", "record", "network", "alarm", "device", "system", "advanced", "intelligent", "pairing",
};

SdkRegistrar restore(SdkCall::NetSet, 521, [](Device& device, DeviceState& s, const SdkRequest& r) {
    SdkReply reply;
    if (!r.in || paramFlag(s, "failReset"))
        return reply;
    const auto* record = static_cast<const uint8_t*>(r.in);
    uint32_t size = 0;
    std::memcpy(&size, record, 4);
    if (size != 24)
        return reply;
    ResetScope scope;
    for (int i = 0; i < 9; ++i) {
        const uint8_t value = record[4 + i];
        const bool networkByte = i == 2;
        if (value > (networkByte ? 2 : 1))
            return reply;   // not a restore record this device understands
        scope.asked[kRecordGroups[i]] = value;
    }
    scope.network = record[6] == 1;
    scope.device = record[8] == 1;
    scope.renewKey = true;
    for (int i = 0; i < 8; ++i)
        scope.renewKey = scope.renewKey && record[4 + i] == 1;
    if (record[12] == 1)
        countParam(s, "pairingResets");
    reply.after = applyReset(device, s, scope);
    reply.result = paramFlag(s, "restoreUnanswered") ? 0 : 1;
    return reply;
});

} // namespace
} // namespace sim
