/*
 * Runs a set of simulated devices on loopback addresses. loadJson turns each JSON device entry
 * (merged with "defaults" and repeated "count" times) into a DeviceSpec, and addDevice fills in
 * any missing identity fields from the fleet's random tag and the device's index. start picks a
 * 127.x block, numbers the devices without their own address inside it, binds a server for each
 * online device on the I/O runtime and moves to another block when an address is taken. m_mutex
 * guards the device list and running state, registryMutex guards the list of started fleets that
 * current() reads, and the two are never held together here.
 */
#include "Fleet.h"

#include <cctype>

#include "ApiRoutes.h"
#include "FleetNet.h"

#include <json/reader.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace sim {

namespace {

// Allocated and never freed, like runningFleets(), so the atexit handler in currentOrDefault can
// still lock it after other statics are gone.
std::mutex& registryMutex()
{
    static std::mutex* m = new std::mutex;   // outlives every static destructor
    return *m;
}

// Only fleets started with makeCurrent are added, newest last; weak pointers let a fleet freed
// elsewhere simply expire, and stop() prunes expired entries.
std::vector<std::weak_ptr<Fleet>>& runningFleets()
{
    static auto* v = new std::vector<std::weak_ptr<Fleet>>;
    return *v;
}

// Seeded from random_device mixed with the pid, so two processes started together rarely draw the
// same fleet tag or block octet; the mutex serialises fleets on different threads.
unsigned randomUnsigned()
{
    static std::mutex m;
    static std::mt19937 gen{std::random_device{}() ^ unsigned(getpid())};
    std::lock_guard<std::mutex> lock(m);
    return gen();
}

// Upper-case, zero-padded to at least `digits`, never truncated: hex(0x1A, 4) gives "001A". The
// 32-byte buffer holds the 16 digits of any 64-bit value.
std::string hex(uint64_t value, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

// An integer passes through unchanged; the five known names map to 0 to 4 and any other string
// gives 5.
int netModeFromJson(const Json::Value& v)
{
    if (v.isInt())
        return v.asInt();
    const std::string s = v.asString();
    if (s == "dhcp") return 0;
    if (s == "pppoe") return 1;
    if (s == "static") return 2;
    if (s == "3g") return 3;
    if (s == "wifi") return 4;
    return 5;
}

// Only keys present in `o` overwrite `d`, so missing keys keep the DeviceSpec defaults. A wrongly
// typed value makes jsoncpp throw, which the catch turns into "bad value: …". On an unknown road
// or a bad value the function returns false with `d` partly filled.
bool specFromJson(const Json::Value& o, DeviceSpec& d, std::string* error)
{
    auto str = [&](const char* key, std::string& out) { if (o.isMember(key)) out = o[key].asString(); };
    auto num = [&](const char* key, int& out) { if (o.isMember(key)) out = o[key].asInt(); };
    auto flag = [&](const char* key, bool& out) { if (o.isMember(key)) out = o[key].asBool(); };
    try {
        str("ip", d.ip);
        str("mask", d.mask);
        str("gateway", d.gateway);
        str("dns1", d.dns1);
        str("dns2", d.dns2);
        str("ipv6", d.ipv6);
        if (o.isMember("net_mode"))
            d.netMode = netModeFromJson(o["net_mode"]);
        num("media_port", d.mediaPort);
        num("web_port", d.webPort);
        num("rtsp_port", d.rtspPort);
        str("mac", d.mac);
        str("host_name", d.hostName);
        str("name", d.deviceName);
        str("type", d.typeText);
        if (o.isMember("type_code"))
            d.typeCode = o["type_code"].asUInt64();
        if (o.isMember("wrapper_type"))
            d.wrapperType = o["wrapper_type"].asInt64();
        str("software", d.software);
        str("serial", d.serial);
        str("manufacturer", d.manufacturer);
        str("oem", d.oem);
        str("p2p_id", d.p2pId);
        str("dev_id", d.devId);
        str("dev_key", d.devKey);
        num("channels", d.channels);
        num("sys_channels", d.sysChannels);
        num("analog_channels", d.analogChannels);
        num("alarm_in", d.alarmIn);
        num("alarm_out", d.alarmOut);
        flag("two_way_talk", d.twoWayTalk);
        if (o.isMember("date")) {
            int y = 0, m = 0, dd = 0;
            // Reads "Y-M-D" such as "2023-7-4"; unless all three numbers parse, the spec's date is
            // left as it was.
            if (std::sscanf(o["date"].asCString(), "%d-%d-%d", &y, &m, &dd) == 3) {
                d.year = y;
                d.month = m;
                d.day = dd;
            }
        }
        flag("activated", d.activated);
        str("preset_password", d.presetPassword);
        flag("https", d.https);
        // The listed roads replace the default set rather than adding to it; an empty array leaves
        // the device with no road.
        if (o.isMember("roads")) {
            d.roads = 0;
            for (const auto& r : o["roads"]) {
                const std::string s = r.asString();
                if (s == "netsdk") d.roads |= RoadNetSdk;
                else if (s == "wrapper") d.roads |= RoadWrapper;
                else if (s == "onvif") d.roads |= RoadOnvif;
                else {
                    if (error) *error = "unknown road: " + s;
                    return false;
                }
            }
        }
        // The list replaces the default users; a user without "level" gets 0, which
        // firstAdministrator in the first-password handler treats as the administrator.
        if (o.isMember("users")) {
            d.users.clear();
            for (const auto& u : o["users"])
                d.users.push_back({u["name"].asString(), u["password"].asString(), u.get("level", 0).asInt()});
        }
        num("transkey_iterations", d.transKeyIterations);
        // Only the low 8 bits are kept: 0x1FF becomes 0xFF.
        if (o.isMember("feature_flags")) d.featureFlags = uint8_t(o["feature_flags"].asUInt());
        // Only the first character counts; an empty string gives '\0'.
        if (o.isMember("dev_class")) { const std::string c = o["dev_class"].asString(); d.devClass = c.empty() ? '\0' : c[0]; }
        if (o.isMember("ext_features")) d.extFeatures = o["ext_features"].asUInt();
        if (o.isMember("capabilities")) {
            // Reads at most 8 entries; extra entries are ignored and slots past a shorter list
            // keep their values.
            for (Json::ArrayIndex i = 0; i < 8 && i < o["capabilities"].size(); ++i)
                d.capabilities[i] = o["capabilities"][i].asUInt();
        }
        if (o.isMember("behaviour")) {
            const Json::Value& b = o["behaviour"];
            if (b.isMember("latency_ms")) d.behaviour.latencyMs = b["latency_ms"].asInt();
            if (b.isMember("refuse_login")) d.behaviour.refuseLogin = b["refuse_login"].asBool();
            if (b.isMember("close_login")) d.behaviour.closeLogin = b["close_login"].asBool();
            if (b.isMember("drop_connection")) d.behaviour.dropConnection = b["drop_connection"].asBool();
            if (b.isMember("malformed_reply")) d.behaviour.malformedReply = b["malformed_reply"].asBool();
            if (b.isMember("offline_after_ms")) d.behaviour.offlineAfterMs = b["offline_after_ms"].asInt();
            if (b.isMember("offline_for_ms")) d.behaviour.offlineForMs = b["offline_for_ms"].asInt();
            if (b.isMember("connect_call_ms")) d.behaviour.connectCallMs = b["connect_call_ms"].asInt();
            if (b.isMember("search_flood")) d.behaviour.searchFlood = b["search_flood"].asInt();
            if (b.isMember("search_repeats")) d.behaviour.searchRepeats = b["search_repeats"].asInt();
            if (b.isMember("status_before_return")) d.behaviour.statusBeforeReturn = b["status_before_return"].asBool();
            if (b.isMember("withhold_search_end")) d.behaviour.withholdSearchEnd = b["withhold_search_end"].asBool();
            if (b.isMember("search_claim_mac")) d.behaviour.searchClaimMac = b["search_claim_mac"].asString();
            if (b.isMember("search_claim_ip")) d.behaviour.searchClaimIp = b["search_claim_ip"].asString();
            if (b.isMember("search_claim_software"))
                d.behaviour.searchClaimSoftware = b["search_claim_software"].asString();
            if (b.isMember("search_claim_dev_id")) d.behaviour.searchClaimDevId = b["search_claim_dev_id"].asString();
            if (b.isMember("search_claim_spread"))
                d.behaviour.searchClaimSpread = b["search_claim_spread"].asInt();
            if (b.isMember("wrapper_login_other_key"))
                d.behaviour.wrapperLoginOtherKey = b["wrapper_login_other_key"].asBool();
            // Given in KiB per second, stored in bytes: 64 becomes 65536.
            if (b.isMember("upload_kib_per_s")) d.behaviour.uploadBytesPerSecond = b["upload_kib_per_s"].asInt() * 1024;
            if (b.isMember("oversized_reply_bytes"))
                d.behaviour.oversizedReplyBytes = b["oversized_reply_bytes"].asInt64();
            if (b.isMember("drop_upload_after_bytes"))
                d.behaviour.dropUploadAfterBytes = b["drop_upload_after_bytes"].asInt64();
        }
        // Merged key by key, so params already in the spec that the entry does not name are kept.
        if (o.isMember("params")) {
            for (const auto& key : o["params"].getMemberNames())
                d.params[key] = o["params"][key];
        }
    } catch (const Json::Exception& e) {
        if (error)
            *error = std::string("bad value: ") + e.what();
        return false;
    }
    return true;
}

// A shallow merge: a device key replaces the whole default value, so a device's "behaviour" object
// drops every key of the defaults' "behaviour". Defaults that are not an object are ignored.
Json::Value merged(const Json::Value& defaults, const Json::Value& device)
{
    Json::Value out = defaults.isObject() ? defaults : Json::Value(Json::objectValue);
    for (const auto& key : device.getMemberNames())
        out[key] = device[key];
    return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again. With "{n}" and k = 3, "cam-{n}" becomes "cam-3".
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

// A fleet that picks its address block itself claims it for its process:
// a socket bound (never listening) to an address no device of the block uses.
// Another process's fleet then finds the block taken and picks another, so a
// device that is offline for a while (a restart, an upgrade) finds its own
// address free when it comes back. Returns the socket, -1 when another
// process holds the block, -2 when the claim cannot be made at all.
int claimAddressBlock(int octet)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -2;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(64999);
    address.sin_addr.s_addr = htonl((127u << 24) | (unsigned(octet) << 16) | 1u);   // 127.x.0.1
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    // Only EADDRINUSE means another process holds the block; any other error reports -2, and start
    // then keeps the block without a claim.
    return error == EADDRINUSE ? -1 : -2;
}

} // namespace

std::shared_ptr<Fleet> Fleet::create()
{
    return create(Options());
}

std::shared_ptr<Fleet> Fleet::create(const Options& options)
{
    return std::shared_ptr<Fleet>(new Fleet(options));
}

// Each fleet draws a random tag; addDevice uses its low 16 bits in generated MACs, serials and ids
// so parallel fleets differ.
Fleet::Fleet(const Options& options) : m_options(options), m_tag(randomUnsigned())
{
}

Fleet::~Fleet()
{
    // stop() returns at once if the fleet never started.
    stop();
}

// Rejects an explicit non-loopback address. With tag 0xBEEF and index 3 the defaults are MAC
// 02:4B:BE:EF:00:03, serial SIMBEEF000003, devId VDBEEF00000003, host simdev-4 and devNo 4. The
// whole call holds m_mutex, binding included.
DevicePtr Fleet::addDevice(const DeviceSpec& specIn)
{
    if (!specIn.ip.empty() && !isLoopbackAddress(specIn.ip))
        return nullptr;
    DeviceSpec spec = specIn;
    std::unique_lock<std::mutex> lock(m_mutex);
    const int index = int(m_devices.size());
    const unsigned tag = m_tag & 0xffff;
    if (spec.mac.empty()) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:4B:%02X:%02X:%02X:%02X", (tag >> 8) & 0xff, tag & 0xff, (index >> 8) & 0xff,
                      index & 0xff);
        spec.mac = mac;
    }
    if (spec.serial.empty())
        spec.serial = "SIM" + hex(tag, 4) + hex(unsigned(index), 6);
    if (spec.devId.empty())
        spec.devId = "VD" + hex(tag, 4) + hex(unsigned(index), 8);
    if (spec.devKey.empty())
        spec.devKey = hex(uint64_t(randomUnsigned()) << 32 | randomUnsigned(), 16);
    if (spec.hostName.empty())
        spec.hostName = "simdev-" + std::to_string(index + 1);
    if (spec.p2pId.empty() && (spec.roads & RoadWrapper))
        spec.p2pId = "P2P" + hex(tag, 4) + hex(unsigned(index), 8);
    if (spec.devNo == 0)
        spec.devNo = index + 1;
    auto device = std::make_shared<Device>(index, spec);
    device->m_fleet = weak_from_this();
    if (spec.ip.empty())
        device->m_autoAddress = true;
    // The n-th placed device gets 127.<octet>.(1 + n/250).(1 + n%250): n = 0 gives .1.1 and n =
    // 250 gives .2.1. m_autoCount only grows, so an address skipped after a conflict is not handed
    // out again.
    auto placeAuto = [&] {
        const int n = m_autoCount++;
        device->withState([&](DeviceState& s) {
            s.ip = "127." + std::to_string(m_octet) + "." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
            return 0;
        });
    };
    if (device->m_autoAddress) {
        if (m_running)
            placeAuto();
        else
            ++m_autoCount;   // start() numbers the devices added before it
    }
    m_devices.push_back(device);
    // After start the device binds at once; only a result of 1 (address in use) on a fleet-placed
    // address retries, up to 250 times, and any remaining failure removes the device and returns
    // nullptr.
    if (m_running) {
        std::string error;
        int r = bindLocked(device, &error);
        // Another process (a parallel test's fleet) may hold the next address
        // of this block: a device the fleet places itself takes the next free one.
        for (int attempt = 0; r == 1 && device->m_autoAddress && attempt < 250; ++attempt) {
            placeAuto();
            r = bindLocked(device, &error);
        }
        if (r != 0) {
            m_devices.pop_back();
            return nullptr;
        }
        // Taken only after a successful bind; devices added before start get this in start().
        device->withState([](DeviceState& s) { s.rememberFactory(); return 0; });
    }
    return device;
}

