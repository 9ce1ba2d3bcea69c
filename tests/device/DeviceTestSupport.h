// Shared set-up of the device tests: settings in a temporary folder with a
// chosen edition and protocol, a numbered language table ("T<n>"), and a
// page that records what it is told.
#pragma once

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include <QFile>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include "../common/TestConfig.h"
#include "DeviceInfo.h"
#include "DeviceState.h"
#include "DevicePage.h"
#include "LanguageTable.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace testsupport {

// Call before the settings object is first used.
inline void useTemporarySettings(QTemporaryDir& dir)
{
    qputenv("APPDATA", dir.path().toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QFile language(dir.filePath(QStringLiteral("texts.xml")));
    QVERIFY(language.open(QIODevice::WriteOnly));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Strings>\n";
    for (int i = 0; i < 400; ++i)
        xml += "<string>T" + QByteArray::number(i) + "</string>\n";
    xml += "</Strings>\n";
    language.write(xml);
    language.close();
    LanguageTable::Create(language.fileName());
}

// Gives device the search record of a fleet device as its answer names it
// (address, MAC, device ID, ports) and the default login.
inline void takeAnswerOf(DeviceInfo& device, const sim::DeviceState& s, bool byOnvif = false)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    qstrncpy(record.szIp, s.ip.c_str(), sizeof record.szIp);
    qstrncpy(record.szMac, s.mac.c_str(), sizeof record.szMac);
    qstrncpy(record.szDevId, s.devId.c_str(), sizeof record.szDevId);
    record.nMediaPort = s.mediaPort;
    record.nWebPort = s.webPort;
    device.setSearchRecord(&record, byOnvif);
    device.loginUser = QStringLiteral("admin");
    device.loginPassword = QStringLiteral("vemol");
}

// Waits (bounded) until nothing refers to the device any more, as
// DeviceInfoMng does before it destroys one.
inline bool waitIdle(DeviceInfo* device, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (device && device->isInUse() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !device || !device->isInUse();
}

// Owns a test's device and destroys it only once it is idle.
struct IdleDeleter {
    static void cleanup(DeviceInfo* device)
    {
        waitIdle(device);
        delete device;
    }
};

// Rewrites config.xml with an edition and a protocol and reloads it.
inline void configure(int edition, int protocol, const QString& presetPassword = QString())
{
    TestConfig config;
    config.company = edition;
    config.curpro = protocol;
    config.version = QStringLiteral("1");
    config.presetPassword = presetPassword;
    config.loadLanguage = false;
    QVERIFY(config.apply());
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurProtocol(), protocol);
}

// A page that records its reports; reports may come from any thread.
class RecordingPage : public DevicePage
{
public:
    explicit RecordingPage(int kind) : m_kind(kind) {}
    int devicePageKind() const override { return m_kind; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.append({device, done, false, device ? device->status() : -2});
    }
    void onDeviceTaskDone(DeviceInfo* device, bool wholeRow, bool done) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.append({device, done, wholeRow, device ? device->status() : -2});
    }
    struct Report {
        DeviceInfo* device;
        bool done;
        bool wholeRow;
        int status;
    };
    QVector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy of its own: a shared one would detach later, outside the lock,
        // while a job appends.
        return QVector<Report>(m_reports.cbegin(), m_reports.cend());
    }
    int doneCount() const
    {
        int n = 0;
        for (const Report& r : reports())
            n += r.done ? 1 : 0;
        return n;
    }
    int count() const { return reports().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

private:
    int m_kind;
    // std::mutex: visible to ThreadSanitizer, unlike QMutex's futex.
    mutable std::mutex m_mutex;
    QVector<Report> m_reports;
};

