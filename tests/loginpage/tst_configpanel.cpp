// The configuration panel and its pages: page switching, the texts and the
// enabled state per session state, each page's input checks, the defaults
// page's boxes per device and reset range, and the restore block it builds.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <cstring>

#include "../pages/PagesTestEnv.h"
#include "../common/TestConfig.h"
#include "Default.h"
#include "DeviceConfig.h"
#include "LoginTestSupport.h"
#include "PanelSession.h"
#include "Reboot.h"
#include "User.h"

using namespace logintest;

// Each test builds its panel through makePanel, which pairs a fresh session with a fresh panel.
// Before that, the test picks the edition and protocol with m_env.use, because the panel and its
// pages read those settings when they are built and updated.
class TestConfigPanel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: it sets edition 0 and protocol 0 before the SDKs start, and keeps the returned
    // fleet so cleanupTestCase can stop it at the end.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pagesAndButtons();
    void stateShown_data();
    void stateShown();
    void withoutSessionNothingIsSent();
    void showingWhileLoggedOut();
    void protocolPickDisablesPanel();
    void userInputChecks_data();
    void userInputChecks();
    void defaultsNeedAChoice_data();
    void defaultsNeedAChoice();
    void defaultsTextsByRoad_data();
    void defaultsTextsByRoad();
    void defaultsWordingAfterLanguageSwitch();
    void defaultsBoxesFollowResetRange();
    void defaultsResetTypes();
    void unknownResetTypesSendNothing();
    void restoreBlock_data();
    void restoreBlock();
    void allBoxChecksEveryGroup();

private:
    DeviceConfig* makePanel();
    QCheckBox* box(const char* name) const;
    QRadioButton* radio(const char* name) const;

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    ZNDevice* m_session = nullptr;
    DeviceConfig* m_panel = nullptr;
};

void TestConfigPanel::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    m_baseFleet = initSdks();
}

void TestConfigPanel::cleanupTestCase()
{
    // Stops the fleet started in initTestCase; nothing else in this file stops it.
    m_baseFleet->stop();
}

void TestConfigPanel::init()
{
    // Every test starts from edition 0 on protocol 0, so a row that switched to protocol 1 or to
    // edition 34 leaves nothing behind for the next one.
    QVERIFY(m_env.use(0, 0));
}

void TestConfigPanel::cleanup()
{
    // The panel goes first because it was handed m_session through setSession; deleting the
    // session first would leave the panel holding a pointer to a destroyed object while it is torn
    // down.
    delete m_panel;
    m_panel = nullptr;
    delete m_session;
    m_session = nullptr;
}

DeviceConfig* TestConfigPanel::makePanel()
{
    // Calling cleanup first frees any earlier panel and session, so a test may call makePanel more
    // than once without leaking. The panel is shown because behaviour such as the page reset in
    // showingWhileLoggedOut only happens on show.
    cleanup();
    m_session = new ZNDevice;
    m_panel = new DeviceConfig;
    m_panel->setSession(m_session);
    m_panel->resize(600, 400);
    m_panel->show();
    return m_panel;
}

QCheckBox* TestConfigPanel::box(const char* name) const
{
    // Returns null when the defaults page has no QCheckBox of that name. The m_pChkNetWork_
    // buttons are radio buttons, so they must be fetched through radio instead.
    return m_panel->defaultPage()->findChild<QCheckBox*>(QString::fromLatin1(name));
}

QRadioButton* TestConfigPanel::radio(const char* name) const
{
    return m_panel->defaultPage()->findChild<QRadioButton*>(QString::fromLatin1(name));
}

void TestConfigPanel::pagesAndButtons()
{
    DeviceConfig* panel = makePanel();
    auto* stack = panel->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto* set = panel->findChild<QPushButton*>(QStringLiteral("m_pBtnSet"));
    QVERIFY(stack && set);
    // Two empty pages of the form, then reboot, user, defaults.
    QCOMPARE(stack->count(), 5);
    QCOMPARE(stack->widget(2), static_cast<QWidget*>(panel->rebootPage()));
    QCOMPARE(stack->widget(3), static_cast<QWidget*>(panel->userPage()));
    QCOMPARE(stack->widget(4), static_cast<QWidget*>(panel->defaultPage()));
    QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(panel->rebootPage()));
    // On the reboot page the set button is hidden; only the user and defaults pages show it, as
    // the switches below confirm.
    QVERIFY(set->isHidden());
    // Three navigation buttons, one for each real page. The two empty form pages have none.
    QCOMPARE(panel->findChildren<QPushButton*>(QStringLiteral("ConfigButton")).size(), 3);

    panel->OnUserPage();
    QCOMPARE(panel->pageIndex(), int(DeviceConfig::UserPage));
    QVERIFY(!set->isHidden());
    panel->OnDefaultPage();
    QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(panel->defaultPage()));
    QVERIFY(!set->isHidden());
    panel->OnRebootPage();
    QVERIFY(set->isHidden());
    QCOMPARE(set->text(), GetText(64));
    // 79 is what validate returns for accepted input throughout these tests. The reboot page has
    // nothing to check, so it always returns 79.
    QCOMPARE(panel->rebootPage()->validate(), 79);
}

