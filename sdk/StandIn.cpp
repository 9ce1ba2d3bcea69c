/*
 * Provides the machinery behind the SDK entry points: a three-thread timer queue (Runner) that
 * runs posted tasks at their due time, gates that stop callbacks once a handle is closed, handle
 * tables, and the connection and search logic over the fleet's devices. Opening a connection
 * judges the device's state at once, then posts the status report after the device's latency;
 * command later checks that the device is still online in the same epoch. A search is laid out on
 * the runner as one task per device at its latency plus one window task, and finishSearch ends it
 * at most once. Every callback into the caller passes through a gate, so closing waits for
 * callbacks already running and blocks later ones.
 */
#include "StandIn.h"

#include "Crypto.h"
#include "Device.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <future>

namespace standin {

namespace {
// Used when the status report is 3 without a reachable device to take the latency from.
constexpr int kUnreachableDelayMs = 1000;   // how long an unanswered connection attempt takes
}

Runner& Runner::instance()
{
    // Never destroyed: the threads are stopped at exit, before static destructors run.
    static Runner* runner = [] {
        // Three workers mean tasks that fall due together may run at the same time, so tasks must
        // not rely on running one after another.
        auto* r = new Runner(3);
        std::atexit([] { Runner::instance().shutdown(); });
        return r;
    }();
    return *runner;
}

Runner::Runner(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { loop(); });
}

void Runner::post(int delayMs, std::function<void()> task)
{
    // Negative delays count as 0.
    const auto when = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, delayMs));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        // loop looks only at the first entry, the earliest due time.
        m_tasks.emplace(when, std::move(task));
    }
    m_cv.notify_one();
}

// Every delay in the batch is measured from one shared instant, so a device task and the window
// task keep their relative order. notify_all wakes enough workers for tasks that fall due
// together.
void Runner::postAll(std::vector<std::pair<int, std::function<void()>>> tasks)
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        for (auto& entry : tasks)
            m_tasks.emplace(now + std::chrono::milliseconds(std::max(0, entry.first)), std::move(entry.second));
    }
    m_cv.notify_all();
}

// Once stopping is set, later posts are dropped, and tasks still queued are discarded without
// running.
void Runner::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_cv.notify_all();
    for (std::thread& t : m_threads) {
        // A worker calling shutdown from inside a task cannot join itself, so it detaches instead.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else if (t.joinable())
            t.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
}

void Runner::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_tasks.empty()) {
            m_cv.wait(lock);
            continue;
        }
        const auto first = m_tasks.begin();
        // A copy: another thread may take this task while the lock is released.
        const auto when = first->first;
        if (when > std::chrono::steady_clock::now()) {
            // A newly posted earlier task wakes the worker through the condition variable, and the
            // loop re-reads the first entry.
            m_cv.wait_until(lock, when);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        m_tasks.erase(first);
        lock.unlock();
        task();
        // The task, and whatever it captured, is destroyed before the mutex is taken again, so
        // captured destructors run without the runner's lock held.
        task = nullptr;
        lock.lock();
    }
}

bool Gate::enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return false;
    // The same thread may enter more than once; leave removes one of its entries at a time.
    m_inFlight.insert(std::this_thread::get_id());
    return true;
}

void Gate::leave()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_inFlight.find(std::this_thread::get_id());
        if (it != m_inFlight.end())
            m_inFlight.erase(it);
    }
    m_cv.notify_all();
}

void Gate::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_closed = true;
    const auto self = std::this_thread::get_id();
    // Close waits only for other threads: closing from inside one of this gate's own callbacks
    // does not wait for itself. With threads A and B inside and A calling close, it returns once B
    // leaves.
    m_cv.wait(lock, [&] { return m_inFlight.size() == m_inFlight.count(self); });
}

bool Gate::isClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

int nextHandle()
{
    // Handles start at 1 and are shared by every table, so 0 stays free for the failure returns.
    static std::atomic<int> next{1};
    int h = next.fetch_add(1);
    if (h <= 0) {   // wrapped after two billion handles: start again
        next = 2;
        h = 1;
    }
    return h;
}

int OperationTable::addOperation(const std::shared_ptr<Operation>& op)
{
    const int handle = nextHandle();
    std::lock_guard<std::mutex> lock(mutex);
    operations[handle] = op;
    return handle;
}

