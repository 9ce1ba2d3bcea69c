// The configuration panel's operations against the fleet, through the login
// page: the password change on each road (the account that is logged in, the
// road's limits, the device's rules in editions 43 and 44, every failure) with
// the relogin that follows, the reboot, and the restore of defaults by reset
// type, by category and by the network SDK's restore block.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "../common/RestartWait.h"
#include "../pages/PagesTestEnv.h"
#include "Default.h"
#include "JsonUtil.h"
#include "KeyPinStore.h"
#include "LoginTestSupport.h"
#include "MacAddress.h"
#include "SdkCommands.h"
#include "Reboot.h"
#include "User.h"

using namespace logintest;

namespace {

constexpr int kBoundMs = 15000;

sim::DeviceSpec named(const char* name)
{
    sim::DeviceSpec s;
    s.deviceName = name;
    return s;
}

// A device whose first listed account is an operator, the administrator second.
sim::DeviceSpec twoAccounts(const char* name)
{
    sim::DeviceSpec s = named(name);
    s.users = {sim::User{"operator", "Oper#123", 1}, sim::User{"admin", "vemol", 0}};
    return s;
}

// The fleet's device sides of the reboot and the restore of defaults (remote
// test 303, restore block 521 and their device API routes) come with the
// reboot and restore pages; until they are in the fleet those tests skip.
bool fleetRebootsAndRestores()
{
    return sim::findSdkCommand(sim::SdkCall::NetRemoteTest, 303) && sim::findSdkCommand(sim::SdkCall::NetSet, 521);
}

#define REQUIRE_REBOOT_AND_RESTORE()                                                                                   \
    do {                                                                                                               \
        if (!fleetRebootsAndRestores())                                                                                \
            QSKIP("the fleet has no reboot and restore device sides");                                                 \
    } while (false)

std::string passwordOf(const sim::DevicePtr& device, const char* user)
{
    const sim::DeviceState s = device->snapshot();
    const sim::User* account = s.findUser(user);
    return account ? account->password : std::string();
}

} // namespace

class TestPanelPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void passwordChange_data();
    void passwordChange();
    void languageSwitchKeepsWhatThePanelSays_data();
    void languageSwitchKeepsWhatThePanelSays();
    void passwordChangeFailures_data();
    void passwordChangeFailures();
    void deviceRulesInEditions43And44_data();
    void deviceRulesInEditions43And44();
    void shortRecordsRefuseLongPassword();
    void reboot_data();
    void reboot();
    void rebootFailures_data();
    void rebootFailures();
    void restoreByResetType();
    void languageSwitchRenamesResetTypes();
    void restoreByCategories();
    void restoreOnNetworkSdk();
    void restoreFailures_data();
    void restoreFailures();
    void unknownResetTypesSendNothing();
    void failedRangeOffersEveryGroup();
    void nextSessionAfterKeyChange_data();
    void nextSessionAfterKeyChange();
    void keyChangeOnNetworkSdk_data();
    void keyChangeOnNetworkSdk();
    void forgerOnNetworkSdk_data();
    void restoreMarkFollowsWhatWasSent_data();
    void restoreMarkFollowsWhatWasSent();
    void forgerOnNetworkSdk();
    void typedAddressOfSeveralDevices_data();
    void typedAddressOfSeveralDevices();

private:
    LoginFrame* loggedIn(const sim::DevicePtr& device, bool netSdkRoad, const QString& user,
                         const QString& password);
    void typeNewPassword(const QString& password);
    bool setAndWait();
    // A new login page filled from the device's row, logged in as admin:
    // false when the login failed.
    bool loginFromRow(DeviceInfo* row);
    // The login page from the device's row, its defaults page restoring every
    // group: the panel once the apply has ended, null when the login failed.
    DeviceConfig* restoreEveryGroupFromRow(DeviceInfo* row, bool login = true);
    sim::DevicePtr device(const char* name) const;
    void resetDevice(const sim::DevicePtr& device);
    void setParam(const sim::DevicePtr& device, const char* name, const QString& json);
    void waitOnline(const sim::DevicePtr& device);
    void loggedOutUntilLogin(const sim::DevicePtr& device, int text);
    int countOf(const sim::DevicePtr& device, const char* name) const;

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    LoginFleet m_fleet;
    LoginFrame* m_page = nullptr;
};

void TestPanelPages::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    m_baseFleet = initSdks();
    sim::DeviceSpec shortRecords = named("short records");
    shortRecords.featureFlags = 0;
    sim::DeviceSpec twoShort = twoAccounts("two short accounts");
    twoShort.featureFlags = 0;
    sim::DeviceSpec secure = named("secure");
    secure.https = true;
    secure.webPort = 443;
    // Another HTTPS device, with a key of its own: a forger in the tests that need one.
    sim::DeviceSpec forger = named("forger");
    forger.https = true;
    forger.webPort = 443;
    QVERIFY2(m_fleet.start({named("cam"), twoAccounts("two accounts"), shortRecords, twoShort, named("restored"),
                            secure, forger}),
             qPrintable(m_fleet.error));
}

void TestPanelPages::cleanupTestCase()
{
    m_fleet.fleet->stop();
    m_baseFleet->stop();
}

void TestPanelPages::init()
{
    QVERIFY(m_env.use(0, 0));
    LoginFrame::setReloginDelay(100);
}

void TestPanelPages::cleanup()
{
    delete m_page;
    m_page = nullptr;
    QVERIFY(faulttable::retireAll());
    LoginFrame::setReloginDelay(0);
}

sim::DevicePtr TestPanelPages::device(const char* name) const
{
    for (const sim::DevicePtr& d : m_fleet.devices) {
        if (d->snapshot().deviceName == name)
            return d;
    }
    return nullptr;
}

void TestPanelPages::resetDevice(const sim::DevicePtr& target)
{
    const std::string name = target->snapshot().deviceName;
    const sim::DeviceSpec original = name.compare(0, 3, "two") == 0 ? twoAccounts("two accounts") : named("cam");
    target->withState([&](sim::DeviceState& s) {
        s.users = original.users;
        s.params = Json::Value(Json::objectValue);
        // Reboots and restores keep the device away only briefly.
        s.params["rebootOfflineMs"] = 200;
        return 0;
    });
}

void TestPanelPages::setParam(const sim::DevicePtr& target, const char* name, const QString& json)
{
    Json::Value parsed;
    QVERIFY(parseJson(json.toStdString(), &parsed));
    target->withState([&](sim::DeviceState& s) { return s.params[name] = parsed, 0; });
}

