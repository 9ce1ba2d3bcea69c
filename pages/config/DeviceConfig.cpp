#include "DeviceConfig.h"
#include "ui_DeviceConfig.h"

#include <functional>

#include <QDebug>

#include "BaseDialog.h"
#include "Default.h"
#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "LanguageTable.h"
#include "PanelSession.h"
#include "PoolTask.h"
#include "Reboot.h"
#include "User.h"
#include "ZNAppSetting.h"
#include "ZNDevice.h"
#include "ZNMessageBox.h"

namespace {

constexpr int kValid = 79;

// What each page reports: the message box and label texts of a success, the
// label text of a failure.
struct PageTexts {
    int message;
    int success;
    int failure;
};

const PageTexts kPageTexts[] = {
    {75, 75, 76},    // reboot
    {156, 77, 78},   // user
    {77, 77, 78},    // defaults
};

// The defaults page's restore of every group on the network SDK road, not
// sent: the device lists hold the device's MAC at more than one address
// (they follow in the text).
const int kMacInDoubtText = DeviceInfo::textOfStatus(DevStatusMacAtSeveralAddresses);

// The gate every job passes, before each piece of work on a session opened
// earlier: a search since the login may have put the device in doubt.
DeviceInfoMng::Doubt doubtAbout(const PanelSession& session)
{
    return DeviceInfoMng::GetInstance()->doubtAbout(QString::fromLatin1(session.mac), session.ip, session.deviceId);
}

} // namespace

DeviceConfig::DeviceConfig(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DeviceConfig)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DeviceConfig"));
    ui->setupUi(this);
    for (QPushButton* button : {ui->m_pBtnReboot, ui->m_pBtnModifyUser, ui->m_pBtnDefault})
        button->setObjectName(QStringLiteral("ConfigButton"));
    m_pDefault = new Default(this);
    m_pReboot = new Reboot(this);
    m_pUser = new User(this);
    ui->stackedWidget->addWidget(m_pReboot);
    ui->stackedWidget->addWidget(m_pUser);
    ui->stackedWidget->addWidget(m_pDefault);
    showPage(RebootPage);

    // The label reports also while the panel is locked (a failed login, a
    // saved first password): it keeps its colour then.
    QPalette info = ui->m_pLabInfo->palette();
    info.setColor(QPalette::Disabled, QPalette::WindowText, info.color(QPalette::Active, QPalette::WindowText));
    ui->m_pLabInfo->setPalette(info);

    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &DeviceConfig::OnRebootPage);
    connect(ui->m_pBtnModifyUser, &QPushButton::clicked, this, &DeviceConfig::OnUserPage);
    connect(ui->m_pBtnDefault, &QPushButton::clicked, this, &DeviceConfig::OnDefaultPage);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &DeviceConfig::OnSet);
    connect(m_pReboot, &Reboot::onReboot, this, &DeviceConfig::OnSet);
    Retranslate();
}

DeviceConfig::~DeviceConfig()
{
    // A panel destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    delete ui;
}

void DeviceConfig::setSession(ZNDevice* session)
{
    m_pSession = session;
    m_pDefault->setSession(session);
    m_pReboot->setSession(session);
    m_pUser->setSession(session);
}

void DeviceConfig::Retranslate()
{
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    ClearInfo();
    ui->m_pBtnDefault->setText(GetText(63));
    ui->m_pBtnModifyUser->setText(GetText(62));
    ui->m_pBtnReboot->setText(GetText(61));
    ui->m_pBtnSet->setText(GetText(64));
}

void DeviceConfig::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == LanguageChanged) {
        // The label keeps saying what it said (the session's state, the
        // outcome of the last apply), now in the new language.
        const int shown = m_nInfoText;
        Retranslate();
        if (shown >= 0)
            ShowInfo(shown);
    } else if (type == ProtocolChanged) {
        Retranslate();
        setEnabled(false);
    }
}

void DeviceConfig::showEvent(QShowEvent* event)
{
    if (m_pSession && m_pSession->state() == ConnectOpen) {
        setEnabled(!m_bBusy);
    } else {
        setEnabled(false);
        if (!m_bBusy)
            showPage(RebootPage);
    }
    QWidget::showEvent(event);
}

void DeviceConfig::showPage(int index)
{
    QWidget* const pages[] = {m_pReboot, m_pUser, m_pDefault};
    QPushButton* const buttons[] = {ui->m_pBtnReboot, ui->m_pBtnModifyUser, ui->m_pBtnDefault};
    buttons[index]->setChecked(true);
    ui->stackedWidget->setCurrentWidget(pages[index]);
    ui->m_pBtnSet->setVisible(index != RebootPage);
    m_nPageIndex = index;
    updateSetButton();
}

void DeviceConfig::OnRebootPage()
{
    showPage(RebootPage);
}

void DeviceConfig::OnUserPage()
{
    showPage(UserPage);
}

void DeviceConfig::OnDefaultPage()
{
    showPage(DefaultsPage);
}

void DeviceConfig::ClearInfo()
{
    m_nInfoText = -1;
    ui->m_pLabInfo->clear();
}