bool Fleet::loadFile(const std::string& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return loadJson(ss.str(), error);
}

// Every entry is converted and checked before any device is added, so one bad entry adds none. A
// "count" below 1 counts as 1, and "{n}" in the name becomes the 1-based copy number.
bool Fleet::loadJson(const std::string& text, std::string* error)
{
    Json::Value root;
    if (!parseJsonText(text, &root) || !root.isObject() || !root["devices"].isArray()) {
        if (error)
            *error = "not a fleet description (an object with a \"devices\" array)";
        return false;
    }
    std::vector<DeviceSpec> specs;
    for (const Json::Value& entry : root["devices"]) {
        if (!entry.isObject()) {
            if (error)
                *error = "a device entry is not an object";
            return false;
        }
        const Json::Value o = merged(root["defaults"], entry);
        const int count = std::max(1, o.get("count", 1).asInt());
        for (int k = 1; k <= count; ++k) {
            DeviceSpec spec;
            if (!specFromJson(o, spec, error))
                return false;
            spec.deviceName = replaceAll(spec.deviceName, "{n}", std::to_string(k));
            // Checked before the address is cleared, so a non-loopback "ip" fails the load even on
            // a repeated entry.
            if (!spec.ip.empty() && !isLoopbackAddress(spec.ip)) {
                if (error)
                    *error = "address outside 127.0.0.0/8: " + spec.ip;
                return false;
            }
            if (count > 1)
                spec.ip.clear();   // repeated entries get addresses of their own
            specs.push_back(spec);
        }
    }
    // addDevice's result is ignored: on a running fleet a device that cannot bind is dropped while
    // the load still reports success.
    for (const DeviceSpec& spec : specs)
        addDevice(spec);
    return true;
}

