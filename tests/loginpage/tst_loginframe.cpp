// The login page against the fleet: the login bar's checks, logins on both
// roads, the first-login query and the first-password dialog and save, the
// relogin after a password change, the lock after a forced close (for each
// device its own), the port field (ports only, the road's port after a
// protocol switch), and the session under it (logout and the network SDK's
// connection start off the GUI thread, the device block of a quick
// connection).
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <memory>
#include <QSignalSpy>
#include <QtTest>

#include "../common/HeldPool.h"
#include "../common/RestartWait.h"
#include "../pages/PagesTestEnv.h"
#include "DeviceConfig.h"
#include "DeviceCrypto.h"
#include "DeviceDefs.h"
#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "FirstLoginReply.h"
#include "LoginTestSupport.h"
#include "Reboot.h"
#include "ZNAppSetting.h"

using namespace logintest;

class TestLoginFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstLoginFlag_data();
    void firstLoginFlag();
    void firstPasswordEntries_data();
    void firstPasswordEntries();
    void loginBarPerEdition_data();
    void loginBarPerEdition();
    void loginBarChecks_data();
    void loginBarChecks();
    void loginOnEachRoad_data();
    void loginOnEachRoad();
    void slowLoginShowsItIsUnderWay_data();
    void slowLoginShowsItIsUnderWay();
    void hangingConnectionStartEndsTheLogin();
    void firstPasswordThroughDialog_data();
    void firstPasswordThroughDialog();
    void refusedEntriesKeepDialogOpen();
    void closedDialogSavesNothing();
    void listsInDoubtMeanwhileSaveNothing_data();
    void listsInDoubtMeanwhileSaveNothing();
    void pendingDeviceDoesNotBlockOthers();
    void abortedQueryIsNoAnswer();
    void failedSaveShowsFailure_data();
    void failedSaveShowsFailure();
    void saveResultOfAnotherRequestIgnored();
    void unansweredQueryNeedsNoPassword();
    void deviceAddressFromSearchRow_data();
    void deviceAddressFromSearchRow();
    void panelFollowsShownAddress_data();
    void panelFollowsShownAddress();
    void reloginAfterPasswordChange();
    void languageChangeDropsRelogin();
    void forcedCloseLocksLogin();
    void closedSessionHoldsOffOnlyThatDevice_data();
    void closedSessionHoldsOffOnlyThatDevice();
    void closedSessionsHoldOffEachDevice_data();
    void closedSessionsHoldOffEachDevice();
    void portFieldFollowsRoad_data();
    void portFieldFollowsRoad();
    void portFieldTakesPortsOnly_data();
    void portFieldTakesPortsOnly();
    void protocolPickLogsOut();
    void logoutLeavesGuiThreadFree();
    void quickConnectionResultHasDeviceBlock();
    void connectionStartsOffTheGuiThread();
    void iterationCountIsCapped_data();
    void iterationCountIsCapped();

private:
    LoginFrame* makePage();
    sim::DevicePtr device(const char* name) const;

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    LoginFleet m_fleet;
    LoginFrame* m_page = nullptr;
};

namespace {

sim::DeviceSpec spec(const char* name)
{
    sim::DeviceSpec s;
    s.deviceName = name;
    return s;
}

// The search row of a fleet device, with its own ports.
std::unique_ptr<DeviceInfo> searchRowOf(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    SearchDevRsp record = makeRecord(s.ip.c_str(), device->mac().c_str(), s.webPort);
    record.nMediaPort = s.mediaPort;
    auto row = std::make_unique<DeviceInfo>(nullptr);
    row->setSearchRecord(&record, false);
    return row;
}

sim::DeviceSpec waiting(const char* name)
{
    sim::DeviceSpec s = spec(name);
    s.activated = false;
    s.users = {sim::User{"admin", "", 0}};
    return s;
}

} // namespace

void TestLoginFrame::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    m_baseFleet = initSdks();
    sim::DeviceSpec refusing = spec("refusing");
    refusing.behaviour.refuseLogin = true;
    sim::DeviceSpec slow = spec("slow");
    slow.behaviour.latencyMs = 1500;
    sim::DeviceSpec quick = spec("quick");
    quick.behaviour.statusBeforeReturn = true;
    quick.devClass = '2';
    quick.featureFlags = 0x08;
    sim::DeviceSpec webOnly = waiting("web only");
    webOnly.roads = sim::RoadWrapper;
    sim::DeviceSpec dropping = spec("dropping");
    dropping.behaviour.dropConnection = true;
    sim::DeviceSpec closing = spec("closing");
    closing.behaviour.closeLogin = true;
    sim::DeviceSpec closingB = spec("closing B");
    closingB.behaviour.closeLogin = true;
    QVERIFY2(m_fleet.start({spec("cam"), spec("cam B"), refusing, slow, quick, webOnly, dropping, closing, closingB,
                            waiting("waiting 1"),
                            waiting("waiting 2"), waiting("waiting 3"), waiting("waiting 4"), waiting("waiting 5"),
                            waiting("waiting 6"), waiting("waiting 7"), waiting("waiting 8")}),
             qPrintable(m_fleet.error));
}

void TestLoginFrame::cleanupTestCase()
{
    m_baseFleet->stop();
}

void TestLoginFrame::init()
{
    QVERIFY(m_env.use(0, 0));
    LoginFrame::setFirstLoginTimeout(3000);
    LoginFrame::setSaveResultTimeout(3000);
    LoginFrame::setReloginDelay(0);
    LoginFrame::setClosedSessionHoldOff(0);
}

void TestLoginFrame::cleanup()
{
    delete m_page;
    m_page = nullptr;
}

LoginFrame* TestLoginFrame::makePage()
{
    delete m_page;
    m_page = new LoginFrame;
    m_page->resize(900, 560);
    m_page->show();
    return m_page;
}

sim::DevicePtr TestLoginFrame::device(const char* name) const
{
    for (const sim::DevicePtr& d : m_fleet.devices) {
        if (d->snapshot().deviceName == name)
            return d;
    }
    return nullptr;
}

