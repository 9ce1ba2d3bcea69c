// Device sides of the network settings change on the three roads: the network
// SDK's change record (KTNetSetNewDevInfoEx, found by MAC), the SDK wrapper's
// multi-update (found by device id, answered with a result text per device)
// and the ONVIF network set (command 511 on a connection).
//
// A device that takes the change really moves: it answers searches, logins and
// API requests at its new address and ports only, and reports the new mask,
// gateway, DNS servers and address mode. A move outside 127.0.0.0/8, onto an
// address another device holds, or onto a port the process may not bind is
// refused and the device stays where it was.
//
// Every road checks the values as a device would: a dotted IPv4 address, a
// mask of contiguous bits (not 0.0.0.0), ports 1 to 65535. Knob in params:
// "failNetworkChange" (boolean) makes every change fail after the checks.
#include "ApiRoutes.h"
#include "Crypto.h"
#include "Device.h"
#include "DeviceState.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "SdkCommands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim {
namespace {

// The values a change asks for. Empty texts and ports of 0 keep the device's own.
struct NetworkChange {
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    bool setDns = false;
    int webPort = 0;
    int mediaPort = 0;
    int netMode = 2;
};

bool isDottedIpv4(const std::string& text)
{
    in_addr addr{};
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool isMask(const std::string& text)
{
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return false;
    const uint32_t bits = ntohl(addr.s_addr);
    // Ones from the top, then zeros only; 0.0.0.0 is no usable mask.
    return bits != 0 && ((~bits + 1) & ~bits) == 0;
}

// Four address bytes in network order as a dotted text; all zero is "not given".
std::string textOf(const uint8_t* bytes)
{
    if (!bytes[0] && !bytes[1] && !bytes[2] && !bytes[3])
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

bool validPort(int port, bool zeroKeeps)
{
    return (zeroKeeps && port == 0) || (port >= 1 && port <= 65535);
}

bool valuesValid(const NetworkChange& c)
{
    return (c.ip.empty() || isDottedIpv4(c.ip)) && (c.mask.empty() || isMask(c.mask))
        && (c.gateway.empty() || isDottedIpv4(c.gateway)) && validPort(c.webPort, true)
        && validPort(c.mediaPort, true);
}

// Address mode of a change: 0 DHCP, any other value static (2).
int netModeOf(int mode)
{
    return mode == 0 ? 0 : 2;
}

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].isBool() && s.params[name].asBool();
}

bool acceptsLogin(const DeviceState& s, const std::string& user, const std::string& password)
{
    const User* account = s.findUser(user);
    return account && s.activated && !s.behaviour.refuseLogin && crypto::constantTimeEqual(account->password, password);
}

// Moves the device, then takes the other values; false (nothing changed) when the
// move is refused. A change to DHCP takes no typed address, mask or gateway: the
// device keeps the lease it holds (the fleet has no DHCP server to move it).
bool applyChange(const DevicePtr& device, const NetworkChange& c)
{
    const bool dhcp = netModeOf(c.netMode) == 0;
    if (!device->changeAddress(dhcp ? std::string() : c.ip, c.webPort, c.mediaPort))
        return false;
    device->withState([&](DeviceState& s) {
        if (!dhcp && !c.mask.empty())
            s.mask = c.mask;
        if (!dhcp && !c.gateway.empty())
            s.gateway = c.gateway;
        if (c.setDns) {
            s.dns1 = c.dns1;
            s.dns2 = c.dns2;
        }
        s.netMode = netModeOf(c.netMode);
        return 0;
    });
    return true;
}

// ---- network SDK: the 744-byte change record ----------------------------------

SdkReply netSdkChange(Device& device, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.in || r.inSize != sizeof(KTNetNewDevInfo) || s.behaviour.dropConnection || s.behaviour.closeLogin)
        return reply;
    KTNetNewDevInfo record;
    std::memcpy(&record, r.in, sizeof record);
    const std::string user(record.user, strnlen(record.user, sizeof record.user));
    const std::string password(record.password, strnlen(record.password, sizeof record.password));
    if (std::strncmp(record.version, "12", sizeof record.version) != 0 || !acceptsLogin(s, user, password))
        return reply;
    NetworkChange c;
    c.ip = textOf(record.newIp);
    c.mask = textOf(record.mask);
    c.gateway = textOf(record.gateway);
    c.dns1 = textOf(record.dns1);
    c.dns2 = textOf(record.dns2);
    c.setDns = true;
    c.mediaPort = record.mediaPort;
    c.webPort = record.webPort;
    c.netMode = record.netMode;
    // The record always carries every value: none may be missing.
    if (c.ip.empty() || c.mask.empty() || c.mediaPort == 0 || c.webPort == 0 || !valuesValid(c)
        || knob(s, "failNetworkChange"))
        return reply;
    reply.result = 1;
    const DevicePtr self = device.shared_from_this();
    reply.commit = [self, c] { return applyChange(self, c); };
    return reply;
}

SdkRegistrar netSdk(SdkCall::NetNewDevInfo, -1, &netSdkChange);

// ---- ONVIF: the 460-byte network record of command 511 ------------------------

