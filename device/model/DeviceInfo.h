#ifndef DEVICEINFO_H
#define DEVICEINFO_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QVector>

#include "DeviceDefs.h"
#include "DeviceIdentity.h"
#include "KTTypes.h"

class DevicePage;
class WatcherLink;
struct KTOnvifNetworkRecord;
class HttpClient;
struct SessionTeardown;
class QThread;
class QTimer;

// One found device: its search record, the state of its session, the
// parameters of the operation a page asked for, the operation code, the
// status codes the tables show and, per page kind, watcher, check state and
// row index. Lives in the GUI thread; results from other threads reach it as
// posted events (customEvent is the device's state machine).
//
// DeviceInfoMng owns every device. A device of a replaced list is destroyed
// only once nothing refers to it any more (isInUse): held references
// (retain/release, DeviceRef, tasks queued with submitTask), an open session
// or SDK handle, a pending login, an upload thread, a running search timer or
// an undelivered result event.
class DeviceInfo : public QObject
{
    Q_OBJECT
public:
    // Fixed-size SDK records kept in the record vectors.
    struct UserRecord { unsigned char bytes[272]; };
    struct StreamRecord { unsigned char bytes[132]; };
    struct OsdRecord { unsigned char bytes[1696]; };

    explicit DeviceInfo(QObject* parent = nullptr);
    ~DeviceInfo() override;

    // ---- search record --------------------------------------------------
    // Fills the record and the IPv6 text by the current protocol setting.
    void setSearchRecord(const SearchDevRsp* record, bool foundByOnvif);
    const SearchDevRsp& record() const { return m_record; }
    // The one way to change the record once it is set (jobs write results
    // back this way: network change, ONVIF query, renaming): change runs on
    // the record, on the thread that owns the device, and the row's identity
    // is computed again from what the record then holds, so that the gate
    // and every job go on reading one and the same device.
    void editRecord(const std::function<void(SearchDevRsp&)>& change);

    // Which device the row is (DeviceIdentity), kept apart from the record so
    // that any thread may read it. ownIdentity: what the record itself names
    // (a MAC field that does not read as a MAC names none); the lists'
    // index of who is where is built from it. identity: what the gate, the
    // pin key, the pages and every job read: the same, for one row's
    // identity names one device. A row without a MAC takes nothing from
    // another row (no MAC, no device ID): the gate refuses it where anything
    // else is listed or heard at its address, and alone there it is held to
    // the key last seen at that address.
    using Identity = DeviceIdentity;
    Identity ownIdentity() const;
    Identity identity() const;
    // What the running job reads: the identity the gate judged when the job
    // started (endJobInDoubt keeps it), to the job's end, whatever the lists
    // hear meanwhile or the program moves; every request, pin key and SDK
    // call of the job takes it from here. Before any job: identity().
    Identity jobIdentity() const;

    QString ipText() const;
    QString deviceNameText() const;
    QString deviceIdText() const;
    QString deviceKeyText() const;
    QString p2pIdText() const;
    QString serialNumber() const;
    QString deviceType() const;
    QString softwareVersion() const;
    QString gateway() const;
    QString macAddress() const;
    QString manufacture() const;
    QString netmask() const;
    bool isActivated() const;
    int channelCount() const;
    int mediaPort() const { return m_record.nMediaPort; }
    int webPort() const { return m_record.nWebPort; }
    QString networkModeText() const;
    QString deviceDateText() const;
    QString versionMatchText() const;
    QString statusText(int kind) const;
    // What the user can do about the status of that kind, where the status
    // alone does not say it (a job the gate ended, nothing sent), or, for a
    // refused login of a row whose search answer said that the device waits
    // for its first password, that claim and where such a password can be
    // set; empty otherwise. Shown with the status's whole text (the tooltip).
    QString statusAdvice(int kind) const;
    // The advice that the status alone gives (the rows' search answers
    // aside), for the tables and the login page's label.
    static QString adviceOfStatus(int code);

