/*
 * Serves the simulated devices' JSON API. A process-wide registry maps exact paths to a handler,
 * an access level and a body mode. dispatchApi copies the route out of the registry, parses the
 * body, then runs the handler with the device's state locked, after checking the session cookie
 * and X-csrftoken header on Session routes. Sessions come from the two-step nonce and HMAC login.
 * Trans keys issued by transKey (salts and X25519 key pairs) back checkSecondaryAuth and
 * openEncPassword. Behaviour knobs in the state can make a reply drop the connection, be cut short
 * or be padded.
 */
#include "ApiRoutes.h"

#include "Crypto.h"
#include "Device.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace sim {

namespace {

// Copied out of the registry by dispatchApi, so a handler runs without the registry mutex held.
struct Route {
    ApiHandler handler;
    Access access = Access::Session;
    BodyMode body = BodyMode::Whole;
};

// The mutex lets registerApiRoute add routes while fleet threads look them up.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Route> routes;
};

// Declared ahead so registry() can install these handlers, which are defined further down.
ApiReply login(ApiContext& c);
ApiReply logout(ApiContext& c);
ApiReply transKey(ApiContext& c);
ApiReply firstLoginQuery(ApiContext& c);

// The four built-in routes go in on the first call; a function-local static is initialised exactly
// once even when threads race to it, and a later registerApiRoute on the same path replaces the
// entry.
Registry& registry()
{
    // Never destroyed: fleet threads may still serve while static destructors run.
    static Registry* r = [] {
        auto* reg = new Registry;
        // Login is public because the client has no session yet; logout and TransKey need one.
        reg->routes["/API/Web/Login"] = Route{login, Access::Public};
        reg->routes["/API/Web/Logout"] = Route{logout, Access::Session};
        reg->routes["/API/Maintenance/TransKey/Get"] = Route{transKey, Access::Session};
        reg->routes["/new-cgi-bin/mediaport.cgi"] = Route{firstLoginQuery, Access::Public};
        return reg;
    }();
    return *r;
}

// Per device: sessions kept on each side, idle time before a session lapses, trans keys kept and
// their life, and failed logins that start a lockout of kLockout.
constexpr std::size_t kMaxSessions = 64;
constexpr auto kSessionIdle = std::chrono::minutes(30);
constexpr std::size_t kMaxTransKeys = 32;
constexpr auto kTransKeyLife = std::chrono::minutes(2);
constexpr int kMaxFailedLogins = 5;
constexpr auto kLockout = std::chrono::seconds(30);

// Splits the Cookie header at ';', skips leading spaces and returns the value of the first part
// starting with name=; "a=1; session=ab" gives "ab". Returns empty when the header or cookie is
// absent, which dispatchApi treats as no session.
std::string cookieValue(const ApiRequest& request, const std::string& name)
{
    const auto it = request.headers.find("cookie");
    if (it == request.headers.end())
        return std::string();
    const std::string& text = it->second;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(pos, end - pos);
        const auto first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        // Comparing with the '=' included keeps "sessionx=..." from matching "session".
        if (part.compare(0, name.size() + 1, name + "=") == 0)
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return std::string();
}

