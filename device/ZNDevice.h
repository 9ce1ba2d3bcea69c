#ifndef ZNDEVICE_H
#define ZNDEVICE_H

#include <atomic>
#include <string>

#include <QObject>
#include <QString>

// The login page's session with one device: a network SDK connection or an
// SDK-wrapper login. Every change of its state is forwarded to the owner (the
// login page) as a QConnectEvent (1000) carrying the current state.
class ZNDevice : public QObject
{
    Q_OBJECT
public:
    explicit ZNDevice(QObject* parent = nullptr);
    ~ZNDevice() override;

    void login(const QString& ip, int port, const QString& user, const QString& password);
    void logout();
    bool webLogout();

    static void connectStatusCallback(int code, void* context);
    static void loginReplyCallback(const char* text, void* context);
    void onLoginReply(const char* text);

    int state() const { return m_state.load(); }
    void setState(int state) { m_state.store(state); }
    void setOwner(QObject* owner) { m_owner = owner; }
    QObject* owner() const { return m_owner; }

    // Tests shorten the bound on a login reply (default 15 s).
    static void setLoginReplyTimeout(int ms);

    QString ip;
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
    void armLoginWatchdog(int generation);

    QObject* m_owner = nullptr;
    std::atomic<int> m_state{3};
    std::atomic<bool> m_wrapperLoggedIn{false};
    std::atomic<int> m_loginGeneration{0};
};

#endif // ZNDEVICE_H
