#include "ChangePassword.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PagePassword, CustomEventType::TasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

ChangePassword::ChangePassword(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("ChangePassword"));
    setupTable(createTableView());
    Retranslate();
}
