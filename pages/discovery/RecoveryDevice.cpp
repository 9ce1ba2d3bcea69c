/*
 * Runs the restore defaults page: each click picks a restore mode from the edition, the protocol
 * and the type combo, gathers the choices from a DefaultSelection dialog or a fixed set, and
 * starts one task per checked device through startWork. The constructor builds the UI and shows
 * the reboot button and the type combo only in their editions. It ends with Retranslate, which
 * fills the combo that restoreMode reads. Each click first takes the checked devices and checks
 * the login. Its per-device lambda then stores the login and the mode's parameters on each device.
 */
#include "RecoveryDevice.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "CheckBoxTableView.h"
#include "DefaultSelection.h"
#include "DeviceRoad.h"
#include "ZNAppSetting.h"
#include "ui_RecoveryDevice.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageRecovery, CustomEventType::RecoveryTasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

const DevicePageFrame::EditionColumnWidth kColumnWidths[] = {
    {-1, 0, 80}, {-1, 2, 100}, {-1, 4, 130}, {-1, 5, 150}, {40, 3, 110}, {45, 4, 165}, {34, 2, 540}, {53, 2, 540},
};

// Handed to colourLabels in Retranslate for the user and password labels.
const DevicePageFrame::EditionColour kLoginLabelColours[] = {
    {54, QColor(240, 240, 240)}, {57, QColor(118, 118, 118)}, {58, QColor(222, 31, 38)}, {59, QColor(200, 84, 18)},
};
// Handed to colourLabels in Retranslate for the type label alone.
const DevicePageFrame::EditionColour kTypeLabelColours[] = {
    {57, QColor(118, 118, 118)},
};

// Editions that restore by the device API's categories whatever the protocol.
const int kCategoryEditions[] = {0, 29, 43, 44, 45, 60, 61};
// Of these, the editions whose devices take the categories as network SDK
// groups when they are served by the network SDK.
const int kCategoriesAsGroupsEditions[] = {0, 29, 45, 60, 61};
// Editions with the restore type combo, and its preselected item.
struct TypeComboEdition {
    int edition;
    // Index set on the combo in Retranslate: 0 restores by groups, 1 (edition 57) starts as
    // factory reset by type.
    int preselected;
};
const TypeComboEdition kTypeComboEditions[] = {{0, 0}, {57, 1}, {60, 0}, {61, 0}};
// The edition whose page reboots too, the one that restores without asking,
// the one whose restore button is narrower.
const int kRebootEdition = 33;
const int kFixedChoiceEdition = 40;
const int kNarrowButtonEdition = 56;
// In this edition the login edits take the object name FilterEdit, which a style sheet can match.
const int kFilterStyleEdition = 54;

// Same order as the two items Retranslate adds (texts 297, then 298); restoreMode compares the
// combo's index against these values.
enum TypeComboItem { RestoreByGroups = 0, FactoryResetByType = 1 };

template <std::size_t N>
bool listed(const int (&list)[N], int value)
{
    // A linear scan; the lists hold at most seven editions.
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Null means the edition has no type combo: the constructor hides it and Retranslate leaves it
// empty.
const TypeComboEdition* typeComboEdition(int edition)
{
    for (const TypeComboEdition& row : kTypeComboEditions) {
        if (row.edition == edition)
            return &row;
    }
    return nullptr;
}

} // namespace

RecoveryDevice::RecoveryDevice(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::RecoveryDevice)
{
    ui->setupUi(this);
    const int edition = currentEdition();
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);
    setupTable(ui->m_pDeviceTableView);
    applyColumnWidths(kColumnWidths);
    ui->m_pBtnReboot->setVisible(edition == kRebootEdition);
    if (edition == kFilterStyleEdition) {
        ui->m_pEditUserName->setObjectName(QStringLiteral("FilterEdit"));
        ui->m_pEditPassword->setObjectName(QStringLiteral("FilterEdit"));
    }
    // A hidden combo is never filled, so its index stays -1 and restoreMode can't choose factory
    // reset in those editions.
    const bool typeCombo = typeComboEdition(edition) != nullptr;
    ui->m_pLabelDevType->setVisible(typeCombo);
    ui->m_pComDevType->setVisible(typeCombo);
    if (edition == kNarrowButtonEdition)
        ui->m_pBtnRecover->setMaximumWidth(140);
    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnRecover, &QPushButton::clicked, this, &RecoveryDevice::OnClickRecovery);
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &RecoveryDevice::OnClickReboot);
    Retranslate();
}

RecoveryDevice::~RecoveryDevice()
{
    delete ui;
}

void RecoveryDevice::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnRecover->setText(ZNAppSetting::GetText(197));
    // Called after setText so the width follows the new language's text.
    fitButtonToText(ui->m_pBtnRecover);
    ui->m_pBtnReboot->setText(ZNAppSetting::GetText(61));
    fitButtonToText(ui->m_pBtnReboot);
    ui->m_pLabelUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pLabelDevType->setText(ZNAppSetting::GetText(276));
    colourLabels({ui->m_pLabelUserName, ui->m_pLabelPassword}, kLoginLabelColours);
    colourLabels({ui->m_pLabelDevType}, kTypeLabelColours);
    // Every language or protocol change puts the type combo back to the
    // edition's own item.
    if (const TypeComboEdition* row = typeComboEdition(currentEdition())) {
        ui->m_pComDevType->setMinimumSize(120, 25);
        ui->m_pComDevType->setMaximumSize(230, 25);
        // Cleared first so that repeated Retranslate calls don't pile up duplicate items.
        ui->m_pComDevType->clear();
        ui->m_pComDevType->addItem(ZNAppSetting::GetText(297));
        ui->m_pComDevType->addItem(ZNAppSetting::GetText(298));
        ui->m_pComDevType->setCurrentIndex(row->preselected);
    }
}

