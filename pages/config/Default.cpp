/*
 * Builds and drives the restore-defaults page. On the GUI thread it words the group boxes by
 * device class or protocol and by language, shows or hides them from the device information block,
 * the edition and the reset range, and turns their states into a RestoreChoice. The static
 * queryResetRange and restoreDefaults touch no widget: one asks a device API device what it
 * offers, the other sends a choice as a 24-byte network SDK record or a JSON request. A range
 * shows only after takeResetRange stores it and updateByDevice runs; validate and choice read the
 * boxes that call shows, hides and unchecks.
 */
#include "Default.h"
#include "ui_Default.h"

#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QDebug>

#include "DeviceDefs.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "LanguageTable.h"
#include "PanelSession.h"
#include "ResetRangeReply.h"
#include "ZNAppSetting.h"
#include "ZNDevice.h"

namespace {

constexpr int kRestoreCommand = 521;
// Layout built by choice(): a native-order 32-bit size of 24 at offset 0, eight one-byte group
// values at offsets 4 to 11, and twelve zero bytes after them.
constexpr int kRestoreRecordSize = 24;

constexpr int kValid = 79;
constexpr int kNothingChosen = 82;

// The reset-type list's width in the form, and the most a long name may take.
constexpr int kResetTypesMinWidth = 160;
constexpr int kResetTypesMaxWidth = 240;
constexpr int kResetTypesLimit = 420;

// Device information block: the device's class and type.
constexpr int kClassByte = 234;
// Only the low four bits of this byte are read, and only on the network SDK road.
constexpr int kTypeByte = 5;
// Four bytes from here are read as a native-order quint32 and tested against kIntelligentBit.
constexpr int kExtFeaturesOffset = 416;
constexpr unsigned kIntelligentBit = 0x08;

// Indexed by Category, so its order must follow the enum: the same strings are the keys read from
// the range reply and written into the restore request.
const char* const kCategoryKeys[Default::CategoryCount] = {
    "channel", "record", "event", "alarm", "ai", "network", "except_network_param", "device", "system",
};

// Linear membership test; an empty list gives false.
bool isEdition(int edition, std::initializer_list<int> editions)
{
    for (int e : editions) {
        if (e == edition)
            return true;
    }
    return false;
}

} // namespace

Default::Default(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Default)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Default"));
    ui->setupUi(this);
    // Retranslate also registers the page with the settings, which the destructor undoes.
    Retranslate();
    // The two network sub-boxes start hidden with the first one checked, so once shown they give
    // network byte 2 in choice() until the user changes them.
    ui->m_pChkNetWork_2->hide();
    ui->m_pChkNetWork_3->hide();
    ui->m_pChkNetWork_2->setChecked(true);
    // clicked is emitted on user activation, not by setChecked, so boxes set by code elsewhere on
    // the page do not re-enter OnAllCheck.
    connect(ui->m_pChkAll, &QCheckBox::clicked, this, &Default::OnAllCheck);
}

Default::~Default()
{
    // A page destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    delete ui;
}

void Default::Retranslate()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->RegisterReceiver(this);
    const int edition = settings->GetCompany();
    // The device of the last login words the groups by its class; until then
    // the protocol does.
    const bool firstColumn = m_wording == ByProtocol
        ? !isEdition(edition, {43, 44, 45}) && settings->GetCurProtocol() == 1
        : m_wording == FirstClass;
    // For example, wording ByProtocol under edition 12 with protocol 1 gives the first words, and
    // under edition 44 the second; once a device has been read, its class decides alone.
    setGroupTexts(firstColumn);
    if (isEdition(edition, {34, 53}))
        ui->m_pChkAll->setText(GetText(219));
    else
        ui->m_pChkAll->hide();
    // The reset types the device offers, in the new language; the one chosen
    // stays chosen.
    QComboBox* types = ui->m_pComCloudType;
    // Each item's text is rebuilt from the kind in its data, so the items, their order and the
    // current index stay as they were.
    for (int i = 0; i < types->count(); ++i)
        types->setItemText(i, GetText(resetKindText(types->itemData(i).toInt())));
    if (types->count() > 0)
        fitResetTypes();
}

