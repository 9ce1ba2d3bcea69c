#include "ZNDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstring>

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTSDKWrapper.h"
#include "PoolTask.h"
#include "WrapperLoginReply.h"

namespace {

int gLoginReplyTimeoutMs = 15000;

// What a web logout needs, copied from the session so that it can run after
// the session has moved on to another login.
struct WebLogout {
    QByteArray cookie;
    QByteArray csrfToken;
    QByteArray ip;
    QByteArray mac;
    int port = 0;
    bool https = false;

    void post() const
    {
        if (cookie.isEmpty() && csrfToken.isEmpty())
            return;
        HttpClient client;
        client.setCookie(cookie);
        client.setCsrfToken(csrfToken);
        client.setHttps(https);
        client.setDeviceIp(ip);
        client.setDeviceMac(mac);
        client.postJson(QByteArray(https ? "https://" : "http://") + ip + ':' + QByteArray::number(port)
                        + "/API/Web/Logout");
    }
};

// A result the session posts to itself, with the login generation it
// belongs to: a result of an earlier login that comes after a new login
// started is not the new login's.
class SessionResult : public QConnectEvent
{
public:
    SessionResult(int code, int generation, unsigned report)
        : QConnectEvent(ConnectResult, code, report)
        , m_generation(generation)
    {
    }
    int generation() const { return m_generation; }

private:
    int m_generation;
};

// The job gate's answer for a login's device (any thread).
DeviceInfoMng::Doubt loginDoubt(const QByteArray& mac, const QString& address, const QString& deviceId)
{
    return DeviceInfoMng::GetInstance()->doubtAbout(QString::fromLatin1(mac), address, deviceId);
}

void warnLoginRefused(const QString& address, const DeviceInfoMng::Doubt& doubt)
{
    qWarning().noquote() << QStringLiteral("No login was sent to %1: %2.").arg(address, doubt.reason);
}

// What the look before an SDK-wrapper login found on the pool: the gate's
// answer first, then (only when it found no doubt) the look at the pin.
struct LoginLook {
    DeviceInfoMng::Doubt doubt;
    HttpClient::LoginCheck check = HttpClient::LoginStoreUnusable;
};

} // namespace

// Work of the session handed to the pool and not settled yet: each piece is
// counted when it is handed over and released by its run or, when the pool
// drops it, by its cancel path.
struct ZNDevice::LogoutTracker {
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;

    void add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++pending;
    }
    void done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --pending;
        idle.notify_all();
    }
};

// Held across a connection start and the storing of its handle, one start at
// a time: the device block is read only once the handle is known. Once the
// session is destroyed (closed set under the mutex) a start still queued
// starts nothing.
struct ZNDevice::Starter {
    std::mutex mutex;
    int handle = 0;        // of the last start that was kept, with its generation
    int generation = 0;
    bool closed = false;
};

ZNDevice::ZNDevice(QObject* parent)
    : QObject(parent)
    , m_logouts(std::make_shared<LogoutTracker>())
    , m_starter(std::make_shared<Starter>())
{
}

ZNDevice::~ZNDevice()
{
    // The last logout is done here and now.
    logoutNow(true);
    {
        // Waits for a start that is running (bounded by the library's
        // connect time-out); one still queued finds the session closed.
        std::lock_guard<std::mutex> lock(m_starter->mutex);
        m_starter->closed = true;
    }
    // Earlier web logouts hold nothing of the session, but they are let
    // finish so that the device sees them before the session goes; a wait
    // of one request's time-out at most, for one that is held up by a busy
    // pool is no reason to keep the caller (the program's end) waiting.
    const auto bound = std::chrono::milliseconds(HttpClient::totalTimeoutMs() + HttpClient::connectTimeoutMs());
    std::unique_lock<std::mutex> lock(m_logouts->mutex);
    m_logouts->idle.wait_for(lock, bound, [this] { return m_logouts->pending == 0; });
}

int ZNDevice::pendingLogouts() const
{
    std::lock_guard<std::mutex> lock(m_logouts->mutex);
    return m_logouts->pending;
}

