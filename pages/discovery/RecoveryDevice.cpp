#include "RecoveryDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageRecovery, CustomEventType::RecoveryTasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

RecoveryDevice::RecoveryDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("RecoveryDevice"));
    setupTable(createTableView());
    Retranslate();
}
