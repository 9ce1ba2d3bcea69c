#include "DeviceInfoFrame.h"
#include "ui_DeviceInfoFrame.h"

#include <algorithm>

#include <QCheckBox>
#include <QHash>
#include <QLineEdit>
#include <QModelIndex>
#include <QPushButton>

#include "AddressPlan.h"
#include "Diagnostics.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceRoad.h"
#include "IdentityBlock.h"
#include "IdentityJobs.h"
#include "Ipv4.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageDeviceInfo, CustomEventType::DeviceInfoTasksDone, 0, false, true,
    DevicePageFrame::PlainFilterColumn, DevicePageFrame::PlainFilterText, DevicePageFrame::PlainLink,
};

// Every message of this page is titled text 110.
const int kMessageTitle = 110;
const int kTextNoDevice = 51;
const int kTextFieldInvalid = 104;
const int kTextFunctionCode = 107;
const int kTextBoardId = 108;
const int kTextKeyId = 109;
const int kTextProtocol = 261;
const int kBoardIdMaxChars = 16;
// The address mode of a change: 0 DHCP, 1 static.
const int kStaticAddressMode = 1;

// The prefixes a main board name must start with, and the message for a
// wrong one, per edition (the last row serves every other edition).
struct BoardNameRule {
    int edition;
    const char* prefixes[2];
    int message;
};

const BoardNameRule kBoardNameRules[] = {
    {8, {"QOV-DM-", "QOV-CM-"}, 106},
    {-1, {"ZN-DM-", "ZN-CM-"}, 105},
};

// Editions that show the time-server page in place of the first page.
const int kTimeServerEditions[] = {22};

const BoardNameRule& boardNameRule(int edition)
{
    for (const BoardNameRule& rule : kBoardNameRules) {
        if (rule.edition == edition || rule.edition < 0)
            return rule;
    }
    return kBoardNameRules[0];
}

bool validBoardName(const QString& name, int edition)
{
    const BoardNameRule& rule = boardNameRule(edition);
    bool prefixed = false;
    for (const char* prefix : rule.prefixes)
        prefixed = prefixed || name.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
    const QChar last = name.isEmpty() ? QChar() : name.at(name.size() - 1);
    return prefixed && last >= QLatin1Char('A') && last <= QLatin1Char('Z');
}

// A mask a static address can use: contiguous ones from the top, at least one.
bool isSubnetMask(const QString& text)
{
    int prefix = 0;
    return AddressPlan::isMask(text, &prefix) && prefix > 0;
}

int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// The one port box of the network change holds the port its label names:
// the web port on the device API's road, the media port on the network
// SDK's (the road decides both the label and what the change sends).
bool portBoxIsWebPort()
{
    return isHttpRoad(edition(), currentProtocol());
}

template <std::size_t N>
bool listed(const int (&list)[N], int value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

} // namespace

DeviceInfoFrame::DeviceInfoFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::DeviceInfoFrame)
{
    ui->setupUi(this);
    setupTable(ui->m_pDeviceTableView);
    ui->m_pDeviceTableView->setColumnWidth(0, 80);
    ui->m_pDeviceTableView->setColumnWidth(2, 135);
    // The MAC address column fits a whole address in the program's font.
    const int macWidth = ui->m_pDeviceTableView->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00:00:00"));
    ui->m_pDeviceTableView->setColumnWidth(4, qMax(120, macWidth + 24));

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    for (QLineEdit* user : {ui->m_pEditUser, ui->m_pEditUser_2})
        user->setText(settings->GetDefaultUser());
    for (QLineEdit* password : {ui->m_pEditPassword, ui->m_pEditPassword_2})
        password->setText(settings->GetDefaultPassword());
    for (QCheckBox* box : {ui->m_pCheckKeyID, ui->m_pCheckBoardID, ui->m_pCheckMainBoardName,
                           ui->m_pCheckProductType, ui->m_pCheckDeviceType, ui->m_pCheckDeviceName,
                           ui->m_pCheckFunctionCode, ui->m_pCheckCustomType})
        box->setChecked(true);

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &DeviceInfoFrame::onClickTableView);
    m_portBoxWeb = portBoxIsWebPort();
    Retranslate();
    ui->m_pStackWidget->setCurrentWidget(listed(kTimeServerEditions, edition()) ? ui->page : ui->Page1);
}

