#include "DeviceInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QCoreApplication>
#include <QDebug>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DevicePage.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "Ipv4.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "KeyPinStore.h"
#include "LanguageTable.h"
#include "RecordText.h"
#include "WatcherLink.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace {

// Text number of each device status code; -1 shows an empty cell.
int statusTextNumber(int code)
{
    if (code >= 0 && code <= 15)
        return code + 15;
    if (code >= 16 && code <= 19)
        return code - 16 + 121;
    if (code >= 25 && code <= 30)
        return code - 25 + 201;
    if (code >= 35 && code <= 38)
        return code - 35 + 230;
    if (code >= 48 && code <= 56)
        return code - 48 + 250;
    if (code >= 57 && code <= 69)
        return code + 206;
    static const struct { int code; int text; } kSingles[] = {
        {20, 140}, {21, 141}, {22, 162}, {23, 163}, {24, 186}, {31, 76}, {32, 225}, {33, 75},
        {34, 226}, {39, 237}, {40, 248}, {41, 247}, {42, 140}, {43, 245}, {44, 78}, {45, 249},
        {46, 77}, {47, 246}, {70, 280}, {71, 293}, {72, 293}, {73, 294}, {74, 293}, {78, 292},
        {79, 304}, {80, 307}, {81, 318}, {82, 319}, {83, 320}, {84, 323}, {85, 324}, {86, 325},
        {90, 330}, {91, 331}, {92, 332}, {93, 333}, {94, 334}, {95, 335}, {96, 336}, {97, 337},
        {87, 326}, {88, 327}, {89, 328}, {99, 340}, {100, 341}, {105, 351}, {106, 231}, {107, 352},
        {116, 364}, {117, 365}, {118, 366}, {119, 367}, {120, 368}, {110, 356},
        {121, 354}, {122, 355}, {123, 357},
    };
    for (const auto& row : kSingles) {
        if (row.code == code)
            return row.text;
    }
    return -1;
}

struct OperationSlot {
    int operation;
    int slot;
};

const OperationSlot kOperationSlots[] = {
    {OpModifyNetwork, StatusSearch}, {OpOnvifModifyNetwork, StatusSearch}, {OpOnvifQueryNetwork, StatusSearch},
    {OpUpgrade, StatusUpgrade},
    {OpExportParams, StatusImportExport}, {OpImportParams, StatusImportExport},
    {OpChangePassword, StatusPassword},
    {OpQueryStream, StatusStream}, {OpSetStream, StatusStream}, {OpSetTime, StatusStream},
    {OpSetOsd, StatusOsd}, {OpQueryOsd, StatusOsd},
    {OpRecovery, StatusRecovery}, {OpRecoveryReboot, StatusRecovery},
    {OpInitialize, StatusInitial},
    {OpReboot, StatusReboot},
    {OpCustomFactory, StatusRename},
    {OpAutoUpgrade, StatusAutoUpgrade}, {OpUpgradeSearch, StatusAutoUpgrade}, {OpAutoRestore, StatusAutoUpgrade},
    // The automatic upgrade's own activation: its column shows how it went
    // (and where the chain ends when it fails), not the page's "waiting".
    {OpAutoUpgradeActivate, StatusAutoUpgrade},
};

// The endings for a doubt about where the device is; their text names the
// address or addresses.
bool isAddressDoubt(int code)
{
    return code == DevStatusBackElsewhere || code == DevStatusMacAtSeveralAddresses
        || code == DevStatusAddressHeldByOther || code == DevStatusOtherMacAtAddress
        || code == DevStatusDeviceIdAtSeveralAddresses || code == DevStatusClaimedAtSeveralAddresses
        || code == DevStatusLoginSentFirmwareHeldBack || code == DevStatusLoginSentRestoreHeldBack
        || code == DevStatusSearchHeardTooMuch || code == DevStatusMacHeardAtSeveralAddresses
        || code == DevStatusOtherMacHeardAtAddress || code == DevStatusDeviceIdHeardAtSeveralAddresses
        || code == DevStatusOtherDeviceIdAtAddress || code == DevStatusOtherDeviceIdHeardAtAddress;
}