void TestLoginFrame::firstLoginFlag_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("flag");
    QTest::newRow("device waits") << QByteArray("MediaPort=9000\r\nFirstLoginFlag=1\r\n") << 1;
    QTest::newRow("device has its password") << QByteArray("MediaPort=9000\r\nFirstLoginFlag=0\r\n") << 0;
    QTest::newRow("colon and spaces") << QByteArray("FirstLoginFlag : 1") << 1;
    QTest::newRow("JSON member") << QByteArray(R"({"FirstLoginFlag":"1"})") << 1;
    QTest::newRow("several digits") << QByteArray("FirstLoginFlag=12") << 12;
    // Without the key nothing is read from a fixed position of the reply.
    QTest::newRow("no key, digit at 15") << QByteArray("MediaPort=9000 1 and more") << 0;
    QTest::newRow("no key, short") << QByteArray("1") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("key at the end") << QByteArray("FirstLoginFlag") << 0;
    QTest::newRow("key without separator") << QByteArray("FirstLoginFlag1") << 0;
    QTest::newRow("separator without number") << QByteArray("FirstLoginFlag=yes") << 0;
    QTest::newRow("HTML error page") << QByteArray("<html><body>404 Not Found 1</body></html>") << 0;
}

void TestLoginFrame::firstLoginFlag()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, flag);
    QCOMPARE(FirstLoginReply::flag(reply), flag);
}

void TestLoginFrame::firstPasswordEntries_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("text");
    QTest::newRow("both empty") << QString() << QString() << 80;
    QTest::newRow("confirmation empty") << QStringLiteral("Abcdef12") << QString() << 80;
    QTest::newRow("differ in case") << QStringLiteral("abc") << QStringLiteral("abC") << 81;
    QTest::newRow("two kinds") << QStringLiteral("Abcdefgh") << QStringLiteral("Abcdefgh") << 79;
    QTest::newRow("four kinds, 16") << QStringLiteral("Abcd#123Abcd#123") << QStringLiteral("Abcd#123Abcd#123") << 79;
    QTest::newRow("the user name") << QStringLiteral("admin") << QStringLiteral("admin") << 250;
    QTest::newRow("seven") << QStringLiteral("Abc#123") << QStringLiteral("Abc#123") << 251;
    QTest::newRow("seventeen") << QStringLiteral("Abcd#123Abcd#1234") << QStringLiteral("Abcd#123Abcd#1234") << 252;
    QTest::newRow("a space") << QStringLiteral("Abcd 123") << QStringLiteral("Abcd 123") << 257;
    QTest::newRow("one kind") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh") << 258;
    // Passwords are ASCII: a Latin-1 letter is refused as well.
    QTest::newRow("outside Latin-1") << QStringLiteral("Abcd\u20ac123") << QStringLiteral("Abcd\u20ac123")
                                     << int(RefusalText::PasswordNotAscii);
    QTest::newRow("Latin-1 letter") << QStringLiteral("Passw\u00f6rd#1") << QStringLiteral("Passw\u00f6rd#1")
                                    << int(RefusalText::PasswordNotAscii);
}

void TestLoginFrame::firstPasswordEntries()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(int, text);
    QCOMPARE(InitPwdBox::checkPassword(password, confirmation, QStringLiteral("admin")), text);
}

void TestLoginFrame::loginBarPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("portLabel");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<bool>("portShown");
    QTest::addColumn<QColor>("labelColour");   // invalid: the style's
    QTest::newRow("edition 0, network SDK") << 0 << 1 << GetText(33) << GetText(12) << true << QColor();
    QTest::newRow("edition 0, device API") << 0 << 0 << GetText(42) << GetText(12) << true << QColor();
    QTest::newRow("edition 43, always the web port") << 43 << 1 << GetText(42) << GetText(12) << true << QColor();
    QTest::newRow("edition 40") << 40 << 1 << GetText(33) << "User Name" << true << QColor();
    QTest::newRow("edition 31") << 31 << 1 << GetText(33) << GetText(12) << false << QColor();
    QTest::newRow("edition 58") << 58 << 1 << GetText(33) << GetText(12) << true << QColor(222, 31, 38);
}

void TestLoginFrame::loginBarPerEdition()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QString, portLabel);
    QFETCH(QString, userLabel);
    QFETCH(bool, portShown);
    QFETCH(QColor, labelColour);
    QVERIFY(m_env.use(edition, protocol));
    LoginFrame* page = makePage();
    auto label = [page](const char* name) { return page->findChild<QLabel*>(QString::fromLatin1(name)); };
    QCOMPARE(label("m_pLabIP")->text(), GetText(32));
    QCOMPARE(label("m_pLabPort")->text(), portLabel);
    QCOMPARE(label("m_pLabUser")->text(), userLabel);
    QCOMPARE(label("m_pLabPwd")->text(), GetText(13));
    QCOMPARE(loginButton(page)->text(), GetText(84));
    QCOMPARE(editOf(page, "m_pEdtPort")->isVisible(), portShown);
    if (labelColour.isValid())
        QCOMPARE(label("m_pLabUser")->palette().color(QPalette::WindowText), labelColour);
    QCOMPARE(editOf(page, "m_pEdtPwd")->echoMode(), QLineEdit::Password);
}

void TestLoginFrame::loginBarChecks_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("logsIn");
    const QString cam = QStringLiteral("{cam}");
    QTest::newRow("port 0") << cam << "0" << "admin" << "vemol" << false;
    QTest::newRow("port 65536") << cam << "65536" << "admin" << "vemol" << false;
    QTest::newRow("port letters") << cam << "eighty" << "admin" << "vemol" << false;
    QTest::newRow("empty user") << cam << "80" << "" << "vemol" << false;
    QTest::newRow("empty password") << cam << "80" << "admin" << "" << false;
    QTest::newRow("empty address") << "" << "80" << "admin" << "vemol" << false;
    QTest::newRow("address with a path") << "{cam}/API" << "80" << "admin" << "vemol" << false;
    QTest::newRow("address with a port") << "{cam}:80" << "80" << "admin" << "vemol" << false;
    QTest::newRow("host name") << "localhost" << "80" << "admin" << "vemol" << false;
    QTest::newRow("port 65535") << cam << "65535" << "admin" << "vemol" << true;
    QTest::newRow("port 80") << cam << "80" << "admin" << "vemol" << true;
}

void TestLoginFrame::loginBarChecks()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, logsIn);
    ip.replace(QStringLiteral("{cam}"), ipOf(device("cam")));
    LoginFrame* page = makePage();
    editOf(page, "m_pEdtIP")->setText(ip);
    editOf(page, "m_pEdtPort")->setText(port);
    editOf(page, "m_pEdtUsr")->setText(user);
    editOf(page, "m_pEdtPwd")->setText(password);
    DialogAnswerer answerer;
    loginButton(page)->click();
    if (logsIn) {
        // A login was started (the SDK wrapper's login is pending or answered).
        QVERIFY(page->session()->state() != 3 || !page->session()->ip.isEmpty());
        QCOMPARE(page->session()->ip, ip);
        QCOMPARE(answerer.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 5000);
        QVERIFY(answerer.saw(GetText(222)));
        QCOMPARE(page->session()->state(), 3);
        QVERIFY(page->session()->ip.isEmpty());
    }
}

