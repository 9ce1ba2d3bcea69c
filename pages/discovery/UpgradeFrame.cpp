#include "UpgradeFrame.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageUpgrade, CustomEventType::TasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::HttpsByEdition,
};

} // namespace

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("UpgradeFrame"));
    setupTable(createTableView());
    Retranslate();
}
