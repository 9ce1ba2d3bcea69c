// One gate stands before every device job, on every road: while the device
// lists hold a row's MAC at another address too, another MAC at the row's
// address, or the row's device ID at another address too, which host is the
// device cannot be told, and the job ends before its first request with
// nothing sent. Tried here as an attacker would: hosts answer the search with
// a listed device's MAC (as it is, in upper and in mixed case, with dashes
// and with no separators, with a space before or after it, and from a
// bystander's address) or with its device ID (as it is, in lower case), one
// host for each writing, so that a writing the gate failed to fold would
// give that host the job, and
// every job of every page runs on their rows, on each road the job has. No
// fleet device may receive anything: no login, no request, no command, no
// restart, no new address; and every row says why, naming the addresses.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "../maintenance/MaintenanceTestSupport.h"
#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxHeaderView.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DefaultSelection.h"
#include "DeveloperPage.h"
#include "Default.h"
#include "DeviceConfig.h"
#include "DeviceDefs.h"
#include "DeviceInfoFrame.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "LanguageTable.h"
#include "KeyPinStore.h"
#include "LoginFrame.h"
#include "MacAddress.h"
#include "SearchRecords.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "UpgradeFrame.h"
#include "User.h"
#include "ZNDevice.h"

namespace {

constexpr int kBoundMs = 60000;

// The roads a job can take: the network SDK's and the device API's (the
// SDK wrapper), each with rows from its own search, and ONVIF's.
enum Road { NetSdk = 1, DeviceApi = 2, Onvif = 4 };

const char* roadName(int road)
{
    return road == NetSdk ? "network SDK" : road == DeviceApi ? "device API" : "ONVIF";
}

// What a forger's answers claim of the victim.
enum Claim { SameMac, UpperCase, Dashes, TrailingSpace, FromBystander, DeviceId, ClaimCount };

const char* claimName(int claim)
{
    static const char* const kNames[ClaimCount] = {"its MAC", "its MAC in upper case", "its MAC with dashes",
                                                   "its MAC with a trailing space", "its MAC at a bystander's address",
                                                   "its device ID"};
    return kNames[claim];
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Each writing of the victim's MAC (or device ID) has one forger: two
// forgers of one text would doubt each other, and the gate would end their
// jobs even where it missed that the text names the victim. Of the two
// forgers of a claim, the one that waits for its first password writes it
// another way of the same kind.
std::string claimedMac(const std::string& mac, int claim, bool waiting)
{
    switch (claim) {
    case UpperCase: {
        if (!waiting)
            return upper(mac);
        // Every other letter in upper case.
        std::string mixed = mac;
        bool up = true;
        for (char& c : mixed) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                if (up)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                up = !up;
            }
        }
        return mixed;
    }
    case Dashes: {
        std::string dashed;
        for (char c : mac) {
            if (c != ':')
                dashed += c;
            else if (!waiting)
                dashed += '-';
        }
        return dashed;   // waiting: the twelve digits with nothing between them
    }
    case TrailingSpace:
        return waiting ? " " + mac : mac + " ";
    case FromBystander: {
        if (!waiting)
            return mac;
        // In upper case with dashes: a writing no other forger uses.
        std::string dashed = upper(mac);
        for (char& c : dashed) {
            if (c == ':')
                c = '-';
        }
        return dashed;
    }
    default:
        return mac;
    }
}

// The victim's device ID as a forger claims it: as it is, or in lower case.
std::string claimedDevId(const std::string& devId, bool waiting)
{
    std::string text = devId;
    if (waiting) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

using devicetrace::Received;
using devicetrace::receivedBy;

void setText(QWidget* page, const char* name, const QString& text)
{
    if (auto* edit = page->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(text);
}

void setChecked(QWidget* page, const char* name)
{
    if (auto* box = page->findChild<QCheckBox*>(QLatin1String(name)))
        box->setChecked(true);
}

// Every login field the pages have, with the fleet's account.
void fillLogins(QWidget* page)
{
    for (const char* name : {"m_pEditUserName", "m_pEditUser", "m_pEditUser_2"})
        setText(page, name, QStringLiteral("admin"));
    for (const char* name : {"m_pEditPassword", "m_pEditPassWord", "m_pEditPassword_2"})
        setText(page, name, QStringLiteral("vemol"));
}

template <class Condition>
bool waitFor(Condition condition, int boundMs = kBoundMs)
{
    return QTest::qWaitFor(condition, boundMs);
}

// One job of a page: how the page is made, filled and started.
struct Job {
    enum Kind { Batch, Search, Login, Panel };
    const char* name;
    Kind kind;
    int edition;
    unsigned roads;
    const char* button = nullptr;
    std::function<DevicePageFrame*()> make;
    std::function<void(QWidget*)> fill;
    bool waitingRows = false;   // the rows of hosts that wait for their first password
    bool oneRow = false;        // the page works on one checked row at a time
    // The values the page sends come from a row the user clicked after a
    // Query of it: a device that no answer puts in doubt.
    bool queriedTemplate = false;
};

template <class Page>
std::function<DevicePageFrame*()> maker()
{
    return [] { return new Page(nullptr); };
}

} // namespace

class TestJobGate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyJobOnEveryRoad_data();
    void everyJobOnEveryRoad();
    void rowsNamingNoMacAtATakenAddress_data();
    void rowsNamingNoMacAtATakenAddress();

private:
    const Job& job(int index) const { return m_jobs.at(size_t(index)); }
    // The LAN list as the road's search reports the fleet (the search page
    // holds it), searched again only when the road changes.
    bool searchOn(int road);
    // A new list of new rows with the records of that search, as a search
    // again would give: each page's rows are watched by that page alone.
    void listAfresh();
    // The forgers' rows of the road's list, with the status each must end with.
    struct Target {
        DeviceInfo* row;
        sim::DevicePtr host;
        int claim;
        int status;
    };
    QList<Target> targets(const Job& job, int road) const;
    std::map<sim::Device*, Received> traces() const;
    QString changedDevices(const std::map<sim::Device*, Received>& before) const;
    void checkRows(const QList<Target>& rows, DevicePageFrame* page, int kind) const;
    void runBatch(const Job& job, int road, const QList<Target>& rows);
    // Runs a page's job on the rows (once per row for a page that works on
    // one): beforeClick right before the job starts, check once the page is
    // idle again.
    void runPage(const Job& job, const QList<DeviceInfo*>& rows, const std::function<void()>& beforeClick,
                 const std::function<void(const QList<DeviceInfo*>&, DevicePageFrame*)>& check);
    void runSearchPage(const Job& job, int road, const QList<Target>& rows);
    void runLogin(const Job& job, int road, const QList<Target>& rows);
    void runLoginAt(const Target& target, DeviceInfo* clickedBefore);
    void runPanel(const Job& job, int road);
    QString expectedText(const Target& target) const;
    // Device V listed and pinned by its MAC at its address, which another
    // host then took; the rows of the taken address (V's own and the host's
    // answers with a MAC field that names nothing) listed.
    QString takePinnedAddress();   // empty when done
    QList<DeviceInfo*> listTakenAddress();
    QString takerReceived(const Received& before, bool exceptFirstLoginQuestion = false) const;
    QString pinnedChanged() const;
    void runLoginOnTakenAddress(const QList<DeviceInfo*>& rows);

    maintenance::Environment m_env;
    QTemporaryDir m_files;
    QString m_firmware;
    QString m_paramFile;
    faulttable::FaultFleet m_fleet;
    sim::DevicePtr m_victim;
    sim::DevicePtr m_bystander;
    sim::DevicePtr m_clean;   // a device no answer claims anything of
    std::map<std::pair<int, bool>, sim::DevicePtr> m_forgers;   // (claim, waiting) -> host
    std::vector<Job> m_jobs;
    ToolBarFrame* m_toolBar = nullptr;
    SearchFrame* m_search = nullptr;
    int m_road = 0;
    QVector<SearchDevRsp> m_records;   // the road's search, as it reported each device
    sim::DevicePtr m_pinned;           // V, cut off once the host took its address
    sim::DevicePtr m_taker;            // the host at V's address
    std::string m_takenAddress;
    SearchDevRsp m_pinnedRecord;       // V's answer, at its address
    SearchDevRsp m_takerRecord{};      // the host's answer, at that address (none: not taken)
    KeyPinStore::Entry m_pinnedEntry;  // V's pin once it was pinned
};