void TestLoginFrame::loginOnEachRoad_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("device API, accepted") << 0 << "cam" << "vemol" << 15 << true;
    // A refused login says so, on either road.
    QTest::newRow("device API, refused") << 0 << "refusing" << "vemol" << 330 << false;
    QTest::newRow("device API, wrong password") << 0 << "cam" << "wrong" << 330 << false;
    QTest::newRow("network SDK, accepted") << 1 << "cam" << "vemol" << 15 << true;
    QTest::newRow("network SDK, refused (104)") << 1 << "refusing" << "vemol" << 330 << false;
}

void TestLoginFrame::loginOnEachRoad()
{
    QFETCH(int, protocol);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, text);
    QFETCH(bool, enabled);
    QVERIFY(m_env.use(0, protocol));
    LoginFrame* page = makePage();
    fillLogin(page, device(qPrintable(name)), protocol == 1, password);
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(text));
    QCOMPARE(page->panel()->isEnabled(), enabled);
    QVERIFY(loginButton(page)->isEnabled());
}

void TestLoginFrame::slowLoginShowsItIsUnderWay_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("text");
    QTest::newRow("device API, accepted") << 0 << "slow" << 15;
    QTest::newRow("network SDK, accepted") << 1 << "slow" << 15;
    QTest::newRow("device API, refused") << 0 << "refusing" << 330;
    QTest::newRow("network SDK, refused") << 1 << "refusing" << 330;
}

// A device that answers slowly: from the click until the outcome the panel
// says the login is waiting and Login is locked; then the outcome shows and
// the page is free again.
void TestLoginFrame::slowLoginShowsItIsUnderWay()
{
    QFETCH(int, protocol);
    QFETCH(QString, name);
    QFETCH(int, text);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device(qPrintable(name));
    const int latency = target->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs; });
    target->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs = 1500; });
    const int before = openSessions(target);
    LoginFrame* page = makePage();
    fillLogin(page, target, protocol == 1, QStringLiteral("vemol"));
    page->panel()->ShowInfo(15);   // what an earlier login left
    loginButton(page)->click();
    QCOMPARE(page->panel()->infoText(), GetText(19));
    QVERIFY(!loginButton(page)->isEnabled());
    QVERIFY(!page->panel()->isEnabled());
    // Still so a moment later, while the device has not answered yet.
    QTest::qWait(500);
    QCOMPARE(page->panel()->infoText(), GetText(19));
    QVERIFY(!loginButton(page)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page->session()->loginUnderWay(), 15000);
    target->withState([latency](sim::DeviceState& s) { return s.behaviour.latencyMs = latency; });
    // The outcome reaches the page through its event queue.
    QTRY_COMPARE_WITH_TIMEOUT(page->panel()->infoText(), GetText(text), 5000);
    QVERIFY(loginButton(page)->isEnabled());
    QCOMPARE(page->panel()->isEnabled(), text == 15);
    if (text == 15)
        QCOMPARE(openSessions(target), before + 1);
    page->session()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), before, 10000);
}

// A network SDK connection start that does not come back within the login's
// bound: the login ends as not logged in, Login is free again, and the
// connection, once started after all, is stopped.
void TestLoginFrame::hangingConnectionStartEndsTheLogin()
{
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr target = device("cam");
    target->withState([](sim::DeviceState& s) { return s.behaviour.connectCallMs = 3000; });
    ZNDevice::setLoginReplyTimeout(800);
    const int before = openSessions(target);
    LoginFrame* page = makePage();
    fillLogin(page, target, true, QStringLiteral("vemol"));
    loginButton(page)->click();
    QCOMPARE(page->panel()->infoText(), GetText(19));
    QVERIFY(!loginButton(page)->isEnabled());
    // Well before the start call returns: the device did not answer.
    QTRY_COMPARE_WITH_TIMEOUT(page->panel()->infoText(), GetText(331), 2500);
    ZNDevice::setLoginReplyTimeout(0);
    target->withState([](sim::DeviceState& s) { return s.behaviour.connectCallMs = 0; });
    QVERIFY(loginButton(page)->isEnabled());
    QVERIFY(!page->panel()->isEnabled());
    QCOMPARE(page->session()->state(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->pendingLogouts(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(target), before, 10000);
    QCOMPARE(page->session()->state(), 3);
}

void TestLoginFrame::firstPasswordThroughDialog_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    QTest::newRow("device API protocol") << 0 << "waiting 1";
    QTest::newRow("network SDK protocol") << 1 << "waiting 2";
}

void TestLoginFrame::firstPasswordThroughDialog()
{
    QFETCH(int, protocol);
    QFETCH(QString, name);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr target = device(qPrintable(name));
    LoginFrame* page = makePage();
    fillLogin(page, target, protocol == 1, QStringLiteral("typed"));
    QSignalSpy saved(page, &LoginFrame::firstPasswordSaved);
    // The user types the new password once the login started with the old
    // one has failed (as a person does; a loaded machine may end that login
    // after the save, and its failure is then the last word on the panel).
    const DialogAnswerer::Answer type = typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024"));
    DialogAnswerer answerer([page, type](QDialog* dialog) {
        // Bounded: a login that never ends leaves the checks below to fail.
        (void)QTest::qWaitFor([page] { return page->session()->state() != 100 && !page->session()->loginUnderWay(); },
                        15000);
        type(dialog);
    });
    loginButton(page)->click();
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 15000);
    QCOMPARE(saved.at(0).at(0).toString(), ipOf(target));
    QVERIFY(saved.at(0).at(1).toBool());
    // The dialog named the device that asked.
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.saw(ipOf(target)));
    const sim::DeviceState s = target->snapshot();
    QVERIFY(s.activated);
    QCOMPARE(s.findUser("admin")->password, std::string("First#2024"));
    QCOMPARE(page->panel()->infoText(), GetText(156));
    QCOMPARE(editOf(page, "m_pEdtPwd")->text(), QStringLiteral("First#2024"));
    QVERIFY(page->firstLoginPendingIp().isEmpty());

    // The next Login logs in with the password just set; no dialog comes.
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(15));
    QTest::qWait(200);
    QCOMPARE(answerer.count(), 1);
}

