// A fleet of 1,000 simulated devices: start-up, one LAN search of each kind, and 1,000
// wrapper logins each followed by one API request. Prints the time of each phase and the
// fleet's thread count.
#include "ApiRoutes.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Reads the "Threads:" line of /proc/self/status; substr(8) skips the 8-character label and stoi
// skips the following whitespace. Returns -1 when the file cannot be read or lacks the line.
int processThreads()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// Collects one search's results from the library's callback thread while main blocks in wait:
// results is atomic because callbacks increment it without the mutex, and ended is guarded by the
// mutex.
struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<int> results{0};
    bool ended = false;
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after 30 s without an end mark; the caller then prints whatever count has
        // arrived.
        cv.wait_for(lock, std::chrono::seconds(30), [this] { return ended; });
    }
    static int onRecord(const SearchDevRsp* record, void* context)
    {
        auto* self = static_cast<Done*>(context);
        // A null record marks the end of the search rather than a device.
        if (record)
            ++self->results;
        else
            self->end();
        return 1;
    }
    static void onJson(const char* json, void* context)
    {
        auto* self = static_cast<Done*>(context);
        // As in onRecord, a null JSON text ends the search.
        if (json)
            ++self->results;
        else
            self->end();
    }
};

struct LoginWait {
    std::mutex mutex;
    std::condition_variable cv;
    std::string text;
    bool done = false;
    static void onReply(const char* json, void* context)
    {
        auto* self = static_cast<LoginWait*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        // A null reply is stored as an empty text, which then fails to parse and counts as a
        // failed login.
        self->text = json ? json : "";
        self->done = true;
        self->cv.notify_all();
    }
};

size_t discard(char*, size_t size, size_t count, void*)
{
    // Returning the full byte count tells libcurl the body was consumed; any smaller value would
    // abort the transfer.
    return size * count;
}

// One wrapper login, then one API request with the session; true when both succeed.
bool loginAndRequest(const sim::DeviceState& s, CURL* curl)
{
    Json::Value login;
    login["ip or id"] = s.ip;
    login["user"] = "admin";
    login["password"] = "vemol";
    login["p2p type"] = "ip";
    login["oem type"] = "default";
    login["protocol"] = "auto";
    login["port"] = s.webPort;
    const std::string text = sim::toJsonText(login);
    LoginWait wait;
    // A fresh device handle per login, destroyed below on both success and failure; the reply text
    // has already been copied into wait.text.
    const int handle = kt_create_device();
    KtLoginRequest req{};
    req.deviceHandle = handle;
    req.loginJson = text.c_str();
    req.replyCallback = &LoginWait::onReply;
    req.context = &wait;
    // Success needs both a zero return and a reply within 20 s.
    bool ok = kt_device_login_ex(&req) == 0;
    if (ok) {
        std::unique_lock<std::mutex> lock(wait.mutex);
        ok = wait.cv.wait_for(lock, std::chrono::seconds(20), [&] { return wait.done; });
    }
    kt_destroy_device(handle);
    Json::Value reply;
    // Only a parsed reply whose status is "success" yields the token and cookie used for the API
    // request.
    if (!ok || !sim::parseJsonText(wait.text, &reply) || reply["status"].asString() != "success")
        return false;
    const std::string url = std::string(s.https ? "https://" : "http://") + s.ip + ":" + std::to_string(s.webPort)
        + "/API/Maintenance/TransKey/Get";
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("X-csrftoken: " + reply["info"]["token"].asString()).c_str());
    headers = curl_slist_append(headers, ("Cookie: " + reply["info"]["cookie"].asString()).c_str());
    // Each worker reuses one easy handle across devices, so the previous device's options must be
    // cleared first.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, R"({"data":{"type":["base_salt"]}})");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    // Needed when libcurl runs on several threads at once, so that timeouts do not use signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Stays 0 when the transfer itself fails, so only an HTTP 200 counts as success.
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    return status == 200;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    curl_global_init(CURL_GLOBAL_ALL);

    auto t0 = Clock::now();
    auto fleet = sim::Fleet::create();
    for (int i = 0; i < count; ++i) {
        sim::DeviceSpec spec;
        spec.deviceName = "Bench camera " + std::to_string(i + 1);
        // Devices 0, 10, 20 and so on use HTTPS on port 443; with 1,000 devices that is 100 of
        // them.
        spec.https = i % 10 == 0;
        spec.webPort = spec.https ? 443 : 80;
        fleet->addDevice(spec);
    }
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet start failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("start of %d devices:          %9.1f ms\n", count, msSince(t0));
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    KTOnvifSetSearchTimeout(2, 2, 2);

    {
        Done done;
        KTNetSearchReq req{};
        req.callback = &Done::onRecord;
        req.context = &done;
        t0 = Clock::now();
        KTNetSearchDev(&req);
        done.wait();
        std::printf("network SDK LAN search:       %9.1f ms  (%d devices)\n", msSince(t0), done.results.load());
    }
    {
        Done done;
        KTNetSearchReq req{};
        req.callback = &Done::onRecord;
        req.context = &done;
        t0 = Clock::now();
        int handle = KTOnvifSearchDevStart(&req);
        done.wait();
        std::printf("ONVIF discovery:              %9.1f ms  (%d devices)\n", msSince(t0), done.results.load());
        KTOnvifSearchDevStop(&handle);
    }
    {
        Done done;
        t0 = Clock::now();
        // The delay and timeout are passed to the wrapper as JSON text; the null end mark arrives
        // through onJson.
        const int handle = kt_start_multi_search(R"({"delay":200,"timeout":3000})", &Done::onJson, &done);
        done.wait();
        std::printf("wrapper multi-search:         %9.1f ms  (%d devices)\n", msSince(t0), done.results.load());
        kt_stop_multi_search(handle);
    }

    const auto devices = fleet->devices();
    // Workers claim devices through next, each fetch-and-increment giving one index, so no device
    // is logged in twice; good counts full successes.
    std::atomic<int> next{0}, good{0};
    const int workers = 16;
    t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            CURL* curl = curl_easy_init();
            // The loop ends once the claimed index reaches the device count.
            for (int i; (i = next++) < int(devices.size());)
                if (loginAndRequest(devices[std::size_t(i)]->snapshot(), curl))
                    ++good;
            curl_easy_cleanup(curl);
        });
    }
    // Sampled right after the workers are spawned, while they are still running.
    const int threadsDuring = processThreads();
    for (std::thread& t : threads)
        t.join();
    std::printf("%d logins + API requests:   %9.1f ms  (%d succeeded, %d client threads)\n", count, msSince(t0), good.load(),
                workers);

    const int fleetThreads = fleet->threadCount();
    std::printf("fleet threads:                %9d\n", fleetThreads);
    std::printf("process threads (with the %d client threads and the stand-ins' callback threads): %d\n", workers,
                threadsDuring);
    t0 = Clock::now();
    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    std::printf("stop:                         %9.1f ms\n", msSince(t0));
    curl_global_cleanup();
    // Exit 0 only when the fleet ran on at most 8 threads and every login and request succeeded.
    return fleetThreads <= 8 && good == count ? 0 : 2;
}
