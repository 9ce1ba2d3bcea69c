// The device's state machine: DeviceInfo::customEvent, the inline steps, the
// callbacks that turn results from other threads into events, the upload
// slots and the search after an upgrade.
#include "DeviceInfo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include <QDebug>
#include <QThread>
#include <QTimer>

#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "DeviceJobs.h"
#include "DeviceRoad.h"
#include "Ipv4.h"
#include "MacAddress.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "NetworkChange.h"
#include "WorkThreadPool.h"
#include "httpRequest.h"

namespace {

int statusOfUpgradeCode(int code)
{
    switch (code) {
    case UpgradeFailed: return DevStatusUpgradeFailed;
    case UpgradeUploaded: return DevStatusUpgradeFinished;
    case UpgradePathWithoutSlash: return DevStatusPathWithoutSlash;
    case UpgradeFileNotOpened: return DevStatusFileNotOpened;
    case UpgradeSdkResult395: return DevStatusSdkUpgrade395;
    case UpgradeSdkResult396: return DevStatusSdkUpgrade396;
    case UpgradeMacInDoubt: return DevStatusLoginSentFirmwareHeldBack;
    case UpgradeReplyUnreadable: return DevStatusReplyUnreadable;
    default: return DevStatusUpgradeOther;
    }
}

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The text of a search answer's address when it is an IPv4 address (the
// strict reader's form is the only one it accepts); empty otherwise.
std::string canonicalAddress(const std::string& text)
{
    unsigned char parts[4];
    return parseIpv4(text.c_str(), parts) ? text : std::string();
}

} // namespace

void remoteTestCallback(int, int, void*, void*)
{
}

void DeviceInfo::reconnectTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    // The restore after an automatic upgrade logs in only while the device's
    // new key is still expected: a task that waited too long for a worker
    // (or a login tried again too often) sends nothing and ends the chain.
    const qint64 deadline = device->m_restoreDeadlineMs.load();
    if (device->operation() == OpAutoRestore && deadline > 0 && monotonicMs() > deadline) {
        qWarning().noquote() << QStringLiteral("The automatic upgrade of device %1 ends without restoring its "
                                               "defaults: the time for the restore after the upload is over.")
                                    .arg(device->jobIdentity().mac);
        device->postToSelf(new QConnectEvent(ConnectResult, ConnectRestoreOverdue));
        return;
    }
    device->connectDevice();
}

// ---- event dispatch ----------------------------------------------------------

void DeviceInfo::customEvent(QEvent* event)
{
    // Pairs with the count postToDevice takes before it posts: what the
    // posting thread wrote into the event (and before it) is visible here,
    // also to ThreadSanitizer, which cannot see the ordering inside Qt's
    // event queue.
    m_pendingEvents.load(std::memory_order_acquire);
    const int type = int(event->type());
    switch (type) {
    case ConnectResult:
    case UpgradeResult:
    case ActivateResult:
    case NetworkUpdateResult:
    case AutoUpgradeResult:
    case UpgradeSearchResult:
    case AutoActivateResult:
        // Posted through postToDevice; the device stays in use until here.
        if (m_pendingEvents.load() > 0)
            m_pendingEvents.fetch_sub(1);
        break;
    default:
        return;
    }

    switch (type) {
    case ConnectResult:
        // A late result of a connection that was closed or given up for a
        // retry must not be read as the current attempt's.
        if (const QConnectEvent* connect = asConnectEvent(event)) {
            if (isCurrentConnection(connect->connection()))
                handleConnectResult(connect->code());
        }
        break;
    case UpgradeResult:
        handleUpgradeResult(event);
        break;
    case AutoUpgradeResult:
        handleAutoUpgradeResult(event);
        break;
    case UpgradeSearchResult:
        handleUpgradeSearchResult(event);
        break;
    case ActivateResult:
        handleActivateResult(deviceEventCode(event, MultiNoResponse));
        break;
    case AutoActivateResult:
        handleAutoActivateResult(deviceEventCode(event, MultiNoResponse));
        break;
    case NetworkUpdateResult:
        handleNetworkUpdateResult(event);
        break;
    default:
        break;
    }
    if (m_retired.load() && !isInUse())
        DeviceInfoMng::GetInstance()->scheduleCollect();
}

bool DeviceInfo::isLoginCause(int status)
{
    switch (status) {
    case DevStatusLoginRefused:
    case DevStatusNoAnswer:
    case DevStatusDeviceClosed:
    case DevStatusKeyMismatch:
    case DevStatusNoHttpsAnswer:
    case DevStatusPinStoreUnusable:
    case DevStatusLoginReplyUnreadable:
        return true;
    default:
        return false;
    }
}

int DeviceInfo::statusOfConnectResult(int code)
{
    switch (code) {
    case ConnectOpen: return DevStatusSessionOpen;
    // The network SDK's 3 is a device that did not answer (or stopped
    // answering); the wrapper's "close" and a login reply that never came
    // are the same to the user.
    case ConnectClosed: return DevStatusNoAnswer;
    case ConnectInputInvalid: return DevStatusLoginInvalid;
    // The user name or password was refused: the network SDK's 104, the
    // wrapper's "login_failed_or_block".
    case ConnectResult104: return DevStatusLoginRefused;
    case ConnectLoginRefused: return DevStatusLoginRefused;
    case ConnectForcedClose: return DevStatusDeviceClosed;
    case ConnectClosedOnLogin: return DevStatusDeviceClosed;
    case ConnectMessage113: return DevStatusSdkMessage113;
    case ConnectResult125: return DevStatusSdk125;
    case ConnectRestoreOverdue: return DevStatusFailed;
    case ConnectKeyMismatch: return DevStatusKeyMismatch;
    case ConnectNoHttpsAnswer: return DevStatusNoHttpsAnswer;
    case ConnectPinStoreUnusable: return DevStatusPinStoreUnusable;
    case ConnectReplyUnreadable: return DevStatusLoginReplyUnreadable;
    default: return DevStatusSessionFailed;
    }
}

