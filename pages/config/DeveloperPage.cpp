#include "DeveloperPage.h"

DeveloperPage::DeveloperPage(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DeveloperPage"));
}

void DeveloperPage::Retranslate() {}
void DeveloperPage::setFilterColumn(int) {}
void DeveloperPage::setFilterText(const QString&) {}
void DeveloperPage::reloadDeviceList() {}
