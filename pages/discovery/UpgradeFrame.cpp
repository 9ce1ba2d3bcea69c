/*
 * Sets up the firmware page on DevicePageFrame. The constructor builds the widgets and prepares
 * the table, then fits columns, buttons and colours to the edition that ZNAppSetting::GetCompany
 * returns; it also connects the buttons and sets the texts. Each button handler checks its inputs,
 * takes the checked devices and calls startWork with a DeviceInfo task. With the task goes a
 * lambda that copies the page's user name and password, plus the firmware path or target version,
 * into each device. When a Query, Match or Default task ends, onDeviceTaskDone copies the device's
 * status into the page's status slot before the base class handles the device.
 */
#include "UpgradeFrame.h"
#include "ui_UpgradeFrame.h"

#include <QColor>
#include <QFileInfo>
#include <QModelIndex>
#include <QPalette>
#include <QVector>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "FileChooser.h"
#include "ZNAppSetting.h"

namespace {

// Aggregate initialisation: the values must follow the field order of DevicePageFrame::Traits.
const DevicePageFrame::Traits kTraits = {
    PageKind::PageUpgrade, CustomEventType::TasksDone, 1000, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::HttpsByEdition,
};

struct ColumnWidth {
    int column;
    int width;
};

// What an edition changes on the page: column widths, hidden columns and
// which of the version tools (Query, Match, the version edit) and the
// Default button it shows.
struct EditionLayout {
    QVector<int> editions;      // empty: every other edition
    QVector<ColumnWidth> widths;
    QVector<int> hiddenColumns;
    bool versionTools;
    bool defaultButton;
};

// layoutFor takes the first entry whose list holds the edition; the last entry, with an empty
// list, catches every other edition and must stay last.
const EditionLayout kEditionLayouts[] = {
    {{13}, {{6, 150}, {7, 150}}, {}, true, false},   // room for the status and the queried version
    {{20, 42}, {{6, 150}}, {8, 9}, false, false},
    {{43, 44}, {{6, 250}}, {8, 9}, false, false},
    {{34, 53}, {{2, 500}, {6, 300}}, {7, 8}, false, false},
    {{36}, {}, {7, 8}, false, true},
    {{}, {}, {7, 8}, false, false},
};

// Base widths for every edition, set before the edition's own widths, which override them for the
// same column.
const ColumnWidth kColumnWidths[] = {{0, 80}, {2, 100}, {3, 135}, {4, 135}, {5, 150}};

struct LabelColour {
    int edition;
    QColor colour;
};

// Editions not listed keep the labels' own palette colour.
const LabelColour kLabelColours[] = {
    {54, QColor(240, 240, 240)}, {57, QColor(118, 118, 118)}, {58, QColor(222, 31, 38)}, {59, QColor(200, 84, 18)},
};

// Editions whose path, user and password edits take the toolbar filter's look.
const int kFilterEditLookEditions[] = {54};

// Appended to text 52 as the dialog's file filter; lowercase and uppercase extensions both match.
const char kFirmwareFilter[] = "(*.sw*  *.SW*)";

int currentEdition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

const EditionLayout& layoutFor(int edition)
{
    for (const EditionLayout& layout : kEditionLayouts) {
        if (layout.editions.isEmpty() || layout.editions.contains(edition))
            return layout;
    }
    // Reached only if no entry has an empty editions list.
    return kEditionLayouts[0];
}

bool reportsCurrentStatus(int operation)
{
    return operation == OpQueryVersion || operation == OpMatchVersion || operation == OpRestoreDefault;
}

} // namespace

UpgradeFrame::UpgradeFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::UpgradeFrame)
{
    // setupUi must run first: every later step reaches the widgets through ui.
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);

    setupTable(ui->m_pDeviceTableView, 0);
    // Runs after setupTable, so the widths and hidden columns are set on the prepared view.
    applyEditionLayout();

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &UpgradeFrame::onClickTableView);
    connect(ui->m_pBtnOpenFile, &QPushButton::clicked, this, &UpgradeFrame::OnClickOpenFile);
    connect(ui->m_pBtnUpgrade, &QPushButton::clicked, this, &UpgradeFrame::OnClickUpgrade);
    connect(ui->m_pBtnDefault, &QPushButton::clicked, this, &UpgradeFrame::OnClickDefault);
    // Last, so that every widget the texts go to already exists.
    Retranslate();
}

UpgradeFrame::~UpgradeFrame()
{
    // Reports use the page's own parts: none may reach it from here on.
    stopWatching();
    delete ui;
}

void UpgradeFrame::applyEditionLayout()
{
    const int edition = currentEdition();
    CheckBoxTableView* view = ui->m_pDeviceTableView;
    for (const ColumnWidth& entry : kColumnWidths)
        view->setColumnWidth(entry.column, entry.column == 4 && edition == 45 ? 165 : entry.width);
    const EditionLayout& layout = layoutFor(edition);
    // Edition 13, for example, sets columns 6 and 7 to 150 on top of the base widths.
    for (const ColumnWidth& entry : layout.widths)
        view->setColumnWidth(entry.column, entry.width);
    // Only hides: no column is shown again here.
    for (int column : layout.hiddenColumns)
        view->setColumnHidden(column, true);
    ui->m_pBtnQuery->setVisible(layout.versionTools);
    ui->m_pBtnMatch->setVisible(layout.versionTools);
    ui->m_pLabelVersion->setVisible(layout.versionTools);
    ui->m_pEditVersion->setVisible(layout.versionTools);
    ui->m_pBtnDefault->setVisible(layout.defaultButton);

    for (const LabelColour& entry : kLabelColours) {
        if (entry.edition != edition)
            continue;
        for (QLabel* label : {ui->m_pLabelFile, ui->m_pLabelUserName, ui->m_pLabelPassword}) {
            // The palette is copied, changed and set back, so only the window text colour of each
            // label changes.
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, entry.colour);
            label->setPalette(palette);
        }
    }
    for (int lookEdition : kFilterEditLookEditions) {
        if (lookEdition != edition)
            continue;
        // Cast to one type so the three edits can share one initializer list; only their object
        // name changes, and ui still points at them.
        for (QLineEdit* edit : {static_cast<QLineEdit*>(ui->m_pEditFilePath),
                                static_cast<QLineEdit*>(ui->m_pEditUserName),
                                static_cast<QLineEdit*>(ui->m_pEditPassword)})
            edit->setObjectName(QStringLiteral("FilterEdit"));
    }
}