void DeviceConfig::ShowInfo(int textNumber)
{
    m_nInfoText = textNumber;
    ui->m_pLabInfo->setText(GetText(textNumber));
    ui->m_pLabInfo->setToolTip(QString());
}

void DeviceConfig::showRefusal(int status, const QString& note)
{
    showComposedInfo(TextWithNote(DeviceInfo::textOfStatus(status), note));
    // What the user can do, on hover: the label keeps to what happened.
    const QString advice = DeviceInfo::adviceOfStatus(status);
    if (!advice.isEmpty()) {
        ui->m_pLabInfo->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p><p>%2</p>")
                                       .arg(ui->m_pLabInfo->text().toHtmlEscaped(), advice.toHtmlEscaped()));
    }
}

void DeviceConfig::showComposedInfo(const QString& text)
{
    m_nInfoText = -1;
    ui->m_pLabInfo->setText(text);
    ui->m_pLabInfo->setToolTip(QString());
}

QString DeviceConfig::infoText() const
{
    return ui->m_pLabInfo->text();
}

int DeviceConfig::validatePage() const
{
    switch (m_nPageIndex) {
    case RebootPage: return m_pReboot->validate();
    case UserPage: return m_pUser->validate();
    default: return m_pDefault->validate();
    }
}

void DeviceConfig::setBusy(bool busy)
{
    m_bBusy = busy;
    setEnabled(!busy && m_pSession && m_pSession->state() == ConnectOpen);
    emit busyChanged(busy);
}

void DeviceConfig::updateSetButton()
{
    // The defaults page is applied only once the device said what it offers.
    ui->m_pBtnSet->setEnabled(!(m_nPageIndex == DefaultsPage && m_bRangePending));
}

void DeviceConfig::OnSet()
{
    if (m_bBusy)
        return;
    const int valid = validatePage();
    if (valid != kValid) {
        // A password the logins could not send is refused with its field.
        if (valid == RefusalText::PasswordNotAscii && m_nPageIndex == UserPage)
            showComposedInfo(FieldRefusal(m_pUser->newPasswordLabel(), valid));
        else
            ShowInfo(valid);
        return;
    }
    ShowInfo(19);
    if (!m_pSession)
        return;
    // Only a live session is worked on: a closed one holds no device.
    if (m_pSession->state() != ConnectOpen) {
        UpdateState();
        return;
    }
    const PanelSession session = PanelSession::of(*m_pSession);
    const int page = m_nPageIndex;
    QString password;
    std::function<Outcome()> work;
    switch (page) {
    case RebootPage:
        work = [session] { return Outcome{Reboot::rebootDevice(session), kPageTexts[RebootPage].failure}; };
        break;
    case UserPage:
        password = m_pUser->typedPassword();
        work = [session, password] {
            // A broken rule is reported by its own text.
            const int rule = User::checkPasswordRules(session, password);
            if (rule != kValid)
                return Outcome{false, rule};
            return Outcome{User::changePassword(session, password), kPageTexts[UserPage].failure};
        };
        break;
    default: {
        const Default::RestoreChoice choice = m_pDefault->choice();
        work = [session, choice] {
            QStringList doubt;
            const bool restored = Default::restoreDefaults(session, choice, &doubt);
            if (!doubt.isEmpty())
                return Outcome{false, kMacInDoubtText, doubt.join(QStringLiteral(", ")),
                               DevStatusMacAtSeveralAddresses};
            return Outcome{restored, kPageTexts[DefaultsPage].failure, QString()};
        };
        break;
    }
    }
    setBusy(true);
    const int serial = session.serial;
    runPoolTaskFor(
        this,
        [session, work] {
            const DeviceInfoMng::Doubt doubt = doubtAbout(session);
            if (doubt.status) {
                qWarning().noquote()
                    << QStringLiteral("Nothing was sent to %1 from the configuration panel: %2.").arg(session.ip, doubt.reason);
                return Outcome{false, DeviceInfo::textOfStatus(doubt.status), doubt.note, doubt.status};
            }
            HttpClient::markReplies();
            Outcome outcome = work();
            // A reply of the device that could not be read: the label says so
            // rather than only that the setting failed.
            if (!outcome.ok && outcome.failureNote.isEmpty() && HttpClient::unreadableSinceMark())
                outcome.failureText = DeviceInfo::textOfStatus(DevStatusReplyUnreadable);
            return outcome;
        },
        [this, page, serial, password](const Outcome& outcome) { finishApply(page, serial, password, outcome); },
        // Dropped by the program's end: nothing was sent.
        [this] { setBusy(false); });
}