void DeviceInfo::handleConnectResult(int code)
{
    bool done = true;
    m_jobToQueue = nullptr;
    int status = statusOfConnectResult(code);
    // A search answer's "not activated" is a claim of whoever answered: a
    // refused login reads as refused, whatever the answer said.
    const int causeLook = code == ConnectOpen ? 0 : causeLookFallback.exchange(0);
    if (causeLook && !isLoginCause(status))
        status = causeLook;
    setStatus(status);
    if (code == ConnectOpen) {
        // The device accepted a login: it has its password, whatever an
        // earlier search answer said, and its row says so from now on. (The
        // activations open no session: their start posts this result itself.)
        const int op = m_operation.load();
        if (op != OpInitialize && op != OpAutoUpgradeActivate)
            m_record.ucNotActivated = 0;
        bool closeSession = true;
        runOpenStep(done, closeSession);
        if (closeSession)
            closeSessionInBackground();
        notifyWatchers(done);
        if (m_jobToQueue)
            queueStep(m_jobToQueue, this, m_jobPriority);
        m_jobToQueue = nullptr;
        return;
    } else {
        const int op = m_operation.load();
        const bool retried = code == ConnectClosed || code == ConnectClosedOnLogin || code == ConnectResult104
            || code == ConnectReplyUnreadable;
        if (retried && (op == OpAutoRestore || op == OpAutoUpgrade)) {
            const int before = loginRetryCount.fetch_add(1);
            if (before < 3) {
                setStatus(op == OpAutoRestore ? DevStatusRenaming : DevStatusTokenAccepted);
                // Nothing more of the failed connection counts; the new start
                // stops it. Reopen on a worker: the connection start may block.
                dropConnectionResults();
                queueStep(&DeviceInfo::reconnectTask, this, false);
                return;
            }
        }
        if (op == OpAutoRestore) {
            // The firmware went to the device before this login: the row says
            // that the defaults were not restored, and why (an answer that
            // named the device's address while it was still away, say).
            const bool overdue = code == ConnectRestoreOverdue;
            if (!overdue)
                qWarning().noquote() << QStringLiteral("The automatic upgrade of device %1 ends without restoring its "
                                                       "defaults: the restore's login at %2 failed (status %3).")
                                            .arg(jobIdentity().mac, ipText())
                                            .arg(statusOfConnectResult(code));
            // Nobody answered the login there (the device still away, say):
            // the row says so, as nothing more will be tried.
            const int cause = statusOfConnectResult(code);
            const bool unanswered = cause == DevStatusNoAnswer || cause == DevStatusNoHttpsAnswer;
            setStatus(overdue      ? DevStatusRestoreTimeOver
                      : unanswered ? DevStatusRestoreNoAnswer
                                   : DevStatusRestoreNotLoggedIn);
        }
        closeSessionInBackground();
    }
    notifyWatchers(done);
}

void DeviceInfo::runOpenStep(bool& done, bool& closeSession)
{
    const int op = m_operation.load();
    // The job is queued after the watchers were told of the session, so a
    // page never hears the job's report before the login's.
    auto queue = [this, op, &done, &closeSession](int status) {
        if (status >= 0)
            setStatus(status);
        m_jobToQueue = DeviceJobs::queuedJob(op, recoveryMode);
        m_jobPriority = DeviceJobs::isPriorityJob(op);
        closeSession = false;
        done = false;
    };
    switch (op) {
    case OpModifyNetwork:
        // The login that looked for why a network change failed was
        // accepted: the cause is not the login's, and nothing is changed.
        if (const int fallback = causeLookFallback.exchange(0))
            setStatus(fallback);
        else
            DeviceJobs::modifyNetwork(this);
        break;
    case OpUpgrade:
        if (DeviceJobs::startUpgrade(this)) {
            closeSession = false;
            done = false;
        } else {
            setStatus(DevStatusUpgradeFailed);
        }
        break;
    case OpRestoreDefault:
        // The pages stay locked until the restore job reports its end.
        queue(-1);
        break;
    case OpExportParams:
    case OpImportParams:
        // The page stays busy until the job has written or sent the file.
        queue(-1);
        break;
    // Jobs on the pool; the identity writes, PTZ default, time server,
    // ONVIF set and the two queries go there too, as their device round
    // trips would stall the GUI.
    case OpOnvifQueryNetwork:
    case OpQueryVersion:
    case OpSetIdentity:
    case OpPtzDefault:
    case OpEnableNtp:
    case OpOnvifModifyNetwork:
    case OpChangePassword:
    case OpQueryStream:
    case OpSetStream:
    case OpSetTime:
    case OpSetOsd:
    case OpQueryOsd:
    case OpRecovery:
    case OpInitialize:
    case OpAutoUpgradeActivate:
        queue(-1);
        break;
    case OpReboot:
    case OpRecoveryReboot:
        queue(DevStatusRebooting);
        break;
    case OpAutoRestore:
        // Logged in at the chain's address: the version answered there was
        // the device's own.
        showVersionFoundAtChainAddress();
        queue(DevStatusRenaming);
        break;
    case OpCustomFactory:
        queue(DevStatusRenaming);
        break;
    case OpQueryDeveloperMode:
        queue(DevStatusDeveloperQuery);
        break;
    case OpSetDeveloperMode:
        queue(DevStatusDeveloperSet);
        break;
    case OpAutoUpgrade:
        queue(DevStatusTokenAccepted);
        break;
    default:   // 11 and the unused codes: nothing to do
        break;
    }
}

// ---- query jobs -----------------------------------------------------------------
// The ONVIF network query (operation 9) and the version query (operation 10)
// run on the pool like every other device request: a slow device must not
// hold the GUI thread. What they read is taken on the device's thread.

void DeviceInfo::endQueryJob(std::function<void()> apply)
{
    retain();
    handOver([this, apply] {
        apply();
        closeSessionInBackground();
        notifyWatchers(true);
        release();
    });
}

void DeviceInfo::onvifQueryNetworkJob(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    KTOnvifNetworkRecord record;
    std::memset(&record, 0, sizeof record);
    record.size = 460;
    KTNetParamExReq query;
    std::memset(&query, 0, sizeof query);
    query.command = 511;
    query.data = &record;
    query.size = 460;
    const bool answered = KTOnvifQueryParamEx(device->sessionHandle(), &query) == 1;
    device->endQueryJob([device, answered, record] {
        if (answered)
            device->editRecord([&record](SearchDevRsp& held) { takeOnvifNetworkRecord(record, &held); });
        device->setStatus(answered ? DevStatusQueryOk : DevStatusQueryFailed);
    });
}