void TestPanelPages::waitOnline(const sim::DevicePtr& target)
{
    QVERIFY(fleetwait::backAfterRestart(target, kBoundMs));
}

// After its own reboot or restore the panel shows the logged-out state with
// the operation's result, and works again after the next Login once the
// device is back.
void TestPanelPages::loggedOutUntilLogin(const sim::DevicePtr& target, int text)
{
    DeviceConfig* panel = m_page->panel();
    QCOMPARE(panel->infoText(), GetText(text));
    QCOMPARE(m_page->session()->state(), 3);
    QVERIFY(!panel->isEnabled());
    panel->OnSet();
    QVERIFY(!panel->isBusy());
    QCOMPARE(panel->infoText(), GetText(16));
    waitOnline(target);
    QVERIFY(loginAndWait(m_page, kBoundMs));
    QCOMPARE(m_page->session()->state(), 101);
    QVERIFY(panel->isEnabled());
    QCOMPARE(panel->infoText(), GetText(15));
}

int TestPanelPages::countOf(const sim::DevicePtr& target, const char* name) const
{
    return target->snapshot().params.get(name, 0).asInt();
}

LoginFrame* TestPanelPages::loggedIn(const sim::DevicePtr& target, bool netSdkRoad, const QString& user,
                                     const QString& password)
{
    delete m_page;
    m_page = new LoginFrame;
    m_page->resize(900, 560);
    m_page->show();
    fillLogin(m_page, target, netSdkRoad, password);
    editOf(m_page, "m_pEdtUsr")->setText(user);
    if (!loginAndWait(m_page, kBoundMs) || m_page->session()->state() != 101)
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    while (m_page->panel()->isQueryingRange() && timer.elapsed() < kBoundMs)
        QTest::qWait(10);
    return m_page;
}

void TestPanelPages::typeNewPassword(const QString& password)
{
    DeviceConfig* panel = m_page->panel();
    panel->OnUserPage();
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(password);
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(password);
}

bool TestPanelPages::setAndWait()
{
    DeviceConfig* panel = m_page->panel();
    panel->OnSet();
    QElapsedTimer timer;
    timer.start();
    while (panel->isBusy() && timer.elapsed() < kBoundMs)
        QTest::qWait(10);
    return !panel->isBusy();
}

bool TestPanelPages::loginFromRow(DeviceInfo* row)
{
    delete m_page;
    m_page = new LoginFrame;
    m_page->resize(900, 560);
    m_page->show();
    m_page->SetDeviceAddress(row);
    m_page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    return loginAndWait(m_page, kBoundMs) && m_page->session()->state() == 101;
}

DeviceConfig* TestPanelPages::restoreEveryGroupFromRow(DeviceInfo* row, bool login)
{
    if (login && !loginFromRow(row))
        return nullptr;
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    Default* page = panel->defaultPage();
    for (const char* name : {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                             "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem"})
        page->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
    DialogAnswerer answerer(0);
    return setAndWait() ? panel : nullptr;
}

void TestPanelPages::passwordChange_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("newPassword");
    QTest::newRow("device API") << 0 << "cam" << "Vemol#2024";
    QTest::newRow("network SDK") << 1 << "cam" << "Vemol#2024";
    // The logged-in administrator is listed second: only its record changes.
    QTest::newRow("network SDK, second account") << 1 << "two accounts" << "Vemol#2024";
    QTest::newRow("network SDK, short records, second account") << 1 << "two short accounts" << "Vemol#20";
    QTest::newRow("device API, ADMIN among others") << 0 << "two accounts" << "Vemol#2024";
}

void TestPanelPages::passwordChange()
{
    QFETCH(int, protocol);
    QFETCH(QString, name);
    QFETCH(QString, newPassword);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device(qPrintable(name));
    resetDevice(target);
    QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
    const int loginsBefore = target->withState([](sim::DeviceState& s) {
        return s.loginsAccepted + s.sdkConnectionsStarted;
    });
    typeNewPassword(newPassword);
    QSignalSpy sent(m_page->panel(), &DeviceConfig::SendNewPwd);
    DialogAnswerer answerer(0);
    // Behind the success box the label already tells the outcome.
    QStringList labelUnderBox;
    answerer.inspect([this, &labelUnderBox](QWidget*) { labelUnderBox << m_page->panel()->infoText(); });
    QVERIFY(setAndWait());
    QCOMPARE(m_page->panel()->infoText(), GetText(77));
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.saw(GetText(156)));
    QCOMPARE(labelUnderBox, QStringList{GetText(77)});
    QCOMPARE(passwordOf(target, "admin"), newPassword.toStdString());
    QCOMPARE(passwordOf(target, "operator"), name.startsWith(QLatin1String("two")) ? std::string("Oper#123")
                                                                                      : std::string());
    QCOMPARE(m_page->panel()->userPage()->newPassword(), newPassword);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toString(), newPassword);

    // The page logs in again with the new password.
    QCOMPARE(editOf(m_page, "m_pEdtPwd")->text(), newPassword);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->panel()->infoText(), GetText(15), kBoundMs);
    QCOMPARE(m_page->session()->state(), 101);
    QVERIFY(loginButton(m_page)->isEnabled());
    QVERIFY(target->withState([](sim::DeviceState& s) { return s.loginsAccepted + s.sdkConnectionsStarted; })
            > loginsBefore);
}

void TestPanelPages::languageSwitchKeepsWhatThePanelSays_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("device API") << 0;
    QTest::newRow("network SDK") << 1;
}

// A language picked while the panel is logged in changes the panel's words,
// not its state: it still says it is logged in (in the new language), stays
// usable, and the session with the device stays open. A message of the
// panel's own is shown again in the new language too.
void TestPanelPages::languageSwitchKeepsWhatThePanelSays()
{
    QFETCH(int, protocol);
    TestConfig config;
    config.curpro = protocol;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QVERIFY(config.apply());
    const sim::DevicePtr target = device("cam");
    resetDevice(target);
    QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    const QString englishLoggedIn = GetText(15);
    QCOMPARE(panel->infoText(), englishLoggedIn);

    ZNAppSetting::GetInstance()->SetLanguage(1);
    QTRY_VERIFY(GetText(15) != englishLoggedIn);
    QTRY_COMPARE(panel->infoText(), GetText(15));
    QCOMPARE(m_page->session()->state(), 101);
    QVERIFY(panel->isEnabled());
    QVERIFY(loginButton(m_page)->isEnabled());
    // The device still holds the session.
    if (protocol == 0) {
        const std::string cookie = m_page->session()->cookie;
        bool held = false;
        for (const auto& session : target->snapshot().sessions)
            held = held || cookie.find(session.first) != std::string::npos;
        QVERIFY(!cookie.empty() && held);
    } else {
        QCOMPARE(target->snapshot().sdkConnectionsOpen, 1);
    }

    // Two different entries on the user page: the panel's own words.
    panel->OnUserPage();
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(QStringLiteral("Vemol#2024"));
    panel->userPage()->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(QStringLiteral("Vemol#2025"));
    panel->OnSet();
    const QString chineseDiffer = GetText(81);
    QCOMPARE(panel->infoText(), chineseDiffer);
    ZNAppSetting::GetInstance()->SetLanguage(0);
    QTRY_VERIFY(GetText(81) != chineseDiffer);
    QTRY_COMPARE(panel->infoText(), GetText(81));
    QCOMPARE(m_page->session()->state(), 101);
    QVERIFY(panel->isEnabled());
}

