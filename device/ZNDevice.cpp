/*
 * Runs one device login by one of two roads picked from the current edition and protocol: a
 * network SDK connection whose status callback reports state codes, or an SDK-wrapper login whose
 * JSON reply onLoginReply reads. Each road stores the state atomically and posts a QConnectEvent
 * to this object; customEvent relays the current state to the owner and calls logout on state 3. A
 * generation counter lets a watchdog timer close a wrapper login that never replies without
 * touching a later attempt.
 */
#include "ZNDevice.h"

#include <cstring>

#include <QCoreApplication>
#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTSDKWrapper.h"
#include "WrapperLoginReply.h"

namespace {

int gLoginReplyTimeoutMs = 15000;

} // namespace

ZNDevice::ZNDevice(QObject* parent)
    : QObject(parent)
{
}

ZNDevice::~ZNDevice()
{
    logout();
}

void ZNDevice::setLoginReplyTimeout(int ms)
{
    // A zero or negative value restores the 15 s default instead of arming an immediate timeout;
    // the value is shared by every instance.
    gLoginReplyTimeoutMs = ms > 0 ? ms : 15000;
}

void ZNDevice::login(const QString& address, int loginPort, const QString& user, const QString& loginPassword)
{
    // Ends any earlier session first, which also bumps the generation so a watchdog left from that
    // attempt stays silent.
    logout();
    ip = address;
    port = loginPort;
    userName = user;
    password = loginPassword;
    protocol = currentProtocol();
    const int edition = currentEdition();
    const QByteArray ipBytes = ip.toLatin1();
    const QByteArray userBytes = userName.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();

    if (!isHttpRoad(edition, protocol)) {
        KTNetConnectReq request;
        std::memset(&request, 0, sizeof request);
        request.ip = ipBytes.constData();
        request.port = port;
        request.user = userBytes.constData();
        request.password = passwordBytes.constData();
        request.context = this;
        request.statusCallback = &ZNDevice::connectStatusCallback;
        request.protocolType = protocolTypeByte(edition);
        connectionHandle.store(KTNetConnectionStartEx(&request));
        if (!connectionHandle.load()) {
            // A refused start is a failed login, not silence.
            m_state.store(2);
            QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 2));
        }
        return;
    }

    if (!wrapperHandle.load())
        wrapperHandle.store(kt_create_device());
    // State 100 marks the attempt as pending; the watchdog and unreadable replies act only while
    // it is still 100.
    m_state.store(100);
    Json::Value login(Json::objectValue);
    login["ip or id"] = ipBytes.toStdString();
    login["user"] = userBytes.toStdString();
    login["password"] = passwordBytes.toStdString();
    login["ddns id server addr"] = "";
    login["p2p type"] = "ip";
    login["oem type"] = oemTypeCode(edition).toStdString();
    login["protocol"] = "auto";
    login["port"] = port;
    const std::string text = writeStyledJson(login);

    KtLoginRequest request;
    std::memset(&request, 0, sizeof request);
    request.deviceHandle = wrapperHandle.load();
    request.loginJson = text.c_str();
    request.replyCallback = &ZNDevice::loginReplyCallback;
    request.eventCallback = [](int, const char*, void*) {};
    request.context = this;
    // The attempt's generation is the counter after this increment, e.g. 4 becomes 5; a later
    // login or logout moves it to 6, so this attempt's watchdog sees it is stale.
    const int generation = m_loginGeneration.fetch_add(1) + 1;
    if (!wrapperHandle.load() || kt_device_login_ex(&request) != 0) {
        m_state.store(3);
        QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 3));
        return;
    }
    armLoginWatchdog(generation);
}

void ZNDevice::armLoginWatchdog(int generation)
{
    // With this as the timer's context object, Qt drops the call if the session is destroyed
    // before the timeout.
    QTimer::singleShot(gLoginReplyTimeoutMs, this, [this, generation] {
        if (m_loginGeneration.load() != generation)
            return;
        int pending = 100;
        // Only a still-pending attempt is closed; if a reply already set 101, 105 or 3, the
        // exchange fails and nothing is posted.
        if (m_state.compare_exchange_strong(pending, 3))
            QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 3));
    });
}

