// The simulated fleet through the SDK stand-ins and real loopback HTTP/HTTPS: sessions,
// searches, connections, callback contracts and the loopback-only rule.
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "SdkCommands.h"
#include "SdkTestSupport.h"
#include "StandIn.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// With the nine named devices this makes 33, the "all" of searches_data, which is enough to exceed
// the 20-result threshold in searches that checks callbacks run concurrently.
constexpr int kPlainDevices = 24;

// Collects the callbacks of one search and checks their order.
struct SearchProbe {
    // Guards ips and threads; the counters are atomics because callbacks come from several
    // threads.
    std::mutex mutex;
    std::set<std::string> ips;
    std::set<std::thread::id> threads;
    std::atomic<int> results{0};
    std::atomic<int> ends{0};
    // Counts order breaks: a result that begins after the end, or an end that arrives while a
    // result is still running.
    std::atomic<int> resultsAfterEnd{0};
    std::atomic<int> inFlight{0};
    // The highest number of add calls that ran at the same moment.
    std::atomic<int> maxInFlight{0};
    // Sleep inside each result so that callbacks on different threads overlap.
    int slowMs = 0;

    void add(const std::string& ip)
    {
        const int now = ++inFlight;
        // Raises maxInFlight to now unless it is already higher. On failure compare_exchange_weak
        // reloads m, so with m=2 and now=3 the store succeeds, while a thread with now=3 that sees
        // m=3 stops at once.
        for (int m = maxInFlight; now > m && !maxInFlight.compare_exchange_weak(m, now);) {
        }
        if (ends > 0)
            ++resultsAfterEnd;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ips.insert(ip);
            threads.insert(std::this_thread::get_id());
        }
        if (slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        // results is counted after the sleep and inFlight drops last, so an end arriving during a
        // result still sees inFlight above zero.
        ++results;
        --inFlight;
    }
    void end()
    {
        if (inFlight > 0)
            ++resultsAfterEnd;   // the end must not overlap a result
        ++ends;
    }
    // results plus ends, sampled to prove no callback at all follows a stop or release.
    int total() const { return results + ends; }

    // A null record marks the end of a search; anything else is one device.
    static int onRecord(const SearchDevRsp* record, void* context)
    {
        auto* self = static_cast<SearchProbe*>(context);
        if (record)
            self->add(record->szIp);
        else
            self->end();
        return 1;
    }
    static void onJson(const char* json, void* context)
    {
        auto* self = static_cast<SearchProbe*>(context);
        if (!json)
            return self->end();
        Json::Value v;
        sim::parseJsonText(json, &v);
        // Wrapper JSON names the address "wired ip" when present, otherwise "ip".
        self->add(v.isMember("wired ip") ? v["wired ip"].asString() : v["ip"].asString());
    }
};

// Keeps the last status code and how many status callbacks came.
struct StatusProbe {
    std::atomic<int> code{0};
    std::atomic<int> calls{0};
    static void onStatus(int code, void* context)
    {
        auto* self = static_cast<StatusProbe*>(context);
        self->code = code;
        ++self->calls;
    }
};

// req keeps ip.c_str(), so the string must outlive the start call; callers copy device addresses
// into locals for that reason.
KTNetConnectReq netRequest(const std::string& ip, int port, const char* user, const char* password, StatusProbe* probe)
{
    KTNetConnectReq req{};
    req.ip = ip.c_str();
    req.port = port;
    req.user = user;
    req.password = password;
    req.context = probe;
    req.statusCallback = &StatusProbe::onStatus;
    return req;
}

} // namespace

// All slots share one fleet and run in declaration order. searches counts 33 devices, so it must
// stay ahead of addressesStayOnLoopback and networkChangeRecordsItsMacText, which add devices.
// noCallbackAfterRelease re-initialises the network SDK so that later tests and cleanupTestCase
// still find it running.
class SdkFleetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionRules_data();
    void sessionRules();
    void logoutEndsSession();
    void httpsNamesItsAddress();
    void behaviourKnobs();
    void loginOutcomes_data();
    void loginOutcomes();
    void searches_data();
    void searches();
    void connections();
    void blockingQueryDeliversEveryRecord();
    void noCallbackAfterStop();
    void stopFromInsideCallback();
    void noCallbackAfterRelease();
    void addressesStayOnLoopback();
    void placedDeviceSkipsTakenAddress();
    void offlineAndBack();
    void firstLoginQuery();
    void fleetFile();
    void networkChangeRecordsItsMacText_data();
    void networkChangeRecordsItsMacText();

private:
    sim::FleetPtr m_fleet;
    // One device per behaviour under test; the 24 extra plain devices are reached only through
    // m_fleet->devices().
    sim::DevicePtr m_plain, m_https, m_refusing, m_closing, m_slow, m_onvifOnly, m_fresh, m_dropping, m_broken;
    sdktest::Session m_session;
};

