#include "PasswordJobs.h"

#include <cstring>
#include <memory>
#include <vector>

#include "DeviceCrypto.h"
#include "DeviceInfo.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "PasswordRules.h"

namespace {

constexpr int kUserCommand = 505;
constexpr int kUserHeaderSize = 48;
constexpr int kUserRecordSize = int(sizeof(DeviceInfo::UserRecord));

// Fields of the first user record that the job writes.
constexpr int kShortPassword = 8;      // 8 bytes
constexpr int kShortConfirm = 16;      // 8 bytes
constexpr int kChangedFlag = 34;       // 1: the record carries a change
constexpr int kLongPassword = 80;      // 32 bytes
constexpr int kLongUser = 112;         // 32 bytes
constexpr int kShortWidth = 8;
constexpr int kLongWidth = 32;
constexpr int kLongPasswordFlagByte = 228;   // of the device information
constexpr unsigned char kLongPasswordFlag = 0x08;

void putField(unsigned char* record, int offset, int width, const QByteArray& bytes)
{
    std::memset(record + offset, 0, size_t(width));
    std::memcpy(record + offset, bytes.constData(), size_t(qMin(width, bytes.size())));
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, size_t(bytes.size()));
}

// Network SDK road: the device's user list, its first record rewritten and
// sent back whole.
int changeOnNetSdk(DeviceInfo* device)
{
    device->userRecords.clear();
    const int handle = device->sessionHandle();
    KTNetQueryParamReq query;
    std::memset(&query, 0, sizeof query);
    query.command = kUserCommand;
    query.headerSize = kUserHeaderSize;
    query.headerCallback = &DeviceInfo::onUserListHeader;
    query.recordSize = kUserRecordSize;
    query.recordCallback = &DeviceInfo::onUserRecord;
    query.context = device;
    if (KTNetQueryParam(handle, &query) == 0)
        return DevStatusFailed;
    // A device that lists no user has no record to change.
    if (device->userRecords.isEmpty())
        return DevStatusFailed;

    KTNetDevInfo info;
    std::memset(&info, 0, sizeof info);
    if (KTNetGetDevInfo(handle, &info, int(sizeof info)) == 0)
        return DevStatusFailed;
    const bool longForm = (reinterpret_cast<const unsigned char*>(&info)[kLongPasswordFlagByte] & kLongPasswordFlag) != 0;

    QByteArray password = device->newPassword.toLatin1();
    QByteArray confirm = device->confirmPassword.toLatin1();
    // A password the record cannot hold whole is refused, never cut.
    if (!PasswordJobs::roadCarries(device->newPassword, true)
        || password.size() > PasswordJobs::sdkPasswordCapacity(longForm)) {
        wipe(password);
        wipe(confirm);
        return PasswordRules::statusOfCode(PasswordTooLong);
    }
    // The records go back from a copy, wiped once sent.
    std::vector<DeviceInfo::UserRecord> records(device->userRecords.cbegin(), device->userRecords.cend());
    device->userRecords.clear();
    unsigned char* record = records.front().bytes;
    if (longForm) {
        putField(record, kLongPassword, kLongWidth, password);
        putField(record, kLongUser, kLongWidth, device->loginUser.toLatin1());
    } else {
        putField(record, kShortPassword, kShortWidth, password);
        putField(record, kShortConfirm, kShortWidth, confirm);
    }
    record[kChangedFlag] = 1;
    wipe(password);
    wipe(confirm);

    KTNetSetParamReq set;
    std::memset(&set, 0, sizeof set);
    set.command = kUserCommand;
    set.records = records.data();
    set.count = int(records.size());
    const int result = KTNetSetParam(handle, &set);
    for (DeviceInfo::UserRecord& r : records)
        std::memset(r.bytes, 0, sizeof r.bytes);
    return result == 1 ? DevStatusSucceeded : DevStatusFailed;
}

// The "ADMIN" account as the device keeps it; false when the read fails.
bool readAdminAccount(HttpClient* client, const QByteArray& apiBase, Json::Value* admin)
{
    return client->postJson(apiBase + "/API/SystemConfig/User/Get")
        && PasswordJobs::readAdminAccount(client->lastResponse().toStdString(), admin);
}

