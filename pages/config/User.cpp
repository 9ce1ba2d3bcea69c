/*
 * The user page: two edits checked by validate, plus static jobs for the worker pool.
 * changePassword first refuses non-ASCII text, then takes the session's road. changeOnNetSdk
 * queries every user record through callbacks into a UserList, rewrites the logged-in account's
 * record, and sends all the records back. It zeroes its copies once the records are found or sent.
 * changeOnApi reads the logged-in account, gets a transfer key, builds the secondary
 * authentication and a sealed password envelope, and posts the account back with them.
 */
#include "User.h"
#include "ui_User.h"

#include <cstring>
#include <string>
#include <vector>

#include "DeviceCrypto.h"
#include "DeviceDefs.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "LanguageTable.h"
#include "PanelSession.h"
#include "PasswordJobs.h"
#include "PasswordRules.h"
#include "ZNAppSetting.h"
#include "ZNDevice.h"

namespace {

constexpr int kUserCommand = 505;
// A header of 48 bytes, then records of 272 bytes each; the callbacks copy exactly these sizes.
constexpr int kHeaderSize = 48;
constexpr int kRecordSize = 272;

// The user record's fields (network SDK, 272 bytes).
constexpr int kShortName = 0;
// Short form: 8-byte fields, with the name matched at 0, the password at 8 and the user written at
// 16. Long form: 32-byte fields, with the password at 80 and the user at 112, read and written.
constexpr int kShortPassword = 8;
constexpr int kShortUser = 16;
constexpr int kShortWidth = 8;
// Set to 1 on the rewritten record only.
constexpr int kChangedFlag = 34;
constexpr int kLongPassword = 80;
constexpr int kLongUser = 112;
constexpr int kLongWidth = 32;

// Bit of the device information block's byte 228: the device keeps the long
// record fields.
constexpr int kLongRecordsByte = 228;
constexpr unsigned char kLongRecordsBit = 0x08;

// validate's return values, all language text numbers.
constexpr int kValid = PasswordAccepted;
constexpr int kEditEmpty = 80;
constexpr int kEditsDiffer = 81;
constexpr int kTooLong = PasswordTooLong;
constexpr int kNotAscii = RefusalText::PasswordNotAscii;

using Record = std::vector<unsigned char>;

// Filled through query.context by the two callbacks while KTNetQueryParam runs.
struct UserList {
    unsigned char header[kHeaderSize] = {};
    std::vector<Record> records;
};

void onUserListHeader(const void* data, void* context)
{
    auto* list = static_cast<UserList*>(context);
    if (list && data)
        std::memcpy(list->header, data, sizeof list->header);
}

void onUserRecord(const void* data, void* context)
{
    auto* list = static_cast<UserList*>(context);
    if (!list || !data)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Copies kRecordSize bytes from each callback's data, in the order the device reports them.
    list->records.emplace_back(bytes, bytes + kRecordSize);
}

void putField(Record& record, int offset, int width, const QByteArray& text)
{
    // Zero-fills the whole field and then copies at most width bytes. For example, "abc" in an
    // 8-byte field becomes three bytes and five zeros, and 8 bytes fill it with no terminator.
    std::memset(record.data() + offset, 0, size_t(width));
    std::memcpy(record.data() + offset, text.constData(), size_t(qMin(width, text.size())));
}

QByteArray fieldText(const Record& record, int offset, int width)
{
    const char* field = reinterpret_cast<const char*>(record.data() + offset);
    // strnlen stops at width, so a field filled to its end yields width bytes.
    return QByteArray(field, int(strnlen(field, size_t(width))));
}

void wipe(std::vector<Record>& records)
{
    // Zeroes each byte of each record; the vectors keep their sizes.
    for (Record& record : records)
        std::fill(record.begin(), record.end(), 0);
}

bool longRecords(const PanelSession& session)
{
    // For example, if byte 228 is 0x0C, then 0x0C & 0x08 is nonzero, so the long form applies.
    return (session.infoByte(kLongRecordsByte) & kLongRecordsBit) != 0;
}

// Network SDK road: the device's user list, the record of the logged-in
// account rewritten, all records sent back.
bool changeOnNetSdk(const PanelSession& session, const QString& password)
{
    UserList list;
    KTNetQueryParamReq query;
    std::memset(&query, 0, sizeof query);
    query.command = kUserCommand;
    query.headerSize = kHeaderSize;
    query.headerCallback = &onUserListHeader;
    query.recordSize = kRecordSize;
    query.recordCallback = &onUserRecord;
    query.context = &list;
    // A failed query or an empty list ends the change before anything is sent.
    if (KTNetQueryParam(session.connectionHandle, &query) == 0 || list.records.empty())
        return false;

    const bool longForm = longRecords(session);
    const QByteArray user = session.user.toLatin1();
    const QByteArray newPassword = password.toLatin1();
    // The account that is logged in, never simply the first one listed.
    Record* own = nullptr;
    for (Record& record : list.records) {
        const QByteArray name = longForm ? fieldText(record, kLongUser, kLongWidth)
                                         : fieldText(record, kShortName, kShortWidth);
        // The user is cut to the field width, because fieldText never returns more. For example, a
        // 10-character name is compared by its first 8 in the short form.
        if (name == user.left(longForm ? kLongWidth : kShortWidth)) {
            own = &record;
            break;
        }
    }
    // A password longer than the record holds is refused instead of being cut.
    if (!own || newPassword.size() > PasswordJobs::sdkPasswordCapacity(longForm)) {
        wipe(list.records);
        return false;
    }
    if (longForm) {
        putField(*own, kLongPassword, kLongWidth, newPassword);
        putField(*own, kLongUser, kLongWidth, user);
    } else {
        putField(*own, kShortPassword, kShortWidth, newPassword);
        putField(*own, kShortUser, kShortWidth, user);
    }
    (*own)[kChangedFlag] = 1;

    std::vector<unsigned char> block;
    // All records are sent back in the order they were listed, with count set to their number.
    block.reserve(list.records.size() * kRecordSize);
    for (const Record& record : list.records)
        block.insert(block.end(), record.begin(), record.end());
    wipe(list.records);
    KTNetSetParamReq set;
    std::memset(&set, 0, sizeof set);
    set.command = kUserCommand;
    set.records = block.data();
    set.count = int(list.records.size());
    const bool saved = KTNetSetParam(session.connectionHandle, &set) != 0;
    // The sent block is zeroed whatever the result.
    std::fill(block.begin(), block.end(), 0);
    return saved;
}

// The logged-in account as the device keeps it ("ADMIN" of the user list).
// False when the read fails or the list does not hold that account whole: a
// save built on anything less would change another account or wipe this
// one's settings.
bool readOwnAccount(const PanelSession& session, Json::Value* account)
{
    HttpClient client;
    session.configure(&client);
    if (!client.postJson(session.apiBase() + "/API/SystemConfig/User/Get"))
        return false;
    Json::Value admin;
    // A list whose ADMIN account has another username is refused.
    if (!PasswordJobs::readAdminAccount(client.lastResponse().toStdString(), &admin)
        || jsonString(admin, "username") != session.user.toStdString())
        return false;
    *account = admin;
    return true;
}

// Device API road: the account, the keys, then the save.
bool changeOnApi(const PanelSession& session, const QString& password)
{
    Json::Value account;
    if (!readOwnAccount(session, &account))
        return false;
    HttpClient client;
    session.configure(&client);
    TransKey key;
    if (!queryTransKey(&client, session.apiBase(), true, &key) || key.publicKey.empty())
        return false;
    Json::Value auth;
    std::string ownPublicKey;
    std::string cipher;
    if (!makeSecondaryAuthentication(session.password, key, &auth)
        || !encryptPasswordEnvelope(key.publicKey, password, &ownPublicKey, &cipher))
        return false;
    Json::Value envelope(Json::objectValue);
    envelope["cipher"] = "0" + cipher;
    envelope["peer_key"] = "0" + ownPublicKey;
    envelope["seq"] = key.publicSeq;
    account["base_enc_password"] = envelope;
    Json::Value body(Json::objectValue);
    body["data"]["base_secondary_authentication"] = auth;
    body["data"]["type"] = "SavePassword";
    // The account read from the device is sent back whole, with only base_enc_password added.
    body["data"]["user_info"]["ADMIN"] = account;
    body["version"] = "1.0";
    client.postJson(session.apiBase() + "/API/SystemConfig/User/Set"
                    + QByteArray::fromStdString(writeCompactJson(body)));
    // The result comes from PanelSession::succeeded on the client, not from postJson's return.
    return PanelSession::succeeded(client);
}

} // namespace