void ZNDevice::logout()
{
    // Closed by the handles held, not by the protocol setting of the moment.
    int handle = connectionHandle.exchange(0);
    // Exchanging each handle for 0 makes a repeated logout, such as the destructor's after an
    // explicit one, skip the SDK calls.
    if (handle)
        KTNetConnectionStop(&handle);
    const int wrapper = wrapperHandle.exchange(0);
    const bool loggedIn = m_wrapperLoggedIn.exchange(false);
    m_loginGeneration.fetch_add(1);
    if (wrapper) {
        kt_device_logout(wrapper);
        kt_destroy_device(wrapper);
        // webLogout runs only after a successful wrapper login, and while ip and port still hold
        // the session's values; they are cleared below.
        if (loggedIn)
            webLogout();
    }
    m_state.store(3);
    ip.clear();
    port = 0;
    userName.clear();
    password.clear();
}

bool ZNDevice::webLogout()
{
    if (cookie.empty() && csrfToken.empty())
        return false;
    HttpClient client;
    client.setCookie(QByteArray::fromStdString(cookie));
    client.setCsrfToken(QByteArray::fromStdString(csrfToken));
    client.setHttps(https == 1);
    client.setDeviceIp(ip.toLatin1());
    const QByteArray request = QByteArray(https == 1 ? "https://" : "http://") + ip.toLatin1() + ':'
        + QByteArray::number(port) + "/API/Web/Logout";
    return client.postJson(request);
}

void ZNDevice::connectStatusCallback(int code, void* context)
{
    auto* session = static_cast<ZNDevice*>(context);
    if (!session)
        return;
    const bool forwarded = code == 2 || code == 101 || (code >= 103 && code <= 109) || code == 112 || code == 156;
    if (!forwarded)
        return;
    if (code == 101) {
        const int edition = currentEdition();
        // Device info is read on 101 except for editions 43 and 44 under protocol 0, where the
        // buffer keeps its earlier content.
        if (!((edition == 43 || edition == 44) && currentProtocol() == 0)) {
            std::memset(session->deviceInfo, 0, sizeof session->deviceInfo);
            KTNetGetDevInfo(session->connectionHandle.load(), session->deviceInfo, int(sizeof session->deviceInfo));
        }
    }
    session->m_state.store(code);
    // Posting queues the event for this object's thread, so the change is handled there whichever
    // thread the SDK calls back on.
    QCoreApplication::postEvent(session, new QConnectEvent(ConnectResult, code));
}

void ZNDevice::loginReplyCallback(const char* text, void* context)
{
    auto* session = static_cast<ZNDevice*>(context);
    // A reply arriving after logout has zeroed the wrapper handle is ignored.
    if (text && session && session->wrapperHandle.load())
        session->onLoginReply(text);
}

void ZNDevice::onLoginReply(const char* text)
{
    const WrapperLoginReply reply = WrapperLoginReply::read(text);
    switch (reply.status) {
    case WrapperLoginReply::Success: {
        cookie = reply.cookie;
        csrfToken = reply.token;
        https = reply.https ? 1 : 0;
        port = reply.port;
        const int64_t type = kt_get_device_type(wrapperHandle.load());
        std::memcpy(deviceInfo, &type, sizeof type);
        m_wrapperLoggedIn.store(true);
        m_state.store(101);
        QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 101));
        break;
    }
    case WrapperLoginReply::Refused:
        m_state.store(105);
        QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 105));
        break;
    case WrapperLoginReply::Closed:
        m_state.store(3);
        QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 3));
        break;
    case WrapperLoginReply::Unreadable:
    case WrapperLoginReply::Unknown: {
        // Such a reply ends the attempt instead of leaving it pending.
        int pending = 100;
        if (m_state.compare_exchange_strong(pending, 3))
            QCoreApplication::postEvent(this, new QConnectEvent(ConnectResult, 3));
        break;
    }
    }
}

void ZNDevice::customEvent(QEvent* event)
{
    if (int(event->type()) != ConnectResult)
        return;
    // The owner gets the state at delivery time, not the code the event carried, so two quick
    // changes can both report the later state.
    if (m_owner)
        QCoreApplication::postEvent(m_owner, new QConnectEvent(ConnectResult, m_state.load()));
    if (m_state.load() == 3)
        logout();
}
