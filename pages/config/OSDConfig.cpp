/*
 * Shows and edits the OSD settings of the checked devices. The constructor wires each position
 * slider to its numeric edit in both directions, builds a row and a grid layout for each group,
 * and translates the texts, which also resets the positions to 0. Query and Set take the checked
 * devices and the typed login, then pass a task for each device to the base page's work run. Set
 * also loads each device with the positions, the channel name and one shared time. Reports return
 * through onDeviceTaskDone, where the rollback handles them on the page's thread before the base
 * page does, and the page width picks rows or grids.
 */
#include "OSDConfig.h"
#include "ui_OSDConfig.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegExp>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "CheckBoxTableView.h"
#include "PageLooks.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageOsd, CustomEventType::TasksDone, 3000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

// The slider ranges: the device's display coordinates.
constexpr int kMaxX = 486;
constexpr int kMaxY = 551;
// The page's channel-name limit, in characters and in units.
constexpr int kNameLimit = 31;
// Below this width the groups are laid out as grids.
constexpr int kOneRowWidth = 1580;

// Entries with edition -1 set a column's width for every edition; the others override that column
// in their own edition only, wherever they sit in the list.
const PageLooks::ColumnWidth kColumnWidths[] = {
    {-1, 0, 80}, {-1, 2, 150}, {-1, 4, 130}, {-1, 5, 150}, {-1, 6, 150}, {-1, 7, 150}, {-1, 8, 180},
    {-1, 9, 150},
    {45, 4, 165}, {45, 7, 180}, {34, 2, 540}, {34, 11, 80}, {53, 2, 540}, {53, 11, 80},
};

// The edition is read from the app settings at each call; the shown code calls it only while the
// page is being built.
int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// limitChannelName calls this with one character of one or two UTF-16 units. Only a single unit
// inside the range weighs 3, so a surrogate pair always weighs 1.
int weightOf(const QString& character)
{
    const ushort unit = character.at(0).unicode();
    return character.size() == 1 && unit >= 0x4E00 && unit <= 0x9FA5 ? 3 : 1;
}

} // namespace

OSDConfig::OSDConfig(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::OSDConfig)
{
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);
    // The ranges are set before Retranslate writes "0" into the edits, so the first edit-to-slider
    // pass already works against the final maxima.
    ui->m_SldX->setRange(0, kMaxX);
    ui->m_SldDateX->setRange(0, kMaxX);
    ui->m_SldY->setRange(0, kMaxY);
    ui->m_SldDateY->setRange(0, kMaxY);

    setupTable(ui->m_pDeviceTableView);
    PageLooks::applyColumnWidths(ui->m_pDeviceTableView, kColumnWidths, edition());
    applyEditionLook();

    // Each group holds a row above a grid; the layout mode says which of
    // the two holds the widgets.
    m_userRow = new QHBoxLayout;
    m_userGrid = new QGridLayout;
    m_osdRow = new QHBoxLayout;
    m_osdGrid = new QGridLayout;
    auto* userLayout = new QVBoxLayout(ui->m_pGroupUserInfo);
    userLayout->addLayout(m_userRow);
    userLayout->addLayout(m_userGrid);
    auto* osdLayout = new QVBoxLayout(ui->m_pGroupOSDInfo);
    osdLayout->addLayout(m_osdRow);
    osdLayout->addLayout(m_osdGrid);

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &OSDConfig::OnClickSet);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &OSDConfig::OnClickQuery);
    connect(ui->m_SldX, &QSlider::valueChanged, this, &OSDConfig::OnSetXValue);
    connect(ui->m_SldY, &QSlider::valueChanged, this, &OSDConfig::OnSetYValue);
    connect(ui->m_SldDateX, &QSlider::valueChanged, this, &OSDConfig::OnSetDateXValue);
    connect(ui->m_SldDateY, &QSlider::valueChanged, this, &OSDConfig::OnSetDateYValue);
    // The edits use textChanged, so a text set by code (Retranslate's "0", sliderToEdit) also
    // reaches the slider. The name edit uses textEdited, so CheckChannelName's own setText does
    // not call it again.
    connect(ui->m_pEditXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldX);
    connect(ui->m_pEditYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldY);
    connect(ui->m_pEditDateXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldX);
    connect(ui->m_pEditdateYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldY);
    connect(ui->m_pEditChnName, &QLineEdit::textEdited, this, &OSDConfig::CheckChannelName);

    // Retranslate runs after the connections, so its "0" texts move the sliders too.
    // SetOneRowLayout then sees mode 2 and moves every widget into the rows.
    Retranslate();
    SetOneRowLayout();
}

