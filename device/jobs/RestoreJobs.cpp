// The restore-defaults jobs: every group (operation 3, network SDK only), the
// groups or reset categories chosen in the selection dialog (operation 19,
// recovery modes 0 and 1), the factory reset by type (operation 19, mode 2)
// and every group after the automatic upgrade (operation 29). Each goes
// over the session the device holds: the network SDK's restore parameter 521
// on a network SDK connection, the device API's reset on an API session. A
// device sent a reset renews its HTTPS key: its pin is marked for renewal as
// soon as the request has gone out, before the device counts as done.
#include "DeviceInfo.h"

#include <cstring>
#include <functional>
#include <initializer_list>

#include <QDebug>
#include <QStringList>

#include "HttpClient.h"
#include "Ipv4.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "ResetRangeReply.h"
#include "SecuredPost.h"

namespace {

// The names of the reset range flags, in the order of DeviceInfo::resetRange.
const char* const kRangeNames[11] = {
    "channel", "record", "event", "ai", "network", "except_network_param",
    "device", "system", "alarm", "secondary_authentication", "storage",
};
enum RangeFlag {
    RangeChannel, RangeRecord, RangeEvent, RangeAi, RangeNetwork, RangeExceptNetwork,
    RangeDevice, RangeSystem, RangeAlarm, RangeSecondaryAuth, RangeStorage
};

// DeviceInfo::restoreGroups: display, record, advanced, intelligent,
// network, device, system, except network, pairing, alarm, all.
enum RestoreGroup {
    GroupDisplay, GroupRecord, GroupAdvanced, GroupIntelligent, GroupNetwork, GroupDevice,
    GroupSystem, GroupExceptNetwork, GroupPairing, GroupAlarm, GroupAll
};

// DeviceInfo::httpResetCategories: ai, alarm, channel, device, network,
// record, system, event, except network.
enum ResetCategory {
    CategoryAi, CategoryAlarm, CategoryChannel, CategoryDevice, CategoryNetwork,
    CategoryRecord, CategorySystem, CategoryEvent, CategoryExceptNetwork
};

// The 24-byte record of network SDK command 521: its size, then one byte
// per group (the network byte: 0 untouched, 1 all, 2 all but the network
// settings) and zeros.
struct RestoreRecord {
    unsigned char bytes[24];
};

RestoreRecord restoreRecord(unsigned char display, unsigned char record, unsigned char network,
                            unsigned char alarm, unsigned char device, unsigned char system,
                            unsigned char advanced, unsigned char intelligent, unsigned char pairing)
{
    RestoreRecord r;
    std::memset(r.bytes, 0, sizeof r.bytes);
    const uint32_t size = sizeof r.bytes;
    std::memcpy(r.bytes, &size, 4);
    const unsigned char groups[9] = {display, record, network, alarm, device, system, advanced, intelligent, pairing};
    std::memcpy(r.bytes + 4, groups, sizeof groups);
    return r;
}

// Sends the record over the device's network SDK connection; the final
// status. That road has no HTTPS handshake to check a key against: a record
// that restores every group makes the device renew its key, and once the
// request has gone out the device's pin is marked for renewal at the row's
// address, whatever the library answered (a device that restarts at once may
// never answer; a restore of some groups keeps the key). The library tells
// only the outcome, not whether the record left: a call that returns is
// taken as sent. While the lists hold the row's MAC at more than one address,
// which of them is the device cannot be told and the pin would not be opened
// for it: such a record is not sent, and the row names the addresses and
// says that the session's login went out (the job passed the gate at its
// start; the doubt came since).
int sendRestoreRecord(DeviceInfo* device, int handle, const RestoreRecord& record)
{
    if (!handle)
        return DevStatusFailed;
    const bool renewsKey = ResetRangeReply::restoreRecordRenewsKey(record.bytes, int(sizeof record.bytes));
    if (renewsKey && device->heldBackForListedTwice(QStringLiteral("The restore of every group of device %1 was not sent")))
        return DevStatusLoginSentRestoreHeldBack;
    KTNetSetParamReq request;
    std::memset(&request, 0, sizeof request);
    request.command = 521;
    request.block = record.bytes;
    const bool taken = KTNetSetParam(handle, &request) != 0;
    if (renewsKey) {
        const DeviceInfo::Identity id = device->jobIdentity();
        HttpClient::expectKeyRenewalOf(id.mac.toLatin1(), id.ip.toLatin1());
    }
    return taken ? DevStatusSucceeded : DevStatusFailed;
}

// The factory type sent for a reset type: the last offered type that holds
// every word of the type's row, else the row's own name.
std::string factoryTypeFor(int resetType, const std::vector<std::string>& offered)
{
    struct Row {
        const char* words[2];
        const char* fallback;
    };
    static const Row kRows[3] = {
        {{"inactive", nullptr}, "restore_to_inactive"},
        {{"restore", "defaults"}, "restore_defaults"},
        {{"factory", nullptr}, "factory_defaults"},
    };
    if (resetType < 0 || resetType > 2)
        return kRows[0].fallback;
    const Row& row = kRows[resetType];
    std::string chosen = row.fallback;
    for (const std::string& type : offered) {
        bool match = true;
        for (const char* word : row.words)
            match = match && (!word || type.find(word) != std::string::npos);
        if (match)
            chosen = type;
    }
    return chosen;
}

// The device's reset range over its API session; an unparsed reply without one.
ResetRangeReply fetchResetRange(const DeviceInfo* device)
{
    if (device->sessionRoad() != RoadWrapper)
        return ResetRangeReply();
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    client->postJson(device->apiBase() + "/API/Maintenance/Reset/Range");
    return ResetRangeReply::read(client->lastResponse().toStdString());
}

// The device API's reset over the device's session: the reset range when
// the request depends on it, a key for the secondary authentication, then
// the request with the members made from the range flags. The final status.
int postReset(DeviceInfo* device, bool needsRange, const std::function<Json::Value(const bool* range)>& members)
{
    if (needsRange && !device->queryResetRange())
        return DevStatusResetRangeFailed;
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    SecuredPost reset(client.get(), device->apiBase(), device->loginPassword);
    if (!reset.authenticate())
        return DevStatusKeyRequestFailed;
    const Json::Value request = members(device->resetRange);
    device->setStatus(DevStatusRestoreSent);
    const bool restored = reset.post("/API/Maintenance/Reset/Set", request);
    // Whatever the reply: once a request that renews the key went out whole
    // the device may come back with a new key.
    if (client->lastRequestSentWhole() && ResetRangeReply::renewsKey(request))
        client->expectKeyRenewal();
    return restored ? DevStatusSucceeded : DevStatusFailed;
}

// Every group over the session the device holds: the network SDK's record
// (the pairing too when asked), or every category the device API offers
// (without a readable reset range nothing would be reset while the device
// still answered success: a failure, not a restore). The final status.
int restoreEveryGroup(DeviceInfo* device, bool pairing)
{
    switch (device->sessionRoad()) {
    case RoadNetSdk:
        return sendRestoreRecord(device, device->sessionHandle(),
                                 restoreRecord(1, 1, 1, 1, 1, 1, 1, 1, pairing ? 1 : 0));
    case RoadWrapper:
        return device->resetEveryCategory();
    default:
        return DevStatusFailed;
    }
}

// The end of every restore job: the status, the pages' rows (done: the
// report also ends the device's work on those pages), then the restore's
// own session.
void endRestore(DeviceInfo* device, unsigned session, int status, std::initializer_list<int> pageKinds,
                bool done = false)
{
    // A restore that failed on a reply of the device that could not be read
    // (its reset range, its key or the reset's answer) says so: neither that
    // the request failed nor that the device is not activated.
    const bool failure = status == DevStatusFailed || status == DevStatusResetRangeFailed
        || status == DevStatusKeyRequestFailed;
    if (failure && HttpClient::unreadableSinceMark())
        status = DevStatusReplyUnreadable;
    device->setStatus(status);
    for (int pageKind : pageKinds)
        device->notifyWatcher(pageKind, done);
    // The restore's own session only: one that a later operation opened on
    // the device stays open.
    device->disconnectSession(session);
}

} // namespace