void SdkFleetTest::initTestCase()
{
    curl_global_init(CURL_GLOBAL_ALL);
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec plain;
    plain.webPort = 8080;
    m_plain = m_fleet->addDevice(plain);
    sim::DeviceSpec https = plain;
    https.https = true;
    // Requested 443; httpsNamesItsAddress accepts 8443 when that bind is not allowed.
    https.webPort = 443;
    m_https = m_fleet->addDevice(https);
    sim::DeviceSpec refusing = plain;
    refusing.behaviour.refuseLogin = true;
    m_refusing = m_fleet->addDevice(refusing);
    sim::DeviceSpec closing = plain;
    closing.behaviour.closeLogin = true;
    m_closing = m_fleet->addDevice(closing);
    sim::DeviceSpec slow = plain;
    // 300 ms is longer than the 100 ms wait in noCallbackAfterStop and long enough for the timing
    // check in behaviourKnobs.
    slow.behaviour.latencyMs = 300;
    m_slow = m_fleet->addDevice(slow);
    sim::DeviceSpec onvif = plain;
    // ONVIF only: this device shows up in ONVIF discovery but not in network SDK or wrapper
    // searches.
    onvif.roads = sim::RoadOnvif;
    m_onvifOnly = m_fleet->addDevice(onvif);
    sim::DeviceSpec fresh = plain;
    // A device that is not activated refuses login and reports FirstLoginFlag=1 in
    // firstLoginQuery.
    fresh.activated = false;
    m_fresh = m_fleet->addDevice(fresh);
    sim::DeviceSpec dropping = plain;
    dropping.behaviour.dropConnection = true;
    m_dropping = m_fleet->addDevice(dropping);
    sim::DeviceSpec broken = plain;
    broken.behaviour.malformedReply = true;
    m_broken = m_fleet->addDevice(broken);
    for (int i = 0; i < kPlainDevices; ++i)
        m_fleet->addDevice(plain);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    // Starting with default options makes this fleet the current one, the fleet the SDK calls
    // below reach.
    QCOMPARE(sim::Fleet::current(), m_fleet);
    QVERIFY(KTNetInit());
    QVERIFY(KTOnvifInit());
    QVERIFY(KTOnvifSetSearchTimeout(2, 2, 2));

    // The plain devices accept admin/vemol, the credentials every test here uses.
    const Json::Value reply = sdktest::wrapperLogin(m_plain, "admin", "vemol");
    QCOMPARE(QString::fromStdString(reply["status"].asString()), QString("success"));
    m_session = sdktest::sessionOf(reply);
    QVERIFY(!m_session.token.empty());
    // rfind with position 0 is a starts-with test.
    QVERIFY(m_session.cookie.rfind("session=", 0) == 0);
    QCOMPARE(m_session.port, 8080);
    QVERIFY(!m_session.https);
}

void SdkFleetTest::cleanupTestCase()
{
    // The SDKs are released before the fleet stops; afterwards no fleet thread may remain.
    KTNetRelease();
    KTOnvifRelease();
    if (m_fleet)
        m_fleet->stop();
    QCOMPARE(m_fleet->threadCount(), 0);
}

void SdkFleetTest::sessionRules_data()
{
    QTest::addColumn<bool>("sendCookie");
    QTest::addColumn<QString>("cookie");
    QTest::addColumn<bool>("sendToken");
    QTest::addColumn<QString>("token");
    QTest::addColumn<long>("status");
    // An empty string means the session's own value; "<empty>" sends the header with an empty
    // value.
    QTest::newRow("cookie and token") << true << "" << true << "" << 200L;
    QTest::newRow("no cookie") << false << "" << true << "" << 401L;
    QTest::newRow("no token") << true << "" << false << "" << 401L;
    QTest::newRow("wrong cookie") << true << "session=00112233445566778899aabbccddeeff" << true << "" << 401L;
    QTest::newRow("wrong token") << true << "" << true << "0123456789abcdef0123456789abcdef" << 401L;
    QTest::newRow("empty token") << true << "" << true << "<empty>" << 401L;
}

void SdkFleetTest::sessionRules()
{
    QFETCH(bool, sendCookie);
    QFETCH(QString, cookie);
    QFETCH(bool, sendToken);
    QFETCH(QString, token);
    QFETCH(long, status);
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (sendCookie)
        headers.push_back("Cookie: " + (cookie.isEmpty() ? m_session.cookie : cookie.toStdString()));
    if (sendToken)
        headers.push_back("X-csrftoken: " + (token.isEmpty() ? m_session.token : token == "<empty>" ? std::string() : token.toStdString()));
    // The device's refusedRequests counter is read before and after, so each 401 must add exactly
    // one refusal and a 200 none.
    const int refusedBefore = m_plain->withState([](sim::DeviceState& s) { return s.refusedRequests; });
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_plain) + "/API/Maintenance/TransKey/Get",
                                              R"({"data":{"type":["base_salt"]}})", headers);
    QCOMPARE(r.status, status);
    Json::Value v;
    QVERIFY(sim::parseJsonText(r.body, &v));
    QCOMPARE(v["result"].asString() == "success", status == 200);
    const int refused = m_plain->withState([](sim::DeviceState& s) { return s.refusedRequests; }) - refusedBefore;
    QCOMPARE(refused, status == 200 ? 0 : 1);
}

void SdkFleetTest::logoutEndsSession()
{
    // A separate session, so that logging it out leaves m_session usable for later tests.
    const Json::Value reply = sdktest::wrapperLogin(m_plain, "admin", "vemol");
    const sdktest::Session s = sdktest::sessionOf(reply);
    const std::string url = sdktest::baseUrl(m_plain);
    const char* body = R"({"data":{"type":["base_salt"]}})";
    QCOMPARE(sdktest::request(url + "/API/Maintenance/TransKey/Get", body, sdktest::sessionHeaders(s)).status, 200L);
    QCOMPARE(sdktest::request(url + "/API/Web/Logout", "", sdktest::sessionHeaders(s)).status, 200L);
    // After logout the same cookie and token get 401.
    QCOMPARE(sdktest::request(url + "/API/Maintenance/TransKey/Get", body, sdktest::sessionHeaders(s)).status, 401L);
    // Another session of the same device lives on.
    QCOMPARE(sdktest::request(url + "/API/Maintenance/TransKey/Get", body, sdktest::sessionHeaders(m_session)).status, 200L);
}