void TestPanelPages::passwordChangeFailures_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QString>("value");   // JSON
    QTest::newRow("user list refused") << 0 << "admin" << "failUserGet" << "true";
    // Without the account the save would wipe its settings: nothing is sent.
    QTest::newRow("user list without ADMIN") << 0 << "admin" << "userGetNoAdmin" << "true";
    QTest::newRow("save answers HTTP 500") << 0 << "admin" << "userSetReply"
                                           << R"({"status": 500, "body": "{\"result\":\"success\"}"})";
    QTest::newRow("save answers an error") << 0 << "admin" << "userSetReply"
                                           << R"({"status": 200, "body": "{\"result\":\"error\"}"})";
    QTest::newRow("save answers no JSON") << 0 << "admin" << "userSetReply" << R"({"status": 200, "body": "ok"})";
    QTest::newRow("rules refuse the password") << 0 << "admin" << "accountRules"
                                               << R"({"min_length": 12, "character_combinations": ["alpha"]})";
    // Logged in as another account than ADMIN: its password is not the one to change.
    QTest::newRow("device API, not ADMIN") << 0 << "operator" << "" << "";
    QTest::newRow("user query fails") << 1 << "admin" << "failUserQuery" << "true";
    QTest::newRow("no user record") << 1 << "admin" << "userRecordsEmpty" << "true";
    QTest::newRow("user save fails") << 1 << "admin" << "failUserSet" << "true";
}

void TestPanelPages::passwordChangeFailures()
{
    QFETCH(int, protocol);
    QFETCH(QString, user);
    QFETCH(QString, knob);
    QFETCH(QString, value);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device("two accounts");
    resetDevice(target);
    const QString password = user == QLatin1String("admin") ? QStringLiteral("vemol") : QStringLiteral("Oper#123");
    QVERIFY(loggedIn(target, protocol == 1, user, password));
    if (!knob.isEmpty()) {
        Json::Value parsed;
        QVERIFY(parseJson(value.toStdString(), &parsed));
        target->withState([&](sim::DeviceState& s) { return s.params[knob.toStdString()] = parsed, 0; });
    }
    m_page->panel()->userPage()->setNewPassword(QStringLiteral("earlier"));
    typeNewPassword(QStringLiteral("Vemol#2024"));
    QSignalSpy sent(m_page->panel(), &DeviceConfig::SendNewPwd);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    // A save answered with no JSON: the label says that the reply could not
    // be read; every other failure, that the setting failed.
    const bool unreadable = QLatin1String(QTest::currentDataTag()) == QLatin1String("save answers no JSON");
    QCOMPARE(m_page->panel()->infoText(), GetText(unreadable ? 231 : 78));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(passwordOf(target, "admin"), std::string("vemol"));
    QCOMPARE(passwordOf(target, "operator"), std::string("Oper#123"));
    // The session stays open and the last new password is kept.
    QCOMPARE(m_page->session()->state(), 101);
    QVERIFY(m_page->panel()->isEnabled());
    QVERIFY(loginButton(m_page)->isEnabled());
    QCOMPARE(m_page->panel()->userPage()->newPassword(), QStringLiteral("earlier"));
    resetDevice(target);
}

void TestPanelPages::deviceRulesInEditions43And44_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("text");
    QTest::newRow("43, too short") << 43 << "Ab1#" << 251;
    QTest::newRow("44, the user name") << 44 << "admin" << 250;
    QTest::newRow("43, accepted") << 43 << "Vemol#2024" << 77;
}

void TestPanelPages::deviceRulesInEditions43And44()
{
    QFETCH(int, edition);
    QFETCH(QString, password);
    QFETCH(int, text);
    QVERIFY(m_env.use(edition, 1));   // editions 43 and 44 always take the device API
    const sim::DevicePtr target = device("cam");
    resetDevice(target);
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    typeNewPassword(password);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(m_page->panel()->infoText(), GetText(text));
    QCOMPARE(passwordOf(target, "admin"), text == 77 ? password.toStdString() : std::string("vemol"));
    resetDevice(target);
}

void TestPanelPages::shortRecordsRefuseLongPassword()
{
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr target = device("short records");
    QVERIFY(loggedIn(target, true, QStringLiteral("admin"), QStringLiteral("vemol")));
    typeNewPassword(QStringLiteral("Vemol#202412"));   // 12 characters; the record holds 8
    DialogAnswerer answerer(0);
    m_page->panel()->OnSet();
    QCOMPARE(m_page->panel()->infoText(), GetText(252));
    QVERIFY(!m_page->panel()->isBusy());
    QCOMPARE(target->snapshot().params.get("passwordChanges", 0).asInt(), 0);

    typeNewPassword(QStringLiteral("Vemol#20"));   // fits
    QVERIFY(setAndWait());
    QCOMPARE(m_page->panel()->infoText(), GetText(77));
    QCOMPARE(passwordOf(target, "admin"), std::string("Vemol#20"));
}

void TestPanelPages::reboot_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("device API") << 0;
    QTest::newRow("network SDK") << 1;
}

void TestPanelPages::reboot()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device("cam");
    resetDevice(target);
    QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    QCOMPARE(panel->pageIndex(), int(DeviceConfig::RebootPage));
    DialogAnswerer answerer(0);
    QStringList labelUnderBox;
    answerer.inspect([panel, &labelUnderBox](QWidget*) { labelUnderBox << panel->infoText(); });
    // The reboot page's own button runs the panel's Set.
    panel->rebootPage()->findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"))->click();
    QCOMPARE(panel->infoText(), GetText(19));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), kBoundMs);
    QCOMPARE(panel->infoText(), GetText(75));
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.saw(GetText(75)));
    QCOMPARE(labelUnderBox, QStringList{GetText(75)});
    QCOMPARE(countOf(target, "reboots"), 1);
    loggedOutUntilLogin(target, 75);
}