namespace {

// Takes the entry of a handle out of its table and cuts off its callbacks;
// null when the handle is unknown.
template <class T>
std::shared_ptr<T> closeEntry(std::mutex& mutex, Table<T>& table, int handle)
{
    std::shared_ptr<T> entry;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = table.find(handle);
        if (it == table.end())
            return nullptr;
        entry = it->second;
        table.erase(it);
    }
    // The entry is erased under the mutex but closed outside it, since close may wait for
    // callbacks in progress. It is returned so the caller can still use it.
    entry->gate.close();
    return entry;
}

// The device's own count of the connections open to it (tests read it).
void countConnection(const Connection& conn, int delta)
{
    // A device that is gone counts nothing; sdkConnectionsStarted only grows, while
    // sdkConnectionsOpen goes up and down.
    if (const sim::DevicePtr device = conn.device.lock()) {
        device->withState([delta](sim::DeviceState& s) {
            s.sdkConnectionsOpen += delta;
            if (delta > 0)
                ++s.sdkConnectionsStarted;
            return 0;
        });
    }
}

} // namespace

bool OperationTable::closeOperation(int handle)
{
    return closeEntry(mutex, operations, handle) != nullptr;
}

void OperationTable::forgetOperation(int handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    operations.erase(handle);
}

int OperationTable::startSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices,
                                int windowMs)
{
    const int handle = addOperation(op);
    // When the search ends, the handle is dropped from the table, so stopping it afterwards finds
    // nothing.
    op->finished = [this, handle] { forgetOperation(handle); };   // tables live until exit
    runSearch(op, devices, windowMs);
    return handle;
}

void waitLatency(const sim::DevicePtr& device)
{
    const int latency = device->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs; });
    if (latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
}

// An unknown command or a dropping device yields a default reply. The contact is counted in both
// cases, and the latency is waited before the handler runs.
sim::SdkReply runCommand(const sim::DevicePtr& device, sim::SdkRequest& request)
{
    const sim::SdkHandler handler = sim::findSdkCommand(request.call, request.command);
    if (!handler)
        return sim::SdkReply();
    // A device that drops its connections cuts an open one too: the command
    // fails, though it did reach the device.
    if (device->withState([](sim::DeviceState& s) {
            ++s.contacts;
            return s.behaviour.dropConnection;
        }))
        return sim::SdkReply();
    waitLatency(device);
    sim::SdkReply reply = device->withState([&](sim::DeviceState& s) { return handler(*device, s, request); });
    // after runs before commit; a failing commit turns the result into 0.
    if (reply.after) {
        auto after = std::move(reply.after);
        reply.after = nullptr;
        after();
    }
    if (reply.commit) {
        auto commit = std::move(reply.commit);
        reply.commit = nullptr;
        if (!commit())
            reply.result = 0;
    }
    return reply;
}

void fillParamEx(sim::SdkRequest& r, const KTNetParamExReq* request, bool out)
{
    r.command = request->command;
    r.subCommand = request->subCommand;
    // A null buffer or a size of 0 or less gives a size of 0.
    const std::size_t size = request->data && request->size > 0 ? std::size_t(request->size) : 0;
    if (out) {
        r.out = request->data;
        r.outSize = size;
    } else {
        r.in = request->data;
        r.inSize = size;
    }
}

void ConnectionLibrary::init()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        initialised = true;
    }
    sim::Fleet::currentOrDefault();
}

bool ConnectionLibrary::isInitialised()
{
    std::lock_guard<std::mutex> lock(mutex);
    return initialised;
}

// The tables are swapped out under the mutex and closed after it, because each gate close may wait
// for callbacks. Setting initialised to false makes open and command refuse from here on.
void ConnectionLibrary::release()
{
    Table<Connection> closingConnections;
    Table<Operation> closingOperations;
    {
        std::lock_guard<std::mutex> lock(mutex);
        initialised = false;
        closingConnections.swap(connections);
        closingOperations.swap(operations);
    }
    for (auto& c : closingConnections) {
        c.second->gate.close();
        countConnection(*c.second, -1);
    }
    for (auto& o : closingOperations)
        o.second->gate.close();
}