void TestLoginFrame::refusedEntriesKeepDialogOpen()
{
    const sim::DevicePtr target = device("waiting 3");
    LoginFrame* page = makePage();
    fillLogin(page, target, false, QStringLiteral("typed"));
    QString refusal;
    QSignalSpy answered(page, &LoginFrame::firstLoginAnswered);
    DialogAnswerer answerer(typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("first#2024"), &refusal));
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(refusal, GetText(81), 5000);
    QTest::qWait(100);
    QVERIFY(!page->isSavingFirstPassword());
    QVERIFY(!target->snapshot().activated);
    QCOMPARE(page->firstLoginPendingIp(), ipOf(target));
}

void TestLoginFrame::closedDialogSavesNothing()
{
    // The network SDK protocol of edition 0: Login waits for the first password.
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr target = device("waiting 4");
    LoginFrame* page = makePage();
    fillLogin(page, target, true, QStringLiteral("typed"));
    DialogAnswerer answerer;   // closes the dialog by its title bar
    QSignalSpy answered(page, &LoginFrame::firstLoginAnswered);
    loginButton(page)->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->firstLoginPendingIp(), ipOf(target), 5000);
    QVERIFY(!page->isSavingFirstPassword());
    QCOMPARE(target->snapshot().params.get("firstPasswordSaves", 0).asInt(), 0);

    // The next click does not log in but asks again, and the dialog returns.
    page->session()->logout();
    const int loginsBefore = target->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; });
    loginButton(page)->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 2, 10000);
    QCOMPARE(target->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; }), loginsBefore);
    QCOMPARE(page->session()->state(), 3);
}

// The first password goes to no host the device lists leave in doubt, even
// when a search listed the doubt only while the user typed the password: the
// device's MAC at another address too, or another MAC at its address.
void TestLoginFrame::listsInDoubtMeanwhileSaveNothing_data()
{
    QTest::addColumn<bool>("otherMacHere");
    QTest::newRow("its MAC at another address too") << false;
    QTest::newRow("another MAC at its address") << true;
}

void TestLoginFrame::listsInDoubtMeanwhileSaveNothing()
{
    QFETCH(bool, otherMacHere);
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr target = device("waiting 8");
    LoginFrame* page = makePage();
    fillLogin(page, target, true, QStringLiteral("typed"));
    const std::unique_ptr<DeviceInfo> own = searchRowOf(target);
    const std::unique_ptr<DeviceInfo> other(otherMacHere
                                                ? makeDevice(ipOf(target).toLatin1().constData(), "00:11:22:33:44:77")
                                                : makeDevice("127.9.9.9", target->mac().c_str()));
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    const DialogAnswerer::Answer type = typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024"));
    int contactsBefore = -1;
    DialogAnswerer answerer([&](QDialog* dialog) {
        // The question has been answered: from here on the device gets nothing.
        contactsBefore = target->withState([](sim::DeviceState& s) { return s.contacts; });
        lists->setSearched({own.get(), other.get()});
        type(dialog);
    });
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 10000);
    QTest::qWait(1000);
    const QString shown = page->panel()->infoText();
    lists->setSearched({});
    QVERIFY(!page->isSavingFirstPassword());
    const sim::DeviceState s = target->snapshot();
    QCOMPARE(s.contacts, contactsBefore);
    QVERIFY(!s.activated);
    QCOMPARE(s.params.get("firstPasswordSaves", 0).asInt(), 0);
    // The panel names the other MAC, or the device's own address first.
    const QString named = otherMacHere ? GetText(324).section(QLatin1String("%1"), 0, 0) + QStringLiteral("00:11:22:33:44:77")
                                       : GetText(319).section(QLatin1String("%1"), 0, 0) + ipOf(target);
    QVERIFY2(shown.startsWith(named), qPrintable(shown));
}

void TestLoginFrame::pendingDeviceDoesNotBlockOthers()
{
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr waitingDevice = device("waiting 5");
    LoginFrame* page = makePage();
    fillLogin(page, waitingDevice, true, QStringLiteral("typed"));
    DialogAnswerer answerer;
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(page->firstLoginPendingIp(), ipOf(waitingDevice), 10000);

    // Another device logs in although the first still waits.
    fillLogin(page, device("cam"), true, QStringLiteral("vemol"));
    page->panel()->ClearInfo();
    page->findChild<QPushButton*>(QStringLiteral("m_pBtnLogin"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->panel()->infoText(), GetText(15), 15000);
    QCOMPARE(page->session()->state(), 101);
}

// A second query aborts the first; that abort is the program's own, not the
// device's silence: the device still waits for its first password, and the
// next Login asks for it instead of logging in.
void TestLoginFrame::abortedQueryIsNoAnswer()
{
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr waitingDevice = device("waiting 6");
    LoginFrame* page = makePage();
    fillLogin(page, waitingDevice, true, QStringLiteral("typed"));
    DialogAnswerer answerer;   // closes each dialog
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(page->firstLoginPendingIp(), ipOf(waitingDevice), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 10000);

    QSignalSpy answered(page, &LoginFrame::firstLoginAnswered);
    emit page->IsLoginFrame();
    emit page->IsLoginFrame();   // aborts the query just sent
    QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 1, 10000);
    QTest::qWait(200);
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(1).toInt(), 1);
    QCOMPARE(page->firstLoginPendingIp(), ipOf(waitingDevice));

    const int startsBefore = waitingDevice->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; });
    const int asked = answerer.count();
    loginButton(page)->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer.count() > asked, 10000);
    QCOMPARE(waitingDevice->withState([](sim::DeviceState& s) { return s.sdkConnectionsStarted; }), startsBefore);
}

void TestLoginFrame::failedSaveShowsFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<int>("code");
    QTest::newRow("code 2") << "waiting 6" << "firstPasswordCode" << 2;
    QTest::newRow("code 104") << "waiting 6" << "firstPasswordCode" << 104;
    QTest::newRow("code 109") << "waiting 6" << "firstPasswordCode" << 109;
    QTest::newRow("code 125") << "waiting 6" << "firstPasswordCode" << 125;
    QTest::newRow("no outcome ever") << "waiting 6" << "firstPasswordSilent" << 1;
    // The device is not on the network SDK road: the save gets handle 0.
    QTest::newRow("handle 0") << "web only" << "" << 0;
}

