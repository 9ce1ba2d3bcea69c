#include "LoginFrame.h"
#include "ui_LoginFrame.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "BaseDialog.h"
#include "DeviceConfig.h"
#include "DeviceDefs.h"
#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "FirstLoginReply.h"
#include "InitPwdBox.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "LanguageTable.h"
#include "PasswordJobs.h"
#include "PoolTask.h"
#include "TextRoom.h"
#include "User.h"
#include "ZNAppSetting.h"
#include "ZNMessageBox.h"

namespace {

constexpr int kDefaultFirstLoginTimeoutMs = 10000;
constexpr int kDefaultSaveResultTimeoutMs = 30000;
constexpr int kDefaultReloginDelayMs = 5000;
constexpr int kDefaultClosedHoldOffMs = 30000;
// A first-login reply is a few lines; more is not read.
constexpr qint64 kMaxFirstLoginReply = 4096;
constexpr int kSaveDataLength = 516;
constexpr int kSaved = 101;

int gFirstLoginTimeoutMs = kDefaultFirstLoginTimeoutMs;
int gSaveResultTimeoutMs = kDefaultSaveResultTimeoutMs;
int gReloginDelayMs = kDefaultReloginDelayMs;
int gClosedHoldOffMs = kDefaultClosedHoldOffMs;
int gFirstLoginQueryPort = 0;

// The language table has no text for an address conflict: this one is the
// program's own.
QString addressConflictText(const QString& ip, const QStringList& macs)
{
    return QStringLiteral("%1\nIP: %2\nMAC: %3")
        .arg(GetText(RefusalText::AddressConflict), ip, macs.join(QStringLiteral(", ")));
}

bool isEdition(int edition, std::initializer_list<int> editions)
{
    for (int e : editions) {
        if (e == edition)
            return true;
    }
    return false;
}

// Editions whose Login waits while the device still needs its first password
// (with the network SDK protocol), and editions that always ask the device.
const std::initializer_list<int> kWaitForFirstPassword = {0, 8, 30, 37, 38, 39, 40, 45, 60, 61};
const std::initializer_list<int> kAlwaysAskFirstLogin = {0, 30, 37, 38, 39, 40, 45, 60, 61};

// The login bar's look per edition (every other edition keeps the form's).
struct LoginBarLook {
    int edition;
    bool builtInUserLabel;      // "User Name" and bold labels
    bool hidePort;
    QRgb labelColour;           // 0: the style's
    bool filterEditNames;       // the edits take the style sheet's "FilterEdit" look
};
const LoginBarLook kLoginBarLooks[] = {
    {40, true, false, 0, false},
    {31, false, true, 0, false},
    {54, false, false, qRgb(240, 240, 240), true},
    {57, false, false, qRgb(118, 118, 118), false},
    {58, false, false, qRgb(222, 31, 38), false},
    {59, false, false, qRgb(200, 84, 18), false},
};

// First-password saves under way: ticket -> the page that started it. The
// save's callback runs on a network SDK thread and may come after the page
// is gone; it finds the page only here, under the lock.
struct SaveRoutes {
    std::mutex mutex;
    std::map<int, QObject*> pages;
    int lastTicket = 0;
};

SaveRoutes& saveRoutes()
{
    static SaveRoutes* routes = new SaveRoutes;   // never destroyed: callbacks may run at exit
    return *routes;
}

int openSaveRoute(QObject* page)
{
    SaveRoutes& routes = saveRoutes();
    std::lock_guard<std::mutex> lock(routes.mutex);
    int ticket = ++routes.lastTicket;
    if (ticket <= 0)
        ticket = routes.lastTicket = 1;
    routes.pages[ticket] = page;
    return ticket;
}

void closeSaveRoutes(QObject* page, int ticket)
{
    SaveRoutes& routes = saveRoutes();
    std::lock_guard<std::mutex> lock(routes.mutex);
    for (auto it = routes.pages.begin(); it != routes.pages.end();)
        it = it->second == page && (ticket == 0 || it->first == ticket) ? routes.pages.erase(it) : std::next(it);
}

// Starts the save on the calling (worker) thread; the save handle, 0 when
// the save did not start.
int startSavePassword(const QString& ip, int port, const QString& password, int ticket)
{
    // A first password outside ASCII, or one the request cannot hold whole,
    // is never sent: the device would keep a password no login can use.
    if (!PasswordJobs::roadCarries(password, false) || password.size() >= int(sizeof(SavePasswordRequest::password)))
        return 0;
    SavePasswordRequest request;
    std::memset(&request, 0, sizeof request);
    const QByteArray address = ip.toUtf8();
    QByteArray bytes = password.toUtf8();
    request.address = address.constData();
    request.port = uint32_t(port);
    request.context = reinterpret_cast<void*>(static_cast<intptr_t>(ticket));
    request.callback = &LoginFrame::savePasswordCallback;
    request.data = &request.dataLength;
    request.dataSize = kSaveDataLength;
    request.dataLength = kSaveDataLength;
    std::memcpy(request.password, bytes.constData(), size_t(qMin(bytes.size(), int(sizeof request.password) - 1)));
    const int handle = KTNetStartSavePasword(&request);
    std::memset(request.password, 0, sizeof request.password);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return handle;
}

// A port, 1 to 65535, in plain decimal digits: a text that cannot become
// one (a letter, a sign, a space, a leading zero, a number past 65535) is not
// taken, typed or pasted.
QValidator* makePortValidator(QObject* parent)
{
    static const QRegularExpression kPort(QStringLiteral(
        "[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]"));
    return new QRegularExpressionValidator(kPort, parent);
}

int portOf(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

// The device at ip has its password, as a login it accepted or the
// program's own first-password save shows: its rows (of the MAC the login
// went to, where it named one) no longer carry a search answer's "not
// activated".
void noteHasPassword(const QString& ip, const QString& mac)
{
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    for (const QList<DeviceInfo*>& list : {lists->searchedDevices(), lists->extranetDevices()}) {
        for (DeviceInfo* row : list) {
            const DeviceInfo::Identity listed = row->identity();
            if (listed.ip == ip && (mac.isEmpty() || listed.mac == mac) && !row->isActivated())
                row->editRecord([](SearchDevRsp& record) { record.ucNotActivated = 0; });
        }
    }
}

} // namespace

LoginFrame::LoginFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::LoginFrame)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LoginFrame"));
    ui->setupUi(this);
    ui->m_pEdtPort->setValidator(makePortValidator(ui->m_pEdtPort));
    ui->m_pEdtPort->setMaxLength(5);
    m_bPortRoadHttp = currentRoadIsHttp();
    m_pNetwork = new QNetworkAccessManager(this);
    // The query goes straight to the device, never through a proxy.
    m_pNetwork->setProxy(QNetworkProxy::NoProxy);
    m_pSaveWatchdog = new QTimer(this);
    m_pSaveWatchdog->setSingleShot(true);
    Retranslate();

    connect(ui->widget, &DeviceConfig::SendNewPwd, this, &LoginFrame::ReceiveNewPwd);
    connect(this, &LoginFrame::IsLoginFrame, this, &LoginFrame::FirstLoginDevice);
    connect(ui->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::FirstLoginDevice);
    connect(ui->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::ClearUserPassword);
    connect(ui->widget, &DeviceConfig::ForceCloseDevice, this, &LoginFrame::StartTimer);
    connect(m_pLockTimer, &QTimer::timeout, this, &LoginFrame::holdOffsOver);
    connect(m_pReloginTimer, &QTimer::timeout, this, &LoginFrame::Relogin);
    connect(ui->widget, &DeviceConfig::busyChanged, this, &LoginFrame::updateLoginButton);
    connect(m_pNetwork, &QNetworkAccessManager::finished, this, &LoginFrame::reply_cgi);
    connect(m_pSaveWatchdog, &QTimer::timeout, this, [this] { finishSave(false); });
    connect(ui->m_pEdtIP, &QLineEdit::textChanged, this, &LoginFrame::addressShown);
    connect(ui->m_pEdtIP, &QLineEdit::textChanged, this, &LoginFrame::holdOffFollowsAddress);
}

