// One simulated device of a Fleet. Thread-safe: its state is read and changed under
// its own mutex; every thread (the fleet's event loop, the SDK stand-ins, tests) goes
// through withState or the helpers below.
#pragma once

#include "DeviceState.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

class Fleet;
namespace detail { struct DeviceServer; }

class Device : public std::enable_shared_from_this<Device> {
public:
    Device(int index, const DeviceSpec& spec);
    ~Device();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Position in the fleet (0-based), stable for the device's life.
    int index() const { return m_index; }

    // Runs f(DeviceState&) under the device's mutex and returns its result.
    // Never call another Device or Fleet function from inside f.
    template <class F>
    auto withState(F&& f) -> decltype(f(std::declval<DeviceState&>()))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_state);
    }

    DeviceState snapshot() const;
    std::string ip() const;
    std::string mac() const;
    bool isOnline() const;
    unsigned epoch() const;

    // Goes offline now (listeners closed, sessions and SDK connections dropped) and comes
    // back after forMs milliseconds (a negative value: stays offline until comeOnline),
    // with the same MAC. Used by the device sides of reboots and upgrades. A
    // change (a new firmware's version, key or MAC case) is made in the same
    // step, so that nothing sees the new state while the device is still up.
    void goOffline(int forMs, const std::function<void(DeviceState&)>& change = nullptr);
    void comeOnline();

    // Makes the device a new TLS key, as an upgrade or a reset does; an HTTPS device
    // presents it from its next start on (goOffline and back). Tests use it for a key
    // change of which the program knows nothing (a replaced device, a man in the middle
    // answering at its address, also to the SDK wrapper's own login).
    void renewTlsKey();

    // Moves the device to another address and ports, as a network change does. Refuses
    // (false, with a reason) an address outside 127.0.0.0/8 or one that is taken; an
    // empty ip or a port of 0 keeps the current value.
    bool changeAddress(const std::string& ip, int webPort, int mediaPort, std::string* error = nullptr);

    // The fleet the device belongs to (null once the fleet is gone).
    std::shared_ptr<Fleet> fleet() const;

    // A step that runs once a reply has been sent (a reboot's or a reset's
    // restart) leaves a moment in which the client holds the answer while the
    // device still reads as up. The web server holds a token for each such
    // step until it has run or been dropped; tests that wait for a device to
    // be back after its restart wait for none to be held.
    std::shared_ptr<void> holdStepAfterReply();
    bool stepAfterReplyPending() const;

private:
    friend class Fleet;
    friend struct detail::DeviceServer;

    const int m_index;
    mutable std::mutex m_mutex;
    DeviceState m_state;
    std::weak_ptr<Fleet> m_fleet;
    std::shared_ptr<detail::DeviceServer> m_server;   // guarded by the fleet's mutex
    bool m_autoAddress = false;                       // the fleet chose the address
    std::atomic<int> m_stepsAfterReply{0};
};

using DevicePtr = std::shared_ptr<Device>;

// True for a dotted IPv4 text inside 127.0.0.0/8.
bool isLoopbackAddress(const std::string& ip);

} // namespace sim