void ZNDevice::setLoginReplyTimeout(int ms)
{
    gLoginReplyTimeoutMs = ms > 0 ? ms : 15000;
}

void ZNDevice::login(const QString& address, int loginPort, const QString& user, const QString& loginPassword,
                     const QByteArray& deviceMac, const QString& searchedDeviceId)
{
    logout();
    // The device's identity as every job reads it (a MAC text that does not
    // read as a MAC is none); the gate, the pin and the panel read that.
    const DeviceIdentity identity =
        DeviceInfoMng::GetInstance()->identityOf(QString::fromLatin1(deviceMac), address, searchedDeviceId);
    // The same gate as every job's: while which host is the device cannot be
    // told, neither the login nor anything after it goes out. Asked here, so
    // that a known doubt queues nothing, and again on the pool right before
    // the first request (the connection start, the look at the pinned key):
    // the lists may come into doubt while the work waits for a worker.
    const DeviceInfoMng::Doubt doubt = loginDoubt(identity.mac.toLatin1(), address, identity.deviceId);
    if (doubt.status) {
        warnLoginRefused(address, doubt);
        refuseLogin(m_loginGeneration.fetch_add(1) + 1, Refusal{doubt.status, doubt.note});
        return;
    }
    ip = address;
    mac = identity.mac.toLatin1();
    deviceId = identity.deviceId;
    port = loginPort;
    userName = user;
    password = loginPassword;
    protocol = currentProtocol();
    // A block left from the previous device must not describe this one.
    std::memset(deviceInfo, 0, sizeof deviceInfo);
    const int edition = currentEdition();
    const QByteArray ipBytes = ip.toLatin1();
    const QByteArray userBytes = userName.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();

    if (!isHttpRoad(edition, protocol)) {
        // The start call connects: on the pool, never on the GUI thread.
        const int generation = m_loginGeneration.fetch_add(1) + 1;
        m_loginUnderWay.store(true);
        armConnectionWatchdog(generation);
        const std::shared_ptr<LogoutTracker> tracker = m_logouts;
        const std::shared_ptr<Starter> starter = m_starter;
        const int protocolType = protocolTypeByte(edition);
        const int loginPort = port;
        const QByteArray gateMac = mac;
        const QString gateDeviceId = deviceId;
        tracker->add();
        runPoolTask(
            [this, tracker, starter, generation, ipBytes, loginPort, userBytes, passwordBytes, protocolType, gateMac,
             gateDeviceId] {
                {
                    // The destructor sets closed under this lock before the
                    // session goes: while it is held and clear, this is alive.
                    std::lock_guard<std::mutex> lock(starter->mutex);
                    if (!starter->closed) {
                        const DeviceInfoMng::Doubt doubt =
                            m_loginGeneration.load() == generation
                                ? loginDoubt(gateMac, QString::fromLatin1(ipBytes), gateDeviceId)
                                : DeviceInfoMng::Doubt();
                        if (doubt.status) {
                            warnLoginRefused(QString::fromLatin1(ipBytes), doubt);
                            refuseLogin(generation, Refusal{doubt.status, doubt.note});
                        } else {
                            startConnection(generation, ipBytes, loginPort, userBytes, passwordBytes, protocolType);
                        }
                    }
                }
                tracker->done();
            },
            // Dropped by a stopping pool: nothing was started, nothing is owed
            // but the count (no report either: the program is ending).
            [tracker] { tracker->done(); });
        return;
    }

    m_state.store(100);
    m_loginUnderWay.store(true);
    // The wrapper's own TLS knows nothing of the pins. Whether the device
    // has one is decided on the pool, by a read of the store that takes in
    // what another running copy wrote to its file; a device with a pin first
    // shows its pinned key to a request of this program, and while the store
    // cannot be read no login goes out at all.
    const int generation = m_loginGeneration.fetch_add(1) + 1;
    const QByteArray checkMac = mac;
    const QString gateDeviceId = deviceId;
    runPoolTaskFor(
        this,
        [checkMac, ipBytes, loginPort, gateDeviceId] {
            LoginLook look;
            look.doubt = loginDoubt(checkMac, QString::fromLatin1(ipBytes), gateDeviceId);
            if (!look.doubt.status)
                look.check = HttpClient::checkBeforeLogin(checkMac, ipBytes, loginPort);
            return look;
        },
        [this, generation, checkMac, gateDeviceId](const LoginLook& look) {
            if (m_loginGeneration.load() != generation)
                return;   // logged out, or another login started meanwhile
            // The gate once more before the login itself: the look at the
            // key took a round trip.
            const DeviceInfoMng::Doubt doubt =
                look.doubt.status ? look.doubt : loginDoubt(checkMac, ip, gateDeviceId);
            if (doubt.status) {
                warnLoginRefused(ip, doubt);
                refuseLogin(generation, Refusal{doubt.status, doubt.note});
                return;
            }
            if (!HttpClient::loginAllowed(look.check)) {
                endLogin(generation, 2, connectCodeOfLoginCheck(look.check));
                return;
            }
            startWrapperLogin();
        },
        // Dropped by the program's end: the attempt is over, unstarted.
        [this, generation] {
            int pending = 100;
            if (m_loginGeneration.load() == generation && m_state.compare_exchange_strong(pending, 3))
                m_loginUnderWay.store(false);
        });
}