void DeviceInfo::queryVersionJob(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    unsigned char record[700];
    std::memset(record, 0, sizeof record);
    const int32_t size = 700;
    std::memcpy(record, &size, 4);
    KTNetParamExReq query;
    std::memset(&query, 0, sizeof query);
    query.command = 502;
    query.data = record;
    query.size = 700;
    const bool answered = KTNetQueryParamEx(device->sessionHandle(), &query) != 0;
    const QString version = answered ? versionOfRecord(record) : QString();
    device->endQueryJob([device, answered, version] {
        if (answered)
            device->queriedVersion = version;
        device->setStatus(answered ? DevStatusQueryOk : DevStatusQueryFailed);
    });
}

// ---- upgrade results -----------------------------------------------------------

void DeviceInfo::beginUpgradeRun()
{
    m_upgradeAbandoned = false;
}

void DeviceInfo::watchNetSdkUpgrade(bool automatic)
{
    // The result may have come (and the clean-up taken the handle) already.
    if (!upgradeHandle.load() || m_upgradeAbandoned)
        return;
    if (!m_upgradeWatchdog) {
        m_upgradeWatchdog = new QTimer(this);
        m_upgradeWatchdog->setSingleShot(true);
        connect(m_upgradeWatchdog, &QTimer::timeout, this, &DeviceInfo::onUpgradeStalled);
    }
    m_upgradeWatchAutomatic = automatic;
    m_upgradeWatchdog->start(upgradeStallTimeout());
}

void DeviceInfo::noteUpgradeReport(int code)
{
    if (!m_upgradeWatchdog || !m_upgradeWatchdog->isActive())
        return;
    if (code == UpgradeProgress)
        m_upgradeWatchdog->start(upgradeStallTimeout());
    else if (code != UpgradeTokenAccepted)
        m_upgradeWatchdog->stop();
}

void DeviceInfo::onUpgradeStalled()
{
    if (!upgradeHandle.load())
        return;
    // Ends as a failed upload would: the handler lets the session go and the
    // clean-up stops the library's upgrade, so nothing more of it is posted;
    // what it posted before is dropped from now on.
    const QUpgradeEvent failed(m_upgradeWatchAutomatic ? AutoUpgradeResult : UpgradeResult, UpgradeFailed);
    if (m_upgradeWatchAutomatic)
        handleAutoUpgradeResult(&failed);
    else
        handleUpgradeResult(&failed);
    m_upgradeAbandoned = true;
}

void DeviceInfo::handleUpgradeResult(const QEvent* event)
{
    const QUpgradeEvent* upgrade = asUpgradeEvent(event);
    if (!upgrade || m_upgradeAbandoned)
        return;
    noteUpgradeReport(upgrade->code());
    bool done = true;
    switch (upgrade->code()) {
    case UpgradeProgress:
        upgradePercent.store(upgrade->value());
        setStatus(DevStatusUpgrading);
        done = false;
        break;
    case UpgradeTokenAccepted:
        setStatus(DevStatusTokenAccepted);
        done = false;
        break;
    default:
        // The session is let go before the clean-up: a job that stores its SDK
        // upgrade handle after this sees the session gone and stops it itself.
        // (The upload marked the pin for renewal once the firmware had gone out.)
        closeSessionInBackground();
        DeviceJobs::cleanupUpgrade(this);
        setStatus(statusOfUpgradeCode(upgrade->code()));
        break;
    }
    notifyWatcher(PageUpgrade, done);
}

void DeviceInfo::handleAutoUpgradeResult(const QEvent* event)
{
    const QUpgradeEvent* upgrade = asUpgradeEvent(event);
    if (!upgrade || m_upgradeAbandoned)
        return;
    const int code = upgrade->code();
    noteUpgradeReport(code);
    switch (code) {
    case UpgradeProgress:
        autoUpgradePercent.store(upgrade->value());
        setStatus(DevStatusAutoUpgrading);
        break;
    case UpgradeTokenAccepted:
        setStatus(DevStatusTokenAccepted);
        break;
    default:
        // As for the one-by-one upgrade: session first, then the clean-up.
        closeSessionInBackground();
        DeviceJobs::cleanupAutoUpgrade(this);
        setStatus(statusOfUpgradeCode(code));
        if (code == UpgradeUploaded) {
            setOperation(OpUpgradeSearch);
            startSearchTimer();
        } else {
            // A failed upload (refused, cut off, a file that would not open,
            // a key mismatch), 395, 396 and codes this program does not know
            // start no next step: the device keeps its firmware and its
            // settings - restoring its defaults would throw away its
            // configuration, network and pairing for nothing. The device's run
            // is over, and the page (which has no poll) must hear so or it
            // would stay locked.
            notifyWatcher(PageAutoUpgrade, true);
            return;
        }
        break;
    }
    notifyWatcher(PageAutoUpgrade, false);
}

void DeviceInfo::stopMultiSearch()
{
    if (const int handle = multiSearchHandle.exchange(0))
        kt_stop_multi_search(handle);
}

