// A fleet of simulated devices on loopback addresses, served by one event loop.
//
//   auto fleet = sim::Fleet::create();            // or create(options)
//   sim::DeviceSpec spec;  spec.https = true;     // ip left empty: the fleet picks one
//   sim::DevicePtr cam = fleet->addDevice(spec);
//   std::string error;
//   if (!fleet->start(&error)) ...;               // binds every device, becomes the current fleet
//   ... use the SDK stand-ins (KTNet*, KTOnvif*, kt_*) or HTTP to cam->ip() ...
//   cam->withState([](sim::DeviceState& s) { return s.loginsAccepted; });
//   fleet->stop();                                // also done by the destructor
//
// The SDK stand-ins act on the current fleet: the most recently started one that still
// runs. When none runs at their first use they start the default fleet from the file
// named by DCT_FLEET, else fleet.json beside the program.
#pragma once

#include "Device.h"
#include "HttpCall.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

namespace detail { struct IoRuntime; }

class Fleet : public std::enable_shared_from_this<Fleet> {
public:
    struct Options {
        int ioThreads = 4;          // threads of the event loop
        bool bindPort80 = true;     // serve the first-login query on port 80 when allowed
        bool makeCurrent = true;    // the SDK stand-ins use this fleet once it runs
        int secondOctet = 0;        // 0: pick a free 127.x.0.0/16 block at random
        // A device asked to move onto an address another device holds takes it,
        // as a device on a real network would, and is then cut off (offline)
        // by the conflict; otherwise the move is refused.
        bool takeHeldAddresses = false;
    };

    static std::shared_ptr<Fleet> create();
    static std::shared_ptr<Fleet> create(const Options& options);
    ~Fleet();

    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Adds a device (before or after start). An ip outside 127.0.0.0/8 is refused (null).
    DevicePtr addDevice(const DeviceSpec& spec);
    // Adds the devices of a fleet file (format in the README); false with a reason on error.
    bool loadFile(const std::string& path, std::string* error = nullptr);
    bool loadJson(const std::string& text, std::string* error = nullptr);

    // Binds every device and runs the event loop. Chooses free loopback addresses for
    // devices without one, retrying with another block when an address is taken.
    bool start(std::string* error = nullptr);
    // Closes every device and joins the event loop's threads. Idempotent.
    void stop();
    bool isRunning() const;

    std::vector<DevicePtr> devices() const;
    DevicePtr findByIp(const std::string& ip) const;
    DevicePtr findByMac(const std::string& mac) const;   // letter case does not matter
    DevicePtr findByDevId(const std::string& devId) const;

    // Threads of the event loop (the fleet's whole thread count).
    int threadCount() const;
    // Whether devices serve the first-login query on port 80.
    bool servesPort80() const;
    bool takesHeldAddresses() const { return m_options.takeHeldAddresses; }
    // Every move that put a device onto an address another device held, as
    // "<MAC> took <address> from <MAC>", in the order they happened (only
    // with takeHeldAddresses; otherwise such a move is refused).
    std::vector<std::string> addressConflicts() const;
    // The texts by which the SDK stand-ins' calls that name a device by its
    // MAC or device ID named it, as each call received them, in the order
    // the calls came: the network SDK's network change (NetworkChangeMac:
    // its record's MAC field up to the first NUL), the wrapper's
    // multi-update and multi-activate (their entries' "id" texts). Kept
    // whether or not a device took the text for its own, so that a test
    // reads what went out.
    enum class AddressedBy { NetworkChangeMac, MultiUpdateId, MultiActivateId };
    struct AddressedCall {
        AddressedBy call;
        std::string text;
    };
    void noteAddressedCall(AddressedBy call, const std::string& text);
    std::vector<AddressedCall> addressedCalls() const;
    // The 127.x. prefix of the addresses this fleet chose.
    std::string addressPrefix() const;

    // Runs f on the event loop after delayMs (used for outages and delayed device actions).
    void runAfter(int delayMs, std::function<void()> f);
    // Sends one HTTP(S) request from the event loop; done runs on the event loop.
    void httpCall(const HttpCall& call, std::function<void(HttpResult)> done);

    // The fleet the SDK stand-ins use; null when none runs.
    static std::shared_ptr<Fleet> current();
    // current(), starting the default fleet first when none runs (see the file comment).
    static std::shared_ptr<Fleet> currentOrDefault();
    // The default fleet file: $DCT_FLEET, else fleet.json in the program's folder.
    static std::string defaultFleetFile();

private:
    explicit Fleet(const Options& options);
    bool bindDevice(const DevicePtr& device, std::string* error);
    void unbindDevice(const DevicePtr& device);
    int bindLocked(const DevicePtr& device, std::string* error);
    void unbindAllLocked();
    void recordConflict(const std::string& what);

    friend class Device;

    const Options m_options;
    mutable std::mutex m_mutex;
    std::vector<DevicePtr> m_devices;
    std::vector<std::string> m_conflicts;
    std::vector<AddressedCall> m_addressedCalls;   // guarded by m_mutex
    std::shared_ptr<detail::IoRuntime> m_io;
    bool m_running = false;
    bool m_port80 = false;
    int m_octet = 0;
    int m_blockClaim = -1;              // socket that keeps the address block to this process
    int m_autoCount = 0;
    unsigned m_tag = 0;                 // random per fleet: MACs and identifiers differ between fleets
};

using FleetPtr = std::shared_ptr<Fleet>;

} // namespace sim