OSDConfig::~OSDConfig()
{
    // Reports use the page's own parts: none may reach it from here on.
    stopWatching();
    delete ui;
}

void OSDConfig::applyEditionLook()
{
    // An edition without a label colour keeps the style sheet's look and gets none of the changes
    // below.
    const int company = edition();
    const QColor colour = PageLooks::labelColour(company);
    if (!colour.isValid())
        return;
    PageLooks::paintWindowText({ui->m_pLabUserName, ui->m_pLabPassword, ui->m_pLabChnName, ui->m_pLabX, ui->m_pLabY,
                                ui->m_pLabDateX, ui->m_pLabdateY},
                               colour);
    // In this edition the groups and edits get object names that the style sheet can select. The
    // early return leaves the group titles unpainted.
    if (company == 54) {
        ui->m_pGroupUserInfo->setObjectName(QStringLiteral("GroupInfo"));
        ui->m_pGroupOSDInfo->setObjectName(QStringLiteral("GroupInfo"));
        for (QLineEdit* edit : {static_cast<QLineEdit*>(ui->m_pEditUserName),
                                static_cast<QLineEdit*>(ui->m_pEditPassword), ui->m_pEditChnName,
                                ui->m_pEditXvalue, ui->m_pEditYValue, ui->m_pEditDateXvalue,
                                ui->m_pEditdateYValue})
            edit->setObjectName(QStringLiteral("FilterEdit"));
        return;
    }
    PageLooks::paintWindowText({ui->m_pGroupUserInfo, ui->m_pGroupOSDInfo}, colour);
    if (company == 57) {
        ui->m_SldDateX->setStyleSheet(QStringLiteral("color:#0CA0C7;"));
        ui->m_pLabUserName->setStyleSheet(QStringLiteral("color:rgb(118,118,118);"));
    }
}

void OSDConfig::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pLabUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pBtnSet->setText(ZNAppSetting::GetText(64));
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(139));
    // The position labels are the same fixed text in every language.
    ui->m_pLabX->setText(QStringLiteral("ChnX:"));
    ui->m_pLabY->setText(QStringLiteral("ChnY:"));
    ui->m_pLabDateX->setText(QStringLiteral("DateX:"));
    ui->m_pLabdateY->setText(QStringLiteral("DateY:"));
    ui->m_pLabChnName->setText(ZNAppSetting::GetText(182));
    ui->m_pGroupUserInfo->setTitle(ZNAppSetting::GetText(46));
    ui->m_pGroupOSDInfo->setTitle(ZNAppSetting::GetText(185));
    // Every language or protocol change starts the positions over at 0 (the
    // sliders follow their edits); the channel name and the login stay.
    for (QLineEdit* edit : {ui->m_pEditXvalue, ui->m_pEditYValue, ui->m_pEditDateXvalue, ui->m_pEditdateYValue})
        edit->setText(QStringLiteral("0"));
}

QSlider* OSDConfig::GetSldX() const { return ui->m_SldX; }
QSlider* OSDConfig::GetSldY() const { return ui->m_SldY; }
QSlider* OSDConfig::GetSldDateX() const { return ui->m_SldDateX; }
QSlider* OSDConfig::GetSldDateY() const { return ui->m_SldDateY; }

void OSDConfig::enablePageControls(bool enabled)
{
    ui->m_pBtnSet->setEnabled(enabled);
    ui->m_pBtnQuery->setEnabled(enabled);
}

// ---- positions -----------------------------------------------------------------