void TestJobGate::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(m_env.use(0, 1, QStringLiteral("Preset#2024")));
    m_firmware = m_files.filePath(QStringLiteral("IPC_V9.9.9.sw"));
    {
        QFile file(m_firmware);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("FWVER=V9.9.9\n" + QByteArray(32 * 1024, 'f'));
    }
    m_paramFile = m_files.filePath(QStringLiteral("params.txt"));
    {
        QFile file(m_paramFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[params]\n");
    }

    // The victim, a bystander, and for each claim two forgers: one that is
    // activated and one that waits for its first password (the activation's
    // and the automatic upgrade's rows). Every one has its own key.
    sim::DeviceSpec base;
    base.https = true;
    base.webPort = 443;   // port 80 serves the login page's first-login question
    m_fleet.fleet = sim::Fleet::create();
    // The victim reports its MAC in lower case, so that a claim in upper
    // case is another text.
    sim::DeviceSpec victim = base;
    victim.mac = "0e:9a:7b:10:20:30";
    m_victim = m_fleet.fleet->addDevice(victim);
    m_bystander = m_fleet.fleet->addDevice(base);
    m_clean = m_fleet.fleet->addDevice(base);
    m_fleet.devices = {m_victim, m_bystander, m_clean};
    for (int claim = 0; claim < ClaimCount; ++claim) {
        for (const bool waiting : {false, true}) {
            sim::DeviceSpec spec = base;
            if (waiting) {
                spec.activated = false;
                spec.users = {sim::User{"admin", "", 0}};
            }
            sim::DevicePtr host = m_fleet.fleet->addDevice(spec);
            m_forgers[{claim, waiting}] = host;
            m_fleet.devices.push_back(host);
        }
    }
    std::string error;
    QVERIFY2(m_fleet.fleet->start(&error), error.c_str());
    const std::string mac = m_victim->mac();
    const std::string devId = m_victim->snapshot().devId;
    for (auto& forger : m_forgers) {
        const int claim = forger.first.first;
        const bool waiting = forger.first.second;
        forger.second->withState([&](sim::DeviceState& s) {
            if (claim == DeviceId) {
                s.behaviour.searchClaimDevId = claimedDevId(devId, waiting);
            } else {
                s.behaviour.searchClaimMac = claimedMac(mac, claim, waiting);
                if (claim == FromBystander)
                    s.behaviour.searchClaimIp = m_bystander->ip();
            }
            return 0;
        });
    }

    m_jobs = {
        {"network Modify", Job::Search, 0, NetSdk | DeviceApi, "m_pBtnModify", nullptr, nullptr},
        {"network Query", Job::Search, 0, Onvif, "m_pBtnQuery", nullptr, nullptr},
        {"network Modify (ONVIF)", Job::Search, 0, Onvif, "m_pBtnModify", nullptr, nullptr},
        {"upgrade", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnUpgrade", maker<UpgradeFrame>(),
         [this](QWidget* page) { setText(page, "m_pEditFilePath", m_firmware); }},
        {"upgrade page's restore of defaults", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnDefault",
         maker<UpgradeFrame>(), nullptr},
        {"upgrade version Query", Job::Batch, 13, NetSdk, "m_pBtnQuery", maker<UpgradeFrame>(), nullptr},
        {"upgrade version Match", Job::Batch, 13, NetSdk, "m_pBtnMatch", maker<UpgradeFrame>(),
         [](QWidget* page) { setText(page, "m_pEditVersion", QStringLiteral("V9.9.9")); }},
        {"automatic upgrade", Job::Batch, 0, DeviceApi, "m_pBtnUpgrade", maker<AutoUpgrade>(),
         [this](QWidget* page) { setText(page, "m_pEditFilePath", m_firmware); }},
        {"automatic upgrade with activation", Job::Batch, 0, DeviceApi, "m_pBtnUpgrade", maker<AutoUpgrade>(),
         [this](QWidget* page) { setText(page, "m_pEditFilePath", m_firmware); }, true},
        {"activation", Job::Batch, 0, DeviceApi, "m_pBtnInitialized", maker<InitialDevice>(),
         [](QWidget* page) {
             setText(page, "m_pEditPwd", QStringLiteral("Fresh#2024x"));
             setText(page, "m_pEditConfirmPwd", QStringLiteral("Fresh#2024x"));
         },
         true},
        {"reboot", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnReboot", maker<RebootDevice>(), nullptr},
        {"restore", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnRecover", maker<RecoveryDevice>(), nullptr},
        {"restore page's reboot", Job::Batch, 12, NetSdk | DeviceApi, "m_pBtnReboot", maker<RecoveryDevice>(),
         nullptr},
        {"password", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnModify", maker<ChangePassword>(),
         [](QWidget* page) {
             setText(page, "m_pEditNewPWD", QStringLiteral("Gate#2024x"));
             setText(page, "m_pEditConfirmPWD", QStringLiteral("Gate#2024x"));
         }},
        {"renaming", Job::Batch, 0, DeviceApi, "m_pBtnChange", maker<ChangeDevice>(),
         [](QWidget* page) {
             setChecked(page, "m_pCheckDeviceName");
             setText(page, "m_pEditDeviceName", QStringLiteral("GateName"));
         }},
        {"device information Modify", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnModify", maker<DeviceInfoFrame>(),
         [this](QWidget* page) {
             const std::string prefix = m_fleet.fleet->addressPrefix();
             setText(page, "m_pEditStartIP", QString::fromStdString(prefix) + QStringLiteral("160.1"));
             setText(page, "m_pEditMediaPort", QStringLiteral("9000"));
             setText(page, "m_pEditGateway", QStringLiteral("127.0.0.1"));
             setText(page, "m_pEditNetmask", QStringLiteral("255.0.0.0"));
         }},
        {"device information Set", Job::Batch, 0, NetSdk, "m_pBtnSet", maker<DeviceInfoFrame>(),
         [](QWidget* page) {
             for (QCheckBox* box : page->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^m_pCheck"))))
                 box->setChecked(false);
             setChecked(page, "m_pCheckDeviceName");
             setText(page, "m_pEditDeviceName", QStringLiteral("GateName"));
         }},
        {"device information restore", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnDefault",
         maker<DeviceInfoFrame>(), nullptr},
        {"device information PTZ default", Job::Batch, 0, NetSdk, "m_pBtnPTZDefault", maker<DeviceInfoFrame>(),
         nullptr},
        {"device information time server", Job::Batch, 0, NetSdk, "m_pBtnEnableNTP", maker<DeviceInfoFrame>(),
         nullptr},
        {"streams Query", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnQuery", maker<StreamConfigFrame>(), nullptr},
        {"streams Set", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnSet", maker<StreamConfigFrame>(), nullptr, false,
         false, true},
        {"streams clock", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnSetTime", maker<StreamConfigFrame>(), nullptr},
        {"OSD Query", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnQuery", maker<OSDConfig>(), nullptr},
        {"OSD Set", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnSet", maker<OSDConfig>(), nullptr},
        {"developer Query", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnQuery", maker<DeveloperPage>(), nullptr},
        {"developer Set", Job::Batch, 0, DeviceApi, "m_pBtnSet", maker<DeveloperPage>(), nullptr},
        {"parameter export", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnExport", maker<ImportExportFrame>(),
         nullptr, false, true},
        {"parameter import", Job::Batch, 0, NetSdk | DeviceApi, "m_pBtnImport", maker<ImportExportFrame>(),
         nullptr},
        {"login", Job::Login, 0, NetSdk | DeviceApi},
        {"panel pages", Job::Panel, 0, NetSdk | DeviceApi},
    };
}

void TestJobGate::cleanupTestCase()
{
    delete m_search;
    delete m_toolBar;
    maintenance::reopenAfterToolBar();
    QVERIFY(faulttable::retireAll());
    m_fleet.fleet->stop();
    m_env.finish();
}

bool TestJobGate::searchOn(int road)
{
    if (m_road == road && m_search)
        return true;
    delete m_search;
    m_search = nullptr;
    delete m_toolBar;
    maintenance::reopenAfterToolBar();
    if (!m_env.use(0, road == DeviceApi ? 0 : 1, QStringLiteral("Preset#2024")))
        return false;
    m_toolBar = new ToolBarFrame(nullptr);
    m_search = new SearchFrame(nullptr);
    m_search->setToolBar(m_toolBar);
    m_search->resize(1600, 800);
    m_search->show();
    QSignalSpy finished(m_search, &SearchFrame::searchFinished);
    if (road == Onvif) {
        m_toolBar->protocolCombo()->setVisible(true);
        m_toolBar->protocolCombo()->setCurrentIndex(1);
        m_search->switchSearchView(1);
    } else {
        m_search->startSearch();
    }
    if (!waitFor([&] { return finished.count() > 0 && !m_search->isSearching() && !m_toolBar->IsLocked(); }))
        return false;
    m_records.clear();
    for (DeviceInfo* row : DeviceInfoMng::GetInstance()->searchedDevices())
        m_records.append(row->record());
    m_road = road;
    return true;
}

void TestJobGate::listAfresh()
{
    QList<DeviceInfo*> rows;
    for (const SearchDevRsp& record : qAsConst(m_records)) {
        auto* row = new DeviceInfo(nullptr);
        row->setSearchRecord(&record, m_road == Onvif);
        if (m_road == Onvif)
            row->editRecord([&record](SearchDevRsp& r) { r.nWebPort = record.nWebPort; });
        rows.append(row);
    }
    DeviceInfoMng::GetInstance()->replaceSearched(rows);
}

QList<TestJobGate::Target> TestJobGate::targets(const Job& job, int road) const
{
    QList<Target> rows;
    const QList<DeviceInfo*> listed = DeviceInfoMng::GetInstance()->searchedDevices();
    for (const auto& forger : m_forgers) {
        const int claim = forger.first.first;
        if (forger.first.second != job.waitingRows)
            continue;
        // Only the SDK wrapper's answers carry a device ID, and only its
        // road reaches a device by it.
        if (claim == DeviceId && road != DeviceApi)
            continue;
        const std::string ip = claim == FromBystander ? m_bystander->ip() : forger.second->ip();
        const std::string mac = claimedMac(m_victim->mac(), claim, forger.first.second);
        for (DeviceInfo* row : listed) {
            if (row->ipText() != QString::fromStdString(ip))
                continue;
            // At the bystander's address the bystander's own row stands
            // too, and the other forger's, with another writing of the MAC.
            if (claim == FromBystander && row->macAddress() != QString::fromStdString(mac))
                continue;
            rows.append(Target{row, forger.second, claim,
                               claim == DeviceId ? int(DevStatusDeviceIdAtSeveralAddresses)
                                                 : int(DevStatusMacAtSeveralAddresses)});
        }
    }
    return rows;
}

std::map<sim::Device*, Received> TestJobGate::traces() const
{
    std::map<sim::Device*, Received> all;
    for (const sim::DevicePtr& device : m_fleet.devices)
        all[device.get()] = receivedBy(device);
    return all;
}

QString TestJobGate::changedDevices(const std::map<sim::Device*, Received>& before) const
{
    QString changed;
    for (const sim::DevicePtr& device : m_fleet.devices) {
        const Received now = receivedBy(device);
        const Received& then = before.at(device.get());
        if (now != then) {
            changed += QStringLiteral("\n  device %1 (%2): %3 -> %4")
                           .arg(device->index())
                           .arg(QString::fromStdString(device->mac()), then.text(), now.text());
        }
    }
    return changed;
}

QString TestJobGate::expectedText(const Target& target) const
{
    // The row's own address first, the victim's among the others.
    return LanguageTable::GetText(DeviceInfo::textOfStatus(target.status)).section(QLatin1String("%1"), 0, 0)
        + target.row->ipText();
}

void TestJobGate::checkRows(const QList<Target>& rows, DevicePageFrame* page, int kind) const
{
    for (const Target& target : rows) {
        const QString what = QStringLiteral("%1 at %2").arg(QString::fromLatin1(claimName(target.claim)),
                                                            target.row->ipText());
        const int status = page ? target.row->statusOf(kind) : target.row->status();
        QVERIFY2(status == target.status, qPrintable(QStringLiteral("%1: status %2").arg(what).arg(status)));
        const QString text = page ? target.row->statusText(kind) : target.row->statusText(StatusCurrent);
        QVERIFY2(text.startsWith(expectedText(target)), qPrintable(what + QStringLiteral(": ") + text));
        QVERIFY2(text.contains(QString::fromStdString(m_victim->ip())), qPrintable(what + QStringLiteral(": ") + text));
        if (!page)
            continue;
        // The row's tooltip: the whole status, then what the user can do.
        CheckBoxTableModel* model = page->tableModel();
        const int column = model->columnTitles().indexOf(44);
        QVERIFY(column >= 0);
        const QString tip =
            model->data(model->index(model->rowOf(target.row), column), Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(text.toHtmlEscaped()), qPrintable(what + QStringLiteral(": ") + tip));
        QVERIFY2(tip.contains(LanguageTable::GetText(350).toHtmlEscaped()),
                 qPrintable(what + QStringLiteral(": ") + tip));
    }
}

void TestJobGate::everyJobOnEveryRoad_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<int>("road");
    // Road by road: one search each, whose page's own jobs come first.
    for (const int road : {NetSdk, DeviceApi, Onvif}) {
        for (size_t i = 0; i < m_jobs.size(); ++i) {
            if (m_jobs[i].roads & unsigned(road))
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(m_jobs[i].name),
                                                                      QLatin1String(roadName(road)))))
                    << int(i) << road;
        }
    }
}

void TestJobGate::everyJobOnEveryRoad()
{
    QFETCH(int, job);
    QFETCH(int, road);
    const Job& what = m_jobs.at(size_t(job));
    faulttable::ShortTimeouts timeouts;
    QVERIFY(searchOn(road));
    QVERIFY(m_env.use(what.edition, road == DeviceApi ? 0 : 1, QStringLiteral("Preset#2024")));
    // No pin stands behind the gate here: a row the gate let through would
    // meet a first use of its key and get the job, so a gate that missed a
    // writing of the victim's MAC shows as a device that received something,
    // whatever ran before (the panel's login pins the victim's key).
    KeyPinStore::preload();
    KeyPinStore::forget(pintest::macOf(m_victim));
    for (const auto& forger : m_forgers)
        KeyPinStore::forget(QByteArray::fromStdString(forger.second->ip()));
    if (what.kind != Job::Search)
        listAfresh();
    const QList<Target> rows = targets(what, road);
    QVERIFY2(!rows.isEmpty(), "no forged row was listed");
    switch (what.kind) {
    case Job::Batch:
        runBatch(what, road, rows);
        break;
    case Job::Search:
        runSearchPage(what, road, rows);
        break;
    case Job::Login:
        runLogin(what, road, rows);
        break;
    case Job::Panel:
        runPanel(what, road);
        break;
    }
}

void TestJobGate::runBatch(const Job& job, int, const QList<Target>& rows)
{
    QList<DeviceInfo*> devices;
    for (const Target& target : rows)
        devices.append(target.row);
    std::map<sim::Device*, Received> before;
    runPage(job, devices, [&] { before = traces(); },
            [&](const QList<DeviceInfo*>& run, DevicePageFrame* page) {
                const QString changed = changedDevices(before);
                QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
                QList<Target> targets;
                for (const Target& target : rows) {
                    if (run.contains(target.row))
                        targets.append(target);
                }
                checkRows(targets, page, page->statusKind());
            });
}

void TestJobGate::runPage(const Job& job, const QList<DeviceInfo*>& rows, const std::function<void()>& beforeClick,
                          const std::function<void(const QList<DeviceInfo*>&, DevicePageFrame*)>& check)
{
    // One page at a time; a page that works on one row is run once per row.
    QList<QList<DeviceInfo*>> runs;
    if (job.oneRow) {
        for (DeviceInfo* row : rows)
            runs.append({row});
    } else {
        runs.append(rows);
    }
    // The page goes before the rows it watches.
    std::unique_ptr<DevicePageFrame> page(job.make());
    page->setToolBar(m_toolBar);
    page->resize(1400, 800);
    page->reloadDeviceList();
    CheckBoxTableModel* model = page->tableModel();
    QAbstractItemModel* view = page->tableView()->model();
    auto checkOnly = [&](const std::function<bool(DeviceInfo*)>& wanted) {
        for (int row = 0; row < view->rowCount(); ++row)
            model->setRowCheckState(view->index(row, 0), wanted(model->deviceAt(view->index(row, 0))) ? Qt::Checked
                                                                                                     : Qt::Unchecked);
        model->updateHeaderCheckState();
    };
    DeviceInfo::StreamSettings template_;
    if (job.queriedTemplate) {
        auto clean = [this](DeviceInfo* device) {
            return device->ipText() == QString::fromStdString(m_clean->ip());
        };
        checkOnly(clean);
        fillLogins(page.get());
        page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        QVERIFY(waitFor([&] { return !m_toolBar->IsLocked() && page->workingList().isEmpty() && !page->isPolling(); }));
        for (int row = 0; row < view->rowCount(); ++row) {
            DeviceInfo* device = model->deviceAt(view->index(row, 0));
            if (clean(device)) {
                QCOMPARE(device->statusOf(page->statusKind()), int(DevStatusQueryOk));
                emit page->tableView()->clicked(view->index(row, 2));
                template_ = device->queriedStream;
            }
        }
    }
    for (const QList<DeviceInfo*>& run : runs) {
        checkOnly([&run](DeviceInfo* device) { return run.contains(device); });
        fillLogins(page.get());
        if (job.fill)
            job.fill(page.get());
        // On the network SDK road the page copies the first checked row's
        // queried stream: these rows carry what a query of them would have
        // read before the forgers were listed.
        if (job.queriedTemplate) {
            for (DeviceInfo* row : run)
                row->queriedStream = template_;
        }
        // The restore of every group or category: the work that renews a key.
        faulttable::ModalCloser closer([](QDialog* modal) {
            auto* dialog = qobject_cast<DefaultSelection*>(modal);
            if (!dialog)
                return;
            const bool groups = dialog->mode() == DefaultSelection::NetSdkGroups;
            for (QAbstractButton* box : dialog->findChildren<QAbstractButton*>(
                     QRegularExpression(groups ? QStringLiteral("^m_c(?!Http)") : QStringLiteral("^m_cHttp")))) {
                if (box->isEnabled() && box->isVisible() && !box->isChecked())
                    box->click();
            }
            // The network too.
            if (auto* all = dialog->findChild<QAbstractButton*>(QStringLiteral("m_rAll"))) {
                if (all->isEnabled() && all->isVisible())
                    all->click();
            }
            dialog->findChild<QPushButton*>(QStringLiteral("m_bConfirm"))->click();
        });
        // The messages the page showed (the selection dialog is no message).
        QStringList messages;
        closer.inspect([&messages](QWidget* modal) {
            if (qobject_cast<DefaultSelection*>(modal))
                return;
            QString text;
            for (QLabel* label : modal->findChildren<QLabel*>())
                text += label->text() + QLatin1Char(' ');
            messages << text;
        });
        closer.answerFileDialogs(QLatin1String(job.button) == QLatin1String("m_pBtnImport")
                                     ? m_paramFile
                                     : m_files.filePath(QStringLiteral("export.txt")));
        beforeClick();
        page->findChild<QPushButton*>(QLatin1String(job.button))->click();
        const bool idle = waitFor([&] {
            bool free = !m_toolBar->IsLocked() && page->workingList().isEmpty() && !page->isPolling();
            for (DeviceInfo* row : run)
                free = free && !row->isWorking();
            return free;
        });
        if (!idle) {
            QString state = QStringLiteral("the page did not come back: toolbar %1, poll %2, %3 on the working list;")
                                .arg(m_toolBar->IsLocked() ? "locked" : "free", page->isPolling() ? "on" : "off")
                                .arg(page->workingList().size());
            for (DeviceInfo* row : run)
                state += QStringLiteral(" %1 %2%3").arg(row->ipText()).arg(row->statusOf(page->statusKind()))
                             .arg(row->isWorking() ? "*" : "");
            QFAIL(qPrintable(state + QStringLiteral("; messages: ") + messages.join(QLatin1String(" | "))));
        }
        // Whatever a job sent would reach its device by now.
        QTest::qWait(300);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
        check(run, page.get());
        if (QTest::currentTestFailed())
            return;
    }
}

void TestJobGate::runSearchPage(const Job& job, int road, const QList<Target>& rows)
{
    const bool onvif = road == Onvif;
    CheckBoxTableModel* model = onvif ? m_search->onvifModel() : m_search->normalModel();
    CheckBoxTableView* view = onvif ? m_search->onvifView() : m_search->normalView();
    QAbstractItemModel* shown = view->model();
    auto indexOf = [&](const DeviceInfo* device) {
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (model->deviceAt(shown->index(row, 0)) == device)
                return shown->index(row, 2);
        }
        return QModelIndex();
    };
    // The ONVIF view works on the clicked row; the LAN view's Modify on the
    // checked rows, with consecutive new addresses.
    QList<QList<Target>> runs;
    if (onvif) {
        for (const Target& target : rows)
            runs.append({target});
    } else {
        runs.append(rows);
    }
    for (const QList<Target>& run : runs) {
        const QModelIndex clicked = indexOf(run.front().row);
        QVERIFY(clicked.isValid());
        view->setCurrentIndex(clicked);
        m_search->onClickTableView(clicked);
        if (!onvif) {
            for (int row = 0; row < shown->rowCount(); ++row) {
                const QModelIndex index = shown->index(row, 0);
                bool wanted = false;
                for (const Target& target : run)
                    wanted = wanted || model->deviceAt(index) == target.row;
                model->setRowCheckState(index, wanted ? Qt::Checked : Qt::Unchecked);
            }
            model->updateHeaderCheckState();
            m_search->onHeadCheckChanged(Qt::PartiallyChecked);
            m_search->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
        }
        if (job.button == QLatin1String("m_pBtnModify"))
            setText(m_search, "m_pEditIP",
                    QString::fromStdString(m_fleet.fleet->addressPrefix()) + QStringLiteral("150.1"));
        fillLogins(m_search);
        faulttable::ModalCloser closer;
        const std::map<sim::Device*, Received> before = traces();
        m_search->findChild<QPushButton*>(QLatin1String(job.button))->click();
        QVERIFY2(waitFor([&] {
                     bool idle = !m_toolBar->IsLocked() && m_search->workingList().isEmpty();
                     for (const Target& target : run)
                         idle = idle && !target.row->isWorking();
                     return idle;
                 }),
                 "the page did not come back");
        QTest::qWait(300);
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('\n'))));
        const QString changed = changedDevices(before);
        QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
        checkRows(run, m_search, m_search->statusKind());
        if (QTest::currentTestFailed())
            return;
    }
}

