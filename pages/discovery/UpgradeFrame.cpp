#include "UpgradeFrame.h"

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("UpgradeFrame"));
}

void UpgradeFrame::Retranslate() {}
void UpgradeFrame::setFilterColumn(int) {}
void UpgradeFrame::setFilterText(const QString&) {}
void UpgradeFrame::reloadDeviceList() {}
