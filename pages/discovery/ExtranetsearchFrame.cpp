#include "ExtranetsearchFrame.h"

ExtranetsearchFrame::ExtranetsearchFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ExtranetsearchFrame"));
}

void ExtranetsearchFrame::Retranslate() {}
void ExtranetsearchFrame::setFilterColumn(int) {}
void ExtranetsearchFrame::setFilterText(const QString&) {}
void ExtranetsearchFrame::reloadDeviceList() {}
