// The network SDK stand-in: connections, searches and parameter commands over the
// current simulated fleet.
#include "KTNet.h"

#include "SdkCommands.h"
#include "SearchRecords.h"
#include "StandIn.h"

#include <cstring>

using namespace standin;

namespace {

// How long a LAN search stays open before the closing null record; the point-to-point search below
// gets a longer window.
constexpr int kLanSearchWindowMs = 3000;
constexpr int kPointSearchWindowMs = 5000;

// Adds the message callback to the shared connection record. It is copied from the request in
// KTNetConnectionStartEx.
struct NetConnection : Connection {
    KTNetMessageCallback messageCallback = nullptr;
};

// Every entry point shares this one library. C++ builds the function-local static once, on the
// first call, even when several threads make that call together.
ConnectionLibrary& lib()
{
    static ConnectionLibrary* l = new ConnectionLibrary;   // never destroyed: callbacks may run at exit
    return *l;
}

// A search answered with network SDK records, ended by a null record.
int startSearch(KTSearchCallback callback, void* context, const std::vector<sim::DevicePtr>& devices, int windowMs)
{
    // Each found device is answered through result with a variant. The record lives on this
    // lambda's stack, so the pointer the caller gets is valid only during its callback.
    auto op = std::make_shared<SearchOp>();
    op->result = [callback, context](const sim::DevicePtr& device, int variant) {
        SearchDevRsp record;
        const bool up = answerWhileOnline(device, [&](const sim::DeviceState& s) {
            sim::answerAs(s, variant, [&](const sim::DeviceState& a) {
                sim::fillSearchRecord(a, &record, false);
                return 0;
            });
        });
        // A device that went offline during the search window is skipped; no record and no error
        // is reported for it.
        if (up)
            callback(&record, context);
    };
    // The null record tells the caller that the search is over.
    op->end = [callback, context] { callback(nullptr, context); };
    lib().startSearch(op, devices, windowMs);
    // Always 1: devices arrive later on runner threads, so an empty search still succeeds and then
    // ends with only the null record.
    return 1;
}

// Delivers the later events of a command through an operation's gate, in order: each
// is handed to the runner once the one before it was delivered, so that no callback
// overtakes an earlier one on another runner thread (a progress report after the result).
template <class Deliver>
void deliverFrom(const std::shared_ptr<Operation>& op, const std::shared_ptr<const std::vector<sim::SdkEvent>>& events,
                 std::size_t index, Deliver deliver)
{
    // The chain ends after the last event.
    if (index >= events->size())
        return;
    // Each delay counts from when the previous event was delivered, because each step posts the
    // next. Delays of 100 and 200 put the second event about 300 ms after the command. A negative
    // delay is clamped to 0.
    Runner::instance().post(std::max(0, (*events)[index].delayMs), [op, events, index, deliver] {
        // If through reports false, the next event is never posted and the rest of the list is
        // dropped.
        if (through(op->gate, [&] { deliver((*events)[index]); }))
            deliverFrom(op, events, index + 1, deliver);
    });
}

template <class Deliver>
void scheduleEvents(const std::shared_ptr<Operation>& op, const std::vector<sim::SdkEvent>& events, Deliver deliver)
{
    // The event list is copied once into shared storage, so every posted step reads the same list.
    deliverFrom(op, std::make_shared<const std::vector<sim::SdkEvent>>(events), 0, deliver);
}

// Matches the upgrade callback's contract. An event without data bytes passes its number cast to a
// pointer. Otherwise the pointer points into the event copy that the deliver lambda received by
// value, so it is valid only during the callback.
void* eventPointer(sim::SdkEvent& event)
{
    return event.data.empty() ? reinterpret_cast<void*>(static_cast<intptr_t>(event.number)) : event.data.data();
}

} // namespace