void DeviceInfo::handleUpgradeSearchResult(const QEvent* event)
{
    const QUpgradeEvent* search = asUpgradeEvent(event);
    if (!search)
        return;
    const int code = search->code();
    // Only the result of the wait or of the round now running counts: a late
    // result or end marker of a round that is over, or of an earlier run, must
    // neither end the chain nor start it again.
    const bool waitOver = code == UpgradeSearchTimerExpired;
    if (!m_upgradeSearchActive.load() || unsigned(search->value()) != m_searchRound.load()
        || waitOver == m_searchRoundRunning.load())
        return;
    m_searchRoundRunning.store(false);
    // The round is over, whatever its outcome; a stopped search calls back no
    // more. A look during the wait ends by itself (endWatchRound).
    if (!m_watchRound.load())
        stopMultiSearch();
    bool done = false;
    switch (code) {
    case UpgradeSearchTimerExpired:
        setStatus(DevStatusSearchingUpgraded);
        setOperation(OpUpgradeSearch);
        // The first round follows a look of the wait that is still running.
        if (m_watchRound.load())
            m_searchAfterWatch = true;
        else
            searchAfterUpgrade();
        break;
    case UpgradeSearchFound: {
        m_upgradeSearchActive.store(false);
        std::vector<std::string> answered;
        bool leftOut = false;
        {
            std::lock_guard<std::mutex> lock(m_sightingMutex);
            answered = m_answerAddresses;
            leftOut = m_answerAddressesLeftOut;
        }
        // A search answer proves nothing: anyone can claim the device's MAC
        // with any address and version. The restore of every group (network
        // and pairing included) and its login go only to the address the
        // chain began with, only once an answer named it, and only when no
        // other answer or list entry puts the MAC or that address in doubt.
        QString note, reason;
        int doubt = sightingDoubt(answered, &note, &reason, leftOut);
        if (!doubt && !foundAfterUpgrade.load()) {
            // Claimed only elsewhere (a new address by DHCP, or a host that
            // claims the MAC): nothing goes there. The row names the address
            // as what it is, an answer's claim.
            doubt = DevStatusBackElsewhere;
            note = answered.empty() ? QString() : QString::fromStdString(answered.front());
            reason = QStringLiteral("its MAC answered only at %1, not at its address %2")
                         .arg(note, QString::fromStdString(chainAddress()));
        }
        if (doubt) {
            // The firmware went out all the same: the row's firmware cell
            // shows what the device answered at its own address, when it did
            // and no other device is heard or listed there.
            if (doubt == DevStatusClaimedAtSeveralAddresses)
                showVersionFoundAtChainAddress();
            qWarning().noquote() << QStringLiteral("The automatic upgrade of device %1 ends without restoring its "
                                                   "defaults (its firmware was sent to %3): %2.")
                                        .arg(jobIdentity().mac, reason, QString::fromStdString(chainAddress()));
            setAddressNote(note);
            setStatus(doubt);
            done = true;
            break;
        }
        // The row's firmware cell takes the version answered at the chain's
        // address once the restore has logged in there (a later run compares
        // with it): an answer that named the address while the device was
        // still away would not get that far.
        setStatus(DevStatusUpgradedFound);
        loginRetryCount.store(0);
        setOperation(OpAutoRestore);
        notifyWatcher(PageAutoUpgrade, false);
        queueStep(&DeviceInfo::reconnectTask, this, false);
        return;
    }
    case UpgradeSearchNotYet:
        setStatus(DevStatusSearchingAgain);
        searchRetryCount.fetch_add(1);
        searchAgainAfterWindow();
        break;
    default:
        m_upgradeSearchActive.store(false);
        setStatus(DevStatusUpgradedNotFound);
        done = true;
        break;
    }
    notifyWatcher(PageAutoUpgrade, done);
}

std::string DeviceInfo::chainAddress() const
{
    std::lock_guard<std::mutex> lock(m_sightingMutex);
    return m_chainAddress;
}

bool DeviceInfo::otherMacHeardAt(const QString& address) const
{
    const std::string text = address.toStdString();
    quint32 value = 0;
    std::lock_guard<std::mutex> lock(m_sightingMutex);
    if (!m_chainAddress.empty() && text == m_chainAddress)
        return m_otherMacAtChainAddress;
    return ipv4Value(address, &value) && m_otherMacAddresses.count(value) > 0;
}

int DeviceInfo::sightingDoubt(const std::vector<std::string>& answered, QString* note, QString* reason,
                              bool leftOut) const
{
    const QString home = QString::fromStdString(chainAddress());
    const QString mac = jobIdentity().mac;
    // In the order the row can be read by, whatever order the answers came
    // in: its own address first, then the others by number.
    const auto inReadingOrder = [&home](const QString& a, const QString& b) {
        if ((a == home) != (b == home))
            return a == home;
        quint32 x = 0, y = 0;
        ipv4Value(a, &x);
        ipv4Value(b, &y);
        return x < y;
    };
    // The lists hold the MAC at another address too (a second row claims it).
    QStringList listed = DeviceInfoMng::GetInstance()->addressesOfMac(mac);
    listed.removeAll(home);
    if (!listed.isEmpty()) {
        if (!home.isEmpty())
            listed.append(home);
        std::sort(listed.begin(), listed.end(), inReadingOrder);
        *note = addressListNote(listed);
        *reason = QStringLiteral("its MAC is listed at %1").arg(*note);
        return DevStatusClaimedAtSeveralAddresses;
    }
    QStringList heard;
    for (const std::string& text : answered) {
        const QString address = QString::fromStdString(text);
        if (!heard.contains(address))
            heard.append(address);
    }
    if (heard.size() > 1 || (leftOut && !heard.isEmpty())) {
        std::sort(heard.begin(), heard.end(), inReadingOrder);
        *note = addressListNote(heard, leftOut);
        *reason = QStringLiteral("its MAC answered at %1").arg(*note);
        return DevStatusClaimedAtSeveralAddresses;
    }
    // The one address it answered at is another device's: the lists give it
    // to another MAC, or another MAC answered there during the chain (the
    // device's own address taken over while it was away, or an answer
    // naming a neighbour).
    if (heard.size() == 1) {
        const QString& at = heard.front();
        const QString holder = DeviceInfoMng::GetInstance()->otherMacAtAddress(at, mac);
        if (!holder.isEmpty() || otherMacHeardAt(at)) {
            *note = at;
            *reason = holder.isEmpty()
                ? QStringLiteral("its MAC answered at %1, where another MAC answered during the chain").arg(at)
                : QStringLiteral("its MAC answered at %1, the address of the listed device %2").arg(at, holder);
            return DevStatusAddressHeldByOther;
        }
    }
    return 0;
}

void DeviceInfo::showVersionFoundAtChainAddress()
{
    if (!foundAfterUpgrade.load())
        return;
    std::string version, home;
    {
        std::lock_guard<std::mutex> lock(m_sightingMutex);
        version = m_versionFound;
        home = m_chainAddress;
    }
    // Not when another device is heard or listed at that address: its
    // answer there cannot be told apart from the device's.
    const QString address = QString::fromStdString(home);
    if (version.empty() || otherMacHeardAt(address)
        || !DeviceInfoMng::GetInstance()->otherMacAtAddress(address, jobIdentity().mac).isEmpty())
        return;
    qstrncpy(m_record.szSoftVer, version.c_str(), sizeof m_record.szSoftVer);
}

// ---- multi-device results ----------------------------------------------------

