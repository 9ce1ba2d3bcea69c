// Writes the seed corpora of the fuzz targets from what the simulated fleet
// really sends and what ships beside the program: the search records and
// replies of every device of the default fleet, the device API's replies to
// the jobs' requests, the SDK wrapper's update results, the network SDK's
// records, config.xml and the language files.
//
//   build/bin/make_fuzz_seeds tests/fuzz/corpus
//
// It runs in the build's program folder (fleet.json, config.xml and Language/
// beside it). Each seed is written as <corpus>/<target>/<name>; an input of a
// target that dispatches on its first byte starts with that byte. The seeds of
// an earlier run are replaced; inputs named regression-* (inputs that once
// made a target fail) are kept.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "../sdk/SdkTestSupport.h"
#include "DeviceCrypto.h"
#include "DeviceInfo.h"
#include "Fleet.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "LanSearch.h"
#include "NetworkChange.h"
#include "OsdJobs.h"
#include "PinFileText.h"
#include "ParamFileJobs.h"
#include "StreamJobs.h"
#include "UpgradeJobs.h"
#include "ZNAppSetting.h"

namespace {

// Root folder of the corpus, set in main from the command line. Every seed goes to a subfolder of
// it named after its target; g_written counts only the files that were written in full, for the
// closing report.
QDir g_corpus;
int g_written = 0;

// Creates the target's folder on demand, maps the name to a file name and writes the bytes.
// Failing to open the file or a short write ends the process with exit code 1. Because of
// Truncate, two seeds whose names map to the same file name leave only the later one.
void put(const char* target, const QString& name, const QByteArray& bytes)
{
    g_corpus.mkpath(QLatin1String(target));
    // Names from device texts keep letters and digits only.
    QString safe;
    // Any character other than a letter, a digit or '-' becomes '_'. Dots and slashes therefore
    // cannot form paths, and "Recorder 16" with the prefix "netsdk-" gives the file
    // "netsdk-Recorder_16".
    for (const QChar c : name)
        safe += c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_');
    QFile file(g_corpus.filePath(QLatin1String(target) + QLatin1Char('/') + safe));
    // Comparing the count that write returns with the size catches a partly written file as well
    // as a file that could not be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    // Counted only after the check above, so the report gives the number of complete files.
    ++g_written;
}

// The first bytes of an input that dispatches, then the payload.
QByteArray with(std::initializer_list<int> head, const QByteArray& payload)
{
    // Each head value is cut to one char, so values 0 to 255 become that byte. For example,
    // with({2, 0, 6}, p) yields the bytes 0x02 0x00 0x06 followed by p.
    QByteArray bytes;
    for (int b : head)
        bytes.append(char(b));
    return bytes + payload;
}

// The corpus holds no secret of the run that wrote it: session cookies, CSRF
// and upgrade tokens, salts, device keys and the wrapper's device key give way
// to fixed stand-ins of the same shape.
void scrub(Json::Value& value)
{
    // Walks the whole JSON tree. Each array element is scrubbed in turn, and numbers, booleans,
    // null and strings outside an object are left as they are.
    if (value.isArray()) {
        for (Json::Value& item : value)
            scrub(item);
        return;
    }
    if (!value.isObject())
        return;
    // getMemberNames returns a copy of the names, so assigning to members inside the loop does not
    // disturb it.
    for (const std::string& name : value.getMemberNames()) {
        Json::Value& member = value[name];
        // Objects and arrays held by a member are scrubbed recursively, so a cookie or token is
        // replaced at any depth.
        if (!member.isString()) {
            scrub(member);
            continue;
        }
        const std::string text = member.asString();
        // rfind(..., 0) == 0 is a prefix test. Only a cookie that starts with "session=" is
        // rewritten, and its length is kept: "session=abcd" becomes "session=0000". The token
        // fields listed below likewise become as many '0's as they had characters.
        if (name == "cookie" && text.rfind("session=", 0) == 0)
            member = "session=" + std::string(text.size() - 8, '0');
        else if (name == "token" || name == "upgrade_token" || name == "dev enc")
            member = std::string(text.size(), '0');
    }
    // Runs after the string members, on any object that has both a "key" member and a string
    // "type". Only the two types named below get a new key; an object of any other type keeps its
    // key.
    const Json::Value type = value.get("type", Json::Value());
    if (value.isMember("key") && type.isString()) {
        static const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // The initializer {9} sets the first byte and zero-fills the other 31.
        static const unsigned char kPublic[32] = {9};   // the curve's base point
        if (type.asString() == "base_salt")
            value["key"] = base64Encode(kSalt, sizeof kSalt);
        else if (type.asString() == "base_x_public")
            value["key"] = "0" + base64Encode(kPublic, sizeof kPublic);
    }
}

// Gives the text back byte for byte when it does not parse as JSON. Otherwise the seed is the text
// sim::toJsonText writes for the scrubbed tree, not the bytes the device sent.
QByteArray scrubbed(const std::string& text)
{
    Json::Value value;
    if (!sim::parseJsonText(text, &value))
        return QByteArray::fromStdString(text);   // not JSON: nothing to scrub
    scrub(value);
    return QByteArray::fromStdString(sim::toJsonText(value));
}

// Takes the record by value, so the caller's copy keeps its key. The vectors that searchSeeds
// fills still hold the key that multi-activate later sends.
QByteArray recordBytes(SearchDevRsp record)
{
    // qstrnlen stops at the field's size, so a key with no terminating NUL is overwritten across
    // the whole field. Bytes after a NUL stay as they were.
    const size_t keyLength = qstrnlen(record.szDevKey, sizeof record.szDevKey);
    std::memset(record.szDevKey, '0', keyLength);
    // The seed is the raw sizeof bytes of the struct, padding included, which is the layout the
    // search_record target fills.
    return QByteArray(reinterpret_cast<const char*>(&record), int(sizeof record));
}

// Collects what a library's callbacks hand over until its end call (or a bound).
template <typename T>
struct Collector {
    std::mutex mutex;
    std::vector<T> items;
    bool ended = false;

