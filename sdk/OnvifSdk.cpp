// The ONVIF SDK stand-in: discovery, connections and the network record over the
// current simulated fleet.
#include "KTOnvifs.h"

#include "SdkCommands.h"
#include "SearchRecords.h"
#include "StandIn.h"

using namespace standin;

namespace {

// OnvifLibrary adds only the probe window to the shared connection library. The window is read
// under the mutex when a search starts, so a new value applies only to searches started
// afterwards.
struct OnvifLibrary : ConnectionLibrary {
    int probeTimeoutMs = 2000;   // guarded by the mutex
};

OnvifLibrary& lib()
{
    static OnvifLibrary* l = new OnvifLibrary;   // never destroyed: callbacks may run at exit
    return *l;
}

} // namespace

extern "C" {

int KTOnvifInit(void)
{
    lib().init();
    return 1;
}

int KTOnvifSetSearchTimeout(int probeTimeout, int, int)
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    if (!lib().initialised)
        return 0;
    // Only whole seconds from 1 to 60 are taken: 5 becomes a 5000 ms window, while 0 or 61 leaves
    // the previous window in place. The other two arguments are ignored, and the call still
    // returns 1 once the library is initialised.
    if (probeTimeout > 0 && probeTimeout <= 60)
        lib().probeTimeoutMs = probeTimeout * 1000;
    return 1;   // the extended query is available
}

int KTOnvifRelease(void)
{
    lib().release();
    return 1;
}

int KTOnvifConnectionStart(const KTOnvifConnectReq* request)
{
    if (!request)
        return 0;
    auto conn = std::make_shared<Connection>();
    conn->statusCallback = request->statusCallback;
    conn->context = request->context;
    // The final true marks the port as the web port, so evaluateConnection compares it with the
    // device's webPort rather than its mediaPort.
    return lib().open(conn, request->ip, request->user, request->password, request->port, sim::RoadOnvif, true);
}

int KTOnvifConnectionStop(int* handle)
{
    return handle && lib().closeConnection(*handle) ? 1 : 0;
}

int KTOnvifQueryParamEx(int handle, const KTNetParamExReq* request)
{
    // Passing true gives request->data to the command as its output buffer, sized by
    // request->size.
    return request ? lib().run(handle, sim::SdkCall::OnvifQuery, [request](sim::SdkRequest& r) {
        fillParamEx(r, request, true);
    }) : 0;
}

int KTOnvifSetParam(int handle, const KTOnvifSetParamReq* request)
{
    return request ? lib().run(handle, sim::SdkCall::OnvifSet, [request](sim::SdkRequest& r) {
        r.command = request->command;
        r.in = request->data;
    }) : 0;
}

int KTOnvifSearchDevStart(const KTNetSearchReq* request)
{
    if (!request || !request->callback || !lib().isInitialised())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    auto op = std::make_shared<SearchOp>();
    const KTSearchCallback callback = request->callback;
    void* context = request->context;
    // A record reaches the caller only when answerWhileOnline reports the device up. The variant
    // picks which of a flooding device's answers is filled in.
    op->result = [callback, context](const sim::DevicePtr& device, int variant) {
        SearchDevRsp record;
        const bool up = answerWhileOnline(device, [&](const sim::DeviceState& s) {
            sim::answerAs(s, variant, [&](const sim::DeviceState& a) {
                sim::fillOnvifSearchRecord(a, &record);
                return 0;
            });
        });
        if (up)
            callback(&record, context);
    };
    // The search's end is signalled to the same callback with a null record.
    op->end = [callback, context] { callback(nullptr, context); };
    const int handle = nextHandle();
    int window = 0;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        // No finished hook is set here, unlike OperationTable::startSearch, so the entry leaves
        // the table only through KTOnvifSearchDevStop or release.
        lib().operations[handle] = op;
        window = lib().probeTimeoutMs;
    }
    // The handle stays valid until stopped, as the caller stops every search it started.
    runSearch(op, devicesOnRoad(fleet, sim::RoadOnvif), window);
    return handle;
}

int KTOnvifSearchDevStop(int* handle)
{
    return handle && lib().closeOperation(*handle) ? 1 : 0;
}

} // extern "C"
