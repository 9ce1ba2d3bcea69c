// Internal machinery shared by the three SDK stand-ins: the stand-ins' own callback
// threads, callback gates and the search engine over the current fleet.
#pragma once

#include "Fleet.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    std::atomic<int> remaining{0};
    std::function<void(const sim::DevicePtr&)> result;
    std::function<void()> end;
    std::function<void()> finished; // after the end call: drop the operation from its table
};

// Starts delivering; devices answer after their reply latency when it is inside the window.
void runSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices, int windowMs);

// Devices of the fleet that are online and answer the given road.
std::vector<sim::DevicePtr> devicesOnRoad(const sim::FleetPtr& fleet, unsigned road);
// Numeric IPv4 (host order) of a dotted text; false when it is not one.
bool parseIpv4(const std::string& text, uint32_t* value);
// The text of a fixed-size field, up to its first NUL.
std::string fieldText(const char* field, std::size_t size);

// Outcome of a connection attempt on the network SDK or ONVIF road: 101 up, 3 unreachable,
// 104 refused credentials, 112 closed by the device. delayMs: when the answer comes.
int evaluateConnection(const sim::DevicePtr& device, unsigned road, int port, bool portIsWeb, const std::string& user,
                       const std::string& password, int* delayMs, unsigned* epoch);

} // namespace standin