    void add(const T& item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(item);
    }
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    bool isEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    // QTest::qWaitFor keeps processing events while it polls. It returns false on timeout (20 s by
    // default), and items that arrived before the timeout can still be read with taken.
    bool waitEnd(int ms = 20000) { return QTest::qWaitFor([this] { return isEnded(); }, ms); }
    // Returns a copy made under the lock, so the caller can iterate it while callbacks keep
    // adding.
    std::vector<T> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
};

// A null record marks the end of the search. Every call returns 1.
int collectRecord(const SearchDevRsp* record, void* context)
{
    auto* c = static_cast<Collector<SearchDevRsp>*>(context);
    if (record)
        c->add(*record);
    else
        c->end();
    return 1;
}

// The text is copied into a std::string at once, so the collector does not keep the library's
// pointer. A null text marks the end.
void collectText(const char* text, void* context)
{
    auto* c = static_cast<Collector<std::string>*>(context);
    if (text)
        c->add(text);
    else
        c->end();
}

QString nameOf(const SearchDevRsp& record)
{
    return latin1Field(record.szDevName, sizeof record.szDevName);
}

// ---- searches -----------------------------------------------------------------

const int kTableEditionCount = 12;   // fuzz::kTableEditions

// If the start call fails or the end does not arrive in time, a message is printed and whatever
// records did arrive are still returned. The seeds are then written from a partial search.
std::vector<SearchDevRsp> netSdkSearch()
{
    Collector<SearchDevRsp> found;
    KTNetSearchReq request{};
    request.callback = &collectRecord;
    request.context = &found;
    if (!KTNetSearchDev(&request) || !found.waitEnd())
        std::fprintf(stderr, "the network SDK search did not end\n");
    return found.taken();
}

// The stop call is made with the handle's address even when the start returned 0.
std::vector<SearchDevRsp> onvifSearch()
{
    Collector<SearchDevRsp> found;
    KTNetSearchReq request{};
    request.callback = &collectRecord;
    request.context = &found;
    int handle = KTOnvifSearchDevStart(&request);
    if (!handle || !found.waitEnd())
        std::fprintf(stderr, "the ONVIF search did not end\n");
    KTOnvifSearchDevStop(&handle);
    return found.taken();
}

std::vector<std::string> multiSearch()
{
    Collector<std::string> found;
    // value(0) gives an empty QByteArray when multiSearchRequests returns no request, so the start
    // call then receives an empty text.
    const QByteArray request = LanSearch::multiSearchRequests(0).value(0);
    const int handle = kt_start_multi_search(request.constData(), &collectText, &found);
    if (!handle || !found.waitEnd())
        std::fprintf(stderr, "the multi-search did not end\n");
    kt_stop_multi_search(handle);
    return found.taken();
}

// The SDK wrapper's point-to-point search over the first 20 addresses of
// the fleet's block.
std::vector<std::string> pointSearch(const QString& anyIp)
{
    Collector<std::string> found;
    // An empty address means the multi-search found no wrapper record. In that case there is no
    // block to search and nothing is sent.
    if (anyIp.isEmpty())
        return {};
    const QString prefix = anyIp.section(QLatin1Char('.'), 0, 2);
    const QByteArray request =
        LanSearch::pointSearchRequest(0, prefix + QStringLiteral(".1"), prefix + QStringLiteral(".20"));
    if (!kt_search_device(request.constData(), &collectText, &found) || !found.waitEnd(60000))
        std::fprintf(stderr, "the point-to-point search did not end\n");
    return found.taken();
}

// Besides writing the seeds, fills wrapperRecords with the records read from multi-search replies.
// The later steps in main take their devices from these records. onvifOnly receives the ONVIF
// search records whose device type reads "ONVIF" exactly.
void searchSeeds(std::vector<SearchDevRsp>* wrapperRecords, std::vector<SearchDevRsp>* onvifOnly)
{
    QSet<QByteArray> addresses;
    // A set, so an address shared by several devices, such as a common mask or gateway, gives one
    // ipv4 seed. Empty fields are skipped.
    auto addAddresses = [&addresses](const SearchDevRsp& r) {
        for (const QByteArray& text : {bytesField(r.szIp, sizeof r.szIp), bytesField(r.szMask, sizeof r.szMask),
                                       bytesField(r.szGateway, sizeof r.szGateway),
                                       bytesField(r.szDns1, sizeof r.szDns1)}) {
            if (!text.isEmpty())
                addresses.insert(text);
        }
    };

    // Search records: road byte 2 (network SDK, protocol 1), 3 (ONVIF), 0 (the
    // wrapper's record form, protocol 0); then the edition's position and the
    // page kind whose table shows it.
    const std::vector<SearchDevRsp> netSdk = netSdkSearch();
    // Head {2, 0, 0}: bit 0 of road 2 is clear (not ONVIF) and bit 1 is set (protocol 1), with
    // edition position 0 and page kind 0.
    for (const SearchDevRsp& r : netSdk) {
        put("search_record", QStringLiteral("netsdk-") + nameOf(r), with({2, 0, 0}, recordBytes(r)));
        addAddresses(r);
    }
    // The first record is repeated under edition positions 1 to 11 and page kinds 1 to 14, with
    // the other byte 0. Position 0 and page kind 0 are already covered by the per-device seeds.
    // kTableEditionCount has to match fuzz::kTableEditions by hand.
    if (!netSdk.empty()) {
        for (int edition = 1; edition < kTableEditionCount; ++edition)
            put("search_record", QStringLiteral("netsdk-edition-%1").arg(edition),
                with({2, edition, 0}, recordBytes(netSdk.front())));
        for (int pageKind = 1; pageKind < 15; ++pageKind)
            put("search_record", QStringLiteral("netsdk-page-%1").arg(pageKind),
                with({2, 0, pageKind}, recordBytes(netSdk.front())));
    }
    // Road 3 sets both bits, so the target treats the record as found by ONVIF discovery and uses
    // protocol 1.
    for (const SearchDevRsp& r : onvifSearch()) {
        put("search_record", QStringLiteral("onvif-") + nameOf(r), with({3, 0, 0}, recordBytes(r)));
        if (bytesField(r.szDevType, sizeof r.szDevType) == "ONVIF")
            onvifOnly->push_back(r);
    }

    // A reply that replyToRecord cannot read gives no seed at all. A readable one gives three
    // seeds: the scrubbed reply, its record, and the same reply for the upgrade search.
    for (const std::string& reply : multiSearch()) {
        SearchDevRsp record;
        if (!LanSearch::replyToRecord(reply.c_str(), &record))
            continue;
        // Search replies: 0 multi-search, 1 point-to-point search.
        put("search_replies", QStringLiteral("multi-") + nameOf(record), with({0}, scrubbed(reply)));
        // Road 0 clears both bits: not ONVIF, and protocol 0, the wrapper's record form.
        put("search_record", QStringLiteral("wrapper-") + nameOf(record), with({0, 0, 0}, recordBytes(record)));
        // The search after an upgrade reads the same replies.
        put("handler_replies", QStringLiteral("upgrade-search-") + nameOf(record),
            with({5}, scrubbed(reply)));
        addAddresses(record);
        wrapperRecords->push_back(record);
    }
    // The range is taken from the first wrapper record's address. With no wrapper record, the
    // empty address makes pointSearch return nothing.
    const std::vector<std::string> pointReplies = pointSearch(wrapperRecords->empty() ? QString()
                                                                 : latin1Field(wrapperRecords->front().szIp, 16));
    for (const std::string& reply : pointReplies) {
        SearchDevRsp record;
        if (LanSearch::pointReplyToRecord(reply.c_str(), &record)) {
            put("search_replies", QStringLiteral("point-") + nameOf(record), with({1}, scrubbed(reply)));
            // Page kind 6 is the same page on which the search_replies target shows a
            // point-to-point reply.
            put("search_record", QStringLiteral("point-") + nameOf(record), with({0, 0, 6}, recordBytes(record)));
        }
    }
    // ipv4 seeds have no head byte. Their file name is the address with its dots turned into '_'.
    for (const QByteArray& address : addresses)
        put("ipv4", QString::fromLatin1(address), address);
}

// ---- the device API -------------------------------------------------------------

struct ApiSession {
    std::string base;        // http(s)://ip:port
    // The cookie and token of the login. Every request of the session sends them through
    // sdktest::sessionHeaders.
    sdktest::Session session;
    // Kept because each job's secondary authentication is computed from the password and a freshly
    // fetched salt.
    std::string password;
    // Lets later steps change the simulated device's state directly, as the reset-range seeds do.
    sim::DevicePtr device;
};

// Logs in through the SDK wrapper; the reply text as the wrapper hands it over.
std::string loginReply(const sim::DevicePtr& device, const std::string& user, const std::string& password)
{
    // Each call creates its own wrapper device handle and destroys it afterwards. The result is an
    // empty string when the login call does not return 0 or no reply arrives within 20 s.
    const sim::DeviceState s = device->snapshot();
    const int handle = kt_create_device();
    const std::string text = sdktest::loginJson(s.ip, s.webPort, user, password);
    sdktest::LoginWait wait;
    KtLoginRequest request{};
    request.deviceHandle = handle;
    request.loginJson = text.c_str();
    request.replyCallback = &sdktest::LoginWait::onReply;
    request.eventCallback = &sdktest::LoginWait::onEvent;
    request.context = &wait;
    std::string reply;
    if (kt_device_login_ex(&request) == 0 && QTest::qWaitFor([&] { return wait.calls > 0; }, 20000)) {
        // The reply text is written by the wrapper's callback, so it is read under the wait
        // object's mutex.
        std::lock_guard<std::mutex> lock(wait.mutex);
        reply = wait.text;
    }
    kt_destroy_device(handle);
    return reply;
}

std::string post(const ApiSession& api, const std::string& path, const std::string& body)
{
    // Only the response body is kept. The status and headers of the reply are dropped.
    return sdktest::request(api.base + path, body.c_str(), sdktest::sessionHeaders(api.session)).body;
}

// A request of a job: TransKey first, then the body's data with the
// secondary authentication added.
std::string postAuthenticated(const ApiSession& api, const std::string& path, Json::Value data)
{
    // Each job fetches a new salt first. If that reply cannot be read or the authentication cannot
    // be built, the caller gets an empty text, and the seed becomes the scrubbed form of that
    // empty text.
    TransKey key;
    Json::Value auth;
    const std::string transKey = post(api, "/API/Maintenance/TransKey/Get", R"({"data":{"type":["base_salt"]}})");
    if (!readTransKeyReply(transKey, false, &key)
        || !makeSecondaryAuthentication(QString::fromStdString(api.password), key, &auth))
        return std::string();
    // data is taken by value, so adding the authentication does not change the caller's value.
    data["base_secondary_authentication"] = auth;
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    return post(api, path, writeCompactJson(body));
}

// Firmware files; job replies: 5 upgrade token; handler replies: 1 upload result. The
// accepted upload is the last request: the device then restarts.
void upgradeSeeds(const ApiSession& api)
{
    // A version line followed by 4000 bytes of 0x5a. The token request describes this file by
    // name, size and its first 1024 bytes.
    const QByteArray firmware = QByteArrayLiteral("FWVER=V5.3.0 build 240901\n") + QByteArray(4000, '\x5a');
    const Json::Value request = UpgradeJobs::tokenRequest(Json::Value(), "IPC-B2_V5.3.0.sw", firmware.size(),
                                                          firmware.left(1024));
    // The file as the fleet's devices read it: a version tag, then the image.
    put("firmware_file", QStringLiteral("firmware-V5.3.0"), firmware);
    // The first 300 bytes: the version line and only part of the image.
    put("firmware_file", QStringLiteral("firmware-short"), firmware.left(300));
    const QByteArray tokenReply = QByteArray::fromStdString(
        postAuthenticated(api, "/API/Maintenance/SystemUpgrade/Token", request["data"]));
    put("job_replies", QStringLiteral("upgrade-token"), with({5}, scrubbed(tokenReply.toStdString())));
    QByteArray token;
    // Without a readable, non-empty token there is nothing to upload, so no upload seeds are
    // written.
    if (!UpgradeJobs::readUpgradeToken(tokenReply, &token) || token.isEmpty())
        return;
    // Sends the whole firmware as the request body, with the session's headers and the given token
    // in X-Upgrade-Token.
    auto upload = [&api, &firmware](const QByteArray& withToken) {
        std::vector<std::string> headers = sdktest::sessionHeaders(api.session);
        headers.push_back("X-Upgrade-Token: " + withToken.toStdString());
        return QByteArray::fromStdString(
            sdktest::request(api.base + "/API/Maintenance/SystemUpgrade/Upgrade", firmware.constData(), headers).body);
    };
    // The refused upload, with a made-up token, comes first while the device is still up. Only
    // after it comes the accepted upload.
    put("handler_replies", QStringLiteral("upload-refused"), with({1}, upload("0123")));
    put("handler_replies", QStringLiteral("upload-accepted"), with({1}, upload(token)));
}

// Logs in to each fleet device that bears one of the three names, in the order of that list. The
// login reply seed is written before its status is checked, so a refused login still gives a seed
// but no session.
std::vector<ApiSession> apiSeeds(const std::shared_ptr<sim::Fleet>& fleet)
{
    std::vector<ApiSession> sessions;
    for (const char* name : {"Lobby camera", "Warehouse dome", "Recorder 16"}) {
        for (const sim::DevicePtr& device : fleet->devices()) {
            const sim::DeviceState s = device->snapshot();
            if (s.deviceName != name)
                continue;
            const std::string reply = loginReply(device, "admin", "vemol");
            put("job_replies", QStringLiteral("login-") + QLatin1String(name), with({9}, scrubbed(reply)));
            Json::Value parsed;
            // A session is made only when the reply parses and its "status" is "success". The
            // cookie and token are then taken from the parsed reply.
            if (!parseJson(reply, &parsed) || jsonString(parsed, "status") != "success") {
                std::fprintf(stderr, "no login to %s\n", name);
                continue;
            }
            ApiSession api{sdktest::baseUrl(device), sdktest::sessionOf(parsed), "vemol", device};
            sessions.push_back(api);
        }
    }
    // Job replies: 9 login (refused, wrong password).
    for (const sim::DevicePtr& device : fleet->devices()) {
        const std::string name = device->snapshot().deviceName;
        // These two replies are written whatever the devices answer. The credentials are the same
        // as for the successful logins.
        if (name == "Locked camera")
            put("job_replies", QStringLiteral("login-locked"),
                with({9}, scrubbed(loginReply(device, "admin", "vemol"))));
        if (name == "Office camera")
            put("job_replies", QStringLiteral("login-wrong-password"),
                with({9}, scrubbed(loginReply(device, "admin", "vemol"))));
    }

    // Job replies: 0 TransKey (then: with the public key), 1 parameter export
    // (then: keep the text).
    int n = 0;
    // n restarts before each loop, so the same tag names the same session in every group of seeds.
    for (const ApiSession& api : sessions) {
        const QString tag = QString::number(n++);
        // The second head byte chooses the reading: 0 for a salt-only reply, 1 for the reply that
        // also carries the public key.
        put("job_replies", QStringLiteral("transkey-salt-") + tag,
            with({0, 0}, scrubbed(
                             post(api, "/API/Maintenance/TransKey/Get", R"({"data":{"type":["base_salt"]}})"))));
        put("job_replies", QStringLiteral("transkey-public-") + tag,
            with({0, 1}, scrubbed(post(api, "/API/Maintenance/TransKey/Get",
                                                        R"({"data":{"type":["base_salt","base_x_public"]}})"))));
        const std::string exported =
            postAuthenticated(api, "/API/Maintenance/ParamManagement/Get", Json::Value(Json::objectValue));
        // One export text, written twice: second byte 0 and second byte 1 make the target read it
        // in its two ways.
        put("job_replies", QStringLiteral("param-export-") + tag, with({1, 0}, scrubbed(exported)));
        put("job_replies", QStringLiteral("param-export-text-") + tag,
            with({1, 1}, scrubbed(exported)));

        // The parameter file that export writes is what an import reads:
        // road byte 1 (network SDK record), 0 (base64 text), 2 (plain text).
        Json::Value reply;
        QByteArray file;
        // Only an export whose file readExportReply can take out gives import seeds. The same file
        // bytes are written under three road bytes.
        if (parseJson(exported, &reply) && ParamFileJobs::readExportReply(reply, false, &file)) {
            put("param_import", QStringLiteral("netsdk-") + tag, with({1}, file));
            put("param_import", QStringLiteral("base64-") + tag, with({0}, file));
            put("param_import", QStringLiteral("text-") + tag, with({2}, file));
        }
    }
    // 2 account rules, 3 user list, 4 custom name and type.
    n = 0;
    for (const ApiSession& api : sessions) {
        const QString tag = QString::number(n++);
        put("job_replies", QStringLiteral("account-rules-") + tag,
            with({2}, scrubbed(post(api, "/API/AccountRules/Get", R"({"version":"1.0","data":{}})"))));
        put("job_replies", QStringLiteral("user-list-") + tag,
            with({3}, scrubbed(post(api, "/API/SystemConfig/User/Get", R"({"version":"1.0","data":{}})"))));
        put("job_replies", QStringLiteral("custom-factory-") + tag,
            with({4}, scrubbed(post(api, "/API/Maintenance/Customfactory/Set",
                                                     R"({"data":{"device_type":"IPC-B2"},"version":"1.0"})"))));
    }
    // 6 stream query, 7 OSD query, 8 result of a settings write.
    n = 0;
    for (const ApiSession& api : sessions) {
        const QString tag = QString::number(n++);
        // One seed for each of streams 0 to 2, each posted to that stream's path.
        for (int stream = 0; stream < 3; ++stream)
            put("job_replies", QStringLiteral("stream-%1-").arg(stream) + tag,
                with({6}, scrubbed(post(api, StreamJobs::streamPath(stream, false),
                                                         R"({"version":"1.0","data":{}})"))));
        put("job_replies", QStringLiteral("osd-") + tag,
            with({7}, scrubbed(post(api, "/API/ChannelConfig/OSD/Get",
                                                     OsdJobs::queryBody(2).toStdString()))));
        // The body carries the current time, so this seed differs from one run to the next.
        put("job_replies", QStringLiteral("clock-set-") + tag,
            with({8}, scrubbed(post(api, "/API/SystemConfig/DateTime/Set",
                                                     StreamJobs::clockSetBody(QDateTime::currentDateTime())
                                                         .toStdString()))));
    }
    // 10 developer switches' query, 11 their set.
    n = 0;
    for (const ApiSession& api : sessions) {
        const QString tag = QString::number(n++);
        put("job_replies", QStringLiteral("developer-query-") + tag,
            with({10}, scrubbed(post(api, "/API/Maintenance/DeveloperMode/Get", R"({"version":"1.0"})"))));
        put("job_replies", QStringLiteral("developer-set-") + tag,
            with({11}, scrubbed(post(api, "/API/Maintenance/DeveloperMode/Set",
                                     R"({"data":{"export_disk_switch":true,"telnet_switch":false},"version":"1.0"})"))));
    }
    // 12 reset range: as the fleet's devices answer it, and as one that
    // offers fewer categories and no reset type; 13 a refused reset.
    if (!sessions.empty()) {
        // These seeds use the first session only. The second reset-range reply is read after
        // withState has changed that simulated device's reset categories and factory types.
        const ApiSession& api = sessions.front();
        const std::string range = R"({"version":"1.0"})";
        put("job_replies", QStringLiteral("reset-range"),
            with({12}, scrubbed(post(api, "/API/Maintenance/Reset/Range", range))));
        api.device->withState([](sim::DeviceState& s) {
            Json::Value categories(Json::arrayValue);
            for (const char* name : {"channel", "network", "storage"})
                categories.append(name);
            s.params["resetRange"] = categories;
            s.params["factoryTypes"] = Json::Value(Json::arrayValue);
            return 0;
        });
        put("job_replies", QStringLiteral("reset-range-no-types"),
            with({12}, scrubbed(post(api, "/API/Maintenance/Reset/Range", range))));
        // A factory type the device does not offer.
        Json::Value unknownType(Json::objectValue);
        unknownType["factory_type"] = "restore_everything";
        put("job_replies", QStringLiteral("reset-not-supported"),
            with({13}, scrubbed(postAuthenticated(api, "/API/Maintenance/Reset/Set", unknownType))));
        // telnet_switch given as a string and device_name as a number, so the device answers with
        // a refusal.
        put("job_replies", QStringLiteral("developer-set-refused"),
            with({11}, scrubbed(post(sessions.front(), "/API/Maintenance/DeveloperMode/Set",
                                     R"({"data":{"telnet_switch":"yes"},"version":"1.0"})"))));
        put("job_replies", QStringLiteral("custom-factory-refused"),
            with({4}, scrubbed(post(sessions.front(), "/API/Maintenance/Customfactory/Set",
                                                     R"({"data":{"device_name":7},"version":"1.0"})"))));
        // A request without the session's cookie and token.
        ApiSession stranger = sessions.front();
        // A copy of the first session with an empty Session. Its requests carry no cookie or
        // token, and the one refused reply is written under heads {0, 1} and {1, 0}.
        stranger.session = sdktest::Session();
        const QByteArray refused = scrubbed(
            post(stranger, "/API/Maintenance/TransKey/Get", R"({"data":{"type":["base_salt"]}})"));
        put("job_replies", QStringLiteral("transkey-not-logged-in"), with({0, 1}, refused));
        put("job_replies", QStringLiteral("param-export-not-logged-in"), with({1, 0}, refused));
        put("job_replies", QStringLiteral("reset-range-not-logged-in"),
            with({12}, scrubbed(post(stranger, "/API/Maintenance/Reset/Range", R"({"version":"1.0"})"))));
        put("job_replies", QStringLiteral("reboot-not-logged-in"),
            with({13}, scrubbed(post(stranger, "/API/Maintenance/DeviceReboot/Set", R"({"data":{},"version":"1.0"})"))));
    }
    return sessions;
}

// ---- the SDK wrapper's multi-update -----------------------------------------------

// Handler replies: 8 multi-update result.
void multiUpdateSeeds(const std::shared_ptr<sim::Fleet>& fleet, const std::vector<SearchDevRsp>& records)
{
    // With no wrapper record there is no device to update. Otherwise the three variants take
    // records in turn: with two records they use records 0, 1 and 0, and with one record all three
    // use it.
    if (records.empty())
        return;
    int n = 0;
    struct Variant {
        const char* name;
        const char* password;
        bool wrongKey;
    };
    for (const Variant& v : {Variant{"success", "vemol", false}, Variant{"key-error", "vemol", true},
                             Variant{"wrong-password", "wrong", false}}) {
        const SearchDevRsp& record = records.at(size_t(n++) % records.size());
        DeviceInfo device;
        device.setSearchRecord(&record, false);
        if (v.wrongKey)
            device.editRecord([](SearchDevRsp& r) { std::memcpy(r.szDevKey, "0000", 5); });
        device.loginUser = QStringLiteral("admin");
        device.loginPassword = QLatin1String(v.password);
        // n has already been incremented, so the three variants move their devices to the fleet's
        // prefix followed by 200.1, 200.2 and 200.3. This is why main's reboot avoids devices
        // whose address may have changed.
        const QString newIp = QString::fromStdString(fleet->addressPrefix()) + QStringLiteral("200.%1").arg(n);
        device.setNetworkParams(newIp, 9000, 80, device.gateway(), device.netmask(), 1, QString(), QString());
        Collector<std::string> results;
        const std::string request = NetworkChange::multiUpdateRequest(device);
        const int handle = kt_start_multi_update(request.c_str(), &collectText, &results);
        // Waits only for the first result and then stops the update. Each result that arrived by
        // then is written under the variant's one file name, so the last result stays.
        if (!QTest::qWaitFor([&results] { return !results.taken().empty(); }, 20000))
            std::fprintf(stderr, "no multi-update result (%s)\n", v.name);
        kt_stop_multi_update(handle);
        for (const std::string& text : results.taken())
            put("handler_replies", QStringLiteral("multi-update-") + QLatin1String(v.name),
                with({8}, scrubbed(text)));
    }
}

// ---- the first-login query -------------------------------------------------------

// The answers to the login page's first-login query (port 80, when the fleet
// could bind it) of a device that waits for its first password and of one
// that has it.
void firstLoginSeeds(const std::shared_ptr<sim::Fleet>& fleet, const std::vector<SearchDevRsp>& records)
{
    // Without port 80 the message is printed and the loop below writes nothing. The URL carries no
    // port, so the request goes to port 80.
    if (!fleet->servesPort80())
        std::fprintf(stderr, "no first-login answers: the fleet may not bind port 80\n");
    for (const SearchDevRsp& record : records) {
        const QString name = nameOf(record);
        if (!fleet->servesPort80() || (name != QLatin1String("New camera") && name != QLatin1String("Lobby camera")))
            continue;
        const std::string url = "http://" + bytesField(record.szIp, sizeof record.szIp).toStdString()
            + "/new-cgi-bin/mediaport.cgi";
        // The request has no body (nullptr), and the reply body is stored without scrubbing or a
        // head byte.
        put("first_login", name, QByteArray::fromStdString(sdktest::request(url, nullptr).body));
    }
}

// ---- the SDK wrapper's multi-activate ---------------------------------------------

// Handler replies: 9 multi-activate result (the devices that wait for their
// first password, and one that has it).
void multiActivateSeeds(const std::vector<SearchDevRsp>& records)
{
    // Activates each device that reports not activated, plus "Lobby camera". The entry uses the
    // record's unscrubbed id and key.
    for (const SearchDevRsp& record : records) {
        const bool waiting = record.ucNotActivated != 0;
        const std::string name = nameOf(record).toStdString();
        if (!waiting && name != "Lobby camera")
            continue;
        Json::Value entry(Json::objectValue);
        entry["id"] = bytesField(record.szDevId, sizeof record.szDevId).toStdString();
        entry["key"] = bytesField(record.szDevKey, sizeof record.szDevKey).toStdString();
        entry["password"] = name == "New dome" ? "12345678" : "Fuzz-seed-1";
        entry["is sync pwd"] = false;
        entry["conn ipc pwd"] = "";
        Json::Value inner(Json::objectValue);
        inner["device"].append(entry);
        Json::Value outer(Json::objectValue);
        outer["delay"] = 200;
        outer["timeout"] = 3000;
        // The inner object goes in as JSON text held in a string member, not as a nested object.
        outer["data"] = writeStyledJson(inner);
        Collector<std::string> results;
        const int handle = kt_start_multi_activate(writeStyledJson(outer).c_str(), &collectText, &results);
        // Like the multi-update, this waits only for the first result. Every result gathered by
        // then is written under one file name.
        if (!QTest::qWaitFor([&results] { return !results.taken().empty(); }, 20000))
            std::fprintf(stderr, "no multi-activate result (%s)\n", name.c_str());
        kt_stop_multi_activate(handle);
        for (const std::string& text : results.taken())
            put("handler_replies", QStringLiteral("multi-activate-") + QString::fromStdString(name),
                with({9}, scrubbed(text)));
    }
}

// ---- network SDK and ONVIF records --------------------------------------------------

struct ConnectWait {
    // Stays 0 until the status callback stores a code. It is atomic because the callback and the
    // polling loop may run on different threads.
    std::atomic<int> code{0};
    static void onStatus(int code, void* context) { static_cast<ConnectWait*>(context)->code.store(code); }
    static void onMessage(int, int, int, void*) {}

