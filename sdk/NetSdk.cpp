// The network SDK stand-in: connections, searches and parameter commands over the
// current simulated fleet.
#include "KTNet.h"

#include "SdkCommands.h"
#include "SearchRecords.h"
#include "StandIn.h"

#include <cstring>
#include <thread>

using namespace standin;

namespace {

constexpr int kLanSearchWindowMs = 3000;
constexpr int kPointSearchWindowMs = 5000;

struct NetConnection : Operation {
    std::weak_ptr<sim::Device> device;
    std::atomic<unsigned> epoch{0};
    std::atomic<bool> up{false};
    std::string user;
    KTNetStatusCallback statusCallback = nullptr;
    KTNetMessageCallback messageCallback = nullptr;
    void* context = nullptr;
};

struct NetLibrary {
    std::mutex mutex;
    bool initialised = false;
    std::map<int, std::shared_ptr<NetConnection>> connections;
    std::map<int, std::shared_ptr<Operation>> operations;   // searches, upgrades, saves
};

NetLibrary& lib()
{
    static NetLibrary* l = new NetLibrary;   // never destroyed: callbacks may run at exit
    return *l;
}

bool initialised()
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    return lib().initialised;
}

int addOperation(const std::shared_ptr<Operation>& op)
{
    const int handle = nextHandle();
    std::lock_guard<std::mutex> lock(lib().mutex);
    lib().operations[handle] = op;
    return handle;
}

void dropOperation(int handle)
{
    std::shared_ptr<Operation> op;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        const auto it = lib().operations.find(handle);
        if (it == lib().operations.end())
            return;
        op = it->second;
        lib().operations.erase(it);
    }
    op->gate.close();
}

// The connection of a handle, when it is up and its device has not restarted since.
std::shared_ptr<NetConnection> liveConnection(int handle, sim::DevicePtr* device)
{
    std::shared_ptr<NetConnection> conn;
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

void waitLatency(const sim::DevicePtr& device)
{
    const int latency = device->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs; });
    if (latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
}

// Runs the registered device side of a command; result 0 when there is none.
sim::SdkReply runCommand(const sim::DevicePtr& device, sim::SdkRequest& request)
{
    const sim::SdkHandler handler = sim::findSdkCommand(request.call, request.command);
    if (!handler)
        return sim::SdkReply();
    waitLatency(device);
    sim::SdkReply reply = device->withState([&](sim::DeviceState& s) { return handler(*device, s, request); });
    if (reply.after) {
        auto after = std::move(reply.after);
        reply.after = nullptr;
        after();
    }
    return reply;
}

// Delivers the later events of a command through an operation's gate, in order.
template <class Deliver>
void scheduleEvents(const std::shared_ptr<Operation>& op, const std::vector<sim::SdkEvent>& events, Deliver deliver)
{
    int at = 0;
    for (const sim::SdkEvent& event : events) {
        at += std::max(0, event.delayMs);
        Runner::instance().post(at, [op, event, deliver] { through(op->gate, [&] { deliver(event); }); });
    }
}

void* eventPointer(sim::SdkEvent& event)
{
    return event.data.empty() ? reinterpret_cast<void*>(static_cast<intptr_t>(event.number)) : event.data.data();
}

} // namespace

extern "C" {

int KTNetInit(void)
{
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().initialised = true;
    }
    sim::Fleet::currentOrDefault();
    return 1;
}

int KTNetSetEncription(int)
{
    return initialised() ? 1 : 0;
}

int KTNetRelease(void)
{
    std::map<int, std::shared_ptr<NetConnection>> connections;
    std::map<int, std::shared_ptr<Operation>> operations;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().initialised = false;
        connections.swap(lib().connections);
        operations.swap(lib().operations);
    }
    for (auto& c : connections)
        c.second->gate.close();
    for (auto& o : operations)
        o.second->gate.close();
    return 1;
}