void TestPanelPages::rebootFailures_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QString>("value");
    QTest::newRow("device API, refused") << 0 << "failReboot" << "true";
    QTest::newRow("device API, result other than success") << 0 << "rebootResult" << R"("busy")";
    QTest::newRow("device API, result in other case") << 0 << "rebootResult" << R"("Success")";
    QTest::newRow("device API, success under HTTP 500") << 0 << "successStatus" << "500";
    QTest::newRow("network SDK, refused") << 1 << "failReboot" << "true";
}

void TestPanelPages::rebootFailures()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, protocol);
    QFETCH(QString, knob);
    QFETCH(QString, value);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device("cam");
    resetDevice(target);
    QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
    setParam(target, qPrintable(knob), value);
    DialogAnswerer answerer(0);
    m_page->panel()->OnSet();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->panel()->isBusy(), kBoundMs);
    QCOMPARE(m_page->panel()->infoText(), GetText(76));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(countOf(target, "reboots"), 0);
    QCOMPARE(m_page->session()->state(), 101);
    resetDevice(target);
}

void TestPanelPages::restoreByResetType()
{
    REQUIRE_REBOOT_AND_RESTORE();
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    setParam(target, "factoryTypes", R"(["restore_to_inactive", "restore_defaults", "factory_defaults"])");
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    auto* types = panel->defaultPage()->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"));
    QVERIFY(!types->isHidden());
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), GetText(303));
    QCOMPARE(types->itemText(1), GetText(302));
    QCOMPARE(types->itemText(2), GetText(301));
    QVERIFY(panel->defaultPage()->findChild<QCheckBox*>(QStringLiteral("m_pChkDisplay"))->isHidden());
    types->setCurrentIndex(1);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(panel->infoText(), GetText(77));
    QVERIFY(answerer.saw(GetText(77)));
    QCOMPARE(target->snapshot().params["lastReset"]["factory_type"].asString(), std::string("restore_defaults"));
    loggedOutUntilLogin(target, 77);
}

// A language picked while logged in names the reset types the device
// offers in the new language at once (not only after the next login), and
// the type the user chose stays chosen.
void TestPanelPages::languageSwitchRenamesResetTypes()
{
    TestConfig config;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QVERIFY(config.apply());
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    setParam(target, "factoryTypes", R"(["restore_to_inactive", "restore_defaults", "factory_defaults"])");
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    auto* types = panel->defaultPage()->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"));
    QCOMPARE(types->count(), 3);
    types->setCurrentIndex(2);
    const QStringList english = {GetText(303), GetText(302), GetText(301)};
    QCOMPARE(types->itemText(0), english.at(0));

    ZNAppSetting::GetInstance()->SetLanguage(1);
    QTRY_VERIFY(GetText(303) != english.at(0));
    QTRY_COMPARE(types->itemText(0), GetText(303));
    QCOMPARE(types->itemText(1), GetText(302));
    QCOMPARE(types->itemText(2), GetText(301));
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->currentIndex(), 2);
    QCOMPARE(panel->defaultPage()->choice().factoryType, QByteArray("factory_defaults"));
    QCOMPARE(m_page->session()->state(), 101);

    ZNAppSetting::GetInstance()->SetLanguage(0);
    QTRY_COMPARE(types->itemText(0), english.at(0));
    QCOMPARE(types->itemText(2), english.at(2));
}

void TestPanelPages::restoreByCategories()
{
    REQUIRE_REBOOT_AND_RESTORE();
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    setParam(target, "factoryTypes", "[]");
    setParam(target, "resetRange", R"(["channel", "network"])");
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    Default* page = panel->defaultPage();
    QVERIFY(page->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"))->isHidden());
    QStringList shown;
    for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
        if (!box->isHidden())
            shown << box->objectName();
    }
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("m_pChkDisplay"), QStringLiteral("m_pChkNetWork")}));
    page->findChild<QCheckBox*>(QStringLiteral("m_pChkDisplay"))->setChecked(true);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(panel->infoText(), GetText(77));
    const Json::Value asked = target->snapshot().params["lastReset"];
    QCOMPARE(asked.getMemberNames(), (std::vector<std::string>{"channel", "network"}));
    QVERIFY(asked["channel"].asBool());
    QVERIFY(!asked["network"].asBool());
    waitOnline(target);
}

void TestPanelPages::restoreOnNetworkSdk()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    QVERIFY(loggedIn(target, true, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    Default* page = panel->defaultPage();
    for (const char* name : {"m_pChkRecord", "m_pChkSystem"})
        page->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(panel->infoText(), GetText(77));
    const Json::Value asked = target->snapshot().params["lastReset"];
    QCOMPARE(asked["record"].asInt(), 1);
    QCOMPARE(asked["system"].asInt(), 1);
    QCOMPARE(asked["display"].asInt(), 0);
    QCOMPARE(asked["network"].asInt(), 0);
    loggedOutUntilLogin(target, 77);
}

void TestPanelPages::restoreFailures_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<QString>("value");
    QTest::newRow("device API, refused") << 0 << "failReset" << "true";
    QTest::newRow("network SDK, refused") << 1 << "failReset" << "true";
}

void TestPanelPages::restoreFailures()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, protocol);
    QFETCH(QString, knob);
    QFETCH(QString, value);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    setParam(target, "factoryTypes", "[]");
    QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
    setParam(target, qPrintable(knob), value);
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    panel->defaultPage()->findChild<QCheckBox*>(QStringLiteral("m_pChkRecord"))->setChecked(true);
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(panel->infoText(), GetText(78));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(countOf(target, "resets"), 0);
    QCOMPARE(m_page->session()->state(), 101);
}

