#include "RecoveryDevice.h"

RecoveryDevice::RecoveryDevice(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("RecoveryDevice"));
}

void RecoveryDevice::Retranslate() {}
void RecoveryDevice::setFilterColumn(int) {}
void RecoveryDevice::setFilterText(const QString&) {}
void RecoveryDevice::reloadDeviceList() {}
