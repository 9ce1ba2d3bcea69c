#include "StreamConfigFrame.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageStream, CustomEventType::TasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

StreamConfigFrame::StreamConfigFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("StreamConfigFrame"));
    setupTable(createTableView());
    Retranslate();
}