    // ---- statuses -----------------------------------------------------------
    // Current status := code, and the slot of the current operation := code.
    void setStatus(int code);
    int status() const { return m_status.load(); }
    // StatusKind 1..13 a slot, any other value the current status.
    int statusOf(int kind) const;
    // Pages write "waiting" straight into the slot their column shows.
    void setSlotStatus(int kind, int code);
    // A word on why the device ended with code (the device that kept it from
    // its change, say): statusText shows it after the status's own text
    // while the status shown is still code. Any later status drops it.
    void setStatusNote(int code, const QString& note);
    // The address or addresses that the endings for a doubt about where the
    // device is (statuses 81 to 83 and 87) name in their text, for the slot
    // of the current operation and the current status; set before the
    // status. A slot keeps it while it shows one of them, whatever other
    // statuses the device takes meanwhile. The resolution a device kept from
    // a stream set (DevStatusResolutionKept) is such a note too.
    void setAddressNote(const QString& note);
    // The note for a list of addresses: the first few in the order given,
    // then "+n" for the rest (and a trailing ellipsis when leftOut says that
    // more answered than were kept), so that a flood of answers cannot make
    // a row's text grow without bound.
    static QString addressListNote(const QStringList& addresses, bool leftOut = false);
    // How many addresses such a note names before its "+n".
    static constexpr int kNotedAddresses = 5;
    // The addresses at which the chain after an upgrade keeps the answers
    // for the device's MAC (answers from further addresses are noted as left
    // out), and the addresses of answers with other MACs it keeps.
    static constexpr int kChainAnswerAddresses = 16;
    static constexpr int kChainOtherMacAddresses = 1024;
    // The addresses at which the lists hold the device's MAC, its own address
    // first, when they hold it at more than one (a doubt: the work that would
    // renew its key sends nothing); empty otherwise.
    QStringList addressesInDoubt() const;
    // Work that would renew the device's key, held back while the lists hold
    // its MAC at more than one address (addressesInDoubt): true then, with
    // the addresses kept as the row's note and a warning that begins with
    // what was not sent (its %1 the device's MAC); false otherwise.
    bool heldBackForListedTwice(const QString& notSent);
    // The slot that an operation's statuses go to; 0 for none.
    static int slotOfOperation(int operation);
    // The status a session result (a ConnectCode) leaves: where the program
    // knows why a login failed, a status that says so.
    static int statusOfConnectResult(int code);
    // Whether a status names why a login did not come about (90 to 96).
    static bool isLoginCause(int status);
    // The language text a status shows; -1 for none (an empty cell).
    static int textOfStatus(int code);

    int operation() const { return m_operation.load(); }
    void setOperation(int operation) { m_operation.store(operation); }

    // ---- per page kind --------------------------------------------------
    // The watcher of a page kind while that page exists, else null. For
    // comparisons only: a report goes through notifyWatcher or reachWatcher.
    DevicePage* watcher(int pageKind) const;
    // Stores page as the watcher of its kind when there is none yet (or the
    // page stored there has been deleted); a living watcher is never
    // replaced. Returns the watcher in place. The device keeps the page's
    // link (DevicePage::watcherLink): a deleted page is never reached.
    DevicePage* watchIfUnset(int pageKind, DevicePage* page);
    int checkState(int pageKind) const;
    void setCheckState(int pageKind, int state);
    QModelIndex rowIndex(int pageKind) const;
    void setRowIndex(int pageKind, const QModelIndex& index);
    int httpsCheckState() const { return m_httpsCheckState; }
    void setHttpsCheckState(int state) { m_httpsCheckState = state; }

    // ---- operation parameters (GUI thread, before the task is queued) ---
    void setOperationParams(const QString& user, const QString& password,
                            const QString& newPassword, const QString& confirmPassword,
                            const QString& frameRate, const QString& encode, const QString& resolution,
                            int streamIndex, int bitrateLevel, int bitrate, int customBitrate);
    void setNetworkParams(const QString& ip, quint16 mediaPort, quint16 webPort,
                          const QString& gateway, const QString& mask, int mode,
                          const QString& dns1, const QString& dns2);
    void setAddressParams(const QString& ip, quint16 mediaPort, quint16 webPort,
                          const QString& gateway, const QString& mask, int mode);
    void setIdentityBlock(const void* block1032);
    void setBoardIds(const QString& keyId, const QString& boardId);
    void setOsdParams(int nameX, int nameY, int dateX, int dateY, const QString& channelName);
    void setDateTime(const QDateTime& dateTime);
    void setActivationParams(const QString& ipcPassword, bool syncPassword);
    void setFactoryResetType(int type);
    void setRecoveryGroups(bool display, bool record, bool advanced, bool intelligent, bool network,
                           bool device, bool system, bool exceptNetwork, bool pairing, bool alarm, bool all);
    void setHttpRecoveryGroups(bool ai, bool alarm, bool channel, bool device, bool network,
                               bool record, bool system, bool event, bool exceptNetwork);
    void setCustomFactoryParams(const QString& user, const QString& password,
                                const QString& name, const QString& type);

