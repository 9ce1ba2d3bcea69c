#ifndef USER_H
#define USER_H

#include <QString>
#include <QWidget>

class ZNDevice;
struct PanelSession;

namespace Ui {
class User;
}

// The configuration panel's user page: a new password typed twice, set on
// the account that is logged in, over the network SDK (user records, command
// 505) or the device API (the account saved with the password sealed in an
// envelope for the device's key).
class User : public QWidget
{
    Q_OBJECT
public:
    explicit User(QWidget* parent = nullptr);
    ~User() override;

    void setSession(ZNDevice* session) { m_pSession = session; }
    ZNDevice* session() const { return m_pSession; }

    // A language text number: 80 when an edit is empty, 81 when the two
    // differ, 309 for characters outside printable ASCII, 252 when the
    // password is longer than the device's user record holds on the network
    // SDK road, 79 when it can be sent.
    int validate() const;
    // The text of the new-password edit.
    QString typedPassword() const;
    // The label of the new-password edit, as shown.
    QString newPasswordLabel() const;

    // The device's password rules (editions 43 and 44 ask the device; 79
    // elsewhere): 79, 202 or 250 to 258. Runs on the worker pool.
    static int checkPasswordRules(const PanelSession& session, const QString& password);
    // Sets the password of the session's account; true when the device took
    // it. Runs on the worker pool: it waits for the device's answers.
    static bool changePassword(const PanelSession& session, const QString& password);

    // The password of the last successful change (empty before the first).
    QString newPassword() const { return m_strNewPwd; }
    void setNewPassword(const QString& password) { m_strNewPwd = password; }
    void clearPasswords();

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui::User* ui;
    ZNDevice* m_pSession = nullptr;
    QString m_strNewPwd;
};

#endif // USER_H
