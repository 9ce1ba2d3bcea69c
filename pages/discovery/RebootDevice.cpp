#include "RebootDevice.h"

RebootDevice::RebootDevice(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("RebootDevice"));
}

void RebootDevice::Retranslate() {}
void RebootDevice::setFilterColumn(int) {}
void RebootDevice::setFilterText(const QString&) {}
void RebootDevice::reloadDeviceList() {}
