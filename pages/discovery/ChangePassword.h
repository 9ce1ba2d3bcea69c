#ifndef CHANGEPASSWORD_H
#define CHANGEPASSWORD_H

#include "DevicePageFrame.h"

// The batch password change page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class ChangePassword : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ChangePassword(QWidget* parent = nullptr);
};

#endif // CHANGEPASSWORD_H