void SdkFleetTest::httpsNamesItsAddress()
{
    const Json::Value reply = sdktest::wrapperLogin(m_https, "admin", "vemol");
    QCOMPARE(QString::fromStdString(reply["status"].asString()), QString("success"));
    const sdktest::Session s = sdktest::sessionOf(reply);
    QVERIFY(s.https);
    // 443, or 8443 for a process that may not bind ports below 1024.
    const int port = m_https->snapshot().webPort;
    QVERIFY(port == 443 || port == 8443);
    QCOMPARE(s.port, port);
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_https) + "/API/Maintenance/TransKey/Get",
                                              R"({"data":{"type":["base_salt"]}})", sdktest::sessionHeaders(s));
    QCOMPARE(r.status, 200L);
    // Either spelling of the subject's common name is accepted, and the certificate must also
    // carry the address as an IP subject alternative name.
    QVERIFY2(r.certInfo.find("CN = " + m_https->ip()) != std::string::npos
                 || r.certInfo.find("CN=" + m_https->ip()) != std::string::npos,
             r.certInfo.c_str());
    QVERIFY2(r.certInfo.find("IP Address:" + m_https->ip()) != std::string::npos, r.certInfo.c_str());
    // Plain HTTP to the HTTPS port gets no answer.
    QCOMPARE(sdktest::request("http://" + m_https->ip() + ":" + std::to_string(port) + "/API/Web/Logout", "", {}).status, 0L);
}

void SdkFleetTest::behaviourKnobs()
{
    // A host name other than the device's address is refused; the address without port is fine.
    const std::string url = sdktest::baseUrl(m_plain) + "/API/Maintenance/TransKey/Get";
    const char* body = R"({"data":{"type":["base_salt"]}})";
    std::vector<std::string> headers = sdktest::sessionHeaders(m_session);
    // An explicit Host header with the bare address, without a port.
    headers.push_back("Host: " + m_plain->ip());
    QCOMPARE(sdktest::request(url, body, headers).status, 200L);
    // Replaces the Host header only; the session headers stay the same.
    headers.back() = "Host: attacker.example";
    QCOMPARE(sdktest::request(url, body, headers).status, 400L);

    // A device that drops connections answers nothing.
    QCOMPARE(sdktest::request(sdktest::baseUrl(m_dropping) + "/API/Web/Login", "{}", {}).status, 0L);
    // The wrapper reports a dropped connection as "close".
    QCOMPARE(QString::fromStdString(sdktest::wrapperLogin(m_dropping, "admin", "vemol")["status"].asString()), QString("close"));

    // A malformed-reply device logs in, then answers with text that is no JSON.
    const sdktest::Session s = sdktest::sessionOf(sdktest::wrapperLogin(m_broken, "admin", "vemol"));
    const sdktest::Reply r = sdktest::request(sdktest::baseUrl(m_broken) + "/API/Maintenance/TransKey/Get", body,
                                              sdktest::sessionHeaders(s));
    QCOMPARE(r.status, 200L);
    Json::Value v;
    // The reply is HTTP 200 but not parseable JSON.
    QVERIFY(!sim::parseJsonText(r.body, &v));

    // Latency delays the answer.
    const auto t0 = std::chrono::steady_clock::now();
    sdktest::request(sdktest::baseUrl(m_slow) + "/API/Web/Logout", "", {});
    // 290 rather than 300 ms leaves room for timer granularity.
    QVERIFY(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(290));
}

void SdkFleetTest::loginOutcomes_data()
{
    // Index into the devices array below: 0 plain, 1 refusing, 2 closing, 3 not activated, 4 slow.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    QTest::newRow("accepted") << 0 << "vemol" << "success";
    QTest::newRow("wrong password") << 0 << "VEMOL" << "login_failed_or_block";
    QTest::newRow("refusing device") << 1 << "vemol" << "login_failed_or_block";
    QTest::newRow("closing device") << 2 << "vemol" << "close";
    QTest::newRow("not activated") << 3 << "vemol" << "login_failed_or_block";
    QTest::newRow("slow device") << 4 << "vemol" << "success";
}

void SdkFleetTest::loginOutcomes()
{
    QFETCH(int, which);
    QFETCH(QString, password);
    QFETCH(QString, status);
    const sim::DevicePtr devices[] = {m_plain, m_refusing, m_closing, m_fresh, m_slow};
    int handle = 0;
    const Json::Value reply = sdktest::wrapperLogin(devices[which], "admin", password.toStdString(), &handle);
    QCOMPARE(QString::fromStdString(reply["status"].asString()), status);
    if (status == "success") {
        // A successful login exposes the device's wrapperType through the wrapper and returns a
        // cookie.
        QCOMPARE(kt_get_device_type(handle), devices[which]->withState([](sim::DeviceState& s) { return s.wrapperType; }));
        QVERIFY(!reply["info"]["cookie"].asString().empty());
    }
    // The handle is destroyed in every row, failed logins included.
    QCOMPARE(kt_destroy_device(handle), 0);
}

void SdkFleetTest::searches_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    // Every device but the ONVIF-only one answers the SDK and wrapper roads; ONVIF: all of them.
    const int all = 9 + kPlainDevices;
    QTest::newRow("network SDK LAN search") << "net" << all - 1;
    QTest::newRow("ONVIF discovery") << "onvif" << all;
    QTest::newRow("wrapper multi-search") << "multi" << all - 1;
    // With "must understand", no device of this fleet matches manufacturer "B52", so no result
    // arrives.
    QTest::newRow("wrapper multi-search, must understand") << "multi-vendor" << 0;
    // Point to point covers first to third, so exactly plain, https and refusing answer.
    QTest::newRow("network SDK point to point") << "p2p-net" << 3;
    QTest::newRow("wrapper point to point") << "p2p-wrapper" << 3;
}

