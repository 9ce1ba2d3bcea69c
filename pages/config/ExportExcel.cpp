#include "ExportExcel.h"

#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageExcel, CustomEventType::TasksDone, 0, false, true,
    DevicePageFrame::PlainFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::NoLink,
};

// Edition 33's workbook table has its columns in another order.
struct FilterRemap {
    int edition;
    int code;
    int column;
};
const FilterRemap kFilterRemaps[] = {{33, 3, 4}, {33, 4, 5}, {33, 5, 7}};

} // namespace

ExportExcel::ExportExcel(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("ExportExcel"));
    setupTable(createTableView());
    Retranslate();
}

int ExportExcel::filterKeyColumn(int filterCode) const
{
    const int edition = ZNAppSetting::GetInstance()->GetCompany();
    for (const FilterRemap& remap : kFilterRemaps) {
        if (remap.edition == edition && remap.code == filterCode)
            return remap.column;
    }
    return filterCode;
}