void TestLoginFrame::failedSaveShowsFailure()
{
    QFETCH(QString, name);
    QFETCH(QString, knob);
    QFETCH(int, code);
    const sim::DevicePtr target = device(qPrintable(name));
    target->withState([&](sim::DeviceState& s) {
        s.params.removeMember("firstPasswordCode");
        s.params.removeMember("firstPasswordSilent");
        if (knob == QLatin1String("firstPasswordCode"))
            s.params["firstPasswordCode"] = code;
        else if (!knob.isEmpty())
            s.params[knob.toStdString()] = true;
        return 0;
    });
    LoginFrame* page = makePage();
    fillLogin(page, target, false, QStringLiteral("typed"));
    QSignalSpy saved(page, &LoginFrame::firstPasswordSaved);
    DialogAnswerer answerer(typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024")));
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 15000);
    QVERIFY(!saved.at(0).at(1).toBool());
    QCOMPARE(page->panel()->infoText(), GetText(78));
    QCOMPARE(page->firstLoginPendingIp(), ipOf(target));
    QCOMPARE(editOf(page, "m_pEdtPwd")->text(), QStringLiteral("typed"));
    QVERIFY(!target->snapshot().activated);
    target->withState([](sim::DeviceState& s) {
        s.params.removeMember("firstPasswordCode");
        s.params.removeMember("firstPasswordSilent");
        return 0;
    });
}

void TestLoginFrame::saveResultOfAnotherRequestIgnored()
{
    const sim::DevicePtr target = device("waiting 7");
    target->withState([](sim::DeviceState& s) { return s.params["firstPasswordSilent"] = true, 0; });
    LoginFrame* page = makePage();
    fillLogin(page, target, false, QStringLiteral("typed"));
    DialogAnswerer answerer(typeFirstPassword(QStringLiteral("First#2024"), QStringLiteral("First#2024")));
    LoginFrame::setSaveResultTimeout(20000);
    emit page->IsLoginFrame();
    QTRY_VERIFY_WITH_TIMEOUT(page->isSavingFirstPassword(), 10000);
    // A success reported under another save's ticket (an earlier request, or
    // one of no page at all) neither ends this save nor counts as saved.
    LoginFrame::savePasswordCallback(101, reinterpret_cast<void*>(static_cast<intptr_t>(987654)));
    QCoreApplication::postEvent(page, new QConnectEvent(ConnectResult, 101, 987654));
    QTest::qWait(300);
    QVERIFY(page->isSavingFirstPassword());
    QCOMPARE(page->firstLoginPendingIp(), ipOf(target));
    QCOMPARE(editOf(page, "m_pEdtPwd")->text(), QStringLiteral("typed"));
    target->withState([](sim::DeviceState& s) { return s.params.removeMember("firstPasswordSilent"), 0; });
}

void TestLoginFrame::unansweredQueryNeedsNoPassword()
{
    // A device that drops every connection: the query fails, nothing is pending.
    const sim::DevicePtr target = device("dropping");
    LoginFrame* page = makePage();
    fillLogin(page, target, false, QStringLiteral("vemol"));
    QSignalSpy answered(page, &LoginFrame::firstLoginAnswered);
    DialogAnswerer answerer;
    emit page->IsLoginFrame();
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
    QCOMPARE(answered.at(0).at(1).toInt(), 0);
    QVERIFY(page->firstLoginPendingIp().isEmpty());
    QCOMPARE(answerer.count(), 0);
}

void TestLoginFrame::deviceAddressFromSearchRow_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("port");
    QTest::newRow("network SDK road: media port") << 0 << 1 << 9000;
    QTest::newRow("device API road: web port") << 0 << 0 << 8080;
    QTest::newRow("edition 43 always the web port") << 43 << 1 << 8080;
}

void TestLoginFrame::deviceAddressFromSearchRow()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, port);
    QVERIFY(m_env.use(edition, protocol));
    LoginFrame* page = makePage();
    const sim::DeviceState cam = device("cam")->snapshot();
    std::unique_ptr<DeviceInfo> first(makeDevice(cam.ip.c_str(), "00:11:22:33:44:55", 8080));
    page->SetDeviceAddress(first.get());
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    QCOMPARE(editOf(page, "m_pEdtIP")->text(), QString::fromStdString(cam.ip));
    QCOMPARE(editOf(page, "m_pEdtPort")->text(), QString::number(port));
    QCOMPARE(editOf(page, "m_pEdtUsr")->text(), QStringLiteral("admin"));
    QCOMPARE(editOf(page, "m_pEdtPwd")->text(), QStringLiteral("vemol"));

    // The same device again keeps the session; another one ends it.
    editOf(page, "m_pEdtPort")->setText(QString::number(protocol == 1 && edition != 43 ? cam.mediaPort : cam.webPort));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->session()->state(), 101);
    page->SetDeviceAddress(first.get());
    QCOMPARE(page->session()->ip, QString::fromStdString(cam.ip));
    QCOMPARE(page->session()->state(), 101);
    QVERIFY(page->panel()->isEnabled());
    std::unique_ptr<DeviceInfo> second(makeDevice("127.9.9.9", "00:11:22:33:44:66", 8080));
    page->SetDeviceAddress(second.get());
    QVERIFY(page->session()->ip.isEmpty());
    QCOMPARE(page->session()->state(), 3);
    QVERIFY(!page->panel()->isEnabled());
}

void TestLoginFrame::panelFollowsShownAddress_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("typedFirst");
    // Logged in to A by typing its address, then B's row double-clicked; or
    // B's row double-clicked, A typed over it and logged in, B's row again.
    QTest::newRow("device API: typed A, then B's row") << 0 << true;
    QTest::newRow("device API: B's row, typed A, B's row again") << 0 << false;
    QTest::newRow("network SDK: typed A, then B's row") << 1 << true;
    QTest::newRow("network SDK: B's row, typed A, B's row again") << 1 << false;
}

