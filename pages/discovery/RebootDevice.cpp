/*
 * Reboot page: the user checks devices in the table, types a login, and the button starts
 * rebootTask with that login stored on each checked device. The user and password edits start from
 * the settings' default user and password and take at most 16 characters each. DevicePageFrame
 * supplies the table, the checked-device list and the running of the work; this class adds the two
 * edits, the button and their texts.
 */
#include "RebootDevice.h"

#include "CheckBoxTableView.h"
#include "ZNAppSetting.h"
#include "ui_RebootDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageReboot, CustomEventType::RebootTasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

const DevicePageFrame::EditionColumnWidth kColumnWidths[] = {
    {-1, 0, 80}, {-1, 2, 100}, {-1, 4, 130}, {-1, 5, 150}, {-1, 6, 120}, {34, 2, 540}, {53, 2, 540},
};

const DevicePageFrame::EditionColour kLabelColours[] = {
    {54, QColor(240, 240, 240)}, {57, QColor(118, 118, 118)}, {58, QColor(222, 31, 38)}, {59, QColor(200, 84, 18)},
};

} // namespace

RebootDevice::RebootDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::RebootDevice)
{
    ui->setupUi(this);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    ui->m_pEditUser->setText(settings->GetDefaultUser());
    // Unlike the activation page, this page fills in the default password from the settings.
    ui->m_pEditPwd->setText(settings->GetDefaultPassword());
    ui->m_pEditUser->setMaxLength(16);
    ui->m_pEditPwd->setMaxLength(16);
    setupTable(ui->m_pDeviceTableView);
    applyColumnWidths(kColumnWidths);
    colourLabels({ui->m_pLabelUser, ui->m_pLablePwd}, kLabelColours);
    // Only under company 54 do the edits take the object name FilterEdit; it is set after setupUi,
    // so it replaces the name the form gave them.
    if (settings->GetCompany() == 54) {
        ui->m_pEditUser->setObjectName(QStringLiteral("FilterEdit"));
        ui->m_pEditPwd->setObjectName(QStringLiteral("FilterEdit"));
    }
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &RebootDevice::OnClickReboot);
    Retranslate();
}

RebootDevice::~RebootDevice()
{
    delete ui;
}

void RebootDevice::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnReboot->setText(ZNAppSetting::GetText(61));
    // Sized after setText so the button fits the translated text.
    fitButtonToText(ui->m_pBtnReboot);
    ui->m_pLabelUser->setText(ZNAppSetting::GetText(12));
    ui->m_pLablePwd->setText(ZNAppSetting::GetText(13));
}

void RebootDevice::enablePageControls(bool enabled)
{
    // Only the button follows the page state; the user and password edits stay editable while work
    // runs.
    ui->m_pBtnReboot->setEnabled(enabled);
}

void RebootDevice::OnClickReboot()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUser->text();
    const QString password = ui->m_pEditPwd->text();
    // On false nothing is started and the checked devices are left as they are.
    if (!credentialsGiven(user, password))
        return;
    // The lambda stores the login read at the click on each device handed to it.
    startWork(&DeviceInfo::rebootTask, [&](DeviceInfo* device) { storeLogin(device, user, password); });
}
