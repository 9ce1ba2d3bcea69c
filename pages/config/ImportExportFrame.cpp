/*
 * Exports one checked device's parameters, or imports a chosen parameter file into every checked
 * device, logging in with the user name and password boxes. Both button handlers first move the
 * checked devices into the base page's working list. If either login box is empty, they clear that
 * list again. queueParamWork then stores the login, import path and encode choice on each device
 * and hands the device task to startWork. The edition setting picks column widths, label colours
 * and style-sheet object names once, in the constructor.
 */
#include "ImportExportFrame.h"
#include "ui_ImportExportFrame.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include "CheckBoxTableView.h"
#include "FileChooser.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageImportExport, CustomEventType::TasksDone, 0, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

// Rows whose edition is 0 apply to every edition; a row for the current edition overrides an
// earlier common row for the same column.
struct ColumnWidth {
    int edition;   // 0: every edition
    int column;
    int width;
};

// Applied in order; later rows win.
const ColumnWidth kColumnWidths[] = {
    {0, 0, 80}, {0, 2, 100}, {0, 4, 130}, {45, 4, 165}, {0, 5, 150},
    {34, 2, 540}, {34, 11, 80}, {53, 2, 540}, {53, 11, 80},
};

struct LabelColour {
    int edition;
    QColor colour;
};

// Only the row that matches the current edition recolours the labels; other editions keep the
// labels' palette from the form.
const LabelColour kLabelColours[] = {
    {54, QColor(240, 240, 240)}, {57, QColor(118, 118, 118)}, {58, QColor(222, 31, 38)}, {59, QColor(200, 84, 18)},
};

// Edition 54's style sheet styles the controls by these object names.
const int kStyleHookEdition = 54;

// Read afresh from the settings on each call.
int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

} // namespace

ImportExportFrame::ImportExportFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::ImportExportFrame)
{
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);

    setupTable(ui->m_pDeviceTableView);
    applyEditionLook();

    // Connected by hand because these slot names do not follow the on_<object>_<signal> pattern
    // that setupUi connects automatically.
    connect(ui->m_pBtnExport, &QPushButton::clicked, this, &ImportExportFrame::OnClickExport);
    connect(ui->m_pBtnImport, &QPushButton::clicked, this, &ImportExportFrame::OnClickImport);
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &ImportExportFrame::onClickTableView);
    // Fills the texts and the encode choices in the current language.
    Retranslate();
}

ImportExportFrame::~ImportExportFrame()
{
    delete ui;
}

void ImportExportFrame::applyEditionLook()
{
    const int company = edition();
    // In edition 45, column 4 is first set to 130 and then to 165 by the later row. In edition 34,
    // column 2 becomes 540 and column 11 becomes 80.
    for (const ColumnWidth& entry : kColumnWidths) {
        if (entry.edition == 0 || entry.edition == company)
            ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);
    }
    for (const LabelColour& entry : kLabelColours) {
        if (entry.edition != company)
            continue;
        // All three labels get the same colour.
        for (QLabel* label : {ui->m_pLabelUserName, ui->m_pLabelPassword, ui->m_pLabelEncode}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, entry.colour);
            label->setPalette(palette);
        }
    }
    // Renamed after setupUi, whose connection of slots by object name has already run; both edits
    // share one name, so one style rule covers them.
    if (company == kStyleHookEdition) {
        ui->m_pComEncode->setObjectName(QStringLiteral("FilterCombo"));
        ui->m_pEditUserName->setObjectName(QStringLiteral("FilterEdit"));
        ui->m_pEditPassword->setObjectName(QStringLiteral("FilterEdit"));
    }
}

void ImportExportFrame::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnExport->setText(ZNAppSetting::GetText(113));
    ui->m_pBtnImport->setText(ZNAppSetting::GetText(114));
    ui->m_pLabelUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pLabelEncode->setText(ZNAppSetting::GetText(281));
    // Refilled in the new language; every language or protocol change puts
    // the choice back on the encoded form.
    ui->m_pComEncode->clear();
    // Index 0 holds text 282 and index 1 holds text 283; queueParamWork treats only index 1 as
    // keeping the encoded form.
    ui->m_pComEncode->addItem(ZNAppSetting::GetText(282));
    ui->m_pComEncode->addItem(ZNAppSetting::GetText(283));
    ui->m_pComEncode->setCurrentIndex(1);
}

void ImportExportFrame::enablePageControls(bool enabled)
{
    ui->m_pBtnExport->setEnabled(enabled);
    ui->m_pBtnImport->setEnabled(enabled);
}

bool ImportExportFrame::credentialsGiven()
{
    // The checked devices are already in the working list at this point, so a refusal empties the
    // list again before showing the warning.
    if (ui->m_pEditUserName->text().isEmpty() || ui->m_pEditPassword->text().isEmpty()) {
        takeDevices({}, false);
        showWarning(222);
        return false;
    }
    return true;
}

void ImportExportFrame::queueParamWork(void (*task)(void*), const QString& importPath)
{
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const bool keepEncoded = ui->m_pComEncode->currentIndex() == 1;
    startWork(task, [&](DeviceInfo* device) {
        // Only the login is passed; the other operation parameters go in empty or zero, and
        // importPath is empty for an export.
        device->setOperationParams(user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
        device->importPath = importPath;
        device->paramEncodeFlag = keepEncoded;
    }, false);
}

void ImportExportFrame::OnClickExport()
{
    if (!takeCheckedDevices(false) || !credentialsGiven())
        return;
    // One file per export: the file dialog names one device's parameters.
    if (workingList().size() > 1) {
        takeDevices({}, false);
        showWarning(120);
        return;
    }
    queueParamWork(&DeviceInfo::exportParamsTask, QString());
}

void ImportExportFrame::OnClickImport()
{
    // The file is chosen before the checked devices are taken, so a cancelled dialog or a path
    // that no longer exists returns with no working list to release.
    const QString path = FileChooser::openFileName(this, ZNAppSetting::GetText(117), QDir::currentPath());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!takeCheckedDevices(false) || !credentialsGiven())
        return;
    queueParamWork(&DeviceInfo::importParamsTask, path);
}

void ImportExportFrame::onClickTableView(const QModelIndex& index)
{
    // Forwards the click to the base page's handler.
    OnClickTableView(index);
}
