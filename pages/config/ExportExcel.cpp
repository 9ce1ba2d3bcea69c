#include "ExportExcel.h"
#include "ui_ExportExcel.h"

#include "CheckBoxTableView.h"
#include "FileChooser.h"
#include "PoolTask.h"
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

struct ColumnWidth {
    int column;
    int width;
};
const ColumnWidth kColumnWidths[] = {
    {0, 80}, {2, 100}, {3, 135}, {4, 135}, {5, 125}, {6, 145}, {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120},
};

// Status codes of the workbook column: written, or not written.
const int kExported = 16;
const int kExportFailed = 17;
// The message that the workbook could not be saved.
const int kNotSavedText = 116;

} // namespace

ExportExcel::ExportExcel(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::ExportExcel)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ExportExcel"));
    ui->setupUi(this);
    setupTable(ui->m_pDeviceTableView);
    for (const ColumnWidth& entry : kColumnWidths)
        ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);
    Retranslate();
}

ExportExcel::~ExportExcel()
{
    // A writer still running reads only its own copy of the rows; it ends on
    // its own and its result is dropped.
    delete ui;
}

void ExportExcel::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnExcel->setText(ZNAppSetting::GetText(168));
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

void ExportExcel::enablePageControls(bool enabled)
{
    ui->m_pBtnExcel->setEnabled(enabled);
}

void ExportExcel::on_m_pBtnExcel_clicked()
{
    if (isExporting() || !takeCheckedDevices(false))
        return;
    // Locked before the dialog: while it is open no search may replace the
    // devices of the working list.
    setControlsEnabled(false);
    const QString fileName = FileChooser::saveFileName(this, tr("SAVE EXCEL"), QString(),
                                                       tr("Export Files (*.xlsx)"));
    if (fileName.isEmpty()) {
        takeDevices({}, false);
        setControlsEnabled(true);
        return;
    }
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    const DeviceWorkbook::Sheet sheet =
        DeviceWorkbook::snapshot(workingList(), settings->GetCompany(), settings->GetCurProtocol());
    m_bWriting = true;
    runPoolTaskFor(
        this, [sheet, fileName] { return DeviceWorkbook::write(sheet, fileName); },
        [this](const DeviceWorkbook::Result& result) { onWorkbookWritten(result); },
        // The program ends before a worker took the writer: nothing written.
        [this] { endRows(false); });
}

void ExportExcel::endRows(bool saved)
{
    m_bWriting = false;
    const int kind = statusKind();
    // The last device to leave ends the work (TasksDone unlocks the page and
    // the toolbar).
    const QList<DeviceInfo*> devices = workingList();
    for (DeviceInfo* device : devices) {
        device->setSlotStatus(kind, saved ? kExported : kExportFailed);
        onDeviceTaskDone(device, true);
    }
    if (devices.isEmpty())
        setControlsEnabled(true);
}

void ExportExcel::onWorkbookWritten(const DeviceWorkbook::Result& result)
{
    endRows(result.saved);
    if (result.saved)
        return;
    // The reason may name the chosen file: shown as plain text.
    showWarningText(ZNAppSetting::GetText(kNotSavedText) + QLatin1Char('\n') + result.error);
}