User::User(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::User)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("User"));
    ui->setupUi(this);
    Retranslate();
}

User::~User()
{
    // A page destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    delete ui;
}

void User::Retranslate()
{
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    ui->m_pLabNewPwd->setText(GetText(73));
    ui->m_pLabConfirmPwd->setText(GetText(74));
    // Edition 54 gives both edits the FilterEdit object name, as that edition's stream page does.
    if (ZNAppSetting::GetInstance()->GetCompany() == 54) {
        ui->m_pEdtNewPwd->setObjectName(QStringLiteral("FilterEdit"));
        ui->m_pEdtConfirmPwd->setObjectName(QStringLiteral("FilterEdit"));
    }
}

void User::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == LanguageChanged || type == ProtocolChanged)
        Retranslate();
}

int User::validate() const
{
    const QString password = ui->m_pEdtNewPwd->text();
    const QString confirm = ui->m_pEdtConfirmPwd->text();
    // The checks run in order, so the earliest failing one decides the result. For example, a
    // non-ASCII password typed the same twice yields kNotAscii even if it is also too long.
    if (password.isEmpty() || confirm.isEmpty())
        return kEditEmpty;
    if (password != confirm)
        return kEditsDiffer;
    // A password the road would cut is refused here, never sent cut.
    const bool netSdkRoad = !currentRoadIsHttp();
    if (!PasswordJobs::roadCarries(password, false))
        return kNotAscii;
    // The length check uses the current road; the ASCII check above used the device API setting
    // for both roads.
    if (!PasswordJobs::roadCarries(password, netSdkRoad))
        return kTooLong;
    // Without a session, the short record's capacity applies.
    const bool longForm = m_pSession && (m_pSession->deviceInfo[kLongRecordsByte] & kLongRecordsBit) != 0;
    if (netSdkRoad && password.size() > PasswordJobs::sdkPasswordCapacity(longForm))
        return kTooLong;
    return kValid;
}

QString User::typedPassword() const
{
    return ui->m_pEdtNewPwd->text();
}

QString User::newPasswordLabel() const
{
    return ui->m_pLabNewPwd->text();
}

int User::checkPasswordRules(const PanelSession& session, const QString& password)
{
    // Other editions accept without asking the device.
    if (session.edition != 43 && session.edition != 44)
        return PasswordAccepted;
    HttpClient client;
    session.configure(&client);
    return PasswordRules::checkOnDevice(&client, session.apiBase(), password, session.user);
}

bool User::changePassword(const PanelSession& session, const QString& password)
{
    // Passwords are ASCII: the device could store another one, but no login
    // of this program could use it afterwards.
    if (!PasswordJobs::roadCarries(password, false))
        return false;
    // The road comes from the session copy, not from the current application setting.
    return session.httpRoad() ? changeOnApi(session, password) : changeOnNetSdk(session, password);
}

void User::clearPasswords()
{
    ui->m_pEdtNewPwd->clear();
    ui->m_pEdtConfirmPwd->clear();
}