std::string header(const ApiRequest& request, const std::string& name)
{
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

// Keys are appended in issue order, so the front is the oldest; popping stops at the first key
// that is both fresh and within the count.
void pruneTransKeys(DeviceState& s)
{
    const auto now = std::chrono::steady_clock::now();
    while (!s.transKeys.empty()
           && (s.transKeys.size() > kMaxTransKeys || now - s.transKeys.front().issued > kTransKeyLife))
        s.transKeys.pop_front();
}

// Pruning first means an expired key is never found. Matching kind as well keeps a salt's seq from
// being used as an X25519 key, and the other way round.
const TransKey* findTransKey(DeviceState& s, int seq, const char* kind)
{
    pruneTransKeys(s);
    for (const TransKey& k : s.transKeys)
        if (k.seq == seq && k.kind == kind)
            return &k;
    return nullptr;
}

// Login in two steps, so that no password crosses the wire: the first request names the
// user and gets a nonce; the second proves the password with HMAC-SHA256(password, nonce + user).
ApiReply login(ApiContext& c)
{
    DeviceState& s = c.state;
    std::map<std::string, ApiSession>& sessions = c.request.otherSide ? s.otherSideSessions : s.sessions;
    // closeLogin drops the connection before the body is even read.
    if (s.behaviour.closeLogin) {
        ApiReply r;
        r.drop = true;
        return r;
    }
    const Json::Value& data = jsonMember(c.request.json, "data");
    if (!c.request.jsonOk || !data.isObject() || !data["username"].isString())
        return ApiReply::error("bad_request");
    const std::string user = data["username"].asString();
    const auto now = std::chrono::steady_clock::now();
    // The lockout blocks both steps, so no nonce is handed out while it lasts.
    if (now < s.lockedUntil)
        return ApiReply::error("login_locked");
    // First step: a new nonce replaces any earlier one for this user, so only the latest challenge
    // can be answered.
    if (data["proof"].isNull()) {
        const std::string nonce = crypto::base64Encode(crypto::randomBytes(16));
        s.loginChallenges[user] = nonce;
        Json::Value out;
        out["nonce"] = nonce;
        return ApiReply::success(out);
    }
    // The nonce is erased whatever the proof turns out to be, so each nonce serves one attempt.
    const auto challenge = s.loginChallenges.find(user);
    const std::string nonce = challenge == s.loginChallenges.end() ? std::string() : challenge->second;
    if (challenge != s.loginChallenges.end())
        s.loginChallenges.erase(challenge);
    // Checked before failures are counted, so logins to an unactivated device never lead to a
    // lockout.
    if (!s.activated)
        return ApiReply::error("not_activated");
    const User* account = s.findUser(user);
    bool ok = !nonce.empty() && data["nonce"].isString() && data["nonce"].asString() == nonce && data["proof"].isString();
    if (ok) {
        // An unknown user is hashed with an empty password and rejected only after the comparison,
        // so it follows the same path as a wrong password.
        const std::string expected = crypto::base64Encode(crypto::hmacSha256(account ? account->password : std::string(), nonce + user));
        ok = crypto::constantTimeEqual(expected, data["proof"].asString()) && account != nullptr;
    }
    if (!ok || s.behaviour.refuseLogin) {
        // The fifth failure in a row resets the count to 0 and locks logins for 30 s; refuseLogin
        // counts as a failure too.
        if (++s.failedLogins >= kMaxFailedLogins) {
            s.failedLogins = 0;
            s.lockedUntil = now + kLockout;
        }
        return ApiReply::error("login_failed");
    }
    s.failedLogins = 0;
    // Room for the new session: drop idle ones, then the least recently used.
    for (auto it = sessions.begin(); it != sessions.end();)
        it = now - it->second.lastUse > kSessionIdle ? sessions.erase(it) : std::next(it);
    // After idle sessions are gone, the least recently used are evicted until there is room, so at
    // most kMaxSessions remain once the new one is added.
    while (sessions.size() >= kMaxSessions) {
        auto oldest = sessions.begin();
        for (auto it = sessions.begin(); it != sessions.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        sessions.erase(oldest);
    }
    // Cookie and token are independent random values; the cookie goes out only in Set-Cookie, the
    // token only in the body, for the X-csrftoken header.
    const std::string cookie = crypto::toHex(crypto::randomBytes(16));
    ApiSession session;
    session.user = user;
    session.token = crypto::toHex(crypto::randomBytes(16));
    session.lastUse = now;
    sessions[cookie] = session;
    ++(c.request.otherSide ? s.otherSideLogins : s.loginsAccepted);
    Json::Value out;
    out["token"] = session.token;
    out["device_type"] = Json::Int64(s.wrapperType);
    out["https"] = s.https;
    out["http_port"] = s.webPort;
    ApiReply reply = ApiReply::success(out);
    reply.headers.emplace_back("Set-Cookie", "session=" + cookie + "; Path=/; HttpOnly");
    return reply;
}

// Session route, so the cookie erased is one that dispatchApi has just validated.
ApiReply logout(ApiContext& c)
{
    (c.request.otherSide ? c.state.otherSideSessions : c.state.sessions).erase(c.cookie);
    return ApiReply::success();
}

// One key per requested type, each under a fresh seq. A bad type ends the request with bad_type,
// while keys already made for earlier entries stay in the state.
ApiReply transKey(ApiContext& c)
{
    DeviceState& s = c.state;
    const Json::Value& types = jsonMember(jsonMember(c.request.json, "data"), "type");
    if (!c.request.jsonOk || !types.isArray() || types.empty())
        return ApiReply::error("bad_request");
    Json::Value lists(Json::arrayValue);
    const auto now = std::chrono::steady_clock::now();
    for (const Json::Value& t : types) {
        const std::string kind = t.asString();
        TransKey key;
        key.seq = s.nextSeq++;
        key.kind = kind;
        key.issued = now;
        Json::Value entry;
        entry["type"] = kind;
        entry["seq"] = key.seq;
        if (kind == "base_salt") {
            key.salt = crypto::randomBytes(16);
            key.iterations = s.transKeyIterations;
            entry["key"] = crypto::base64Encode(key.salt);
            entry["iter"] = key.iterations;
        } else if (kind == "base_x_public") {
            crypto::Bytes pub;
            if (!crypto::x25519KeyPair(&key.privateKey, &pub))
                return ApiReply::error("internal");
            entry["key"] = "0" + crypto::base64Encode(pub);
        } else {
            return ApiReply::error("bad_type");
        }
        s.transKeys.push_back(std::move(key));
        lists.append(entry);
    }
    // Pruned after adding, so a request for 40 keys lists all 40 but keeps only the last 32.
    pruneTransKeys(s);
    Json::Value out;
    out["Key_lists"] = lists;
    return ApiReply::success(out);
}

ApiReply firstLoginQuery(ApiContext& c)
{
    ApiReply r;
    r.contentType = "text/plain";
    // FirstLoginFlag is 1 while the device is not activated, else 0.
    r.body = "MediaPort=" + std::to_string(c.state.mediaPort) + "\r\nFirstLoginFlag=" + (c.state.activated ? "0" : "1") + "\r\n";
    return r;
}

} // namespace

ApiReply ApiReply::json(const Json::Value& value, int status)
{
    ApiReply r;
    r.status = status;
    r.body = toJsonText(value);
    return r;
}

ApiReply ApiReply::success(const Json::Value& data)
{
    Json::Value v;
    v["result"] = "success";
    v["data"] = data;
    return json(v);
}

// Only an int successStatus counts; the reply becomes an empty success body under that HTTP
// status.
bool forcedSuccessStatus(const DeviceState& state, ApiReply* reply)
{
    const Json::Value& status = jsonMember(state.params, "successStatus");
    if (!status.isInt())
        return false;
    *reply = ApiReply::success();
    reply->status = status.asInt();
    return true;
}

// The default status is 200, so errors travel as HTTP 200 unless a status is given.
ApiReply ApiReply::error(const std::string& code, int status)
{
    Json::Value v;
    v["result"] = "error";
    v["error_code"] = code;
    return json(v, status);
}

void registerApiRoute(const std::string& path, ApiHandler handler, Access access, BodyMode body)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.routes[path] = Route{std::move(handler), access, body};
}