void TestPanelPages::unknownResetTypesSendNothing()
{
    REQUIRE_REBOOT_AND_RESTORE();
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    setParam(target, "factoryTypes", R"(["wipe_everything"])");
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    DeviceConfig* panel = m_page->panel();
    panel->OnDefaultPage();
    QCOMPARE(panel->defaultPage()->resetTypes().size(), 1);
    QCOMPARE(panel->defaultPage()->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"))->count(), 0);
    panel->OnSet();
    QCOMPARE(panel->infoText(), GetText(82));
    QVERIFY(!panel->isBusy());
    QTest::qWait(200);
    QCOMPARE(countOf(target, "resets"), 0);
}

void TestPanelPages::failedRangeOffersEveryGroup()
{
    REQUIRE_REBOOT_AND_RESTORE();
    // The range reply is no JSON: every group stays offered, no reset type.
    const sim::DevicePtr target = device("restored");
    resetDevice(target);
    target->withState([](sim::DeviceState& s) { return s.behaviour.malformedReply = true, 0; });
    QVERIFY(loggedIn(target, false, QStringLiteral("admin"), QStringLiteral("vemol")));
    target->withState([](sim::DeviceState& s) { return s.behaviour.malformedReply = false, 0; });
    Default* page = m_page->panel()->defaultPage();
    QVERIFY(page->resetTypes().isEmpty());
    for (int category = 0; category < Default::CategoryCount; ++category)
        QVERIFY(page->capability(Default::Category(category)));
    for (const char* name : {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                             "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem"})
        QVERIFY2(!page->findChild<QCheckBox*>(QString::fromLatin1(name))->isHidden(), name);
}

void TestPanelPages::nextSessionAfterKeyChange_data()
{
    QTest::addColumn<int>("change");   // 0 the panel's defaults page, 1 a batch restore, 2 none of the program's
    QTest::newRow("panel's defaults page") << 0;
    QTest::newRow("batch restore of every group") << 1;
    QTest::newRow("a key change the program did not cause") << 2;
}

void TestPanelPages::nextSessionAfterKeyChange()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, change);
    const sim::DevicePtr target = device("secure");
    resetDevice(target);
    setParam(target, "factoryTypes", R"(["factory_defaults"])");
    const QByteArray mac = pintest::macOf(target);
    const QByteArray address = ipOf(target).toLatin1();
    KeyPinStore::forget(mac);
    KeyPinStore::forget(address);
    // The device as a search reported it: the login page is filled from its row.
    DeviceInfo* row = faulttable::publish({target})[0];
    auto loginFromTheRow = [&]() -> bool {
        return loginFromRow(row)
               && QTest::qWaitFor([&] { return !m_page->panel()->isQueryingRange(); }, kBoundMs);
    };
    QVERIFY(loginFromTheRow());
    // One store, keyed by the MAC the row reported: the panel's requests and
    // the batch jobs use the same pin.
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    QVERIFY(KeyPinStore::pin(address).isEmpty());
    const pintest::KeyMoment oldKey = pintest::momentOf(target);

    if (change == 0) {
        m_page->panel()->OnDefaultPage();
        DialogAnswerer answerer(0);
        QVERIFY(setAndWait());
        QCOMPARE(m_page->panel()->infoText(), GetText(77));
        QVERIFY(pintest::renewalExpected(target));
    } else if (change == 1) {
        m_page->session()->logout();
        row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                                QString(), QString(), 0, 0, 0, 0);
        pintest::chooseEveryCategory(row);
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, row));
        QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusSucceeded && !row->isInUse(), kBoundMs);
        QVERIFY(pintest::renewalExpected(target));
    }
    if (change == 2)
        QVERIFY(pintest::changeKeyBehindTheProgram(target));
    else
        QVERIFY(pintest::waitBackWithNewKey(target, oldKey));
    waitOnline(target);

    const int loginsBefore = target->snapshot().loginsAccepted;
    if (change == 2) {
        // The login page's own check refuses the login before the wrapper
        // gets the password, and says which device.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(QString::fromLatin1(canonicalMac(mac)))));
        QVERIFY(!loginFromTheRow());
        QCOMPARE(target->snapshot().loginsAccepted, loginsBefore);
        QCOMPARE(KeyPinStore::pin(mac), oldPin);
        return;
    }
    // The next session on the login page and its panel: the login, the
    // panel's range query and a restore of its defaults page.
    QVERIFY(loginFromTheRow());
    QCOMPARE(target->snapshot().loginsAccepted, loginsBefore + 1);
    QVERIFY(KeyPinStore::pin(mac) != oldPin);
    QVERIFY(KeyPinStore::pin(address).isEmpty());
    m_page->panel()->OnDefaultPage();
    DialogAnswerer answerer(0);
    QVERIFY(setAndWait());
    QCOMPARE(m_page->panel()->infoText(), GetText(77));
    waitOnline(target);
}

void TestPanelPages::keyChangeOnNetworkSdk_data()
{
    QTest::addColumn<int>("work");   // 0 a firmware upgrade, 1 a batch restore of every group, 2 the panel's
    QTest::newRow("firmware upgrade") << 0;
    QTest::newRow("restore of every group") << 1;
    QTest::newRow("panel's defaults page, every group") << 2;
}

// A device pinned over HTTPS takes a firmware or a full restore on the
// network SDK road and comes back with a new key: the login page's HTTPS
// login and a batch job over the device API get through afterwards.
void TestPanelPages::keyChangeOnNetworkSdk()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, work);
    const bool upgrade = work == 0;
    const sim::DevicePtr target = device("secure");
    resetDevice(target);
    setParam(target, "upgradeOfflineMs", QStringLiteral("200"));
    const QByteArray mac = pintest::macOf(target);
    KeyPinStore::forget(mac);
    QVERIFY(pintest::probe(target));
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    const pintest::KeyMoment oldKey = pintest::momentOf(target);

    QVERIFY(m_env.use(0, 1));
    DeviceInfo* row = faulttable::publish({target})[0];
    QTemporaryDir files;
    const QString firmware = files.filePath(QStringLiteral("fw.sw"));
    {
        QFile out(firmware);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("FWVER=9.9.9-key\n" + QByteArray(64 * 1024, 'f'));
    }
    if (upgrade) {
        row->firmwarePath = firmware;
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::upgradeTask, row));
        QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusUpgradeFinished, kBoundMs);
    } else if (work == 2) {
        // The login page on the network SDK road, from the device's row; its
        // defaults page restores every group.
        DeviceConfig* panel = restoreEveryGroupFromRow(row);
        QVERIFY(panel);
        QCOMPARE(panel->infoText(), GetText(77));
        const Json::Value asked = target->snapshot().params["lastReset"];
        for (const char* group : {"display", "record", "network", "alarm", "device", "system", "advanced", "intelligent"})
            QVERIFY2(asked[group].asInt() == 1, group);
    } else {
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreAllDefaultsTask, row));
        QTRY_VERIFY_WITH_TIMEOUT(row->status() == DevStatusSucceeded, kBoundMs);
    }
    // Settled before the device counted as done.
    QVERIFY(pintest::renewalExpected(target));
    QCOMPARE(KeyPinStore::pin(mac), oldPin);
    QTRY_VERIFY_WITH_TIMEOUT(!row->isInUse(), kBoundMs);
    QVERIFY(pintest::waitBackWithNewKey(target, oldKey));
    if (upgrade)
        QCOMPARE(target->snapshot().software, std::string("9.9.9-key"));

    // The login page over HTTPS, from the device's row.
    QVERIFY(m_env.use(0, 0));
    const int loginsBefore = target->snapshot().loginsAccepted;
    QVERIFY(loginFromRow(row));
    QCOMPARE(target->snapshot().loginsAccepted, loginsBefore + 1);
    const QByteArray newPin = KeyPinStore::pin(mac);
    QVERIFY(!newPin.isEmpty());
    QVERIFY(newPin != oldPin);
    QVERIFY(!pintest::renewalExpected(target));
    m_page->session()->logout();

    // A batch job over the device API: a reboot the device takes.
    const int rebootsBefore = countOf(target, "reboots");
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    row->setSlotStatus(StatusReboot, DevStatusWaiting);
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::rebootTask, row));
    QTRY_VERIFY_WITH_TIMEOUT(row->statusOf(StatusReboot) == DevStatusRebootAccepted && !row->isInUse(), kBoundMs);
    QCOMPARE(countOf(target, "reboots"), rebootsBefore + 1);
    QCOMPARE(KeyPinStore::pin(mac), newPin);
    waitOnline(target);
}