    // ---- operation tasks (pool task functions; the argument is the device) --
    static void modifyNetworkTask(void* device);
    static void upgradeTask(void* device);
    static void setIdentityTask(void* device);
    static void restoreAllDefaultsTask(void* device);
    static void ptzDefaultTask(void* device);
    static void exportParamsTask(void* device);
    static void importParamsTask(void* device);
    static void enableNtpTask(void* device);
    static void onvifModifyNetworkTask(void* device);
    static void onvifQueryNetworkTask(void* device);
    static void queryVersionTask(void* device);
    static void matchVersionTask(void* device);
    static void changePasswordTask(void* device);
    static void queryStreamTask(void* device);
    static void setStreamTask(void* device);
    static void setTimeTask(void* device);
    static void setOsdTask(void* device);
    static void queryOsdTask(void* device);
    static void restoreDefaultsTask(void* device);
    static void factoryResetTask(void* device);
    static void initializeTask(void* device);
    static void rebootTask(void* device);
    static void recoveryRebootTask(void* device);
    static void customFactoryTask(void* device);
    static void queryDeveloperModeTask(void* device);
    static void setDeveloperModeTask(void* device);
    static void autoUpgradeTask(void* device);
    static void autoUpgradeActivateTask(void* device);
    // Parameter files (ParamFileJobs.cpp): the jobs the event handler queues
    // once the session is open. The export fetches the parameters and hands
    // them to the GUI thread, which asks for the file and writes it.
    static void exportParams(void* device);
    static void importParams(void* device);
    // The ONVIF network query (op 9) and the version query (op 10) over the
    // session held; the handler queues them once the session is open.
    static void onvifQueryNetworkJob(void* device);
    static void queryVersionJob(void* device);
    // Opens the session of the operation already set (the handler's next step).
    static void reconnectTask(void* device);
    // After an SDK-wrapper login closed unanswered: whether the device
    // answers at all tells a closed login from no answer.
    static void closedLoginTask(void* device);

    // The gate every job passes before its first request: while the lists
    // leave in doubt which host the device is (DeviceInfoMng::doubtAbout),
    // the job ends here with nothing sent: the status of the operation it was
    // to run (OpNone: none known) and every status that shows it waiting
    // take the doubt's status and note, and every watching page is told it
    // is done. True when it ended the job.
    bool endJobInDoubt(int operation);
    // The operation a job's task starts; OpNone for another function.
    static int operationOfTask(void (*task)(void*));

    // ---- jobs of activation, reboot and restore (queued by the handler) ----
    // Multi-activate of the activation page (op 20) and of the automatic
    // upgrade (op 30); results come back as 1022 and 1027.
    static void activateDevice(void* device);
    static void activateForAutoUpgrade(void* device);
    // Reboot of the reboot page (op 21) and of the restore page (op 22).
    static void rebootDevice(void* device);
    static void recoveryReboot(void* device);
    // Restore of every group (op 3), of the chosen groups or categories
    // (op 19, recovery modes 0 and 1) and the factory reset (op 19, mode 2).
    static void restoreAllDefaults(void* device);
    static void restoreDefaults(void* device);
    static void factoryReset(void* device);
    // Restore of every group after the automatic upgrade (op 29): the last
    // step of the chain, reported done to the automatic upgrade page.
    static void restoreAfterUpgrade(void* device);
    // The device API's reset range (flags; true when any is set) and reset
    // types (true when the reply lists them). Worker thread, API session held.
    bool queryResetRange();
    bool queryResetTypes();
    // Reset of every category the device offers, over the API session held:
    // the final status (5 restored, 6 refused, 25 key failed, 26 no range).
    int resetEveryCategory();
    // A multi-activate that never answers ends after this long (default 10 s).
    static void setActivationReplyTimeout(int ms);
    static int activationReplyTimeout();

    // Starts a job: queues task(device) on the worker pool and keeps the
    // device alive until the task has returned. Pages start every job through
    // this, and the job passes the gate (endJobInDoubt) before the task runs.
    // A task the pool drops (it is stopping) ends the device instead: a
    // session it holds is stopped, statuses that show "waiting" become failed
    // (with a session, the operation's status too) and every watching page is
    // told done.
    static bool submitTask(void (*task)(void*), DeviceInfo* device, bool priority = false);

    // The activation start shared by the two activation tasks.
    void startActivation();

    // ---- sessions -----------------------------------------------------------
    // Opens the session of the current operation on the device's road; the
    // outcome comes back as a QConnectEvent (1000). Every refused start also
    // ends in a failure result.
    void connectDevice();
    // Closes whatever session handles the device holds.
    void disconnectDevice();
    // The number of the device's latest session start (grows at every start).
    unsigned sessionNumber() const { return m_sessionNumber.load(); }
    // Closes the session only when it is still the one numbered session: a
    // job that ends never closes a session a later operation opened.
    void disconnectSession(unsigned session);
    // The same from the GUI thread without blocking it: the handles are taken
    // at once (the device has no session from then on), the stops and the web
    // logout run on the worker pool (on a stopping pool the stops run at once
    // and the web logout is left out). (A device made to renew its HTTPS key
    // had its pin marked for renewal by the request that caused it.)
    void closeSessionInBackground();
    // Logs the JSON API session out; false when no wrapper session was open.
    bool webLogout();
    // The road this device takes with the current settings.
    int road() const;
    bool isBusy() const { return m_busy.load(); }
    // Busy, or a task of the device is queued on the pool or running: the
    // device counts as working from the moment its task is queued until its
    // job has ended. The pages' polls ask this.
    bool isWorking() const { return m_busy.load() || m_queuedTasks.load() > 0; }
    void setBusy(bool busy) { m_busy.store(busy); }
    int sessionHandle() const { return m_sessionHandle.load(); }
    int wrapperHandle() const { return m_wrapperHandle.load(); }
    // The road of the session the device holds (RoadOnvif, RoadNetSdk or
    // RoadWrapper); -1 without one. Jobs follow it, not the settings of the moment.
    int sessionRoad() const;
    bool foundByOnvif() const { return m_foundByOnvif; }
    // A client with the session's cookie, CSRF token, https flag, address and
    // MAC (the key under which an HTTPS device's public key is pinned).
    std::unique_ptr<HttpClient> makeHttpClient() const;
    // "https://" or "http://", the IPv4 text, ":" and the web port.
    QByteArray apiBase() const;