// The endings whose text has a place for a note of the row's own (the
// address notes, or the resolution a device kept).
bool hasNotePlace(int code)
{
    return isAddressDoubt(code) || code == DevStatusResolutionKept;
}

bool validPageKind(int kind)
{
    return kind >= 0 && kind < PageKindCount;
}

// The text of a record field up to its first NUL, read as the program
// writes names (UTF-8), or as older tools did where it is not UTF-8.
template <size_t N>
QString fieldText(const char (&field)[N])
{
    return RecordText::fromRecord(field, N);
}

constexpr int kSearchTimerIntervalMs = 10000;
// The automatic upgrade's chain after the upload, from the moment the upload
// made the pin expect the device's new key: the search takes the device back
// only within the first of these bounds, and the restore's session is opened
// (or opened again) only within the second. The restore's login (its reply
// bounded by the login time-out, its connection by the client's) then meets
// the device's new key while the renewal is still expected: after the window
// the new key would be a mismatch and the device would stay locked out.
// The search needs the wait and 61 rounds of at most one round bound each
// (315 s); the rest covers a loaded machine's late timers.
constexpr qint64 kSearchChainBoundMs = 7 * 60 * 1000;
constexpr qint64 kRestoreStartBoundMs = 8 * 60 * 1000;
constexpr qint64 kRestoreLoginAllowanceMs = 60 * 1000;
static_assert(kSearchChainBoundMs < kRestoreStartBoundMs, "the search ends before the restore's last start");
static_assert(kRestoreStartBoundMs + kRestoreLoginAllowanceMs <= KeyPinStore::kRenewalWindowMs,
              "the restore's login must come within the renewal window of the upload");
int gLoginReplyTimeoutMs = 15000;
std::atomic<int> gUpgradeStallTimeoutMs{90000};
constexpr int kSearchRoundWindowMs = 3000;
constexpr int kWatchLookIntervalMs = 500;
// A round whose end marker is late by this much past its window is over all
// the same: a library that never sends the marker must not hold the chain.
constexpr int kSearchRoundMarginMs = 2000;
std::atomic<double> gChainTimeScale{1.0};
// 0: the chain's two bounds follow gChainTimeScale.
std::atomic<double> gChainBoundScale{0.0};

} // namespace

DeviceInfo::DeviceInfo(QObject* parent)
    : QObject(parent)
    , m_callbackGuard(std::make_shared<CallbackGuard>())
{
    m_callbackGuard->device = this;
    std::memset(&m_record, 0, sizeof m_record);
    for (auto& slot : m_slots)
        slot.store(-1);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    loginUser = settings->GetDefaultUser();
    loginPassword = settings->GetDefaultPassword();
}

DeviceInfo::~DeviceInfo()
{
    // Normally nothing is left here (DeviceInfoMng waits until the device is
    // no longer in use); at process exit stop what may still run so that no
    // callback or posted event can reach the freed object.
    {
        std::lock_guard<std::mutex> lock(m_callbackGuard->mutex);
        m_callbackGuard->device = nullptr;
    }
    if (m_searchTimer) {
        m_searchTimer->stop();
        delete m_searchTimer;
        m_searchTimer = nullptr;
    }
    delete m_upgradeWatchdog;
    if (QThread* upload = m_uploadThread.exchange(nullptr)) {
        upload->requestInterruption();
        upload->wait();
        delete upload;
    }
    if (m_sessionHandle.load() || m_wrapperHandle.load())
        disconnectDevice();
    stopMultiSearch();
    if (const int update = multiUpdateHandle.exchange(0); update > 0)
        kt_stop_multi_update(update);
}

// ---- search record ---------------------------------------------------------

