// Helpers shared by the stand-in tests: plain libcurl requests to a device and a wrapper
// login that waits for its reply.
#pragma once

#include "ApiRoutes.h"
#include "Fleet.h"
#include "KTSDKWrapper.h"

#include <curl/curl.h>
#include <json/value.h>

#include <QTest>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

// status keeps 0 whenever the transfer itself fails, so callers can tell a missing reply from an
// HTTP error code such as 401.
struct Reply {
    long status = 0;        // 0: no reply
    std::string body;
    std::string certInfo;   // subject and alternative names of an HTTPS peer
};

// libcurl write callback: returning the full size * count tells curl the chunk was taken, and each
// chunk is appended, so body ends up holding the whole response.
inline size_t appendBody(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// POSTs (or GETs when body is null) url with the given extra header lines.
inline Reply request(const std::string& url, const char* body, const std::vector<std::string>& headers = {})
{
    Reply reply;
    CURL* curl = curl_easy_init();
    if (!curl)
        return reply;
    // With no headers the list stays null, so curl sends only its default headers, and
    // curl_slist_free_all on null does nothing.
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // Peer and host checks are off, so the request goes through whatever certificate the device
    // presents, and CERTINFO then collects that chain.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // NOSIGNAL keeps curl's timeout handling from using signals, which matters when the tests run
    // other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A non-null body switches the request to POST; curl does not copy POSTFIELDS, so body must
    // stay alive until curl_easy_perform returns.
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    }
    // On timeout or connection failure status and certInfo stay empty, though body may already
    // hold part of a response.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_certinfo* info = nullptr;
        // Every field of every certificate in the chain becomes one line; a plain HTTP reply has
        // no certificates, so certInfo stays empty.
        if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info) == CURLE_OK && info)
            for (int i = 0; i < info->num_of_certs; ++i)
                for (curl_slist* s = info->certinfo[i]; s; s = s->next)
                    reply.certInfo += std::string(s->data) + "\n";
    }
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

struct Session {
    std::string cookie;     // "session=..."
    std::string token;
    bool https = false;
    int port = 0;
};

inline std::string baseUrl(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    return std::string(s.https ? "https://" : "http://") + s.ip + ":" + std::to_string(s.webPort);
}

inline std::vector<std::string> sessionHeaders(const Session& s)
{
    // The cookie is sent as given, so it must already be in name=value form.
    return {"Content-Type: application/json", "X-csrftoken: " + s.token, "Cookie: " + s.cookie};
}

// Logs in through the wrapper stand-in; returns the reply text ("" when none came).
struct LoginWait {
    std::mutex mutex;
    std::string text;
    std::atomic<int> calls{0};
    // The mutex guards text against the waiting thread, calls is atomic so the waiter can poll it
    // without the lock, and a null json is stored as "".
    static void onReply(const char* json, void* context)
    {
        auto* self = static_cast<LoginWait*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->text = json ? json : "";
        ++self->calls;
    }
    static void onEvent(int, const char*, void*) {}
};

inline std::string loginJson(const std::string& ip, int port, const std::string& user, const std::string& password)
{
    Json::Value v;
    v["ip or id"] = ip;
    v["user"] = user;
    v["password"] = password;
    v["ddns id server addr"] = "";
    v["p2p type"] = "ip";
    v["oem type"] = "default";
    v["protocol"] = "auto";
    v["port"] = port;
    v["enable_new_cgi_check"] = true;
    return sim::toJsonText(v);
}

inline Json::Value wrapperLogin(const sim::DevicePtr& device, const std::string& user, const std::string& password,
                                int* handleOut = nullptr)
{
    // One snapshot supplies both ip and webPort, so they come from the same device state.
    const sim::DeviceState s = device->snapshot();
    const int handle = kt_create_device();
    const std::string text = loginJson(s.ip, s.webPort, user, password);
    LoginWait wait;
    KtLoginRequest req{};
    req.deviceHandle = handle;
    req.loginJson = text.c_str();
    req.replyCallback = &LoginWait::onReply;
    req.eventCallback = &LoginWait::onEvent;
    req.context = &wait;
    // reply stays a null Json::Value when the login call fails or no reply arrives within 20
    // seconds.
    Json::Value reply;
    // Without an answer in time the reply stays empty: no login.
    if (kt_device_login_ex(&req) == 0 && QTest::qWaitFor([&] { return wait.calls > 0; }, 20000)) {
        std::lock_guard<std::mutex> lock(wait.mutex);
        sim::parseJsonText(wait.text, &reply);
    }
    // No reply may reach wait once it is gone: logging out closes the login's callbacks.
    kt_device_logout(handle);
    // With handleOut the caller receives the logged-out handle and must destroy it; otherwise it
    // is destroyed here.
    if (handleOut)
        *handleOut = handle;
    else
        kt_destroy_device(handle);
    return reply;
}

inline Session sessionOf(const Json::Value& reply)
{
    Session s;
    // Every field comes from the reply's info object; port is the one the reply reports, not the
    // device's webPort.
    const Json::Value& info = sim::jsonMember(reply, "info");
    s.cookie = sim::jsonMember(info, "cookie").asString();
    s.token = sim::jsonMember(info, "token").asString();
    s.https = sim::jsonMember(info, "is_https").asBool();
    s.port = sim::jsonMember(info, "port").asInt();
    return s;
}

} // namespace sdktest