SdkReply onvifSet(Device& device, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.in || knob(s, "failNetworkChange"))
        return reply;
    KTOnvifNetworkRecord record;
    std::memcpy(&record, r.in, sizeof record);
    if (record.size != int32_t(sizeof record))
        return reply;
    NetworkChange c;
    c.ip = textOf(record.ip);
    c.mask = textOf(record.mask);
    c.gateway = textOf(record.gateway);
    c.webPort = record.webPort;
    c.netMode = record.netMode;
    if (!valuesValid(c))
        return reply;
    reply.result = 1;
    const DevicePtr self = device.shared_from_this();
    reply.commit = [self, c] { return applyChange(self, c); };
    return reply;
}

SdkRegistrar onvif(SdkCall::OnvifSet, 511, &onvifSet);

// ---- SDK wrapper: the multi-update --------------------------------------------

// The request: {"delay", "timeout", "data": text of {"device": [{"id", "key",
// "username", "password", "info": text of the address object}]}}.
std::string memberText(const Json::Value& v, const char* key)
{
    const Json::Value& m = jsonMember(v, key);
    return m.isString() ? m.asString() : std::string();
}

int memberInt(const Json::Value& v, const char* key, int fallback)
{
    const Json::Value& m = jsonMember(v, key);
    return m.isInt() ? m.asInt() : fallback;
}

WrapperResult resultText(const std::string& devId, const char* result, int delayMs)
{
    Json::Value v(Json::objectValue);
    v["dev id"] = devId;
    v["result"] = result;
    return WrapperResult{delayMs, toJsonText(v)};
}

// The change of one device entry; the result text and when it comes.
WrapperResult updateOne(Fleet& fleet, const Json::Value& entry, int delayMs, int timeoutMs)
{
    const std::string id = memberText(entry, "id");
    fleet.noteAddressedCall(Fleet::AddressedBy::MultiUpdateId, id);
    const DevicePtr device = id.empty() ? nullptr : fleet.findByDevId(id);
    if (!device)
        return resultText(id, "no response", timeoutMs);
    struct Seen {
        bool reachable;
        int latencyMs;
        bool malformed;
        bool keyOk;
        bool loginOk;
        bool fails;
    };
    const std::string key = memberText(entry, "key");
    const std::string user = memberText(entry, "username");
    const std::string password = memberText(entry, "password");
    const Seen seen = device->withState([&](DeviceState& s) {
        ++s.contacts;
        const bool reachable = s.online && (s.roads & RoadWrapper) && !s.behaviour.dropConnection
            && !s.behaviour.closeLogin && s.behaviour.latencyMs <= timeoutMs;
        return Seen{reachable, s.behaviour.latencyMs, s.behaviour.malformedReply, s.devKey == key,
                    acceptsLogin(s, user, password), knob(s, "failNetworkChange")};
    });
    if (!seen.reachable)
        return resultText(id, "no response", timeoutMs);
    const int answerMs = delayMs + seen.latencyMs;
    if (seen.malformed)
        return WrapperResult{answerMs, "<update reply"};
    if (!seen.keyOk)
        return resultText(id, "key error", answerMs);
    if (!seen.loginOk)
        return resultText(id, "need auth", answerMs);

    Json::Value info;
    const Json::Value& infoText = jsonMember(entry, "info");
    if (!infoText.isString() || !parseJsonText(infoText.asString(), &info) || !info.isObject())
        return resultText(id, "check error", answerMs);
    NetworkChange c;
    c.ip = memberText(info, "wired ip");
    c.mask = memberText(info, "wired mask");
    c.gateway = memberText(info, "wired gateway");
    c.mediaPort = memberInt(info, "media port", -1);
    c.webPort = memberInt(info, "web port", -1);
    const std::string mode = memberText(info, "dhcp");
    c.netMode = mode == "dhcp" ? 0 : 2;
    if ((mode != "dhcp" && mode != "static") || !validPort(c.mediaPort, false) || !validPort(c.webPort, false)
        || !valuesValid(c))
        return resultText(id, "check error", answerMs);
    if (seen.fails || !applyChange(device, c))
        return resultText(id, "update failed", answerMs);
    return resultText(id, "success", answerMs);
}

std::vector<WrapperResult> multiUpdate(Fleet& fleet, const std::string& request)
{
    std::vector<WrapperResult> results;
    Json::Value req;
    Json::Value data;
    if (!parseJsonText(request, &req) || !req.isObject() || !jsonMember(req, "data").isString()
        || !parseJsonText(jsonMember(req, "data").asString(), &data) || !data.isObject()
        || !jsonMember(data, "device").isArray())
        return results;
    const int delayMs = std::max(0, std::min(memberInt(req, "delay", 200), 10000));
    const int timeoutMs = std::max(100, std::min(memberInt(req, "timeout", 8000), 60000));
    std::vector<WrapperResult> timed;
    for (const Json::Value& entry : jsonMember(data, "device"))
        timed.push_back(updateOne(fleet, entry, delayMs, timeoutMs));
    // The callback gets the answers in the order they come; delays are counted from the previous one.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const WrapperResult& a, const WrapperResult& b) { return a.delayMs < b.delayMs; });
    int previous = 0;
    for (WrapperResult& r : timed) {
        const int at = r.delayMs;
        r.delayMs = at - previous;
        previous = at;
        results.push_back(std::move(r));
    }
    return results;
}

WrapperRegistrar wrapper(WrapperMulti::Update, &multiUpdate);

} // namespace
} // namespace sim