void DeviceInfo::setSearchRecord(const SearchDevRsp* record, bool foundByOnvif)
{
    if (!record)
        return;
    const int protocol = currentProtocol();
    auto* dst = reinterpret_cast<unsigned char*>(&m_record);
    const auto* src = reinterpret_cast<const unsigned char*>(record);
    if (protocol == 1) {
        std::memcpy(dst, src, kNetSdkSearchRecordSize);
        std::memset(dst + 452, 0, 580 - 452);
        m_record.nAnalogChnNum = m_record.cAnalogChnNum;
        ipv6Text.clear();
        if (m_record.ipv6[0] != 0) {
            QString text;
            for (int i = 0; i < 16; ++i) {
                text += QStringLiteral("%1").arg(m_record.ipv6[i], 2, 16, QLatin1Char('0'));
                if (i % 2 == 1 && i != 15)
                    text += QLatin1Char(':');
            }
            ipv6Text = text;
        }
    } else if (protocol == 0) {
        std::memcpy(dst, src, sizeof m_record);
        ipv6Text = fieldText(m_record.szIpv6);
    }
    if (foundByOnvif) {
        std::memset(dst + 282, 0, sizeof m_record - 282);
        m_record.nNetMode = 2;
        m_record.nMediaPort = 0;
    }
    m_foundByOnvif = foundByOnvif;
    {
        // Another record is another device: no job's identity carries over.
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_hasJobIdentity = false;
    }
    refreshIdentity();
}

QString DeviceInfo::versionOfRecord(const unsigned char (&record)[700])
{
    return latin1Field(reinterpret_cast<const char*>(record) + 153, sizeof record - 153);
}

void DeviceInfo::takeOnvifNetworkRecord(const KTOnvifNetworkRecord& record, SearchDevRsp* out)
{
    ipv4ToText(record.ip, out->szIp, sizeof out->szIp);
    ipv4ToText(record.mask, out->szMask, sizeof out->szMask);
    ipv4ToText(record.gateway, out->szGateway, sizeof out->szGateway);
    out->nWebPort = record.webPort;
    out->nNetMode = record.netMode;
}

QString DeviceInfo::ipText() const { return fieldText(m_record.szIp); }
QString DeviceInfo::deviceNameText() const { return fieldText(m_record.szDevName); }
QString DeviceInfo::deviceIdText() const { return fieldText(m_record.szDevId); }
QString DeviceInfo::deviceKeyText() const { return fieldText(m_record.szDevKey); }
QString DeviceInfo::serialNumber() const { return fieldText(m_record.szSerialNo); }
QString DeviceInfo::deviceType() const { return fieldText(m_record.szDevType); }
QString DeviceInfo::softwareVersion() const { return fieldText(m_record.szSoftVer); }
QString DeviceInfo::gateway() const { return fieldText(m_record.szGateway); }
QString DeviceInfo::macAddress() const { return fieldText(m_record.szMac); }
QString DeviceInfo::manufacture() const { return fieldText(m_record.szManufacturer); }
QString DeviceInfo::netmask() const { return fieldText(m_record.szMask); }

QString DeviceInfo::p2pIdText() const
{
    const char c = m_record.szP2PId[0];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum ? fieldText(m_record.szP2PId) : QString();
}

bool DeviceInfo::isActivated() const
{
    return m_record.ucNotActivated == 0;
}

int DeviceInfo::channelCount() const
{
    const int edition = currentEdition();
    if ((edition == 43 || edition == 44) && m_record.nAnalogChnNum != 0)
        return m_record.nAnalogChnNum;
    if (m_record.nSysChannelNum > 0 && m_record.nSysChannelNum < m_record.nChannelNum)
        return m_record.nSysChannelNum;
    return m_record.nChannelNum;
}

QString DeviceInfo::networkModeText() const
{
    static const int kTexts[] = {56, 57, 58, 188, 187};
    const int mode = m_record.nNetMode;
    return GetText(mode >= 0 && mode <= 4 ? kTexts[mode] : 55);
}

QString DeviceInfo::deviceDateText() const
{
    const int year = m_record.usYear;
    const int month = m_record.ucMonth;
    const int day = m_record.ucDay;
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return QString();
    return QStringLiteral("%1-%2-%3").arg(year).arg(month).arg(day);
}

QString DeviceInfo::versionMatchText() const
{
    if (targetVersion.isEmpty() || queriedVersion.isEmpty())
        return QString();
    return GetText(targetVersion == queriedVersion ? 146 : 147);
}