// Returns 0 when bound, 1 when the address is taken (callers may try another) and 2 for any other
// failure. The caller holds m_mutex.
int Fleet::bindLocked(const DevicePtr& device, std::string* error)
{
    std::shared_ptr<detail::DeviceServer> server;
    detail::BindResult r = detail::bindDeviceServer(*m_io, device, m_port80, &server, error);
    if (r == detail::BindResult::WebPortDenied) {
        // Without the right to bind ports below 1024 the device serves on port + 8000
        // (80 -> 8080, 443 -> 8443); its search answers tell the new port.
        m_port80 = false;
        // A web port of 1024 or more that was still denied, or one that would pass 65535 after
        // moving, cannot move, and the bind fails with 2.
        const bool moved = device->withState([](DeviceState& s) {
            if (s.webPort >= 1024 || s.webPort + 8000 > 65535)
                return false;
            s.webPort += 8000;
            return true;
        });
        if (!moved)
            return 2;
        r = detail::bindDeviceServer(*m_io, device, false, &server, error);
    }
    switch (r) {
    case detail::BindResult::Ok:
        device->m_server = server;
        return 0;
    // Counts as success; m_port80 stays false, so every later bind of this fleet asks for no port
    // 80.
    case detail::BindResult::Port80Denied:
        // Not allowed to bind port 80: no device of this fleet serves the first-login query.
        m_port80 = false;
        device->m_server = server;
        return 0;
    case detail::BindResult::AddressInUse:
        return 1;
    case detail::BindResult::WebPortDenied:
    case detail::BindResult::Failed:
        break;
    }
    return 2;
}