void TestLoginFrame::panelFollowsShownAddress()
{
    QFETCH(int, protocol);
    QFETCH(bool, typedFirst);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr a = device("cam");
    const sim::DevicePtr b = device("cam B");
    for (const sim::DevicePtr& d : {a, b})
        d->withState([](sim::DeviceState& s) { return s.params["rebootOfflineMs"] = 200, 0; });
    const int rebootsOfA = a->snapshot().params.get("reboots", 0).asInt();
    const int rebootsOfB = b->snapshot().params.get("reboots", 0).asInt();
    const int sessionsOfA = openSessions(a);
    const std::unique_ptr<DeviceInfo> rowOfB = searchRowOf(b);
    LoginFrame* page = makePage();
    if (!typedFirst) {
        page->SetDeviceAddress(rowOfB.get());
        page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    }
    fillLogin(page, a, protocol == 1, QStringLiteral("vemol"));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->session()->state(), 101);
    QVERIFY(page->panel()->isEnabled());
    QCOMPARE(openSessions(a), sessionsOfA + 1);

    page->SetDeviceAddress(rowOfB.get());
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    QCOMPARE(editOf(page, "m_pEdtIP")->text(), ipOf(b));
    // A's session is over and the panel is locked until Login.
    QCOMPARE(page->session()->state(), 3);
    QVERIFY(!page->panel()->isEnabled());
    QCOMPARE(page->panel()->infoText(), GetText(16));
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(a), sessionsOfA, 10000);
    // Even a Set that reaches the locked panel reboots nothing.
    DialogAnswerer answerer(0);
    page->panel()->OnSet();
    QVERIFY(!page->panel()->isBusy());
    QCOMPARE(page->panel()->infoText(), GetText(16));

    // Login takes B, and the panel's reboot reboots B.
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->session()->state(), 101);
    QCOMPARE(page->session()->ip, ipOf(b));
    page->panel()->rebootPage()->findChild<QPushButton*>(QStringLiteral("m_pBtnReboot"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->panel()->isBusy(), 15000);
    QCOMPARE(page->panel()->infoText(), GetText(75));
    QCOMPARE(b->snapshot().params.get("reboots", 0).asInt(), rebootsOfB + 1);
    QCOMPARE(a->snapshot().params.get("reboots", 0).asInt(), rebootsOfA);
    QVERIFY(fleetwait::backAfterRestart(b, 15000));
}

void TestLoginFrame::reloginAfterPasswordChange()
{
    LoginFrame* page = makePage();
    fillLogin(page, device("cam"), false, QStringLiteral("old"));
    LoginFrame::setReloginDelay(5000);
    emit page->panel()->SendNewPwd(QStringLiteral("vemol"));
    QCOMPARE(editOf(page, "m_pEdtPwd")->text(), QStringLiteral("vemol"));
    QVERIFY(!loginButton(page)->isEnabled());
    QVERIFY(!page->panel()->isEnabled());
    QVERIFY(page->reloginTimer()->isActive());
    QCOMPARE(page->reloginTimer()->interval(), 5000);

    // The relogin logs in with the new password.
    LoginFrame::setReloginDelay(50);
    emit page->panel()->SendNewPwd(QStringLiteral("vemol"));
    QTRY_COMPARE_WITH_TIMEOUT(page->panel()->infoText(), GetText(15), 15000);
    QVERIFY(loginButton(page)->isEnabled());
    QVERIFY(!page->reloginTimer()->isActive());
    QCOMPARE(page->session()->state(), 101);
}

void TestLoginFrame::languageChangeDropsRelogin()
{
    LoginFrame* page = makePage();
    fillLogin(page, device("cam"), false, QStringLiteral("vemol"));
    LoginFrame::setReloginDelay(5000);
    emit page->panel()->SendNewPwd(QStringLiteral("vemol"));
    QVERIFY(page->reloginTimer()->isActive());
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(LanguageChanged)));
    QTRY_VERIFY(!page->reloginTimer()->isActive());
    QVERIFY(loginButton(page)->isEnabled());
    QVERIFY(!page->panel()->isEnabled());
    QCOMPARE(page->session()->state(), 3);
}

void TestLoginFrame::forcedCloseLocksLogin()
{
    LoginFrame* page = makePage();
    fillLogin(page, device("cam"), false, QStringLiteral("vemol"));
    loginButton(page)->click();   // hands the session to the panel
    page->session()->logout();
    bool labelBeforeSignal = true;
    int forcedCloses = 0;
    connect(page->panel(), &DeviceConfig::ForceCloseDevice, this, [&] {
        ++forcedCloses;
        labelBeforeSignal = page->panel()->infoText() == GetText(189);
    });
    page->session()->setState(112);
    page->panel()->UpdateState();
    QCOMPARE(forcedCloses, 1);
    QVERIFY(!labelBeforeSignal);
    QCOMPARE(page->panel()->infoText(), GetText(189));
    QVERIFY(!loginButton(page)->isEnabled());
    QVERIFY(page->lockTimer()->isActive());
    QCOMPARE(page->lockTimer()->interval(), 30000);
    page->StopTimer();
    QVERIFY(loginButton(page)->isEnabled());
    // The label keeps saying what happened (closedSessionHoldsOffOnlyThatDevice).
    QCOMPARE(page->panel()->infoText(), GetText(189));
}

void TestLoginFrame::closedSessionHoldsOffOnlyThatDevice_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("device API") << 0;
}

// A device that closes the connection on the login is left alone for a
// while: Login stays locked for its address, and clicks send it nothing.
// Another address, typed or taken back from the search, can be tried at
// once. The label says that the device closed the session until the user
// acts, also once the hold-off is over.
void TestLoginFrame::closedSessionHoldsOffOnlyThatDevice()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr closing = device("closing");
    const sim::DevicePtr cam = device("cam");
    LoginFrame* page = makePage();
    QPushButton* login = loginButton(page);

    // Hold-off of its ordinary length.
    fillLogin(page, closing, protocol == 1, QStringLiteral("vemol"));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(189));
    QVERIFY(!login->isEnabled());
    QTest::mouseClick(login, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(page->panel()->infoText(), GetText(189));
    QVERIFY(!page->session()->loginUnderWay());

    // Another address: Login at once, and the login reaches that device.
    QVERIFY(typeAddress(page, cam));
    QVERIFY(login->isEnabled());
    const sim::DeviceState camState = cam->snapshot();
    const int camSessions = openSessions(cam);
    editOf(page, "m_pEdtPort")->setText(QString::number(protocol == 1 ? camState.mediaPort : camState.webPort));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(15));
    QCOMPARE(openSessions(cam), camSessions + 1);

    // Back at the device that closed the session, within the hold-off: Login
    // waits, and the label says why.
    QVERIFY(typeAddress(page, closing));
    QVERIFY(!login->isEnabled());
    QCOMPARE(page->panel()->infoText(), GetText(189));
    const int contactsBefore = closing->snapshot().contacts;
    QTest::mouseClick(login, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!page->session()->loginUnderWay());
    QCOMPARE(closing->snapshot().contacts, contactsBefore);

    // A short hold-off: when it ends, Login is back for the device, and the
    // label still says what happened.
    LoginFrame::setClosedSessionHoldOff(300);
    page = makePage();
    login = loginButton(page);
    fillLogin(page, closing, protocol == 1, QStringLiteral("vemol"));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(189));
    QVERIFY(!login->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 15000);
    QCOMPARE(page->panel()->infoText(), GetText(189));
    QCoreApplication::processEvents();
    QCOMPARE(page->panel()->infoText(), GetText(189));
}