QString DeviceInfo::statusText(int kind) const
{
    const int code = statusOf(kind);
    if (code == DevStatusUpgrading)
        return QStringLiteral("%1%2").arg(GetText(27)).arg(upgradePercent.load());
    const int text = statusTextNumber(code);
    if (hasNotePlace(code)) {
        QString note;
        {
            std::lock_guard<std::mutex> lock(m_statusNoteMutex);
            note = m_addressNotes[kind >= 1 && kind <= StatusSlotCount ? kind : 0];
        }
        return text < 0 ? note : TextWithNote(text, note);
    }
    const QString shown = text < 0 ? QString() : GetText(text);
    if (m_hasStatusNote.load()) {
        std::lock_guard<std::mutex> lock(m_statusNoteMutex);
        if (code == m_statusNoteCode && !m_statusNote.isEmpty())
            return shown.isEmpty() ? m_statusNote : QStringLiteral("%1: %2").arg(shown, m_statusNote);
    }
    return shown;
}

QString DeviceInfo::statusAdvice(int kind) const
{
    const int code = statusOf(kind);
    // The refused login keeps its status: a search answer's "not activated"
    // is only what whoever answered claimed. The tooltip says so, as a claim,
    // and where a first password can be set.
    if (code == DevStatusLoginRefused && !isActivated())
        return GetText(358);
    return adviceOfStatus(code);
}

QString DeviceInfo::adviceOfStatus(int code)
{
    switch (code) {
    case DevStatusMacAtSeveralAddresses:
    case DevStatusOtherMacAtAddress:
    case DevStatusDeviceIdAtSeveralAddresses:
    case DevStatusMacHeardAtSeveralAddresses:
    case DevStatusOtherMacHeardAtAddress:
    case DevStatusDeviceIdHeardAtSeveralAddresses:
    case DevStatusNoMacOtherAtAddress:
    case DevStatusOtherDeviceIdAtAddress:
    case DevStatusOtherDeviceIdHeardAtAddress:
        return GetText(350);
    default:
        return QString();
    }
}

void DeviceInfo::setStatusNote(int code, const QString& note)
{
    std::lock_guard<std::mutex> lock(m_statusNoteMutex);
    m_statusNoteCode = code;
    m_statusNote = note;
    m_hasStatusNote.store(!note.isEmpty());
}

void DeviceInfo::setAddressNote(const QString& note)
{
    const int slot = slotOfOperation(m_operation.load());
    std::lock_guard<std::mutex> lock(m_statusNoteMutex);
    m_addressNotes[0] = note;
    if (slot > 0)
        m_addressNotes[slot] = note;
}

QString DeviceInfo::addressListNote(const QStringList& addresses, bool leftOut)
{
    QStringList shown = addresses.mid(0, kNotedAddresses);
    const int rest = addresses.size() - shown.size();
    if (rest > 0 || leftOut)
        shown << QStringLiteral("+%1%2").arg(rest).arg(leftOut ? QStringLiteral("\u2026") : QString());
    return shown.join(QStringLiteral(", "));
}

QStringList DeviceInfo::addressesInDoubt() const
{
    const Identity id = jobIdentity();
    return DeviceInfoMng::GetInstance()->addressesInDoubt(id.mac, id.ip);
}

bool DeviceInfo::heldBackForListedTwice(const QString& notSent)
{
    const QStringList addresses = addressesInDoubt();
    if (addresses.isEmpty())
        return false;
    const QString note = addressListNote(addresses);
    qWarning().noquote() << QStringLiteral("%1: its MAC is listed at %2.").arg(notSent.arg(jobIdentity().mac), note);
    setAddressNote(note);
    return true;
}

void DeviceInfo::dropStatusNote()
{
    if (!m_hasStatusNote.exchange(false))
        return;
    std::lock_guard<std::mutex> lock(m_statusNoteMutex);
    m_statusNote.clear();
    m_statusNoteCode = -1;
}

// ---- statuses ----------------------------------------------------------------

int DeviceInfo::textOfStatus(int code)
{
    return statusTextNumber(code);
}

int DeviceInfo::slotOfOperation(int operation)
{
    for (const OperationSlot& row : kOperationSlots) {
        if (row.operation == operation)
            return row.slot;
    }
    return 0;
}

void DeviceInfo::setStatus(int code)
{
    dropStatusNote();
    m_status.store(code);
    const int slot = slotOfOperation(m_operation.load());
    if (slot > 0)
        m_slots[slot].store(code);
}