// Also releases the block claim, so a block that start gives up is free again for other processes.
void Fleet::unbindAllLocked()
{
    if (m_blockClaim >= 0) {
        ::close(m_blockClaim);
        m_blockClaim = -1;
    }
    for (const DevicePtr& device : m_devices) {
        if (device->m_server) {
            detail::closeDeviceServer(*device->m_server);
            device->m_server.reset();
        }
    }
}

// Up to 40 blocks are tried. A fixed secondOctet is never claimed, and a failure there ends start
// at once, since moving to another block cannot help.
bool Fleet::start(std::string* error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return true;
        m_io = detail::startIoRuntime(m_options.ioThreads);
        m_port80 = m_options.bindPort80;
        bool bound = false;
        for (int attempt = 0; attempt < 40 && !bound; ++attempt) {
            // A random octet falls in 16 to 254 (16 + 0 to 238).
            m_octet = m_options.secondOctet > 0 ? m_options.secondOctet : int(16 + randomUnsigned() % 239);
            if (m_options.secondOctet <= 0) {
                const int claim = claimAddressBlock(m_octet);
                if (claim == -1)
                    continue;   // another process's fleet lives in this block
                m_blockClaim = claim;
            }
            // Numbering starts again at 0 on each attempt, so moving to another block readdresses
            // every fleet-placed device.
            int n = 0;
            for (const DevicePtr& device : m_devices) {
                if (!device->m_autoAddress)
                    continue;
                const int k = n++;
                device->withState([&](DeviceState& s) {
                    s.ip = "127." + std::to_string(m_octet) + "." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
                    return 0;
                });
            }
            bound = true;
            for (const DevicePtr& device : m_devices) {
                // Devices that are offline are not bound here.
                if (!device->isOnline())
                    continue;
                const int r = bindLocked(device, error);
                if (r == 0)
                    continue;
                unbindAllLocked();
                bound = false;
                // Stop for good on a non-address failure, on a conflict at a device's own fixed
                // address, or on a fixed octet; the runtime is shut down and nothing stays bound.
                if (r == 2 || !device->m_autoAddress || m_options.secondOctet > 0) {
                    detail::stopIoRuntime(*m_io);
                    m_io.reset();
                    return false;
                }
                // Only a fleet-placed address was taken: unbound already, so try the next block.
                break;   // an address of this block is taken: try another block
            }
        }
        if (!bound) {
            detail::stopIoRuntime(*m_io);
            m_io.reset();
            if (error)
                *error = "no free loopback address block";
            return false;
        }
        m_running = true;
    }
    if (m_options.makeCurrent) {
        std::lock_guard<std::mutex> lock(registryMutex());
        runningFleets().push_back(weak_from_this());
    }
    // devices() returns a copy, so the timers are scheduled without m_mutex held. A negative
    // offlineAfterMs means no outage; the weak pointer keeps the timer from holding the device
    // alive.
    for (const DevicePtr& device : devices()) {
        const Behaviour b = device->withState([](DeviceState& s) {
            s.rememberFactory();
            return s.behaviour;
        });
        if (b.offlineAfterMs >= 0) {
            std::weak_ptr<Device> weak = device;
            const int downFor = b.offlineForMs;
            runAfter(b.offlineAfterMs, [weak, downFor] {
                if (DevicePtr d = weak.lock())
                    d->goOffline(downFor);
            });
        }
    }
    return true;
}