int DeviceInfo::statusOfMultiResult(int code)
{
    if (code >= MultiSuccess && code <= MultiNeedAuthAgain)
        return code - MultiSuccess + DevStatusMultiSuccess;
    if (code == MultiIpcRuleNotMet)
        return DevStatusMultiIpcRule;
    return DevStatusMultiNoResponse;
}

void DeviceInfo::handleActivateResult(int code)
{
    const int status = statusOfMultiResult(code);
    m_activationAwaiting.store(false);
    if (const int handle = multiActivateHandle.exchange(0))
        kt_stop_multi_activate(handle);
    // A device that took its first password, or says it has one, is
    // activated from now on: its row shows it before the next search.
    if (code == MultiSuccess || code == MultiAlreadyActivated)
        m_record.ucNotActivated = 0;
    setStatus(status);
    // The activation's open mark goes with its result, so the page's poll and
    // the device's owner see it finished.
    m_busy.store(false);
    notifyWatcher(PageInitial, true);
}

void DeviceInfo::handleAutoActivateResult(int code)
{
    const int status = statusOfMultiResult(code);
    // The login that follows uses the password the activation sent.
    if (code == MultiSuccess)
        loginPassword = sentActivationPassword;
    // As after the activation page's own: a device that took its first
    // password, or says it has one, is activated, and its rows say so.
    if (code == MultiSuccess || code == MultiAlreadyActivated)
        m_record.ucNotActivated = 0;
    m_activationAwaiting.store(false);
    if (const int handle = autoActivateHandle.exchange(0))
        kt_stop_multi_activate(handle);
    setStatus(status);
    if (status == DevStatusMultiSuccess || status == 63) {
        loginRetryCount.store(0);
        searchRetryCount.store(0);
        setOperation(OpAutoUpgrade);
        queueStep(&DeviceInfo::reconnectTask, this, false);
        return;
    }
    m_busy.store(false);
    notifyWatcher(PageAutoUpgrade, true);
}

void DeviceInfo::handleNetworkUpdateResult(const QEvent* event)
{
    // 1023 arrives as a QMultiEvent, or as a QUpgradeEvent (code 11008) for a
    // reply naming another device: read the code through the class it has.
    const int code = deviceEventCode(event, MultiNoResponse);
    NetworkChange::finishMultiUpdate(this, code == MultiSuccess);
    // The device's own "no response", or none in time (a reply that names
    // another device comes as an upgrade event): whether the device refuses,
    // closes or does not take a connection, a login tells (the same the
    // tables show for a login). The row stays waiting until then.
    if (code == MultiNoResponse && asMultiEvent(event)) {
        causeLookFallback.store(DevStatusMultiNoResponse);
        if (queueStep(&DeviceInfo::reconnectTask, this))
            return;
        causeLookFallback.store(0);
    }
    setStatus(NetworkChange::statusOfUpdateResult(code));
    notifyWatcher(PageSearch, true);
    notifyWatcher(PageDeviceInfo, true);
}

int DeviceInfo::multiResultCode(const std::string& result, bool activate, int curStatus)
{
    static const struct { const char* text; int code; } kCommon[] = {
        {"success", MultiSuccess}, {"not support", MultiNotSupport}, {"check error", MultiCheckError},
        {"key error", MultiKeyError}, {"rule not met", MultiRuleNotMet},
        {"weak password dictionary", MultiWeakPassword}, {"device is activated", MultiAlreadyActivated},
        {"save failed", MultiSaveFailed}, {"no response", MultiNoResponse},
    };
    for (const auto& row : kCommon) {
        if (result == row.text)
            return row.code;
    }
    if (activate) {
        if (result == "ipc rule not met")
            return MultiIpcRuleNotMet;
        return MultiOther;
    }
    if (result == "need auth")
        return curStatus == DevStatusMultiNeedAuth ? MultiNeedAuthAgain : MultiNeedAuth;
    if (result == "update failed")
        return MultiUpdateFailed;
    return MultiOther;
}

bool DeviceInfo::readMultiReply(const char* text, std::string* devId, std::string* result)
{
    Json::Value reply;
    if (!text || !parseJson(std::string(text), &reply) || !reply.isObject())
        return false;
    *devId = jsonString(reply, "dev id");
    *result = jsonString(reply, "result");
    return true;
}

void DeviceInfo::onMultiActivateResult(const char* text)
{
    deliverActivationReply(text, ActivateResult);
}

void DeviceInfo::onAutoUpgradeActivateResult(const char* text)
{
    deliverActivationReply(text, AutoActivateResult);
}

bool DeviceInfo::isJobDeviceId(const std::string& devId) const
{
    // The reply names the device the request went to: the device ID text
    // the job sent (the device's own writing), compared byte for byte, as
    // the device compared it.
    const QByteArray sent = jobIdentity().deviceIdToSend();
    return !sent.isEmpty() && devId == sent.toStdString();
}

void DeviceInfo::deliverActivationReply(const char* text, int resultEvent)
{
    std::string devId, result;
    // An unreadable reply is dropped; the activation's time limit ends it.
    if (!readMultiReply(text, &devId, &result))
        return;
    // The wrapper may answer before the start has stored its handle: the
    // start holds this lock until it has, so the reply waits instead of
    // being taken for a late one. Only the first reply of an activation counts.
    std::lock_guard<std::mutex> lock(m_activateMutex);
    if (!m_activationAwaiting.exchange(false))
        return;
    const bool mine = isJobDeviceId(devId);
    postToSelf(new QMultiEvent(resultEvent, mine ? multiResultCode(result, true, status()) : MultiNoResponse));
}

void DeviceInfo::onMultiUpdateResult(const char* text)
{
    // Replies count from the start of the update on (the handle is
    // kMultiUpdateStarting until kt_start_multi_update has returned): the
    // wrapper answers on its own threads and may be quicker than the job.
    std::string devId, result;
    if (!multiUpdateHandle.load())
        return;
    const bool readable = readMultiReply(text, &devId, &result);
    // The first reply of the update decides, unless its time limit came first.
    if (!multiUpdateAwaiting.exchange(false))
        return;
    // A reply that cannot be read ends the update at once: the device
    // answered, and no later reply of this update counts.
    if (!readable) {
        postToSelf(new QMultiEvent(NetworkUpdateResult, NetworkChange::kUpdateReplyUnreadable));
        return;
    }
    if (!isJobDeviceId(devId)) {
        postToSelf(new QUpgradeEvent(NetworkUpdateResult, MultiNoResponse));
        return;
    }
    postToSelf(new QMultiEvent(NetworkUpdateResult, multiResultCode(result, false, status())));
}

