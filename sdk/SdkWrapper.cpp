// The SDK wrapper stand-in: logins over the devices' JSON API (real HTTP/HTTPS on the
// fleet's event loop), multi-device searches and the point-to-point search.
#include "KTSDKWrapper.h"

#include "ApiRoutes.h"
#include "Crypto.h"
#include "SdkCommands.h"
#include "SearchRecords.h"
#include "StandIn.h"

#include <json/value.h>

#include <algorithm>

using namespace standin;

namespace {

// Applied to each of the two login requests on its own, so a full login may take up to twice this
// long.
constexpr int kLoginTimeoutMs = 10000;
constexpr int kPointSearchWindowMs = 5000;

// A pending login: closing its gate suppresses any reply not yet delivered.
struct LoginOp : Operation {
    kt_login_reply_callback reply = nullptr;
    void* context = nullptr;
};

// login holds the latest pending login so that a new login, a logout or a destroy can cut it off.
// type is written from the fleet's callback and read by kt_get_device_type without the mutex.
struct WrapperDevice {
    std::shared_ptr<LoginOp> login;
    std::atomic<int64_t> type{0};
};

// Operations: searches, activations, updates.
struct WrapperLibrary : OperationTable {
    // Device handles come from nextHandle, as operation handles do, so the two tables never share
    // a number.
    Table<WrapperDevice> devices;
};

WrapperLibrary& lib()
{
    static WrapperLibrary* l = new WrapperLibrary;   // never destroyed: callbacks may run at exit
    return *l;
}

// Members read without exceptions whatever their JSON type.
std::string textOf(const Json::Value& v)
{
    // Any non-string member, including a missing one, reads as empty text.
    return v.isString() ? v.asString() : std::string();
}

int intOf(const Json::Value& v, int fallback)
{
    // A quoted number is not an int: "port": "80" yields the fallback 0, which kt_device_login_ex
    // then rejects.
    return v.isInt() ? v.asInt() : fallback;
}

std::shared_ptr<WrapperDevice> findDevice(int handle)
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    const auto it = lib().devices.find(handle);
    return it == lib().devices.end() ? nullptr : it->second;
}

int stopOperation(int handle)
{
    // Returns 0 on success and -1 for an unknown or already finished handle, not the 1 or 0 used
    // by the start calls.
    return lib().closeOperation(handle) ? 0 : -1;
}

// Builds {"status": status, "info": info}; failure replies therefore carry "info": {}.
std::string replyText(const std::string& status, const Json::Value& info = Json::Value(Json::objectValue))
{
    Json::Value v;
    v["status"] = status;
    v["info"] = info;
    return sim::toJsonText(v);
}

// Posting takes the callback off the fleet's event loop. The gate is checked when the task runs,
// so a logout or newer login that lands between the answer and the delivery suppresses the reply.
void deliverLogin(const std::shared_ptr<LoginOp>& op, const std::string& text)
{
    // Hand-over from the fleet's event loop to the stand-in's own threads.
    Runner::instance().post(0, [op, text] {
        through(op->gate, [&] {
            if (op->reply)
                op->reply(text.c_str(), op->context);
        });
    });
}

// Status 0 means no HTTP answer came, which maps to "close". For example, a 401 whose body is
// {"error_code":"login_locked"} maps to "login_failed_or_block", while an unparsable body maps to
// "error".
std::string loginFailureStatus(const sim::HttpResult& result)
{
    if (result.status == 0)
        return "close";
    Json::Value v;
    if (!sim::parseJsonText(result.body, &v) || !v.isObject())
        return "error";
    const std::string code = textOf(sim::jsonMember(v, "error_code"));
    if (code == "login_failed" || code == "login_locked" || code == "not_activated")
        return "login_failed_or_block";
    return "error";
}

struct LoginTarget {
    sim::FleetPtr fleet;
    std::string ip;
    int port = 0;
    bool https = false;
    std::string user;
    std::string password;
};

// The body wraps the step's data as {"version":"1.0","data":data}. Both login steps go to the same
// path.
sim::HttpCall loginCall(const LoginTarget& t, const Json::Value& data)
{
    sim::HttpCall call;
    call.ip = t.ip;
    call.port = t.port;
    call.https = t.https;
    // Names its login server over TLS, as a library may (a device with the
    // behaviour wrapperLoginOtherKey answers it with its other side).
    if (t.https)
        call.serverName = sim::kWrapperLoginServerName;
    call.path = "/API/Web/Login";
    call.headers = {{"Content-Type", "application/json"}};
    Json::Value body;
    body["version"] = "1.0";
    body["data"] = data;
    call.body = sim::toJsonText(body);
    call.timeoutMs = kLoginTimeoutMs;
    return call;
}