void TestPanelPages::forgerOnNetworkSdk_data()
{
    // On the forger's row (and the victim's, when listed): 0 a firmware
    // upgrade, 1 the full restore, 2 nothing, 3 the restore page's restore of
    // every group, 4 the login page's defaults page restoring every group.
    QTest::addColumn<int>("work");
    // The victim's row is listed too: its MAC is at two addresses.
    QTest::addColumn<bool>("victimListed");
    // The victim's key was last seen checked at the forger's address (the
    // victim moved away, the forger took its old address).
    QTest::addColumn<bool>("seenAtForger");
    QTest::newRow("upgrade, a select-all batch of both rows") << 0 << true << false;
    QTest::newRow("upgrade, the forger's row alone") << 0 << false << false;
    QTest::newRow("upgrade, the forger where the victim was last seen, the victim listed too") << 0 << true << true;
    QTest::newRow("full restore, a select-all batch of both rows") << 1 << true << false;
    QTest::newRow("full restore, the forger's row alone") << 1 << false << false;
    QTest::newRow("full restore, the forger where the victim was last seen, the victim listed too")
        << 1 << true << true;
    QTest::newRow("restore page, every group, a select-all batch of both rows") << 3 << true << false;
    QTest::newRow("restore page, every group, the forger's row alone") << 3 << false << false;
    QTest::newRow("defaults page, every group, from either row") << 4 << true << false;
    QTest::newRow("defaults page, every group, the forger's row alone") << 4 << false << false;
    QTest::newRow("control: no network SDK work") << 2 << false << false;
}

// A host answers the search with a pinned device's MAC at its own address
// and takes an upgrade or a full restore on the network SDK road (no
// handshake of ours behind it): the victim's pin is not opened for it, so an
// HTTPS job on its row right after sends it nothing (no login, no cookie, no
// token) and the victim's pin stays. While the lists hold the victim's MAC at
// both addresses that work is not sent to either device at all (the victim
// would come back with a key the program then refuses): each row says so,
// with both addresses, and the victim is still reached under its pin. The
// victim's own renewal on that road, its row alone, is keyChangeOnNetworkSdk.
void TestPanelPages::forgerOnNetworkSdk()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, work);
    QFETCH(bool, victimListed);
    QFETCH(bool, seenAtForger);
    const sim::DevicePtr victim = device("secure");
    const sim::DevicePtr forger = device("forger");
    for (const sim::DevicePtr& d : {victim, forger}) {
        resetDevice(d);
        setParam(d, "upgradeOfflineMs", QStringLiteral("200"));
        KeyPinStore::forget(pintest::macOf(d));
    }
    const QByteArray mac = pintest::macOf(victim);
    QVERIFY(pintest::probe(victim));
    const QByteArray victimPin = KeyPinStore::pin(mac);
    QVERIFY(!victimPin.isEmpty());
    if (seenAtForger)
        QVERIFY(KeyPinStore::moveSeenAddress(mac, ipOf(victim).toLatin1(), ipOf(forger).toLatin1()));
    const pintest::KeyMoment forgerKey = pintest::momentOf(forger);
    const pintest::KeyMoment victimKey = pintest::momentOf(victim);

    DeviceInfo* forgerRow = faulttable::deviceFrom(forger);
    forgerRow->editRecord([&mac](SearchDevRsp& r) { qstrncpy(r.szMac, mac.constData(), sizeof r.szMac); });
    QList<DeviceInfo*> rows{forgerRow};
    if (victimListed)
        rows.append(faulttable::deviceFrom(victim));
    DeviceInfoMng::GetInstance()->replaceSearched(rows);

    QVERIFY(m_env.use(0, 1));
    QTemporaryDir files;
    const QString firmware = files.filePath(QStringLiteral("fw.sw"));
    {
        QFile out(firmware);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("FWVER=9.9.9-forged\n" + QByteArray(64 * 1024, 'f'));
    }
    const int upgradesBefore[2] = {countOf(forger, "upgradeCount"), countOf(victim, "upgradeCount")};
    const int resetsBefore[2] = {countOf(forger, "resets"), countOf(victim, "resets")};
    // What each row says when nothing was sent: its own address first.
    auto doubtText = [&](DeviceInfo* row) {
        const QString other = row == forgerRow ? ipOf(victim) : ipOf(forger);
        return TextWithNote(319, row->ipText() + QStringLiteral(", ") + other);
    };
    if (work == 4) {
        // The login page on the network SDK road, from each row; its
        // defaults page restores every group. With the victim listed too,
        // the row was alone in the lists at the login, and the second row
        // came with a search afterwards: the doubt arises on a session that
        // is open.
        for (DeviceInfo* row : rows) {
            if (victimListed)
                DeviceInfoMng::GetInstance()->setSearched({row});
            QVERIFY(loginFromRow(row));
            if (victimListed)
                DeviceInfoMng::GetInstance()->setSearched(rows);
            DeviceConfig* panel = restoreEveryGroupFromRow(row, false);
            QVERIFY(panel);
            if (victimListed)
                QCOMPARE(panel->infoText(), doubtText(row));
            else
                QCOMPARE(panel->infoText(), GetText(77));
        }
        delete m_page;
        m_page = nullptr;
    } else if (work != 2) {
        for (DeviceInfo* row : rows) {
            if (work == 0) {
                row->firmwarePath = firmware;
                QVERIFY(DeviceInfo::submitTask(&DeviceInfo::upgradeTask, row));
            } else if (work == 1) {
                QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreAllDefaultsTask, row));
            } else {
                row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(),
                                        QString(), QString(), QString(), 0, 0, 0, 0);
                pintest::chooseEveryGroup(row);
                row->setSlotStatus(StatusRecovery, DevStatusWaiting);
                QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, row));
            }
        }
        const int done = victimListed ? int(DevStatusMacAtSeveralAddresses)
            : work == 0                ? int(DevStatusUpgradeFinished)
                                       : int(DevStatusSucceeded);
        // The column each work's status shows in.
        const int kind = work == 0 ? int(StatusUpgrade) : work == 3 ? int(StatusRecovery) : int(StatusCurrent);
        for (DeviceInfo* row : rows) {
            QTRY_VERIFY_WITH_TIMEOUT(row->statusOf(kind) == done && !row->isInUse(), kBoundMs);
            if (victimListed)
                QCOMPARE(row->statusText(kind), doubtText(row));
        }
    }
    if (work != 2 && !victimListed) {
        // The forger took it and shows a new key of its own.
        QVERIFY(pintest::waitBackWithNewKey(forger, forgerKey));
    }
    if (victimListed) {
        // Neither device was sent the work: no firmware, no restore, no
        // restart, the same keys.
        QTest::qWait(300);   // a late upgrade or restore would show by now
        QCOMPARE(countOf(forger, "upgradeCount"), upgradesBefore[0]);
        QCOMPARE(countOf(victim, "upgradeCount"), upgradesBefore[1]);
        QCOMPARE(countOf(forger, "resets"), resetsBefore[0]);
        QCOMPARE(countOf(victim, "resets"), resetsBefore[1]);
        for (const auto& kept : {std::make_pair(forger, forgerKey), std::make_pair(victim, victimKey)}) {
            const pintest::KeyMoment now = pintest::momentOf(kept.first);
            QVERIFY(now.key == kept.second.key);
            QCOMPARE(now.epoch, kept.second.epoch);
        }
    }
    QVERIFY(!pintest::renewalExpected(victim));
    QCOMPARE(KeyPinStore::pin(mac), victimPin);
    if (victimListed) {
        QVERIFY(pintest::waitListening(victim));
        waitOnline(victim);
    }

    // An HTTPS job on the forger's row, well inside any renewal window: a
    // reboot over the device API.
    QVERIFY(m_env.use(0, 0));
    const sim::DeviceState before = forger->snapshot();
    const int rebootsBefore = countOf(forger, "reboots");
    forgerRow->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                                  QString(), QString(), 0, 0, 0, 0);
    forgerRow->setSlotStatus(StatusReboot, DevStatusWaiting);
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::rebootTask, forgerRow));
    QTRY_VERIFY_WITH_TIMEOUT(forgerRow->statusOf(StatusReboot) != DevStatusWaiting && !forgerRow->isInUse(), kBoundMs);
    QVERIFY(forgerRow->statusOf(StatusReboot) != DevStatusRebootAccepted);
    const sim::DeviceState after = forger->snapshot();
    QCOMPARE(after.loginsAccepted, before.loginsAccepted);
    QCOMPARE(after.apiRequests, before.apiRequests);
    QCOMPARE(countOf(forger, "reboots"), rebootsBefore);
    QCOMPARE(KeyPinStore::pin(mac), victimPin);
    // The victim is still reached under its pin.
    QVERIFY(pintest::probe(victim));
    QCOMPARE(KeyPinStore::pin(mac), victimPin);
    waitOnline(forger);
    waitOnline(victim);
}

