// The state of one simulated device: what it is (DeviceSpec, set when the fleet is
// described) and what it has become at run time (DeviceState). Guarded by the
// owning Device's mutex; read and change it through Device::withState.
#pragma once

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The roads a device answers; a device found only by ONVIF discovery has RoadOnvif alone.
enum Road : unsigned {
    RoadNetSdk = 1,     // network SDK: LAN search, connections, parameter commands
    RoadWrapper = 2,    // SDK wrapper: multi-search, logins, the JSON API over HTTP(S)
    RoadOnvif = 4,      // ONVIF discovery and ONVIF connections
    RoadAll = 7
};

struct User {
    std::string name;
    std::string password;
    int level = 0;      // 0 administrator
};

// Per-device knobs for tests and demonstrations.
struct Behaviour {
    int latencyMs = 0;          // added before every answer: search, connection, login, API reply
    bool refuseLogin = false;   // every login is refused as if the password were wrong
    bool closeLogin = false;    // the device closes the connection on a login request
    bool dropConnection = false;// every HTTP connection is closed unanswered; SDK connections fail
    bool malformedReply = false;// API replies (after the login) are not valid JSON
    int offlineAfterMs = -1;    // after the fleet starts, go offline once after this time (-1: never)
    int offlineForMs = 0;       // ... and come back after this long (same MAC, same address)
    int connectCallMs = 0;      // a network SDK or ONVIF connection start call blocks this long
                                // (a real library connects inside the call)
    bool statusBeforeReturn = false; // a connection start call returns only after the connection's
                                // status callback has run (its outcome comes before the handle)
    int uploadBytesPerSecond = 0;   // an upload body is read no faster than this (0: as fast as it comes)
    long long dropUploadAfterBytes = -1; // the connection is closed once this much of an upload arrived (-1: never)
    long long oversizedReplyBytes = 0;   // every API reply's JSON is followed by spaces up to this size (0: never)
    int searchFlood = 0;        // a search gets this many more answers, each with another MAC (sim::floodMac)
    int searchRepeats = 0;      // a search gets the device's own answer this many more times
    bool withholdSearchEnd = false; // a search this device answers never sends its end marker (null record
                                    // or null text), on the network SDK and the SDK wrapper alike
    // A forger: the device's search answers (every road) claim this MAC instead of its own, and
    // this address and firmware version where those are set (empty: its own).
    std::string searchClaimMac;
    std::string searchClaimIp;
    std::string searchClaimSoftware;
    std::string searchClaimDevId;   // ... and this SDK-wrapper device ID (empty: its own)
    // A forging device answers this many more times, each answer naming the
    // address after the one before (from the claimed address on).
    int searchClaimSpread = 0;
    bool wrapperLoginOtherKey = false; // the SDK wrapper's logins (HTTPS) are answered with another TLS key
                                    // than the device's, by a side whose sessions the device does not know
                                    // (a man in the middle for the wrapper's logins only)
};

struct DeviceSpec {
    // Addressing. An empty ip lets the fleet choose a free loopback address.
    std::string ip;
    std::string mask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
    std::string dns1 = "127.0.0.1";
    std::string dns2;
    std::string ipv6;           // text; the binary form is derived from it
    int netMode = 2;            // 0 DHCP, 1 PPPoE, 2 static, 3 3G, 4 Wi-Fi, 5 other
    int mediaPort = 9000;
    int webPort = 80;
    int rtspPort = 554;
    std::string mac;            // empty: derived from the fleet and device number

    // Identity.
    std::string hostName;
    std::string deviceName = "IPCamera";
    std::string typeText = "IPC";
    uint64_t typeCode = 0;      // network SDK type code
    int64_t wrapperType = 0;    // device type reported by the SDK wrapper after a login
    std::string software = "V1.0.0";
    std::string serial;         // empty: derived
    std::string manufacturer = "Vorlan";
    std::string oem;            // vendor code a "must understand" multi-search filters on; empty: any
    std::string p2pId;
    std::string devId;          // SDK-wrapper identifier; empty: derived
    std::string devKey;         // SDK-wrapper key; empty: derived
    int devNo = 0;
    int protocolVersion = 1;
    int netInterface = 0;
    int channels = 1;
    int sysChannels = 0;
    int analogChannels = 0;
    int alarmIn = 0;
    int alarmOut = 0;
    bool twoWayTalk = false;
    int year = 2023, month = 1, day = 1;   // device (firmware) date