// JSON API road: account, rules, keys, then the save.
int changeOnApi(DeviceInfo* device)
{
    const QByteArray apiBase = device->apiBase();
    Json::Value admin;
    {
        std::unique_ptr<HttpClient> client = device->makeHttpClient();
        if (!readAdminAccount(client.get(), apiBase, &admin))
            return DevStatusFailed;
    }
    const int rules = PasswordJobs::checkPasswordRules(device);
    if (rules != PasswordAccepted)
        return PasswordRules::statusOfCode(rules);

    // The keys come over the same pinned client that sends the save, so the
    // envelope is sealed for the key of the device that was pinned.
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    TransKey key;
    if (!queryTransKey(client.get(), apiBase, true, &key))
        return DevStatusFailed;
    Json::Value auth;
    std::string ownPublicKey, cipher;
    if (!makeSecondaryAuthentication(device->loginPassword, key, &auth)
        || !encryptPasswordEnvelope(key.publicKey, device->newPassword, &ownPublicKey, &cipher))
        return DevStatusFailed;

    Json::Value envelope(Json::objectValue);
    envelope["seq"] = key.publicSeq;
    envelope["cipher"] = "0" + cipher;
    envelope["peer_key"] = "0" + ownPublicKey;
    admin["base_enc_password"] = envelope;
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    body["data"]["user_info"]["ADMIN"] = admin;
    body["data"]["type"] = "SavePassword";
    body["data"]["base_secondary_authentication"] = auth;
    const QByteArray request = apiBase + "/API/SystemConfig/User/Set" + QByteArray::fromStdString(writeCompactJson(body));
    // Only an answered request (HTTP 200) whose reply says "success" counts.
    if (!client->postJson(request))
        return DevStatusFailed;
    Json::Value reply;
    if (!parseJson(client->lastResponse().toStdString(), &reply) || jsonString(reply, "result") != "success")
        return DevStatusFailed;
    return DevStatusSucceeded;
}

} // namespace

bool PasswordJobs::readAdminAccount(const std::string& reply, Json::Value* admin)
{
    Json::Value parsed;
    if (!parseJson(reply, &parsed) || !parsed.isObject() || jsonString(parsed, "result") != "success")
        return false;
    const Json::Value& account = jsonObject(jsonObject(jsonObject(parsed, "data"), "user_info"), "ADMIN");
    if (!account.isObject() || account.empty())
        return false;
    *admin = account;
    return true;
}

int PasswordJobs::sdkPasswordCapacity(bool longForm)
{
    return longForm ? kLongWidth : kShortWidth;
}

bool PasswordJobs::roadCarries(const QString& password, bool netSdkRoad)
{
    if (!PasswordRules::isAscii(password))
        return false;
    return !netSdkRoad || password.size() <= sdkPasswordCapacity(true);
}

int PasswordJobs::checkPasswordRules(DeviceInfo* device)
{
    const int edition = currentEdition();
    if (edition != 43 && edition != 44)
        return PasswordAccepted;
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    return PasswordRules::checkOnDevice(client.get(), device->apiBase(), device->newPassword, device->loginUser);
}

void PasswordJobs::changePassword(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    device->userRecords.clear();
    const bool netSdk = !currentRoadIsHttp();
    // The records and the envelope take single bytes while every login sends
    // UTF-8: a password outside ASCII could be stored but never used to log
    // in, so it is refused before anything is asked of the device.
    HttpClient::markReplies();
    if (!roadCarries(device->newPassword, false)) {
        device->setStatus(PasswordRules::statusOfCode(PasswordSpecialNotInSet));
    } else {
        int status = netSdk ? changeOnNetSdk(device) : changeOnApi(device);
        // Failed on a reply of the device that could not be read (its
        // account, its rules, its keys or the save's answer): the row says
        // that, not that the request failed or the device refused it.
        if (status != DevStatusSucceeded && HttpClient::unreadableSinceMark())
            status = DevStatusReplyUnreadable;
        device->setStatus(status);
    }
    // The new password was for this change only.
    device->newPassword.clear();
    device->confirmPassword.clear();
    device->notifyWatcher(PagePassword, false);
    device->disconnectDevice();
}
