// Sessions of a DeviceInfo: ONVIF or network SDK connections and SDK-wrapper
// logins, their results, and the close.
#include "DeviceInfo.h"

#include <cstring>
#include <mutex>

#include <QPointer>
#include <QTimer>

#include "DeviceEvents.h"
#include "Diagnostics.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "WorkThreadPool.h"
#include "WrapperLoginReply.h"

namespace {

// Stops a network SDK or ONVIF connection; once the stop has returned, that
// connection calls back no more.
void stopConnection(int handle, int road)
{
    if (!handle)
        return;
    if (road == RoadOnvif)
        KTOnvifConnectionStop(&handle);
    else
        KTNetConnectionStop(&handle);
}

} // namespace

int DeviceInfo::road() const
{
    const int edition = currentEdition();
    const int protocol = currentProtocol();
    // The renaming job speaks the JSON API in some editions with either
    // protocol: its session must be the one that job can use.
    if (!m_foundByOnvif && m_operation.load() == OpCustomFactory && renamingUsesHttp(edition, protocol))
        return RoadWrapper;
    return deviceRoadFor(m_foundByOnvif, edition, protocol);
}

int DeviceInfo::sessionRoad() const
{
    if (m_sessionHandle.load())
        return m_sessionRoad.load();
    return m_wrapperHandle.load() ? RoadWrapper : -1;
}

void DeviceInfo::connectDevice()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_connectMutex);
        m_sessionNumber.fetch_add(1);
    }
    const int deviceRoad = road();
    // The job's identity: the address and MAC the gate judged at its start.
    const Identity id = jobIdentity();
    const QByteArray ip = id.ip.toLatin1();
    const QByteArray user = loginUser.toUtf8();
    const QByteArray password = loginPassword.toUtf8();

    if (deviceRoad == RoadOnvif || deviceRoad == RoadNetSdk) {
        // A login retry finds the failed connection still held: it is stopped
        // before the new one starts, so it neither stays open nor calls back
        // into the new attempt. (Outside the lock: the stop waits for the
        // connection's callbacks, which take it.)
        const int previousRoad = m_sessionRoad.load();
        stopConnection(takeSessionHandle(), previousRoad);
        int handle = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_connectMutex);
            if (deviceRoad == RoadOnvif) {
                KTOnvifConnectReq request;
                std::memset(&request, 0, sizeof request);
                request.ip = ip.constData();
                request.port = m_record.nWebPort;
                request.user = user.constData();
                request.password = password.constData();
                request.context = this;
                request.statusCallback = &DeviceInfo::connectStatusCallback;
                handle = KTOnvifConnectionStart(&request);
            } else {
                KTNetConnectReq request;
                std::memset(&request, 0, sizeof request);
                request.ip = ip.constData();
                request.port = m_record.nMediaPort;
                request.user = user.constData();
                request.password = password.constData();
                request.context = this;
                request.messageCallback = &DeviceInfo::connectMessageCallback;
                request.statusCallback = &DeviceInfo::connectStatusCallback;
                request.protocolType = protocolTypeByte(currentEdition());
                handle = KTNetConnectionStartEx(&request);
            }
            if (handle) {
                m_sessionRoad.store(deviceRoad);
                m_sessionHandle.store(handle);
                if (++m_connectionCount == 0)   // 0 stands for no connection
                    m_connectionCount = 1;
                m_liveConnection.store(m_connectionCount);
                m_busy.store(true);
            }
        }
        // A refused start must still end the operation, or the device would
        // stay "waiting" and its page locked.
        if (!handle)
            postToSelf(new QConnectEvent(ConnectResult, ConnectOtherFailure));
        return;
    }

    // SDK-wrapper road.
    const int port = m_record.nWebPort;
    if (loginUser.isEmpty() || loginPassword.isEmpty() || ip.isEmpty() || port < 1 || port > 65535) {
        postToSelf(new QConnectEvent(ConnectResult, ConnectInputInvalid));
        return;
    }
    // The wrapper's own TLS knows nothing of the pins: a device with a pin
    // must first show its pinned key to a request of this program. A login
    // that does not go out says why.
    // Checked against the pin of the row's identity: a row whose own MAC
    // field names nothing is held to the key last seen at its address.
    const HttpClient::LoginCheck check = HttpClient::checkBeforeLogin(id.mac.toLatin1(), ip, port);
    if (!HttpClient::loginAllowed(check)) {
        postToSelf(new QConnectEvent(ConnectResult, connectCodeOfLoginCheck(check)));
        return;
    }
    if (!m_wrapperHandle.load())
        m_wrapperHandle.store(kt_create_device());
    const int wrapper = m_wrapperHandle.load();
    if (!wrapper) {
        postToSelf(new QConnectEvent(ConnectResult, ConnectOtherFailure));
        return;
    }
    setStatus(DevStatusWaiting);

    Json::Value login(Json::objectValue);
    login["ip or id"] = ip.toStdString();
    login["user"] = user.toStdString();
    login["password"] = password.toStdString();
    login["ddns id server addr"] = "";
    login["p2p type"] = "ip";
    login["oem type"] = oemTypeCode(currentEdition()).toStdString();
    login["protocol"] = "auto";
    login["port"] = port;
    login["enable_new_cgi_check"] = true;
    const std::string text = writeStyledJson(login);

    KtLoginRequest request;
    std::memset(&request, 0, sizeof request);
    request.deviceHandle = wrapper;
    request.loginJson = text.c_str();
    request.replyCallback = &DeviceInfo::loginReplyCallback;
    request.eventCallback = &DeviceInfo::loginEventCallback;
    request.context = this;

    // Busy and pending before the call: a quick failed reply clears them again.
    const int generation = m_loginGeneration.fetch_add(1) + 1;
    m_busy.store(true);
    m_loginPending.store(true);
    if (kt_device_login_ex(&request) != 0) {
        if (m_loginPending.exchange(false)) {
            m_busy.store(false);
            postToSelf(new QConnectEvent(ConnectResult, ConnectOtherFailure));
        }
        return;
    }
    armLoginWatchdog(generation);
}

