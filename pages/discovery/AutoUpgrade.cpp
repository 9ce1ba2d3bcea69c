#include "AutoUpgrade.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageAutoUpgrade, CustomEventType::TasksDone, 0, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

AutoUpgrade::AutoUpgrade(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("AutoUpgrade"));
    setupTable(createTableView());
    Retranslate();
}