LoginFrame::~LoginFrame()
{
    // A page destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    closeSaveRoutes(this, 0);
    delete ui;
}

void LoginFrame::setFirstLoginTimeout(int ms)
{
    gFirstLoginTimeoutMs = ms > 0 ? ms : kDefaultFirstLoginTimeoutMs;
}

void LoginFrame::setSaveResultTimeout(int ms)
{
    gSaveResultTimeoutMs = ms > 0 ? ms : kDefaultSaveResultTimeoutMs;
}

void LoginFrame::setReloginDelay(int ms)
{
    gReloginDelayMs = ms > 0 ? ms : kDefaultReloginDelayMs;
}

void LoginFrame::setClosedSessionHoldOff(int ms)
{
    gClosedHoldOffMs = ms > 0 ? ms : kDefaultClosedHoldOffMs;
}

void LoginFrame::setFirstLoginQueryPort(int port)
{
    gFirstLoginQueryPort = port > 0 && port <= 65535 ? port : 0;
}

DeviceConfig* LoginFrame::panel() const
{
    return ui->widget;
}

void LoginFrame::Retranslate()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->RegisterReceiver(this);
    const int edition = settings->GetCompany();
    const bool netSdkRoad = !isHttpRoad(edition, settings->GetCurProtocol());
    ui->m_pLabIP->setText(GetText(32));
    ui->m_pLabPort->setText(GetText(netSdkRoad ? 33 : 42));
    ui->m_pLabUser->setText(GetText(12));
    ui->m_pLabPwd->setText(GetText(13));
    ui->m_pBtnLogin->setText(GetText(84));

    QLabel* const labels[] = {ui->m_pLabIP, ui->m_pLabPort, ui->m_pLabUser, ui->m_pLabPwd};
    for (const LoginBarLook& look : kLoginBarLooks) {
        if (look.edition != edition)
            continue;
        if (look.builtInUserLabel) {
            ui->m_pLabUser->setText(QStringLiteral("User Name"));
            for (QLabel* label : labels)
                label->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        }
        if (look.hidePort) {
            ui->m_pLabPort->hide();
            ui->m_pEdtPort->hide();
        }
        if (look.labelColour) {
            for (QLabel* label : labels) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::All, QPalette::WindowText, QColor(look.labelColour));
                label->setPalette(palette);
            }
        }
        if (look.filterEditNames) {
            for (QLineEdit* edit : {ui->m_pEdtIP, ui->m_pEdtPort, ui->m_pEdtUsr, ui->m_pEdtPwd})
                edit->setObjectName(QStringLiteral("FilterEdit"));
        }
    }

    for (QTimer** timer : {&m_pLockTimer, &m_pReloginTimer}) {
        if (!*timer) {
            *timer = new QTimer(this);
        } else if ((*timer)->isActive()) {
            (*timer)->stop();
            ui->widget->ClearInfo();
        }
    }
    // The lock timer is set to the end of the next hold-off each time; a
    // language or protocol change ends every hold-off.
    m_pLockTimer->setSingleShot(true);
    m_pLockTimer->setTimerType(Qt::PreciseTimer);
    m_closedHoldOffs.clear();
    updateLoginButton();
}

