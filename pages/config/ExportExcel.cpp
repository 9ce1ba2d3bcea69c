#include "ExportExcel.h"

ExportExcel::ExportExcel(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ExportExcel"));
}

void ExportExcel::Retranslate() {}
void ExportExcel::setFilterColumn(int) {}
void ExportExcel::setFilterText(const QString&) {}
void ExportExcel::reloadDeviceList() {}