DeviceInfoFrame::~DeviceInfoFrame()
{
    delete ui;
}

void DeviceInfoFrame::Retranslate()
{
    DevicePageFrame::Retranslate();
    const auto text = &ZNAppSetting::GetText;
    ui->m_pBtnSearch->setText(text(10));
    ui->m_pBtnSearch_2->setText(text(10));
    ui->m_pLabelUser->setText(text(12));
    ui->m_pLabelUser_2->setText(text(12));
    ui->m_pLabelPassword->setText(text(13));
    ui->m_pLabelPassword_2->setText(text(13));
    ui->m_pLabelStartIP->setText(text(45));
    // A protocol change may change the road: the box then holds the port of
    // the other road, which a change would send as the port the label names.
    const bool webPort = portBoxIsWebPort();
    ui->m_pLabelMediaPort->setText(text(webPort ? 42 : 33));
    if (webPort != m_portBoxWeb) {
        m_portBoxWeb = webPort;
        showClickedPort();
    }
    ui->m_pLabelGateway->setText(text(38));
    ui->m_pLabelNetmask->setText(text(37));
    ui->m_pBtnModify->setText(text(59));
    ui->m_pLabelKeyID->setText(text(96));
    ui->m_pLabelBoardID->setText(text(97));
    ui->m_pLabelMainBoardName->setText(text(98));
    ui->m_pLabelProductType->setText(text(99));
    ui->m_pLabelDeviceType->setText(text(100));
    ui->m_pLabelDeviceName->setText(text(101));
    ui->m_pLabelFunctionCode->setText(text(102));
    ui->m_pLabelCustomType->setText(text(103));
    ui->m_pBtnSet->setText(text(64));
    ui->m_pBtnDefault->setText(text(63));
    ui->m_pBtnPTZDefault->setText(text(111));
    ui->m_pBtnEnableNTP->setText(text(134));
    // Buttons keep their 100 pixels and grow with a longer text, with room
    // on both sides of it.
    for (QPushButton* button : {ui->m_pBtnSearch, ui->m_pBtnSearch_2, ui->m_pBtnModify, ui->m_pBtnSet,
                                ui->m_pBtnDefault, ui->m_pBtnPTZDefault, ui->m_pBtnEnableNTP})
        button->setMinimumWidth(qMax(100, button->fontMetrics().horizontalAdvance(button->text()) + 16));
}

void DeviceInfoFrame::enablePageControls(bool enabled)
{
    const QList<QWidget*> controls = {
        ui->m_pBtnSearch, ui->m_pBtnModify, ui->m_pBtnSet, ui->m_pBtnDefault, ui->m_pBtnPTZDefault,
        ui->m_pEditUser, ui->m_pEditPassword, ui->m_pEditStartIP, ui->m_pEditMediaPort, ui->m_pEditGateway,
        ui->m_pEditNetmask,
        ui->m_pEditKeyID, ui->m_pEditBoardID, ui->m_pEditMainBoardName, ui->m_pEditProductType,
        ui->m_pEditDeviceType, ui->m_pEditDeviceName, ui->m_pEditFunctionCode, ui->m_pEditCustomType,
        ui->m_pCheckKeyID, ui->m_pCheckBoardID, ui->m_pCheckMainBoardName, ui->m_pCheckProductType,
        ui->m_pCheckDeviceType, ui->m_pCheckDeviceName, ui->m_pCheckFunctionCode, ui->m_pCheckCustomType,
        ui->m_pBtnSearch_2, ui->m_pBtnEnableNTP,
    };
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

bool DeviceInfoFrame::refuse(int textNumber)
{
    showWarning(textNumber, kMessageTitle);
    return false;
}

bool DeviceInfoFrame::takeCheckedRows()
{
    // The frame's own "no device" message carries the usual title.
    if (!tableView() || tableView()->headerCheckState() == 0 || !takeCheckedDevices(false)
        || workingList().isEmpty())
        return refuse(kTextNoDevice);
    return true;
}

bool DeviceInfoFrame::networkSdkRoad()
{
    // Identity, PTZ and time server go through the network SDK connection,
    // which the SDK wrapper's login does not open.
    return !isHttpRoad(edition(), currentProtocol()) || refuse(kTextProtocol);
}

void DeviceInfoFrame::startDeviceTasks(void (*task)(void*), const QString& user, const QString& password)
{
    if (!takeCheckedRows())
        return;
    startWork(task, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
    }, false);
}