// m_running is cleared under the lock, so runAfter and httpCall stop handing work to the runtime,
// which is stopped only after the lock is released.
void Fleet::stop()
{
    std::shared_ptr<detail::IoRuntime> io;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
        unbindAllLocked();
        io = std::move(m_io);
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto& fleets = runningFleets();
        // Removes this fleet and any expired entries in one pass.
        fleets.erase(std::remove_if(fleets.begin(), fleets.end(),
                                    [this](const std::weak_ptr<Fleet>& w) {
                                        auto f = w.lock();
                                        return !f || f.get() == this;
                                    }),
                     fleets.end());
    }
    if (io)
        detail::stopIoRuntime(*io);
}

bool Fleet::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

// Rebinds: any existing server is closed first. Returns false when the fleet is stopped or on any
// bind failure, address in use included, since no other address is tried here.
bool Fleet::bindDevice(const DevicePtr& device, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return false;
    if (device->m_server) {
        detail::closeDeviceServer(*device->m_server);
        device->m_server.reset();
    }
    return bindLocked(device, error) == 0;
}

// Works even when the fleet is stopped; the server is taken out under the lock and closed after it
// is released.
void Fleet::unbindDevice(const DevicePtr& device)
{
    std::shared_ptr<detail::DeviceServer> server;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        server = std::move(device->m_server);
    }
    if (server)
        detail::closeDeviceServer(*server);
}

