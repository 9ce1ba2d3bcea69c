#include "StreamConfigFrame.h"
#include "ui_StreamConfigFrame.h"

#include <QDateTime>
#include <QMetaObject>

#include "CheckBoxTableModel.h"
#include "DeviceRoad.h"
#include "PageLooks.h"
#include "SetRollback.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageStream, CustomEventType::TasksDone, 1000, true, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

// The editions whose selector offers the third stream.
const int kThirdStreamEditions[] = {43, 44, 56};

// The encoding and bitrate titles need 150 where the editions put them.
const PageLooks::ColumnWidth kColumnWidths[] = {
    {-1, 0, 80}, {-1, 3, 135}, {-1, 4, 135}, {-1, 5, 125}, {-1, 6, 145}, {-1, 7, 150}, {-1, 8, 150},
    {-1, 9, 150}, {-1, 10, 120}, {-1, 11, 120},
    {45, 3, 165}, {34, 2, 540}, {53, 2, 540},
};

int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

template <std::size_t N>
bool listed(const int (&list)[N], int value)
{
    for (int entry : list) {
        if (entry == value)
            return true;
    }
    return false;
}

} // namespace

StreamConfigFrame::StreamConfigFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::StreamConfigFrame)
{
    ui->setupUi(this);
    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);

    setupTable(ui->m_pDeviceTableView);
    PageLooks::applyColumnWidths(ui->m_pDeviceTableView, kColumnWidths, edition());
    if (edition() == 54) {
        PageLooks::paintWindowText({ui->m_pLabUserName, ui->m_pLabPassword}, PageLooks::labelColour(54));
        ui->m_pStreamComBox->setObjectName(QStringLiteral("FilterCombo"));
        ui->m_pEditUserName->setObjectName(QStringLiteral("FilterEdit"));
        ui->m_pEditPassword->setObjectName(QStringLiteral("FilterEdit"));
    }

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &StreamConfigFrame::onClickTableView);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &StreamConfigFrame::OnClickQuery);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &StreamConfigFrame::OnClickSet);
    // m_pBtnSetTime reaches on_m_pBtnSetTime_clicked by the form's name rule.
    connect(tableModel(), &QAbstractItemModel::modelReset, this, &StreamConfigFrame::keepTemplateDevice);
    Retranslate();
}

StreamConfigFrame::~StreamConfigFrame()
{
    // Reports use the page's own parts: none may reach it from here on.
    stopWatching();
    // The model outlives this part of the page.
    disconnect(tableModel(), nullptr, this, nullptr);
    delete ui;
}

void StreamConfigFrame::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pLabUserName->setText(ZNAppSetting::GetText(12));
    ui->m_pLabPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(139));
    ui->m_pBtnSet->setText(ZNAppSetting::GetText(64));
    ui->m_pBtnSetTime->setText(ZNAppSetting::GetText(179));
    // The buttons grow with their texts, which differ by language.
    for (QPushButton* button : {ui->m_pBtnQuery, ui->m_pBtnSet, ui->m_pBtnSetTime})
        button->setMinimumWidth(qMax(72, button->fontMetrics().horizontalAdvance(button->text()) + 20));
    ui->m_pStreamComBox->clear();
    ui->m_pStreamComBox->addItem(ZNAppSetting::GetText(172), 0);
    ui->m_pStreamComBox->addItem(ZNAppSetting::GetText(173), 1);
    if (listed(kThirdStreamEditions, edition()))
        ui->m_pStreamComBox->addItem(ZNAppSetting::GetText(174), 2);
    const int company = edition();
    if (company >= 57 && company <= 59)
        PageLooks::paintWindowText({ui->m_pLabUserName, ui->m_pLabPassword}, PageLooks::labelColour(company));
    ui->m_pStreamComBox->setCurrentIndex(0);
    // The network SDK road copies the first checked device, not a clicked one.
    if (!httpRoad())
        setTemplateDevice(nullptr);
}

void StreamConfigFrame::enablePageControls(bool enabled)
{
    ui->m_pBtnSet->setEnabled(enabled);
    ui->m_pBtnQuery->setEnabled(enabled);
    ui->m_pBtnSetTime->setEnabled(enabled);
}

bool StreamConfigFrame::httpRoad() const
{
    return currentRoadIsHttp();
}

bool StreamConfigFrame::streamAllowed()
{
    if (ui->m_pStreamComBox->currentIndex() == 2 && ZNAppSetting::GetInstance()->GetCurProtocol() == 1) {
        showWarning(261);
        return false;
    }
    return true;
}

void StreamConfigFrame::warnMultiChannel(DeviceInfo* device)
{
    if (device->channelCount() == 1)
        return;
    showWarningText(device->ipText() + QStringLiteral(" not suppose!"));
}

void StreamConfigFrame::OnClickQuery()
{
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (!takeCheckedDevices() || !credentialsGiven(user, password) || !streamAllowed())
        return;
    const int stream = ui->m_pStreamComBox->currentIndex();
    startWork(&DeviceInfo::queryStreamTask, [&](DeviceInfo* device) {
        warnMultiChannel(device);
        storeLogin(device, user, password, stream);
    });
}

bool StreamConfigFrame::takeTemplate()
{
    const int stream = ui->m_pStreamComBox->currentIndex();
    if (!httpRoad()) {
        // The first checked device's settings of this stream, as the device
        // reported them; what it reported last may be another stream's.
        const QList<DeviceInfo*> devices = workingList();
        const Template read = devices.isEmpty() ? Template() : devices.first()->queriedStream;
        if (read.stream != stream) {
            showWarning(193);
            return false;
        }
        m_template = read;
        return true;
    }
    // The bold row's values as it shows them now.
    if (m_clicked)
        adoptTemplate(m_clicked.get());
    if (m_template.stream != stream || m_template.frameRate.isEmpty() || m_template.encode.isEmpty()
        || m_template.customBitrate < 0) {
        showWarning(193);
        return false;
    }
    return true;
}