void ZNDevice::startWrapperLogin()
{
    const int edition = currentEdition();
    const QByteArray ipBytes = ip.toLatin1();
    const QByteArray userBytes = userName.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    if (!wrapperHandle.load())
        wrapperHandle.store(kt_create_device());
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
    const int generation = m_loginGeneration.fetch_add(1) + 1;
    m_replyGeneration.store(generation);
    if (!wrapperHandle.load() || kt_device_login_ex(&request) != 0) {
        endLogin(generation, 3, ConnectOtherFailure);
        return;
    }
    armLoginWatchdog(generation);
}

void ZNDevice::startConnection(int generation, const QByteArray& ipBytes, int loginPort, const QByteArray& user,
                               const QByteArray& loginPassword, int protocolType)
{
    // The caller holds m_starter->mutex.
    if (m_loginGeneration.load() != generation)
        return;   // logged out (or in again) before the start came
    m_callbackGeneration.store(generation);
    KTNetConnectReq request;
    std::memset(&request, 0, sizeof request);
    request.ip = ipBytes.constData();
    request.port = loginPort;
    request.user = user.constData();
    request.password = loginPassword.constData();
    request.context = this;
    request.statusCallback = &ZNDevice::connectStatusCallback;
    request.protocolType = protocolType;
    int handle = KTNetConnectionStartEx(&request);
    if (!handle) {
        // A refused start is a failed login, not silence.
        if (m_loginGeneration.load() == generation)
            endLogin(generation, 2, ConnectOtherFailure);
        return;
    }
    connectionHandle.store(handle);
    m_starter->handle = handle;
    m_starter->generation = generation;
    // A logout since the check above moves the generation on before it takes
    // the handle: whichever of the two finds the handle stops it, once.
    if (m_loginGeneration.load() != generation && connectionHandle.compare_exchange_strong(handle, 0))
        KTNetConnectionStop(&handle);
}

void ZNDevice::armLoginWatchdog(int generation)
{
    QTimer::singleShot(gLoginReplyTimeoutMs, this, [this, generation] {
        if (m_loginGeneration.load() != generation)
            return;
        // No reply within the bound: the device did not answer.
        int pending = 100;
        if (m_state.compare_exchange_strong(pending, 3)) {
            m_endCause.store(ConnectClosed);
            postResult(generation, 3);
        }
    });
}

void ZNDevice::armConnectionWatchdog(int generation)
{
    const unsigned reports = m_statusSeq.load();
    QTimer::singleShot(gLoginReplyTimeoutMs, this, [this, generation, reports] {
        // The connection has not reported at all: the attempt ends here (the
        // forwarded 3 logs out, which stops what was started).
        if (m_loginGeneration.load() != generation || !m_loginUnderWay.load() || m_statusSeq.load() != reports)
            return;
        endLogin(generation, 3, ConnectClosed);
    });
}