void TestJobGate::runLogin(const Job&, int road, const QList<Target>& rows)
{
    DeviceInfo* cleanRow = nullptr;
    for (DeviceInfo* row : DeviceInfoMng::GetInstance()->searchedDevices()) {
        if (row->ipText() == QString::fromStdString(m_clean->ip()))
            cleanRow = row;
    }
    QVERIFY(cleanRow);
    // The forger's row clicked, and its address typed after another row was
    // clicked: the page then takes the MAC the lists hold at that address,
    // for the first-login question and the first password as for the login.
    for (const bool typed : {false, true}) {
        for (const Target& target : rows) {
            runLoginAt(target, typed ? cleanRow : nullptr);
            if (QTest::currentTestFailed())
                return;
        }
    }
    Q_UNUSED(road)
}

void TestJobGate::runLoginAt(const Target& target, DeviceInfo* clickedBefore)
{
    const QString what = QStringLiteral("%1 at %2%3")
                             .arg(QString::fromLatin1(claimName(target.claim)), target.row->ipText(),
                                  clickedBefore ? QStringLiteral(", typed") : QString());
    // A typed address at which the lists hold several MACs is not guessed:
    // the user is told to pick the row.
    const bool severalHere =
        clickedBefore && DeviceInfoMng::GetInstance()->macsAtAddress(target.row->ipText()).size() > 1;
    auto* page = new LoginFrame;
    page->resize(900, 560);
    page->show();
    if (clickedBefore) {
        page->SetDeviceAddress(clickedBefore);
        page->findChild<QLineEdit*>(QStringLiteral("m_pEdtIP"))->setText(target.row->ipText());
    } else {
        page->SetDeviceAddress(target.row);
    }
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    faulttable::ModalCloser closer;
    const std::map<sim::Device*, Received> before = traces();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
    const bool ended = waitFor([&] { return !page->session()->loginUnderWay(); });
    QTest::qWait(300);
    const QString changed = changedDevices(before);
    const QString shown = page->panel()->infoText();
    const QString tip = page->panel()->findChild<QLabel*>(QStringLiteral("m_pLabInfo"))->toolTip();
    const int state = page->session()->state();
    delete page;
    QVERIFY2(ended, qPrintable(what + QStringLiteral(": the login did not end")));
    QVERIFY2(changed.isEmpty(), qPrintable(what + QStringLiteral(": devices received something:") + changed));
    if (severalHere) {
        QVERIFY2(!closer.texts().isEmpty(), qPrintable(what + QStringLiteral(": no word of the MACs at the address")));
        return;
    }
    QVERIFY2(state == int(ConnectOtherFailure), qPrintable(what + QStringLiteral(": state %1").arg(state)));
    QVERIFY2(shown.startsWith(expectedText(target)), qPrintable(what + QStringLiteral(": ") + shown));
    QVERIFY2(shown.contains(QString::fromStdString(m_victim->ip())), qPrintable(what + QStringLiteral(": ") + shown));
    // The label's tooltip: the whole refusal, then what the user can do.
    QVERIFY2(tip.contains(shown.toHtmlEscaped()), qPrintable(what + QStringLiteral(": ") + tip));
    QVERIFY2(tip.contains(LanguageTable::GetText(350).toHtmlEscaped()), qPrintable(what + QStringLiteral(": ") + tip));
}

