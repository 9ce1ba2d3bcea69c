#include "ExtranetsearchFrame.h"

#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageExtranet, CustomEventType::SearchFinished, 0, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::ComparedFilterText, DevicePageFrame::HttpsByMark,
};

// Edition 42's point-to-point table has two more columns than the toolbar's
// filter list assumes.
struct FilterRemap {
    int edition;
    int code;
    int mapped;
};
const FilterRemap kFilterRemaps[] = {{42, 4, 5}, {42, 5, 7}};

} // namespace

ExtranetsearchFrame::ExtranetsearchFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("ExtranetsearchFrame"));
    setupTable(createTableView(), 0, 2);
    Retranslate();
}

int ExtranetsearchFrame::premapFilterCode(int filterCode) const
{
    const int edition = ZNAppSetting::GetInstance()->GetCompany();
    for (const FilterRemap& remap : kFilterRemaps) {
        if (remap.edition == edition && remap.code == filterCode)
            return remap.mapped;
    }
    return filterCode;
}