    // ---- lifetime -----------------------------------------------------------
    void retain();
    void release();
    bool isInUse() const;
    // Set by DeviceInfoMng when the device's list was replaced.
    bool isRetired() const { return m_retired.load(); }
    void markRetired() { m_retired.store(true); }

    // Posts a result event to a device (from any thread). Use this, not
    // QCoreApplication::postEvent, so the device stays alive until it has
    // handled the event.
    static void postToDevice(DeviceInfo* device, QEvent* event);

    // ---- SDK callbacks (run on the libraries' threads) ---------------------
    static void connectStatusCallback(int code, void* context);
    static void connectMessageCallback(int code, int value1, int value2, void* context);
    static void upgradeProgressCallback(int code, void* data, void* context);
    static void autoUpgradeProgressCallback(int code, void* data, void* context);
    static void onStreamRecord(const void* record, void* context);
    static void onOsdRecord(const void* record, void* context);
    static void onUserRecord(const void* record, void* context);
    static void onUserListHeader(const void* header, void* context);
    static void exportParamsToFile(const char* block, int length, void* context);
    static void multiActivateCallback(const char* text, void* context);
    static void autoActivateCallback(const char* text, void* context);
    static void multiUpdateCallback(const char* text, void* context);
    static void onUpgradeSearchResult(const char* text, void* context);
    static int onUpgradeSdkSearchResult(const SearchDevRsp* record, void* context);
    static void loginReplyCallback(const char* text, void* context);
    static void loginEventCallback(int event, const char* text, void* context);

    // Reply parsers of the multi-activate and multi-update callbacks: post
    // 1022, 1027 or 1023 to the device.
    void onMultiActivateResult(const char* text);
    void onAutoUpgradeActivateResult(const char* text);
    void onMultiUpdateResult(const char* text);
    // MultiResultCode of a reply's "result" text (activate: the activation's
    // table, else the update's table); curStatus decides 11009 vs 11012.
    static int multiResultCode(const std::string& result, bool activate, int curStatus);
    // Reads "dev id" and "result" of a multi-operation reply; false when the
    // text is not a JSON object (nothing is posted then).
    static bool readMultiReply(const char* text, std::string* devId, std::string* result);
    // Device status of a MultiResultCode; 65 for a code outside the table.
    static int statusOfMultiResult(int code);

    // Readers of what the SDKs hand the event handler (no device state is
    // touched): the queried version text of the network SDK's 700-byte
    // version record (Latin-1 at offset 153, up to its NUL or the record's
    // end); the ONVIF network record's address, mask, gateway, web port and
    // network mode written into a search record; one reply of the search
    // after an upgrade - false when it is no JSON object, else its "mac",
    // "software" and (when asked for) "wired ip" texts (empty when missing or not
    // texts).
    static QString versionOfRecord(const unsigned char (&record)[700]);
    static void takeOnvifNetworkRecord(const KTOnvifNetworkRecord& record, SearchDevRsp* out);
    static bool readUpgradeSearchReply(const char* text, std::string* mac, std::string* version,
                                       std::string* ip = nullptr);

    void onLoginReply(const char* text);

    // ---- steps after an upgrade (GUI thread) -----------------------------
    void startSearchTimer();
    void searchAfterUpgrade();

    // ---- tests shorten the handler's timers; the defaults stay ------------
    // The wait between the upload and the first search (10 s, scaled).
    static int searchTimerInterval();
    // Every wait of the automatic upgrade's chain (the wait before the first
    // search, the search's delay and window, the pace of its rounds) times
    // factor; 1 keeps them. Tests and benchmarks shorten the chain with it.
    static void setAutoUpgradeTimeScale(double factor);
    // ms of the chain scaled by that factor (at least 1 ms).
    static int scaledChainMs(int ms);
    // The window of one search round after an upgrade (3 s, scaled): a round
    // that ends sooner is followed by the next only once the window is over.
    static int searchRoundWindow();
    // How often the device is looked for during the wait after the upload
    // (500 ms, scaled): a look that got the device's answer ends there, and
    // the next starts this long after it, so that a restart of a second
    // falls on a look the device misses.
    static int watchLookInterval();
    // How long a round may run before it counts as over without its end
    // marker (the window plus a margin, scaled), and how long after the
    // upload the search may take the device back (7 minutes, scaled).
    static int searchRoundBound();
    static qint64 searchChainBound();
    // The two bounds of the chain (the search's and the restore's start) are
    // scaled by this factor instead of the time scale; 0 goes back to it. A
    // scaled round still costs a loaded machine its real overhead, so a test
    // that counts every round keeps the bounds at their real length.
    static void setChainBoundScale(double factor);
    // How long after the upload the restore's session may still be opened
    // (8 minutes, scaled): its login then comes within the window in which
    // the device's new key is expected (KeyPinStore::kRenewalWindowMs).
    static qint64 restoreStartBound();
    static void setLoginReplyTimeout(int ms);
    static int loginReplyTimeout();
    // The 10-second search timer is running.
    bool isSearchTimerActive() const;
    // The device's upload thread (an httpRequest); the upload job sets it.
    QThread* uploadThread() const { return m_uploadThread.load(); }
    void setUploadThread(QThread* thread) { m_uploadThread.store(thread); }

