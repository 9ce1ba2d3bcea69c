/*
 * Page that writes a custom device name, a custom device type or both to every checked device in
 * the table. The constructor fills the login from the settings' defaults, sizes the table's
 * columns for the current edition and wires the table and the change button. OnClickChange checks
 * its inputs one after another and stops with a warning at the first refusal. Only after every
 * check has passed does it hand the checked devices to startWork, with customFactoryTask as each
 * device's step and a lambda that stores the login and the values in each device. While work runs,
 * enablePageControls switches the page's own inputs.
 */
#include "ChangeDevice.h"
#include "ui_ChangeDevice.h"

#include "CheckBoxTableView.h"
#include "CustomFactoryJobs.h"
#include "DeviceRoad.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageChangeDevice, CustomEventType::ChangeDeviceTasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

struct ColumnWidth {
    int edition;   // 0: every edition
    int column;
    int width;
};

// Edition 40's status column is its last and does not stretch: it is made
// wide enough for the longer statuses ("Name and type written").
const ColumnWidth kColumnWidths[] = {
    {0, 0, 80}, {0, 2, 100}, {0, 4, 130}, {0, 5, 120}, {0, 6, 120}, {40, 3, 110}, {40, 6, 220},
};

// The edition that renames over the network SDK road as well.
constexpr int kNetSdkRenamingEdition = 40;

} // namespace

ChangeDevice::ChangeDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::ChangeDevice)
{
    ui->setupUi(this);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    ui->m_pEditUserName->setText(settings->GetDefaultUser());
    ui->m_pEditPassWord->setText(settings->GetDefaultPassword());
    setupTable(ui->m_pDeviceTableView);
    // Every-edition entries come first in the table, so an edition's own entry for a column wins.
    // For example, in edition 40 column 6 is set to 120 and then to 220.
    for (const ColumnWidth& entry : kColumnWidths) {
        if (entry.edition == 0 || entry.edition == currentEdition())
            ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);
    }
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &ChangeDevice::OnClickTableView);
    connect(ui->m_pBtnChange, &QPushButton::clicked, this, &ChangeDevice::OnClickChange);
    Retranslate();
}

ChangeDevice::~ChangeDevice()
{
    delete ui;
}

void ChangeDevice::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnChange->setText(ZNAppSetting::GetText(228));
    ui->m_pLableUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLablePassWord->setText(ZNAppSetting::GetText(13));
    ui->m_pCheckDeviceName->setText(ZNAppSetting::GetText(60));
    ui->m_pCheckDeviceType->setText(ZNAppSetting::GetText(35));
}

void ChangeDevice::showEvent(QShowEvent* event)
{
    DevicePageFrame::showEvent(event);
    // Runs on every show rather than once in the constructor, so the columns are fitted again to
    // whatever titles the table has each time the page appears.
    fitColumnsToTitles();
}

void ChangeDevice::enablePageControls(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->m_pBtnChange), static_cast<QWidget*>(ui->m_pEditUserName),
                       static_cast<QWidget*>(ui->m_pEditPassWord), static_cast<QWidget*>(ui->m_pCheckDeviceName),
                       static_cast<QWidget*>(ui->m_pCheckDeviceType), static_cast<QWidget*>(ui->m_pEditDeviceName),
                       static_cast<QWidget*>(ui->m_pEditDeviceType)})
        w->setEnabled(enabled);
}

void ChangeDevice::OnClickChange()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassWord->text();
    const bool nameChosen = ui->m_pCheckDeviceName->isChecked();
    const bool typeChosen = ui->m_pCheckDeviceType->isChecked();
    if (user.isEmpty() || password.isEmpty()) {
        showWarning(222);
        return;
    }
    if (!nameChosen && !typeChosen) {
        showWarning(234);
        return;
    }
    // An unchecked box leaves its value empty whatever its edit holds.
    const QString name = nameChosen ? ui->m_pEditDeviceName->text() : QString();
    const QString type = typeChosen ? ui->m_pEditDeviceType->text() : QString();
    // A chosen value that is empty would change nothing, yet be reported as written.
    if ((nameChosen && name.isEmpty()) || (typeChosen && type.isEmpty())) {
        showWarning(104);
        return;
    }
    // Only the edition that also renames over the network SDK road may run on a protocol other
    // than 0; every other edition stops here.
    if (currentEdition() != kNetSdkRenamingEdition && currentProtocol() != 0) {
        showWarning(261);
        return;
    }
    // A value the road would change on the way is refused before anything is
    // sent: a name written must read back as typed.
    const bool httpRoad = renamingUsesHttp(currentEdition(), currentProtocol());
    if (!CustomFactoryJobs::roadCarries(name, httpRoad) || !CustomFactoryJobs::roadCarries(type, httpRoad)) {
        showWarning(104);
        return;
    }
    // Nothing has been sent before this point. Each refusal above returns before startWork, so a
    // rejected input leaves every device untouched.
    startWork(&DeviceInfo::customFactoryTask, [&](DeviceInfo* device) {
        device->setCustomFactoryParams(user, password, name, type);
    });
}
