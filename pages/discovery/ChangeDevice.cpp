#include "ChangeDevice.h"

ChangeDevice::ChangeDevice(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ChangeDevice"));
}

void ChangeDevice::Retranslate() {}
void ChangeDevice::setFilterColumn(int) {}
void ChangeDevice::setFilterText(const QString&) {}
void ChangeDevice::reloadDeviceList() {}