bool isStreamedRoute(const std::string& path)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.routes.find(path);
    return it != r.routes.end() && it->second.body == BodyMode::Streamed;
}

// Needs a session, so it can only pass on Session routes. It recomputes PBKDF2 from the session
// user's password and the salt and iterations issued under seq. The key is not consumed, so it can
// serve again until it expires or is pruned.
bool checkSecondaryAuth(ApiContext& c)
{
    const Json::Value& auth = jsonMember(jsonMember(c.request.json, "data"), "base_secondary_authentication");
    if (!c.request.jsonOk || !auth.isObject() || !auth["cipher"].isString() || !auth["seq"].isInt() || !c.session)
        return false;
    const TransKey* key = findTransKey(c.state, auth["seq"].asInt(), "base_salt");
    const User* user = c.state.findUser(c.session->user);
    if (!key || !user)
        return false;
    const std::string expected = crypto::base64Encode(crypto::pbkdf2Sha256(user->password, key->salt, key->iterations));
    return !expected.empty() && crypto::constantTimeEqual(expected, auth["cipher"].asString());
}

// The base_x_public key under seq supplies the private half; the key stays stored after use.
bool openEncPassword(ApiContext& c, const Json::Value& envelope, std::string* password)
{
    if (!envelope.isObject() || !envelope["seq"].isInt() || !envelope["cipher"].isString() || !envelope["peer_key"].isString())
        return false;
    const TransKey* key = findTransKey(c.state, envelope["seq"].asInt(), "base_x_public");
    if (!key)
        return false;
    return crypto::openPasswordEnvelope(key->privateKey, envelope["peer_key"].asString(), envelope["cipher"].asString(),
                                        password);
}