void loginStep2(const LoginTarget& t, const std::shared_ptr<LoginOp>& op, const std::shared_ptr<WrapperDevice>& dev,
                const std::string& nonce)
{
    Json::Value data;
    data["username"] = t.user;
    data["nonce"] = nonce;
    // The proof is base64 of HMAC-SHA256 keyed with the password over the nonce followed by the
    // user: with nonce "n1" and user "admin" the message is "n1admin".
    data["proof"] = sim::crypto::base64Encode(sim::crypto::hmacSha256(t.password, nonce + t.user));
    t.fleet->httpCall(loginCall(t, data), [t, op, dev](sim::HttpResult result) {
        Json::Value v;
        if (result.status != 200 || !sim::parseJsonText(result.body, &v) || !v.isObject()
            || textOf(sim::jsonMember(v, "result")) != "success")
            return deliverLogin(op, replyText(loginFailureStatus(result)));
        std::string cookie;
        // The last cookie starting with "session=" wins, cut at its first ';': "session=ab;
        // Path=/" gives "session=ab". Without one, the cookie is empty.
        for (const std::string& c : result.setCookies)
            if (c.compare(0, 8, "session=") == 0)
                cookie = c.substr(0, c.find(';'));
        const Json::Value& d = sim::jsonMember(v, "data");
        // A missing or non-integral device_type resets the type to 0.
        dev->type = sim::jsonMember(d, "device_type").isIntegral() ? sim::jsonMember(d, "device_type").asInt64() : 0;
        Json::Value info;
        info["cookie"] = cookie;
        info["token"] = textOf(sim::jsonMember(d, "token"));
        info["is_https"] = t.https;
        info["port"] = t.port;
        deliverLogin(op, replyText("success", info));
    });
}

// A search answered with one JSON text per device, ended by a null text.
int startSearch(kt_result_callback callback, void* context, const std::vector<sim::DevicePtr>& devices, int windowMs,
                Json::Value (*answer)(const sim::DeviceState&))
{
    auto op = std::make_shared<SearchOp>();
    // An answer is dropped when the device is no longer online. The text lives only for the call,
    // so the callback must copy it to keep it.
    op->result = [callback, context, answer](const sim::DevicePtr& device, int variant) {
        Json::Value v;
        if (!answerWhileOnline(device, [&](const sim::DeviceState& s) { v = sim::answerAs(s, variant, answer); }))
            return;
        const std::string text = sim::toJsonText(v);
        callback(text.c_str(), context);
    };
    op->end = [callback, context] { callback(nullptr, context); };
    // Once the search ends, its finished hook removes the handle, so a later stop on it returns
    // -1.
    return lib().startSearch(op, devices, windowMs);
}

// Results come from the fleet's handler for this kind, each posted after the running sum of its
// delays: delays 100, 0 and 200 arrive at 100, 100 and 300 ms, and a negative delay counts as 0.
// No null end call is made, and the handle stays in the table until it is stopped.
int startMulti(sim::WrapperMulti kind, const char* request, kt_result_callback callback, void* context)
{
    if (!request || !callback)
        return 0;
    const sim::WrapperHandler handler = sim::findWrapperMulti(kind);
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    if (!handler || !fleet)
        return 0;
    auto op = std::make_shared<Operation>();
    // The handle is returned before the handler runs, so a stop issued before the posted task runs
    // prevents the handler from running at all.
    const int handle = lib().addOperation(op);
    const std::string text = request;
    Runner::instance().post(0, [op, handler, fleet, text, callback, context] {
        if (op->gate.isClosed())
            return;
        const std::vector<sim::WrapperResult> results = handler(*fleet, text);
        int at = 0;
        for (const sim::WrapperResult& r : results) {
            at += std::max(0, r.delayMs);
            Runner::instance().post(at, [op, json = r.json, callback, context] {
                through(op->gate, [&] { callback(json.c_str(), context); });
            });
        }
    });
    return handle;
}

} // namespace

extern "C" {

int kt_create_device(void)
{
    // Only makes sure a fleet exists; the device entry contacts nothing until a login.
    sim::Fleet::currentOrDefault();
    const int handle = nextHandle();
    std::lock_guard<std::mutex> lock(lib().mutex);
    lib().devices[handle] = std::make_shared<WrapperDevice>();
    return handle;
}

// Returns 0 once the first request is under way; the outcome arrives only through replyCallback.
// -1 means nothing was sent.
int kt_device_login_ex(const KtLoginRequest* request)
{
    if (!request || !request->loginJson || !request->replyCallback)
        return -1;
    const std::shared_ptr<WrapperDevice> dev = findDevice(request->deviceHandle);
    if (!dev)
        return -1;
    Json::Value login;
    if (!sim::parseJsonText(request->loginJson, &login) || !login.isObject())
        return -1;
    LoginTarget t;
    t.ip = textOf(sim::jsonMember(login, "ip or id"));
    t.user = textOf(sim::jsonMember(login, "user"));
    t.password = textOf(sim::jsonMember(login, "password"));
    t.port = intOf(sim::jsonMember(login, "port"), 0);
    if (!sim::isLoopbackAddress(t.ip) || t.port < 1 || t.port > 65535 || t.user.empty())
        return -1;   // nothing is ever sent beyond the loopback network
    t.fleet = sim::Fleet::currentOrDefault();
    if (!t.fleet)
        return -1;
    // "protocol": "auto": the scheme the device announced in its search answer.
    if (const sim::DevicePtr device = t.fleet->findByIp(t.ip))
        t.https = device->withState([](sim::DeviceState& s) { return s.https; });

    auto op = std::make_shared<LoginOp>();
    op->reply = request->replyCallback;
    op->context = request->context;
    std::shared_ptr<LoginOp> previous;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        // The previous login is swapped out under the mutex but closed after it. Closing waits for
        // any of its replies still running, and doing so outside the lock keeps other calls from
        // waiting on that.
        previous = std::move(dev->login);
        dev->login = op;
    }
    if (previous)
        previous->gate.close();   // a new login replaces the one still pending

    Json::Value data;
    data["username"] = t.user;
    // Step one sends only the username; its success answer carries the nonce that step two proves.
    t.fleet->httpCall(loginCall(t, data), [t, op, dev](sim::HttpResult result) {
        Json::Value v;
        if (result.status != 200 || !sim::parseJsonText(result.body, &v) || !v.isObject()
            || textOf(sim::jsonMember(v, "result")) != "success")
            return deliverLogin(op, replyText(loginFailureStatus(result)));
        // A login replaced or logged out between the steps sends no second request.
        if (op->gate.isClosed())
            return;
        loginStep2(t, op, dev, textOf(sim::jsonMember(sim::jsonMember(v, "data"), "nonce")));
    });
    return 0;
}

