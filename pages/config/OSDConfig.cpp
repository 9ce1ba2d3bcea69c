#include "OSDConfig.h"

OSDConfig::OSDConfig(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("OSDConfig"));
}

void OSDConfig::Retranslate() {}
void OSDConfig::setFilterColumn(int) {}
void OSDConfig::setFilterText(const QString&) {}
void OSDConfig::reloadDeviceList() {}
QSlider* OSDConfig::GetSldX() const { return nullptr; }
QSlider* OSDConfig::GetSldY() const { return nullptr; }
QSlider* OSDConfig::GetSldDateX() const { return nullptr; }
QSlider* OSDConfig::GetSldDateY() const { return nullptr; }
