#ifndef DEVICEDEFS_H
#define DEVICEDEFS_H

// Numbers shared by the device objects, their event handler, the jobs and the
// pages: custom event types, result codes, device statuses, status slots,
// operation codes and page kinds.

// User event types posted through the Qt event queue; one meaning per number.
enum CustomEventType {
    ConnectResult = 1000,          // QConnectEvent: a session result
    UpgradeResult = 1001,          // QUpgradeEvent: one-by-one upgrade
    SearchFinished = 1002,         // a search page to itself
    SearchTasksDone = 1003,        // the search page to itself
    TasksDone = 1004,              // several pages to themselves
    LanguageChanged = 1005,        // broadcast
    DeviceInfoTasksDone = 1006,
    RecoveryTasksDone = 1008,
    InitialTasksDone = 1010,
    RebootTasksDone = 1012,
    ChangeDeviceTasksDone = 1014,
    ProtocolChanged = 1017,        // broadcast
    DeveloperTasksDone = 1018,
    AutoRefreshTick = 1019,        // broadcast
    ActivateResult = 1022,         // QMultiEvent
    NetworkUpdateResult = 1023,    // QMultiEvent, or QUpgradeEvent with 11008
    AutoUpgradeResult = 1024,      // QUpgradeEvent
    UpgradeSearchResult = 1025,    // QUpgradeEvent
    AutoActivateResult = 1027      // QMultiEvent
};

// Code of a QConnectEvent.
enum ConnectCode {
    ConnectOtherFailure = 2,
    ConnectClosed = 3,             // no answer: unreachable, closed unanswered, or no reply in time
    ConnectOther4 = 4,
    ConnectOpen = 101,             // connection up, or login accepted
    ConnectInputInvalid = 103,     // login input missing or invalid
    ConnectResult104 = 104,
    ConnectLoginRefused = 105,
    ConnectForcedClose = 112,
    ConnectMessage113 = 113,
    ConnectResult125 = 125,
    // Not from a library: the restore after an automatic upgrade was not
    // started, its time after the upload being over.
    ConnectRestoreOverdue = 9001,
    // Not from a library either: an SDK-wrapper login that did not go out,
    // because the device with a pinned HTTPS key did not show that key to
    // the look before the login (another key; no answer over HTTPS), or the
    // store of pinned keys could not be used ...
    ConnectKeyMismatch = 9093,
    ConnectNoHttpsAnswer = 9094,
    ConnectPinStoreUnusable = 9095,
    // ... and a login reply that could not be read (no JSON, or a status this
    // program does not know) ...
    ConnectReplyUnreadable = 9096,
    // ... or an SDK-wrapper login whose connection closed unanswered, at a
    // device that answers a request of this program right after: the device
    // closed the connection on the login (the network SDK's 112).
    ConnectClosedOnLogin = 9097
};

// Code of a QUpgradeEvent.
enum UpgradeCode {
    UpgradeFailed = 390,
    UpgradeUploaded = 391,
    UpgradePathWithoutSlash = 392,
    UpgradeFileNotOpened = 393,
    UpgradeProgress = 394,         // value: percentage
    UpgradeSdkResult395 = 395,
    UpgradeSdkResult396 = 396,
    UpgradeSdkRecord = 402,        // the network SDK passes a record
    UpgradeTokenAccepted = 764,
    UpgradeSearchTimerExpired = 11014,
    UpgradeSearchUnreadable = 11016,
    UpgradeSearchFound = 11018,
    UpgradeSearchGivenUp = 11019,
    UpgradeSearchNotYet = 11020,
    // Not from a library: the lists hold the device's MAC at more than one
    // address, and the upgrade was not sent.
    UpgradeMacInDoubt = 9002,
    // Not from a library: the upgrade failed on a reply of the device that
    // could not be read (its key, its token or the upload's answer).
    UpgradeReplyUnreadable = 9003
};

// Code of a QMultiEvent, from the "result" text of a multi-activate or
// multi-update reply.
enum MultiResultCode {
    MultiSuccess = 11000,
    MultiNotSupport = 11001,
    MultiCheckError = 11002,
    MultiKeyError = 11003,
    MultiRuleNotMet = 11004,
    MultiWeakPassword = 11005,
    MultiAlreadyActivated = 11006,
    MultiSaveFailed = 11007,
    MultiNoResponse = 11008,       // also: the reply names another device
    MultiNeedAuth = 11009,
    MultiUpdateFailed = 11010,
    MultiOther = 11011,
    MultiNeedAuthAgain = 11012,
    MultiIpcRuleNotMet = 11013
};

