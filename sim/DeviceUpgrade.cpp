// Device side of the firmware upgrade, on both roads:
//
//   POST /API/Maintenance/SystemUpgrade/Token    data: base_secondary_authentication,
//        file_name, file_size, upgrade_head (1024 numbers 0..255) -> data.upgrade_token.
//        Handed out only with a valid secondary authentication (the session user's
//        current password over a salt this device handed out); good for one upload on
//        the session that asked for it, for ten minutes.
//   POST /API/Maintenance/SystemUpgrade/Upgrade  the firmware as the body, read whole
//        but never kept (streamed route: upload rate and drop knobs apply); needs the
//        session's cookie and CSRF token and its X-Upgrade-Token, and a body of the
//        announced size whose first bytes match the announced head.
//   Network SDK remote upgrade                   progress 394 (value: percent) in steps
//        of 5 % at the device's upload rate (8 MiB/s unless "upload_kib_per_s" says
//        otherwise), then 391; 390 when the upload is dropped ("drop_upload_after_bytes")
//        or refused ("failUpgrade"), 395 for an empty file, 396 for an upgrade type
//        other than the device's (7 with capability bit 40, else 3). A file that
//        cannot be read is refused at once (no upgrade handle).
//
// An accepted upgrade makes the device restart: after params "upgradeDropAfterMs"
// milliseconds (0 when absent: at once; until then it runs and answers searches with
// its old firmware) it takes a new TLS key and goes offline for params
// "upgradeOfflineMs" milliseconds (5000 when absent; negative: it never comes back);
// it comes back with the same MAC and the new version: the text after "FWVER=" at the
// start of the firmware (up to a line end), else the file name without its extension.
// params "upgradeMacCase" ("upper" or "lower") rewrites the MAC's letters in that case
// at the restart, as a firmware that formats it differently would report it.
//
// Knobs in params: "failUpgrade" (the upload is answered with an error; the SDK
// reports 390), "cutUpgradeReply" (the upload's reply breaks off after its status line
// and headers; the device still upgrades), "malformedTokenReply" (the token request
// is answered with a text that is no JSON), "malformedUpgradeReply" (the upload is
// answered with a text that is no JSON; the device still upgrades), "upgradeNoResult"
// (a network SDK upgrade reports its progress up to 100 % and then never its result;
// the device keeps its firmware), "upgradeDropAfterMs", "upgradeOfflineMs",
// "upgradeMacCase".
// What it leaves in params: "upgradeCount", "lastUpgradeBytes", "lastUpgradeFile",
// "lastUpgradeRoad" ("http" or "netsdk").
#include "ApiRoutes.h"
#include "Crypto.h"
#include "Device.h"
#include "Fleet.h"
#include "SdkCommands.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sim {
namespace {

constexpr std::size_t kHeadSize = 1024;
constexpr int kDefaultOfflineMs = 5000;
constexpr int kSdkUploadBytesPerSecond = 8 * 1024 * 1024;
constexpr int kSdkProgressSteps = 20;
constexpr std::size_t kMaxTokens = 8;
constexpr auto kTokenLife = std::chrono::minutes(10);

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].asBool();
}

// How the device restarts after it took a firmware (read when it takes it).
struct Restart {
    std::string version;
    int dropAfterMs = 0;
    int awayMs = kDefaultOfflineMs;
    std::string macCase;   // "upper", "lower" or empty (unchanged)
};

Restart restartOf(const DeviceState& s, const std::string& version)
{
    Restart restart;
    restart.version = version;
    const Json::Value& drop = s.params["upgradeDropAfterMs"];
    restart.dropAfterMs = drop.isInt() ? std::max(0, drop.asInt()) : 0;
    const Json::Value& away = s.params["upgradeOfflineMs"];
    restart.awayMs = away.isInt() ? away.asInt() : kDefaultOfflineMs;
    const Json::Value& macCase = s.params["upgradeMacCase"];
    restart.macCase = macCase.isString() ? macCase.asString() : std::string();
    return restart;
}

