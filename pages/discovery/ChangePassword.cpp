/*
 * Page that sets a new password on every checked device, logging in with the user and password
 * typed on it. The constructor fills the login from the settings' defaults, clears the two
 * new-password edits, caps all four edits, sizes the table's columns and gives the current edition
 * its label colours and edit look. Retranslate renames and recolours the labels. OnClickModify
 * checks its inputs in a fixed order, stopping at the first refusal, and then hands the checked
 * devices to startWork with changePasswordTask and a lambda that stores the login and the new
 * password in each device.
 */
#include "ChangePassword.h"
#include "ui_ChangePassword.h"

#include <QColor>
#include <QPalette>

#include "CheckBoxTableView.h"
#include "DeviceRoad.h"
#include "PasswordJobs.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PagePassword, CustomEventType::TasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

constexpr int kEditLimit = 16;

struct ColumnWidth {
    int edition;   // 0: every edition (applied first)
    int column;
    int width;
};

const ColumnWidth kColumnWidths[] = {
    {0, 0, 80}, {0, 2, 100}, {0, 4, 130}, {0, 5, 150},
    {45, 4, 165}, {34, 2, 540}, {53, 2, 540},
};

// The label text colours of the editions with a style of their own; 54's is
// set once at construction, the others with every retranslation.
const DevicePageFrame::EditionColour kConstructionColours[] = {{54, QColor(240, 240, 240)}};
const DevicePageFrame::EditionColour kRetranslateColours[] = {
    {57, QColor(118, 118, 118)}, {58, QColor(222, 31, 38)}, {59, QColor(200, 84, 18)},
};
// Editions whose edits take the style sheet's filter-edit look.
const int kFilterEditEditions[] = {54};

} // namespace

ChangePassword::ChangePassword(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::ChangePassword)
{
    ui->setupUi(this);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    ui->m_pEditUserName->setText(settings->GetDefaultUser());
    ui->m_pEditPassword->setText(settings->GetDefaultPassword());
    // The new password is typed by the user every time; nothing fills it.
    ui->m_pEditNewPWD->clear();
    ui->m_pEditConfirmPWD->clear();
    for (LineEdit* edit : {ui->m_pEditUserName, ui->m_pEditPassword, ui->m_pEditNewPWD, ui->m_pEditConfirmPWD})
        edit->setLimit(kEditLimit);

    setupTable(ui->m_pDeviceTableView);
    // Every-edition entries come first, so an edition's entry for the same column replaces them.
    // Edition 45 ends with column 4 at 165, and editions 34 and 53 end with column 2 at 540.
    for (const ColumnWidth& entry : kColumnWidths) {
        if (entry.edition == 0 || entry.edition == currentEdition())
            ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);
    }
    colourLabels(labels(), kConstructionColours);
    for (int listed : kFilterEditEditions) {
        if (listed != currentEdition())
            continue;
        for (LineEdit* edit : {ui->m_pEditUserName, ui->m_pEditPassword, ui->m_pEditNewPWD, ui->m_pEditConfirmPWD})
            edit->setObjectName(QStringLiteral("FilterEdit"));
    }

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &ChangePassword::onClickTableView);
    connect(ui->m_pBtnModify, &QPushButton::clicked, this, &ChangePassword::OnClickModify);
    Retranslate();
}

ChangePassword::~ChangePassword()
{
    delete ui;
}

QList<QLabel*> ChangePassword::labels() const
{
    return {ui->m_pLabelUserName, ui->m_pLabelPassword, ui->m_pLabelNewPWD, ui->m_pLabelConfirmPWD};
}

void ChangePassword::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pBtnModify->setText(ZNAppSetting::GetText(59));
    ui->m_pLabelUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pLabelNewPWD->setText(ZNAppSetting::GetText(73));
    ui->m_pLabelConfirmPWD->setText(ZNAppSetting::GetText(74));
    colourLabels(labels(), kRetranslateColours);
}

void ChangePassword::showEvent(QShowEvent* event)
{
    DevicePageFrame::showEvent(event);
    // Refitted on each show so the columns match the titles the table has at that moment.
    fitColumnsToTitles();
}

// Only the modify button is switched; the login and password edits stay editable while work runs.
void ChangePassword::enablePageControls(bool enabled)
{
    ui->m_pBtnModify->setEnabled(enabled);
}

// Forwards a table click unchanged to the frame's handler; the table's clicked signal is connected
// here.
void ChangePassword::onClickTableView(const QModelIndex& index)
{
    OnClickTableView(index);
}

void ChangePassword::OnClickModify()
{
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const QString newPassword = ui->m_pEditNewPWD->text();
    const QString confirm = ui->m_pEditConfirmPWD->text();
    if (user.isEmpty() || password.isEmpty()) {
        showWarning(222);
        return;
    }
    // Compared before the empty check, so two empty edits pass here and are then refused as an
    // empty password.
    if (newPassword != confirm) {
        showWarning(227);
        return;
    }
    // No device is left without a password, and none gets a password other
    // than the one typed: the road must carry it whole.
    if (newPassword.isEmpty()) {
        showWarning(223);
        return;
    }
    // True when the current road is not HTTP; used only by the second roadCarries check.
    const bool netSdkRoad = !currentRoadIsHttp();
    // Checked first with false, the value that stands for the HTTP road. A refusal there is shown
    // as the not-ASCII refusal, named by the new-password label's current text. Only a password
    // that passes goes on to the check for the road actually in use.
    if (!PasswordJobs::roadCarries(newPassword, false)) {
        showWarningText(FieldRefusal(ui->m_pLabelNewPWD->text(), RefusalText::PasswordNotAscii));
        return;
    }
    if (!PasswordJobs::roadCarries(newPassword, netSdkRoad)) {
        showWarning(252);
        return;
    }
    startWork(&DeviceInfo::changePasswordTask, [&](DeviceInfo* device) {
        // Only the login, the new password and its confirmation are set; every other operation
        // parameter is empty or zero.
        device->setOperationParams(user, password, newPassword, confirm, QString(), QString(), QString(), 0, 0, 0, 0);
    });
}