int KTNetConnectionStartEx(const KTNetConnectReq* request)
{
    if (!request || !request->ip || !initialised())
        return 0;
    const std::string ip = request->ip;
    if (!sim::isLoopbackAddress(ip))
        return 0;   // nothing is ever sent beyond the loopback network
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    auto conn = std::make_shared<NetConnection>();
    const sim::DevicePtr device = fleet ? fleet->findByIp(ip) : nullptr;
    conn->device = device;
    conn->user = request->user ? request->user : "";
    conn->statusCallback = request->statusCallback;
    conn->messageCallback = request->messageCallback;
    conn->context = request->context;
    const std::string password = request->password ? request->password : "";
    const int port = request->port;
    const int handle = nextHandle();
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        if (!lib().initialised)
            return 0;
        lib().connections[handle] = conn;
    }
    int delay = 0;
    unsigned epoch = 0;
    const int code = evaluateConnection(device, sim::RoadNetSdk, port, false, conn->user, password, &delay, &epoch);
    Runner::instance().post(delay, [conn, code, epoch] {
        // The outcome is decided when the answer comes: a device gone meanwhile is unreachable.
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

int KTNetConnectionStop(int* handle)
{
    if (!handle)
        return 0;
    std::shared_ptr<NetConnection> conn;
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

int KTNetGetDevInfo(int handle, void* buffer, int size)
{
    sim::DevicePtr device;
    if (!buffer || size < int(sizeof(KTNetDevInfo)) || !liveConnection(handle, &device))
        return 0;
    waitLatency(device);
    KTNetDevInfo info;
    device->withState([&](sim::DeviceState& s) {
        sim::fillDeviceInfo(s, &info);
        return 0;
    });
    std::memcpy(buffer, &info, sizeof info);
    return 1;
}

int KTNetQueryParam(int handle, const KTNetQueryParamReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetQuery;
    r.command = request->command;
    r.in = request->input;
    r.user = conn->user;
    const sim::SdkReply reply = runCommand(device, r);
    if (!reply.result)
        return 0;
    // Blocks handed out are exactly the sizes the caller declared, so it never reads past them.
    if (request->headerCallback && request->headerSize > 0) {
        std::vector<uint8_t> header(std::size_t(request->headerSize), 0);
        std::memcpy(header.data(), reply.header.data(), std::min(header.size(), reply.header.size()));
        request->headerCallback(header.data(), request->context);
    }
    if (request->recordCallback && request->recordSize > 0) {
        for (const auto& record : reply.records) {
            std::vector<uint8_t> block(std::size_t(request->recordSize), 0);
            std::memcpy(block.data(), record.data(), std::min(block.size(), record.size()));
            request->recordCallback(block.data(), request->context);
        }
    }
    return reply.result;
}

int KTNetQueryParamEx(int handle, const KTNetParamExReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetQueryEx;
    r.command = request->command;
    r.subCommand = request->subCommand;
    r.out = request->data;
    r.outSize = request->data && request->size > 0 ? std::size_t(request->size) : 0;
    r.number = request->flag;
    r.user = conn->user;
    return runCommand(device, r).result;
}

int KTNetSetParam(int handle, const KTNetSetParamReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetSet;
    r.command = request->command;
    r.in = request->block;
    r.records = request->records;
    r.recordCount = request->count;
    r.user = conn->user;
    return runCommand(device, r).result;
}

int KTNetSetParamEx(int handle, const KTNetParamExReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetSetEx;
    r.command = request->command;
    r.subCommand = request->subCommand;
    r.in = request->data;
    r.inSize = request->data && request->size > 0 ? std::size_t(request->size) : 0;
    r.number = request->flag;
    r.user = conn->user;
    return runCommand(device, r).result;
}

int KTNetSetNewDevInfoEx(const KTNetNewDevInfo* request)
{
    if (!request || !initialised())
        return 0;
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", request->newIp[0], request->newIp[1], request->newIp[2], request->newIp[3]);
    // A device never moves outside the loopback network: the change is refused.
    if (!sim::isLoopbackAddress(ip))
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    const sim::DevicePtr device = fleet ? fleet->findByMac(fieldText(request->mac, sizeof request->mac)) : nullptr;
    if (!device || !device->withState([](sim::DeviceState& s) { return s.online && (s.roads & sim::RoadNetSdk) != 0; }))
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetNewDevInfo;
    r.in = request;
    r.inSize = sizeof *request;
    r.text = ip;
    r.user = fieldText(request->user, sizeof request->user);
    return runCommand(device, r).result;
}

int KTNetPTZControl(int handle, int command, const KTNetPtzParam* param)
{
    sim::DevicePtr device;
    const auto conn = liveConnection(handle, &device);
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetPtz;
    r.command = command;
    r.in = param;
    r.inSize = param ? sizeof *param : 0;
    r.user = conn->user;
    return runCommand(device, r).result;
}

int KTNetRemoteTest(int handle, const RemoteTestRequest* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetRemoteTest;
    r.command = request->command;
    r.user = conn->user;
    const sim::SdkReply reply = runCommand(device, r);
    if (reply.result && request->callback) {
        const KTNetRemoteTestCallback callback = request->callback;
        void* context = request->context;
        const int command = request->command;
        scheduleEvents(conn, reply.events, [callback, context, command](sim::SdkEvent event) {
            callback(command, event.code, eventPointer(event), context);
        });
    }
    return reply.result;
}

int KTNetStartRemoteUpgrade(int handle, const KTNetUpgradeReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetUpgrade;
    r.text = request->filePath ? request->filePath : "";
    r.number = request->type;
    r.user = conn->user;
    const sim::SdkReply reply = runCommand(device, r);
    if (!reply.result)
        return 0;
    auto op = std::make_shared<Operation>();
    const int upgradeHandle = addOperation(op);
    if (request->callback) {
        const KTNetUpgradeCallback callback = request->callback;
        void* context = request->context;
        scheduleEvents(op, reply.events, [callback, context](sim::SdkEvent event) {
            callback(event.code, eventPointer(event), context);
        });
    }
    return upgradeHandle;
}

int KTNetStopRemoteUpgrade(int* upgradeHandle)
{
    if (!upgradeHandle)
        return 0;
    dropOperation(*upgradeHandle);
    return 1;
}

int KTNetSearchDev(const KTNetSearchReq* request)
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
            sim::fillSearchRecord(s, &record, false);
            return 0;
        });
        callback(&record, context);
    };
    op->end = [callback, context] { callback(nullptr, context); };
    const int handle = addOperation(op);
    op->finished = [handle] {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().operations.erase(handle);
    };
    runSearch(op, devicesOnRoad(fleet, sim::RoadNetSdk), kLanSearchWindowMs);
    return 1;
}

