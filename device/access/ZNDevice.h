#ifndef ZNDEVICE_H
#define ZNDEVICE_H

#include <atomic>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

// The login page's session with one device: a network SDK connection or an
// SDK-wrapper login. Every change of its state is forwarded to the owner (the
// login page) as a QConnectEvent (1000) carrying the current state.
//
// Nothing here waits on the device on the caller's thread: the network SDK's
// connection start (a real library connects inside the call) and the look at
// the device's pinned HTTPS key before an SDK-wrapper login (the store read
// afresh, the device's key checked) run on the worker pool, the connection
// and the wrapper login report through
// callbacks, the network SDK's device block is read on the worker pool once
// the connection is up, and the web logout that ends an SDK-wrapper login (an
// HTTP request that may take up to its time-out) runs on the worker pool too.
// The destructor does its own logout at once, waits for a connection start
// still running (a start still queued then starts nothing), and for the
// earlier web logouts at most as long as one request may take.
class ZNDevice : public QObject
{
    Q_OBJECT
public:
    explicit ZNDevice(QObject* parent = nullptr);
    ~ZNDevice() override;

    // mac: the device's MAC when a search reported it (the key of its pinned
    // HTTPS key); empty for an address no search reported. deviceId: the SDK
    // wrapper's device ID of that search answer, if any. Both are read as
    // the device's identity (DeviceInfoMng::identityOf): a MAC that does not
    // read as one is none (the login page chooses the MAC of a typed address,
    // DeviceInfoMng::identityAtTypedAddress). While the lists
    // leave in doubt which host the device is (DeviceInfoMng::doubtAbout),
    // nothing is sent: the login fails (state 2) and refusal() says why. The
    // gate is asked here and again on the pool right before the first request.
    void login(const QString& ip, int port, const QString& user, const QString& password,
               const QByteArray& mac = QByteArray(), const QString& deviceId = QString());
    void logout();

    static void connectStatusCallback(int code, void* context);
    static void loginReplyCallback(const char* text, void* context);
    void onLoginReply(const char* text);

    // Why the last login was refused before anything was sent: a device
    // status of the job gate (0: it was not) and its note (the addresses or
    // MACs). GUI thread.
    struct Refusal {
        int status = 0;
        QString note;
    };
    Refusal refusal() const { return m_refusal; }

    int state() const { return m_state.load(); }
    void setState(int state) { m_state.store(state); }
    // Why the last login ended without a session, or why its session ended,
    // as a session result code (ConnectCode: 104 or 105 refused, 3 no
    // answer, a look at the pinned key that kept the login back, ...); 0 for
    // none. It outlasts the logout that a failed login ends with; the next
    // login and a logout asked for from outside clear it.
    int endCause() const { return m_endCause.load(); }
    void setOwner(QObject* owner) { m_owner = owner; }
    QObject* owner() const { return m_owner; }

    // From a login until its outcome reaches the owner (logged in, refused,
    // failed, no answer within the bound) or a logout.
    bool loginUnderWay() const { return m_loginUnderWay.load(); }

    // Changes with every login and logout: work started for one login can
    // tell whether the session it belongs to is still the current one.
    int loginSerial() const { return m_loginGeneration.load(); }
    // Connection starts and web logouts handed to the worker pool and not
    // settled yet (run, or dropped by a stopping pool).
    int pendingLogouts() const;

    // Tests shorten the bound on a login reply, and on the network SDK
    // connection's first report (default 15 s).
    static void setLoginReplyTimeout(int ms);

    QString ip;
    QByteArray mac;
    QString deviceId;
    int port = 0;
    QString userName;
    QString password;
    unsigned char deviceInfo[1232] = {};
    std::atomic<int> connectionHandle{0};
    std::atomic<int> wrapperHandle{0};
    std::string cookie;
    std::string csrfToken;
    unsigned char https = 0;
    int protocol = 0;

protected:
    void customEvent(QEvent* event) override;

private:
    struct LogoutTracker;
    struct Starter;

    void armLoginWatchdog(int generation);
    void armConnectionWatchdog(int generation);
    void startWrapperLogin();
    void lookAfterClosedLogin(int generation);
    void logoutNow(bool waitForWebLogout);
    void fetchDeviceInfo(unsigned status);
    // The network SDK connection start of login generation, on the pool.
    void startConnection(int generation, const QByteArray& ip, int port, const QByteArray& user,
                         const QByteArray& password, int protocolType);
    void forwardState();
    // Posts a result of login generation to the session itself; report
    // numbers a network SDK connection's report of 101.
    void postResult(int generation, int code, unsigned report = 0);
    // The login of generation ended without a session: state, cause, post.
    void endLogin(int generation, int state, int cause);
    // The login of generation refused by the job gate, nothing sent: the
    // refusal kept and the login ended (state 2). From the pool the two are
    // handed to the session's thread and dropped once the login is over.
    void refuseLogin(int generation, const Refusal& refusal);

    QObject* m_owner = nullptr;
    Refusal m_refusal;
    std::shared_ptr<LogoutTracker> m_logouts;   // web logouts and connection starts on the pool
    std::shared_ptr<Starter> m_starter;
    // The login generation whose connection reports are taken: reports of a
    // connection whose login is over are dropped.
    std::atomic<int> m_callbackGeneration{0};
    // Counts the network SDK connection's reports, so that a device block
    // read for one report is dropped once a later report came.
    std::atomic<unsigned> m_statusSeq{0};
    std::atomic<int> m_state{3};
    std::atomic<int> m_endCause{0};
    // The generation of the SDK-wrapper login whose reply is awaited.
    std::atomic<int> m_replyGeneration{0};
    std::atomic<bool> m_wrapperLoggedIn{false};
    std::atomic<bool> m_loginUnderWay{false};
    std::atomic<int> m_loginGeneration{0};
};

#endif // ZNDEVICE_H