    // Tells every watcher of a session result, in the fixed order (the search
    // page with (device, done, done)); the developer page is not told.
    void notifyWatchers(bool done);
    // Tells one page kind's watcher, when set and not deleted.
    void notifyWatcher(int pageKind, bool done);
    // Runs report(watcher) for one page kind's watcher, when set and not
    // deleted; the page is not deleted while report runs on another thread.
    // False when there was no watcher to report to.
    bool reachWatcher(int pageKind, const std::function<void(DevicePage*)>& report);

    // A network SDK upgrade reports progress and then its result; one that
    // goes silent for this long since its last report (or its start) ends as
    // failed (default 90 s). Tests shorten it.
    static void setUpgradeStallTimeout(int ms);
    static int upgradeStallTimeout();
    // GUI thread (the upgrade job hands these over): a new upgrade run starts,
    // so nothing of an earlier one that was given up is dropped any more; the
    // network SDK upgrade with the handle now held is watched for silence.
    void beginUpgradeRun();
    void watchNetSdkUpgrade(bool automatic);

    // Runs apply on the device's (GUI) thread, called from any thread: a
    // job hands over what it read and the status it reached this way, so
    // that the fields the tables and pages read are written on that thread
    // only. The hand-over passes a mutex, which orders the job's writes
    // before the GUI thread's reads. Dropped when the device goes first.
    void handOver(std::function<void()> apply);

    // Why the chain must end without a restore, given every address the MAC
    // answered from in the deciding round and since: a status (the MAC listed
    // or answering at more than one address, or answering at an address at
    // which another MAC answered during the chain or which the lists give to
    // another device) with its note and a reason for the log; 0 when
    // nothing speaks against it (GUI thread). leftOut: more addresses
    // answered than the chain kept.
    int sightingDoubt(const std::vector<std::string>& answered, QString* note, QString* reason,
                      bool leftOut = false) const;

public slots:
    void checkUpgradeResult(bool flag);
    void checkAutoUpgradeResult(bool flag);
    void checkAutoUpgradeSearchTimeout();

protected:
    void customEvent(QEvent* event) override;

private:
    void handleConnectResult(int code);
    void handleUpgradeResult(const QEvent* event);
    void handleAutoUpgradeResult(const QEvent* event);
    // The watched network SDK upgrade went silent: it ends here as failed.
    void onUpgradeStalled();
    // Keeps watching after a progress report; stops watching after a result.
    void noteUpgradeReport(int code);
    void handleUpgradeSearchResult(const QEvent* event);
    // The row's firmware cell takes the version that the answer at the
    // chain's own address reported (GUI thread); nothing when none did, or
    // when another device is heard or listed at that address.
    void showVersionFoundAtChainAddress();
    // An answer with another MAC than the device's was heard at address
    // during the running chain (any thread).
    bool otherMacHeardAt(const QString& address) const;
    void handleActivateResult(int code);
    void handleAutoActivateResult(int code);
    void runActivation(bool automatic);
    void endActivation(int status, int pageKind);
    void armActivationWatchdog(int generation, int resultEvent);
    void deliverActivationReply(const char* text, int resultEvent);
    // A multi-operation reply's "dev id" names the job's device (jobIdentity).
    bool isJobDeviceId(const std::string& devId) const;
    void runReboot(int pageKind);
    void handleNetworkUpdateResult(const QEvent* event);
    void runOpenStep(bool& done, bool& closeSession);
    void finishUploadThread(int type, bool flag);
    void stopMultiSearch();
    // The device's search timer: the wait before the first search, or the
    // rest of a search round's window before the next round.
    void armSearchTimer(int ms, bool firstWait);
    // Starts the next search round once the previous round's window is over.
    void searchAgainAfterWindow();
    // Starts one search for the upgraded device on the protocol's road (look:
    // the number of a look during the wait, 0 for a round); false when it did
    // not start.
    bool startUpgradeSearch(unsigned round, unsigned look = 0);
    // A look for the device during the wait after the upload (wait: the
    // number of that wait), while the wait runs; endWatchRound ends it (on
    // the device's answer, its end marker or its bound) and plans the next.
    // A look only notes whether the device was missed.
    void watchWait(unsigned wait);
    void endWatchRound(unsigned look);
    // A sighting of the device's MAC (from any thread; look as for
    // startUpgradeSearch): counts as the upgraded device back only once it
    // was missed by a round, or by a look during the wait, since the upload,
    // or when it reports a version other than the one it had. The device is
    // found only by such an answer that names the address the chain began
    // with; one that names another address ends the chain without a restore.
    void noteUpgradeSighting(const std::string& mac, const std::string& version, const std::string& ip,
                             unsigned round, unsigned look);
    // The address the running chain began with (any thread).
    std::string chainAddress() const;
    // The end of a round or look (its end marker from any thread, or its time
    // bound on the GUI thread): the round's result event. Nothing for a round
    // or look that is over.
    void endUpgradeSearchRound(int retryLimit, unsigned round, unsigned look);
    void armLoginWatchdog(int generation);
    // Takes every handle of the session out of the device into t (with the
    // web logout due, if any); the device holds no session from then on.
    void takeTeardown(SessionTeardown& t);
    // Takes the network SDK or ONVIF handle out of the device (0 when none);
    // results of that connection are dropped from then on.
    int takeSessionHandle();
    // Posts a result of the connection the device holds, tagged with its number.
    void postConnectionResult(int code);
    // Whether a result tagged with connection is to be handled (untagged
    // results always are).
    bool isCurrentConnection(unsigned connection) const;
    // Results of the connection the device holds are dropped from now on; the
    // handle stays for the next start to stop.
    void dropConnectionResults();
    void saveExportedParams(bool delivered, const QByteArray& data);
    void postToSelf(QEvent* event) { postToDevice(this, event); }
    // The next step of a job already under way (the handler's job once the
    // session is open, a login again, the upload): queued as submitTask does,
    // without the gate, which the job passed at its start.
    friend class UpgradeJobs;
    static bool queueStep(void (*task)(void*), DeviceInfo* device, bool priority = false);
    static bool queue(void (*task)(void*), DeviceInfo* device, bool priority, bool start);
    // The pool function of submitTask (the argument is the queued task).
    static void runQueuedTask(void* queuedTask);