void ZNDevice::logout()
{
    m_endCause.store(0);
    m_refusal = Refusal();
    logoutNow(false);
}

void ZNDevice::logoutNow(bool waitForWebLogout)
{
    // Closed by the handles held, not by the protocol setting of the moment.
    // The SDK stops return at once and end the callbacks; only the web
    // logout talks to the device.
    // The generation moves on first: a connection start still running on
    // the pool then finds its login over and stops what it started.
    m_loginGeneration.fetch_add(1);
    m_loginUnderWay.store(false);
    int handle = connectionHandle.exchange(0);
    if (handle)
        KTNetConnectionStop(&handle);
    const int wrapper = wrapperHandle.exchange(0);
    const bool loggedIn = m_wrapperLoggedIn.exchange(false);
    if (wrapper) {
        kt_device_logout(wrapper);
        kt_destroy_device(wrapper);
    }
    if (wrapper && loggedIn) {
        WebLogout web{QByteArray::fromStdString(cookie), QByteArray::fromStdString(csrfToken), ip.toLatin1(), mac,
                      port, https == 1};
        if (waitForWebLogout) {
            web.post();
        } else {
            std::shared_ptr<LogoutTracker> tracker = m_logouts;
            tracker->add();
            runPoolTask(
                [web, tracker] {
                    web.post();
                    tracker->done();
                },
                // Dropped by a stopping pool: the device ends the session on
                // its own in time; a wait for it here would hold up the end.
                [tracker] { tracker->done(); });
        }
    }
    cookie.clear();
    csrfToken.clear();
    m_state.store(3);
    ip.clear();
    mac.clear();
    port = 0;
    userName.clear();
    password.clear();
}

void ZNDevice::connectStatusCallback(int code, void* context)
{
    auto* session = static_cast<ZNDevice*>(context);
    if (!session)
        return;
    // A report of a connection whose login is over (its start was still
    // running at the logout) is not this login's.
    const int generation = session->m_callbackGeneration.load();
    if (generation != session->m_loginGeneration.load())
        return;
    // Every code but 101 ends the connection attempt or the connection (3 is
    // an unreachable device): each is forwarded, so that a login always ends.
    const unsigned status = session->m_statusSeq.fetch_add(1) + 1;
    const int edition = currentEdition();
    if (code == 101 && !((edition == 43 || edition == 44) && currentProtocol() == 0)) {
        // This report may come before the start call has even returned the
        // handle: the device block is read once the session has it, and the
        // state becomes 101 only with the block filled.
        session->postResult(generation, code, status);
        return;
    }
    session->m_endCause.store(code == 101 ? 0 : code);
    session->m_state.store(code);
    session->postResult(generation, code);
}

void ZNDevice::fetchDeviceInfo(unsigned status)
{
    const int generation = m_loginGeneration.load();
    const std::shared_ptr<Starter> starter = m_starter;
    // The device answers after its latency: not on the GUI thread.
    runPoolTaskFor(
        this,
        [starter, generation] {
            // The report may come before the start call has returned: the
            // handle is known once the start has let go of the starter.
            int handle = 0;
            {
                std::lock_guard<std::mutex> lock(starter->mutex);
                if (starter->generation == generation)
                    handle = starter->handle;
            }
            QByteArray block(int(sizeof(KTNetDevInfo)), '\0');
            if (!handle || !KTNetGetDevInfo(handle, block.data(), block.size()))
                block.fill('\0');
            return block;
        },
        [this, status, generation](const QByteArray& block) {
            // Another login, or a later report of this connection, came first.
            if (m_loginGeneration.load() != generation || m_statusSeq.load() != status)
                return;
            std::memcpy(deviceInfo, block.constData(), sizeof deviceInfo);
            m_state.store(101);
            forwardState();
        });
}

void ZNDevice::loginReplyCallback(const char* text, void* context)
{
    auto* session = static_cast<ZNDevice*>(context);
    if (text && session && session->wrapperHandle.load())
        session->onLoginReply(text);
}