void TestConfigPanel::stateShown_data()
{
    // Each row gives a session state, the text id the info label must show, whether the panel ends
    // up enabled, and whether UpdateState emits ForceCloseDevice. Only 101 enables the panel, and
    // only 112 forces a close.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("forcedClose");
    QTest::newRow("logged in") << 101 << 15 << true << false;
    QTest::newRow("refused (104)") << 104 << 18 << false << false;
    QTest::newRow("first password saved") << 125 << 156 << false << false;
    QTest::newRow("closed by the device") << 112 << 189 << false << true;
    QTest::newRow("closed") << 3 << 16 << false << false;
    QTest::newRow("login failed or blocked") << 105 << 16 << false << false;
    QTest::newRow("network SDK 2") << 2 << 16 << false << false;
    QTest::newRow("network SDK 156") << 156 << 16 << false << false;
}

void TestConfigPanel::stateShown()
{
    QFETCH(int, state);
    QFETCH(int, text);
    QFETCH(bool, enabled);
    QFETCH(bool, forcedClose);
    QVERIFY(m_env.use(0, 1));   // the network SDK road asks the device nothing more
    DeviceConfig* panel = makePanel();
    // The spy counts ForceCloseDevice signals emitted during the single UpdateState call below, so
    // the count is either 0 or 1.
    QSignalSpy closes(panel, &DeviceConfig::ForceCloseDevice);
    m_session->setState(state);
    panel->UpdateState();
    QCOMPARE(panel->infoText(), GetText(text));
    QCOMPARE(panel->isEnabled(), enabled);
    QCOMPARE(closes.count(), forcedClose ? 1 : 0);
}

void TestConfigPanel::withoutSessionNothingIsSent()
{
    DeviceConfig* panel = makePanel();
    // The panel loses its session while m_session stays alive; cleanup still deletes it. Text 16
    // is also what a closed session (state 3) shows in stateShown.
    panel->setSession(nullptr);
    panel->UpdateState();
    QCOMPARE(panel->infoText(), GetText(16));
    // The reboot page always validates: waiting, and then nothing without a session.
    panel->OnSet();
    QCOMPARE(panel->infoText(), GetText(19));
    // Nothing is pending, so the panel reads idle right after OnSet.
    QVERIFY(!panel->isBusy());
}

void TestConfigPanel::showingWhileLoggedOut()
{
    QVERIFY(m_env.use(0, 1));
    DeviceConfig* panel = makePanel();
    m_session->setState(101);
    panel->UpdateState();
    // The panel is moved to the defaults page while logged in. The session then closes while the
    // panel is hidden, and showing it again has to re-read the state: the panel ends up disabled,
    // back on the reboot page, with the set button hidden.
    panel->OnDefaultPage();
    panel->hide();
    m_session->setState(3);
    panel->show();
    QVERIFY(!panel->isEnabled());
    QCOMPARE(panel->pageIndex(), int(DeviceConfig::RebootPage));
    QVERIFY(panel->findChild<QPushButton*>(QStringLiteral("m_pBtnSet"))->isHidden());
}

void TestConfigPanel::protocolPickDisablesPanel()
{
    QVERIFY(m_env.use(0, 1));
    DeviceConfig* panel = makePanel();
    m_session->setState(101);
    panel->UpdateState();
    QVERIFY(panel->isEnabled());
    // The protocol change arrives as a posted event, so it only takes effect when the event loop
    // runs; QTRY_VERIFY spins that loop until the panel is disabled.
    QCoreApplication::postEvent(panel, new QEvent(QEvent::Type(ProtocolChanged)));
    QTRY_VERIFY(!panel->isEnabled());
    QVERIFY(panel->infoText().isEmpty());
}

