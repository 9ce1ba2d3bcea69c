#ifndef LOGINFRAME_H
#define LOGINFRAME_H

#include <QDeadlineTimer>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>

#include "DeviceInfoMng.h"
#include "ZNDevice.h"

class DeviceConfig;
class DeviceInfo;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class User;

namespace Ui {
class LoginFrame;
}

// The login page: logs in to one device (address, port, user, password) and
// hosts the configuration panel that works on that session. Before a login
// it asks the device over plain HTTP whether it still waits for its first
// password, and if so offers the first-password dialog and saves the
// password through the network SDK. While a login is under way the panel says
// so and Login is locked. After the panel changed the password it logs in
// again with it; after a device closed the session it keeps Login locked
// for that device's address for a while, each such device for its own time
// (another address can be tried at once), and the label says what happened
// until the user acts.
//
// The port field takes a port (1 to 65535) only. It holds the port of the
// road in force (the network SDK's media port or the web port): after a
// protocol switch to the other road it shows the port the field last held
// on that road for the same address, else the port of the search row the
// address was filled from, else nothing.
class LoginFrame : public QFrame
{
    Q_OBJECT
public:
    explicit LoginFrame(QWidget* parent = nullptr);
    ~LoginFrame() override;

    // A search row's device: its address and, by the road, its media or web port.
    void SetDeviceAddress(DeviceInfo* device);
    void SetUserPassword(const QString& user, const QString& password);

    // Callback of the first-password save (network SDK thread): context is
    // the save's ticket; the result reaches the page that started the save,
    // as long as it lives.
    static void savePasswordCallback(int code, void* context);

    ZNDevice* session() { return &m_device; }
    DeviceConfig* panel() const;
    // The address of the device that last said it waits for its first
    // password and has not got one since; empty when none does.
    QString firstLoginPendingIp() const { return m_strFirstLoginIp; }
    bool isSavingFirstPassword() const { return m_nSaveTicket != 0; }
    QTimer* reloginTimer() const { return m_pReloginTimer; }
    // Runs while a device is held off after it closed the session, until the
    // first of the hold-offs ends.
    QTimer* lockTimer() const { return m_pLockTimer; }

    // Bounds and delays, shortened by tests: the first-login query's time-out
    // (10 s), the wait for the save's outcome (30 s), the relogin after a
    // password change (5 s). 0 restores the default.
    static void setFirstLoginTimeout(int ms);
    static void setSaveResultTimeout(int ms);
    static void setReloginDelay(int ms);
    // How long Login stays locked for a device that closed the session on
    // the login (30 s); read when the device closes it.
    static void setClosedSessionHoldOff(int ms);
    // The port the first-login query asks (0: the HTTP default port 80).
    static void setFirstLoginQueryPort(int port);

signals:
    void IsLoginFrame();
    // The first-login query of ip was answered (flag 0 also for no answer).
    void firstLoginAnswered(const QString& ip, int flag);
    // The first-password save for ip ended.
    void firstPasswordSaved(const QString& ip, bool saved);

public slots:
    void on_m_pBtnLogin_clicked();
    void ReceiveNewPwd(QString newpwd);
    void FirstLoginDevice();
    void reply_cgi(QNetworkReply* reply);
    void ClearUserPassword();
    // A device closed the session: its address is held off.
    void StartTimer();
    // Every hold-off ends at once.
    void StopTimer();
    void Relogin();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setFirstLoginIp(const QString& ip);
    void Retranslate();
    void login();
    void handOverSession();
    void addressShown(const QString& ip);
    void updateLoginButton();
    bool closedHoldsOffShownAddress() const;
    void holdOffFollowsAddress();
    // Drops the hold-offs that are over and sets the lock timer to the next end.
    void holdOffsOver();
    void scheduleHoldOffEnd();
    // After a protocol switch to the other road: the port of that road.
    void portFollowsRoad();
    void showSessionState();
    void askFirstPassword(const QString& ip, int port);
    // The job gate's view of the typed address: the clicked row's MAC and
    // device ID when the address is that row's.
    // The MAC and device ID a typed address stands for: the clicked row's,
    // else what the searches reported at the address.
    struct Identity {
        QString mac;
        QString deviceId;
        QStringList macsListedHere;
    };
    Identity identityAt(const QString& ip) const;
    static DeviceInfoMng::Doubt listedDoubt(const Identity& identity, const QString& ip);
    bool showHeldBack(const DeviceInfoMng::Doubt& doubt, const QString& ip);
    void startSave(const QString& ip, int port, const QString& password, const Identity& identity);
    void onSaveStarted(int ticket, int handle);
    void finishSave(bool saved);

    User* m_pUserPage = nullptr;
    Ui::LoginFrame* ui;
    ZNDevice m_device;
    int m_nSaveHandle = 0;
    QString m_strLastAddress;
    // The address the session (or the relogin waiting for it) belongs to;
    // empty while the page holds none.
    QString m_strSessionAddress;
    // The own identity of the row the address was filled from: its MAC in
    // the one form (empty when its field does not read as a MAC) and its
    // SDK-wrapper device ID.
    QString m_strLastMac;
    QString m_strLastDeviceId;
    QTimer* m_pReloginTimer = nullptr;
    QTimer* m_pLockTimer = nullptr;
    // The addresses whose devices closed the session, each with the end of
    // its hold-off.
    QHash<QString, QDeadlineTimer> m_closedHoldOffs;

    // The road whose port the port field holds (true: the web road), the
    // ports of the row the address was filled from (0: none), and what the
    // field last held on each road (index: the web road) for its address.
    bool m_bPortRoadHttp = false;
    int m_nLastMediaPort = 0;
    int m_nLastWebPort = 0;
    struct RoadPort {
        QString address;
        QString port;
    };
    RoadPort m_roadPorts[2];

    QNetworkAccessManager* m_pNetwork = nullptr;
    QPointer<QNetworkReply> m_pQueryReply;
    QString m_strFirstLoginIp;
    bool m_bDialogOpen = false;
    // The save in progress: its ticket (0 none), device and password.
    int m_nSaveTicket = 0;
    QString m_strSaveIp;
    QString m_strSavePassword;
    QTimer* m_pSaveWatchdog = nullptr;
};

#endif // LOGINFRAME_H