void TestLoginFrame::closedSessionsHoldOffEachDevice_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("device API") << 0;
}

// Each device that closed the session keeps its own hold-off: a second one
// closing it within the first one's time neither ends nor shortens the
// first one's, and the first is sent nothing until its own time is over.
void TestLoginFrame::closedSessionsHoldOffEachDevice()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    const sim::DevicePtr first = device("closing");
    const sim::DevicePtr second = device("closing B");
    LoginFrame* page = makePage();
    QPushButton* login = loginButton(page);
    auto closedOn = [&](const sim::DevicePtr& target) {
        fillLogin(page, target, protocol == 1, QStringLiteral("vemol"));
        return loginAndWait(page) && page->panel()->infoText() == GetText(189) && !login->isEnabled();
    };
    auto contacts = [](const sim::DevicePtr& target) { return target->snapshot().contacts; };

    // Both of the ordinary length: the second closes within the first's 30 s.
    QVERIFY(closedOn(first));
    QVERIFY(typeAddress(page, second));
    QVERIFY(login->isEnabled());
    QVERIFY(closedOn(second));
    // Back at the first: still held off, and a click sends it nothing.
    QVERIFY(typeAddress(page, first));
    QVERIFY(!login->isEnabled());
    QCOMPARE(page->panel()->infoText(), GetText(189));
    const int firstContacts = contacts(first);
    QTest::mouseClick(login, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!page->session()->loginUnderWay());
    QCOMPARE(contacts(first), firstContacts);
    QVERIFY(typeAddress(page, second));
    QVERIFY(!login->isEnabled());
    QCOMPARE(page->panel()->infoText(), GetText(189));

    // Each ends at its own time: the first's short one ends while the
    // second's ordinary one goes on, and the first is reached again.
    page = makePage();
    login = loginButton(page);
    LoginFrame::setClosedSessionHoldOff(1000);
    QVERIFY(closedOn(first));
    LoginFrame::setClosedSessionHoldOff(0);
    QVERIFY(closedOn(second));
    QVERIFY(typeAddress(page, first));
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), 10000);
    QVERIFY(typeAddress(page, second));
    QVERIFY(!login->isEnabled());
    QVERIFY(page->lockTimer()->isActive());
    const int contactsBefore = contacts(first);
    QVERIFY(closedOn(first));
    QVERIFY(contacts(first) > contactsBefore);
}

void TestLoginFrame::portFieldFollowsRoad_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("from");         // the protocol before the switch
    QTest::addColumn<bool>("webBefore");   // the road's port is the web port (else the media port)
    QTest::addColumn<bool>("webAfter");
    QTest::newRow("network SDK to device API") << 0 << 1 << false << true;
    QTest::newRow("device API to network SDK") << 0 << 0 << true << false;
    // Edition 43 reaches every device over its API, whatever the protocol.
    QTest::newRow("edition 43, one road") << 43 << 1 << true << true;
}

// The port field holds the port of the road in force, under that road's
// label: after a protocol switch it shows the new road's port of the search
// row the address came from, and a Login with it reaches the device. A port
// typed for a road comes back with that road; for an address typed by hand
// the other road's port is not known, and the field is left empty.
void TestLoginFrame::portFieldFollowsRoad()
{
    QFETCH(int, edition);
    QFETCH(int, from);
    QFETCH(bool, webBefore);
    QFETCH(bool, webAfter);
    QVERIFY(m_env.use(edition, from));
    const int to = 1 - from;
    const sim::DevicePtr cam = device("cam");
    const sim::DeviceState s = cam->snapshot();
    QVERIFY(s.mediaPort != s.webPort);
    const QString webPort = QString::number(s.webPort);
    const QString mediaPort = QString::number(s.mediaPort);
    LoginFrame* page = makePage();
    QLineEdit* port = editOf(page, "m_pEdtPort");
    QLineEdit* address = editOf(page, "m_pEdtIP");
    QLabel* portLabel = page->findChild<QLabel*>(QStringLiteral("m_pLabPort"));
    // The protocol picked in the title bar's menu (the position is the value).
    auto pickProtocol = [](int protocol) {
        ZNAppSetting::GetInstance()->SetProtocol(protocol);
        QCoreApplication::processEvents();
    };
    auto typeInto = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    };
    auto shown = [&] { return portLabel->text() + QLatin1Char(' ') + port->text(); };
    auto underLabel = [](bool web, const QString& text) {
        return GetText(web ? 42 : 33) + QLatin1Char(' ') + text;
    };

    std::unique_ptr<DeviceInfo> row = searchRowOf(cam);
    page->SetDeviceAddress(row.get());
    page->SetUserPassword(QStringLiteral("admin"), QStringLiteral("vemol"));
    QCOMPARE(shown(), underLabel(webBefore, webBefore ? webPort : mediaPort));

    pickProtocol(to);
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurProtocol(), to);
    QCOMPARE(shown(), underLabel(webAfter, webAfter ? webPort : mediaPort));
    const int sessionsBefore = openSessions(cam);
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->panel()->infoText(), GetText(15));
    QCOMPARE(openSessions(cam), sessionsBefore + 1);

    // A port of the installer's own on this road, then there and back.
    typeInto(port, QStringLiteral("8081"));
    pickProtocol(from);
    QCOMPARE(shown(), underLabel(webBefore, webBefore == webAfter ? QStringLiteral("8081")
                                                                   : (webBefore ? webPort : mediaPort)));
    pickProtocol(to);
    QCOMPARE(shown(), underLabel(webAfter, QStringLiteral("8081")));

    // An address typed by hand, with its port: the other road's is not known.
    typeInto(address, ipOf(device("cam B")));
    typeInto(port, QStringLiteral("1234"));
    pickProtocol(from);
    QCOMPARE(shown(), underLabel(webBefore, webBefore == webAfter ? QStringLiteral("1234") : QString()));
    pickProtocol(to);
    QCOMPARE(shown(), underLabel(webAfter, QStringLiteral("1234")));
}