// The address n after ip (a dotted IPv4 text); empty when ip is none.
inline QString addressAfter(const QString& ip, int n)
{
    QStringList parts = ip.split(QLatin1Char('.'));
    quint32 value = 0;
    for (const QString& part : parts)
        value = (value << 8) | (part.toUInt() & 0xFF);
    if (parts.size() != 4)
        return QString();
    value += quint32(n);
    return QStringLiteral("%1.%2.%3.%4").arg(value >> 24).arg((value >> 16) & 0xFF).arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

// The program opens a session with device (a device object of the test's
// own, destroyed here once idle) and closes it again: true when it logged in.
inline bool programLogsIn(DeviceInfo* device, const QString& user, const QString& password)
{
    RecordingPage page(PageUpgrade);
    device->loginUser = user;
    device->loginPassword = password;
    device->watchIfUnset(PageUpgrade, &page);
    device->setOperation(OpMatchVersion);   // opens the session and closes it, nothing else
    device->connectDevice();
    const bool answered = QTest::qWaitFor([&] { return page.doneCount() > 0; }, 20000);
    const bool opened = answered && page.reports().first().status == DevStatusSessionOpen;
    const bool idle = waitIdle(device);
    if (idle)
        delete device;
    return opened && idle;
}

// A device ID written as a test row asks, from a base of letters and digits:
// "lower", "upper", "mixed" (its letters alternately lower and upper case,
// the first lower) or "space inside" (lower case, a space after the fourth
// character). Every writing folds to the same one form.
inline std::string deviceIdWritten(const std::string& base, const QString& how)
{
    std::string id = base;
    int letter = 0;
    for (char& c : id) {
        const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!isLetter)
            continue;
        const bool upper = how == QLatin1String("upper") || (how == QLatin1String("mixed") && letter++ % 2 == 1);
        c = upper ? char(std::toupper(static_cast<unsigned char>(c))) : char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (how == QLatin1String("space inside"))
        id.insert(4, 1, ' ');
    return id;
}

} // namespace testsupport

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <curl/curl.h>

#include "JsonUtil.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"

namespace testsupport {

// The libraries' start-up, as the program does it.
inline void initSdks()
{
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    KTOnvifSetSearchTimeout(2, 2, 2);
}

inline void releaseSdks()
{
    KTNetRelease();
    KTOnvifRelease();
}

// The end of a test program that ran device work: the worker pool drained
// and stopped first, so that no job still uses an SDK it releases.
inline void stopPoolAndReleaseSdks()
{
    WorkThreadPool::instance()->shutdown();
    WorkThreadPool::instance()->waitForDone();
    releaseSdks();
}

struct WrapperSession {
    int handle = 0;
    std::string cookie;
    std::string token;
    bool https = false;
    bool ok = false;
};

// A wrapper login straight through the SDK stand-in, independent of DeviceInfo.
inline WrapperSession wrapperLogin(const std::string& ip, int port, const std::string& user,
                                   const std::string& password)
{
    WrapperSession session;
    session.handle = kt_create_device();
    Json::Value login(Json::objectValue);
    login["ip or id"] = ip;
    login["user"] = user;
    login["password"] = password;
    login["ddns id server addr"] = "";
    login["p2p type"] = "ip";
    login["oem type"] = "default";
    login["protocol"] = "auto";
    login["port"] = port;
    const std::string text = writeStyledJson(login);
    std::promise<std::string> reply;
    KtLoginRequest request;
    std::memset(&request, 0, sizeof request);
    request.deviceHandle = session.handle;
    request.loginJson = text.c_str();
    request.replyCallback = [](const char* json, void* context) {
        auto* p = static_cast<std::promise<std::string>*>(context);
        try {
            p->set_value(json ? json : "");
        } catch (...) {
        }
    };
    request.context = &reply;
    auto future = reply.get_future();
    if (kt_device_login_ex(&request) != 0
        || future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // No callback comes after the destroy, so the promise may go.
        kt_destroy_device(session.handle);
        session.handle = 0;
        return session;
    }
    Json::Value value;
    if (!parseJson(future.get(), &value))
        return session;
    const Json::Value& info = jsonObject(value, "info");
    session.cookie = jsonString(info, "cookie");
    session.token = jsonString(info, "token");
    session.https = jsonBool(info, "is_https");
    session.ok = jsonString(value, "status") == "success";
    return session;
}

inline void wrapperLogout(WrapperSession& session)
{
    if (session.handle) {
        kt_device_logout(session.handle);
        kt_destroy_device(session.handle);
        session.handle = 0;
    }
}

} // namespace testsupport