void TestConfigPanel::userInputChecks_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("longRecords");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("text");
    // An empty confirmation gives 80, the same as both fields empty. A difference only in case
    // gives 81, so the comparison is case-sensitive.
    QTest::newRow("both empty") << 0 << true << "" << "" << 80;
    QTest::newRow("confirmation empty") << 0 << true << "abc" << "" << 80;
    QTest::newRow("differ in case") << 0 << true << "abc" << "abC" << 81;
    // On the device API road the record size does not limit length: 33 characters pass here, while
    // the same length is refused with 252 on the network SDK's long record.
    QTest::newRow("device API, long") << 0 << false << "Abcdefgh12345678Abcdefgh12345678X"
                                      << "Abcdefgh12345678Abcdefgh12345678X" << 79;
    // Passwords are ASCII on both roads: a Latin-1 letter is refused as well.
    const int notAscii = RefusalText::PasswordNotAscii;
    QTest::newRow("outside Latin-1") << 0 << true << "Pass\u20ac123" << "Pass\u20ac123" << notAscii;
    QTest::newRow("Latin-1 letter, device API") << 0 << true << "Passw\u00f6rd#1" << "Passw\u00f6rd#1" << notAscii;
    QTest::newRow("Latin-1 letter, network SDK") << 1 << true << "Passw\u00f6rd#1" << "Passw\u00f6rd#1" << notAscii;
    // The network SDK's short record holds 8 bytes, the long one 32.
    QTest::newRow("short record, 8") << 1 << false << "Abcd1234" << "Abcd1234" << 79;
    QTest::newRow("short record, 12") << 1 << false << "Abcd12345678" << "Abcd12345678" << 252;
    QTest::newRow("long record, 12") << 1 << true << "Abcd12345678" << "Abcd12345678" << 79;
    QTest::newRow("long record, 33") << 1 << true << QString(33, QLatin1Char('a')) << QString(33, QLatin1Char('a'))
                                     << 252;
}

void TestConfigPanel::userInputChecks()
{
    QFETCH(int, protocol);
    QFETCH(bool, longRecords);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(int, text);
    QVERIFY(m_env.use(0, protocol));
    DeviceConfig* panel = makePanel();
    // Bit 0x08 of byte 228 selects the network SDK's long record, 32 bytes. Without it, the short
    // 8-byte record applies: 12 characters give 252 there but pass with the bit set.
    m_session->deviceInfo[228] = longRecords ? 0x08 : 0;
    User* user = panel->userPage();
    user->findChild<QLineEdit*>(QStringLiteral("m_pEdtNewPwd"))->setText(password);
    user->findChild<QLineEdit*>(QStringLiteral("m_pEdtConfirmPwd"))->setText(confirmation);
    QCOMPARE(user->validate(), text);
    // Only refused rows go through OnSet; they check that the label shows the refusal and that
    // nothing becomes busy.
    if (text != 79) {
        // Refused at the page: the label says why, nothing is sent.
        panel->OnUserPage();
        panel->OnSet();
        // A password the logins could not send names its field.
        QCOMPARE(panel->infoText(),
                 text == RefusalText::PasswordNotAscii ? GetText(73) + QStringLiteral(": ") + GetText(text)
                                                       : GetText(text));
        QVERIFY(!panel->isBusy());
    }
    // clearPasswords empties the typed password whether or not validate accepted it.
    user->clearPasswords();
    QVERIFY(user->typedPassword().isEmpty());
}

void TestConfigPanel::defaultsNeedAChoice_data()
{
    // Text 82 means no restore choice was made. Hidden boxes still count when checked, as the
    // alarm row shows. The All box counts only on edition 34, where it is visible.
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("text");
    QTest::newRow("nothing") << 0 << "" << 82;
    QTest::newRow("display") << 0 << "m_pChkDisplay" << 79;
    QTest::newRow("hidden alarm counts") << 0 << "m_pChkAlarm" << 79;
    QTest::newRow("edition 34, nothing") << 34 << "" << 82;
    QTest::newRow("edition 34, only All") << 34 << "m_pChkAll" << 79;
    QTest::newRow("edition 0, only All") << 0 << "m_pChkAll" << 82;
}