void Default::setGroupTexts(bool firstColumn)
{
    // Text ids for the first and the second wording; a row with the same id twice reads alike in
    // both.
    const struct {
        QAbstractButton* box;
        int first;
        int second;
    } texts[] = {
        {ui->m_pChkDisplay, 69, 34},   {ui->m_pChkRecord, 71, 71},     {ui->m_pChkAdvanced, 66, 194},
        {ui->m_pChkIntel, 85, 195},    {ui->m_pChkAlarm, 67, 67},      {ui->m_pChkNetWork, 70, 70},
        {ui->m_pChkNetWork_2, 86, 86}, {ui->m_pChkNetWork_3, 87, 87}, {ui->m_pChkDevice, 68, 68},
        {ui->m_pChkSystem, 72, 72},
    };
    for (const auto& row : texts)
        row.box->setText(GetText(firstColumn ? row.first : row.second));
}

int Default::resetKindText(int kind)
{
    // Any kind other than the first two, an unknown one included, takes the factory-defaults text.
    switch (kind) {
    case KindInactive: return 303;
    case KindRestoreDefaults: return 302;
    default: return 301;
    }
}

void Default::customEvent(QEvent* event)
{
    const int type = int(event->type());
    // A protocol change ends the login: the protocol words the groups again.
    if (type == ProtocolChanged)
        m_wording = ByProtocol;
    // The wording is reset first so that this Retranslate already words the groups by protocol.
    if (type == LanguageChanged || type == ProtocolChanged)
        Retranslate();
}

void Default::clearResetTypes()
{
    // With the list empty, updateByDevice, applyCapabilities, validate and choice all fall back to
    // the group boxes.
    ui->m_pComCloudType->clear();
    ui->m_pComCloudType->hide();
    m_listResetTypes.clear();
}

Default::ResetRange Default::queryResetRange(const PanelSession& session)
{
    // Starts as a failed query: ok false, every category offered, no reset types; on the network
    // SDK road it is returned as is.
    ResetRange range;
    if (!session.httpRoad())
        return range;
    HttpClient client;
    session.configure(&client);
    client.postJson(session.apiBase() + "/API/Maintenance/Reset/Range");
    const ResetRangeReply reply = ResetRangeReply::read(client.lastResponse().toStdString());
    // A refused or failed query (not_login, an error) says nothing of the
    // device's categories: every category stays offered.
    if (client.lastHttpStatus() != 200 || !reply.success)
        return range;
    // The two answers exclude each other: categories come only from a reply without factory types,
    // and when the reply has them the flags stay all true and only the types are kept.
    if (!reply.hasFactoryType) {
        for (int i = 0; i < CategoryCount; ++i)
            range.flags[i] = reply.names(kCategoryKeys[i]);
    } else {
        for (const std::string& type : reply.types)
            range.types.append(QByteArray::fromStdString(type));
    }
    range.ok = true;
    return range;
}

void Default::takeResetRange(const ResetRange& range)
{
    // The ok flag is not kept: a failed query's all-true flags and empty type list are taken like
    // any other.
    std::copy(std::begin(range.flags), std::end(range.flags), std::begin(m_bFlags));
    m_listResetTypes = range.types;
}

bool Default::secondClass() const
{
    // The class byte is compared with the characters '2' and '4'; without a session the device
    // counts as first class.
    const char c = m_pSession ? char(m_pSession->deviceInfo[kClassByte]) : 0;
    return c == '2' || c == '4';
}

bool Default::deviceTypeIs4() const
{
    if (!m_pSession)
        return false;
    // The two roads lay the type out differently: on the device API road the first four bytes as a
    // native-order integer must equal 4; on the SDK road the low nibble of byte 5 must, so 0x14
    // there counts as type 4.
    if (currentRoadIsHttp()) {
        quint32 low = 0;
        std::memcpy(&low, m_pSession->deviceInfo, sizeof low);
        return low == 4;
    }
    return (m_pSession->deviceInfo[kTypeByte] & 0x0F) == 4;
}