int DeviceInfo::statusOf(int kind) const
{
    if (kind >= 1 && kind <= StatusSlotCount)
        return m_slots[kind].load();
    return m_status.load();
}

void DeviceInfo::setSlotStatus(int kind, int code)
{
    dropStatusNote();
    if (kind >= 1 && kind <= StatusSlotCount) {
        // A page's column that takes the current status takes its addresses too.
        if (hasNotePlace(code) && code == m_status.load()) {
            std::lock_guard<std::mutex> lock(m_statusNoteMutex);
            m_addressNotes[kind] = m_addressNotes[0];
        }
        m_slots[kind].store(code);
    } else {
        m_status.store(code);
    }
}

// ---- per page kind -----------------------------------------------------------

std::shared_ptr<WatcherLink> DeviceInfo::watcherLink(int pageKind) const
{
    if (!validPageKind(pageKind))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_watcherMutex);
    return m_pages[pageKind].watcher;
}

DevicePage* DeviceInfo::watcher(int pageKind) const
{
    const std::shared_ptr<WatcherLink> link = watcherLink(pageKind);
    return link ? link->page() : nullptr;
}

DevicePage* DeviceInfo::watchIfUnset(int pageKind, DevicePage* page)
{
    if (!validPageKind(pageKind))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_watcherMutex);
    std::shared_ptr<WatcherLink>& link = m_pages[pageKind].watcher;
    if (DevicePage* current = link ? link->page() : nullptr)
        return current;
    // None yet, or the page stored there is gone: its link is closed.
    link = page ? page->watcherLink() : nullptr;
    return page;
}

int DeviceInfo::checkState(int pageKind) const
{
    return validPageKind(pageKind) ? m_pages[pageKind].checkState : 0;
}

void DeviceInfo::setCheckState(int pageKind, int state)
{
    if (validPageKind(pageKind))
        m_pages[pageKind].checkState = state;
}

QModelIndex DeviceInfo::rowIndex(int pageKind) const
{
    return validPageKind(pageKind) ? m_pages[pageKind].rowIndex : QModelIndex();
}

void DeviceInfo::setRowIndex(int pageKind, const QModelIndex& index)
{
    if (validPageKind(pageKind))
        m_pages[pageKind].rowIndex = index;
}

bool DeviceInfo::reachWatcher(int pageKind, const std::function<void(DevicePage*)>& report)
{
    const std::shared_ptr<WatcherLink> link = watcherLink(pageKind);
    return link && link->reach(report);
}

void DeviceInfo::notifyWatcher(int pageKind, bool done)
{
    reachWatcher(pageKind, [this, pageKind, done](DevicePage* page) {
        // The search page's form: the done flag also decides the whole-row
        // repaint; a report that is not done leaves the device in its list.
        if (pageKind == PageSearch)
            page->onDeviceTaskDone(this, done, done);
        else
            page->onDeviceTaskDone(this, done);
    });
}

void DeviceInfo::notifyWatchers(bool done)
{
    static const int kOrder[] = {
        PageSearch, PageUpgrade, PageImportExport, PagePassword, PageExcel, PageDeviceInfo, PageExtranet,
        PageStream, PageOsd, PageRecovery, PageInitial, PageReboot, PageChangeDevice, PageAutoUpgrade,
    };
    for (int kind : kOrder)
        notifyWatcher(kind, done);
}

// ---- operation parameters ------------------------------------------------------

void DeviceInfo::setOperationParams(const QString& user, const QString& password, const QString& newPwd,
                                    const QString& confirmPwd, const QString& frameRateText,
                                    const QString& encode, const QString& resolution, int index,
                                    int bitrateLevel, int bitrate, int customBitrate)
{
    loginUser = user;
    loginPassword = password;
    newPassword = newPwd;
    confirmPassword = confirmPwd;
    // What the stream jobs send; what the device reported stays as it is.
    streamToSend.stream = index;
    streamToSend.frameRate = frameRateText;
    streamToSend.encode = encode;
    streamToSend.resolution = resolution;
    streamToSend.bitrateMode.clear();
    streamToSend.bitrateLevel = bitrateLevel;
    streamToSend.bitrate = bitrate;
    streamToSend.customBitrate = customBitrate;
    if (currentRoadIsHttp())
        return;
    static const char* const kEncodings[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};
    for (int i = 0; i < 5; ++i) {
        if (encode == QLatin1String(kEncodings[i])) {
            encodeIndex = i;
            break;
        }
    }
    bool ok = false;
    const int rate = frameRateText.toInt(&ok, 10);
    frameRate = ok ? rate : 0;
    netSdkResolutionText = resolution;
}