void StreamConfigFrame::OnClickSet()
{
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    if (!takeCheckedDevices() || !credentialsGiven(user, password) || !streamAllowed() || !takeTemplate())
        return;
    const int stream = ui->m_pStreamComBox->currentIndex();
    const Template sent = m_template;
    // The rows keep what each device reported until it took the values.
    startWork(&DeviceInfo::setStreamTask, [&](DeviceInfo* device) {
        warnMultiChannel(device);
        device->setOperationParams(user, password, QString(), QString(), sent.frameRate, sent.encode,
                                   sent.resolution, stream, sent.bitrateLevel, sent.bitrate, sent.customBitrate);
    });
}

void StreamConfigFrame::on_m_pBtnSetTime_clicked()
{
    // One instant for every device.
    const QDateTime now = QDateTime::currentDateTime();
    if (!takeCheckedDevices())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const int stream = ui->m_pStreamComBox->currentIndex();
    startWork(&DeviceInfo::setTimeTask, [&](DeviceInfo* device) {
        // The row keeps showing the stream values the device reported, and
        // a set can still copy them.
        storeLogin(device, user, password, stream);
        device->setDateTime(now);
    });
}

void StreamConfigFrame::adoptTemplate(DeviceInfo* device)
{
    if (!httpRoad())
        return;
    // What the device's row shows, of the stream the row shows.
    m_template.stream = device->streamIndex;
    m_template.frameRate = device->streamFrameRateText;
    m_template.encode = device->streamEncodeText;
    m_template.bitrate = device->streamBitrate;
    m_template.customBitrate = device->streamCustomBitrate;
    m_template.resolution = device->streamResolutionText;
    m_templateOrder = qMax(m_templateOrder, device->streamReportOrder);
}

void StreamConfigFrame::onDeviceTaskDone(DeviceInfo* device, bool done)
{
    if (!device)
        return;
    // The template is only touched on the GUI thread; the reference keeps
    // the device until the hand-over has run.
    SetRollback::onPageThread(this, device, [this](DeviceInfo* reported) { takeReport(reported); });
    DevicePageFrame::onDeviceTaskDone(device, done);
}

void StreamConfigFrame::takeReport(DeviceInfo* device)
{
    // The clicked device's row is the template whatever it shows; without
    // a click, the values reported last. A report that brought no values
    // (a failed set, a clock set, another page's work) changes nothing.
    if (m_clicked)
        adoptTemplate(m_clicked.get());
    else if (device->streamReportOrder > m_templateOrder)
        adoptTemplate(device);
}

void StreamConfigFrame::setTemplateDevice(DeviceInfo* device)
{
    if (device == m_clicked.get())
        return;
    tableModel()->setMarkedDevice(device);
    m_clicked = DeviceRef(device);
}

void StreamConfigFrame::keepTemplateDevice()
{
    if (m_clicked && tableModel()->rowOf(m_clicked.get()) < 0)
        setTemplateDevice(nullptr);
}

void StreamConfigFrame::onClickTableView(const QModelIndex& index)
{
    if (!index.isValid() || index.column() == 0)
        return;
    if (index.column() == 1) {
        OnClickTableView(index);
        return;
    }
    CheckBoxTableModel* model = tableModel();
    DeviceInfo* clicked = model->deviceAt(index);
    // The rows in the new order. This is not the working list: running work
    // keeps its own devices, whatever order the table shows.
    QList<DeviceInfo*> rows = model->visibleRows;
    const QList<DeviceInfo*> before = rows;
    const int position = rows.indexOf(clicked);
    if (position < 0)
        return;
    checkSameTypeRows(rows, position);

    QList<DeviceInfo*> checked;
    model->checkedRows(checked);
    if (checked.isEmpty())
        return;
    const QString clickedIp = clicked->ipText();
    bool clickedChecked = false;
    for (DeviceInfo* device : qAsConst(checked))
        clickedChecked = clickedChecked || device->ipText() == clickedIp;
    if (!clickedChecked)
        undoGrouping(before);
    model->checkedList = checked;
}

void StreamConfigFrame::undoGrouping(const QList<DeviceInfo*>& rows)
{
    // As a reload would, but only this page's statuses go, and only when it
    // has no work running: other pages' results and running work stay.
    if (!isWorkPending() && !isPolling()) {
        for (DeviceInfo* device : rows)
            device->setSlotStatus(statusKind(), DevStatusNone);
    }
    tableModel()->setDeviceListRef(rows);
}

void StreamConfigFrame::checkSameTypeRows(QList<DeviceInfo*>& list, int position)
{
    if (position < 0 || position >= list.size())
        return;
    DeviceInfo* clicked = list.at(position);
    m_referenceType = clicked->deviceType();
    if (httpRoad())
        setTemplateDevice(clicked);
    // The clicked device first, then its type's other devices and then the
    // rest, each group in the order the table showed: a second click on a
    // row of the group leaves the group's order as it was.
    QList<DeviceInfo*> group{clicked};
    QList<DeviceInfo*> rest;
    for (DeviceInfo* device : qAsConst(list)) {
        if (device == clicked)
            continue;
        if (device->deviceType() == m_referenceType)
            group.append(device);
        else
            rest.append(device);
    }
    list = group + rest;
    for (DeviceInfo* device : qAsConst(group))
        onDeviceTaskDone(device, false);
    // The row the user clicked is the one to copy.
    adoptTemplate(clicked);
    tableModel()->setDeviceListRef(list);
    tableModel()->setMarkedDevice(m_clicked.get());
}
