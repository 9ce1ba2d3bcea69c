// Internal machinery shared by the three SDK stand-ins: the stand-ins' own callback
// threads, callback gates, handle tables, connections and the search engine over the
// current fleet.
#pragma once

#include "Fleet.h"
#include "KTTypes.h"
#include "SdkCommands.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

// The stand-ins' callback threads: a few threads running timed tasks. Callbacks to the
// program never run on the fleet's event loop, so a slow callback cannot stall the devices.
class Runner {
public:
    static Runner& instance();
    void post(int delayMs, std::function<void()> task);
    // Many tasks under one lock and one wake-up (a search's answers).
    void postAll(std::vector<std::pair<int, std::function<void()>>> tasks);
    int threadCount() const { return int(m_threads.size()); }
    void shutdown();

private:
    explicit Runner(int threads);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Lets callbacks through until closed; close() waits for the callbacks in flight (except
// one running on the closing thread itself, which may be the caller of a stop).
class Gate {
public:
    bool enter();
    void leave();
    void close();
    bool isClosed();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multiset<std::thread::id> m_inFlight;
    bool m_closed = false;
};

// Runs f through the gate; false when the gate is closed.
template <class F>
bool through(Gate& gate, F&& f)
{
    if (!gate.enter())
        return false;
    f();
    gate.leave();
    return true;
}

int nextHandle();

// One asynchronous operation whose callbacks a stop or release must cut off.
struct Operation {
    Gate gate;
    virtual ~Operation() = default;
};

// A search over the fleet: one result per device (possibly on several threads at once),
// then the end call once every result callback has returned (or the window has passed).
struct SearchOp : Operation {
    std::shared_mutex order;       // results hold it shared, the end exclusively
    bool ended = false;
    bool withholdEnd = false;      // a device asked for a search that never ends (fleet knob)
    std::atomic<int> remaining{0};
    // One answer of a device: variant 0 its own, 1, 2, ... the extra
    // answers of a flooding device (behaviour.searchFlood). Built from one
    // look at the device's state (answerWhileOnline): a device that is down
    // at that look does not answer.
    std::function<void(const sim::DevicePtr&, int variant)> result;
    std::function<void()> end;
    std::function<void()> finished; // after the end call: drop the operation from its table
};

// Runs fill(state) under the device's lock when it is up; false (nothing
// run) when it is down. A search answer is made in one such step, so that it
// never mixes a running device with the state it comes back with.
template <class Fill>
bool answerWhileOnline(const sim::DevicePtr& device, Fill fill)
{
    return device->withState([&](sim::DeviceState& s) {
        if (!s.online)
            return false;
        fill(s);
        return true;
    });
}

// Starts delivering; devices answer after their reply latency when it is inside the window.
void runSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices, int windowMs);

template <class T>
using Table = std::map<int, std::shared_ptr<T>>;

// The operations of one library under their handles. Its mutex guards the library's other
// tables as well, so a release cannot miss an entry being added.
struct OperationTable {
    std::mutex mutex;
    Table<Operation> operations;

    int addOperation(const std::shared_ptr<Operation>& op);
    // Takes the operation out and cuts off its callbacks; false when the handle is unknown.
    bool closeOperation(int handle);
    // Drops the operation without waiting for its callbacks (a search that has ended).
    void forgetOperation(int handle);
    // Starts a search kept under its handle until it ends; the handle.
    int startSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices, int windowMs);
};

// A connection on the network SDK or the ONVIF road: up once the device took the login,
// usable while that device has not restarted since.
struct Connection : Operation {
    std::weak_ptr<sim::Device> device;
    std::atomic<unsigned> epoch{0};
    std::atomic<bool> up{false};
    std::string user;
    void (*statusCallback)(int code, void* context) = nullptr;
    void* context = nullptr;
};

// A command for the device behind a live connection.
struct Command {
    std::shared_ptr<Connection> conn;   // null when the connection is not live
    sim::DevicePtr device;
    sim::SdkRequest request;            // call and the connection's user filled in
};

// Waits as long as the device takes to answer.
void waitLatency(const sim::DevicePtr& device);
// Runs the registered device side of a command after the device's latency; result 0 when
// there is none.
sim::SdkReply runCommand(const sim::DevicePtr& device, sim::SdkRequest& request);

// Copies the fields of an extended query or set request; out: the data is the query's buffer.
void fillParamEx(sim::SdkRequest& r, const KTNetParamExReq* request, bool out);

// The network SDK and ONVIF libraries: initialised flag, connections and operations.
struct ConnectionLibrary : OperationTable {
    bool initialised = false;
    Table<Connection> connections;

    void init();
    bool isInitialised();
    // Closes every connection and operation; later calls fail until the next init.
    void release();
    // Registers conn and tries to log in to the device at ip on a road; the outcome reaches
    // the status callback when the device answers. The handle, or 0 when the library is not
    // initialised or ip lies outside the loopback network.
    int open(const std::shared_ptr<Connection>& conn, const char* ip, const char* user, const char* password,
             int port, unsigned road, bool portIsWeb);
    bool closeConnection(int handle);
    Command command(int handle, sim::SdkCall call);

    // A command on the connection of a handle: fill completes the request; 0 when the
    // connection is not live.
    template <class Fill>
    int run(int handle, sim::SdkCall call, Fill fill)
    {
        Command c = command(handle, call);
        if (!c.conn)
            return 0;
        fill(c.request);
        return runCommand(c.device, c.request).result;
    }
};

// Devices of the fleet that are online and answer the given road.
std::vector<sim::DevicePtr> devicesOnRoad(const sim::FleetPtr& fleet, unsigned road);
// Those of them whose address lies from first to last; none when either is not an IPv4 address.
std::vector<sim::DevicePtr> devicesInRange(const sim::FleetPtr& fleet, unsigned road, const std::string& first,
                                           const std::string& last);
// Numeric IPv4 (host order) of a dotted text; false when it is not one.
bool parseIpv4(const std::string& text, uint32_t* value);
// The text of a fixed-size field, up to its first NUL.
std::string fieldText(const char* field, std::size_t size);

// Outcome of a connection attempt on the network SDK or ONVIF road: 101 up, 3 unreachable,
// 104 refused credentials, 112 closed by the device. delayMs: when the answer comes.
int evaluateConnection(const sim::DevicePtr& device, unsigned road, int port, bool portIsWeb, const std::string& user,
                       const std::string& password, int* delayMs, unsigned* epoch);

} // namespace standin