void TestConfigPanel::defaultsNeedAChoice()
{
    QFETCH(int, edition);
    QFETCH(QString, checked);
    QFETCH(int, text);
    // These rows use the network SDK road (protocol 1), with the edition taken from the row.
    QVERIFY(m_env.use(edition, 1));
    DeviceConfig* panel = makePanel();
    if (!checked.isEmpty())
        box(qPrintable(checked))->setChecked(true);
    QCOMPARE(panel->defaultPage()->validate(), text);
    panel->OnDefaultPage();
    // A valid choice goes no further without a live session: the label shows
    // the logged-out state and nothing starts.
    panel->OnSet();
    QCOMPARE(panel->infoText(), GetText(text == 79 ? 16 : text));
    QVERIFY(!panel->isBusy());
    // The All box is visible only on edition 34.
    QCOMPARE(box("m_pChkAll")->isHidden(), edition != 34);
}

void TestConfigPanel::defaultsTextsByRoad_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    // deviceClass goes into byte 234 of the session's device info. Class '2' switches to the
    // channel wording (34 and 194) and hides the advanced box, except on edition 12. On edition
    // 12, class '4' gets the same texts with advanced still shown.
    QTest::addColumn<char>("deviceClass");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("advanced");
    QTest::addColumn<bool>("advancedShown");
    QTest::newRow("network SDK, first class") << 0 << 1 << '1' << 69 << 66 << true;
    QTest::newRow("network SDK, second class") << 0 << 1 << '2' << 34 << 194 << false;
    QTest::newRow("network SDK, second class, edition 12") << 12 << 1 << '4' << 34 << 194 << true;
    // The device API road holds only the device type: first class.
    QTest::newRow("device API road") << 0 << 0 << '\0' << 69 << 66 << true;
}

void TestConfigPanel::defaultsTextsByRoad()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(char, deviceClass);
    QFETCH(int, display);
    QFETCH(int, advanced);
    QFETCH(bool, advancedShown);
    QVERIFY(m_env.use(edition, protocol));
    DeviceConfig* panel = makePanel();
    m_session->deviceInfo[234] = static_cast<unsigned char>(deviceClass);
    Default* page = panel->defaultPage();
    // Clearing the reset types and handing over an empty range leaves updateByDevice to decide
    // from the device class and the protocol alone.
    page->clearResetTypes();
    page->takeResetRange(Default::ResetRange());
    page->updateByDevice();
    QCOMPARE(box("m_pChkDisplay")->text(), GetText(display));
    QCOMPARE(box("m_pChkAdvanced")->text(), GetText(advanced));
    QCOMPARE(!box("m_pChkAdvanced")->isHidden(), advancedShown);
    // On the network SDK road the alarm box is always hidden; on the device API road it may show.
    QVERIFY(box("m_pChkAlarm")->isHidden() || protocol == 0);
    // With no reset types, the type combo stays hidden.
    QVERIFY(page->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"))->isHidden());
}

// The words a device of the second class gives the groups (channels, not
// display) hold after a language switch too; a protocol pick ends the login
// and the protocol's words come back.
void TestConfigPanel::defaultsWordingAfterLanguageSwitch()
{
    TestConfig config;
    config.curpro = 1;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    // The network SDK protocol with English first and a second language, applied before the panel
    // is built so the panel starts from these settings.
    QVERIFY(config.apply());
    DeviceConfig* panel = makePanel();
    m_session->deviceInfo[234] = '2';
    Default* page = panel->defaultPage();
    page->clearResetTypes();
    page->takeResetRange(Default::ResetRange());
    page->updateByDevice();
    QCOMPARE(box("m_pChkDisplay")->text(), GetText(34));

    const QString english = GetText(34);
    // Switching languages changes GetText's results. QTRY waits until the new language's text is
    // in place and the box has been updated to it.
    ZNAppSetting::GetInstance()->SetLanguage(1);
    QTRY_VERIFY(GetText(34) != english);
    QTRY_COMPARE(box("m_pChkDisplay")->text(), GetText(34));
    QCOMPARE(box("m_pChkAdvanced")->text(), GetText(194));

    // The same protocol picked again (the network SDK, where a first-class
    // device's words stand).
    ZNAppSetting::GetInstance()->SetProtocol(1);
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurProtocol(), 1);
    // The byte at 234 still reads '2', yet after the protocol pick the display box is back to text
    // 69, the first-class wording.
    QTRY_COMPARE(box("m_pChkDisplay")->text(), GetText(69));
    ZNAppSetting::GetInstance()->SetLanguage(0);
    QTRY_COMPARE(box("m_pChkDisplay")->text(), GetText(69));
}