// A copy, so findByIp, findByMac and findByDevId iterate without holding m_mutex.
std::vector<DevicePtr> Fleet::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

DevicePtr Fleet::findByIp(const std::string& ip) const
{
    for (const DevicePtr& d : devices())
        if (d->ip() == ip)
            return d;
    return nullptr;
}

std::vector<std::string> Fleet::addressConflicts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conflicts;
}

void Fleet::recordConflict(const std::string& what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conflicts.push_back(what);
}

namespace {

// A MAC as a library that parses it into its six bytes takes it: letter case,
// ':' or '-' separators (or none) and stray spaces do not matter.
std::string macBytes(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += char(std::tolower(static_cast<unsigned char>(c)));
        else if (c != ':' && c != '-' && c != ' ')
            return text;
    }
    // "AA-BB-CC-DD-EE-FF" and "aa:bb:cc:dd:ee:ff" both become "aabbccddeeff"; text with other
    // characters or not 12 digits comes back unchanged and is compared literally.
    return digits.size() == 12 ? digits : text;
}

} // namespace

// Returns the first device whose MAC matches, or nullptr.
DevicePtr Fleet::findByMac(const std::string& mac) const
{
    const std::string wanted = macBytes(mac);
    for (const DevicePtr& d : devices())
        if (macBytes(d->mac()) == wanted)
            return d;
    return nullptr;
}

