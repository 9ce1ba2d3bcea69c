#include "InitialDevice.h"

#include <QComboBox>

#include "CheckBoxTableView.h"
#include "DeviceRoad.h"
#include "PasswordJobs.h"
#include "ZNAppSetting.h"
#include "ui_InitialDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageInitial, CustomEventType::InitialTasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

const DevicePageFrame::EditionColumnWidth kColumnWidths[] = {
    {-1, 0, 80}, {-1, 2, 100}, {-1, 4, 130}, {-1, 5, 150},
    {34, 2, 800}, {34, 5, 180}, {34, 6, 220}, {34, 7, 160},
    {53, 2, 800}, {53, 5, 180}, {53, 6, 220}, {53, 7, 160},
    {46, 6, 180},
};

const DevicePageFrame::EditionColour kLabelColours[] = {
    {54, QColor(240, 240, 240)}, {57, QColor(118, 118, 118)}, {58, QColor(200, 84, 18)}, {59, QColor(222, 31, 38)},
};

// The mode combo: the device passes its new password on to its cameras
// (item 0), or the cameras get the password typed beside it (item 1).
enum ActivationMode { SyncDevicePassword = 0, SeparateCameraPassword = 1 };

} // namespace

InitialDevice::InitialDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::InitialDevice)
{
    ui->setupUi(this);
    // The user comes from the settings; no built-in password is offered as a
    // device's first password.
    ui->m_pEditUserName->setText(ZNAppSetting::GetInstance()->GetDefaultUser());
    setupTable(ui->m_pDeviceTableView);
    applyColumnWidths(kColumnWidths);
    ui->m_pComSetMode->setMinimumSize(120, 25);
    ui->m_pComSetMode->setMaximumSize(230, 25);
    ui->m_pEditUserName->setEnabled(false);
    colourLabels({ui->m_pLableUserName, ui->m_pLabelPwd, ui->m_pLabelConfirmPwd, ui->m_pLabelSetMode,
                  ui->m_pLabelSyncIPCPwd},
                 kLabelColours);
    if (currentEdition() == 54) {
        ui->m_pComSetMode->setObjectName(QStringLiteral("FilterCombo"));
        for (QLineEdit* edit : {ui->m_pEditUserName, ui->m_pEditPwd, ui->m_pEditConfirmPwd, ui->m_pEditSyncIPCPwd})
            edit->setObjectName(QStringLiteral("FilterEdit"));
    }
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnInitialized, &QPushButton::clicked, this, &InitialDevice::OnClickInitialized);
    connect(ui->m_pComSetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InitialDevice::OnInitialModeChanged);
    Retranslate();
}

InitialDevice::~InitialDevice()
{
    delete ui;
}

void InitialDevice::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnInitialized->setText(ZNAppSetting::GetText(200));
    fitButtonToText(ui->m_pBtnInitialized);
    ui->m_pLableUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPwd->setText(ZNAppSetting::GetText(73));
    ui->m_pLabelConfirmPwd->setText(ZNAppSetting::GetText(74));
    ui->m_pLabelSetMode->setText(ZNAppSetting::GetText(276));
    ui->m_pLabelSyncIPCPwd->setText(ZNAppSetting::GetText(277));
    // Refilling the combo puts the mode back to its first item.
    const QSignalBlocker blocker(ui->m_pComSetMode);
    ui->m_pComSetMode->clear();
    ui->m_pComSetMode->insertItem(SyncDevicePassword, ZNAppSetting::GetText(279));
    ui->m_pComSetMode->insertItem(SeparateCameraPassword, ZNAppSetting::GetText(278));
    ui->m_pComSetMode->setCurrentIndex(SyncDevicePassword);
    OnInitialModeChanged();
}

void InitialDevice::OnInitialModeChanged()
{
    const int mode = ui->m_pComSetMode->currentIndex();
    if (mode == SyncDevicePassword || mode == SeparateCameraPassword)
        ui->m_pEditSyncIPCPwd->setEnabled(mode == SeparateCameraPassword);
}

void InitialDevice::enablePageControls(bool enabled)
{
    // The whole page follows; the user edit stays disabled and the camera
    // password edit keeps what the mode gave it.
    ui->m_pBtnInitialized->setEnabled(enabled);
    ui->m_pEditPwd->setEnabled(enabled);
    ui->m_pEditConfirmPwd->setEnabled(enabled);
    setEnabled(enabled);
}

void InitialDevice::OnClickInitialized()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPwd->text();
    const QString confirmation = ui->m_pEditConfirmPwd->text();
    const QString cameraPassword = ui->m_pEditSyncIPCPwd->text();
    const int mode = ui->m_pComSetMode->currentIndex();
    if (user.isEmpty() || password.isEmpty() || confirmation.isEmpty() || password != confirmation) {
        showWarning(password != confirmation ? 223 : 222);
        return;
    }
    // Cameras told to take a password of their own never get an empty one.
    if (mode == SeparateCameraPassword && cameraPassword.isEmpty()) {
        showWarning(222);
        return;
    }
    // Passwords are ASCII: the request carries single bytes while every
    // later login sends UTF-8, so anything else would lock the device (or
    // its cameras) with a password nobody can log in with.
    if (!PasswordJobs::roadCarries(password, false)) {
        showWarningText(FieldRefusal(ui->m_pLabelPwd->text(), RefusalText::PasswordNotAscii));
        return;
    }
    if (!cameraPassword.isEmpty() && !PasswordJobs::roadCarries(cameraPassword, false)) {
        showWarningText(FieldRefusal(ui->m_pLabelSyncIPCPwd->text(), RefusalText::PasswordNotAscii));
        return;
    }
    if (currentProtocol() != 0) {
        showWarning(261);
        return;
    }
    // Every device needs its id and key: the id of the row's identity, so
    // that a field of only spaces reads as none.
    for (DeviceInfo* device : workingList()) {
        if (device->identity().deviceId.isEmpty() || device->deviceKeyText().isEmpty()) {
            showWarning(284);
            return;
        }
    }
    startWork(&DeviceInfo::initializeTask, [&](DeviceInfo* device) {
        device->setOperationParams(user, password, password, confirmation, QString(), QString(), QString(), 0, 0,
                                   0, 0);
        device->setActivationParams(cameraPassword, mode == SyncDevicePassword);
    });
}