void DeviceInfo::multiActivateCallback(const char* text, void* context)
{
    if (text && context)
        static_cast<DeviceInfo*>(context)->onMultiActivateResult(text);
}

void DeviceInfo::autoActivateCallback(const char* text, void* context)
{
    if (text && context)
        static_cast<DeviceInfo*>(context)->onAutoUpgradeActivateResult(text);
}

void DeviceInfo::multiUpdateCallback(const char* text, void* context)
{
    if (text && context)
        static_cast<DeviceInfo*>(context)->onMultiUpdateResult(text);
}

// ---- record callbacks -------------------------------------------------------

void DeviceInfo::upgradeProgressCallback(int code, void* data, void* context)
{
    if (context)
        postToDevice(static_cast<DeviceInfo*>(context), new QUpgradeEvent(UpgradeResult, code, data));
}

void DeviceInfo::autoUpgradeProgressCallback(int code, void* data, void* context)
{
    if (context)
        postToDevice(static_cast<DeviceInfo*>(context), new QUpgradeEvent(AutoUpgradeResult, code, data));
}

void DeviceInfo::onStreamRecord(const void* record, void* context)
{
    if (!record || !context)
        return;
    StreamRecord copy;
    std::memcpy(copy.bytes, record, sizeof copy.bytes);
    static_cast<DeviceInfo*>(context)->streamRecords.append(copy);
}

void DeviceInfo::onOsdRecord(const void* record, void* context)
{
    if (!record || !context)
        return;
    OsdRecord copy;
    std::memcpy(copy.bytes, record, sizeof copy.bytes);
    static_cast<DeviceInfo*>(context)->osdRecords.append(copy);
}

void DeviceInfo::onUserRecord(const void* record, void* context)
{
    if (!record || !context)
        return;
    UserRecord copy;
    std::memcpy(copy.bytes, record, sizeof copy.bytes);
    static_cast<DeviceInfo*>(context)->userRecords.append(copy);
}

void DeviceInfo::onUserListHeader(const void* header, void* context)
{
    if (!header || !context)
        return;
    std::memcpy(static_cast<DeviceInfo*>(context)->userListHeader, header, 48);
}

// ---- upload thread slots -------------------------------------------------------

void DeviceInfo::finishUploadThread(int type, bool flag)
{
    bool unreadable = false;
    QThread* upload = m_uploadThread.load();
    if (upload) {
        upload->requestInterruption();
        upload->wait();
        // A device that answered the upload with a reply that could not be
        // read: the row says that, not that the upgrade failed.
        if (const auto* request = qobject_cast<httpRequest*>(upload))
            unreadable = request->replyUnreadable();
        m_uploadThread.store(nullptr);
        delete upload;
    }
    postToSelf(new QUpgradeEvent(type, flag ? UpgradeUploaded : unreadable ? UpgradeReplyUnreadable : UpgradeFailed));
}

void DeviceInfo::checkUpgradeResult(bool flag)
{
    finishUploadThread(UpgradeResult, flag);
}

void DeviceInfo::checkAutoUpgradeResult(bool flag)
{
    finishUploadThread(AutoUpgradeResult, flag);
}

// ---- search after an upgrade ---------------------------------------------------

namespace {

// The context of one network SDK search round: the device (through its
// guard, as the end call may come after the device is gone, or never) and the round.
struct SdkSearchRound {
    std::shared_ptr<DeviceInfo::CallbackGuard> guard;
    unsigned round;
    unsigned look;   // 0 for a round; a look's search goes on after the look ended on an answer
};

// The rounds whose end call has not come: the library may still call back
// with their contexts, so they stay (and stay known) until it does.
struct OpenSdkSearches {
    std::mutex mutex;
    std::unordered_set<SdkSearchRound*> rounds;
};

OpenSdkSearches& openSdkSearches()
{
    static auto* open = new OpenSdkSearches;   // never destroyed: a late end call may come at exit
    return *open;
}

SdkSearchRound* openSdkSearch(const std::shared_ptr<DeviceInfo::CallbackGuard>& guard, unsigned round,
                              unsigned look)
{
    auto* search = new SdkSearchRound{guard, round, look};
    OpenSdkSearches& open = openSdkSearches();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.rounds.insert(search);
    return search;
}

void closeSdkSearch(SdkSearchRound* search)
{
    {
        OpenSdkSearches& open = openSdkSearches();
        std::lock_guard<std::mutex> lock(open.mutex);
        open.rounds.erase(search);
    }
    delete search;
}

QUpgradeEvent* searchResultEvent(int code, unsigned round)
{
    return new QUpgradeEvent(UpgradeSearchResult, code, reinterpret_cast<const void*>(intptr_t(round)));
}

} // namespace

void DeviceInfo::armSearchTimer(int ms, bool firstWait)
{
    if (m_searchTimer) {
        m_searchTimer->stop();
        delete m_searchTimer;
        m_searchTimer = nullptr;
    }
    m_searchTimer = new QTimer;
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(ms);
    if (firstWait)
        connect(m_searchTimer, &QTimer::timeout, this, &DeviceInfo::checkAutoUpgradeSearchTimeout,
                Qt::DirectConnection);
    else
        connect(m_searchTimer, &QTimer::timeout, this, [this] {
            m_searchTimerActive.store(false);
            if (m_upgradeSearchActive.load())
                searchAfterUpgrade();
        }, Qt::DirectConnection);
    m_searchTimer->moveToThread(thread());
    m_searchTimerActive.store(true);
    m_searchTimer->start();
}