void DeviceInfo::closedLoginTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const Identity id = device->jobIdentity();
    const bool answers = HttpClient::answersAtAll(id.mac.toLatin1(), id.ip.toLatin1(), device->m_record.nWebPort);
    device->m_busy.store(false);
    device->postToSelf(new QConnectEvent(ConnectResult, answers ? ConnectClosedOnLogin : ConnectClosed));
}

void DeviceInfo::armLoginWatchdog(int generation)
{
    // The timer belongs to the device's (GUI) thread and dies with the device.
    QMetaObject::invokeMethod(this, [this, generation] {
        QTimer::singleShot(loginReplyTimeout(), this, [this, generation] {
            if (m_loginGeneration.load() != generation)
                return;
            if (m_loginPending.exchange(false)) {
                m_busy.store(false);
                postToSelf(new QConnectEvent(ConnectResult, ConnectClosed));
            }
        });
    }, Qt::QueuedConnection);
}

void DeviceInfo::loginReplyCallback(const char* text, void* context)
{
    auto* device = static_cast<DeviceInfo*>(context);
    if (text && device && device->m_wrapperHandle.load())
        device->onLoginReply(text);
}

void DeviceInfo::loginEventCallback(int, const char*, void*)
{
}

void DeviceInfo::onLoginReply(const char* text)
{
    const WrapperLoginReply reply = WrapperLoginReply::read(text);
    switch (reply.status) {
    case WrapperLoginReply::Success:
        // A reply after the attempt was given up (time-out, close) changes nothing.
        if (!m_loginPending.exchange(false))
            return;
        sessionCookie = reply.cookie;
        csrfToken = reply.token;
        httpsSession = reply.https;
        newWebPort = quint16(reply.port);
        wrapperDeviceType = int(kt_get_device_type(m_wrapperHandle.load()));
        m_wrapperLoggedIn.store(true);
        if (httpsSession)
            qCDebug(lcDevice) << "HTTPS login to" << ipText();
        postToSelf(new QConnectEvent(ConnectResult, ConnectOpen));
        return;
    case WrapperLoginReply::Refused:
        if (m_loginPending.exchange(false)) {
            m_busy.store(false);
            postToSelf(new QConnectEvent(ConnectResult, ConnectLoginRefused));
        }
        return;
    case WrapperLoginReply::Closed:
        // The wrapper says "close" for a device that did not answer and for
        // one that closed the connection on the login; a look at the device,
        // on a worker, tells which (busy until then).
        if (m_status.load() == DevStatusWaiting && m_loginPending.exchange(false)) {
            if (!queueStep(&DeviceInfo::closedLoginTask, this)) {
                m_busy.store(false);
                postToSelf(new QConnectEvent(ConnectResult, ConnectClosed));
            }
        }
        return;
    case WrapperLoginReply::Unreadable:
    case WrapperLoginReply::Unknown:
        // The attempt has failed rather than leaving the device waiting for
        // a reply that will not come.
        if (m_loginPending.exchange(false)) {
            m_busy.store(false);
            postToSelf(new QConnectEvent(ConnectResult, ConnectReplyUnreadable));
        }
        return;
    }
}