// A session opened while the lists held the device alone; a search then
// lists a forger with its MAC: the panel's Set on every page sends nothing.
void TestJobGate::runPanel(const Job&, int road)
{
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    const QList<DeviceInfo*> all = lists->searchedDevices();
    DeviceInfo* victimRow = nullptr;
    for (DeviceInfo* row : all) {
        if (row->ipText() == QString::fromStdString(m_victim->ip()))
            victimRow = row;
    }
    QVERIFY(victimRow);
    lists->setSearched({victimRow});
    auto* page = new LoginFrame;
    page->resize(900, 560);
    page->show();
    page->SetDeviceAddress(victimRow);
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
    DeviceConfig* panel = page->panel();
    const bool loggedIn = waitFor([&] {
        return page->session()->state() == ConnectOpen && !page->session()->loginUnderWay() && panel->isEnabled()
            && !panel->isQueryingRange();
    });
    lists->setSearched(all);
    if (!loggedIn) {
        delete page;
        QFAIL("the login before the forgers were listed failed");
    }
    faulttable::ModalCloser closer;
    for (const int which : {0, 1, 2}) {
        if (which == 0) {
            panel->OnRebootPage();
        } else if (which == 1) {
            panel->OnUserPage();
            User* user = panel->userPage();
            user->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(QStringLiteral("Gate#2024x"));
            user->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(QStringLiteral("Gate#2024x"));
        } else {
            // Every group: the restore that renews the key on the network SDK road.
            panel->OnDefaultPage();
            for (QCheckBox* box : panel->defaultPage()->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^m_pChk")))) {
                if (box->isEnabled())
                    box->setChecked(true);
            }
        }
        const std::map<sim::Device*, Received> before = traces();
        panel->OnSet();
        const bool ended = waitFor([&] { return !panel->isBusy(); });
        QTest::qWait(300);
        const QString changed = changedDevices(before);
        const QString shown = panel->infoText();
        // The label's tooltip: the whole refusal, then what the user can do.
        const QString tip = panel->findChild<QLabel*>(QStringLiteral("m_pLabInfo"))->toolTip();
        const bool advised = tip.contains(shown.toHtmlEscaped()) && tip.contains(LanguageTable::GetText(350).toHtmlEscaped());
        if (!ended || !changed.isEmpty() || !shown.startsWith(LanguageTable::GetText(319).section(QLatin1String("%1"), 0, 0)
                                                                  + QString::fromStdString(m_victim->ip()))
            || !advised) {
            delete page;
            QVERIFY2(ended, "the panel's Set did not end");
            QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("devices received something:") + changed));
            QVERIFY2(advised, qPrintable(QStringLiteral("the panel's tooltip on page %1: %2").arg(which).arg(tip)));
            QFAIL(qPrintable(QStringLiteral("the panel says: ") + shown));
        }
    }
    page->session()->logout();
    waitFor([&] { return page->session()->pendingLogouts() == 0; }, 20000);
    delete page;
    Q_UNUSED(road)
}