void Default::fitResetTypes()
{
    // A language whose reset-type names are longer than the form's room gets
    // a wider list rather than a cut name (the arrow and frame take 40 px).
    QComboBox* types = ui->m_pComCloudType;
    int widest = 0;
    for (int i = 0; i < types->count(); ++i)
        widest = qMax(widest, types->fontMetrics().horizontalAdvance(types->itemText(i)) + 40);
    // With the limits 160, 240 and 420: a widest entry of 100 px gives widths from 160 to 240, one
    // of 300 px fixes both at 300, and one of 500 px is capped at 420.
    types->setMaximumWidth(qMax(kResetTypesMaxWidth, qMin(widest, kResetTypesLimit)));
    types->setMinimumWidth(qMax(kResetTypesMinWidth, qMin(widest, kResetTypesLimit)));
}

void Default::updateByDevice()
{
    if (!m_pSession)
        return;
    const int edition = currentEdition();
    // A device that offers reset types gets only the list here; the group boxes are left to
    // applyCapabilities, which hides them on the device API road.
    if (!m_listResetTypes.isEmpty()) {
        ui->m_pComCloudType->clear();
        ui->m_pComCloudType->show();
        for (const QByteArray& type : m_listResetTypes) {
            // The tests run in this order, so a name holding "inactive" is never another kind,
            // "restore_factory_defaults" is taken as a restore rather than a factory reset, and a
            // name matching none is left out.
            int kind = -1;
            if (type.contains("inactive"))
                kind = KindInactive;
            else if (type.contains("restore") && type.contains("defaults"))
                kind = KindRestoreDefaults;
            else if (type.contains("factory"))
                kind = KindFactoryDefaults;
            if (kind >= 0)
                ui->m_pComCloudType->addItem(GetText(resetKindText(kind)), kind);
        }
        // When no name was known the list stays empty, and validate then reports nothing chosen.
        ui->m_pComCloudType->setCurrentIndex(0);
        fitResetTypes();
    } else {
        clearResetTypes();
        bool advancedAllowed = true;
        bool intelligentAllowed = false;
        const bool second = secondClass();
        // Stored so that a later Retranslate keeps the device's class wording instead of the
        // protocol's.
        m_wording = second ? SecondClass : FirstClass;
        setGroupTexts(!second);
        // Second class: advanced groups only in edition 12, intelligent ones never; first class:
        // advanced always, intelligent by the feature bit.
        if (second) {
            advancedAllowed = edition == 12;
        } else {
            quint32 features = 0;
            std::memcpy(&features, m_pSession->deviceInfo + kExtFeaturesOffset, sizeof features);
            intelligentAllowed = (features & kIntelligentBit) != 0;
        }
        // Editions 38 and 45 override whatever the device said.
        if (edition == 38) {
            advancedAllowed = true;
            intelligentAllowed = true;
        } else if (edition == 45) {
            advancedAllowed = true;
            intelligentAllowed = false;
        }
        // The alarm group is always hidden here; a box that is not allowed is unchecked before it
        // is hidden, so a hidden box cannot still reach choice().
        const std::pair<QAbstractButton*, bool> allowed[] = {
            {ui->m_pChkAdvanced, advancedAllowed}, {ui->m_pChkIntel, intelligentAllowed}, {ui->m_pChkAlarm, false}};
        for (const auto& box : allowed) {
            if (!box.second)
                box.first->setChecked(false);
            box.first->setVisible(box.second);
        }
        // The sub-boxes show only for a type 4 device whose network box is checked.
        const bool radios = ui->m_pChkNetWork->isChecked() && deviceTypeIs4();
        ui->m_pChkNetWork_2->setVisible(radios);
        ui->m_pChkNetWork_3->setVisible(radios);
    }
    // Runs last, so on the device API road the range flags decide visibility over what was set
    // above.
    if (isHttpRoad(edition, currentProtocol()))
        applyCapabilities();
}

