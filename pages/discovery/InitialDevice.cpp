#include "InitialDevice.h"

InitialDevice::InitialDevice(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("InitialDevice"));
}

void InitialDevice::Retranslate() {}
void InitialDevice::setFilterColumn(int) {}
void InitialDevice::setFilterText(const QString&) {}
void InitialDevice::reloadDeviceList() {}
