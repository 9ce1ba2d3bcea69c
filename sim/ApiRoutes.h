// The device JSON API: a registry of paths served by every simulated device.
//
// A later operation adds its device side in a file of its own under sim/, with a static
// registrar (the sim library is linked whole, so the registrar always runs):
//
//   static sim::ApiRegistrar reboot("/API/Maintenance/DeviceReboot/Set", [](sim::ApiContext& c) {
//       if (!sim::checkSecondaryAuth(c))
//           return sim::ApiReply::error("secondary_authentication_failed");
//       c.reply.after = [dev = c.device.shared_from_this()] { dev->goOffline(20000); };
//       return sim::ApiReply::success();
//   });
//
// Handlers run on the fleet's event loop with the device's state locked (c.state): keep
// them short, and put anything that calls Device or Fleet functions (going offline,
// moving) into ApiReply::after, which runs once the reply is sent, without the lock.
//
// Access::Session (the default) routes are served only to a request whose Cookie header
// carries a session cookie of this device and whose X-csrftoken header matches that
// session's token; anything else gets HTTP 401 and {"result":"error","error_code":"not_login"}.
// Every answered request gets HTTP status 200; "result" says "success" or "error".
#pragma once

#include "DeviceState.h"

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Device;

struct ApiRequest {
    std::string method;                        // "POST", "GET"
    std::string path;                          // without the query
    std::string query;
    std::map<std::string, std::string> headers;// names in lower case
    std::string body;                          // empty on a streamed route (below)
    std::size_t bodySize = 0;                  // bytes of the body as received
    std::string bodyHead;                      // its first bytes (at most 1024), also on a streamed route
    Json::Value json;                          // the body parsed, when it is JSON
    bool jsonOk = false;
    bool https = false;
    int localPort = 0;
    bool otherSide = false;                    // came over the other key of behaviour wrapperLoginOtherKey
};

struct ApiReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::function<void()> after;               // runs after the reply was sent, unlocked
    bool drop = false;                         // close the connection without any reply
    bool cutAfterHeader = false;               // send the status line and headers, then close before the body

    static ApiReply json(const Json::Value& value, int status = 200);
    // {"result":"success","data":data}
    static ApiReply success(const Json::Value& data = Json::Value(Json::objectValue));
    // {"result":"error","error_code":code}
    static ApiReply error(const std::string& code, int status = 200);
};

struct ApiContext {
    Device& device;
    DeviceState& state;                        // locked for the handler's run
    const ApiRequest& request;
    const ApiSession* session;                 // null on public routes
    std::string cookie;                        // the session cookie value (empty on public routes)
};

using ApiHandler = std::function<ApiReply(ApiContext&)>;

enum class Access { Session, Public };

// How a route takes its request body: Whole keeps it in ApiRequest::body; Streamed reads
// it in pieces without keeping it (firmware uploads: only its size and first bytes are
// kept), at the device's upload rate and with its upload drop knob.
enum class BodyMode { Whole, Streamed };

// Adds or replaces the handler of a path (exact match, case-sensitive).
void registerApiRoute(const std::string& path, ApiHandler handler, Access access = Access::Session,
                      BodyMode body = BodyMode::Whole);
// Whether a path's body is streamed.
bool isStreamedRoute(const std::string& path);

struct ApiRegistrar {
    ApiRegistrar(const std::string& path, ApiHandler handler, Access access = Access::Session,
                 BodyMode body = BodyMode::Whole)
    {
        registerApiRoute(path, std::move(handler), access, body);
    }
};

// Checks data.base_secondary_authentication {cipher, seq} of the request body against the
// salt handed out under that seq, with the session user's password (constant-time).
bool checkSecondaryAuth(ApiContext& context);
// Opens data...base_enc_password {seq, cipher, peer_key}: the new password in the clear.
bool openEncPassword(ApiContext& context, const Json::Value& envelope, std::string* password);

// Knob params "successStatus" (an int): a maintenance request (reset, reboot) is
// answered "success" under that HTTP status and not carried out. True (and the
// reply filled) when the knob is set.
bool forcedSuccessStatus(const DeviceState& state, ApiReply* reply);

// Serves one request for a device (used by the fleet's HTTP servers and by tests).
ApiReply dispatchApi(Device& device, const ApiRequest& request);

// value[key] when value is an object holding key, else a null value (never throws).
const Json::Value& jsonMember(const Json::Value& value, const char* key);

// Compact JSON text, as the devices write it.
std::string toJsonText(const Json::Value& value);
bool parseJsonText(const std::string& text, Json::Value* value);

} // namespace sim