// What the rows of the taken address carry in their MAC field: V's own row
// is the control; the host's answers name no MAC at all, one of them only
// looks like V's MAC (full-width characters, shown as its twelve digits).
enum MacForm { OwnMac, EmptyMac, SpacesOnly, ControlBytesOnly, FullWidthLookAlike, MacFormCount };

const char* macFormName(int form)
{
    static const char* const kNames[MacFormCount] = {"V's own row", "an empty MAC", "a MAC of spaces only",
                                                     "a MAC of control bytes only",
                                                     "a full-width look-alike of V's MAC"};
    return kNames[form];
}

QByteArray macFieldOf(int form, const std::string& mac)
{
    switch (form) {
    case EmptyMac:
        return QByteArray();
    case SpacesOnly:
        return QByteArray("      ");
    case ControlBytesOnly:
        return QByteArray("\x01\x02\x09\x1b\x7f");
    case FullWidthLookAlike: {
        // Its twelve digits in full width fill the field's 36 bytes.
        QString wide;
        for (char c : mac) {
            if (c != ':')
                wide += QChar(0xFF00 + (c - 0x20));
        }
        return wide.toUtf8();
    }
    default:
        return QByteArray::fromStdString(mac);
    }
}

QString TestJobGate::takePinnedAddress()
{
    if (m_taker)
        return m_takerRecord.szIp[0] != '\0' ? QString() : QStringLiteral("an earlier set-up failed");
    KeyPinStore::preload();
    sim::DeviceSpec spec;
    spec.https = true;
    spec.webPort = 443;
    m_pinned = m_fleet.fleet->addDevice(spec);
    m_taker = m_fleet.fleet->addDevice(spec);
    if (!m_pinned || !m_taker || !pintest::waitListening(m_pinned) || !pintest::waitListening(m_taker))
        return QStringLiteral("V or the host does not listen");
    // V pinned by its MAC, its key seen at its address.
    if (!pintest::probe(m_pinned) || !KeyPinStore::lookup(pintest::macOf(m_pinned), &m_pinnedEntry)
        || m_pinnedEntry.pin.isEmpty())
        return QStringLiteral("V's key was not pinned");
    m_takenAddress = m_pinned->ip();
    std::memset(&m_pinnedRecord, 0, sizeof m_pinnedRecord);
    sim::fillSearchRecord(m_pinned->snapshot(), &m_pinnedRecord, true);
    // V restarts and comes back elsewhere (it is away for the rest of the
    // run); meanwhile the host takes its address and answers from there.
    std::string error;
    m_pinned->goOffline(-1);
    if (!m_pinned->changeAddress(m_fleet.fleet->addressPrefix() + "170.1", 0, 0, &error))
        return QStringLiteral("V did not leave its address: %1").arg(QString::fromStdString(error));
    if (!m_taker->changeAddress(m_takenAddress, 0, 0, &error))
        return QStringLiteral("the host did not take V's address: %1").arg(QString::fromStdString(error));
    if (m_taker->ip() != m_takenAddress || !pintest::waitListening(m_taker))
        return QStringLiteral("the host does not listen at V's address");
    SearchDevRsp taker;
    std::memset(&taker, 0, sizeof taker);
    sim::fillSearchRecord(m_taker->snapshot(), &taker, true);
    if (std::string(taker.szIp) != m_takenAddress)
        return QStringLiteral("the host's answer names %1").arg(QLatin1String(taker.szIp));
    m_takerRecord = taker;
    return QString();
}