// Device status codes (DeviceInfo::statusText turns them into texts).
enum DeviceStatus {
    DevStatusNone = -1,
    DevStatusSessionOpen = 0,
    DevStatusSessionFailed = 1,
    DevStatusLoginInvalid = 2,
    DevStatusConnect104 = 3,
    DevStatusWaiting = 4,
    DevStatusSucceeded = 5,
    DevStatusFailed = 6,
    DevStatusUpgradeFailed = 7,
    DevStatusUpgradeFinished = 8,
    DevStatusUpgradeOther = 9,
    DevStatusPathWithoutSlash = 10,
    DevStatusFileNotOpened = 11,
    DevStatusUpgrading = 12,
    DevStatusSdkUpgrade395 = 13,
    DevStatusSdkUpgrade396 = 14,
    DevStatusTokenAccepted = 15,
    DevStatusQueryOk = 20,
    DevStatusQueryFailed = 21,
    DevStatusSdk125 = 22,
    DevStatusSdkMessage113 = 24,
    DevStatusKeyRequestFailed = 25,
    DevStatusAlreadyActivated = 26,
    DevStatusResetRangeFailed = 26,    // one text for both
    DevStatusActivationRefused = 28,
    DevStatusActivating = 30,
    DevStatusRebootFailed = 31,
    DevStatusRebootKeyFailed = 32,
    DevStatusRebootAccepted = 33,
    DevStatusRebooting = 34,
    DevStatusRenaming = 38,
    DevStatusRestoreSent = 39,
    DevStatusDeveloperQuery = 43,
    DevStatusDeveloperSet = 47,
    DevStatusMultiSuccess = 57,
    DevStatusNotSupported = 58,        // also: device id or key missing
    DevStatusMultiNoResponse = 65,
    DevStatusMultiNeedAuth = 66,
    DevStatusMultiNeedAuthAgain = 69,
    DevStatusMultiIpcRule = 70,
    DevStatusUpgradedFound = 71,
    DevStatusSearchingUpgraded = 72,
    DevStatusUpgradedNotFound = 73,
    DevStatusSearchingAgain = 74,
    DevStatusAutoUpgrading = 78,
    // The automatic upgrade's endings after its firmware went to the device's
    // address, the defaults not restored (nothing more was sent); the texts
    // say so. 81: an answer claimed the device's MAC only at another address
    // (the status's address note: that address).
    DevStatusBackElsewhere = 81,
    // Work that ends before anything was sent: the lists hold the device's
    // MAC at more than one address (the note: the addresses).
    DevStatusMacAtSeveralAddresses = 82,
    // The automatic upgrade after its firmware: an answer claimed the MAC at
    // an address at which another MAC answered during the chain, or which
    // the lists give to another device (the note: that address).
    DevStatusAddressHeldByOther = 83,
    // The automatic upgrade's activation has no preset password to give a
    // device that waits for its first one: nothing is sent.
    DevStatusNoPresetPassword = 84,
    // A job refused before its first request, nothing sent (the job gate): the
    // lists hold another MAC at the row's address (the note: those MACs) ...
    DevStatusOtherMacAtAddress = 85,
    // ... or hold the row's device ID at more than one address (the note:
    // the addresses, the row's own first). A MAC listed at more than one
    // address ends the job as DevStatusMacAtSeveralAddresses.
    DevStatusDeviceIdAtSeveralAddresses = 86,
    // The automatic upgrade after its firmware: the MAC was listed or claimed
    // at more than one address (the note: the addresses).
    DevStatusClaimedAtSeveralAddresses = 87,
    // The automatic upgrade after its firmware: the restore's login at the
    // device's address failed.
    DevStatusRestoreNotLoggedIn = 88,
    // The automatic upgrade after its firmware: the time for the restore was
    // over before its login, which was not tried.
    DevStatusRestoreTimeOver = 89,
    // Why a session did not come about (or ended), where the program knows:
    // the device refused the user name or password (network SDK result 104,
    // the wrapper's "login_failed_or_block") ...
    DevStatusLoginRefused = 90,
    // ... the device did not answer, or closed the connection unanswered ...
    DevStatusNoAnswer = 91,
    // ... the device closed the connection on the login (network SDK 112) ...
    DevStatusDeviceClosed = 92,
    // ... the login was not sent: the device did not show its pinned HTTPS
    // key, did not answer over HTTPS, or the pin store could not be used ...
    DevStatusKeyMismatch = 93,
    DevStatusNoHttpsAnswer = 94,
    DevStatusPinStoreUnusable = 95,
    // ... or the login reply could not be read.
    DevStatusLoginReplyUnreadable = 96,
    // A job refused before its first request, nothing sent (the job gate): a
    // search heard more answers than the gate can weigh, so no doubt is
    // cleared until a search completes within the bound (the note: the bound).
    DevStatusSearchHeardTooMuch = 97,
    // A job whose login went out, its change held back: between the login and
    // the change the lists came to hold the device's MAC at more than one
    // address, and a change that makes the device renew its key is not sent
    // then (the note: the addresses). 99: the firmware (the upgrade, the
    // automatic upgrade before its upload); 100: the restore of every group.
    DevStatusLoginSentFirmwareHeldBack = 99,
    DevStatusLoginSentRestoreHeldBack = 100,
    // A login was refused by a device that the login page's first-login
    // query found waiting for its first password (a search answer's "not
    // activated" is only a claim: a refused login reads as refused, 90).
    DevStatusAwaitsFirstPassword = 105,
    // A job failed on a reply of the device that could not be read (HTTP 200,
    // no JSON object) ...
    DevStatusReplyUnreadable = 106,
    // ... or the device refused a stream setting whose resolution it does not
    // offer (its own list, read after the refusal, lacks it).
    DevStatusResolutionNotOffered = 107,
    // The network SDK's stream set went out and the device took it, but not
    // its resolution, which the device does not offer: it kept its own (the
    // status note: the resolution it kept).
    DevStatusResolutionKept = 116,
    // The automatic upgrade after its firmware: the restore's login at the
    // device's address found no answer there (the device still away).
    DevStatusRestoreNoAnswer = 117,
    // As 82, 85 and 86 (nothing sent), where at least one of the addresses
    // or MACs named is known only from a search's answer that no row of the
    // lists shows.
    DevStatusMacHeardAtSeveralAddresses = 118,
    DevStatusOtherMacHeardAtAddress = 119,
    DevStatusDeviceIdHeardAtSeveralAddresses = 120,
    // A job refused before its first request, nothing sent (the job gate):
    // the row's answer names no MAC, and another device is listed or heard
    // at its address (a MAC, or another device ID): it cannot be told from
    // that device ...
    DevStatusNoMacOtherAtAddress = 121,
    // ... or the lists hold another device ID at the row's address with the
    // row's MAC (the note: those device IDs); 123 as 122, where one of them
    // is known only from a search's answer that no row shows.
    DevStatusOtherDeviceIdAtAddress = 122,
    DevStatusOtherDeviceIdHeardAtAddress = 123,
    // A change that can reach the device only by its MAC (the network SDK's
    // network change) was not sent: the row's identity names no MAC.
    DevStatusNoMacNothingSent = 110
};