bool DeviceInfo::queryResetRange()
{
    // A reply that cannot be read leaves no flags of an earlier one behind.
    std::fill(std::begin(resetRange), std::end(resetRange), false);
    const ResetRangeReply reply = fetchResetRange(this);
    if (!reply.parsed)
        return false;
    bool any = false;
    for (int i = 0; i < 11; ++i) {
        resetRange[i] = reply.names(kRangeNames[i]);
        any = any || resetRange[i];
    }
    return any;
}

bool DeviceInfo::queryResetTypes()
{
    // Each query starts a new list: the types of this reply, not of every reply.
    resetTypes.clear();
    const ResetRangeReply reply = fetchResetRange(this);
    if (!reply.typesListed)
        return false;
    resetTypes = reply.types;
    return true;
}

int DeviceInfo::resetEveryCategory()
{
    return postReset(this, true, [](const bool* range) {
        Json::Value members(Json::objectValue);
        static const RangeFlag kEvery[] = {
            RangeChannel, RangeRecord, RangeEvent, RangeAi, RangeNetwork, RangeDevice, RangeSystem, RangeAlarm,
        };
        for (RangeFlag flag : kEvery) {
            if (range[flag])
                members[kRangeNames[flag]] = true;
        }
        if (range[RangeExceptNetwork])
            members[kRangeNames[RangeExceptNetwork]] = false;
        if (range[RangeStorage] && !range[RangeDevice])
            members[kRangeNames[RangeStorage]] = true;
        return members;
    });
}

