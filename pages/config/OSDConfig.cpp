#include "OSDConfig.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageOsd, CustomEventType::TasksDone, 3000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

} // namespace

OSDConfig::OSDConfig(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
{
    setObjectName(QStringLiteral("OSDConfig"));
    setupTable(createTableView());
    Retranslate();
}

QSlider* OSDConfig::GetSldX() const { return nullptr; }
QSlider* OSDConfig::GetSldY() const { return nullptr; }
QSlider* OSDConfig::GetSldDateX() const { return nullptr; }
QSlider* OSDConfig::GetSldDateY() const { return nullptr; }
