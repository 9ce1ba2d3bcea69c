#ifndef CHANGEPASSWORD_H
#define CHANGEPASSWORD_H

#include "DevicePageFrame.h"

class QLabel;
class QModelIndex;

namespace Ui {
class ChangePassword;
}

// The batch password change page: logs in to each checked device with the
// given user and password and sets the new password (operation 13) on the
// road the device's session takes. The page refuses a new password that is
// empty or that the road could not carry whole; the device job checks the
// device's own rules.
class ChangePassword : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ChangePassword(QWidget* parent = nullptr);
    ~ChangePassword() override;

    void Retranslate() override;

public slots:
    void OnClickModify();
    void onClickTableView(const QModelIndex& index);

protected:
    void enablePageControls(bool enabled) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<QLabel*> labels() const;

    Ui::ChangePassword* ui;
};

#endif // CHANGEPASSWORD_H
