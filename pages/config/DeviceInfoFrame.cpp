#include "DeviceInfoFrame.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageDeviceInfo, CustomEventType::DeviceInfoTasksDone, 0, false, false,
    DevicePageFrame::PlainFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

DeviceInfoFrame::DeviceInfoFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("DeviceInfoFrame"));
    setupTable(createTableView());
    Retranslate();
}
