#include "ChangePassword.h"

ChangePassword::ChangePassword(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ChangePassword"));
}

void ChangePassword::Retranslate() {}
void ChangePassword::setFilterColumn(int) {}
void ChangePassword::setFilterText(const QString&) {}
void ChangePassword::reloadDeviceList() {}