void DeviceInfo::setAddressParams(const QString& ip, quint16 mediaPort, quint16 webPort, const QString& gw,
                                  const QString& mask, int mode)
{
    newIp = ip.isEmpty() ? ipText() : ip;
    newMediaPort = mediaPort ? mediaPort : quint16(m_record.nMediaPort);
    newWebPort = webPort ? webPort : quint16(m_record.nWebPort);
    newGateway = gw.isEmpty() ? gateway() : gw;
    newMask = mask.isEmpty() ? netmask() : mask;
    addressMode = mode;
}

void DeviceInfo::setNetworkParams(const QString& ip, quint16 mediaPort, quint16 webPort, const QString& gw,
                                  const QString& mask, int mode, const QString& dns1, const QString& dns2)
{
    const quint16 web = webPort ? webPort : quint16(m_record.nWebPort);
    const quint16 keepWeb = newWebPort;
    setAddressParams(ip, mediaPort, webPort, gw, mask, mode);
    if (currentRoadIsHttp()) {
        multiUpdateWebPort = web;
        newWebPort = keepWeb;
    } else {
        newWebPort = web;
    }
    newDns1 = dns1.isEmpty() ? fieldText(m_record.szDns1) : dns1;
    newDns2 = dns2.isEmpty() ? fieldText(m_record.szDns2) : dns2;
}

void DeviceInfo::setIdentityBlock(const void* block1032)
{
    if (block1032)
        std::memcpy(identityBlock, block1032, sizeof identityBlock);
}

void DeviceInfo::setBoardIds(const QString& keyId, const QString& boardId)
{
    keyIdText = keyId;
    boardIdText = boardId;
}

void DeviceInfo::setOsdParams(int nameX, int nameY, int dateX, int dateY, const QString& channelName)
{
    osdNameX = nameX;
    osdNameY = nameY;
    osdDateX = dateX;
    osdDateY = dateY;
    osdChannelName = channelName;
}

void DeviceInfo::setDateTime(const QDateTime& dateTime)
{
    dateTimeToSet = dateTime;
}

void DeviceInfo::setActivationParams(const QString& ipcPassword, bool sync)
{
    // UTF-8 keeps a character outside ASCII visible to the job, which refuses
    // it; a stand-in byte ('?') would go out as a password nobody typed.
    const QByteArray bytes = ipcPassword.toUtf8();
    syncIpcPassword = std::string(bytes.constData(), strnlen(bytes.constData(), size_t(bytes.size())));
    syncPassword = sync;
}

void DeviceInfo::setFactoryResetType(int type)
{
    factoryResetType = type;
    recoveryMode = 2;
}

void DeviceInfo::setRecoveryGroups(bool display, bool recordGroup, bool advanced, bool intelligent, bool network,
                                   bool device, bool system, bool exceptNetwork, bool pairing, bool alarm, bool all)
{
    const bool groups[11] = {display, recordGroup, advanced, intelligent, network, device,
                             system, exceptNetwork, pairing, alarm, all};
    std::memcpy(restoreGroups, groups, sizeof restoreGroups);
    recoveryMode = 0;
}

void DeviceInfo::setHttpRecoveryGroups(bool ai, bool alarm, bool channel, bool device, bool network,
                                       bool recordGroup, bool system, bool event, bool exceptNetwork)
{
    const bool categories[9] = {ai, alarm, channel, device, network, recordGroup, system, event, exceptNetwork};
    std::memcpy(httpResetCategories, categories, sizeof httpResetCategories);
    recoveryMode = 1;
}