void DeviceInfo::restoreAllDefaults(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const unsigned session = device->sessionNumber();
    HttpClient::markReplies();
    // The full restore exists on the network SDK only: the device API's reset
    // of every category would take the network settings too and could move the
    // device off its address, so a device reached over its API fails here and
    // is left untouched.
    const int status = device->sessionRoad() == RoadNetSdk ? restoreEveryGroup(device, false) : DevStatusFailed;
    // Both pages that start this stay locked until this report ends the device's work.
    endRestore(device, session, status, {PageUpgrade, PageDeviceInfo}, true);
}

void DeviceInfo::restoreDefaults(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const unsigned session = device->sessionNumber();
    HttpClient::markReplies();
    int status = DevStatusFailed;
    const bool* groups = device->restoreGroups;
    const bool* categories = device->httpResetCategories;
    // The groups fit the network SDK's record, the categories the device
    // API: a choice made for the other road is not sent.
    const int road = device->sessionRoad();
    if (road == RoadNetSdk && device->recoveryMode == 0) {
        unsigned char network = 0;
        if (groups[GroupNetwork])
            network = groups[GroupAll] ? 1 : (groups[GroupExceptNetwork] ? 2 : 0);
        const RestoreRecord record = restoreRecord(groups[GroupDisplay], groups[GroupRecord], network,
                                                   groups[GroupAlarm], groups[GroupDevice], groups[GroupSystem],
                                                   groups[GroupAdvanced], groups[GroupIntelligent],
                                                   groups[GroupPairing]);
        status = sendRestoreRecord(device, device->m_sessionHandle.load(), record);
    } else if (road == RoadWrapper && device->recoveryMode == 1) {
        status = postReset(device, true, [categories](const bool* range) {
            const struct {
                RangeFlag flag;
                bool value;
            } kMembers[] = {
                {RangeChannel, categories[CategoryChannel]},
                {RangeRecord, categories[CategoryRecord]},
                {RangeEvent, categories[CategoryEvent]},
                {RangeAi, categories[CategoryAi]},
                {RangeNetwork, categories[CategoryNetwork]},
                {RangeExceptNetwork, categories[CategoryNetwork] ? categories[CategoryExceptNetwork] : true},
                {RangeSystem, categories[CategorySystem]},
                {RangeAlarm, categories[CategoryAlarm]},
            };
            Json::Value members(Json::objectValue);
            for (const auto& member : kMembers) {
                if (range[member.flag])
                    members[kRangeNames[member.flag]] = member.value;
            }
            // A device that has no "device" category resets it as "storage".
            if (range[RangeDevice])
                members[kRangeNames[RangeDevice]] = categories[CategoryDevice];
            else if (range[RangeStorage])
                members[kRangeNames[RangeStorage]] = categories[CategoryDevice];
            return members;
        });
    }
    endRestore(device, session, status, {PageRecovery});
}

void DeviceInfo::factoryReset(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const unsigned session = device->sessionNumber();
    HttpClient::markReplies();
    int status = DevStatusFailed;   // the network SDK has no factory reset by type
    if (device->sessionRoad() == RoadWrapper) {
        device->queryResetTypes();
        status = postReset(device, false, [device](const bool*) {
            Json::Value members(Json::objectValue);
            members["factory_type"] = factoryTypeFor(device->factoryResetType, device->resetTypes);
            return members;
        });
    }
    endRestore(device, session, status, {PageRecovery});
}

void DeviceInfo::restoreAfterUpgrade(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const unsigned session = device->sessionNumber();
    HttpClient::markReplies();
    // The lists may have come to hold the MAC at another address too since
    // the search found the device: then which of them is the device cannot
    // be told, and the restore (which renews its key) is not sent, on either
    // road. The firmware went out before: the row says so, not that nothing
    // was sent.
    int status = DevStatusClaimedAtSeveralAddresses;
    if (!device->heldBackForListedTwice(
            QStringLiteral("The automatic upgrade of device %1 ends without restoring its defaults"))) {
        status = restoreEveryGroup(device, true);
        // The record's own check for such a doubt (it named the addresses).
        if (status == DevStatusLoginSentRestoreHeldBack)
            status = DevStatusClaimedAtSeveralAddresses;
    }
    // The chain's last step on either road: the page has no poll and comes
    // back only once every device's chain reported its end.
    endRestore(device, session, status, {PageAutoUpgrade}, true);
}