// What a close has to undo, taken out of the device at once so that a new
// session of the device is never touched by the close of the old one.
struct SessionTeardown {
    int handle = 0;
    int road = -1;
    int wrapper = 0;
    std::unique_ptr<HttpClient> logoutClient;   // set when a web logout is due
    QByteArray logoutUrl;
    DeviceInfo* device = nullptr;               // retained while the teardown runs
};

namespace {

void runTeardown(SessionTeardown& t)
{
    stopConnection(t.handle, t.road);
    if (t.wrapper) {
        kt_device_logout(t.wrapper);
        kt_destroy_device(t.wrapper);
        if (t.logoutClient)
            t.logoutClient->postJson(t.logoutUrl);
    }
}

void teardownJob(void* argument)
{
    std::unique_ptr<SessionTeardown> t(static_cast<SessionTeardown*>(argument));
    runTeardown(*t);
    if (t->device)
        t->device->release();
}

// The pool dropped the teardown (it is stopping): the stops return at once
// and end the callbacks, so they still run; the web logout, which may wait
// for the device up to its time-out, is left out (the device ends that
// session on its own).
void cancelTeardown(void* argument)
{
    std::unique_ptr<SessionTeardown> t(static_cast<SessionTeardown*>(argument));
    t->logoutClient.reset();
    runTeardown(*t);
    if (t->device)
        t->device->release();
}

} // namespace

int DeviceInfo::takeSessionHandle()
{
    m_liveConnection.store(0);
    return m_sessionHandle.exchange(0);
}

void DeviceInfo::disconnectDevice()
{
    // Closed by the handles held, whatever the protocol setting says now.
    SessionTeardown t;
    takeTeardown(t);
    runTeardown(t);
    m_busy.store(false);
}

void DeviceInfo::disconnectSession(unsigned session)
{
    SessionTeardown t;
    {
        // A start takes a new number under this lock before it touches the
        // handles; the stops run outside it (they wait for the callbacks, which take it).
        std::lock_guard<std::recursive_mutex> lock(m_connectMutex);
        if (m_sessionNumber.load() != session)
            return;
        takeTeardown(t);
        m_busy.store(false);
    }
    runTeardown(t);
}

void DeviceInfo::takeTeardown(SessionTeardown& t)
{
    t.handle = takeSessionHandle();
    t.road = m_sessionRoad.load();
    t.wrapper = m_wrapperHandle.exchange(0);
    const bool loggedIn = m_wrapperLoggedIn.exchange(false);
    m_loginPending.store(false);
    if (t.wrapper && loggedIn) {
        t.logoutClient = makeHttpClient();
        t.logoutUrl = apiBase() + "/API/Web/Logout";
    }
}

void DeviceInfo::closeSessionInBackground()
{
    auto* t = new SessionTeardown;
    takeTeardown(*t);
    m_busy.store(false);
    if (!t->handle && !t->wrapper) {
        runTeardown(*t);
        delete t;
        return;
    }
    // The stops and the web logout can block for seconds: not on the GUI
    // thread. The device stays alive until callbacks of the old session are over.
    retain();
    t->device = this;
    WorkThreadPool::instance()->submit(&teardownJob, t, true, &cancelTeardown);
}

bool DeviceInfo::webLogout()
{
    if (sessionCookie.empty() && csrfToken.empty())
        return false;
    std::unique_ptr<HttpClient> client = makeHttpClient();
    return client->postJson(apiBase() + "/API/Web/Logout");
}

// ---- connection callbacks ----------------------------------------------------

void DeviceInfo::connectStatusCallback(int code, void* context)
{
    auto* device = static_cast<DeviceInfo*>(context);
    if (!device)
        return;
    const bool forwarded = code == 2 || code == 3 || code == 4 || code == 101 || (code >= 103 && code <= 109)
        || code == 112 || code == 125;
    if (forwarded)
        device->postConnectionResult(code);
}

void DeviceInfo::connectMessageCallback(int code, int, int, void* context)
{
    auto* device = static_cast<DeviceInfo*>(context);
    if (device && (code & 0xFFFF) == 113)
        device->postConnectionResult(ConnectMessage113);
}

void DeviceInfo::postConnectionResult(int code)
{
    // Waits for a start still storing its handle; the result then names the
    // connection it belongs to. A connection the device no longer holds has
    // nothing to report.
    std::lock_guard<std::recursive_mutex> lock(m_connectMutex);
    if (const unsigned connection = m_liveConnection.load())
        postToSelf(new QConnectEvent(ConnectResult, code, connection));
}

bool DeviceInfo::isCurrentConnection(unsigned connection) const
{
    return connection == 0 || connection == m_liveConnection.load();
}

void DeviceInfo::dropConnectionResults()
{
    m_liveConnection.store(0);
}