void LoginFrame::updateLoginButton()
{
    const bool waiting = (m_pReloginTimer && m_pReloginTimer->isActive()) || closedHoldsOffShownAddress()
        || ui->widget->isBusy() || m_device.loginUnderWay();
    ui->m_pBtnLogin->setEnabled(!waiting);
}

void LoginFrame::handOverSession()
{
    m_device.setOwner(this);
    ui->widget->setSession(&m_device);
    m_pUserPage = ui->widget->userPage();
}

void LoginFrame::on_m_pBtnLogin_clicked()
{
    login();
}

void LoginFrame::login()
{
    handOverSession();
    const int edition = currentEdition();
    const QString ip = ui->m_pEdtIP->text();
    // Only the device that waits for its first password is held back.
    if (isEdition(edition, kWaitForFirstPassword) && currentProtocol() != 0 && !m_strFirstLoginIp.isEmpty()
        && m_strFirstLoginIp == ip) {
        // The first-login query found it waiting: the label says so, as it
        // does where the login went and was refused.
        ui->widget->ShowInfo(DeviceInfo::textOfStatus(DevStatusAwaitsFirstPassword));
        return;
    }
    const QString user = ui->m_pEdtUsr->text();
    const QString password = ui->m_pEdtPwd->text();
    const int port = portOf(ui->m_pEdtPort->text());
    if (isValidIpv4(ip) && !user.isEmpty() && !password.isEmpty() && port >= 1 && port <= 65535) {
        // The device's HTTPS key is pinned under its MAC: the one of the row
        // the address came from, else the one a search reported there; by
        // the address only when no search reported it. Where the searches
        // saw several devices at a typed address, which one answers is not
        // known: nothing is guessed, the user picks the row.
        const Identity identity = identityAt(ip);
        if (identity.macsListedHere.size() > 1) {
            ZNMessageBox::Show(this, addressConflictText(ip, identity.macsListedHere), GetText(110), 0, 2);
            return;
        }
        m_strSessionAddress = ip;
        m_device.login(ip, port, user, password, identity.mac.toLatin1(), identity.deviceId);
        showSessionState();
        return;
    }
    ZNMessageBox::Show(this, GetText(222), GetText(110), 0, 2);
}