std::string inCase(std::string text, const std::string& macCase)
{
    for (char& c : text) {
        if (macCase == "upper" && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (macCase == "lower" && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The version a firmware installs: its "FWVER=" tag, else its file name without the extension.
std::string versionOf(const std::string& head, const std::string& fileName)
{
    static const std::string kTag = "FWVER=";
    if (head.compare(0, kTag.size(), kTag) == 0) {
        const auto end = head.find_first_of(std::string("\r\n\0", 3), kTag.size());
        const std::string version = head.substr(kTag.size(), std::min<std::size_t>(end, 64 + kTag.size()) - kTag.size());
        if (!version.empty())
            return version;
    }
    const std::string name = baseName(fileName);
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void noteUpgrade(DeviceState& s, long long bytes, const std::string& fileName, const char* road)
{
    s.params["upgradeCount"] = s.params.get("upgradeCount", 0).asInt() + 1;
    s.params["lastUpgradeBytes"] = Json::Int64(bytes);
    s.params["lastUpgradeFile"] = fileName;
    s.params["lastUpgradeRoad"] = road;
}

// The new firmware takes over: a new key, the new version, a restart. The
// device goes down as it changes: no answer or handshake of the running old
// firmware shows the new version or key.
void restartNow(const DevicePtr& device, const Restart& restart)
{
    const std::string key = crypto::newTlsKeyPem();
    device->goOffline(restart.awayMs, [&](DeviceState& s) {
        if (!key.empty())
            s.tlsKeyPem = key;
        s.software = restart.version;
        s.mac = inCase(s.mac, restart.macCase);
    });
}

// Runs the old firmware for the restart's drop delay, then restarts.
void installFirmware(const DevicePtr& device, const Restart& restart)
{
    const FleetPtr fleet = device->fleet();
    if (restart.dropAfterMs <= 0 || !fleet) {
        restartNow(device, restart);
        return;
    }
    std::weak_ptr<Device> weak = device;
    fleet->runAfter(restart.dropAfterMs, [weak, restart] {
        if (const DevicePtr alive = weak.lock())
            restartNow(alive, restart);
    });
}

void pruneTokens(DeviceState& s)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = s.upgradeTokens.begin(); it != s.upgradeTokens.end();)
        it = now - it->second.issued > kTokenLife ? s.upgradeTokens.erase(it) : std::next(it);
    while (s.upgradeTokens.size() > kMaxTokens) {
        auto oldest = s.upgradeTokens.begin();
        for (auto it = s.upgradeTokens.begin(); it != s.upgradeTokens.end(); ++it)
            if (it->second.issued < oldest->second.issued)
                oldest = it;
        s.upgradeTokens.erase(oldest);
    }
}

ApiReply upgradeToken(ApiContext& c)
{
    if (!checkSecondaryAuth(c))
        return ApiReply::error("secondary_authentication_failed");
    if (knob(c.state, "malformedTokenReply")) {
        ApiReply broken;
        broken.body = "{\"result\":\"success\",\"data\":{\"upgrade_token\":";
        return broken;
    }
    const Json::Value& data = jsonMember(c.request.json, "data");
    const Json::Value& name = jsonMember(data, "file_name");
    const Json::Value& size = jsonMember(data, "file_size");
    const Json::Value& head = jsonMember(data, "upgrade_head");
    if (!name.isString() || !size.isInt64() || size.asInt64() < 0 || !head.isArray() || head.size() != kHeadSize)
        return ApiReply::error("bad_request");
    UpgradeToken token;
    token.cookie = c.cookie;
    token.fileName = name.asString();
    token.fileSize = size.asInt64();
    token.issued = std::chrono::steady_clock::now();
    const std::size_t kept = std::size_t(std::min<long long>(token.fileSize, kHeadSize));
    for (Json::ArrayIndex i = 0; i < kHeadSize; ++i) {
        if (!head[i].isInt() || head[i].asInt() < 0 || head[i].asInt() > 255)
            return ApiReply::error("bad_request");
        if (i < kept)
            token.head.push_back(uint8_t(head[i].asInt()));
    }
    const std::string value = crypto::toHex(crypto::randomBytes(16));
    c.state.upgradeTokens[value] = std::move(token);
    pruneTokens(c.state);
    Json::Value out;
    out["upgrade_token"] = value;
    return ApiReply::success(out);
}

ApiReply upgradeUpload(ApiContext& c)
{
    DeviceState& s = c.state;
    pruneTokens(s);
    const auto header = c.request.headers.find("x-upgrade-token");
    const auto found = header == c.request.headers.end() ? s.upgradeTokens.end() : s.upgradeTokens.find(header->second);
    if (found == s.upgradeTokens.end() || !crypto::constantTimeEqual(found->second.cookie, c.cookie))
        return ApiReply::error("upgrade_token_invalid");
    const UpgradeToken token = found->second;
    s.upgradeTokens.erase(found);
    const std::string head = c.request.bodyHead.substr(0, token.head.size());
    if (c.request.bodySize != std::size_t(token.fileSize) || head != std::string(token.head.begin(), token.head.end()))
        return ApiReply::error("upgrade_file_mismatch");
    if (knob(s, "failUpgrade"))
        return ApiReply::error("upgrade_failed");
    noteUpgrade(s, token.fileSize, token.fileName, "http");
    ApiReply reply = ApiReply::success();
    reply.cutAfterHeader = knob(s, "cutUpgradeReply");
    if (knob(s, "malformedUpgradeReply"))
        reply.body = reply.body.substr(0, reply.body.size() / 2) + "<!--";
    reply.after = [device = c.device.shared_from_this(),
                   restart = restartOf(s, versionOf(c.request.bodyHead, token.fileName))] {
        installFirmware(device, restart);
    };
    return reply;
}

ApiRegistrar tokenRoute("/API/Maintenance/SystemUpgrade/Token", &upgradeToken);
ApiRegistrar uploadRoute("/API/Maintenance/SystemUpgrade/Upgrade", &upgradeUpload, Access::Session, BodyMode::Streamed);

SdkEvent sdkEvent(int delayMs, int code, long long number = 0)
{
    SdkEvent event;
    event.delayMs = delayMs;
    event.code = code;
    event.number = number;
    return event;
}

// The network SDK reads the file on the program's side and sends it over its connection.
SdkReply remoteUpgrade(Device& device, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    std::ifstream file(r.text, std::ios::binary);
    if (!file)
        return reply;
    file.seekg(0, std::ios::end);
    const long long size = static_cast<long long>(file.tellg());
    file.seekg(0, std::ios::beg);
    std::string head(kHeadSize, '\0');
    file.read(&head[0], std::streamsize(kHeadSize));
    head.resize(std::size_t(std::max<std::streamsize>(0, file.gcount())));
    reply.result = 1;

    const bool bit40 = (s.capabilities[1] & 0x100u) != 0;
    if (size <= 0) {
        reply.events.push_back(sdkEvent(0, 395));
        return reply;
    }
    if (r.number != (bit40 ? 7 : 3)) {
        reply.events.push_back(sdkEvent(0, 396));
        return reply;
    }
    const int rate = s.behaviour.uploadBytesPerSecond > 0 ? s.behaviour.uploadBytesPerSecond : kSdkUploadBytesPerSecond;
    const int totalMs = int(std::min<long long>(size * 1000 / rate, 3600 * 1000));
    const int stepMs = totalMs / kSdkProgressSteps;
    const long long dropAt = s.behaviour.dropUploadAfterBytes;
    reply.events.push_back(sdkEvent(0, 394, 0));
    for (int step = 1; step <= kSdkProgressSteps; ++step) {
        if (dropAt >= 0 && size * step / kSdkProgressSteps >= dropAt) {
            reply.events.push_back(sdkEvent(stepMs, 390));
            return reply;
        }
        reply.events.push_back(sdkEvent(stepMs, 394, 100 * step / kSdkProgressSteps));
    }
    if (knob(s, "failUpgrade")) {
        reply.events.push_back(sdkEvent(0, 390));
        return reply;
    }
    // The progress reached 100 % and nothing more comes: no result, no restart.
    if (knob(s, "upgradeNoResult"))
        return reply;
    reply.events.push_back(sdkEvent(0, 391));
    noteUpgrade(s, size, baseName(r.text), "netsdk");
    reply.after = [device = device.shared_from_this(), restart = restartOf(s, versionOf(head, r.text)),
                   doneMs = stepMs * kSdkProgressSteps] {
        // The device restarts once the result is out.
        if (const FleetPtr fleet = device->fleet())
            fleet->runAfter(doneMs + 50, [device, restart] { installFirmware(device, restart); });
    };
    return reply;
}

SdkRegistrar sdkUpgrade(SdkCall::NetUpgrade, -1, &remoteUpgrade);

} // namespace
} // namespace sim