// ---- table and search ----------------------------------------------------------

void DeviceInfoFrame::onClickTableView(const QModelIndex& index)
{
    OnClickTableView(index);
    DeviceInfo* device = tableModel() ? tableModel()->deviceAt(index) : nullptr;
    if (!device)
        return;
    m_clickedDevice = device;
    ui->m_pEditMediaPort->setText(QString::number(portBoxIsWebPort() ? device->webPort() : device->mediaPort()));
    ui->m_pEditGateway->setText(device->gateway());
    ui->m_pEditNetmask->setText(device->netmask());
}

void DeviceInfoFrame::showClickedPort()
{
    const DeviceInfo* device = m_clickedDevice.data();
    // A typed port, or one of a device the table no longer shows, was meant
    // for the other label: Modify refuses the empty box until one is given.
    if (!device || !tableModel() || tableModel()->rowOf(device) < 0) {
        ui->m_pEditMediaPort->clear();
        return;
    }
    ui->m_pEditMediaPort->setText(QString::number(m_portBoxWeb ? device->webPort() : device->mediaPort()));
}

void DeviceInfoFrame::startSearch()
{
    // A locked toolbar means a search is running or another page works with
    // these devices: the search would be refused.
    if (!m_pToolBar || m_pToolBar->IsLocked())
        return;
    enablePageControls(false);
    // The search page drops every page's rows and retires the old devices
    // once nothing refers to them; this page only lets go of its own.
    dropDeviceRows();
    emit m_pToolBar->SearchRequest();
    // No search started (nothing answers the request): the page takes the
    // list again and stays usable.
    if (!m_pToolBar->IsLocked())
        reloadDeviceList();
}

void DeviceInfoFrame::on_m_pBtnSearch_clicked()
{
    startSearch();
}

void DeviceInfoFrame::on_m_pBtnSearch_2_clicked()
{
    startSearch();
}

// ---- network change -------------------------------------------------------------