    // The end of a query job on the device's thread: apply (what was read,
    // the status), then the session's close and the watchers told done.
    void endQueryJob(std::function<void()> apply);

    // The own identity := what the record now names (setSearchRecord and
    // editRecord, nothing else).
    void refreshIdentity();

    SearchDevRsp m_record;
    mutable std::mutex m_identityMutex;
    Identity m_identity;   // guarded by m_identityMutex
    // The identity the gate judged for the job under way (jobIdentity).
    Identity m_jobIdentity;         // guarded by m_identityMutex
    bool m_hasJobIdentity = false;  // guarded by m_identityMutex
    void keepJobIdentity(const Identity& id);

public:
    // ---- fields that pages, jobs and the table read and write -------------
    QString ipv6Text;

    QString newIp;
    quint16 newMediaPort = 0;
    quint16 newWebPort = 0;
    QString loginUser;
    QString loginPassword;
    QString newGateway;
    QString newMask;
    int addressMode = 2;
    QString newDns1;
    QString newDns2;

    // The stream settings the device last reported, of the stream
    // streamIndex: what the streams rows show. Only the stream jobs write
    // them (on the GUI thread), from a query's reply or from a set the device
    // took; an action's parameters never do, so a row shows what the device
    // holds while its set runs, and another page's work leaves them alone.
    QString streamEncodeText;
    QString streamResolutionText;
    QString streamFrameRateText;
    QString streamBitrateModeText;
    int streamCustomBitrate = 0;
    int streamBitrate = 0;
    int streamBitrateLevel = 0;
    int streamIndex = 0;
    QDateTime dateTimeToSet;

    // One stream's settings (stream 0 main, 1 sub, 2 third; -1 none).
    struct StreamSettings {
        int stream = -1;
        QString frameRate;
        QString encode;
        QString resolution;
        QString bitrateMode;
        int bitrateLevel = 0;
        int bitrate = 0;
        int customBitrate = 0;
    };
    // The values above as the device reported them, with their stream (-1:
    // none reported yet), so that a page copies only values that were read,
    // and only to the stream they were read from. Written on the GUI thread.
    StreamSettings queriedStream;
    // When the device last reported stream values, in the order of every
    // device's reports (0: never); GUI thread.
    quint64 streamReportOrder = 0;
    // What the next stream job sends: the stream a query reads or a set
    // writes, and the values of a set. Written by setOperationParams.
    StreamSettings streamToSend;

    QString osdChannelName;
    QString osdNamePosText;
    QString osdTimePosText;
    int osdNameX = 0;
    int osdNameY = 0;
    int osdDateX = 0;
    int osdDateY = 0;