void TestPanelPages::restoreMarkFollowsWhatWasSent_data()
{
    QTest::addColumn<int>("protocol");   // 1 the network SDK road
    QTest::addColumn<bool>("everyGroup");
    QTest::addColumn<int>("reply");      // 0 taken and answered, 1 refused, 2 taken without an answer
    QTest::addColumn<bool>("batch");     // the restore page's batch job, else the panel's defaults page
    QTest::newRow("panel, network SDK, display only") << 1 << false << 0 << false;
    QTest::newRow("panel, network SDK, every group, refused") << 1 << true << 1 << false;
    QTest::newRow("panel, network SDK, every group, taken without an answer") << 1 << true << 2 << false;
    QTest::newRow("panel, device API, display only") << 0 << false << 0 << false;
    QTest::newRow("batch, network SDK, display only") << 1 << false << 0 << true;
    QTest::newRow("batch, network SDK, every group, refused") << 1 << true << 1 << true;
    QTest::newRow("batch, network SDK, every group, taken without an answer") << 1 << true << 2 << true;
    QTest::newRow("batch, device API, display only") << 0 << false << 0 << true;
}

// Only the work that renews a key marks a pin for renewal: a restore of one
// group keeps the key and sets no mark. The network SDK's record that
// restores every group marks the pin once it has gone out, whatever the
// library answers: a device that takes it and restarts at once never
// answers, and comes back with a new key that its next connection pins; a
// device that refused it keeps its key and is still reached under its pin.
void TestPanelPages::restoreMarkFollowsWhatWasSent()
{
    REQUIRE_REBOOT_AND_RESTORE();
    QFETCH(int, protocol);
    QFETCH(bool, everyGroup);
    QFETCH(int, reply);
    QFETCH(bool, batch);
    const bool refused = reply == 1;
    const bool marks = everyGroup && protocol == 1;
    const bool renews = everyGroup && !refused;
    const sim::DevicePtr target = device("secure");
    waitOnline(target);
    QVERIFY(pintest::waitListening(target));
    resetDevice(target);
    setParam(target, "factoryTypes", "[]");
    const QByteArray mac = pintest::macOf(target);
    KeyPinStore::forget(mac);
    QVERIFY(pintest::probe(target));
    const QByteArray pin = KeyPinStore::pin(mac);
    const pintest::KeyMoment oldKey = pintest::momentOf(target);
    // The searches reported it: the session carries its MAC.
    DeviceInfo* row = faulttable::publish({target})[0];
    QVERIFY(m_env.use(0, protocol));
    int resetsBefore = 0;
    if (batch) {
        if (refused)
            setParam(target, "failReset", "true");
        if (reply == 2)
            setParam(target, "restoreUnanswered", "true");
        resetsBefore = countOf(target, "resets");
        row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                                QString(), QString(), 0, 0, 0, 0);
        row->recoveryMode = protocol == 1 ? 0 : 1;
        if (protocol == 1)
            row->setRecoveryGroups(true, everyGroup, everyGroup, everyGroup, everyGroup, everyGroup, everyGroup, false,
                                   false, everyGroup, everyGroup);
        else
            row->setHttpRecoveryGroups(false, false, true, false, false, false, false, false, false);
        row->setStatus(DevStatusWaiting);
        QVERIFY(DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, row));
        QTRY_VERIFY_WITH_TIMEOUT(row->status() != DevStatusWaiting && !row->isInUse(), kBoundMs);
        QCOMPARE(row->status(), reply != 0 ? int(DevStatusFailed) : int(DevStatusSucceeded));
    } else {
        QVERIFY(loggedIn(target, protocol == 1, QStringLiteral("admin"), QStringLiteral("vemol")));
        QCOMPARE(m_page->session()->mac.toLower(), mac.toLower());
        if (refused)
            setParam(target, "failReset", "true");
        if (reply == 2)
            setParam(target, "restoreUnanswered", "true");
        resetsBefore = countOf(target, "resets");
        DeviceConfig* panel = m_page->panel();
        panel->OnDefaultPage();
        Default* page = panel->defaultPage();
        QList<const char*> boxes{"m_pChkDisplay"};
        if (everyGroup)
            boxes = {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm", "m_pChkNetWork",
                     "m_pChkDevice", "m_pChkSystem"};
        for (const char* name : boxes)
            page->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
        DialogAnswerer answerer(0);
        setAndWait();
    }
    // Settled by the time the work counted as done.
    QCOMPARE(countOf(target, "resets"), resetsBefore + (refused ? 0 : 1));
    QCOMPARE(pintest::renewalExpected(target), marks);
    QCOMPARE(KeyPinStore::pin(mac), pin);
    setParam(target, "failReset", "false");
    setParam(target, "restoreUnanswered", "false");
    if (renews)
        QVERIFY(pintest::waitBackWithNewKey(target, oldKey));
    waitOnline(target);
    QVERIFY(pintest::waitListening(target));
    // The next login's look at the key takes a renewal up; the next
    // connection then finds the device's key, renewed or kept, pinned.
    QVERIFY(pintest::lookBeforeLogin(target));
    HttpClient next;
    QVERIFY(pintest::probe(target, &next));
    QCOMPARE(next.checkedPin() != pin, renews);
    QCOMPARE(KeyPinStore::pin(mac), next.checkedPin());
}