void DeviceInfoFrame::on_m_pBtnModify_clicked()
{
    const QString startIp = ui->m_pEditStartIP->text();
    bool portOk = false;
    const quint16 port = ui->m_pEditMediaPort->text().toUShort(&portOk, 10);
    const QString gateway = ui->m_pEditGateway->text();
    const QString netmask = ui->m_pEditNetmask->text();

    // A text that is not an address is refused here, never sent as 0.0.0.0;
    // nor is a start that is the network or broadcast address of its subnet.
    QLineEdit* failing = nullptr;
    if (!isValidIpv4(startIp))
        failing = ui->m_pEditStartIP;
    else if (!portOk || port == 0)
        failing = ui->m_pEditMediaPort;
    else if (!isValidIpv4(gateway))
        failing = ui->m_pEditGateway;
    else if (!isSubnetMask(netmask))
        failing = ui->m_pEditNetmask;
    else if (!AddressPlan(startIp, netmask, 0).isValid())
        failing = ui->m_pEditStartIP;
    if (failing) {
        refuse(kTextFieldInvalid);
        failing->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!takeCheckedRows())
        return;

    // Consecutive addresses inside the start's subnet; devices past its end
    // are named and left unchanged.
    QList<DeviceInfo*> targets = workingList();
    const QStringList addresses = AddressPlan(startIp, netmask, targets.size()).addresses();
    // Two devices on one address would both be cut off, and a device on the
    // router's address cuts off the subnet. The devices past the subnet's
    // end stay where they are: their addresses stay held.
    const QList<DeviceInfo*> movers = targets.mid(0, addresses.size());
    if (refuseGatewayAddresses(movers, addresses, gateway, ui->m_pLabelStartIP->text(), ui->m_pLabelGateway->text(),
                               kMessageTitle)
        || refuseHeldAddresses(movers, addresses, ui->m_pLabelStartIP->text(), kMessageTitle)) {
        takeDevices({}, false);
        return;
    }
    if (addresses.size() < targets.size()) {
        showLeftUnchanged(targets.mid(addresses.size()), kMessageTitle);
        targets = movers;
        takeDevices(targets, false);
    }
    QHash<const DeviceInfo*, QString> addressOf;
    for (int i = 0; i < targets.size(); ++i)
        addressOf.insert(targets.at(i), addresses.at(i));

    const QString user = ui->m_pEditUser->text();
    const QString password = ui->m_pEditPassword->text();
    // The typed port is the one the box's label names; a port of 0 keeps the
    // device's own other port.
    const bool webPort = portBoxIsWebPort();
    const quint16 mediaPort = webPort ? 0 : port;
    const quint16 newWebPort = webPort ? port : 0;
    // A device moving onto the address of another one of the batch goes after it.
    startAddressChange(&DeviceInfo::modifyNetworkTask, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
        // The typed address is a fixed one, so the change is in static mode
        // (1) whatever mode the device had.
        device->setNetworkParams(addressOf.value(device), mediaPort, newWebPort, gateway, netmask,
                                 kStaticAddressMode, QString(), QString());
    });
}

// ---- identity --------------------------------------------------------------------

