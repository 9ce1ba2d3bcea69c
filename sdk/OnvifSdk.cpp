// The ONVIF SDK stand-in: discovery, connections and the network record over the
// current simulated fleet.
#include "KTOnvifs.h"

#include "SdkCommands.h"
#include "SearchRecords.h"
#include "StandIn.h"

#include <thread>

using namespace standin;

namespace {

struct OnvifConnection : Operation {
    std::weak_ptr<sim::Device> device;
    std::atomic<unsigned> epoch{0};
    std::atomic<bool> up{false};
    std::string user;
    KTOnvifStatusCallback statusCallback = nullptr;
    void* context = nullptr;
};

struct OnvifLibrary {
    std::mutex mutex;
    bool initialised = false;
    int probeTimeoutMs = 2000;
    std::map<int, std::shared_ptr<OnvifConnection>> connections;
    std::map<int, std::shared_ptr<SearchOp>> searches;
};

OnvifLibrary& lib()
{
    static OnvifLibrary* l = new OnvifLibrary;   // never destroyed: callbacks may run at exit
    return *l;
}

bool initialised()
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    return lib().initialised;
}

std::shared_ptr<OnvifConnection> liveConnection(int handle, sim::DevicePtr* device)
{
    std::shared_ptr<OnvifConnection> conn;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        if (!lib().initialised)
            return nullptr;
        const auto it = lib().connections.find(handle);
        if (it == lib().connections.end())
            return nullptr;
        conn = it->second;
    }
    if (!conn->up)
        return nullptr;
    *device = conn->device.lock();
    if (!*device || !(*device)->isOnline() || (*device)->epoch() != conn->epoch)
        return nullptr;
    return conn;
}

int runCommand(const sim::DevicePtr& device, sim::SdkRequest& request)
{
    const sim::SdkHandler handler = sim::findSdkCommand(request.call, request.command);
    if (!handler)
        return 0;
    const int latency = device->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs; });
    if (latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    sim::SdkReply reply = device->withState([&](sim::DeviceState& s) { return handler(*device, s, request); });
    if (reply.after)
        reply.after();
    return reply.result;
}

} // namespace

extern "C" {

int KTOnvifInit(void)
{
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().initialised = true;
    }
    sim::Fleet::currentOrDefault();
    return 1;
}

int KTOnvifSetSearchTimeout(int probeTimeout, int, int)
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    if (!lib().initialised)
        return 0;
    if (probeTimeout > 0 && probeTimeout <= 60)
        lib().probeTimeoutMs = probeTimeout * 1000;
    return 1;   // the extended query is available
}

int KTOnvifRelease(void)
{
    std::map<int, std::shared_ptr<OnvifConnection>> connections;
    std::map<int, std::shared_ptr<SearchOp>> searches;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().initialised = false;
        connections.swap(lib().connections);
        searches.swap(lib().searches);
    }
    for (auto& c : connections)
        c.second->gate.close();
    for (auto& s : searches)
        s.second->gate.close();
    return 1;
}

int KTOnvifConnectionStart(const KTOnvifConnectReq* request)
{
    if (!request || !request->ip || !initialised())
        return 0;
    const std::string ip = request->ip;
    if (!sim::isLoopbackAddress(ip))
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    auto conn = std::make_shared<OnvifConnection>();
    const sim::DevicePtr device = fleet ? fleet->findByIp(ip) : nullptr;
    conn->device = device;
    conn->user = request->user ? request->user : "";
    conn->statusCallback = request->statusCallback;
    conn->context = request->context;
    const std::string password = request->password ? request->password : "";
    const int handle = nextHandle();
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        if (!lib().initialised)
            return 0;
        lib().connections[handle] = conn;
    }
    int delay = 0;
    unsigned epoch = 0;
    const int code = evaluateConnection(device, sim::RoadOnvif, request->port, true, conn->user, password, &delay, &epoch);
    Runner::instance().post(delay, [conn, code, epoch] {
        int result = code;
        const sim::DevicePtr d = conn->device.lock();
        if (result == 101 && (!d || !d->isOnline() || d->epoch() != epoch))
            result = 3;
        if (result == 101) {
            conn->epoch = epoch;
            conn->up = true;
        }
        if (conn->statusCallback)
            through(conn->gate, [&] { conn->statusCallback(result, conn->context); });
    });
    return handle;
}

int KTOnvifConnectionStop(int* handle)
{
    if (!handle)
        return 0;
    std::shared_ptr<OnvifConnection> conn;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        const auto it = lib().connections.find(*handle);
        if (it == lib().connections.end())
            return 0;
        conn = it->second;
        lib().connections.erase(it);
    }
    conn->gate.close();
    return 1;
}

int KTOnvifQueryParamEx(int handle, const KTNetParamExReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::OnvifQuery;
    r.command = request->command;
    r.subCommand = request->subCommand;
    r.out = request->data;
    r.outSize = request->data && request->size > 0 ? std::size_t(request->size) : 0;
    r.user = conn->user;
    return runCommand(device, r);
}

int KTOnvifSetParam(int handle, const KTOnvifSetParamReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::OnvifSet;
    r.command = request->command;
    r.in = request->data;
    r.user = conn->user;
    return runCommand(device, r);
}

int KTOnvifSearchDevStart(const KTNetSearchReq* request)
{
    if (!request || !request->callback || !initialised())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    auto op = std::make_shared<SearchOp>();
    const KTSearchCallback callback = request->callback;
    void* context = request->context;
    op->result = [callback, context](const sim::DevicePtr& device) {
        SearchDevRsp record;
        device->withState([&](sim::DeviceState& s) {
            sim::fillOnvifSearchRecord(s, &record);
            return 0;
        });
        callback(&record, context);
    };
    op->end = [callback, context] { callback(nullptr, context); };
    const int handle = nextHandle();
    int window = 0;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().searches[handle] = op;
        window = lib().probeTimeoutMs;
    }
    // The handle stays valid until stopped, as the caller stops every search it started.
    runSearch(op, devicesOnRoad(fleet, sim::RoadOnvif), window);
    return handle;
}

int KTOnvifSearchDevStop(int* handle)
{
    if (!handle)
        return 0;
    std::shared_ptr<SearchOp> op;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        const auto it = lib().searches.find(*handle);
        if (it == lib().searches.end())
            return 0;
        op = it->second;
        lib().searches.erase(it);
    }
    op->gate.close();
    return 1;
}

} // extern "C"
