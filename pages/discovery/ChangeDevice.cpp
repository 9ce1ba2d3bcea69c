#include "ChangeDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageChangeDevice, CustomEventType::ChangeDeviceTasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

ChangeDevice::ChangeDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("ChangeDevice"));
    setupTable(createTableView());
    Retranslate();
}