void TestConfigPanel::defaultsBoxesFollowResetRange()
{
    DeviceConfig* panel = makePanel();   // device API road
    Default* page = panel->defaultPage();
    Default::ResetRange range;
    range.ok = true;
    std::fill(std::begin(range.flags), std::end(range.flags), false);
    // The Channel flag drives the m_pChkDisplay box, and the resulting category is named
    // "channel". Network drives m_pChkNetWork.
    range.flags[Default::Channel] = true;
    range.flags[Default::Network] = true;
    // Record is checked before the range arrives; a box the range hides must come out unchecked,
    // as the loop below verifies.
    box("m_pChkRecord")->setChecked(true);
    page->takeResetRange(range);
    page->updateByDevice();
    QVERIFY(!box("m_pChkDisplay")->isHidden());
    QVERIFY(!box("m_pChkNetWork")->isHidden());
    for (const char* name : {"m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkDevice", "m_pChkSystem",
                             "m_pChkAlarm"}) {
        QVERIFY2(box(name)->isHidden(), name);
        QVERIFY2(!box(name)->isChecked(), name);
    }
    box("m_pChkDisplay")->setChecked(true);
    // Categories follow the range's flags in order, each paired with its box's state: channel is
    // true because display was checked, network is false. With no types, byFactoryType is false.
    const Default::RestoreChoice choice = page->choice();
    QVERIFY(!choice.byFactoryType);
    QCOMPARE(int(choice.categories.size()), 2);
    QCOMPARE(QByteArray(choice.categories[0].first), QByteArray("channel"));
    QVERIFY(choice.categories[0].second);
    QCOMPARE(QByteArray(choice.categories[1].first), QByteArray("network"));
    QVERIFY(!choice.categories[1].second);
}

void TestConfigPanel::defaultsResetTypes()
{
    DeviceConfig* panel = makePanel();
    Default* page = panel->defaultPage();
    Default::ResetRange range;
    range.ok = true;
    range.types = {"restore_defaults", "factory_defaults"};
    page->takeResetRange(range);
    page->updateByDevice();
    auto* types = page->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"));
    QVERIFY(!types->isHidden());
    // Each known type becomes one combo item: restore_defaults shows text 302 and factory_defaults
    // shows 301, in the order given. The category boxes are hidden.
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), GetText(302));
    QCOMPARE(types->itemText(1), GetText(301));
    for (const char* name : {"m_pChkDisplay", "m_pChkNetWork", "m_pChkAll"})
        QVERIFY2(box(name)->isHidden(), name);
    // A selected type is a valid choice on its own. choice().factoryType follows the combo's
    // current index.
    QCOMPARE(page->validate(), 79);
    QCOMPARE(page->choice().factoryType, QByteArray("restore_defaults"));
    types->setCurrentIndex(1);
    QCOMPARE(page->choice().factoryType, QByteArray("factory_defaults"));
    page->clearResetTypes();
    QVERIFY(types->isHidden());
    QCOMPARE(types->count(), 0);
    QVERIFY(page->resetTypes().isEmpty());
}

void TestConfigPanel::unknownResetTypesSendNothing()
{
    DeviceConfig* panel = makePanel();
    Default* page = panel->defaultPage();
    Default::ResetRange range;
    range.ok = true;
    range.types = {"wipe_everything", "reset_cloud"};
    page->takeResetRange(range);
    page->updateByDevice();
    // Names the page does not recognise add no items to the combo. With nothing to pick and the
    // boxes hidden, validate gives 82, as when nothing is chosen.
    QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"))->count(), 0);
    QCOMPARE(page->validate(), 82);
    panel->OnDefaultPage();
    panel->OnSet();
    QCOMPARE(panel->infoText(), GetText(82));
    QVERIFY(!panel->isBusy());
    // Even when asked, a restore without a known type is not sent.
    PanelSession session;
    session.ip = QStringLiteral("127.0.0.1");
    session.port = 1;
    QVERIFY(!Default::restoreDefaults(session, page->choice()));
}