int ConnectionLibrary::open(const std::shared_ptr<Connection>& conn, const char* ip, const char* user,
                            const char* password, int port, unsigned road, bool portIsWeb)
{
    if (!ip || !isInitialised())
        return 0;
    if (!sim::isLoopbackAddress(ip))
        return 0;   // nothing is ever sent beyond the loopback network
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    const sim::DevicePtr device = fleet ? fleet->findByIp(ip) : nullptr;
    conn->device = device;
    conn->user = user ? user : "";
    const std::string pass = password ? password : "";
    // A real library connects inside the start call, which blocks meanwhile.
    int callMs = 0;
    bool statusFirst = false;
    if (device) {
        device->withState([&](sim::DeviceState& s) {
            ++s.contacts;
            callMs = s.behaviour.connectCallMs;
            statusFirst = s.behaviour.statusBeforeReturn;
            return 0;
        });
    }
    // The caller's thread sleeps here, as the start call blocks.
    if (callMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(callMs));
    const int handle = nextHandle();
    // The connection is counted before it is registered, and the count is undone below if release
    // ran during the sleep and left the library uninitialised.
    countConnection(*conn, 1);
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (initialised) {
            connections[handle] = conn;
            registered = true;
        }
    }
    if (!registered) {
        countConnection(*conn, -1);
        return 0;
    }
    int delay = 0;
    unsigned epoch = 0;
    const int code = evaluateConnection(device, road, port, portIsWeb, conn->user, pass, &delay, &epoch);
    auto reported = std::make_shared<std::promise<void>>();
    Runner::instance().post(delay, [conn, code, epoch, reported] {
        // The outcome is decided when the answer comes: a device gone meanwhile is unreachable.
        int result = code;
        const sim::DevicePtr d = conn->device.lock();
        // A success judged at open time becomes 3 when the device has gone, is offline, or changed
        // epoch during the delay: with epoch 4 at evaluation and 5 when the answer comes, the
        // report is 3.
        if (result == 101 && (!d || !d->isOnline() || d->epoch() != epoch))
            result = 3;
        if (result == 101) {
            // Only a success marks the connection up with its epoch, and command requires both.
            conn->epoch = epoch;
            conn->up = true;
        }
        if (conn->statusCallback)
            through(conn->gate, [&] { conn->statusCallback(result, conn->context); });
        // The promise is set even when the gate cut the callback off, so an open waiting on it can
        // return.
        reported->set_value();
    });
    // Some libraries report the outcome from the connecting thread before they
    // hand out the handle.
    if (statusFirst)
        reported->get_future().wait();
    return handle;
}

bool ConnectionLibrary::closeConnection(int handle)
{
    const std::shared_ptr<Connection> conn = closeEntry(mutex, connections, handle);
    if (!conn)
        return false;
    countConnection(*conn, -1);
    return true;
}

// Any failed check returns a Command with conn unset, which is what callers test for.
Command ConnectionLibrary::command(int handle, sim::SdkCall call)
{
    Command c;
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialised)
            return c;
        const auto it = connections.find(handle);
        if (it == connections.end())
            return c;
        conn = it->second;
    }
    if (!conn->up)
        return c;
    c.device = conn->device.lock();
    if (!c.device || !c.device->isOnline() || c.device->epoch() != conn->epoch)
        return c;
    c.conn = conn;
    c.request.call = call;
    c.request.user = conn->user;
    return c;
}

namespace {

void finishSearch(const std::shared_ptr<SearchOp>& op)
{
    {
        // The exclusive lock waits for device tasks that hold the shared lock, so the end follows
        // every answer already in progress. The ended flag makes a second caller return here.
        std::unique_lock<std::shared_mutex> lock(op->order);
        if (op->ended)
            return;
        op->ended = true;
    }
    // With withholdEnd the caller never gets the end signal, but finished still runs and drops the
    // handle.
    if (!op->withholdEnd)
        through(op->gate, [&] { op->end(); });
    if (op->finished)
        op->finished();
}

} // namespace