void DeviceInfo::startSearchTimer()
{
    // A new wait after a new upload: a sighting from an earlier run says
    // nothing about whether the device is back now, and neither does a
    // sighting before it went away to restart.
    foundAfterUpgrade.store(false);
    m_backSighted.store(false);
    {
        std::lock_guard<std::mutex> lock(m_sightingMutex);
        m_answerAddresses.clear();
        m_answerAddressesLeftOut = false;
        m_otherMacAddresses.clear();
        m_otherMacAtChainAddress = false;
        // The address the upgrade went to: the chain began there, and the
        // restore goes nowhere else.
        m_chainAddress = canonicalAddress(bytesField(m_record.szIp, sizeof m_record.szIp).toStdString());
    }
    m_missedAfterUpgrade.store(false);
    m_versionBeforeUpgrade = bytesField(m_record.szSoftVer, sizeof m_record.szSoftVer).toStdString();
    m_searchRound.fetch_add(1);
    m_searchRoundRunning.store(false);
    m_upgradeSearchActive.store(true);
    m_searchAfterWatch = false;
    m_waitEndsMs = monotonicMs() + searchTimerInterval();
    m_chainStartedMs = monotonicMs();
    m_restoreDeadlineMs.store(m_chainStartedMs + restoreStartBound());
    armSearchTimer(searchTimerInterval(), true);
    // The device is looked for during the wait too: a device that restarts
    // (and comes back) within the wait is missed by one of these looks, and
    // so told apart from one that never went down, whatever version it runs.
    watchWait(m_searchRound.load());
}

void DeviceInfo::watchWait(unsigned wait)
{
    // Only while this wait runs; the first round follows a look still
    // running when the wait is over (m_searchAfterWatch).
    if (!m_upgradeSearchActive.load() || m_searchRound.load() != wait || !m_searchTimerActive.load()
        || m_watchRound.load() || monotonicMs() >= m_waitEndsMs)
        return;
    {
        std::lock_guard<std::mutex> lock(m_sightingMutex);
        if (!m_backSighted.load()) {
            m_answerAddresses.clear();
            m_answerAddressesLeftOut = false;
        }
    }
    m_seenThisRound.store(false);
    m_watchStartedMs = monotonicMs();
    const unsigned look = m_watchLook.fetch_add(1) + 1;
    m_watchRound.store(true);
    if (!startUpgradeSearch(wait, look)) {
        // No look this time; the wait goes on, and so do the looks.
        m_watchRound.store(false);
        QTimer::singleShot(watchLookInterval(), this, [this, wait] { watchWait(wait); });
        return;
    }
    // A look ends by its bound at the latest, as a round does: a look whose
    // end marker never comes would otherwise hold the wait for ever.
    QTimer::singleShot(searchRoundBound(), this, [this, look] { endWatchRound(look); });
}

void DeviceInfo::endWatchRound(unsigned look)
{
    if (m_watchLook.load() != look || !m_watchRound.exchange(false))
        return;
    // A look that ended without the device's answer (its window over, or
    // its bound) missed it.
    if (!m_seenThisRound.load())
        m_missedAfterUpgrade.store(true);
    stopMultiSearch();
    if (!m_upgradeSearchActive.load())
        return;
    if (m_searchAfterWatch) {
        m_searchAfterWatch = false;
        searchAfterUpgrade();
        return;
    }
    // The next look a short while after this one began: looks that end on
    // the device's answer follow each other closely enough that a restart of
    // a second is missed by one of them. A look without the answer took its
    // whole window, and the next follows at once.
    const unsigned wait = m_searchRound.load();
    const qint64 rest = m_watchStartedMs + watchLookInterval() - monotonicMs();
    QTimer::singleShot(int(std::max<qint64>(0, rest)), this, [this, wait] { watchWait(wait); });
}

void DeviceInfo::checkAutoUpgradeSearchTimeout()
{
    if (m_searchTimer)
        m_searchTimer->stop();
    m_searchTimerActive.store(false);
    postToSelf(searchResultEvent(UpgradeSearchTimerExpired, m_searchRound.load()));
}

void DeviceInfo::searchAgainAfterWindow()
{
    // A search library that ends a round before its window (every device it
    // knows has answered) must not use up the rounds while the device is
    // still restarting: each round takes its whole window.
    const qint64 rest = m_roundStartedMs + searchRoundWindow() - monotonicMs();
    if (rest > 0)
        armSearchTimer(int(rest), false);
    else
        searchAfterUpgrade();
}

void DeviceInfo::searchAfterUpgrade()
{
    const unsigned round = m_searchRound.fetch_add(1) + 1;
    {
        std::lock_guard<std::mutex> lock(m_sightingMutex);
        if (!m_backSighted.load()) {
            m_answerAddresses.clear();
            m_answerAddressesLeftOut = false;
        }
    }
    m_seenThisRound.store(false);
    m_searchRoundRunning.store(true);
    m_roundStartedMs = monotonicMs();
    const int retryLimit = currentProtocol() != 0 ? 30 : 60;
    if (m_roundStartedMs - m_chainStartedMs > searchChainBound()) {
        postToSelf(searchResultEvent(UpgradeSearchGivenUp, round));
        return;
    }
    // Each round ends by its bound at the latest, end marker or not; whichever
    // comes second finds the round over and changes nothing.
    QTimer::singleShot(searchRoundBound(), this, [this, retryLimit, round] {
        endUpgradeSearchRound(retryLimit, round, 0);
    });
    if (!startUpgradeSearch(round))
        postToSelf(searchResultEvent(searchRetryCount.load() < retryLimit ? UpgradeSearchNotYet : UpgradeSearchGivenUp,
                                     round));
}

bool DeviceInfo::startUpgradeSearch(unsigned round, unsigned look)
{
    const bool sdkRoad = currentProtocol() != 0;
    const int edition = currentEdition();
    if (sdkRoad) {
        KTNetSearchReq request;
        std::memset(&request, 0, sizeof request);
        request.callback = &DeviceInfo::onUpgradeSdkSearchResult;
        // The search cannot be stopped: its callbacks carry their round, so
        // that a late record or end call of a round that is over counts for nothing.
        SdkSearchRound* context = openSdkSearch(m_callbackGuard, round, look);
        request.context = context;
        request.protocolType = upgradeSearchTypeCode(edition);
        if (!KTNetSearchDev(&request)) {
            closeSdkSearch(context);
            return false;
        }
        return true;
    }
    Json::Value request(Json::objectValue);
    request["delay"] = scaledChainMs(200);
    request["timeout"] = searchRoundWindow();
    if (edition == 11 || edition == 43 || edition == 44 || edition == 53)
        request["must understand"] = true;
    Json::Value manufactures(Json::arrayValue);
    if (edition == 43 || edition == 44) {
        manufactures.append("B52");
        manufactures.append("B52-2");
        manufactures.append("310");
    } else if (edition == 11) {
        manufactures.append("B25");
    } else if (edition == 53) {
        manufactures.append("B06");
    }
    if (!manufactures.empty())
        request["manufactures"] = manufactures;
    const std::string text = writeStyledJson(request);
    const int handle = kt_start_multi_search(text.c_str(), &DeviceInfo::onUpgradeSearchResult, this);
    multiSearchHandle.store(handle);
    return handle != 0;
}