int KTNetSearchDevPoint2Point(const KTNetP2PSearchReq* request)
{
    if (!request || !request->callback || !initialised())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    uint32_t first = 0, last = 0;
    std::vector<sim::DevicePtr> inRange;
    if (parseIpv4(fieldText(request->startIp, sizeof request->startIp), &first)
        && parseIpv4(fieldText(request->stopIp, sizeof request->stopIp), &last)) {
        for (const sim::DevicePtr& d : devicesOnRoad(fleet, sim::RoadNetSdk)) {
            uint32_t ip = 0;
            if (parseIpv4(d->ip(), &ip) && ip >= first && ip <= last)
                inRange.push_back(d);
        }
    }
    auto op = std::make_shared<SearchOp>();
    const KTSearchCallback callback = request->callback;
    void* context = request->context;
    op->result = [callback, context](const sim::DevicePtr& device) {
        SearchDevRsp record;
        device->withState([&](sim::DeviceState& s) {
            sim::fillSearchRecord(s, &record, false);
            return 0;
        });
        callback(&record, context);
    };
    op->end = [callback, context] { callback(nullptr, context); };
    const int handle = addOperation(op);
    op->finished = [handle] {
        std::lock_guard<std::mutex> lock(lib().mutex);
        lib().operations.erase(handle);
    };
    runSearch(op, inRange, kPointSearchWindowMs);
    return 1;
}

int KTNetExportBackupNew(int handle, const KTNetExportReq* request)
{
    sim::DevicePtr device;
    const auto conn = request ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetExport;
    r.user = conn->user;
    const sim::SdkReply reply = runCommand(device, r);
    if (reply.result && request->callback && reply.block.size() >= 40) {
        const KTNetExportCallback callback = request->callback;
        void* context = request->context;
        auto block = std::make_shared<std::vector<uint8_t>>(reply.block);
        std::shared_ptr<Operation> op = conn;
        Runner::instance().post(0, [op, callback, context, block] {
            through(op->gate, [&] {
                callback(reinterpret_cast<const char*>(block->data()), int(block->size() - 40), context);
            });
        });
    }
    return reply.result;
}

int KTNetRemoteParamImportNew(int handle, const KTNetParamImportRecord* record)
{
    sim::DevicePtr device;
    const auto conn = record ? liveConnection(handle, &device) : nullptr;
    if (!conn)
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetImport;
    r.in = record;
    r.inSize = sizeof *record;
    r.user = conn->user;
    return runCommand(device, r).result;
}

int KTNetStartSavePasword(const SavePasswordRequest* request)
{
    if (!request || !request->address || !initialised())
        return 0;
    const std::string ip = request->address;
    if (!sim::isLoopbackAddress(ip))
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    const sim::DevicePtr device = fleet ? fleet->findByIp(ip) : nullptr;
    if (!device || !device->withState([](sim::DeviceState& s) { return s.online && (s.roads & sim::RoadNetSdk) != 0; }))
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetSavePassword;
    r.text = fieldText(request->password, sizeof request->password);
    r.number = int(request->port);
    const sim::SdkReply reply = runCommand(device, r);
    if (!reply.result)
        return 0;
    auto op = std::make_shared<Operation>();
    const int handle = addOperation(op);
    if (request->callback) {
        const KTNetSavePasswordCallback callback = request->callback;
        void* context = request->context;
        scheduleEvents(op, reply.events, [callback, context](sim::SdkEvent event) { callback(event.code, context); });
    }
    return handle;
}

} // extern "C"
