#ifndef DEVICECONFIG_H
#define DEVICECONFIG_H

#include <QString>
#include <QWidget>

class Default;
class Reboot;
class User;
class ZNDevice;

namespace Ui {
class DeviceConfig;
}

// The configuration panel of the login page: reboot, user password and
// restore-defaults pages for the one device the login page is logged in to.
// The Set button (the reboot page's own button on that page) validates the
// shown page and applies it; the apply talks to the device on the worker
// pool while the panel is locked, and reports in the information label and,
// on success, in a message box.
class DeviceConfig : public QWidget
{
    Q_OBJECT
public:
    enum PageIndex { RebootPage, UserPage, DefaultsPage };

    explicit DeviceConfig(QWidget* parent = nullptr);
    ~DeviceConfig() override;

    // The login page's session, for the panel and its three pages.
    void setSession(ZNDevice* session);
    ZNDevice* session() const { return m_pSession; }
    Reboot* rebootPage() const { return m_pReboot; }
    User* userPage() const { return m_pUser; }
    Default* defaultPage() const { return m_pDefault; }
    int pageIndex() const { return m_nPageIndex; }

    // Shows the session's state in the information label and enables the
    // panel when logged in (state 101).
    void UpdateState();
    void ClearInfo();
    // Shows language text textNumber; a language switch shows it again in
    // the new language.
    void ShowInfo(int textNumber);
    // The address at which the first-login query found a device waiting for
    // its first password (empty: none): a refused login there says so.
    void setFirstPasswordAwaitedAt(const QString& ip);
    QString infoText() const;
    // Says why nothing was sent: the job gate's status and its note.
    void showRefusal(int status, const QString& note);

    // An apply is running on the worker pool.
    bool isBusy() const { return m_bBusy; }
    // The device's reset range is being asked (defaults page locked).
    bool isQueryingRange() const { return m_bRangePending; }
    // The password of the last successful change on the user page.
    QString newPassword() const { return m_strNewPwd; }

signals:
    void SendNewPwd(QString newPassword);
    void ForceCloseDevice();
    void busyChanged(bool busy);

public slots:
    void OnRebootPage();
    void OnUserPage();
    void OnDefaultPage();
    void OnSet();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_strFirstPasswordIp;
    struct Outcome {
        bool ok = false;
        int failureText = 0;
        QString failureNote;   // in the failure text's place for it (the addresses of a doubt)
        int refusal = 0;       // the status of a doubt that ended the work (its text is failureText)
    };

    void Retranslate();
    void showPage(int index);
    int validatePage() const;
    void setBusy(bool busy);
    void updateSetButton();
    void startRangeQuery();
    bool refusedAwaitingFirstPassword() const;
    void finishApply(int page, int serial, const QString& password, const Outcome& outcome);
    // A text of the page's own making (a field named in it): dropped by a
    // language switch.
    void showComposedInfo(const QString& text);

    Ui::DeviceConfig* ui;
    ZNDevice* m_pSession = nullptr;
    int m_nPageIndex = RebootPage;
    Default* m_pDefault = nullptr;
    User* m_pUser = nullptr;
    Reboot* m_pReboot = nullptr;
    QString m_strNewPwd;
    bool m_bBusy = false;
    bool m_bRangePending = false;
    int m_nRangeQuery = 0;
    // The language text the information label shows; -1 none or a composed one.
    int m_nInfoText = -1;
};

#endif // DEVICECONFIG_H