namespace {

void fanOutSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices, int windowMs)
{
    Runner& runner = Runner::instance();
    std::vector<std::pair<int, std::function<void()>>> tasks;
    tasks.reserve(devices.size() + 1);
    for (const sim::DevicePtr& device : devices) {
        const auto knobs = device->withState([](sim::DeviceState& s) {
            return std::make_pair(s.behaviour.latencyMs, s.behaviour.withholdSearchEnd);
        });
        const int latency = knobs.first;
        // One device that withholds the end does so for the whole search, even when its latency
        // puts it outside the window.
        if (knobs.second)
            op->withholdEnd = true;
        // A device slower than the window is skipped and not counted in remaining: with a 2000 ms
        // window, a 2500 ms device never answers.
        if (latency > windowMs)
            continue;
        tasks.emplace_back(latency, [op, device] {
            {
                std::shared_lock<std::shared_mutex> lock(op->order);
                if (!op->ended) {
                    const auto counts = device->withState([](sim::DeviceState& s) {
                        const sim::Behaviour& b = s.behaviour;
                        const bool spreads = b.searchClaimSpread > 0 && !b.searchClaimMac.empty();
                        // A device spreading a claim sends one extra variant per spread step;
                        // otherwise it sends searchFlood extra variants. searchRepeats repeats
                        // variant 0.
                        return std::make_pair(spreads ? b.searchClaimSpread : b.searchFlood, b.searchRepeats);
                    });
                    through(op->gate, [&] { op->result(device, 0); });
                    // A flooding device: more answers, each with another MAC (or,
                    // spreading a claim, at another address), or the same answer again.
                    for (int variant = 1; variant <= counts.first && !op->ended; ++variant)
                        through(op->gate, [&] { op->result(device, variant); });
                    for (int repeat = 0; repeat < counts.second && !op->ended; ++repeat)
                        through(op->gate, [&] { op->result(device, 0); });
                }
            }
            // Every device task counts down, even after the end, and the last one ends the search
            // if the window task has not already.
            if (--op->remaining == 0)
                finishSearch(op);
        });
    }
    // remaining is set before anything is posted, so no task can count down first.
    op->remaining = int(tasks.size());
    if (tasks.empty()) {
        finishSearch(op);
        return;
    }
    // Devices that went away do not hold the search open beyond its window.
    tasks.emplace_back(windowMs, [op] { finishSearch(op); });
    runner.postAll(std::move(tasks));
}

} // namespace

void runSearch(const std::shared_ptr<SearchOp>& op, const std::vector<sim::DevicePtr>& devices, int windowMs)
{
    // The start returns at once, as a broadcast does; the answers are laid
    // out on the runner, not on the caller's thread.
    Runner::instance().post(0, [op, devices, windowMs] { fanOutSearch(op, devices, windowMs); });
}

std::vector<sim::DevicePtr> devicesOnRoad(const sim::FleetPtr& fleet, unsigned road)
{
    std::vector<sim::DevicePtr> out;
    if (!fleet)
        return out;
    for (const sim::DevicePtr& d : fleet->devices())
        if (d->withState([road](sim::DeviceState& s) { return s.online && (s.roads & road) != 0; }))
            out.push_back(d);
    return out;
}

std::vector<sim::DevicePtr> devicesInRange(const sim::FleetPtr& fleet, unsigned road, const std::string& first,
                                           const std::string& last)
{
    std::vector<sim::DevicePtr> out;
    uint32_t from = 0, to = 0;
    if (!parseIpv4(first, &from) || !parseIpv4(last, &to))
        return out;
    for (const sim::DevicePtr& d : devicesOnRoad(fleet, road)) {
        uint32_t ip = 0;
        if (parseIpv4(d->ip(), &ip) && ip >= from && ip <= to)
            out.push_back(d);
    }
    return out;
}

bool parseIpv4(const std::string& text, uint32_t* value)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    *value = ntohl(a.s_addr);
    return true;
}

std::string fieldText(const char* field, std::size_t size)
{
    if (!field)
        return std::string();
    const void* nul = std::memchr(field, 0, size);
    // Stops at the first NUL within size; a field with no NUL in its 8 bytes yields all 8.
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

int evaluateConnection(const sim::DevicePtr& device, unsigned road, int port, bool portIsWeb, const std::string& user,
                       const std::string& password, int* delayMs, unsigned* epoch)
{
    *delayMs = kUnreachableDelayMs;
    if (!device)
        return 3;
    return device->withState([&](sim::DeviceState& s) {
        // Report 3 comes with the 1000 ms delay and leaves the epoch untouched. Every other report
        // takes the device's latency and current epoch.
        if (!s.online || !(s.roads & road) || (portIsWeb ? s.webPort : s.mediaPort) != port || s.behaviour.dropConnection)
            return 3;
        *delayMs = s.behaviour.latencyMs;
        *epoch = s.epoch;
        if (s.behaviour.closeLogin)
            return 112;
        const sim::User* account = s.findUser(user);
        // Report 104 covers an unknown user, an unactivated device, a refusing device or a wrong
        // password. The password check is constant-time.
        const bool ok = account && s.activated && !s.behaviour.refuseLogin
            && sim::crypto::constantTimeEqual(account->password, password);
        return ok ? 101 : 104;
    });
}

} // namespace standin
