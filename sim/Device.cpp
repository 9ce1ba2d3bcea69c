/*
 * Keeps one simulated device's state behind a mutex and coordinates its listeners with the owning
 * fleet, which it reaches through a weak pointer. goOffline and comeOnline work as a pair. Going
 * down unbinds the listeners, marks the state offline, bumps the epoch and drops sessions, and a
 * timer on the fleet can bring the device back; coming up marks it online and then binds.
 * changeAddress checks and applies a move, then rebinds, restoring the old address if the new one
 * cannot be bound. holdStepAfterReply hands out tokens that count pending post-reply steps until
 * each is released.
 */
#include "Device.h"

#include "Crypto.h"
#include "Fleet.h"

#include <arpa/inet.h>

namespace sim {

bool isLoopbackAddress(const std::string& ip)
{
    in_addr addr{};
    if (ip.empty() || inet_pton(AF_INET, ip.c_str(), &addr) != 1)
        return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

Device::Device(int index, const DeviceSpec& spec) : m_index(index)
{
    // Only the DeviceSpec part of the state is assigned from spec; the remaining DeviceState
    // fields keep their defaults.
    static_cast<DeviceSpec&>(m_state) = spec;
}

Device::~Device() = default;

// Returns a copy taken under the lock, so the caller can read a consistent state without holding
// the mutex.
DeviceState Device::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

std::string Device::ip() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.ip;
}

std::string Device::mac() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.mac;
}

bool Device::isOnline() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.online;
}

unsigned Device::epoch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.epoch;
}

std::shared_ptr<Fleet> Device::fleet() const
{
    return m_fleet.lock();
}

void Device::goOffline(int forMs, const std::function<void(DeviceState&)>& change)
{
    // The listeners close first: once the device reads as down, its
    // addresses are free for another device to take.
    FleetPtr fleet = m_fleet.lock();
    if (fleet)
        fleet->unbindDevice(shared_from_this());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (change)
            change(m_state);
        m_state.online = false;
        // The epoch bump and the cleared sessions, trans keys and login challenges make anything
        // issued before the outage invalid after it.
        ++m_state.epoch;
        m_state.sessions.clear();
        m_state.transKeys.clear();
        m_state.loginChallenges.clear();
    }
    if (!fleet)
        return;
    // A negative forMs schedules nothing. The timer holds only a weak pointer, so a device
    // released in the meantime is not brought back. Without a fleet there is no timer either.
    if (forMs >= 0) {
        std::weak_ptr<Device> weak = shared_from_this();
        fleet->runAfter(forMs, [weak] {
            if (DevicePtr device = weak.lock())
                device->comeOnline();
        });
    }
}

// The token is a shared_ptr to nothing whose deleter decrements the counter when its last copy is
// dropped; the weak capture keeps the token from extending the device's life.
std::shared_ptr<void> Device::holdStepAfterReply()
{
    ++m_stepsAfterReply;
    std::weak_ptr<Device> weak = shared_from_this();
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        if (DevicePtr device = weak.lock())
            --device->m_stepsAfterReply;
    });
}

bool Device::stepAfterReplyPending() const
{
    return m_stepsAfterReply.load() > 0;
}

void Device::renewTlsKey()
{
    // The key is generated before the lock is taken; an empty result from a failed generation
    // keeps the old key.
    const std::string key = crypto::newTlsKeyPem();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!key.empty())
        m_state.tlsKeyPem = key;
}

void Device::comeOnline()
{
    FleetPtr fleet = m_fleet.lock();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.online)
            return;
        // The device is marked online before binding, so a second call returns early; a failed
        // bind reverts it. With the fleet stopped, the device reads as online without listeners.
        m_state.online = true;
    }
    if (fleet && fleet->isRunning()) {
        std::string error;
        if (!fleet->bindDevice(shared_from_this(), &error)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_state.online = false;
        }
    }
}

bool Device::changeAddress(const std::string& ip, int webPort, int mediaPort, std::string* error)
{
    if (!ip.empty() && !isLoopbackAddress(ip)) {
        if (error)
            *error = "address outside 127.0.0.0/8 refused";
        return false;
    }
    if (webPort < 0 || webPort > 65535 || mediaPort < 0 || mediaPort > 65535) {
        if (error)
            *error = "port out of range";
        return false;
    }
    FleetPtr fleet = m_fleet.lock();
    bool conflict = false;
    if (fleet && !ip.empty()) {
        DevicePtr other = fleet->findByIp(ip);
        if (other && other.get() != this) {
            if (!fleet->takesHeldAddresses()) {
                if (error)
                    *error = "address taken by another device";
                return false;
            }
            conflict = true;
            fleet->recordConflict(mac() + " took " + ip + " from " + other->mac());
        }
    }
    std::string oldIp;
    int oldWeb = 0, oldMedia = 0;
    bool online = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        oldIp = m_state.ip;
        oldWeb = m_state.webPort;
        oldMedia = m_state.mediaPort;
        online = m_state.online;
        if (!ip.empty())
            m_state.ip = ip;
        if (webPort)
            m_state.webPort = webPort;
        if (mediaPort)
            m_state.mediaPort = mediaPort;
        // Only a change of ip or web port drops sessions and bumps the epoch; a change of the
        // media port alone keeps them.
        if (m_state.ip != oldIp || m_state.webPort != oldWeb) {
            m_state.sessions.clear();
            ++m_state.epoch;
        }
    }
    // An offline device, or one without a running fleet, only records the new values; its
    // listeners are bound on the next comeOnline.
    if (!fleet || !fleet->isRunning() || !online)
        return true;
    if (conflict) {
        // Two devices on one address: this one is cut off until moved again.
        goOffline(-1);
        return true;
    }
    const DevicePtr self = shared_from_this();
    fleet->unbindDevice(self);
    if (fleet->bindDevice(self, error))
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.ip = oldIp;
        m_state.webPort = oldWeb;
        m_state.mediaPort = oldMedia;
    }
    // Rebinds at the old address after restoring it; that result is not checked, and the call
    // reports false with the error from the failed bind.
    fleet->bindDevice(self, nullptr);
    return false;
}

} // namespace sim