void DeviceConfig::finishApply(int page, int serial, const QString& password, const Outcome& outcome)
{
    // Results of an earlier login still show, but only the session that did
    // the change is logged out and logged in again.
    const bool sameSession = m_pSession && m_pSession->loginSerial() == serial;
    if (outcome.ok && page == UserPage) {
        m_pUser->setNewPassword(password);
        m_strNewPwd = password;
        if (sameSession)
            m_pSession->logout();
    }
    // A rebooted or restored device has dropped the session (and a restore
    // may have changed its password): the panel shows the logged-out state
    // until the next Login.
    const bool sessionLost = outcome.ok && page != UserPage && sameSession;
    if (sessionLost)
        m_pSession->logout();
    setBusy(false);
    if (sessionLost)
        UpdateState();
    // The label tells the outcome before the success box opens: behind the
    // box it would otherwise still read "waiting".
    // A doubt that ended the work reads as the login's does, with what the
    // user can do on hover.
    if (!outcome.ok && outcome.refusal)
        showRefusal(outcome.refusal, outcome.failureNote);
    else if (!outcome.ok && !outcome.failureNote.isEmpty())
        showComposedInfo(TextWithNote(outcome.failureText, outcome.failureNote));
    else
        ShowInfo(outcome.ok ? kPageTexts[page].success : outcome.failureText);
    if (outcome.ok) {
        ZNMessageBox::Show(window(), GetText(kPageTexts[page].message), GetText(6), 0, 0);
        if (page == UserPage && sameSession)
            emit SendNewPwd(m_strNewPwd);
    }
}

void DeviceConfig::UpdateState()
{
    if (!m_pSession) {
        ShowInfo(16);
        return;
    }
    const int state = m_pSession->state();
    if (state == ConnectOpen) {
        m_pDefault->clearResetTypes();
        setEnabled(!m_bBusy);
        if (currentRoadIsHttp())
            startRangeQuery();
        else
            m_pDefault->updateByDevice();
        ShowInfo(15);
        return;
    }
    setEnabled(false);
    const ZNDevice::Refusal refusal = m_pSession->refusal();
    if (refusal.status) {
        showRefusal(refusal.status, refusal.note);
        return;
    }
    // Where the session knows why the login failed (the password refused, no
    // answer, the device's pinned key not shown, ...) the label says so, in
    // the words the device tables use for the same cause.
    const int cause = m_pSession->endCause();
    int causeStatus = cause ? DeviceInfo::statusOfConnectResult(cause) : DevStatusNone;
    if (causeStatus == DevStatusLoginRefused && refusedAwaitingFirstPassword())
        causeStatus = DevStatusAwaitsFirstPassword;
    const int causeText = cause ? DeviceInfo::textOfStatus(causeStatus) : -1;
    if (state == ConnectResult125) {
        ShowInfo(156);
    } else if (state == ConnectForcedClose || cause == ConnectClosedOnLogin) {
        // On either road: the device closed the connection on the login.
        emit ForceCloseDevice();
        ShowInfo(189);
    } else if (causeText >= 0) {
        ShowInfo(causeText);
    } else if (state == ConnectResult104) {
        ShowInfo(18);
    } else {
        ShowInfo(16);
    }
}

bool DeviceConfig::refusedAwaitingFirstPassword() const
{
    // Only where the first-login query found the device waiting: a search
    // answer's "not activated" is a claim of whoever answered, and says
    // nothing of why this login was refused.
    return m_pSession && !m_strFirstPasswordIp.isEmpty() && m_pSession->ip == m_strFirstPasswordIp;
}

void DeviceConfig::setFirstPasswordAwaitedAt(const QString& ip)
{
    m_strFirstPasswordIp = ip;
    // A refusal already shown takes the cause the query brought.
    if (m_pSession && m_pSession->state() != ConnectOpen && !m_pSession->loginUnderWay() && m_pSession->endCause()
        && DeviceInfo::statusOfConnectResult(m_pSession->endCause()) == DevStatusLoginRefused)
        UpdateState();
}

void DeviceConfig::startRangeQuery()
{
    const PanelSession session = PanelSession::of(*m_pSession);
    // No query goes to a device in doubt: the defaults page stays without a
    // range, and its Set is refused by the same gate. Asked here, so that a
    // known doubt queues nothing, and again on the worker right before the
    // query, as before every request of the panel: the lists may come into
    // doubt while the query waits for a worker (it then reads as a query
    // that failed, which says nothing of the device's categories).
    if (doubtAbout(session).status)
        return;
    const int query = ++m_nRangeQuery;
    m_bRangePending = true;
    m_pDefault->setEnabled(false);
    updateSetButton();
    runPoolTaskFor(this,
              [session] {
                  const DeviceInfoMng::Doubt doubt = doubtAbout(session);
                  if (doubt.status) {
                      qWarning().noquote() << QStringLiteral("The reset range of %1 was not asked: %2.")
                                                  .arg(session.ip, doubt.reason);
                      return Default::ResetRange();
                  }
                  return Default::queryResetRange(session);
              },
              [this, query, serial = session.serial](const Default::ResetRange& range) {
                  if (query != m_nRangeQuery)
                      return;
                  m_bRangePending = false;
                  m_pDefault->setEnabled(true);
                  updateSetButton();
                  if (m_pSession && m_pSession->loginSerial() == serial) {
                      m_pDefault->takeResetRange(range);
                      m_pDefault->updateByDevice();
                  }
              },
              [this, query] {
                  if (query == m_nRangeQuery)
                      m_bRangePending = false;
              });
}