void Default::applyCapabilities()
{
    QAbstractButton* const boxes[] = {ui->m_pChkDisplay, ui->m_pChkRecord,    ui->m_pChkAdvanced,  ui->m_pChkIntel,
                                      ui->m_pChkAlarm,   ui->m_pChkNetWork,   ui->m_pChkNetWork_2, ui->m_pChkNetWork_3,
                                      ui->m_pChkDevice,  ui->m_pChkSystem,    ui->m_pChkAll};
    // Reset-type mode: every flag is cleared, so choice() lists no category, and every box, the
    // check-all box included, is hidden.
    if (!m_listResetTypes.isEmpty()) {
        std::fill(std::begin(m_bFlags), std::end(m_bFlags), false);
        for (QAbstractButton* box : boxes)
            box->hide();
        return;
    }
    if (m_bFlags[Network])
        ui->m_pChkNetWork->show();
    // Here the sub-boxes follow the network flag and box alone, without the type 4 test.
    const bool radios = m_bFlags[Network] && ui->m_pChkNetWork->isChecked();
    ui->m_pChkNetWork_2->setVisible(radios);
    ui->m_pChkNetWork_3->setVisible(radios);
    const std::pair<QAbstractButton*, Category> byFlag[] = {
        {ui->m_pChkAdvanced, Event}, {ui->m_pChkIntel, Ai},          {ui->m_pChkRecord, Record},
        {ui->m_pChkDisplay, Channel}, {ui->m_pChkDevice, DeviceGroup}, {ui->m_pChkSystem, SystemGroup},
        {ui->m_pChkAlarm, Alarm},
    };
    // Same rule as in updateByDevice: a category the device does not offer is unchecked, then
    // hidden.
    for (const auto& box : byFlag) {
        if (!m_bFlags[box.second])
            box.first->setChecked(false);
        box.first->setVisible(m_bFlags[box.second]);
    }
}

int Default::validate() const
{
    // A device listing only unknown reset types leaves the list empty and so gets 82.
    if (!m_listResetTypes.isEmpty())
        return ui->m_pComCloudType->count() > 0 ? kValid : kNothingChosen;
    // The network sub-boxes do not count; the check-all box counts only in editions 34 and 53,
    // where Retranslate keeps it.
    const QAbstractButton* const groups[] = {ui->m_pChkAdvanced, ui->m_pChkAlarm,  ui->m_pChkDevice,
                                             ui->m_pChkDisplay,  ui->m_pChkNetWork, ui->m_pChkRecord,
                                             ui->m_pChkSystem,   ui->m_pChkIntel};
    for (const QAbstractButton* box : groups) {
        if (box->isChecked())
            return kValid;
    }
    if (isEdition(currentEdition(), {34, 53}) && ui->m_pChkAll->isChecked())
        return kValid;
    return kNothingChosen;
}

QByteArray Default::factoryTypeOf(int kind) const
{
    // When several device names match a kind, the last one in the list is sent; when none does, a
    // fixed name for the kind is.
    QByteArray chosen;
    for (const QByteArray& type : m_listResetTypes) {
        const bool matches = kind == KindInactive ? type.contains("inactive")
            : kind == KindRestoreDefaults         ? type.contains("restore") && type.contains("defaults")
                                                  : type.contains("factory");
        if (matches)
            chosen = type;
    }
    if (!chosen.isEmpty())
        return chosen;
    return kind == KindInactive ? QByteArray("restore_to_inactive")
        : kind == KindRestoreDefaults ? QByteArray("restore_defaults")
                                      : QByteArray("factory_defaults");
}