extern "C" {

int KTNetInit(void)
{
    lib().init();
    return 1;
}

// The encryption flag is ignored; the result only reports whether KTNetInit has run.
int KTNetSetEncription(int)
{
    return lib().isInitialised() ? 1 : 0;
}

int KTNetRelease(void)
{
    lib().release();
    return 1;
}

// A null request fails with 0. The callbacks and context are stored before open, so the status
// callback can fire as soon as the connection attempt starts.
int KTNetConnectionStartEx(const KTNetConnectReq* request)
{
    if (!request)
        return 0;
    auto conn = std::make_shared<NetConnection>();
    conn->statusCallback = request->statusCallback;
    conn->messageCallback = request->messageCallback;
    conn->context = request->context;
    // Returns the new connection handle, or 0 from open.
    return lib().open(conn, request->ip, request->user, request->password, request->port, sim::RoadNetSdk, false);
}

// A null pointer fails; the handle itself is not cleared here.
int KTNetConnectionStop(int* handle)
{
    return handle && lib().closeConnection(*handle) ? 1 : 0;
}

int KTNetGetDevInfo(int handle, void* buffer, int size)
{
    // A buffer smaller than the 1232-byte block is refused. A larger one gets only 1232 bytes
    // written, and the rest is left untouched.
    if (!buffer || size < int(sizeof(KTNetDevInfo)))
        return 0;
    const Command c = lib().command(handle, sim::SdkCall::NetQuery);   // for its device: no command runs
    if (!c.conn)
        return 0;
    // Waits for the device's latency before reading its state, so the call blocks like a real
    // query.
    waitLatency(c.device);
    KTNetDevInfo info;
    c.device->withState([&](sim::DeviceState& s) {
        sim::fillDeviceInfo(s, &info);
        return 0;
    });
    std::memcpy(buffer, &info, sizeof info);
    return 1;
}

int KTNetQueryParam(int handle, const KTNetQueryParamReq* request)
{
    if (!request)
        return 0;
    Command c = lib().command(handle, sim::SdkCall::NetQuery);
    if (!c.conn)
        return 0;
    c.request.command = request->command;
    c.request.in = request->input;
    // runCommand completes before the callbacks below, so they run on the caller's thread before
    // this function returns.
    const sim::SdkReply reply = runCommand(c.device, c.request);
    if (!reply.result)
        return 0;
    // Blocks handed out are exactly the sizes the caller declared, so it never reads past them.
    if (request->headerCallback && request->headerSize > 0) {
        // For example, with headerSize 64 and a 40-byte reply header, 40 bytes are copied and 24
        // stay zero. A 100-byte reply is cut to 64.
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
    return request ? lib().run(handle, sim::SdkCall::NetQueryEx, [request](sim::SdkRequest& r) {
        // The third argument is true for this query and false in KTNetSetParamEx; the request's
        // flag travels in number.
        fillParamEx(r, request, true);
        r.number = request->flag;
    }) : 0;
}

int KTNetSetParam(int handle, const KTNetSetParamReq* request)
{
    // Both forms pass straight through: list form sets records and count, block form sets block.
    return request ? lib().run(handle, sim::SdkCall::NetSet, [request](sim::SdkRequest& r) {
        r.command = request->command;
        r.in = request->block;
        r.records = request->records;
        r.recordCount = request->count;
    }) : 0;
}

int KTNetSetParamEx(int handle, const KTNetParamExReq* request)
{
    return request ? lib().run(handle, sim::SdkCall::NetSetEx, [request](sim::SdkRequest& r) {
        fillParamEx(r, request, false);
        r.number = request->flag;
    }) : 0;
}

// Works without a connection handle: the device is found by its MAC across the current fleet.
int KTNetSetNewDevInfoEx(const KTNetNewDevInfo* request)
{
    if (!request || !lib().isInitialised())
        return 0;
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", request->newIp[0], request->newIp[1], request->newIp[2], request->newIp[3]);
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    const std::string mac = fieldText(request->mac, sizeof request->mac);
    // The call is recorded before any check, so refused changes are recorded too.
    if (fleet)
        fleet->noteAddressedCall(sim::Fleet::AddressedBy::NetworkChangeMac, mac);
    // A device never moves outside the loopback network: the change is refused.
    if (!sim::isLoopbackAddress(ip))
        return 0;
    const sim::DevicePtr device = fleet ? fleet->findByMac(mac) : nullptr;
    // The device must be online and reachable through the network SDK.
    if (!device || !device->withState([](sim::DeviceState& s) { return s.online && (s.roads & sim::RoadNetSdk) != 0; }))
        return 0;
    sim::SdkRequest r;
    r.call = sim::SdkCall::NetNewDevInfo;
    r.in = request;
    r.inSize = sizeof *request;
    // The command gets the whole record plus the new address as text and the user name from the
    // record.
    r.text = ip;
    r.user = fieldText(request->user, sizeof request->user);
    return runCommand(device, r).result;
}

int KTNetPTZControl(int handle, int command, const KTNetPtzParam* param)
{
    // A null param is allowed and is sent with inSize 0.
    return lib().run(handle, sim::SdkCall::NetPtz, [command, param](sim::SdkRequest& r) {
        r.command = command;
        r.in = param;
        r.inSize = param ? sizeof *param : 0;
    });
}

int KTNetRemoteTest(int handle, const RemoteTestRequest* request)
{
    if (!request)
        return 0;
    Command c = lib().command(handle, sim::SdkCall::NetRemoteTest);
    if (!c.conn)
        return 0;
    c.request.command = request->command;
    const sim::SdkReply reply = runCommand(c.device, c.request);
    // No callback is scheduled when the command fails. Events go through the connection's own
    // operation gate.
    if (reply.result && request->callback) {
        const KTNetRemoteTestCallback callback = request->callback;
        void* context = request->context;
        const int command = request->command;
        scheduleEvents(c.conn, reply.events, [callback, context, command](sim::SdkEvent event) {
            callback(command, event.code, eventPointer(event), context);
        });
    }
    return reply.result;
}

int KTNetStartRemoteUpgrade(int handle, const KTNetUpgradeReq* request)
{
    if (!request)
        return 0;
    Command c = lib().command(handle, sim::SdkCall::NetUpgrade);
    if (!c.conn)
        return 0;
    c.request.text = request->filePath ? request->filePath : "";
    c.request.number = request->type;
    const sim::SdkReply reply = runCommand(c.device, c.request);
    if (!reply.result)
        return 0;
    // The upgrade gets its own operation and handle, separate from the connection.
    // KTNetStopRemoteUpgrade closes this operation, not the connection.
    auto op = std::make_shared<Operation>();
    const int upgradeHandle = lib().addOperation(op);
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
    // Returns 1 for any non-null pointer, whether or not the handle is known. The handle is not
    // zeroed here.
    if (!upgradeHandle)
        return 0;
    lib().closeOperation(*upgradeHandle);
    return 1;
}

int KTNetSearchDev(const KTNetSearchReq* request)
{
    if (!request || !request->callback || !lib().isInitialised())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    // Searches every device in the current fleet that offers the network SDK.
    return startSearch(request->callback, request->context, devicesOnRoad(fleet, sim::RoadNetSdk), kLanSearchWindowMs);
}

int KTNetSearchDevPoint2Point(const KTNetP2PSearchReq* request)
{
    if (!request || !request->callback || !lib().isInitialised())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    // The range bounds are read as fixed 16-byte fields, so an unterminated address still stays
    // within its field.
    const std::vector<sim::DevicePtr> inRange = devicesInRange(fleet, sim::RoadNetSdk,
        fieldText(request->startIp, sizeof request->startIp), fieldText(request->stopIp, sizeof request->stopIp));
    return startSearch(request->callback, request->context, inRange, kPointSearchWindowMs);
}

int KTNetExportBackupNew(int handle, const KTNetExportReq* request)
{
    if (!request)
        return 0;
    Command c = lib().command(handle, sim::SdkCall::NetExport);
    if (!c.conn)
        return 0;
    const sim::SdkReply reply = runCommand(c.device, c.request);
    // No callback comes for a block shorter than 40 bytes. The length passed leaves out the
    // 40-byte prefix: a 1040-byte block reports 1000. The pointer is the block's start.
    if (reply.result && request->callback && reply.block.size() >= 40) {
        const KTNetExportCallback callback = request->callback;
        void* context = request->context;
        // The block is copied into shared storage because it is delivered on a runner thread after
        // this function has returned, unlike the query callbacks.
        auto block = std::make_shared<std::vector<uint8_t>>(reply.block);
        std::shared_ptr<Operation> op = c.conn;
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
    return record ? lib().run(handle, sim::SdkCall::NetImport, [record](sim::SdkRequest& r) {
        // Passes the whole 393,256-byte record.
        r.in = record;
        r.inSize = sizeof *record;
    }) : 0;
}

int KTNetStartSavePasword(const SavePasswordRequest* request)
{
    // Needs no connection: the device is found by its address, which must be on the loopback
    // network.
    if (!request || !request->address || !lib().isInitialised())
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
    // The password is read as a fixed 256-byte field; the port travels in number.
    r.text = fieldText(request->password, sizeof request->password);
    r.number = int(request->port);
    const sim::SdkReply reply = runCommand(device, r);
    if (!reply.result)
        return 0;
    // A save handle for this operation. The outcome arrives through the callback: 101 when the
    // password was saved.
    auto op = std::make_shared<Operation>();
    const int handle = lib().addOperation(op);
    if (request->callback) {
        const KTNetSavePasswordCallback callback = request->callback;
        void* context = request->context;
        scheduleEvents(op, reply.events, [callback, context](sim::SdkEvent event) { callback(event.code, context); });
    }
    return handle;
}

} // extern "C"