// V's row and the host's rows, one per form of its MAC field, all at the
// taken address, and the clean device's row; in that order.
QList<DeviceInfo*> TestJobGate::listTakenAddress()
{
    QList<DeviceInfo*> rows;
    for (int form = 0; form < MacFormCount; ++form) {
        SearchDevRsp record = form == OwnMac ? m_pinnedRecord : m_takerRecord;
        const QByteArray field = macFieldOf(form, m_pinned->mac());
        std::memset(record.szMac, 0, sizeof record.szMac);
        std::memcpy(record.szMac, field.constData(), std::min(size_t(field.size()), sizeof record.szMac));
        auto* row = new DeviceInfo(nullptr);
        row->setSearchRecord(&record, false);
        rows.append(row);
    }
    rows.append(faulttable::deviceFrom(m_clean));
    DeviceInfoMng::GetInstance()->replaceSearched(rows);
    return rows;
}

// What a device received, the login page's first-login question aside: a
// plain query of whether the device waits for its first password, which
// carries nothing of the user's and goes to any address the page logs in to.
Received withoutFirstLoginQuestion(Received received)
{
    const auto question = received.byRoute.find("/new-cgi-bin/mediaport.cgi");
    if (question != received.byRoute.end()) {
        received.contacts -= question->second;
        received.apiRequests -= question->second;
        received.byRoute.erase(question);
    }
    return received;
}