    std::atomic<int> upgradePercent{-1};
    QString firmwarePath;
    std::atomic<int> upgradeHandle{0};
    QString queriedVersion;
    QString targetVersion;
    QString importPath;
    bool paramEncodeFlag = false;

    QString keyIdText;
    QString boardIdText;
    unsigned char identityBlock[1032] = {};

    // network-SDK restore groups: display, record, advanced, intelligent,
    // network, device, system, except network, pairing, alarm, all
    bool restoreGroups[11] = {};
    // HTTP reset categories: ai, alarm, channel, device, network, record,
    // system, event, except network
    bool httpResetCategories[9] = {};
    int recoveryMode = 0;
    // reset range: channel, record, event, ai, network, except_network_param,
    // device, system, alarm, secondary_authentication, storage
    bool resetRange[11] = {};
    int factoryResetType = 0;
    std::vector<std::string> resetTypes;

    std::atomic<int> multiActivateHandle{0};
    std::atomic<int> multiUpdateHandle{0};
    // The multi-update handle while kt_start_multi_update runs: the wrapper may
    // answer before the call returns, and such a reply counts.
    static constexpr int kMultiUpdateStarting = -1;
    // Counts the device's multi-updates, so a time-out of an earlier one is ignored.
    std::atomic<int> multiUpdateGeneration{0};
    // The running multi-update's outcome is still open: its first reply, its
    // time limit or its failed start takes it (exchange to false), and only
    // that one decides the row.
    std::atomic<bool> multiUpdateAwaiting{false};
    // A network change that failed without saying why logs in with the
    // change's user name and password to see the cause (the password refused,
    // no answer, the connection closed); non-zero while that login runs: the
    // status the row takes when the device accepts it.
    std::atomic<int> causeLookFallback{0};
    // The first password the last activation sent; the login that follows an
    // automatic activation uses it. Never logged.
    QString sentActivationPassword;

    QString telnetSwitchText;
    QString logExportSwitchText;
    // What the developer page's set writes.
    bool newTelnetSwitch = false;
    bool newLogExportSwitch = false;
    std::string customDeviceType;
    std::string customDeviceName;

    std::atomic<int> autoUpgradePercent{-1};
    std::atomic<int> searchRetryCount{0};
    std::atomic<int> loginRetryCount{0};
    // The upgraded device answered for its MAC, back from its restart, at the
    // address the chain began with (the only one the restore goes to).
    std::atomic<bool> foundAfterUpgrade{false};
    std::atomic<int> multiSearchHandle{0};
    std::atomic<int> autoActivateHandle{0};

    // From the SDK-wrapper login reply; never logged.
    std::string sessionCookie;
    std::string csrfToken;
    bool httpsSession = false;
    int wrapperDeviceType = 0;

    int multiUpdateWebPort = 0;
    std::string syncIpcPassword;
    bool syncPassword = false;
    QString newPassword;
    QString confirmPassword;

    QVector<UserRecord> userRecords;
    QVector<StreamRecord> streamRecords;
    QVector<OsdRecord> osdRecords;
    int encodeIndex = 0;
    QString netSdkResolutionText;
    int frameRate = 0;
    unsigned char userListHeader[3][16] = {};

private:
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_queuedTasks{0};   // tasks of submitTask not yet returned
    std::atomic<int> m_operation{OpNone};
    std::atomic<int> m_status{-1};
    std::atomic<int> m_slots[StatusSlotCount + 1];
    void dropStatusNote();
    std::atomic<bool> m_hasStatusNote{false};
    mutable std::mutex m_statusNoteMutex;
    int m_statusNoteCode = -1;
    QString m_statusNote;
    // Index 0 the current status, 1..13 a slot; guarded by m_statusNoteMutex.
    QString m_addressNotes[StatusSlotCount + 1];
    bool m_foundByOnvif = false;
    int m_httpsCheckState = 0;

    struct PageFields {
        std::shared_ptr<WatcherLink> watcher;   // guarded by m_watcherMutex
        int checkState = 0;
        QModelIndex rowIndex;
    };
    PageFields m_pages[PageKindCount];
    mutable std::mutex m_watcherMutex;
    std::shared_ptr<WatcherLink> watcherLink(int pageKind) const;

    std::atomic<int> m_sessionHandle{0};
    std::atomic<int> m_sessionRoad{-1};    // the SDK that issued m_sessionHandle
    // Held across a connection start and the storing of its handle, and by the
    // connection callbacks before they post: the handler never sees a result
    // before the device knows the handle. One per device, so a start call that
    // blocks (a connect time-out) holds up no other device.
    std::recursive_mutex m_connectMutex;
    unsigned m_connectionCount = 0;        // guarded by m_connectMutex
    std::atomic<unsigned> m_sessionNumber{0};   // grows under m_connectMutex
    // The number of the connection whose results the handler takes; 0 while
    // the device holds none (never started, closed, given up for a retry).
    std::atomic<unsigned> m_liveConnection{0};
    std::atomic<int> m_wrapperHandle{0};
    std::atomic<bool> m_wrapperLoggedIn{false};
    std::atomic<bool> m_loginPending{false};
    std::atomic<int> m_loginGeneration{0};