// Which status DeviceInfo::statusText reads: 0 (and any value outside 1..13)
// the current status, 1..13 a status slot.
enum StatusKind {
    StatusCurrent = 0,
    StatusRename = 1,
    StatusPassword = 2,
    StatusExcel = 3,
    StatusExtranet = 4,
    StatusImportExport = 5,
    StatusInitial = 6,
    StatusOsd = 7,
    StatusReboot = 8,
    StatusRecovery = 9,
    StatusSearch = 10,
    StatusStream = 11,
    StatusUpgrade = 12,
    StatusAutoUpgrade = 13,
    StatusSlotCount = 13
};

// The operation a device is running (its operation code).
enum DeviceOperation {
    OpNone = -1,
    OpModifyNetwork = 0,
    OpUpgrade = 1,
    OpSetIdentity = 2,
    OpRestoreDefault = 3,
    OpPtzDefault = 4,
    OpExportParams = 5,
    OpImportParams = 6,
    OpEnableNtp = 7,
    OpOnvifModifyNetwork = 8,
    OpOnvifQueryNetwork = 9,
    OpQueryVersion = 10,
    OpMatchVersion = 11,
    OpChangePassword = 13,
    OpQueryStream = 14,
    OpSetStream = 15,
    OpSetTime = 16,
    OpSetOsd = 17,
    OpQueryOsd = 18,
    OpRecovery = 19,
    OpInitialize = 20,
    OpReboot = 21,
    OpRecoveryReboot = 22,
    OpCustomFactory = 23,
    OpQueryDeveloperMode = 24,
    OpSetDeveloperMode = 25,
    OpAutoUpgrade = 26,
    OpUpgradeSearch = 27,
    OpAutoRestore = 29,
    OpAutoUpgradeActivate = 30
};

// The page kind names a page to the device table and indexes a device's
// per-page fields (watcher, check state, row index).
enum PageKind {
    PageSearch = 0,
    PageUpgrade = 1,
    PageDeviceInfo = 2,
    PageImportExport = 3,
    PagePassword = 4,
    PageExcel = 5,
    PageExtranet = 6,
    PageStream = 7,
    PageOsd = 8,
    PageRecovery = 9,
    PageInitial = 10,
    PageReboot = 11,
    PageChangeDevice = 12,
    PageDeveloper = 13,
    PageAutoUpgrade = 14,
    PageKindCount = 15
};

// How a device is reached.
enum DeviceRoad {
    RoadOnvif = 0,         // ONVIF SDK connection
    RoadNetSdk = 1,        // network SDK connection
    RoadWrapper = 2        // SDK wrapper login and the JSON API
};

#endif // DEVICEDEFS_H