    // Network SDK device information bits.
    uint8_t featureFlags = 0x08;   // 0x08: long user passwords
    char devClass = '1';
    uint32_t extFeatures = 0;
    uint32_t capabilities[8] = {0, 0x100u, 0, 0, 0, 0, 0, 0};   // bit 40: remote upgrade type 7

    // Access.
    bool activated = true;
    // The maker's preset first password: the multi-activate takes it as the
    // first password whatever the password rules (empty: no preset).
    std::string presetPassword;
    std::vector<User> users{{"admin", "vemol", 0}};
    bool https = false;
    unsigned roads = RoadAll;
    int transKeyIterations = 1000;

    Behaviour behaviour;

    // Free-form operation state that the device sides of later operations keep
    // (stream settings, on-screen display, ...); loaded from the fleet file's "params".
    Json::Value params{Json::objectValue};
};

struct ApiSession {
    std::string user;
    std::string token;                          // CSRF token
    std::chrono::steady_clock::time_point lastUse;
};

struct TransKey {
    int seq = 0;
    std::string kind;                           // "base_salt" or "base_x_public"
    std::vector<uint8_t> salt;                  // base_salt
    int iterations = 0;
    std::vector<uint8_t> privateKey;            // base_x_public: raw X25519 private key
    std::chrono::steady_clock::time_point issued;
};

// An upgrade token handed out by the upgrade token request, good for one upload on the
// session that asked for it.
struct UpgradeToken {
    std::string cookie;
    std::string fileName;
    long long fileSize = 0;
    std::vector<uint8_t> head;                  // the file's first bytes (at most 1024)
    std::chrono::steady_clock::time_point issued;
};

struct DeviceState : DeviceSpec {
    bool online = true;
    unsigned epoch = 0;                          // grows at every restart; stale SDK connections fail
    std::map<std::string, ApiSession> sessions;  // by cookie value
    std::deque<TransKey> transKeys;              // the most recent keys handed out
    int nextSeq = 1;
    int failedLogins = 0;
    std::chrono::steady_clock::time_point lockedUntil{};
    std::map<std::string, std::string> loginChallenges;  // user -> nonce of a started login
    std::map<std::string, UpgradeToken> upgradeTokens;   // by token
    std::string tlsKeyPem;                       // the device's own TLS key, made at its first HTTPS start, renewed by an upgrade or a reset
    // Behaviour wrapperLoginOtherKey: the other side's key and certificate (made when the
    // device's server is bound), the sessions it handed out, and every path it was asked for.
    std::string otherSideKeyPem;
    std::string otherSideCertificatePem;
    std::map<std::string, ApiSession> otherSideSessions;
    std::vector<std::string> otherSidePaths;
    int otherSideLogins = 0;

    // The device as the fleet first brought it up (address and ports as bound): a
    // reset of the network or a factory reset goes back to it.
    DeviceSpec factory;
    bool factoryKnown = false;
    void rememberFactory()
    {
        if (!factoryKnown) {
            factory = static_cast<const DeviceSpec&>(*this);
            factoryKnown = true;
        }
    }

    // Counters for tests.
    // Everything that reached the device from outside, search answers aside:
    // every HTTP(S) request on any of its ports (the other side of
    // wrapperLoginOtherKey included), every SDK connection start, every SDK
    // command (by connection, by MAC, by address) and every multi-activate
    // or multi-update entry addressed to its device ID.
    int contacts = 0;
    int loginsAccepted = 0;
    int apiRequests = 0;
    std::map<std::string, int> requestsByPath;   // the API requests by route ("" for an unknown path)
    int refusedRequests = 0;
    int sdkConnectionsStarted = 0;   // network SDK and ONVIF connections started ...
    int sdkConnectionsOpen = 0;      // ... and not stopped yet

    const User* findUser(const std::string& name) const
    {
        for (const User& u : users)
            if (u.name == name)
                return &u;
        return nullptr;
    }
};

} // namespace sim