    void (*m_jobToQueue)(void*) = nullptr;   // GUI thread: the handler's next job
    bool m_jobPriority = false;
    QTimer* m_searchTimer = nullptr;
    QTimer* m_upgradeWatchdog = nullptr;   // GUI thread
    bool m_upgradeWatchAutomatic = false;  // GUI thread: the watched upgrade's kind
    // GUI thread: the running upgrade was given up for its silence; reports
    // of it still queued are dropped until the next run begins.
    bool m_upgradeAbandoned = false;
    std::atomic<bool> m_searchTimerActive{false};
    std::atomic<bool> m_upgradeSearchActive{false};
    // The search after an upgrade. Every result event carries the number of
    // the round (or of the wait) it belongs to, so that an event of a round
    // that is over, or of an earlier run, changes nothing.
    std::atomic<unsigned> m_searchRound{0};
    std::atomic<bool> m_searchRoundRunning{false};
    std::atomic<bool> m_seenThisRound{false};       // the MAC answered in the running round
    std::atomic<bool> m_missedAfterUpgrade{false};  // a round since the upload did not see it
    std::atomic<bool> m_watchRound{false};          // a look during the wait runs
    bool m_searchAfterWatch = false;                // GUI thread: the wait ended during a look
    qint64 m_watchStartedMs = 0;                    // GUI thread
    std::atomic<unsigned> m_watchLook{0};           // the number of the latest look (written on the GUI thread)
    qint64 m_waitEndsMs = 0;                        // GUI thread
    std::string m_versionBeforeUpgrade;             // written before the first round starts
    mutable std::mutex m_sightingMutex;
    std::string m_versionFound;                     // guarded by m_sightingMutex
    // Guarded by m_sightingMutex: the device's address when the chain began
    // (as "a.b.c.d"), the one address the restore may go to.
    std::string m_chainAddress;
    // An answer for the MAC counted as the device back, at whatever address.
    std::atomic<bool> m_backSighted{false};
    // Monotonic ms after which the restore's session is not opened; 0: none.
    std::atomic<qint64> m_restoreDeadlineMs{0};
    // Guarded by m_sightingMutex: the addresses the MAC answered from in the
    // running round or look, and once it was sighted back, in every one since.
    // At most kChainAnswerAddresses; m_answerAddressesLeftOut: an answer
    // came from an address beyond them.
    std::vector<std::string> m_answerAddresses;
    bool m_answerAddressesLeftOut = false;
    // Guarded by m_sightingMutex: the addresses (host order) at which an
    // answer with another MAC was heard since the upload, the first
    // kChainOtherMacAddresses of them (an address beyond counts as unheard:
    // a claim of the MAC there still ends the chain, as a claim elsewhere);
    // whether one was heard at the chain's own address is kept apart, so
    // that no flood of answers can hide it.
    std::unordered_set<quint32> m_otherMacAddresses;
    bool m_otherMacAtChainAddress = false;
    qint64 m_roundStartedMs = 0;                    // GUI thread
    qint64 m_chainStartedMs = 0;                    // GUI thread: the upload's end
    std::atomic<QThread*> m_uploadThread{nullptr};
public:
    // What a callback that may come after the device is gone reaches it
    // through: the device is cleared (under the mutex) when it is destroyed.
    struct CallbackGuard {
        std::mutex mutex;
        DeviceInfo* device = nullptr;
    };
private:
    std::shared_ptr<CallbackGuard> m_callbackGuard;

    // An activation start holds it while it stores its handle, a reply while
    // it posts: a reply never overtakes the handle.
    std::mutex m_activateMutex;
    std::atomic<bool> m_activationAwaiting{false};   // one result still to come
    std::atomic<int> m_activationGeneration{0};

    std::atomic<int> m_holds{0};
    std::atomic<int> m_pendingEvents{0};
    std::atomic<bool> m_retired{false};

    void runHandOvers();
    std::mutex m_handOverMutex;
    std::vector<std::function<void()>> m_handOvers;   // guarded by m_handOverMutex
};

// The callback handed to the network SDK's remote test (reboots); does nothing.
void remoteTestCallback(int code, int result, void* data, void* context);

// Keeps a device alive while it is held (for table rows, page lists and
// anything that outlives the call that got the pointer).
class DeviceRef
{
public:
    DeviceRef() = default;
    explicit DeviceRef(DeviceInfo* device);
    DeviceRef(const DeviceRef& other);
    DeviceRef& operator=(const DeviceRef& other);
    ~DeviceRef();
    DeviceInfo* get() const { return m_device; }
    DeviceInfo* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    DeviceInfo* m_device = nullptr;
};

#endif // DEVICEINFO_H