void LoginFrame::showSessionState()
{
    // A login may take seconds (a slow device, the look at its pinned key
    // first): until its outcome comes the panel says it is waiting, and Login
    // stays locked.
    ui->widget->UpdateState();
    if (m_device.loginUnderWay())
        ui->widget->ShowInfo(19);
    else if (m_device.state() == ConnectOpen)
        noteHasPassword(m_device.ip, QString::fromLatin1(m_device.mac));
    updateLoginButton();
}

LoginFrame::Identity LoginFrame::identityAt(const QString& ip) const
{
    Identity identity;
    // The clicked row's own MAC (m_strLastMac is empty when its field does
    // not read as a MAC) ...
    if (ip == m_strLastAddress && !m_strLastMac.isEmpty()) {
        identity.mac = m_strLastMac;
        identity.deviceId = m_strLastDeviceId;
        return identity;
    }
    // ... else, for an address typed by hand (or of a clicked row whose
    // answer names no MAC), the one MAC the lists hold at the address, whose
    // pin the login is checked against, with the device ID listed with it
    // there: the roads that reach a device by it make one listed at several
    // addresses a doubt as well. Of several MACs the first stands for it,
    // and the others make it a doubt.
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    identity.macsListedHere = lists->macsAtAddress(ip);
    const DeviceInfo::Identity typed = lists->identityAtTypedAddress(ip);
    identity.mac = identity.macsListedHere.size() == 1 ? typed.mac : identity.macsListedHere.value(0);
    identity.deviceId = typed.deviceId;
    return identity;
}

DeviceInfoMng::Doubt LoginFrame::listedDoubt(const Identity& identity, const QString& ip)
{
    // Where the searches saw several MACs at the address, the first one
    // stands for it: the others at its address make it a doubt.
    return DeviceInfoMng::GetInstance()->doubtAbout(identity.mac, ip, identity.deviceId);
}