Default::RestoreChoice Default::choice() const
{
    RestoreChoice choice;
    // A second-class device with the advanced box checked sends 1 in the alarm byte, whatever the
    // alarm box says.
    const bool secondAdvanced = secondClass() && ui->m_pChkAdvanced->isChecked();
    unsigned char network = ui->m_pChkNetWork->isChecked() ? 1 : 0;
    // Visible sub-boxes override the plain network value: the second checked gives 2, else the
    // third gives 1, else 0.
    if (!ui->m_pChkNetWork_2->isHidden())
        network = ui->m_pChkNetWork_2->isChecked() ? 2 : ui->m_pChkNetWork_3->isChecked() ? 1 : 0;
    // 24 zero bytes, the first four then overwritten with the size in native byte order.
    choice.sdkRecord = QByteArray(kRestoreRecordSize, '\0');
    const qint32 size = kRestoreRecordSize;
    std::memcpy(choice.sdkRecord.data(), &size, sizeof size);
    const unsigned char bytes[8] = {
        ui->m_pChkDisplay->isChecked(),
        ui->m_pChkRecord->isChecked(),
        network,
        static_cast<unsigned char>(secondAdvanced ? 1 : ui->m_pChkAlarm->isChecked()),
        ui->m_pChkDevice->isChecked(),
        ui->m_pChkSystem->isChecked(),
        ui->m_pChkAdvanced->isChecked(),
        ui->m_pChkIntel->isChecked(),
    };
    std::memcpy(choice.sdkRecord.data() + 4, bytes, sizeof bytes);

    // No categories are listed in reset-type mode; factoryType stays empty when no item is
    // current, and restoreDefaults then sends nothing.
    if (!m_listResetTypes.isEmpty()) {
        choice.byFactoryType = true;
        const QVariant kind = ui->m_pComCloudType->currentData();
        if (kind.isValid())
            choice.factoryType = factoryTypeOf(kind.toInt());
        return choice;
    }
    // In Category order; ExceptNetworkParam is true only when the network box and the second
    // sub-box are both checked.
    const bool checked[CategoryCount] = {
        ui->m_pChkDisplay->isChecked(),
        ui->m_pChkRecord->isChecked(),
        ui->m_pChkAdvanced->isChecked(),
        ui->m_pChkAlarm->isChecked(),
        ui->m_pChkIntel->isChecked(),
        ui->m_pChkNetWork->isChecked(),
        ui->m_pChkNetWork->isChecked() && ui->m_pChkNetWork_2->isChecked(),
        ui->m_pChkDevice->isChecked(),
        ui->m_pChkSystem->isChecked(),
    };
    // A category the device does not offer is left out of the request rather than sent as false.
    for (int i = 0; i < CategoryCount; ++i) {
        if (m_bFlags[i])
            choice.categories.emplace_back(kCategoryKeys[i], checked[i]);
    }
    return choice;
}

