#include "ImportExportFrame.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageImportExport, CustomEventType::TasksDone, 0, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

ImportExportFrame::ImportExportFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("ImportExportFrame"));
    setupTable(createTableView());
    Retranslate();
}