void DeviceInfo::setCustomFactoryParams(const QString& user, const QString& password, const QString& name,
                                        const QString& type)
{
    loginUser = user;
    loginPassword = password;
    // Kept as UTF-8, the one encoding of names on both roads (the device
    // API's and the network SDK's identity record).
    auto convert = [](const QString& text) {
        QString cut = text;
        const int nul = cut.indexOf(QChar(0));
        if (nul >= 0)
            cut.truncate(nul);
        const QByteArray bytes = cut.toUtf8();
        return std::string(bytes.constData(), size_t(bytes.size()));
    };
    customDeviceName = convert(name);
    customDeviceType = convert(type);
}

// ---- lifetime ------------------------------------------------------------------

void DeviceInfo::retain()
{
    m_holds.fetch_add(1);
}

void DeviceInfo::release()
{
    // Read before letting go: once the count is 0 the device may be freed.
    const bool retired = m_retired.load();
    const int left = m_holds.fetch_sub(1) - 1;
    // Off the GUI thread the owner's sweep timer, armed while a retired
    // device waits, collects it shortly.
    if (left <= 0 && retired && QThread::currentThread() == DeviceInfoMng::GetInstance()->thread())
        DeviceInfoMng::GetInstance()->scheduleCollect();
}

bool DeviceInfo::isInUse() const
{
    return m_holds.load() > 0 || m_pendingEvents.load() > 0 || m_busy.load() || m_sessionHandle.load() != 0
        || m_wrapperHandle.load() != 0 || m_loginPending.load() || upgradeHandle.load() != 0
        || multiActivateHandle.load() != 0 || multiUpdateHandle.load() != 0 || multiSearchHandle.load() != 0
        || autoActivateHandle.load() != 0 || m_uploadThread.load() != nullptr || m_searchTimerActive.load();
}

void DeviceInfo::postToDevice(DeviceInfo* device, QEvent* event)
{
    if (!device) {
        delete event;
        return;
    }
    device->m_pendingEvents.fetch_add(1);
    QCoreApplication::postEvent(device, event);
}

void DeviceInfo::handOver(std::function<void()> apply)
{
    if (QThread::currentThread() == thread()) {
        apply();
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        first = m_handOvers.empty();
        m_handOvers.push_back(std::move(apply));
    }
    // One call runs everything handed over until it comes.
    if (first)
        QMetaObject::invokeMethod(this, [this] { runHandOvers(); }, Qt::QueuedConnection);
}

void DeviceInfo::runHandOvers()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard<std::mutex> lock(m_handOverMutex);
        pending.swap(m_handOvers);
    }
    for (const std::function<void()>& apply : pending)
        apply();
}

namespace {

struct QueuedTask {
    void (*task)(void*);
    DeviceInfo* device;
    bool start;   // a job's start: it passes the gate first
};

} // namespace

void DeviceInfo::runQueuedTask(void* argument)
{
    auto* queued = static_cast<QueuedTask*>(argument);
    if (!queued->start || !queued->device->endJobInDoubt(operationOfTask(queued->task)))
        queued->task(queued->device);
    // Whatever the task started (a session, a job) marks the device busy
    // before the task returns, so the device counts as working throughout.
    queued->device->m_queuedTasks.fetch_sub(1);
    queued->device->release();
    delete queued;
}

namespace {

// A task of the device that the pool dropped (it is stopping) ends the
// device here. A job queued after its session opened leaves that session to
// close and its operation's status to end; a start that never ran leaves the
// rows its page marked "waiting". Every page waiting for the device hears
// its end.
void endDroppedTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (device->isBusy() || device->sessionHandle() || device->wrapperHandle()) {
        device->closeSessionInBackground();
        device->setStatus(DevStatusFailed);
    }
    for (int kind = StatusCurrent; kind <= StatusSlotCount; ++kind) {
        if (device->statusOf(kind) == DevStatusWaiting)
            device->setSlotStatus(kind, DevStatusFailed);
    }
    device->notifyWatchers(true);
}

} // namespace

bool DeviceInfo::submitTask(void (*task)(void*), DeviceInfo* device, bool priority)
{
    return queue(task, device, priority, true);
}

bool DeviceInfo::queueStep(void (*task)(void*), DeviceInfo* device, bool priority)
{
    return queue(task, device, priority, false);
}