    // The fields the network SDK's and the ONVIF SDK's connection requests share.
    template <typename Request>
    void fill(Request& request, const QByteArray& ip, int port)
    {
        // A template over both request types, since they share these member names. The stored
        // pointer refers to the caller's QByteArray, which has to outlive the start call.
        request.ip = ip.constData();
        request.port = port;
        request.user = "admin";
        request.password = "vemol";
        request.context = this;
        request.statusCallback = &ConnectWait::onStatus;
    }
    bool opened(int handle)
    {
        // Handle 0 fails without waiting. Otherwise any code other than 101, or no code within 20
        // s, counts as not opened.
        return handle && QTest::qWaitFor([this] { return code.load() != 0; }, 20000) && code.load() == 101;
    }
};

QByteArray rawBytes(const void* data, int size)
{
    return QByteArray(static_cast<const char*>(data), size);
}

// The records of one parameter query on every channel (the jobs' channel
// selection block: its size, then eight masks of -1).
std::vector<QByteArray> queryRecords(int handle, int command, int recordSize)
{
    // The lambda captures nothing, so the record size travels to it through the context pointer
    // together with the list.
    struct Records {
        std::vector<QByteArray> list;
        int size;
    } records{{}, recordSize};
    // 36 is the block's own size in bytes: nine 4-byte ints.
    const int32_t selection[9] = {36, -1, -1, -1, -1, -1, -1, -1, -1};
    KTNetQueryParamReq request{};
    request.command = command;
    request.input = selection;
    request.recordSize = recordSize;
    request.recordCallback = [](const void* data, void* context) {
        auto* r = static_cast<Records*>(context);
        r->list.push_back(rawBytes(data, r->size));
    };
    request.context = &records;
    // The return value is not checked. When no record arrives, the list is empty and the callers
    // write no seed.
    KTNetQueryParam(handle, &request);
    return records.list;
}

// Handler replies: 2 stream record (then the stream), 3 OSD record, 4
// version record, 7 board record; 6 ONVIF network record (below).
void sdkRecordSeeds(const std::vector<SearchDevRsp>& records)
{
    // n counts only devices that connected, so a device that fails to connect does not use up one
    // of the three places.
    int n = 0;
    for (const SearchDevRsp& record : records) {
        if (n >= 3)
            break;
        ConnectWait wait;
        KTNetConnectReq request{};
        const QByteArray ip = bytesField(record.szIp, sizeof record.szIp);
        wait.fill(request, ip, record.nMediaPort);
        request.messageCallback = &ConnectWait::onMessage;
        int handle = KTNetConnectionStartEx(&request);
        if (!wait.opened(handle)) {
            KTNetConnectionStop(&handle);
            continue;
        }
        const QString name = nameOf(record);
        // The buffer's first 4 bytes hold its size, 700, as a native-order int32. The seed is the
        // whole 700-byte buffer, written only when the query returns nonzero.
        unsigned char version[700] = {};
        const int32_t size = 700;
        std::memcpy(version, &size, 4);
        KTNetParamExReq query{};
        query.command = 502;
        query.data = version;
        query.size = 700;
        if (KTNetQueryParamEx(handle, &query))
            put("handler_replies", QStringLiteral("version-") + name, with({4}, rawBytes(version, sizeof version)));
        for (int stream = 0; stream < 3; ++stream) {
            // Records of 132 bytes. Only the first record of each stream becomes a seed, under
            // head {2, stream}.
            const std::vector<QByteArray> streams = queryRecords(handle, StreamJobs::streamCommand(stream), 132);
            if (!streams.empty())
                put("handler_replies", QStringLiteral("stream-%1-").arg(stream) + name,
                    with({2, stream}, streams.front()));
        }
        // A 32-byte zeroed buffer whose first byte is set to its size, 32. The seed is written
        // only when the query returns nonzero.
        QByteArray board(32, '\0');
        board[0] = 32;
        KTNetParamExReq boardQuery{};
        boardQuery.command = 216;
        boardQuery.subCommand = 582;
        boardQuery.data = board.data();
        boardQuery.size = board.size();
        if (KTNetQueryParamEx(handle, &boardQuery))
            put("handler_replies", QStringLiteral("board-") + name, with({7}, board));
        // Records of 1696 bytes. Only the first becomes a seed.
        const std::vector<QByteArray> osd = queryRecords(handle, 573, 1696);
        if (!osd.empty())
            put("handler_replies", QStringLiteral("osd-") + name, with({3}, osd.front()));
        KTNetConnectionStop(&handle);
        ++n;
    }
    // The progress record the network SDK hands over with code 402 (no device
    // of the fleet sends one): its layout with a step of 45 percent.
    KTNetUpgradeProgress progress{};
    progress.value = 45;
    put("handler_replies", QStringLiteral("upgrade-progress"), with({0}, rawBytes(&progress, sizeof progress)));
}

void onvifRecordSeeds(const std::vector<SearchDevRsp>& onvifRecords)
{
    // Connects on the record's web port. A seed is written only when the query returns exactly 1,
    // and the connection is stopped whether or not it opened.
    for (const SearchDevRsp& record : onvifRecords) {
        ConnectWait wait;
        KTOnvifConnectReq request{};
        const QByteArray ip = bytesField(record.szIp, sizeof record.szIp);
        wait.fill(request, ip, record.nWebPort);
        int handle = KTOnvifConnectionStart(&request);
        if (wait.opened(handle)) {
            KTOnvifNetworkRecord network{};
            network.size = 460;
            KTNetParamExReq query{};
            query.command = 511;
            query.data = &network;
            query.size = 460;
            if (KTOnvifQueryParamEx(handle, &query) == 1)
                put("handler_replies", QStringLiteral("onvif-network-") + nameOf(record),
                    with({6}, rawBytes(&network, sizeof network)));
        }
        KTOnvifConnectionStop(&handle);
    }
}

// ---- files that ship beside the program --------------------------------------------

void fileSeeds()
{
    // Reads from the program's own folder. A missing config.xml or Language folder gives no seeds
    // and no message.
    const QDir program(QCoreApplication::applicationDirPath());
    QFile config(program.filePath(QStringLiteral("config.xml")));
    if (config.open(QIODevice::ReadOnly)) {
        const QByteArray xml = config.readAll();
        put("config_xml", QStringLiteral("config"), xml);
        // The same file after the program wrote a language and protocol choice into it.
        QByteArray chosen = xml;
        // The changed copy is written only when ReplaceChoices reports success.
        if (ZNAppSetting::ReplaceChoices(&chosen, 1, 1))
            put("config_xml", QStringLiteral("config-chosen"), chosen);
    }
    const QDir languages(program.filePath(QStringLiteral("Language")));
    // Each seed is named after the part before the first dot, so "en.xml" gives "en" and
    // "pt.BR.xml" gives "pt".
    for (const QString& name : languages.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile file(languages.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            put("language_file", name.section(QLatin1Char('.'), 0, 0), file.readAll());
    }
}

// ---- the pin file ----------------------------------------------------------------------

// The store's own lines for three devices (a pin, a seen address, a mark that
// holds at the time each seed carries in front) and the edits a person may
// make to them: tabs turned into spaces or into no-break spaces, a MAC with
// dashes or without separators, a line twice, a line cut short, Windows line
// ends, an older copy's marks, a file of comments only.
void pinFileSeeds()
{
    // The write time is 60000 after the mark's time. Each seed starts with that time, so the
    // target drops or keeps the mark by the same rule for every seed.
    const qint64 markedAt = 1765800000000LL;
    const qint64 writtenAt = markedAt + 60000;
    // The 8 bytes are in native byte order, matching the fuzz target's memcpy into a qint64.
    QByteArray time(int(sizeof writtenAt), '\0');
    std::memcpy(time.data(), &writtenAt, sizeof writtenAt);
    // "sha256//" followed by the base64 of 32 bytes that all hold one value, giving each device a
    // distinct pin.
    auto pinOf = [](char fill) { return QByteArray("sha256//") + QByteArray(32, fill).toBase64(); };
    // One MAC key with a seen address, one MAC key with a seen address and a renew mark, and one
    // address key with neither.
    QVector<PinFileText::Line> lines(3);
    lines[0].key = "02:00:5e:00:00:07";
    lines[0].pin = pinOf('\x07');
    lines[0].seenAt = "127.0.0.7";
    lines[1].key = "02:00:5e:00:00:08";
    lines[1].pin = pinOf('\x08');
    lines[1].seenAt = "127.0.0.8";
    lines[1].renewSince = markedAt;
    lines[2].key = "127.0.0.9";
    lines[2].pin = pinOf('\x09');
    // The store's own text. Every seed after this one is an edit of it or is written by hand.
    const QByteArray written = PinFileText::format(lines, writtenAt);
    put("pin_file", QStringLiteral("written"), time + written);
    QByteArray spaces = written;
    spaces.replace('\t', ' ');
    put("pin_file", QStringLiteral("tabs-as-spaces"), time + spaces);
    QByteArray mixed = written;
    // Only occurrences of the exact "\tseen\t" are changed. The two leading spaces then put blanks
    // before the first field as well.
    mixed.replace("\tseen\t", "  seen \t ");
    put("pin_file", QStringLiteral("blanks-mixed"), time + "  " + mixed);
    put("pin_file", QStringLiteral("mac-with-dashes"), time + QByteArray(written).replace("02:00:5e:00:00:07", "02-00-5E-00-00-07"));
    put("pin_file", QStringLiteral("mac-without-separators"), time + QByteArray(written).replace("02:00:5e:00:00:08", "02005E000008"));
    // The first line, newline included, is appended again in upper case. The same key then appears
    // twice in different letter case.
    put("pin_file", QStringLiteral("key-twice"), time + written + written.left(written.indexOf('\n') + 1).toUpper());
    // Keeps the first half of the bytes, so the text can end in the middle of a line.
    put("pin_file", QStringLiteral("cut-short"), time + written.left(written.size() / 2));
    put("pin_file", QStringLiteral("windows-line-ends"), time + QByteArray(written).replace("\n", "\r\n"));
    // Written by hand: one renew mark with no time, and one with the mark time.
    put("pin_file", QStringLiteral("older-marks"),
        time + lines[0].key + '\t' + lines[0].pin + "\trenew\n" + lines[1].key + '\t' + lines[1].pin + "\trenew\t"
            + QByteArray::number(markedAt) + '\n');
    // Only the time, with an empty file.
    put("pin_file", QStringLiteral("empty"), time);
    // Tabs become the UTF-8 bytes of U+00A0, and in the next seed the tab before each pin becomes
    // those of U+200B.
    put("pin_file", QStringLiteral("tabs-as-no-break-spaces"), time + QByteArray(written).replace("\t", "\xC2\xA0"));
    put("pin_file", QStringLiteral("zero-width-spaces-before-the-pins"),
        time + QByteArray(written).replace("\tsha256//", "\xE2\x80\x8Bsha256//"));
    // Lines starting with '#', one of which names a stored key inside its text.
    put("pin_file", QStringLiteral("comments-only"),
        time + "# pinned keys of the site\n#\n# " + lines[0].key + " is the gate camera\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the corpus folder. Anything else exits with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // The settings (protocol 0: the wrapper's record form) live in a folder of their own.
    QTemporaryDir settings;
    // Set before QCoreApplication and LoadConfig, so the settings are read from and written to the
    // temporary folder, which is removed when settings goes out of scope at the end of main.
    qputenv("APPDATA", settings.path().toUtf8());
    QCoreApplication app(argc, argv);
    g_corpus = QDir(QString::fromLocal8Bit(argv[1]));
    // A missing corpus folder is created. If that fails, the program exits with code 1.
    if (!g_corpus.exists() && !QDir().mkpath(g_corpus.path()))
        return 1;
    ZNAppSetting::GetInstance()->LoadConfig();
    // Removes every file in each existing target folder except those named regression-*. This
    // happens before the fleet starts, so the old seeds are gone even if a later step fails.
    for (const QString& target : g_corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir folder(g_corpus.filePath(target));
        for (const QString& name : folder.entryList(QDir::Files)) {
            if (!name.startsWith(QLatin1String("regression-")))
                folder.remove(name);
        }
    }

    // The fleet is read from fleet.json beside the program. A load or start failure prints its
    // error and exits with code 1.
    auto fleet = sim::Fleet::create();
    std::string error;
    const std::string fleetFile = (QCoreApplication::applicationDirPath() + QStringLiteral("/fleet.json")).toStdString();
    if (!fleet->loadFile(fleetFile, &error) || !fleet->start(&error)) {
        std::fprintf(stderr, "fleet: %s\n", error.c_str());
        return 1;
    }
    // The SDKs and libcurl are set up after the fleet runs and before any search or request, and
    // released at the end after the seeds are written.
    KTNetInit();
    KTOnvifInit();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::vector<SearchDevRsp> wrapperRecords;
    std::vector<SearchDevRsp> onvifOnly;
    // The searches come first because the later steps take their devices from wrapperRecords and
    // onvifOnly.
    searchSeeds(&wrapperRecords, &onvifOnly);
    const std::vector<ApiSession> sessions = apiSeeds(fleet);
    sdkRecordSeeds(wrapperRecords);
    onvifRecordSeeds(onvifOnly);
    multiUpdateSeeds(fleet, wrapperRecords);
    firstLoginSeeds(fleet, wrapperRecords);
    multiActivateSeeds(wrapperRecords);
    fileSeeds();
    pinFileSeeds();
    // The upgrade uses the last session, and the reboot loop stops before it, so the upgraded
    // device is never the one rebooted. The first non-empty reboot reply gives the only
    // reboot-accepted seed, and the loop ends there.
    if (!sessions.empty()) {
        upgradeSeeds(sessions.back());
        // Job replies: 13 an accepted reboot (the device then restarts, so it
        // comes last), by a device still at its address (not the upgraded one,
        // nor one the multi-update moved).
        for (size_t i = 0; i + 1 < sessions.size(); ++i) {
            const std::string reply = postAuthenticated(sessions[i], "/API/Maintenance/DeviceReboot/Set",
                                                        Json::Value(Json::objectValue));
            if (!reply.empty()) {
                put("job_replies", QStringLiteral("reboot-accepted"), with({13}, scrubbed(reply)));
                break;
            }
        }
    }

    KTNetRelease();
    KTOnvifRelease();
    fleet->stop();
    curl_global_cleanup();
    // The total counts every file put wrote in this run, across all targets.
    std::printf("%d seeds written to %s\n", g_written, qPrintable(g_corpus.path()));
    return 0;
}