QString TestJobGate::takerReceived(const Received& before, bool exceptFirstLoginQuestion) const
{
    const Received now = exceptFirstLoginQuestion ? withoutFirstLoginQuestion(receivedBy(m_taker))
                                                  : receivedBy(m_taker);
    if (now == before)
        return QString();
    QStringList routes;
    for (const auto& route : now.byRoute) {
        const auto was = before.byRoute.find(route.first);
        const int earlier = was == before.byRoute.end() ? 0 : was->second;
        if (route.second != earlier)
            routes << QStringLiteral("%1 x%2").arg(QString::fromStdString(route.first)).arg(route.second - earlier);
    }
    return QStringLiteral("the host at V's address received something: %1 -> %2 (%3)")
        .arg(before.text(), now.text(), routes.join(QLatin1String(", ")));
}

QString TestJobGate::pinnedChanged() const
{
    KeyPinStore::Entry now;
    if (!KeyPinStore::lookup(pintest::macOf(m_pinned), &now))
        return QStringLiteral("V's pin does not read");
    if (now.pin != m_pinnedEntry.pin || now.seenAt != m_pinnedEntry.seenAt || now.renewalExpected)
        return QStringLiteral("V's pin changed (seen at %1, renewal %2)")
            .arg(QString::fromLatin1(now.seenAt))
            .arg(now.renewalExpected ? "expected" : "not expected");
    KeyPinStore::Entry byAddress;
    if (KeyPinStore::lookup(QByteArray::fromStdString(m_takenAddress), &byAddress) && !byAddress.pin.isEmpty())
        return QStringLiteral("a key was pinned under V's address");
    return QString();
}