void ZNDevice::onLoginReply(const char* text)
{
    // A reply to a login that is over (the logout that ends it closes the
    // wrapper's login first) changes nothing.
    const int generation = m_replyGeneration.load();
    if (generation != m_loginGeneration.load())
        return;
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
        m_endCause.store(0);
        m_state.store(101);
        postResult(generation, 101);
        break;
    }
    case WrapperLoginReply::Refused:
        endLogin(generation, 105, ConnectLoginRefused);
        break;
    case WrapperLoginReply::Closed:
        // The connection closed without a reply to the login: the device did
        // not answer, or it closed the connection on the login. A look at the
        // device on the pool tells which; the login stays pending until then
        // (its watchdog still bounds it).
        QMetaObject::invokeMethod(this, [this, generation] { lookAfterClosedLogin(generation); },
                                  Qt::QueuedConnection);
        break;
    case WrapperLoginReply::Unreadable:
    case WrapperLoginReply::Unknown: {
        // Such a reply ends the attempt instead of leaving it pending.
        int pending = 100;
        if (m_state.compare_exchange_strong(pending, 3)) {
            m_endCause.store(ConnectReplyUnreadable);
            postResult(generation, 3);
        }
        break;
    }
    }
}

void ZNDevice::lookAfterClosedLogin(int generation)
{
    if (m_loginGeneration.load() != generation)
        return;
    auto end = [this, generation](int cause) {
        int pending = 100;
        if (m_loginGeneration.load() == generation && m_state.compare_exchange_strong(pending, 3)) {
            m_endCause.store(cause);
            postResult(generation, 3);
        }
    };
    const QByteArray lookMac = mac;
    const QByteArray lookIp = ip.toLatin1();
    const int lookPort = port;
    runPoolTaskFor(
        this, [lookMac, lookIp, lookPort] { return HttpClient::answersAtAll(lookMac, lookIp, lookPort); },
        [end](bool answers) { end(answers ? ConnectClosedOnLogin : ConnectClosed); },
        // Dropped by the program's end: nothing more is known.
        [end] { end(ConnectClosed); });
}

void ZNDevice::postResult(int generation, int code, unsigned report)
{
    QCoreApplication::postEvent(this, new SessionResult(code, generation, report));
}

void ZNDevice::refuseLogin(int generation, const Refusal& refusal)
{
    if (QThread::currentThread() == thread()) {
        m_refusal = refusal;
        endLogin(generation, 2, 0);
        return;
    }
    // From the pool: the refusal and the end reach the session on its own
    // thread, where the owner reads them, unless the login is over by then.
    QMetaObject::invokeMethod(
        this,
        [this, generation, refusal] {
            if (m_loginGeneration.load() != generation)
                return;
            m_refusal = refusal;
            endLogin(generation, 2, 0);
        },
        Qt::QueuedConnection);
}

void ZNDevice::endLogin(int generation, int state, int cause)
{
    // The cause first: whoever sees the state (or the event) sees its cause.
    m_endCause.store(cause);
    m_state.store(state);
    postResult(generation, state);
}

void ZNDevice::customEvent(QEvent* event)
{
    const auto* result = dynamic_cast<const SessionResult*>(event);
    if (!result)
        return;
    // A result of an earlier login, posted before that login was logged out,
    // belongs to that login: it neither ends nor reports the current one.
    if (result->generation() != m_loginGeneration.load())
        return;
    if (result->code() == 101 && result->connection() != 0) {
        fetchDeviceInfo(result->connection());
        return;
    }
    forwardState();
}

void ZNDevice::forwardState()
{
    // Any state but a pending wrapper login is the login's outcome.
    if (m_state.load() != 100)
        m_loginUnderWay.store(false);
    if (m_owner)
        QCoreApplication::postEvent(m_owner, new QConnectEvent(ConnectResult, m_state.load()));
    // The login's end: its cause stays for the owner to show.
    if (m_state.load() == 3)
        logoutNow(false);
}