void DeviceInfo::noteUpgradeSighting(const std::string& mac, const std::string& version, const std::string& ip,
                                     unsigned round, unsigned look)
{
    if ((!m_searchRoundRunning.load() && !m_watchRound.load()) || m_searchRound.load() != round)
        return;
    // An answer to a look that is over (it ended on the device's answer while
    // its search went on) tells nothing about the look running.
    if (look != 0 && (!m_watchRound.load() || m_watchLook.load() != look))
        return;
    // The row's identity against the answer's MAC, both in the one form; an
    // answer whose MAC does not read as one names no device.
    const QByteArray mine = jobIdentity().mac.toLatin1();
    if (mine.isEmpty())
        return;
    const QByteArray theirs = macOfField(QByteArray::fromStdString(mac));
    const std::string address = canonicalAddress(ip);
    std::lock_guard<std::mutex> lock(m_sightingMutex);
    if (theirs != mine) {
        // Another device answers at that address: an answer that claims the
        // device's MAC there does not make it the device's.
        if (theirs.isEmpty() || address.empty())
            return;
        quint32 value = 0;
        if (address == m_chainAddress)
            m_otherMacAtChainAddress = true;
        else if (m_otherMacAddresses.size() < size_t(kChainOtherMacAddresses)
                 && ipv4Value(QString::fromStdString(address), &value))
            m_otherMacAddresses.insert(value);
        return;
    }
    // Bounded as a search's intake is: a host that answers for the MAC from
    // ever more addresses is left out beyond the first few.
    if (!address.empty()
        && std::find(m_answerAddresses.begin(), m_answerAddresses.end(), address) == m_answerAddresses.end()) {
        if (m_answerAddresses.size() < size_t(kChainAnswerAddresses))
            m_answerAddresses.push_back(address);
        else
            m_answerAddressesLeftOut = true;
    }
    // A look has done its part once the device answered: the next one comes
    // sooner that way.
    if (!m_seenThisRound.exchange(true) && look != 0)
        QMetaObject::invokeMethod(this, [this, look] { endWatchRound(look); }, Qt::QueuedConnection);
    // A device that has not gone down yet still answers with its old
    // firmware: it is not back until a round (or a look during the wait)
    // missed it, or it reports another version than before the upload.
    const bool newVersion = !m_versionBeforeUpgrade.empty() && !version.empty() && version != m_versionBeforeUpgrade;
    if (!m_missedAfterUpgrade.load() && !newVersion)
        return;
    // An answer that names no address says nothing about where the device is.
    if (address.empty())
        return;
    m_backSighted.store(true);
    // Found only where the chain began; an answer from elsewhere ends the
    // chain with nothing sent (see the handler).
    if (address == m_chainAddress && !foundAfterUpgrade.exchange(true))
        m_versionFound = version;
}

void DeviceInfo::endUpgradeSearchRound(int retryLimit, unsigned round, unsigned look)
{
    // An end marker of a round that is over (a search this device no longer
    // waits for) tells nothing.
    if (m_searchRound.load() != round)
        return;
    // The end of a look during the wait: the GUI thread notes whether the
    // device was missed, ends the look and plans the next.
    if (look != 0) {
        QMetaObject::invokeMethod(this, [this, look] { endWatchRound(look); }, Qt::QueuedConnection);
        return;
    }
    if (!m_searchRoundRunning.load())
        return;
    if (!m_seenThisRound.load())
        m_missedAfterUpgrade.store(true);
    int code = UpgradeSearchGivenUp;
    if (m_backSighted.load())
        code = UpgradeSearchFound;
    else if (searchRetryCount.load() < retryLimit)
        code = UpgradeSearchNotYet;
    postToSelf(searchResultEvent(code, round));
}

bool DeviceInfo::readUpgradeSearchReply(const char* text, std::string* mac, std::string* version, std::string* ip)
{
    Json::Value reply;
    if (!text || !parseJson(std::string(text), &reply) || !reply.isObject())
        return false;
    *mac = jsonString(reply, "mac");
    *version = jsonString(reply, "software");
    if (ip)
        *ip = jsonString(reply, "wired ip");
    return true;
}

void DeviceInfo::onUpgradeSearchResult(const char* text, void* context)
{
    auto* device = static_cast<DeviceInfo*>(context);
    if (!device)
        return;
    // The multi-search is stopped when its round or look ends, so what it
    // delivers belongs to the round or look running.
    const unsigned round = device->m_searchRound.load();
    const unsigned look = device->m_watchRound.load() ? device->m_watchLook.load() : 0;
    if (!text) {
        device->endUpgradeSearchRound(60, round, look);
        return;
    }
    // A reply that cannot be read (from any device on the network) tells
    // nothing about this one: the round goes on.
    std::string mac, version, ip;
    if (readUpgradeSearchReply(text, &mac, &version, &ip))
        device->noteUpgradeSighting(mac, version, ip, round, look);
}

int DeviceInfo::onUpgradeSdkSearchResult(const SearchDevRsp* record, void* context)
{
    auto* search = static_cast<SdkSearchRound*>(context);
    if (!search)
        return 0;
    {
        std::lock_guard<std::mutex> lock(search->guard->mutex);
        if (DeviceInfo* device = search->guard->device) {
            if (record)
                device->noteUpgradeSighting(bytesField(record->szMac, sizeof record->szMac).toStdString(),
                                            bytesField(record->szSoftVer, sizeof record->szSoftVer).toStdString(),
                                            bytesField(record->szIp, sizeof record->szIp).toStdString(),
                                            search->round, search->look);
            else
                device->endUpgradeSearchRound(30, search->round, search->look);
        }
    }
    if (!record)
        closeSdkSearch(search);   // the end call is the search's last
    return 1;
}
