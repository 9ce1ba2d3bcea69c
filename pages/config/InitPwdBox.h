#ifndef INITPWDBOX_H
#define INITPWDBOX_H

#include <QString>

#include "BaseDialogFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Content of the first-password dialog of the login page: names the device
// that asked for its first password and takes the password twice. OK ends
// the dialog only once both entries match and the password keeps the
// password rules at their defaults (8 to 16 characters, two kinds of
// characters, not the user name); otherwise the dialog says why and stays
// open.
class InitPwdBox : public BaseDialogFrame
{
    Q_OBJECT
public:
    explicit InitPwdBox(const QString& deviceIp, QWidget* parent = nullptr);
    ~InitPwdBox() override;

    QString NewPassword() const { return m_strNewPwd; }
    // A language text number: 80 when an entry is empty, 81 when they
    // differ, 309 for characters outside printable ASCII, a broken rule's
    // text (250 to 258), 79 when the password can be saved.
    static int checkPassword(const QString& password, const QString& confirmation, const QString& user);

    QLineEdit* passwordEdit() const { return m_pEdtPwd; }
    QLineEdit* confirmEdit() const { return m_pEdtConfirm; }
    QPushButton* okButton() const { return m_pBtnOk; }
    QLabel* infoLabel() const { return m_pLabInfo; }
    QString deviceIp() const { return m_strDeviceIp; }

signals:
    void InputOk();

public slots:
    void CheckInput();

private:
    QLabel* m_pLabAddress = nullptr;
    QLabel* m_pLabUser = nullptr;
    QLabel* m_pLabPwd = nullptr;
    QLabel* m_pLabConfirm = nullptr;
    QLineEdit* m_pEdtAddress = nullptr;
    QLineEdit* m_pEdtUser = nullptr;
    QLineEdit* m_pEdtPwd = nullptr;
    QLineEdit* m_pEdtConfirm = nullptr;
    QLabel* m_pLabInfo = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    QString m_strNewPwd;
    QString m_strDeviceIp;
};

#endif // INITPWDBOX_H