QString OSDConfig::digitsOnly(const QString& text)
{
    // Fast path: an all-digit text comes back unchanged, leading zeros included. An empty text
    // fails the match, because the pattern needs at least one digit, and the loop returns it
    // empty.
    static const QRegExp allDigits(QStringLiteral("^[0-9]+$"));
    if (allDigits.exactMatch(text))
        return text;
    QString digits;
    // Only ASCII 0 to 9 pass, so "1a2" gives "12" and digits of other scripts are dropped.
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

void OSDConfig::sliderToEdit(QSlider* slider, QLineEdit* edit)
{
    // Writing the edit fires editToSlider, which finds the same number. It leaves the text and the
    // slider as they are, so the pair stops there.
    edit->setText(QString::number(slider->value()));
}

void OSDConfig::editToSlider(QLineEdit* edit, QSlider* slider)
{
    // Example with the X maximum of 486: "6a00" gives "600". The edit is rewritten to "486", which
    // re-enters and sets the slider to 486, and the following setValue(600) is clamped by the
    // slider to 486.
    const QString digits = digitsOnly(edit->text());
    const int value = digits.toInt();   // empty: 0
    // Setting the corrected text re-enters once with it; the pair settles.
    edit->setText(value > slider->maximum() ? QString::number(slider->maximum()) : digits);
    slider->setValue(value);
}

void OSDConfig::OnSetXValue() { sliderToEdit(ui->m_SldX, ui->m_pEditXvalue); }
void OSDConfig::OnSetYValue() { sliderToEdit(ui->m_SldY, ui->m_pEditYValue); }
void OSDConfig::OnSetDateXValue() { sliderToEdit(ui->m_SldDateX, ui->m_pEditDateXvalue); }
void OSDConfig::OnSetDateYValue() { sliderToEdit(ui->m_SldDateY, ui->m_pEditdateYValue); }
void OSDConfig::OnSetSldX() { editToSlider(ui->m_pEditXvalue, ui->m_SldX); }
void OSDConfig::OnSetSldY() { editToSlider(ui->m_pEditYValue, ui->m_SldY); }
void OSDConfig::OnSetDateSldX() { editToSlider(ui->m_pEditDateXvalue, ui->m_SldDateX); }
void OSDConfig::OnSetDateSldY() { editToSlider(ui->m_pEditdateYValue, ui->m_SldDateY); }

// ---- channel name ----------------------------------------------------------------

QString OSDConfig::limitChannelName(const QString& name)
{
    // The loop walks code points, taking one unit or a whole surrogate pair at each step and
    // adding its weight. It stops before the first character that would pass 31 units, or once 31
    // characters are kept. Example: ten ideographs weigh 30, so an eleventh (33) is cut, while a
    // Latin letter in its place (31) is kept.
    QString kept;
    int characters = 0;
    int units = 0;
    for (int i = 0; i < name.size() && characters < kNameLimit;) {
        const int size = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()
            ? 2 : 1;
        const QString character = name.mid(i, size);
        units += weightOf(character);
        if (units > kNameLimit)
            break;
        kept += character;
        ++characters;
        i += size;
    }
    return kept;
}

void OSDConfig::CheckChannelName()
{
    // This is connected to textEdited, so the setText below does not call it again. Text pasted
    // past the limit is cut in one go.
    const QString text = ui->m_pEditChnName->text();
    const QString kept = limitChannelName(text);
    // Only a cut moves the cursor: editing inside the name stays possible.
    if (kept != text)
        ui->m_pEditChnName->setText(kept);
}

// ---- actions ------------------------------------------------------------------------

void OSDConfig::OnClickQuery()
{
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    // A refused click returns before the rollback is cleared, so the entries of the previous run
    // stay as they were.
    if (!takeCheckedDevices() || !credentialsGiven(user, password))
        return;
    m_rollback.clear();
    startWork(&DeviceInfo::queryOsdTask, [&](DeviceInfo* device) { storeLogin(device, user, password); });
}

void OSDConfig::OnClickSet()
{
    // One instant for every device.
    const QDateTime now = QDateTime::currentDateTime();
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (!takeCheckedDevices() || !credentialsGiven(user, password))
        return;
    // The edits hold only digits within their slider's maximum, kept so by editToSlider. An empty
    // edit reads as 0.
    const int nameX = ui->m_pEditXvalue->text().toInt();
    const int nameY = ui->m_pEditYValue->text().toInt();
    const int dateX = ui->m_pEditDateXvalue->text().toInt();
    const int dateY = ui->m_pEditdateYValue->text().toInt();
    const QString name = ui->m_pEditChnName->text();
    m_rollback.clear();
    startWork(&DeviceInfo::setOsdTask, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
        // The row shows the name sent only once the device took it.
        m_rollback.keep(device, [shown = device->osdChannelName](DeviceInfo* d) { d->osdChannelName = shown; });
        device->setOsdParams(nameX, nameY, dateX, dateY, name);
        device->setDateTime(now);
    });
}

