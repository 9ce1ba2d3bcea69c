#include "AutoUpgrade.h"

AutoUpgrade::AutoUpgrade(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AutoUpgrade"));
}

void AutoUpgrade::Retranslate() {}
void AutoUpgrade::setFilterColumn(int) {}
void AutoUpgrade::setFilterText(const QString&) {}
void AutoUpgrade::reloadDeviceList() {}