bool DeviceInfoFrame::readIdentity(IdentityBlock* block, QString* keyId, QString* boardId)
{
    struct Row {
        QCheckBox* box;
        QLineEdit* edit;
    };
    const Row rows[] = {
        {ui->m_pCheckKeyID, ui->m_pEditKeyID}, {ui->m_pCheckBoardID, ui->m_pEditBoardID},
        {ui->m_pCheckMainBoardName, ui->m_pEditMainBoardName}, {ui->m_pCheckProductType, ui->m_pEditProductType},
        {ui->m_pCheckDeviceType, ui->m_pEditDeviceType}, {ui->m_pCheckDeviceName, ui->m_pEditDeviceName},
        {ui->m_pCheckFunctionCode, ui->m_pEditFunctionCode}, {ui->m_pCheckCustomType, ui->m_pEditCustomType},
    };
    bool anyChecked = false;
    for (const Row& row : rows)
        anyChecked = anyChecked || row.box->isChecked();
    if (!anyChecked)
        return refuse(kTextFieldInvalid);
    for (const Row& row : rows) {
        if (row.box->isChecked() && row.edit->text().isEmpty())
            return refuse(kTextFieldInvalid);
    }

    const int company = edition();
    if (ui->m_pCheckMainBoardName->isChecked() && !validBoardName(ui->m_pEditMainBoardName->text(), company)) {
        refuse(boardNameRule(company).message);
        ui->m_pEditMainBoardName->setFocus(Qt::OtherFocusReason);
        return false;
    }
    qint64 functionCode = 0;
    if (ui->m_pCheckFunctionCode->isChecked()) {
        bool ok = false;
        functionCode = ui->m_pEditFunctionCode->text().toLongLong(&ok, 10);
        if (!ok) {
            refuse(kTextFunctionCode);
            ui->m_pEditFunctionCode->clear();
            return false;
        }
    }
    // KeyID and BoardID go to the device exactly when their boxes are
    // checked; an empty text leaves the device's value alone.
    keyId->clear();
    boardId->clear();
    if (ui->m_pCheckBoardID->isChecked()) {
        *boardId = ui->m_pEditBoardID->text().trimmed();
        if (boardId->isEmpty() || boardId->size() > kBoardIdMaxChars)
            return refuse(kTextBoardId);
    }
    if (ui->m_pCheckKeyID->isChecked()) {
        *keyId = ui->m_pEditKeyID->text().trimmed();
        quint32 value = 0;
        if (!keyId->startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || !IdentityJobs::parseKeyId(*keyId, &value))
            return refuse(kTextKeyId);
    }

    struct TextRow {
        QCheckBox* box;
        QLineEdit* edit;
        IdentityBlock::Field field;
        const char* name;
    };
    const TextRow texts[] = {
        {ui->m_pCheckMainBoardName, ui->m_pEditMainBoardName, IdentityBlock::MainBoardName, "MainBoardName:"},
        {ui->m_pCheckProductType, ui->m_pEditProductType, IdentityBlock::ProductType, "ProductType:"},
        {ui->m_pCheckDeviceType, ui->m_pEditDeviceType, IdentityBlock::DeviceType, "DeviceType:"},
        {ui->m_pCheckDeviceName, ui->m_pEditDeviceName, IdentityBlock::DeviceName, "DeviceName:"},
    };
    // A text the record would cut is refused: what is written reads back whole.
    for (const TextRow& row : texts) {
        if (row.box->isChecked() && !IdentityBlock::carries(row.field, row.edit->text()))
            return refuse(kTextFieldInvalid);
    }
    if (ui->m_pCheckCustomType->isChecked()
        && !IdentityBlock::carries(IdentityBlock::CustomType, ui->m_pEditCustomType->text()))
        return refuse(kTextFieldInvalid);
    *block = IdentityBlock();
    for (const TextRow& row : texts) {
        if (!row.box->isChecked())
            continue;
        block->setText(row.field, row.edit->text());
        qCDebug(lcPages).noquote() << row.name << block->text(row.field);
    }
    if (ui->m_pCheckFunctionCode->isChecked()) {
        block->setFunctionCode(functionCode);
        qCDebug(lcPages).noquote() << "FunctionCode:" << functionCode;
    }
    if (ui->m_pCheckCustomType->isChecked()) {
        block->setText(IdentityBlock::CustomType, ui->m_pEditCustomType->text());
        qCDebug(lcPages).noquote() << "CustomType:" << block->text(IdentityBlock::CustomType);
    }
    return true;
}

void DeviceInfoFrame::on_m_pBtnSet_clicked()
{
    IdentityBlock block;
    QString keyId;
    QString boardId;
    if (!readIdentity(&block, &keyId, &boardId) || !networkSdkRoad() || !takeCheckedRows())
        return;
    const QString user = ui->m_pEditUser->text();
    const QString password = ui->m_pEditPassword->text();
    startWork(&DeviceInfo::setIdentityTask, [&](DeviceInfo* device) {
        storeLogin(device, user, password);
        device->setBoardIds(keyId, boardId);
        // Each device keeps its own copy: a later Set changes no block already handed over.
        device->setIdentityBlock(block.data());
    }, false);
}

// ---- defaults and time server ---------------------------------------------------

void DeviceInfoFrame::on_m_pBtnDefault_clicked()
{
    startDeviceTasks(&DeviceInfo::restoreAllDefaultsTask, ui->m_pEditUser->text(), ui->m_pEditPassword->text());
}

void DeviceInfoFrame::on_m_pBtnPTZDefault_clicked()
{
    if (networkSdkRoad())
        startDeviceTasks(&DeviceInfo::ptzDefaultTask, ui->m_pEditUser->text(), ui->m_pEditPassword->text());
}

void DeviceInfoFrame::on_m_pBtnEnableNTP_clicked()
{
    if (networkSdkRoad())
        startDeviceTasks(&DeviceInfo::enableNtpTask, ui->m_pEditUser_2->text(), ui->m_pEditPassword_2->text());
}
