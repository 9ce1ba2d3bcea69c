#include "DeviceInfoFrame.h"

DeviceInfoFrame::DeviceInfoFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DeviceInfoFrame"));
}

void DeviceInfoFrame::Retranslate() {}
void DeviceInfoFrame::setFilterColumn(int) {}
void DeviceInfoFrame::setFilterText(const QString&) {}
void DeviceInfoFrame::reloadDeviceList() {}