void TestLoginFrame::portFieldTakesPortsOnly_data()
{
    QTest::addColumn<QString>("before");   // the field's text, the cursor at its end
    QTest::addColumn<bool>("paste");       // pasted with Ctrl+V, else typed key by key
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");
    QTest::newRow("letters typed after a port") << "" << false << "443adminvemol" << "443";
    QTest::newRow("port and letters pasted") << "" << true << "443adminvemol" << "";
    QTest::newRow("letters pasted after a port") << "9000" << true << "adminvemol" << "9000";
    QTest::newRow("65536 typed") << "" << false << "65536" << "6553";
    QTest::newRow("70000 typed") << "" << false << "70000" << "7000";
    QTest::newRow("65536 pasted") << "" << true << "65536" << "";
    QTest::newRow("0 typed") << "" << false << "0" << "";
    QTest::newRow("leading zero typed") << "" << false << "080" << "80";
    QTest::newRow("sign and space typed") << "" << false << "-1 2" << "12";
    QTest::newRow("a digit past five") << "65535" << false << "1" << "65535";
    QTest::newRow("65535 pasted") << "" << true << "65535" << "65535";
    QTest::newRow("1 typed") << "" << false << "1" << "1";
    QTest::newRow("port with a space pasted") << "" << true << " 8080" << "";
}

// The port field takes a port (1 to 65535) only, typed or pasted.
void TestLoginFrame::portFieldTakesPortsOnly()
{
    QFETCH(QString, before);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, after);
    LoginFrame* page = makePage();
    QLineEdit* port = editOf(page, "m_pEdtPort");
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QTest::keyClicks(port, before);
    QCOMPARE(port->text(), before);
    if (paste) {
        QApplication::clipboard()->setText(input);
        QCOMPARE(QApplication::clipboard()->text(), input);
        QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(port, input);
    }
    QCOMPARE(port->text(), after);
}

void TestLoginFrame::protocolPickLogsOut()
{
    const sim::DevicePtr cam = device("cam");
    LoginFrame* page = makePage();
    fillLogin(page, cam, false, QStringLiteral("vemol"));
    const int before = openSessions(cam);
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->session()->state(), 101);
    QVERIFY(page->panel()->isEnabled());
    QCOMPARE(openSessions(cam), before + 1);
    // What the settings post to every receiver when a protocol is picked.
    QCoreApplication::postEvent(page, new QEvent(QEvent::Type(ProtocolChanged)));
    QCoreApplication::postEvent(page->panel(), new QEvent(QEvent::Type(ProtocolChanged)));
    QTRY_COMPARE(page->session()->state(), 3);
    QTRY_VERIFY(!page->panel()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(cam), before, 10000);
}

void TestLoginFrame::logoutLeavesGuiThreadFree()
{
    // Every answer of this device takes 1.5 s, the web logout too.
    const sim::DevicePtr slow = device("slow");
    ZNDevice session;
    const sim::DeviceState s = slow->snapshot();
    const int before = openSessions(slow);
    session.login(QString::fromStdString(s.ip), s.webPort, QStringLiteral("admin"), QStringLiteral("vemol"));
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), 101, 15000);
    QCOMPARE(openSessions(slow), before + 1);
    QElapsedTimer timer;
    timer.start();
    session.logout();
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(session.state(), 3);
    QVERIFY(session.ip.isEmpty());
    QCOMPARE(session.pendingLogouts(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(session.pendingLogouts(), 0, 10000);
    QCOMPARE(openSessions(slow), before);
}

void TestLoginFrame::quickConnectionResultHasDeviceBlock()
{
    // The device reports the connection before the start call hands out the
    // handle: the block must still come from this connection.
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr quick = device("quick");
    LoginFrame* page = makePage();
    fillLogin(page, quick, true, QStringLiteral("vemol"));
    QVERIFY(loginAndWait(page));
    QCOMPARE(page->session()->state(), 101);
    QCOMPARE(page->panel()->infoText(), GetText(15));
    QCOMPARE(char(page->session()->deviceInfo[234]), '2');
    QCOMPARE(int(page->session()->deviceInfo[228] & 0x08), 0x08);
}

void TestLoginFrame::connectionStartsOffTheGuiThread()
{
    // A real library connects inside the network SDK's start call: the start
    // runs on the pool, so with every worker held nothing reaches the device.
    QVERIFY(m_env.use(0, 1));
    const sim::DevicePtr cam = device("cam");
    const sim::DeviceState s = cam->snapshot();
    const QString ip = QString::fromStdString(s.ip);
    const int before = openSessions(cam);
    ZNDevice session;
    {
        HeldPool held;
        QTRY_VERIFY_WITH_TIMEOUT(held.allHeld(), 5000);
        session.login(ip, s.mediaPort, QStringLiteral("admin"), QStringLiteral("vemol"));
        QTest::qWait(300);
        QCOMPARE(openSessions(cam), before);
        QCOMPARE(session.state(), 3);
    }
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), 101, 15000);
    QCOMPARE(openSessions(cam), before + 1);
    QVERIFY(session.connectionHandle.load() != 0);

    // A logout while the next start still waits for a worker: that start
    // opens nothing that stays, and reports nothing.
    {
        HeldPool held;
        QTRY_VERIFY_WITH_TIMEOUT(held.allHeld(), 5000);
        session.login(ip, s.mediaPort, QStringLiteral("admin"), QStringLiteral("vemol"));
        session.logout();
    }
    QTRY_COMPARE_WITH_TIMEOUT(openSessions(cam), before, 10000);
    QTest::qWait(300);
    QCOMPARE(session.state(), 3);
    QCOMPARE(session.connectionHandle.load(), 0);
}

void TestLoginFrame::iterationCountIsCapped_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<bool>("derived");
    QTest::newRow("device default") << 1000 << true;
    QTest::newRow("at the cap") << 100000 << true;
    QTest::newRow("above the cap") << 100001 << false;
    QTest::newRow("huge") << 2000000000 << false;
}

void TestLoginFrame::iterationCountIsCapped()
{
    QFETCH(int, iterations);
    QFETCH(bool, derived);
    std::string cipher;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(secondaryAuthCipher(QStringLiteral("vemol"), "AAECAwQFBgcICQoLDA0ODw==", iterations, &cipher), derived);
    QCOMPARE(cipher.empty(), !derived);
    QVERIFY(timer.elapsed() < 5000);
}

QTEST_MAIN(TestLoginFrame)
#include "tst_loginframe.moc"