// The route is copied and the registry lock released before the device lock is taken, so the two
// are never held together.
ApiReply dispatchApi(Device& device, const ApiRequest& requestIn)
{
    Route route;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.routes.find(requestIn.path);
        if (it == r.routes.end()) {
            // Unknown paths are counted under the empty path and get 404.
            device.withState([](DeviceState& s) {
                ++s.requestsByPath[std::string()];
                return ++s.apiRequests;
            });
            return ApiReply::error("not_found", 404);
        }
        route = it->second;
    }
    // The copy fills bodySize and bodyHead when the caller left them unset, so a Whole route sees
    // at least body.size() and the first 1024 bytes.
    ApiRequest request = requestIn;
    if (request.bodySize < request.body.size())
        request.bodySize = request.body.size();
    if (request.bodyHead.empty())
        request.bodyHead = request.body.substr(0, 1024);
    // Parsed outside the device lock; an empty body leaves jsonOk false.
    request.jsonOk = !request.body.empty() && parseJsonText(request.body, &request.json);
    return device.withState([&](DeviceState& s) -> ApiReply {
        // The other side of behaviour wrapperLoginOtherKey is not the device: it keeps its
        // own sessions and a record of what it was asked.
        if (request.otherSide)
            s.otherSidePaths.push_back(request.path);
        else {
            ++s.apiRequests;
            ++s.requestsByPath[request.path];
        }
        std::map<std::string, ApiSession>& sessions = request.otherSide ? s.otherSideSessions : s.sessions;
        // Checked after counting, so dropped requests still show in the counters.
        if (s.behaviour.dropConnection) {
            ApiReply r;
            r.drop = true;
            return r;
        }
        ApiContext context{device, s, request, nullptr, std::string()};
        if (route.access == Access::Session) {
            const std::string cookie = cookieValue(request, "session");
            const auto it = cookie.empty() ? sessions.end() : sessions.find(cookie);
            const auto now = std::chrono::steady_clock::now();
            // An idle session is erased here, so the lookup below treats it as missing and answers
            // 401.
            if (it != sessions.end() && now - it->second.lastUse > kSessionIdle)
                sessions.erase(it);
            const auto found = cookie.empty() ? sessions.end() : sessions.find(cookie);
            if (found == sessions.end()
                || !crypto::constantTimeEqual(found->second.token, header(request, "x-csrftoken"))) {
                ++s.refusedRequests;
                return ApiReply::error("not_login", 401);
            }
            // Each accepted request renews the session's idle time.
            found->second.lastUse = now;
            context.session = &found->second;
            context.cookie = cookie;
        }
        ApiReply reply;
        // Only Json::Exception is mapped to bad_request; any other exception leaves dispatchApi.
        try {
            reply = route.handler(context);
        } catch (const Json::Exception&) {
            // A body of unexpected shape is the client's fault, never the device's end.
            reply = ApiReply::error("bad_request");
        }
        // Session routes only: a 40-byte body becomes its first 20 bytes followed by "<!--".
        if (s.behaviour.malformedReply && route.access == Access::Session && !reply.body.empty())
            reply.body = reply.body.substr(0, reply.body.size() / 2) + "<!--";
        // Still valid JSON, only far too long.
        if (s.behaviour.oversizedReplyBytes > 0 && !reply.body.empty()
            && reply.body.size() < size_t(s.behaviour.oversizedReplyBytes))
            reply.body.append(size_t(s.behaviour.oversizedReplyBytes) - reply.body.size(), ' ');
        return reply;
    });
}

const Json::Value& jsonMember(const Json::Value& value, const char* key)
{
    // Never destroyed, so the returned reference stays valid during static destruction; find never
    // inserts the key.
    static const Json::Value* null = new Json::Value;
    if (!value.isObject())
        return *null;
    const Json::Value* found = value.find(key, key + std::strlen(key));
    return found ? *found : *null;
}

std::string toJsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // Empty indentation gives single-line output.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool parseJsonText(const std::string& text, Json::Value* value)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Parser messages are discarded; only success or failure is reported.
    return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

} // namespace sim