int64_t kt_get_device_type(int deviceHandle)
{
    const auto dev = findDevice(deviceHandle);
    // Stays 0 for an unknown handle or until a login on this device succeeds.
    return dev ? int64_t(dev->type) : 0;
}

// Cuts off only the pending reply; the device entry and its last type remain.
int kt_device_logout(int deviceHandle)
{
    const auto dev = findDevice(deviceHandle);
    if (!dev)
        return -1;
    std::shared_ptr<LoginOp> login;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        login = std::move(dev->login);
    }
    if (login)
        login->gate.close();
    return 0;
}

int kt_destroy_device(int deviceHandle)
{
    std::shared_ptr<WrapperDevice> dev;
    std::shared_ptr<LoginOp> login;
    {
        std::lock_guard<std::mutex> lock(lib().mutex);
        const auto it = lib().devices.find(deviceHandle);
        if (it == lib().devices.end())
            return -1;
        dev = it->second;
        login = std::move(dev->login);
        lib().devices.erase(it);
    }
    if (login)
        login->gate.close();
    return 0;
}

int kt_start_multi_search(const char* request, kt_result_callback callback, void* context)
{
    if (!request || !callback)
        return 0;
    Json::Value req;
    if (!sim::parseJsonText(request, &req) || !req.isObject())
        return 0;
    // Defaults to 3000 ms and is clamped to 100..30000: 50 becomes 100, 60000 becomes 30000, and a
    // quoted value falls back to 3000.
    int window = intOf(sim::jsonMember(req, "timeout"), 3000);
    window = std::max(100, std::min(window, 30000));
    // Filtering applies only when "must understand" is boolean true. Then only devices whose oem
    // appears in "manufactures" answer; with no list, no device answers, and the search ends at
    // once with a null text.
    const bool filtered = sim::jsonMember(req, "must understand").isBool() && sim::jsonMember(req, "must understand").asBool();
    std::vector<std::string> vendors;
    const Json::Value& list = sim::jsonMember(req, "manufactures");
    if (list.isArray())
        for (const Json::Value& v : list)
            if (v.isString())
                vendors.push_back(v.asString());
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    std::vector<sim::DevicePtr> answering;
    for (const sim::DevicePtr& d : devicesOnRoad(fleet, sim::RoadWrapper)) {
        const std::string oem = d->withState([](sim::DeviceState& s) { return s.oem; });
        if (!filtered || std::find(vendors.begin(), vendors.end(), oem) != vendors.end())
            answering.push_back(d);
    }
    return startSearch(callback, context, answering, window, sim::multiSearchAnswer);
}

int kt_stop_multi_search(int handle)
{
    return stopOperation(handle);
}

int kt_start_multi_activate(const char* request, kt_result_callback callback, void* context)
{
    return startMulti(sim::WrapperMulti::Activate, request, callback, context);
}

int kt_stop_multi_activate(int handle)
{
    return stopOperation(handle);
}

int kt_start_multi_update(const char* request, kt_result_callback callback, void* context)
{
    return startMulti(sim::WrapperMulti::Update, request, callback, context);
}

int kt_stop_multi_update(int handle)
{
    return stopOperation(handle);
}

int kt_search_device(const char* request, kt_result_callback callback, void* context)
{
    if (!request || !callback)
        return 0;
    Json::Value req;
    if (!sim::parseJsonText(request, &req) || !req.isObject())
        return 0;
    const sim::FleetPtr fleet = sim::Fleet::currentOrDefault();
    // Bounds that do not parse as IPv4 give an empty list, so the search ends at once.
    const std::vector<sim::DevicePtr> inRange = devicesInRange(fleet, sim::RoadWrapper,
        textOf(sim::jsonMember(req, "start ip")), textOf(sim::jsonMember(req, "stop ip")));
    return startSearch(callback, context, inRange, kPointSearchWindowMs, sim::pointSearchAnswer);
}

} // extern "C"