void TestConfigPanel::restoreBlock_data()
{
    QTest::addColumn<char>("deviceClass");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<QStringList>("checked");
    // typeByte goes to byte 5 of the device info; 4 makes the network box show its radios. In the
    // expected bytes, checking network alone puts 1 in the block's byte 6, "all but settings" puts
    // 2 there, and advanced on a second-class device also sets byte 7.
    QTest::addColumn<QByteArray>("bytes");   // bytes 4 to 11 of the block
    QTest::newRow("second class, advanced") << '2' << 0 << QStringList{"m_pChkAdvanced"}
                                            << QByteArray("\0\0\0\1\0\0\1\0", 8);
    QTest::newRow("first class, advanced") << '1' << 0 << QStringList{"m_pChkAdvanced"}
                                           << QByteArray("\0\0\0\0\0\0\1\0", 8);
    QTest::newRow("network, radios hidden") << '1' << 0 << QStringList{"m_pChkNetWork"}
                                            << QByteArray("\0\0\1\0\0\0\0\0", 8);
    QTest::newRow("network, all but settings") << '1' << 4 << QStringList{"m_pChkNetWork", "m_pChkNetWork_2"}
                                               << QByteArray("\0\0\2\0\0\0\0\0", 8);
    QTest::newRow("network, all") << '1' << 4 << QStringList{"m_pChkNetWork", "m_pChkNetWork_3"}
                                  << QByteArray("\0\0\1\0\0\0\0\0", 8);
    QTest::newRow("display, record, device, system, intelligent")
        << '1' << 0 << QStringList{"m_pChkDisplay", "m_pChkRecord", "m_pChkDevice", "m_pChkSystem", "m_pChkIntel"}
        << QByteArray("\1\1\0\0\1\1\0\1", 8);
}

void TestConfigPanel::restoreBlock()
{
    QFETCH(char, deviceClass);
    QFETCH(int, typeByte);
    QFETCH(QStringList, checked);
    QFETCH(QByteArray, bytes);
    QVERIFY(m_env.use(0, 1));
    DeviceConfig* panel = makePanel();
    m_session->deviceInfo[234] = static_cast<unsigned char>(deviceClass);
    m_session->deviceInfo[5] = static_cast<unsigned char>(typeByte);
    Default* page = panel->defaultPage();
    page->updateByDevice();
    // A disabled parent disables its children, and QAbstractButton::click does nothing on a
    // disabled button, so without this line the network click would be ignored.
    panel->setEnabled(true);   // as when logged in
    for (const QString& name : checked) {
        if (name == QLatin1String("m_pChkNetWork")) {
            box("m_pChkNetWork")->click();   // shows the radios of a type-4 device
        } else if (name.startsWith(QLatin1String("m_pChkNetWork_"))) {
            // The radios are found after the network box's click, once it has shown them.
            radio(qPrintable(name))->setChecked(true);
        } else {
            box(qPrintable(name))->setChecked(true);
        }
    }
    const QByteArray block = page->choice().sdkRecord;
    // The record is 24 bytes. Its first four bytes hold its own size as a native-endian qint32,
    // here 24. Bytes 4 to 11 carry the choice, and bytes 12 to 23 stay zero.
    QCOMPARE(block.size(), 24);
    qint32 size = 0;
    std::memcpy(&size, block.constData(), 4);
    QCOMPARE(size, 24);
    QCOMPARE(block.mid(4, 8), bytes);
    QCOMPARE(block.mid(12), QByteArray(12, '\0'));
}

void TestConfigPanel::allBoxChecksEveryGroup()
{
    // Edition 34 is the one that shows the All box, as defaultsNeedAChoice shows.
    QVERIFY(m_env.use(34, 1));
    DeviceConfig* panel = makePanel();
    panel->setEnabled(true);
    QCheckBox* all = box("m_pChkAll");
    QCOMPARE(all->text(), GetText(219));
    // One click of All checks all eight group boxes, including the alarm box, and picks the
    // m_pChkNetWork_3 radio. In restoreBlock that radio gives byte value 1, the whole network.
    all->click();
    for (const char* name : {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkNetWork",
                             "m_pChkDevice", "m_pChkSystem", "m_pChkAlarm"})
        QVERIFY2(box(name)->isChecked(), name);
    QVERIFY(radio("m_pChkNetWork_3")->isChecked());
    // A second click unchecks all eight boxes again. The radio is left as it was.
    all->click();
    for (const char* name : {"m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkNetWork",
                             "m_pChkDevice", "m_pChkSystem", "m_pChkAlarm"})
        QVERIFY2(!box(name)->isChecked(), name);
}

// QTEST_MAIN creates the application object and runs every private slot as a test. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConfigPanel)
#include "tst_configpanel.moc"