int RecoveryDevice::restoreMode() const
{
    if (ui->m_pComDevType->currentIndex() == FactoryResetByType)
        return DefaultSelection::FactoryResetType;
    // Example: edition 29 always gives categories. Edition 33 gives categories on protocol 0 and
    // network SDK groups on protocol 1.
    return listed(kCategoryEditions, currentEdition()) || currentProtocol() == 0 ? DefaultSelection::HttpCategories
                                                                                 : DefaultSelection::NetSdkGroups;
}

void RecoveryDevice::enablePageControls(bool enabled)
{
    ui->m_pBtnReboot->setEnabled(enabled);
    ui->m_pBtnRecover->setEnabled(enabled);
}

void RecoveryDevice::OnClickRecovery()
{
    // Nothing else happens when takeCheckedDevices fails; the dialog and the warnings come only
    // after devices were taken.
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const int mode = restoreMode();
    const int protocol = currentProtocol();
    const int edition = currentEdition();
    // Factory reset by type is refused on protocol 1 before the login is checked or any dialog
    // opens.
    if (mode == DefaultSelection::FactoryResetType && protocol == 1) {
        showWarning(261);
        return;
    }
    if (!credentialsGiven(user, password))
        return;

    // The choices, as the dialog of the mode gives them (edition 40 restores
    // every group but "except network" without asking).
    bool groups[DefaultSelection::NetSdkChoiceCount] = {};
    bool categories[DefaultSelection::HttpChoiceCount] = {};
    int resetType = 0;
    // Only the network SDK group mode skips the dialog in edition 40; its other modes still ask.
    // Here the categories and resetType stay false and 0.
    if (mode == DefaultSelection::NetSdkGroups && edition == kFixedChoiceEdition) {
        std::fill(std::begin(groups), std::end(groups), true);
        groups[DefaultSelection::ExceptNetwork] = false;
    } else {
        // The unique_ptr deletes the dialog on every return below.
        std::unique_ptr<DefaultSelection> dialog(new DefaultSelection(this, mode));
        dialog->exec();
        // Cancelling or choosing nothing ends the click without starting any task.
        if (!dialog->isConfirmed() || !dialog->anyChosen())
            return;
        for (int i = 0; i < DefaultSelection::NetSdkChoiceCount; ++i)
            groups[i] = dialog->netSdkChoice(i);
        for (int i = 0; i < DefaultSelection::HttpChoiceCount; ++i)
            categories[i] = dialog->httpChoice(i);
        resetType = dialog->resetType();
    }

    // Example: edition 29 on protocol 1 is in categories mode (listed) and in this list, so its
    // categories go through setRecoveryGroups. Edition 43 on protocol 1 isn't listed here and uses
    // setHttpRecoveryGroups.
    const bool categoriesAsGroups = mode == DefaultSelection::HttpCategories
        && listed(kCategoriesAsGroupsEditions, edition) && protocol != 0;
    using S = DefaultSelection;
    // The factory reset task runs only in the type mode; every other mode uses the restore
    // defaults task with the parameters set by the lambda.
    startWork(mode == S::FactoryResetType ? &DeviceInfo::factoryResetTask : &DeviceInfo::restoreDefaultsTask,
              [&](DeviceInfo* device) {
                  storeLogin(device, user, password);
                  if (mode == S::NetSdkGroups) {
                      device->setRecoveryGroups(groups[S::Display], groups[S::Record], groups[S::Advanced],
                                                groups[S::Intelligent], groups[S::Network], groups[S::Device],
                                                groups[S::System], groups[S::ExceptNetwork], groups[S::Pairing],
                                                groups[S::Alarm], groups[S::AllNetwork]);
                  } else if (categoriesAsGroups) {
                      // Channel stands for display, event for advanced, AI for
                      // intelligent; the categories have no pairing of their
                      // own, so this road always restores the pairing group.
                      device->setRecoveryGroups(categories[S::HttpChannel], categories[S::HttpRecord],
                                                categories[S::HttpEvent], categories[S::HttpAi],
                                                categories[S::HttpNetwork], categories[S::HttpDevice],
                                                categories[S::HttpSystem], categories[S::HttpExceptNetwork], true,
                                                categories[S::HttpAlarm], categories[S::HttpAllNetwork]);
                  } else if (mode == S::HttpCategories) {
                      // This setter takes the categories in its own order, starting with AI and
                      // alarm, unlike the group setter above.
                      device->setHttpRecoveryGroups(categories[S::HttpAi], categories[S::HttpAlarm],
                                                    categories[S::HttpChannel], categories[S::HttpDevice],
                                                    categories[S::HttpNetwork], categories[S::HttpRecord],
                                                    categories[S::HttpSystem], categories[S::HttpEvent],
                                                    categories[S::HttpExceptNetwork]);
                  } else {
                      // Reached only in factory reset mode; the type comes from the dialog.
                      device->setFactoryResetType(resetType);
                  }
              });
}

// Reboot shows no dialog and needs no mode: only the login is stored per device. The button is
// visible only in edition 33.
void RecoveryDevice::OnClickReboot()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (!credentialsGiven(user, password))
        return;
    // The lambda captures the user and password by reference.
    startWork(&DeviceInfo::recoveryRebootTask, [&](DeviceInfo* device) { storeLogin(device, user, password); });
}