void SdkFleetTest::searches()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    SearchProbe probe;
    probe.slowMs = 5;   // callbacks that take a while overlap on the stand-in's threads
    int handle = 0;
    // The point-to-point range holds the first three addresses (plain, https, refusing).
    const std::string first = m_plain->ip(), third = m_refusing->ip();
    if (kind == "net" || kind == "onvif") {
        KTNetSearchReq req{};
        req.callback = &SearchProbe::onRecord;
        req.context = &probe;
        // The LAN search returns only success and has no handle to stop; ONVIF returns a handle.
        if (kind == "net")
            QVERIFY(KTNetSearchDev(&req));
        else
            QVERIFY((handle = KTOnvifSearchDevStart(&req)) != 0);
    } else if (kind == "multi") {
        QVERIFY((handle = kt_start_multi_search(R"({"delay":200,"timeout":3000})", &SearchProbe::onJson, &probe)) != 0);
    } else if (kind == "multi-vendor") {
        QVERIFY((handle = kt_start_multi_search(R"({"delay":200,"timeout":3000,"must understand":true,"manufactures":["B52"]})",
                                                &SearchProbe::onJson, &probe)) != 0);
    } else if (kind == "p2p-net") {
        KTNetP2PSearchReq req{};
        req.callback = &SearchProbe::onRecord;
        req.context = &probe;
        req.type = 7;
        // Copying at most size-1 bytes into the zero-initialised request leaves a terminating NUL.
        std::strncpy(req.startIp, first.c_str(), sizeof req.startIp - 1);
        std::strncpy(req.stopIp, third.c_str(), sizeof req.stopIp - 1);
        QVERIFY(KTNetSearchDevPoint2Point(&req));
    } else {
        const std::string text = R"({"oem type":"default","start ip":")" + first + R"(","stop ip":")" + third + R"("})";
        QVERIFY((handle = kt_search_device(text.c_str(), &SearchProbe::onJson, &probe)) != 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(probe.ends == 1, 10000);
    QCOMPARE(probe.results.load(), expected);
    // The number of distinct addresses equals the number of results, so no device was reported
    // twice.
    QCOMPARE(int(probe.ips.size()), expected);   // one result per device
    QCOMPARE(probe.resultsAfterEnd.load(), 0);
    // With many results, callbacks must come on at least two threads and overlap.
    if (expected >= 20) {
        QVERIFY(probe.threads.size() >= 2);
        QVERIFY(probe.maxInFlight >= 2);
    }
    // A second end callback would show up within this extra wait.
    QTest::qWait(100);
    QCOMPARE(probe.ends.load(), 1);
    // Only the searches that returned a handle are stopped; the net and point-to-point searches
    // end by themselves.
    if (kind == "onvif")
        KTOnvifSearchDevStop(&handle);
    else if (kind.startsWith("multi"))
        kt_stop_multi_search(handle);
}

void SdkFleetTest::connections()
{
    std::vector<std::unique_ptr<StatusProbe>> probes;
    std::vector<int> handles;
    std::vector<std::string> ips;
    // Keeps the devices a network SDK login should succeed on: the SDK road, activated, and none
    // of the refusing, closing or dropping behaviours.
    for (const sim::DevicePtr& d : m_fleet->devices())
        if (d->withState([](sim::DeviceState& s) { return (s.roads & sim::RoadNetSdk) && s.activated && !s.behaviour.refuseLogin
                                                             && !s.behaviour.closeLogin && !s.behaviour.dropConnection; }))
            ips.push_back(d->ip());
    // Started from several threads at once, as the worker pool does.
    std::mutex mutex;
    std::vector<std::thread> threads;
    // All probes exist before any thread starts, so the vector never reallocates while threads use
    // probes[i].
    for (const std::string& ip : ips)
        probes.push_back(std::make_unique<StatusProbe>());
    for (std::size_t i = 0; i < ips.size(); ++i) {
        threads.emplace_back([&, i] {
            const KTNetConnectReq req = netRequest(ips[i], 9000, "admin", "vemol", probes[i].get());
            // Starts run in parallel; handles are pushed under the mutex, so their order does not
            // follow ips.
            const int h = KTNetConnectionStartEx(&req);
            std::lock_guard<std::mutex> lock(mutex);
            handles.push_back(h);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int h : handles)
        QVERIFY(h != 0);
    // Each connection reports exactly once, and each with code 101.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->calls == 1; }), 10000);
    for (const auto& p : probes)
        QCOMPARE(p->code.load(), 101);

    // The device information of an open connection.
    KTNetDevInfo info;
    // A 0xAB fill makes any field the call left unwritten stand out.
    std::memset(&info, 0xAB, sizeof info);
    QVERIFY(KTNetGetDevInfo(handles.front(), &info, sizeof info));
    QCOMPARE(int(info.capabilities[1] & 0x100u), 0x100);
    // A size of 100, smaller than the structure, must be refused.
    QVERIFY(!KTNetGetDevInfo(handles.front(), &info, 100));   // too small a buffer
    for (int& h : handles)
        QVERIFY(KTNetConnectionStop(&h));
    // Once stopped, the handle no longer yields device information.
    QVERIFY(!KTNetGetDevInfo(handles.front(), &info, sizeof info));

    // Every start below still returns a handle; the failure arrives later as the status code.
    struct Case { std::string ip; int port; const char* password; int code; };
    const Case cases[] = {
        {m_plain->ip(), 9000, "wrong", 104},
        {m_closing->ip(), 9000, "vemol", 112},
        {m_plain->ip(), 9001, "vemol", 3},                       // no such port
        {m_fleet->addressPrefix() + "250.250", 9000, "vemol", 3}, // nobody there
        {m_onvifOnly->ip(), 9000, "vemol", 3},                   // no network SDK road
    };
    for (const Case& c : cases) {
        StatusProbe p;
        const KTNetConnectReq req = netRequest(c.ip, c.port, "admin", c.password, &p);
        int h = KTNetConnectionStartEx(&req);
        QVERIFY(h != 0);
        QTRY_COMPARE_WITH_TIMEOUT(p.calls.load(), 1, 5000);
        QCOMPARE(p.code.load(), c.code);
        KTNetConnectionStop(&h);
    }
    // ONVIF connections go to the web port.
    StatusProbe onvif;
    KTOnvifConnectReq oreq{};
    const std::string oip = m_onvifOnly->ip();
    oreq.ip = oip.c_str();
    // ONVIF connects to the web port 8080, not to the SDK port 9000.
    oreq.port = 8080;
    oreq.user = "admin";
    oreq.password = "vemol";
    oreq.context = &onvif;
    oreq.statusCallback = &StatusProbe::onStatus;
    int oh = KTOnvifConnectionStart(&oreq);
    QTRY_COMPARE_WITH_TIMEOUT(onvif.calls.load(), 1, 5000);
    QCOMPARE(onvif.code.load(), 101);
    KTOnvifConnectionStop(&oh);

    // A start call that blocks as a real library's connect does; the device
    // counts the connection from the start until the stop.
    m_plain->withState([](sim::DeviceState& s) {
        s.behaviour.connectCallMs = 150;
        return 0;
    });
    // Reads how many network SDK connections the plain device counts as open.
    auto openConnections = [this] { return m_plain->withState([](sim::DeviceState& s) { return s.sdkConnectionsOpen; }); };
    const int openBefore = openConnections();
    StatusProbe slowStart;
    const std::string plainIp = m_plain->ip();
    const KTNetConnectReq slowRequest = netRequest(plainIp, 9000, "admin", "vemol", &slowStart);
    QElapsedTimer startCall;
    startCall.start();
    int slowHandle = KTNetConnectionStartEx(&slowRequest);
    // The start call itself blocks for connectCallMs.
    QVERIFY(startCall.elapsed() >= 150);
    QVERIFY(slowHandle != 0);
    // The device counts the connection as soon as start returns, before the 101 callback.
    QCOMPARE(openConnections(), openBefore + 1);
    QTRY_COMPARE_WITH_TIMEOUT(slowStart.code.load(), 101, 5000);
    QVERIFY(KTNetConnectionStop(&slowHandle));
    QCOMPARE(openConnections(), openBefore);
    // Reset so that later starts against the plain device return at once.
    m_plain->withState([](sim::DeviceState& s) {
        s.behaviour.connectCallMs = 0;
        return 0;
    });

    // Nothing is sent beyond the loopback network: such a start is refused at once.
    StatusProbe outside;
    const std::string farIp = "192.0.2.10";
    const KTNetConnectReq far = netRequest(farIp, 9000, "admin", "vemol", &outside);
    QCOMPARE(KTNetConnectionStartEx(&far), 0);
}

void SdkFleetTest::blockingQueryDeliversEveryRecord()
{
    // Command 9001 answers with a 48-byte header of 7s and six 10-byte records, the bytes of
    // record i all equal to i.
    sim::registerSdkCommand(sim::SdkCall::NetQuery, 9001, [](sim::Device&, sim::DeviceState&, const sim::SdkRequest&) {
        sim::SdkReply reply;
        reply.header.assign(48, 7);
        for (int i = 0; i < 6; ++i)
            reply.records.push_back(std::vector<uint8_t>(10, uint8_t(i)));   // shorter than declared: padded
        reply.result = 1;
        return reply;
    });
    StatusProbe p;
    const std::string ip = m_plain->ip();
    const KTNetConnectReq req = netRequest(ip, 9000, "admin", "vemol", &p);
    int h = KTNetConnectionStartEx(&req);
    QTRY_COMPARE_WITH_TIMEOUT(p.code.load(), 101, 5000);

    struct Sink {
        std::vector<QByteArray> records;
        QByteArray header;
        static void onHeader(const void* data, void* c) { static_cast<Sink*>(c)->header = QByteArray(static_cast<const char*>(data), 48); }
        // Copies exactly 48 and 272 bytes, so the SDK must pass buffers at least that large.
        static void onRecord(const void* data, void* c) { static_cast<Sink*>(c)->records.push_back(QByteArray(static_cast<const char*>(data), 272)); }
    } sink;
    KTNetQueryParamReq q{};
    q.command = 9001;
    q.headerSize = 48;
    q.headerCallback = &Sink::onHeader;
    // 272 is larger than the 10 bytes supplied, so each record is padded with zeros: records[5][0]
    // is 5 and records[5][271] is 0.
    q.recordSize = 272;
    q.recordCallback = &Sink::onRecord;
    q.context = &sink;
    QCOMPARE(KTNetQueryParam(h, &q), 1);
    // All six records arrive during the call, before KTNetQueryParam returns.
    QCOMPARE(int(sink.records.size()), 6);   // all delivered before the return
    QCOMPARE(sink.header, QByteArray(48, 7));
    QCOMPARE(int(sink.records[5][0]), 5);
    QCOMPARE(int(sink.records[5][271]), 0);
    q.command = 9002;   // a command no device knows fails
    QCOMPARE(KTNetQueryParam(h, &q), 0);
    KTNetConnectionStop(&h);
    // After the stop, queries on the handle fail.
    QCOMPARE(KTNetQueryParam(h, &q), 0);
}

void SdkFleetTest::noCallbackAfterStop()
{
    // The slow device answers after 300 ms: every stop below comes first.
    const sim::DeviceState slow = m_slow->snapshot();
    SearchProbe onvifProbe, multiProbe;
    StatusProbe conn;
    int loginCalls = 0;
    {
        KTNetSearchReq req{};
        req.callback = &SearchProbe::onRecord;
        req.context = &onvifProbe;
        int h = KTOnvifSearchDevStart(&req);
        int m = kt_start_multi_search(R"({"timeout":3000})", &SearchProbe::onJson, &multiProbe);
        const KTNetConnectReq creq = netRequest(slow.ip, 9000, "admin", "vemol", &conn);
        int c = KTNetConnectionStartEx(&creq);
        sdktest::LoginWait wait;
        const int dh = kt_create_device();
        const std::string text = sdktest::loginJson(slow.ip, slow.webPort, "admin", "vemol");
        KtLoginRequest lreq{};
        lreq.deviceHandle = dh;
        lreq.loginJson = text.c_str();
        lreq.replyCallback = &sdktest::LoginWait::onReply;
        lreq.context = &wait;
        QCOMPARE(kt_device_login_ex(&lreq), 0);
        // The fast devices have answered; the slow device's 300 ms has not passed.
        QTest::qWait(100);   // the fast devices have answered by now
        KTOnvifSearchDevStop(&h);
        kt_stop_multi_search(m);
        KTNetConnectionStop(&c);
        kt_destroy_device(dh);
        // The totals at the stop must not change over the next 900 ms, which is well past the slow
        // device's latency.
        const int onvifSeen = onvifProbe.total(), multiSeen = multiProbe.total();
        QTest::qWait(900);
        QCOMPARE(onvifProbe.total(), onvifSeen);
        QCOMPARE(multiProbe.total(), multiSeen);
        // A stopped ONVIF search never delivers its end callback.
        QCOMPARE(onvifProbe.ends.load(), 0);
        QCOMPARE(conn.calls.load(), 0);
        // The count is copied out before wait leaves scope.
        loginCalls = wait.calls;
    }
    QCOMPARE(loginCalls, 0);
}

void SdkFleetTest::stopFromInsideCallback()
{
    // A callback that stops its own search neither deadlocks nor sees more callbacks.
    struct Stopper {
        std::atomic<int> handle{0};
        std::atomic<int> calls{0};
        std::atomic<int> returned{0};   // each callback's last write: the test syncs on it
        static void onJson(const char*, void* context)
        {
            auto* self = static_cast<Stopper*>(context);
            if (++self->calls == 1) {
                // The first callback can come before kt_start_multi_search returns, so it spins
                // until the main thread stores the handle.
                while (self->handle == 0)
                    std::this_thread::yield();
                kt_stop_multi_search(self->handle);
            }
            // returned is incremented last, so once it equals calls every callback has left.
            ++self->returned;
        }
    } stopper;
    stopper.handle = kt_start_multi_search(R"({"timeout":3000})", &Stopper::onJson, &stopper);
    QTRY_VERIFY_WITH_TIMEOUT(stopper.returned >= 1, 5000);
    QTest::qWait(500);
    const int seen = stopper.calls;
    // The stop cut the search short, before all 33 devices answered.
    QVERIFY(seen < 9 + kPlainDevices);
    // Each callback that began has returned, so the stop did not deadlock any of them.
    QTRY_COMPARE_WITH_TIMEOUT(stopper.returned.load(), seen, 1000);
    QTest::qWait(200);
    QCOMPARE(stopper.calls.load(), seen);
}

void SdkFleetTest::noCallbackAfterRelease()
{
    SearchProbe probe;
    KTNetSearchReq req{};
    req.callback = &SearchProbe::onRecord;
    req.context = &probe;
    QVERIFY(KTNetSearchDev(&req));
    StatusProbe conn;
    const std::string ip = m_slow->ip();
    const KTNetConnectReq creq = netRequest(ip, 9000, "admin", "vemol", &conn);
    QVERIFY(KTNetConnectionStartEx(&creq) != 0);
    QTest::qWait(100);
    // Release with a LAN search and a connection to the slow device still pending.
    QVERIFY(KTNetRelease());
    const int seen = probe.total();
    QTest::qWait(700);
    QCOMPARE(probe.total(), seen);
    QCOMPARE(probe.ends.load(), 0);
    QCOMPARE(conn.calls.load(), 0);
    // After release, no search can start.
    QVERIFY(!KTNetSearchDev(&req));   // released: nothing starts
    // Re-initialised for the later tests and for the release in cleanupTestCase.
    QVERIFY(KTNetInit());
}

void SdkFleetTest::addressesStayOnLoopback()
{
    sim::DeviceSpec outside;
    outside.ip = "10.1.2.3";
    // A device outside loopback is rejected, and addDevice returns null.
    QVERIFY(!m_fleet->addDevice(outside));

    sim::DeviceSpec spec;
    spec.webPort = 8080;
    const sim::DevicePtr mover = m_fleet->addDevice(spec);   // added while running: bound at once
    QVERIFY(mover);
    const std::string before = mover->ip();
    // 401 shows the server answers at the address without a session.
    QCOMPARE(sdktest::request("http://" + before + ":8080/API/Web/Logout", "", {}).status, 401L);

    std::string error;
    // A non-loopback target is refused with error text and the address stays.
    QVERIFY(!mover->changeAddress("192.168.1.20", 0, 0, &error));
    QVERIFY(!error.empty());
    QCOMPARE(mover->ip(), before);
    // An address another device holds is refused as well.
    QVERIFY(!mover->changeAddress(m_plain->ip(), 0, 0, &error));   // taken

    const std::string after = m_fleet->addressPrefix() + "200.7";
    QVERIFY2(mover->changeAddress(after, 8081, 0, &error), error.c_str());
    QCOMPARE(sdktest::request("http://" + after + ":8081/API/Web/Logout", "", {}).status, 401L);
    // The old address and port no longer answer: status 0.
    QCOMPARE(sdktest::request("http://" + before + ":8080/API/Web/Logout", "", {}).status, 0L);

    // The network SDK's change record with an address outside 127.0.0.0/8 is refused.
    KTNetNewDevInfo change{};
    std::strcpy(change.version, "12");
    std::strcpy(change.user, "admin");
    std::strcpy(change.password, "vemol");
    const uint8_t newIp[4] = {192, 0, 2, 1};
    std::memcpy(change.newIp, newIp, 4);
    std::strncpy(change.mac, mover->mac().c_str(), sizeof change.mac - 1);
    QCOMPARE(KTNetSetNewDevInfoEx(&change), 0);
    QCOMPARE(mover->ip(), after);
}

void SdkFleetTest::placedDeviceSkipsTakenAddress()
{
    // Another fleet (in practice a parallel test process) holds the first
    // addresses of the block: a device the fleet places itself after its start
    // takes the next free address instead of failing.
    sim::Fleet::Options options;
    // makeCurrent false keeps m_fleet as the current fleet.
    options.makeCurrent = false;
    const sim::FleetPtr placing = sim::Fleet::create(options);
    std::string error;
    QVERIFY2(placing->start(&error), error.c_str());
    const std::string prefix = placing->addressPrefix();
    // substr(4) skips "127.", so stoi reads the second octet up to its dot. For a prefix of 127.5.
    // that is 5, which puts holding in placing's block.
    options.secondOctet = std::stoi(prefix.substr(4));
    const sim::FleetPtr holding = sim::Fleet::create(options);
    // holding takes the first three addresses, x.1.1 to x.1.3.
    for (const char* last : {"1.1", "1.2", "1.3"}) {
        sim::DeviceSpec taken;
        taken.webPort = 8080;
        taken.ip = prefix + last;
        QVERIFY(holding->addDevice(taken));
    }
    QVERIFY2(holding->start(&error), error.c_str());

    sim::DeviceSpec spec;
    spec.webPort = 8080;
    const sim::DevicePtr placed = placing->addDevice(spec);
    QVERIFY(placed);
    // The first free address after the three held ones.
    QCOMPARE(placed->ip(), prefix + "1.4");
    QCOMPARE(sdktest::request("http://" + placed->ip() + ":8080/API/Web/Logout", "", {}).status, 401L);
    holding->stop();
    placing->stop();
}

void SdkFleetTest::offlineAndBack()
{
    const sim::DevicePtr device = m_fleet->devices().back();
    const std::string ip = device->ip(), mac = device->mac();
    // The device drops out at once and comes back on its own, which the isOnline wait below relies
    // on.
    device->goOffline(400);
    QVERIFY(!device->isOnline());
    SearchProbe gone;
    // A search while the device is offline must not list its address.
    QVERIFY(kt_start_multi_search(R"({"timeout":1000})", &SearchProbe::onJson, &gone));
    QTRY_COMPARE_WITH_TIMEOUT(gone.ends.load(), 1, 5000);
    QVERIFY(!gone.ips.count(ip));
    QTRY_VERIFY_WITH_TIMEOUT(device->isOnline(), 5000);
    // The MAC survives going offline and coming back.
    QCOMPARE(device->mac(), mac);
    SearchProbe back;
    QVERIFY(kt_start_multi_search(R"({"timeout":1000})", &SearchProbe::onJson, &back));
    QTRY_COMPARE_WITH_TIMEOUT(back.ends.load(), 1, 5000);
    QVERIFY(back.ips.count(ip));
    // Retried, because the web server may answer a moment after isOnline turns true; 401 shows it
    // answers again.
    QTRY_COMPARE_WITH_TIMEOUT(sdktest::request("http://" + ip + ":" + std::to_string(device->snapshot().webPort) + "/API/Web/Logout", "", {}).status,
                              401L, 5000);
}

void SdkFleetTest::firstLoginQuery()
{
    // Skipped when the process cannot bind port 80.
    if (!m_fleet->servesPort80())
        QSKIP("this process may not bind port 80");
    const sdktest::Reply fresh = sdktest::request("http://" + m_fresh->ip() + "/new-cgi-bin/mediaport.cgi", nullptr);
    QCOMPARE(fresh.status, 200L);
    // A device that is not activated reports FirstLoginFlag=1; an activated one reports 0.
    QVERIFY2(fresh.body.find("FirstLoginFlag=1") != std::string::npos, fresh.body.c_str());
    const sdktest::Reply done = sdktest::request("http://" + m_plain->ip() + "/new-cgi-bin/mediaport.cgi", nullptr);
    QVERIFY(done.body.find("FirstLoginFlag=0") != std::string::npos);
    // Port 80 serves nothing else of the API.
    QCOMPARE(sdktest::request("http://" + m_plain->ip() + "/API/Web/Login", "{}").status, 404L);
}

void SdkFleetTest::fleetFile()
{
    auto fleet = sim::Fleet::create(sim::Fleet::Options{2, false, false, 0});
    std::string error;
    // A non-loopback address or an unknown road makes loadJson fail.
    QVERIFY(!fleet->loadJson(R"({"devices":[{"ip":"10.0.0.1"}]})", &error));
    QVERIFY(!fleet->loadJson(R"({"devices":[{"roads":["telnet"]}]})", &error));
    // count 3 expands "{n}" from 1, giving Cam 1 to Cam 3, plus Recorder makes 4. The defaults
    // apply to each device, and per-device settings override them.
    QVERIFY2(fleet->loadJson(R"({
        "defaults": {"software": "V2.0", "users": [{"name": "admin", "password": "pw1"}]},
        "devices": [
            {"name": "Cam {n}", "count": 3, "https": true, "behaviour": {"latency_ms": 20, "connect_call_ms": 150}},
            {"name": "Recorder", "type": "NVR", "channels": 16, "roads": ["wrapper"], "activated": false,
             "params": {"osd": {"name": "Gate"}}}
        ]})", &error), error.c_str());
    const auto devices = fleet->devices();
    QCOMPARE(int(devices.size()), 4);
    const sim::DeviceState cam2 = devices[1]->snapshot();
    QCOMPARE(QString::fromStdString(cam2.deviceName), QString("Cam 2"));
    QVERIFY(cam2.https);
    QCOMPARE(cam2.behaviour.latencyMs, 20);
    QCOMPARE(cam2.behaviour.connectCallMs, 150);
    QCOMPARE(QString::fromStdString(cam2.software), QString("V2.0"));
    QCOMPARE(QString::fromStdString(cam2.users.at(0).password), QString("pw1"));
    const sim::DeviceState nvr = devices[3]->snapshot();
    // roads ["wrapper"] leaves only RoadWrapper.
    QCOMPARE(nvr.roads, unsigned(sim::RoadWrapper));
    QVERIFY(!nvr.activated);
    QCOMPARE(QString::fromStdString(nvr.params["osd"]["name"].asString()), QString("Gate"));
    // Expanded devices get distinct MACs.
    QVERIFY(devices[0]->mac() != devices[1]->mac());

    // The default fleet that ships beside the program.
    auto shipped = sim::Fleet::create(sim::Fleet::Options{2, false, false, 0});
    // DCT_SOURCE_DIR comes from the build and points at the shipped fleet file.
    QVERIFY2(shipped->loadFile(DCT_SOURCE_DIR "/dist/fleet.json", &error), error.c_str());
    QVERIFY(shipped->devices().size() >= 12);
    QVERIFY2(shipped->start(&error), error.c_str());
    for (const sim::DevicePtr& d : shipped->devices())
        QVERIFY(sim::isLoopbackAddress(d->ip()));
    shipped->stop();
    // Neither fleet built here becomes current; m_fleet still is.
    QVERIFY(sim::Fleet::current() == m_fleet);   // not made current
}

void SdkFleetTest::networkChangeRecordsItsMacText_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("moves");
    // The stand-in reads a MAC as a library that takes its six bytes does:
    // twelve digits, any case, ':' or '-' between them.
    QTest::newRow("as the device writes it") << "as is" << true;
    QTest::newRow("lower case with dashes") << "lower dashes" << true;
    // Dropping the first character leaves eleven digits, which no device accepts.
    QTest::newRow("a leading zero dropped") << "zero dropped" << false;
    // Groups of four digits joined by dots are not accepted.
    QTest::newRow("dotted groups") << "dotted" << false;
}

// Whatever the network SDK's change named the device by, the fleet keeps the
// text as the call received it, whether or not a device took it for its own.
void SdkFleetTest::networkChangeRecordsItsMacText()
{
    QFETCH(QString, form);
    QFETCH(bool, moves);
    QVERIFY(KTNetInit());
    sim::DeviceSpec spec;
    // Each row gets its own MAC: first row ...:21:10, second ...:21:11.
    static int made = 0;
    spec.mac = "0A:9B:7C:10:21:" + std::to_string(10 + made++);
    const sim::DevicePtr device = m_fleet->addDevice(spec);
    QVERIFY(device);
    const std::string before = device->ip();
    std::string mac = device->mac();
    // For example "0A:9B" becomes "0a-9b".
    if (form == QLatin1String("lower dashes")) {
        for (char& c : mac)
            c = c == ':' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    } else if (form == QLatin1String("zero dropped")) {
        // "0A:9B:..." becomes "A:9B:...".
        mac.erase(0, 1);
    } else if (form == QLatin1String("dotted")) {
        std::string digits;
        for (char c : mac) {
            if (c != ':')
                digits += c;
        }
        // The twelve digits are split into three groups of four joined by dots.
        mac = digits.substr(0, 4) + "." + digits.substr(4, 4) + "." + digits.substr(8, 4);
    }
    KTNetNewDevInfo change{};
    std::strcpy(change.version, "12");
    std::strcpy(change.user, "admin");
    std::strcpy(change.password, "vemol");
    uint32_t value = 0;
    // The last octet is index % 250 + 1, always 1 to 250; index 40 gives "201.41".
    const std::string after = m_fleet->addressPrefix() + "201." + std::to_string(device->index() % 250 + 1);
    QVERIFY(standin::parseIpv4(after, &value));
    // parseIpv4 yields the address with the first octet in the top byte, so shifting from 24 down
    // puts the octets in dotted order.
    const uint8_t newIp[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    std::memcpy(change.newIp, newIp, 4);
    const uint8_t mask[4] = {255, 0, 0, 0};
    std::memcpy(change.mask, mask, 4);
    change.mediaPort = 9000;
    change.webPort = 8080;
    change.netMode = 2;
    std::strncpy(change.mac, mac.c_str(), sizeof change.mac - 1);
    // Each change call is logged once, whether or not a device accepted it.
    const size_t callsBefore = m_fleet->addressedCalls().size();
    QCOMPARE(KTNetSetNewDevInfoEx(&change) != 0, moves);
    const std::vector<sim::Fleet::AddressedCall> calls = m_fleet->addressedCalls();
    QCOMPARE(calls.size(), callsBefore + 1);
    QCOMPARE(int(calls.back().call), int(sim::Fleet::AddressedBy::NetworkChangeMac));
    // The logged text is byte for byte what was sent, not a normalised MAC.
    QCOMPARE(calls.back().text, mac);
    QCOMPARE(device->ip(), moves ? after : before);
}

QTEST_GUILESS_MAIN(SdkFleetTest)
#include "tst_sdk_fleet.moc"