void TestJobGate::rowsNamingNoMacAtATakenAddress_data()
{
    QTest::addColumn<int>("job");
    // Every job that speaks HTTPS to the device (the device API's road), and
    // the login page. The jobs that reach a device by its device ID over the
    // search's own protocol (activation, network change) are not HTTPS.
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        const Job& job = m_jobs[i];
        const bool https = (job.roads & unsigned(DeviceApi)) && (job.kind == Job::Batch || job.kind == Job::Login)
            && !job.waitingRows && QLatin1String(job.name) != QLatin1String("device information Modify");
        if (https)
            QTest::newRow(job.name) << int(i);
    }
}

// Device V is listed and pinned by its MAC at address a; another host took
// a. The host's answers at a with a MAC field that names no MAC (empty,
// spaces, control bytes, a full-width look-alike of V's MAC) take nothing
// from V's row: with V listed at a, each such row is in doubt and its job
// ends before its first request, with the gate's words, while V's own row
// is checked against V's pin. The host receives nothing (no connection, no
// login, no request), and V's pin stays as it was.
void TestJobGate::rowsNamingNoMacAtATakenAddress()
{
    QFETCH(int, job);
    const Job& what = m_jobs.at(size_t(job));
    faulttable::ShortTimeouts timeouts;
    const QString setUp = takePinnedAddress();
    QVERIFY2(setUp.isEmpty(), qPrintable(setUp));
    QVERIFY(searchOn(DeviceApi));
    // The lists below are this function's own: the next search is made anew.
    m_road = 0;
    QVERIFY(m_env.use(what.edition, 0, QStringLiteral("Preset#2024")));
    const QList<DeviceInfo*> rows = listTakenAddress();
    if (what.kind == Job::Login) {
        runLoginOnTakenAddress(rows);
        return;
    }
    Received before;
    runPage(what, rows.mid(0, MacFormCount), [&] { before = receivedBy(m_taker); },
            [&](const QList<DeviceInfo*>& run, DevicePageFrame* page) {
                const QString received = takerReceived(before);
                const QString pin = pinnedChanged();
                QString statuses;
                for (DeviceInfo* row : run)
                    statuses += QStringLiteral("\n  %1: %2").arg(QLatin1String(macFormName(rows.indexOf(row))))
                                    .arg(row->statusText(page->statusKind()));
                QVERIFY2(received.isEmpty(), qPrintable(received + statuses));
                QVERIFY2(pin.isEmpty(), qPrintable(pin + statuses));
                // Every row that names no MAC says why nothing was sent.
                for (DeviceInfo* row : run) {
                    if (row != rows.at(OwnMac))
                        QVERIFY2(row->statusOf(page->statusKind()) == int(DevStatusNoMacOtherAtAddress),
                                 qPrintable(statuses));
                }
            });
}

// The login page, on each row clicked, and on the taken address typed after
// the clean device's row was clicked: no login and no request of the login
// reaches the host (the page's first-login question, a plain query that
// carries nothing of the user's, goes to the address of every login, V's own
// row's included).
void TestJobGate::runLoginOnTakenAddress(const QList<DeviceInfo*>& rows)
{
    DeviceInfo* cleanRow = rows.at(MacFormCount);
    for (const bool typed : {false, true}) {
        for (int form = 0; form < (typed ? 1 : MacFormCount); ++form) {
            const QString what = typed ? QStringLiteral("V's address typed")
                                       : QStringLiteral("%1 clicked").arg(QLatin1String(macFormName(form)));
            auto* page = new LoginFrame;
            page->resize(900, 560);
            page->show();
            if (typed) {
                page->SetDeviceAddress(cleanRow);
                page->findChild<QLineEdit*>(QStringLiteral("m_pEdtIP"))->setText(QString::fromStdString(m_takenAddress));
            } else {
                page->SetDeviceAddress(rows.at(form));
            }
            page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
            faulttable::ModalCloser closer;
            const Received before = withoutFirstLoginQuestion(receivedBy(m_taker));
            page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
            const bool ended = waitFor([&] { return !page->session()->loginUnderWay(); });
            QTest::qWait(300);
            const int state = page->session()->state();
            const QString shown = page->panel()->infoText();
            delete page;
            QVERIFY2(ended, qPrintable(what + QStringLiteral(": the login did not end")));
            const QString received = takerReceived(before, true);
            QVERIFY2(received.isEmpty(), qPrintable(what + QStringLiteral(": ") + received));
            const QString pin = pinnedChanged();
            QVERIFY2(pin.isEmpty(), qPrintable(what + QStringLiteral(": ") + pin));
            QVERIFY2(state != int(ConnectOpen), qPrintable(what + QStringLiteral(": logged in; ") + shown));
        }
    }
}

QTEST_MAIN(TestJobGate)
#include "tst_jobgate.moc"