bool DeviceInfo::queue(void (*task)(void*), DeviceInfo* device, bool priority, bool start)
{
    if (!task || !device)
        return false;
    device->retain();
    device->m_queuedTasks.fetch_add(1);
    // Dropped by a stopping pool (queued at its shutdown, or handed over
    // afterwards), the task gives way to the device's end, which then lets
    // go of the device as the task would have.
    const WorkTaskFunction cancel = [](void* argument) {
        auto* queued = static_cast<QueuedTask*>(argument);
        queued->task = &endDroppedTask;
        queued->start = false;
        runQueuedTask(argument);
    };
    return WorkThreadPool::instance()->submit(&runQueuedTask, new QueuedTask{task, device, start}, priority,
                                              cancel);
}

int DeviceInfo::searchTimerInterval()
{
    return scaledChainMs(kSearchTimerIntervalMs);
}

void DeviceInfo::setAutoUpgradeTimeScale(double factor)
{
    gChainTimeScale.store(factor > 0 ? factor : 1.0);
}

int DeviceInfo::scaledChainMs(int ms)
{
    return std::max(1, int(std::lround(ms * gChainTimeScale.load())));
}

int DeviceInfo::searchRoundWindow()
{
    return scaledChainMs(kSearchRoundWindowMs);
}

int DeviceInfo::watchLookInterval()
{
    return scaledChainMs(kWatchLookIntervalMs);
}

int DeviceInfo::searchRoundBound()
{
    return scaledChainMs(kSearchRoundWindowMs + kSearchRoundMarginMs);
}

void DeviceInfo::setChainBoundScale(double factor)
{
    gChainBoundScale.store(factor > 0 ? factor : 0.0);
}

static double chainBoundScale()
{
    const double own = gChainBoundScale.load();
    return own > 0 ? own : gChainTimeScale.load();
}

qint64 DeviceInfo::searchChainBound()
{
    return std::max<qint64>(1, std::llround(kSearchChainBoundMs * chainBoundScale()));
}

qint64 DeviceInfo::restoreStartBound()
{
    return std::max<qint64>(1, std::llround(kRestoreStartBoundMs * chainBoundScale()));
}

void DeviceInfo::setUpgradeStallTimeout(int ms)
{
    gUpgradeStallTimeoutMs.store(ms > 0 ? ms : 90000);
}

int DeviceInfo::upgradeStallTimeout()
{
    return gUpgradeStallTimeoutMs.load();
}

void DeviceInfo::setLoginReplyTimeout(int ms)
{
    gLoginReplyTimeoutMs = ms > 0 ? ms : 15000;
}

int DeviceInfo::loginReplyTimeout()
{
    return gLoginReplyTimeoutMs;
}

bool DeviceInfo::isSearchTimerActive() const
{
    return m_searchTimerActive.load();
}

QByteArray DeviceInfo::apiBase() const
{
    // The address of the job's identity: where the gate judged the device.
    return QByteArray(httpsSession ? "https://" : "http://") + jobIdentity().ip.toLatin1() + ':'
        + QByteArray::number(m_record.nWebPort);
}

std::unique_ptr<HttpClient> DeviceInfo::makeHttpClient() const
{
    std::unique_ptr<HttpClient> client(new HttpClient);
    client->setCookie(QByteArray::fromStdString(sessionCookie));
    client->setCsrfToken(QByteArray::fromStdString(csrfToken));
    client->setHttps(httpsSession);
    // The pin key is the job's identity's MAC, as the job passed the gate
    // with it, however the lists change while the job runs: a row whose own
    // MAC field names nothing is held to the key last seen at the address
    // the gate judged.
    const Identity id = jobIdentity();
    client->setDeviceIp(id.ip.toLatin1());
    client->setDeviceMac(id.mac.toLatin1());
    return client;
}

// ---- DeviceRef -----------------------------------------------------------------

DeviceRef::DeviceRef(DeviceInfo* device)
    : m_device(device)
{
    if (m_device)
        m_device->retain();
}

DeviceRef::DeviceRef(const DeviceRef& other)
    : DeviceRef(other.m_device)
{
}

DeviceRef& DeviceRef::operator=(const DeviceRef& other)
{
    if (other.m_device)
        other.m_device->retain();
    if (m_device)
        m_device->release();
    m_device = other.m_device;
    return *this;
}

DeviceRef::~DeviceRef()
{
    if (m_device)
        m_device->release();
}