void TestPanelPages::typedAddressOfSeveralDevices_data()
{
    QTest::addColumn<int>("macsAtAddress");
    QTest::newRow("one device at the address") << 1;
    // An address conflict: the searches saw two devices there.
    QTest::newRow("two devices at the address") << 2;
    QTest::newRow("the same MAC twice, in another letter case") << 0;
}

// A typed address: its key is pinned under the MAC the searches saw there,
// but where they saw more than one the login is refused, naming them, and
// nothing is pinned under either. The device's own row is refused too while
// the lists hold the other MAC at its address, and logs in once a search
// found the device alone there.
void TestPanelPages::typedAddressOfSeveralDevices()
{
    QFETCH(int, macsAtAddress);
    const sim::DevicePtr target = device("secure");
    resetDevice(target);
    const QByteArray mac = pintest::macOf(target);
    const QByteArray address = ipOf(target).toLatin1();
    const QByteArray otherMac = "02:00:5e:10:20:30";
    for (const QByteArray& key : {mac, address, otherMac})
        KeyPinStore::forget(key);
    DeviceInfo* row = faulttable::deviceFrom(target);
    DeviceInfo* twin = faulttable::deviceFrom(target);
    const QByteArray twinMac = macsAtAddress == 2 ? otherMac : mac.toUpper();
    twin->editRecord([&twinMac](SearchDevRsp& r) { qstrncpy(r.szMac, twinMac.constData(), sizeof r.szMac); });
    DeviceInfoMng::GetInstance()->replaceSearched({row, twin});

    delete m_page;
    m_page = new LoginFrame;
    m_page->resize(900, 560);
    m_page->show();
    fillLogin(m_page, target, false, QStringLiteral("vemol"));
    const int loginsBefore = target->snapshot().loginsAccepted;
    if (macsAtAddress == 2) {
        DialogAnswerer answerer;
        loginButton(m_page)->click();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, kBoundMs);
        const QString shown = answerer.texts().first();
        // The reason first, in the user's language, then the address and the MACs.
        QVERIFY(!ZNAppSetting::GetText(317).isEmpty());
        QVERIFY2(shown.contains(ZNAppSetting::GetText(317) + QStringLiteral("\nIP: ") + ipOf(target)),
                 qPrintable(shown));
        QVERIFY2(shown.contains(ipOf(target)), qPrintable(shown));
        QVERIFY2(shown.contains(QString::fromLatin1(mac), Qt::CaseInsensitive), qPrintable(shown));
        QVERIFY2(shown.contains(QString::fromLatin1(otherMac), Qt::CaseInsensitive), qPrintable(shown));
        QCOMPARE(m_page->session()->state(), 3);
        QVERIFY(m_page->session()->ip.isEmpty());
        QTest::qWait(300);
        QCOMPARE(target->snapshot().loginsAccepted, loginsBefore);
        for (const QByteArray& key : {mac, address, otherMac})
            QVERIFY2(KeyPinStore::pin(key).isEmpty(), key.constData());
        // The user picks the device's row: while the lists still hold
        // another MAC at its address, which host answers there cannot be
        // told, and nothing goes out.
        m_page->SetDeviceAddress(row);
        m_page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
        QVERIFY(loginAndWait(m_page, kBoundMs));
        QCOMPARE(m_page->session()->state(), int(ConnectOtherFailure));
        QCOMPARE(m_page->panel()->infoText(), TextWithNote(324, QString::fromLatin1(otherMac)));
        QTest::qWait(300);
        QCOMPARE(target->snapshot().loginsAccepted, loginsBefore);
        // A search that finds the device alone there: its row logs in.
        DeviceInfo* alone = faulttable::deviceFrom(target);
        DeviceInfoMng::GetInstance()->replaceSearched({alone});
        m_page->SetDeviceAddress(alone);
    }
    QVERIFY(loginAndWait(m_page, kBoundMs));
    QCOMPARE(m_page->session()->state(), 101);
    QCOMPARE(target->snapshot().loginsAccepted, loginsBefore + 1);
    // The panel's first request of its own pins the key.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->panel()->isQueryingRange(), kBoundMs);
    QVERIFY(!KeyPinStore::pin(mac).isEmpty());
    QVERIFY(KeyPinStore::pin(address).isEmpty());
    QVERIFY(KeyPinStore::pin(otherMac).isEmpty());
    m_page->session()->logout();
}

QTEST_MAIN(TestPanelPages)
#include "tst_panelpages.moc"