void OSDConfig::onDeviceTaskDone(DeviceInfo* device, bool done)
{
    // A null report is dropped before it reaches the rollback or the base page.
    if (!device)
        return;
    // The rollback takes the report on the page's thread (a call from a worker is handed over),
    // and the base page's own handling follows.
    SetRollback::onPageThread(this, device, [this, done](DeviceInfo* reported) { takeReport(reported, done); });
    DevicePageFrame::onDeviceTaskDone(device, done);
}

void OSDConfig::takeReport(DeviceInfo* device, bool done)
{
    // The row is redrawn only for a finished task whose settle returns true for the device's
    // status of this page's kind. When done is false, the rollback is not consulted.
    if (done && m_rollback.settle(device, device->statusOf(statusKind())))
        refreshDeviceRow(device, true);
}

// ---- layouts -----------------------------------------------------------------------

void OSDConfig::resizeEvent(QResizeEvent* event)
{
    DevicePageFrame::resizeEvent(event);
    // Example: at 1579 pixels the groups become grids, and at 1580 they form one row. Each layout
    // call returns at once when its mode is already in force, so repeated resizes move no widgets.
    if (event->size().width() < kOneRowWidth)
        SetGridLayout();
    else
        SetOneRowLayout();
}

void OSDConfig::SetOneRowLayout()
{
    // m_layoutMode starts at 2, so the constructor's first call always moves the widgets.
    if (m_layoutMode == 0)
        return;
    m_layoutMode = 0;
    QWidget* const user[] = {ui->m_pLabUserName, ui->m_pEditUserName, ui->m_pLabPassword, ui->m_pEditPassword};
    // removeWidget does nothing for a widget its layout does not hold, so both the first move
    // (from no layout) and later moves (from the grid) work.
    for (QWidget* w : user) {
        m_userGrid->removeWidget(w);
        m_userRow->addWidget(w);
    }
    QWidget* const osd[] = {ui->m_pLabChnName, ui->m_pEditChnName, ui->m_pLabX,     ui->m_pEditXvalue,
                            ui->m_SldX,        ui->m_pLabY,        ui->m_pEditYValue, ui->m_SldY,
                            ui->m_pLabDateX,   ui->m_pEditDateXvalue, ui->m_SldDateX, ui->m_pLabdateY,
                            ui->m_pEditdateYValue, ui->m_SldDateY};
    for (QWidget* w : osd) {
        m_osdGrid->removeWidget(w);
        m_osdRow->addWidget(w);
    }
}

void OSDConfig::SetGridLayout()
{
    if (m_layoutMode == 1)
        return;
    m_layoutMode = 1;
    struct Cell {
        QWidget* widget;
        int row;
        int column;
    };
    const Cell user[] = {{ui->m_pLabUserName, 0, 0}, {ui->m_pEditUserName, 0, 1},
                         {ui->m_pLabPassword, 1, 0}, {ui->m_pEditPassword, 1, 1}};
    for (const Cell& cell : user) {
        m_userRow->removeWidget(cell.widget);
        m_userGrid->addWidget(cell.widget, cell.row, cell.column);
    }
    // The date pairs sit in row 1 under the name pairs' columns 2 to 7, which leaves columns 0 and
    // 1 of that row empty below the channel name.
    const Cell osd[] = {
        {ui->m_pLabChnName, 0, 0}, {ui->m_pEditChnName, 0, 1}, {ui->m_pLabX, 0, 2}, {ui->m_pEditXvalue, 0, 3},
        {ui->m_SldX, 0, 4}, {ui->m_pLabY, 0, 5}, {ui->m_pEditYValue, 0, 6}, {ui->m_SldY, 0, 7},
        {ui->m_pLabDateX, 1, 2}, {ui->m_pEditDateXvalue, 1, 3}, {ui->m_SldDateX, 1, 4},
        {ui->m_pLabdateY, 1, 5}, {ui->m_pEditdateYValue, 1, 6}, {ui->m_SldDateY, 1, 7},
    };
    for (const Cell& cell : osd) {
        m_osdRow->removeWidget(cell.widget);
        m_osdGrid->addWidget(cell.widget, cell.row, cell.column);
    }
}
