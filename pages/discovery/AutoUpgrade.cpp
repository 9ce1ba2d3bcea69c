#include "AutoUpgrade.h"
#include "ui_AutoUpgrade.h"

#include <QFileInfo>

#include "CheckBoxTableView.h"
#include "FileChooser.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

// Besides the toolbar lock that every page takes, the page disables the
// whole toolbar widget (see enablePageControls).
const DevicePageFrame::Traits kTraits = {
    PageKind::PageAutoUpgrade, CustomEventType::TasksDone, 0, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

const DevicePageFrame::EditionColumnWidth kColumnWidths[] = {{33, 4, 240}, {33, 5, 160}};

const char kFirmwareFilter[] = "(*.sw*  *.SW*)";

// The first step of a device's chain.
DevicePageFrame::Task firstStep(DeviceInfo* device)
{
    return device->isActivated() ? &DeviceInfo::autoUpgradeTask : &DeviceInfo::autoUpgradeActivateTask;
}

} // namespace

AutoUpgrade::AutoUpgrade(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::AutoUpgrade)
{
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);
    setupTable(ui->m_pDeviceTableView);
    applyColumnWidths(kColumnWidths);
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnOpen, &QPushButton::clicked, this, &AutoUpgrade::OnClickOpenFile);
    connect(ui->m_pBtnUpgrade, &QPushButton::clicked, this, &AutoUpgrade::OnClickUpgrade);
    Retranslate();
    fitColumnsToTitles();
}

AutoUpgrade::~AutoUpgrade()
{
    delete ui;
}

void AutoUpgrade::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pLabelFilePath->setText(ZNAppSetting::GetText(48));
    ui->m_pBtnOpen->setText(ZNAppSetting::GetText(49));
    ui->m_pBtnUpgrade->setText(ZNAppSetting::GetText(11));
    ui->m_pLabelUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassWord->setText(ZNAppSetting::GetText(13));
}

void AutoUpgrade::enablePageControls(bool enabled)
{
    ui->m_pEditFilePath->setEnabled(enabled);
    ui->m_pEditUserName->setEnabled(enabled);
    ui->m_pEditPassword->setEnabled(enabled);
    ui->m_pBtnOpen->setEnabled(enabled);
    ui->m_pBtnUpgrade->setEnabled(enabled);
    // The whole toolbar widget with every child (page buttons, filter,
    // search protocol, auto-refresh box), not the shared owner lock.
    if (m_pToolBar)
        m_pToolBar->setEnabled(enabled);
}

void AutoUpgrade::OnClickOpenFile()
{
    const QString path = FileChooser::openFileName(this, ZNAppSetting::GetText(53), QString(),
                                                   ZNAppSetting::GetText(52) + QLatin1String(kFirmwareFilter));
    ui->m_pEditFilePath->setText(path);
}

void AutoUpgrade::OnClickUpgrade()
{
    const QString path = ui->m_pEditFilePath->text();
    if (!QFileInfo::exists(path)) {
        showMessage(50, 6, 1, 0, true);
        return;
    }
    if (ui->m_pDeviceTableView->headerCheckState() == 0) {
        takeDevices({});
        showMessage(51, 6, 0, 2, true);
        return;
    }
    takeCheckedDevices();
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (!credentialsGiven(user, password))
        return;
    // The chain searches and restores over the SDK wrapper and the device API.
    if (ZNAppSetting::GetInstance()->GetCurProtocol() != 0) {
        showWarning(261);
        return;
    }
    // The activation needs every device's id and key; one without stops all.
    // The id is the row's identity's: a field of only spaces names none.
    for (DeviceInfo* device : workingList()) {
        if (device->deviceKeyText().isEmpty() || device->identity().deviceId.isEmpty()) {
            showWarning(284);
            return;
        }
    }
    // A device that still waits for its first password gets the preset
    // password of the settings as that password. Without one it is left out
    // before anything is sent, its row saying why; the others go on.
    if (ZNAppSetting::GetInstance()->GetPresetPassword().isEmpty()) {
        QList<DeviceInfo*> chained;
        for (DeviceInfo* device : workingList()) {
            if (device->isActivated()) {
                chained.append(device);
                continue;
            }
            // The slot of the chain and, in the editions whose column shows
            // it, the current status.
            device->setSlotStatus(waitingStatusKind(), DevStatusNoPresetPassword);
            if (statusKind() != waitingStatusKind())
                device->setSlotStatus(statusKind(), DevStatusNoPresetPassword);
            refreshDeviceRow(device, false);
        }
        takeDevices(chained);
        if (chained.isEmpty())
            return;
    }
    startWork(&firstStep, [user, password, path](DeviceInfo* device) {
        storeLogin(device, user, password);
        device->firmwarePath = path;
    });
}
