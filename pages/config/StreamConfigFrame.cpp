#include "StreamConfigFrame.h"

StreamConfigFrame::StreamConfigFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("StreamConfigFrame"));
}

void StreamConfigFrame::Retranslate() {}
void StreamConfigFrame::setFilterColumn(int) {}
void StreamConfigFrame::setFilterText(const QString&) {}
void StreamConfigFrame::reloadDeviceList() {}
