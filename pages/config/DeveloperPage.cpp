#include "DeveloperPage.h"
#include "ui_DeveloperPage.h"

#include <QComboBox>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceRoad.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageDeveloper, CustomEventType::DeveloperTasksDone, 1000, false, true,
    DevicePageFrame::PlainFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

// The switch lists: item 0 (text 240) switches on, item 1 (text 241, the
// preselected one) off.
const int kSwitchOn = 0;
const int kSwitchOff = 1;

struct ColumnWidth {
    int column;
    int width;
};

// Column 3 (device name) is widened beyond its default so names are not cut.
const ColumnWidth kColumnWidths[] = {{0, 80}, {2, 100}, {3, 150}, {4, 130}, {5, 150}, {6, 120}};

// Refills a switch list in the current language and keeps the user's choice.
void fillSwitchList(QComboBox* combo)
{
    const int choice = combo->count() == 2 ? combo->currentIndex() : kSwitchOff;
    combo->clear();
    combo->addItem(ZNAppSetting::GetText(240));
    combo->addItem(ZNAppSetting::GetText(241));
    combo->setCurrentIndex(choice);
}

} // namespace

DeveloperPage::DeveloperPage(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::DeveloperPage)
{
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUsername, ui->m_pEditPassword);

    setupTable(ui->m_pDeviceTableView);
    for (const ColumnWidth& entry : kColumnWidths)
        ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &DeveloperPage::OnClickQuery);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &DeveloperPage::OnClickSet);
    Retranslate();
}

DeveloperPage::~DeveloperPage()
{
    delete ui;
}

void DeveloperPage::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(139));
    ui->m_pBtnSet->setText(ZNAppSetting::GetText(64));
    fillSwitchList(ui->m_pComLog);
    fillSwitchList(ui->m_pComTelnet);
    ui->m_pLabelLog->setText(ZNAppSetting::GetText(242));
    ui->m_pLabelTelnet->setText(ZNAppSetting::GetText(243));
    ui->m_pLabelUsername->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
}

void DeveloperPage::enablePageControls(bool enabled)
{
    for (QWidget* control : {static_cast<QWidget*>(ui->m_pBtnQuery), static_cast<QWidget*>(ui->m_pBtnSet),
                             static_cast<QWidget*>(ui->m_pComLog), static_cast<QWidget*>(ui->m_pComTelnet)})
        control->setEnabled(enabled);
    if (!enabled)
        return;
    // The jobs report with done false and a failed login is told to no
    // page: when the poll ends the work, the rows of the action are repainted
    // (each shows its final status) and the page lets go of the devices, so
    // a later search can free them.
    for (DeviceInfo* device : pollList())
        refreshDeviceRow(device, true);
    releaseWorkLists();
}

bool DeveloperPage::takeDevicesWithLogin()
{
    return takeCheckedDevices() && credentialsGiven(ui->m_pEditUsername->text(), ui->m_pEditPassword->text());
}

void DeveloperPage::OnClickQuery()
{
    if (!takeDevicesWithLogin())
        return;
    const QString user = ui->m_pEditUsername->text();
    const QString password = ui->m_pEditPassword->text();
    startWork(&DeviceInfo::queryDeveloperModeTask, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
    });
}

void DeveloperPage::OnClickSet()
{
    if (!takeDevicesWithLogin())
        return;
    // The switches are written through the device's JSON API, which only the
    // SDK wrapper's protocol reaches.
    if (!currentRoadIsHttp()) {
        showWarning(261);
        return;
    }
    const QString user = ui->m_pEditUsername->text();
    const QString password = ui->m_pEditPassword->text();
    const bool telnet = ui->m_pComTelnet->currentIndex() == kSwitchOn;
    const bool logExport = ui->m_pComLog->currentIndex() == kSwitchOn;
    startWork(&DeviceInfo::setDeveloperModeTask, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
        device->newTelnetSwitch = telnet;
        device->newLogExportSwitch = logExport;
    });
}