// Reads only its arguments, so it can run off the GUI thread; choice carries the box states taken
// earlier.
bool Default::restoreDefaults(const PanelSession& session, const RestoreChoice& choice, QStringList* doubt)
{
    if (!session.httpRoad()) {
        // No HTTPS handshake on this road to check the key against: once a
        // record that restores every group (the one that renews the key) has
        // gone out, the device's pin is marked for renewal at the session's
        // address, whatever the library answered (a device that restarts at
        // once may never answer; the library does not tell whether the record
        // left, so a call that returns is taken as sent).
        // While the lists hold its MAC at more than one address the pin would
        // not be opened for it (which of them is the device cannot be told):
        // such a record is not sent at all.
        const bool renewsKey = ResetRangeReply::restoreRecordRenewsKey(
            reinterpret_cast<const unsigned char*>(choice.sdkRecord.constData()), choice.sdkRecord.size());
        if (renewsKey) {
            const QStringList addresses =
                DeviceInfoMng::GetInstance()->addressesInDoubt(QString::fromLatin1(session.mac), session.ip);
            if (!addresses.isEmpty()) {
                qWarning().noquote() << QStringLiteral("The restore of every group of device %1 was not sent: its "
                                                       "MAC is listed at %2.")
                                            .arg(QString::fromLatin1(session.mac),
                                                 addresses.join(QStringLiteral(", ")));
                if (doubt)
                    *doubt = addresses;
                return false;
            }
        }
        KTNetSetParamReq request;
        // Every field not set below stays zero.
        std::memset(&request, 0, sizeof request);
        request.command = kRestoreCommand;
        request.block = choice.sdkRecord.constData();
        // Any nonzero return counts as taken.
        const bool taken = KTNetSetParam(session.connectionHandle, &request) != 0;
        if (renewsKey)
            HttpClient::expectKeyRenewalOf(session.mac, session.ip.toLatin1());
        return taken;
    }
    // Reset types the program does not know are never guessed at.
    if (choice.byFactoryType && choice.factoryType.isEmpty())
        return false;
    HttpClient client;
    session.configure(&client);
    Json::Value auth;
    // authenticate fills auth with the cipher and seq written below; when it fails nothing is
    // posted.
    if (!session.authenticate(&client, &auth))
        return false;
    // Written in this key order, as the device's restore request is laid out.
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    // The body reads
    // {"version":"1.0","data":{"base_secondary_authentication":{"cipher":…,"seq":…}, then either
    // "factory_type":"restore_defaults" or one key per listed category such as "channel":true}}.
    writer.StartObject();
    writer.Key("version");
    writer.String("1.0");
    writer.Key("data");
    writer.StartObject();
    writer.Key("base_secondary_authentication");
    writer.StartObject();
    writer.Key("cipher");
    const std::string cipher = auth["cipher"].asString();
    writer.String(cipher.c_str(), rapidjson::SizeType(cipher.size()));
    writer.Key("seq");
    writer.Int(auth["seq"].asInt());
    writer.EndObject();
    if (choice.byFactoryType) {
        writer.Key("factory_type");
        writer.String(choice.factoryType.constData(), rapidjson::SizeType(choice.factoryType.size()));
    } else {
        for (const auto& category : choice.categories) {
            writer.Key(category.first);
            writer.Bool(category.second);
        }
    }
    writer.EndObject();
    writer.EndObject();
    client.postJson(session.apiBase() + "/API/Maintenance/Reset/Set" + QByteArray(text.GetString(), int(text.GetSize())));
    // The same members the request carries, in the form ResetRangeReply::renewsKey checks.
    Json::Value members(Json::objectValue);
    if (choice.byFactoryType) {
        members["factory_type"] = choice.factoryType.toStdString();
    } else {
        for (const auto& category : choice.categories)
            members[category.first] = category.second;
    }
    // Once a request that renews the key went out whole the device may come
    // back with a new key, whatever it answered: the next connection may pin it.
    if (client.lastRequestSentWhole() && ResetRangeReply::renewsKey(members))
        client.expectKeyRenewal();
    return PanelSession::succeeded(client);
}

void Default::OnAllCheck()
{
    // Sets every group, hidden ones included; when on, the third sub-box is also checked, when off
    // both are cleared. setChecked emits no clicked, so the sub-boxes' visibility does not change
    // here.
    const bool all = ui->m_pChkAll->isChecked();
    QAbstractButton* const groups[] = {ui->m_pChkDisplay, ui->m_pChkRecord,  ui->m_pChkAdvanced, ui->m_pChkIntel,
                                       ui->m_pChkNetWork, ui->m_pChkDevice,  ui->m_pChkSystem,   ui->m_pChkAlarm};
    for (QAbstractButton* box : groups)
        box->setChecked(all);
    if (all) {
        ui->m_pChkNetWork_3->setChecked(true);
    } else {
        ui->m_pChkNetWork_2->setChecked(false);
        ui->m_pChkNetWork_3->setChecked(false);
    }
}

void Default::on_m_pChkNetWork_clicked(bool checked)
{
    // setupUi connects this slot by its name to the network box's clicked signal; only a type 4
    // device shows or hides the sub-boxes here, and without a session nothing changes.
    if (!m_pSession || !deviceTypeIs4())
        return;
    ui->m_pChkNetWork_2->setVisible(checked);
    ui->m_pChkNetWork_3->setVisible(checked);
}