void UpgradeFrame::Retranslate()
{
    // The base class texts are set first, then this page's own, each fetched by number from
    // ZNAppSetting.
    DevicePageFrame::Retranslate();
    ui->m_pLabelFile->setText(ZNAppSetting::GetText(48));
    ui->m_pBtnOpenFile->setText(ZNAppSetting::GetText(49));
    ui->m_pBtnUpgrade->setText(ZNAppSetting::GetText(11));
    ui->m_pLabelUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(139));
    ui->m_pLabelVersion->setText(ZNAppSetting::GetText(143));
    ui->m_pBtnMatch->setText(ZNAppSetting::GetText(144));
    ui->m_pBtnDefault->setText(ZNAppSetting::GetText(63));
}

void UpgradeFrame::enablePageControls(bool enabled)
{
    // User, password and version edits and the Default and Match buttons stay usable.
    ui->m_pEditFilePath->setEnabled(enabled);
    ui->m_pBtnOpenFile->setEnabled(enabled);
    ui->m_pBtnUpgrade->setEnabled(enabled);
    ui->m_pBtnQuery->setEnabled(enabled);
}

void UpgradeFrame::storeLogin(DeviceInfo* device) const
{
    // Only user and password are passed; the other text parameters are empty and the numbers zero.
    device->setOperationParams(ui->m_pEditUserName->text(), ui->m_pEditPassword->text(), QString(), QString(),
                               QString(), QString(), QString(), 0, 0, 0, 0);
}

void UpgradeFrame::OnClickOpenFile()
{
    const QString path = FileChooser::openFileName(this, ZNAppSetting::GetText(53), QString(),
                                                   ZNAppSetting::GetText(52) + QLatin1String(kFirmwareFilter));
    // The chooser's result replaces the edit's text as returned, an empty one included.
    ui->m_pEditFilePath->setText(path);
}

void UpgradeFrame::OnClickUpgrade()
{
    const QString path = ui->m_pEditFilePath->text();
    // An empty path fails this check too, so the upgrade needs a file that exists at click time.
    if (!QFileInfo::exists(path)) {
        showMessage(50, 6, 1, 0, true);
        return;
    }
    // With header check state 0, the device selection is set to an empty list before message 51 is
    // shown.
    if (ui->m_pDeviceTableView->headerCheckState() == 0) {
        takeDevices({}, false);
        showMessage(51, 6, 0, 2, true);
        return;
    }
    // Devices are taken before the user name and password are checked; if either is empty, warning
    // 222 shows and no work starts.
    takeCheckedDevices(true);
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        showWarning(222);
        return;
    }
    // path is captured by value, so each device gets the file read at click time even if the edit
    // changes while the work runs.
    startWork(&DeviceInfo::upgradeTask, [this, path](DeviceInfo* device) {
        storeLogin(device);
        device->firmwarePath = path;
    });
}

void UpgradeFrame::OnClickDefault()
{
    if (!takeCheckedDevices(false))
        return;
    // Default needs no file; only the login goes to each device.
    startWork(&DeviceInfo::restoreAllDefaultsTask, [this](DeviceInfo* device) { storeLogin(device); }, false);
}

void UpgradeFrame::on_m_pBtnQuery_clicked()
{
    if (!takeCheckedDevices(true, 110))
        return;
    startWork(&DeviceInfo::queryVersionTask, [this](DeviceInfo* device) { storeLogin(device); });
}

void UpgradeFrame::on_m_pBtnMatch_clicked()
{
    const QString version = ui->m_pEditVersion->text();
    // The version is checked before any device is taken, so an empty version stops the handler
    // before the selection is touched.
    if (version.isEmpty()) {
        showWarning(148, 110);
        return;
    }
    if (!takeCheckedDevices(false, 110))
        return;
    // version is captured by value, like path in OnClickUpgrade.
    startWork(&DeviceInfo::matchVersionTask, [this, version](DeviceInfo* device) {
        storeLogin(device);
        device->targetVersion = version;
    }, false, false);
}

void UpgradeFrame::onClickTableView(const QModelIndex& index)
{
    // Clicking a row copies its device's last queried version into the version edit, ready for
    // Match; without a model or device the edit keeps its text. The base handler runs in every
    // case.
    if (CheckBoxTableModel* model = tableModel()) {
        if (DeviceInfo* device = model->deviceAt(index))
            ui->m_pEditVersion->setText(device->queriedVersion);
    }
    OnClickTableView(index);
}

void UpgradeFrame::onDeviceTaskDone(DeviceInfo* device, bool done)
{
    // A null device is passed on without a status copy; the copy comes first so the slot is filled
    // before the base handler runs.
    if (device && reportsCurrentStatus(device->operation()))
        device->setSlotStatus(statusKind(), device->status());
    DevicePageFrame::onDeviceTaskDone(device, done);
}
