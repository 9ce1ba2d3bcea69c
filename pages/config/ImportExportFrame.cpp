#include "ImportExportFrame.h"

ImportExportFrame::ImportExportFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ImportExportFrame"));
}

void ImportExportFrame::Retranslate() {}
void ImportExportFrame::setFilterColumn(int) {}
void ImportExportFrame::setFilterText(const QString&) {}
void ImportExportFrame::reloadDeviceList() {}
