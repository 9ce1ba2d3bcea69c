#include "RebootDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageReboot, CustomEventType::RebootTasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

RebootDevice::RebootDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("RebootDevice"));
    setupTable(createTableView());
    Retranslate();
}
