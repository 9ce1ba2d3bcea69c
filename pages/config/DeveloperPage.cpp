#include "DeveloperPage.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageDeveloper, CustomEventType::DeveloperTasksDone, 1000, false, true,
    DevicePageFrame::PlainFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

DeveloperPage::DeveloperPage(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("DeveloperPage"));
    setupTable(createTableView());
    Retranslate();
}