void Fleet::noteAddressedCall(AddressedBy call, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addressedCalls.push_back(AddressedCall{call, text});
}

std::vector<Fleet::AddressedCall> Fleet::addressedCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_addressedCalls;
}

// An exact, case-sensitive match against the device's current devId.
DevicePtr Fleet::findByDevId(const std::string& devId) const
{
    for (const DevicePtr& d : devices())
        if (d->withState([&](DeviceState& s) { return s.devId == devId; }))
            return d;
    return nullptr;
}

// 0 while the fleet has no runtime, before start or after stop.
int Fleet::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_io ? detail::ioThreadCount(*m_io) : 0;
}

// False before start, and false once any bind was denied port 80 or a low web port.
bool Fleet::servesPort80() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && m_port80;
}

// Octet 42 gives "127.42.".
std::string Fleet::addressPrefix() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return "127." + std::to_string(m_octet) + ".";
}

// Dropped silently when the fleet is not running; the runtime pointer is copied under the lock so
// it stays alive while the task is scheduled, even if stop runs meanwhile.
void Fleet::runAfter(int delayMs, std::function<void()> f)
{
    std::shared_ptr<detail::IoRuntime> io;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        io = m_io;
    }
    detail::ioRunAfter(*io, delayMs, std::move(f));
}

void Fleet::httpCall(const HttpCall& call, std::function<void(HttpResult)> done)
{
    std::shared_ptr<detail::IoRuntime> io;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            io = m_io;
    }
    // When not running, `done` runs at once on the caller's thread with a default HttpResult.
    if (!io) {
        done(HttpResult());
        return;
    }
    detail::ioHttpCall(*io, call, std::move(done));
}

// The most recently registered fleet that is still alive, or nullptr.
std::shared_ptr<Fleet> Fleet::current()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& fleets = runningFleets();
    for (auto it = fleets.rbegin(); it != fleets.rend(); ++it)
        if (auto f = it->lock())
            return f;
    return nullptr;
}

// DCT_FLEET wins when set and non-empty; otherwise fleet.json beside the executable, or
// "fleet.json" in the working directory when /proc/self/exe cannot be read.
std::string Fleet::defaultFleetFile()
{
    if (const char* env = std::getenv("DCT_FLEET"); env && *env)
        return env;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "fleet.json";
    // readlink does not terminate the buffer, so the string is built from the returned length.
    std::string exe(buf, std::size_t(n));
    const auto slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/fleet.json";
}

// Checked again under startMutex so concurrent callers start only one default fleet. Load and
// start errors are printed, but the fleet is returned anyway, possibly empty or not running.
std::shared_ptr<Fleet> Fleet::currentOrDefault()
{
    if (auto f = current())
        return f;
    static std::mutex* startMutex = new std::mutex;
    static std::shared_ptr<Fleet>* defaultFleet = nullptr;
    std::lock_guard<std::mutex> lock(*startMutex);
    if (auto f = current())
        return f;
    // A default fleet from an earlier call is reused while it runs; once it has stopped a new one
    // replaces it.
    if (defaultFleet && *defaultFleet && (*defaultFleet)->isRunning())
        return *defaultFleet;
    auto fleet = create();
    std::string error;
    const std::string path = defaultFleetFile();
    if (!fleet->loadFile(path, &error))
        std::fprintf(stderr, "simulated fleet: %s\n", error.c_str());
    if (!fleet->start(&error))
        std::fprintf(stderr, "simulated fleet: %s\n", error.c_str());
    if (!defaultFleet) {
        defaultFleet = new std::shared_ptr<Fleet>(fleet);
        // Registered only once, on the first default fleet; the pointer is never freed, so the
        // handler stops whichever default fleet is current at exit.
        std::atexit([] {
            if (defaultFleet && *defaultFleet)
                (*defaultFleet)->stop();
        });
    } else {
        *defaultFleet = fleet;
    }
    return fleet;
}

} // namespace sim