void LoginFrame::FirstLoginDevice()
{
    const QString ip = ui->m_pEdtIP->text();
    if (ip.isEmpty() || ui->m_pEdtPort->text().isEmpty())
        return;
    // The address goes into a URL only once it is a plain IPv4 address.
    if (!isValidIpv4(ip))
        return;
    if (!isEdition(currentEdition(), kAlwaysAskFirstLogin) && currentProtocol() != 1)
        return;
    // Nothing goes to a host that the lists leave in doubt, this question
    // neither (the login that follows says why).
    if (listedDoubt(identityAt(ip), ip).status)
        return;
    // The query before is over: its abort (which reports at once) is the
    // program's own doing, no answer of the device.
    if (QNetworkReply* previous = m_pQueryReply) {
        m_pQueryReply = nullptr;
        previous->abort();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(ip);
    if (gFirstLoginQueryPort)
        url.setPort(gFirstLoginQueryPort);
    url.setPath(QStringLiteral("/new-cgi-bin/mediaport.cgi"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(gFirstLoginTimeoutMs);
    QNetworkReply* reply = m_pNetwork->get(request);
    reply->setReadBufferSize(kMaxFirstLoginReply);
    reply->setProperty("queriedIp", ip);
    reply->setProperty("queriedPort", portOf(ui->m_pEdtPort->text()));
    m_pQueryReply = reply;
}

void LoginFrame::setFirstLoginIp(const QString& ip)
{
    m_strFirstLoginIp = ip;
    ui->widget->setFirstPasswordAwaitedAt(ip);
}

void LoginFrame::reply_cgi(QNetworkReply* reply)
{
    reply->deleteLater();
    // Only the last query counts; an earlier one was aborted.
    if (reply != m_pQueryReply)
        return;
    m_pQueryReply = nullptr;
    const QString ip = reply->property("queriedIp").toString();
    const int port = reply->property("queriedPort").toInt();
    int flag = 0;
    // No answer, an HTTP error or a reply without the flag: nothing is pending.
    if (reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
        flag = FirstLoginReply::flag(reply->read(kMaxFirstLoginReply));
    emit firstLoginAnswered(ip, flag);
    if (flag == 0) {
        if (m_strFirstLoginIp == ip)
            setFirstLoginIp(QString());
        return;
    }
    setFirstLoginIp(ip);
    // Behind the dialog the label says what the query saw, unless a login
    // is under way or open (its outcome shows, the query's cause with it).
    if (!m_device.loginUnderWay() && m_device.state() != ConnectOpen && m_device.state() != 100)
        ui->widget->ShowInfo(DeviceInfo::textOfStatus(DevStatusAwaitsFirstPassword));
    askFirstPassword(ip, port);
}

void LoginFrame::askFirstPassword(const QString& ip, int port)
{
    // One dialog at a time, and none while this device's save is under way.
    if (m_bDialogOpen || (m_nSaveTicket && m_strSaveIp == ip))
        return;
    // The first password goes to no host that the lists leave in doubt (the
    // gate every job passes): the user is not asked for one.
    if (showHeldBack(listedDoubt(identityAt(ip), ip), ip))
        return;
    m_bDialogOpen = true;
    auto* box = new InitPwdBox(ip, this);
    BaseDialog dialog(box, GetText(154), this);
    const QString password = dialog.exec() == 0 ? box->NewPassword() : QString();
    delete box;
    m_bDialogOpen = false;
    if (password.isEmpty())
        return;
    // A search may have listed other hosts while the user typed: the gate is
    // asked again, with what the lists hold now.
    const Identity identity = identityAt(ip);
    if (showHeldBack(listedDoubt(identity, ip), ip))
        return;
    startSave(ip, port, password, identity);
}

bool LoginFrame::showHeldBack(const DeviceInfoMng::Doubt& doubt, const QString& ip)
{
    if (!doubt.status)
        return false;
    qWarning().noquote() << QStringLiteral("No first password goes to %1: %2.").arg(ip, doubt.reason);
    ui->widget->showRefusal(doubt.status, doubt.note);
    return true;
}

void LoginFrame::startSave(const QString& ip, int port, const QString& password, const Identity& identity)
{
    if (m_nSaveTicket)
        closeSaveRoutes(this, m_nSaveTicket);
    const int ticket = openSaveRoute(this);
    m_nSaveTicket = ticket;
    m_strSaveIp = ip;
    m_strSavePassword = password;
    ui->widget->ShowInfo(19);
    m_pSaveWatchdog->start(gSaveResultTimeoutMs);
    // The save call waits for the device: it runs on the worker pool.
    // And once more right before the password goes out.
    auto doubt = std::make_shared<DeviceInfoMng::Doubt>();
    runPoolTaskFor(
        this,
        [ip, port, password, ticket, identity, doubt] {
            *doubt = listedDoubt(identity, ip);
            return doubt->status ? 0 : startSavePassword(ip, port, password, ticket);
        },
        [this, ticket, ip, doubt](int handle) {
            const bool current = ticket == m_nSaveTicket;
            onSaveStarted(ticket, handle);
            if (current)
                showHeldBack(*doubt, ip);
        },
        // Dropped by the program's end: nothing was started.
        [this, ticket] { onSaveStarted(ticket, 0); });
}

void LoginFrame::onSaveStarted(int ticket, int handle)
{
    if (ticket != m_nSaveTicket)
        return;
    m_nSaveHandle = handle;
    if (!handle)
        finishSave(false);
}

void LoginFrame::savePasswordCallback(int code, void* context)
{
    const int ticket = int(reinterpret_cast<intptr_t>(context));
    SaveRoutes& routes = saveRoutes();
    std::lock_guard<std::mutex> lock(routes.mutex);
    const auto it = routes.pages.find(ticket);
    if (it != routes.pages.end())
        QCoreApplication::postEvent(it->second, new QConnectEvent(ConnectResult, code, unsigned(ticket)));
}

void LoginFrame::finishSave(bool saved)
{
    if (!m_nSaveTicket)
        return;
    closeSaveRoutes(this, m_nSaveTicket);
    m_nSaveTicket = 0;
    m_pSaveWatchdog->stop();
    const QString ip = m_strSaveIp;
    if (saved) {
        if (m_strFirstLoginIp == ip)
            setFirstLoginIp(QString());
        noteHasPassword(ip, identityAt(ip).mac);
        if (ui->m_pEdtIP->text() == ip)
            ui->m_pEdtPwd->setText(m_strSavePassword);
        // The saved state shows through the session unless it holds a login.
        const int state = m_device.state();
        if (state != ConnectOpen && state != 100) {
            m_device.setState(ConnectResult125);
            handOverSession();
            ui->widget->UpdateState();
        } else {
            ui->widget->ShowInfo(156);
        }
    } else {
        // The device still waits for its first password.
        setFirstLoginIp(ip);
        ui->widget->ShowInfo(78);
    }
    m_strSavePassword.clear();
    emit firstPasswordSaved(ip, saved);
}

void LoginFrame::ClearUserPassword()
{
    if (m_pUserPage)
        m_pUserPage->clearPasswords();
}

void LoginFrame::ReceiveNewPwd(QString newpwd)
{
    ui->m_pEdtPwd->setText(newpwd);
    ui->widget->setEnabled(false);
    m_pReloginTimer->stop();
    m_pReloginTimer->start(gReloginDelayMs);
    updateLoginButton();
}

void LoginFrame::Relogin()
{
    m_pReloginTimer->stop();
    ui->widget->setEnabled(true);
    updateLoginButton();
    login();
}

void LoginFrame::StartTimer()
{
    // The device that closed the session is left alone for a while, for its
    // own time: a device that closed it before keeps its hold-off, and any
    // other address can be tried at once.
    const QString address = m_strSessionAddress.isEmpty() ? ui->m_pEdtIP->text() : m_strSessionAddress;
    m_closedHoldOffs.insert(address, QDeadlineTimer(gClosedHoldOffMs, Qt::PreciseTimer));
    scheduleHoldOffEnd();
    updateLoginButton();
}

void LoginFrame::StopTimer()
{
    // The label keeps saying that the device closed the session until the
    // user acts.
    m_closedHoldOffs.clear();
    m_pLockTimer->stop();
    updateLoginButton();
}

void LoginFrame::holdOffsOver()
{
    for (auto it = m_closedHoldOffs.begin(); it != m_closedHoldOffs.end();)
        it = it->hasExpired() ? m_closedHoldOffs.erase(it) : std::next(it);
    scheduleHoldOffEnd();
    updateLoginButton();
}

void LoginFrame::scheduleHoldOffEnd()
{
    qint64 next = -1;
    for (const QDeadlineTimer& end : qAsConst(m_closedHoldOffs)) {
        const qint64 left = qMax<qint64>(end.remainingTime(), 1);
        next = next < 0 ? left : qMin(next, left);
    }
    if (next < 0)
        m_pLockTimer->stop();
    else
        m_pLockTimer->start(int(next));
}

bool LoginFrame::closedHoldsOffShownAddress() const
{
    const auto it = m_closedHoldOffs.constFind(ui->m_pEdtIP->text());
    return it != m_closedHoldOffs.constEnd() && !it->hasExpired();
}

void LoginFrame::holdOffFollowsAddress()
{
    updateLoginButton();
    // Back at the device that closed the session: Login waits, and the
    // label says why.
    if (closedHoldsOffShownAddress())
        ui->widget->ShowInfo(189);
}

void LoginFrame::addressShown(const QString& ip)
{
    // The panel works on the device whose address is shown, never on another:
    // once the address changes (a search row's double click, typing), the old
    // session ends, a relogin waiting for it is dropped, and the panel stays
    // locked until the next Login.
    if (m_strSessionAddress.isEmpty() || m_strSessionAddress == ip)
        return;
    m_strSessionAddress.clear();
    m_pReloginTimer->stop();
    m_device.logout();
    if (ui->widget->session())
        ui->widget->UpdateState();
    ui->widget->setEnabled(false);
    updateLoginButton();
}

void LoginFrame::SetDeviceAddress(DeviceInfo* device)
{
    if (!device)
        return;
    ui->m_pEdtIP->setText(device->ipText());
    const bool netSdkRoad = !currentRoadIsHttp();
    ui->m_pEdtPort->setText(QString::number(netSdkRoad ? device->mediaPort() : device->webPort()));
    // The row's port of either road, for a protocol switch; a port the field
    // held before was for another address.
    m_bPortRoadHttp = !netSdkRoad;
    m_nLastMediaPort = device->mediaPort();
    m_nLastWebPort = device->webPort();
    for (RoadPort& held : m_roadPorts)
        held = RoadPort();
    if (!m_strLastAddress.isEmpty() && m_strLastAddress != ui->m_pEdtIP->text()) {
        m_device.logout();
        ui->widget->setEnabled(false);
        updateLoginButton();
    }
    m_strLastAddress = ui->m_pEdtIP->text();
    // What the row's record names (a MAC field that does not read as a MAC
    // names none); identityAt reads it as the row's identity.
    const DeviceInfo::Identity own = device->ownIdentity();
    m_strLastMac = own.mac;
    m_strLastDeviceId = own.deviceId;
}

void LoginFrame::portFollowsRoad()
{
    const bool http = currentRoadIsHttp();
    if (http == m_bPortRoadHttp)
        return;
    // The port under the label is the new road's: the other road's port
    // would reach the wrong service of the device. What the field held stays
    // with the road it was for (an installer's own port comes back with it).
    const QString ip = ui->m_pEdtIP->text();
    const QString shown = ui->m_pEdtPort->text();
    m_roadPorts[m_bPortRoadHttp ? 1 : 0] = shown.isEmpty() ? RoadPort() : RoadPort{ip, shown};
    m_bPortRoadHttp = http;
    const RoadPort& held = m_roadPorts[http ? 1 : 0];
    const int rowPort = http ? m_nLastWebPort : m_nLastMediaPort;
    QString port;
    if (!held.port.isEmpty() && held.address == ip)
        port = held.port;
    else if (ip == m_strLastAddress && rowPort > 0)
        port = QString::number(rowPort);
    ui->m_pEdtPort->setText(port);
}

void LoginFrame::SetUserPassword(const QString& user, const QString& password)
{
    ui->m_pEdtUsr->setText(user);
    ui->m_pEdtPwd->setText(password);
}

void LoginFrame::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == ConnectResult) {
        const QConnectEvent* result = asConnectEvent(event);
        if (!result)
            return;
        if (result->connection() == 0) {
            showSessionState();
        } else if (int(result->connection()) == m_nSaveTicket) {
            finishSave(result->code() == kSaved);
        }
    } else if (type == LanguageChanged) {
        Retranslate();
        TextRoom::growToTexts(this);
    } else if (type == ProtocolChanged) {
        Retranslate();
        portFollowsRoad();
        TextRoom::growToTexts(this);
        m_device.logout();
        updateLoginButton();
    }
}

void LoginFrame::showEvent(QShowEvent* event)
{
    if (ui->m_pEdtIP->text() != m_device.ip || portOf(ui->m_pEdtPort->text()) != m_device.port
        || ui->m_pEdtUsr->text() != m_device.userName || ui->m_pEdtPwd->text() != m_device.password)
        ui->widget->ClearInfo();
    TextRoom::growToTexts(this);
    QFrame::showEvent(event);
}
