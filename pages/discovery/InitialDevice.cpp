#include "InitialDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageInitial, CustomEventType::InitialTasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

InitialDevice::InitialDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("InitialDevice"));
    setupTable(createTableView());
    Retranslate();
}
