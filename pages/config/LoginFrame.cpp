#include "LoginFrame.h"

LoginFrame::LoginFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("LoginFrame"));
}

void LoginFrame::Retranslate() {}
void LoginFrame::setFilterColumn(int) {}
void LoginFrame::setFilterText(const QString&) {}
void LoginFrame::reloadDeviceList() {}
void LoginFrame::SetDeviceAddress(DeviceInfo*) {}
void LoginFrame::SetUserPassword(const QString&, const QString&) {}
