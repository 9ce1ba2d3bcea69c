// The on-screen display page: the slider and edit pairs, the channel-name
// limit, the two layouts, a language change, and its query and set on the
// fleet on both roads.
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "CheckBoxTableModel.h"
#include "OSDConfig.h"
#include "StreamsTestSupport.h"

using namespace streamtest;
using sim::media::Overlay;

namespace {

// Joins count copies of piece; a count of 0 or less gives an empty string. QString(n, QChar)
// cannot repeat an emoji, which is two UTF-16 units.
QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

// Drives the OSDConfig page through its widgets, found by object name, with a PageFixture over two
// single-channel devices. init resets the params, chooses the API road and builds a fresh page. A
// test that changes the road calls makePage again, so its page is built after the change. cleanup
// fails when the pages had to stay because devices were still at work.
class TestOsdPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typedPositions_data();
    void typedPositions();
    void pastedPosition_data();
    void pastedPosition();
    void clearedPosition();
    void sliderMovesItsEdit();
    void channelNameLimit_data();
    void channelNameLimit();
    void typingAChannelName();
    void layoutsByWidth();
    void languageChangeResetsThePositions();
    void setAndQuery_data() { addRoadRows(); }
    void setAndQuery();
    void failedSetKeepsQueriedName_data();
    void failedSetKeepsQueriedName();
    void emptyInputs_data() { addRoadRows(); }
    void emptyInputs();
    void missingCredentials();

private:
    // Publishes the fleet as the search list again and replaces the page; the old page is released
    // only once its devices are quiet.
    void makePage() { m_p.makePage(m_fx.devices()); }
    QLineEdit* edit(const char* name) const { return m_p.edit(name); }
    QSlider* slider(const char* name) const { return m_p.page->findChild<QSlider*>(QLatin1String(name)); }
    void click(const char* button) { m_p.click(button); }
    // Checks every row, so actions run on both devices.
    void checkAll() { faulttable::checkAllRows(m_p.page); }
    // Waits up to 30 s until the page and toolbar are free, no device is still Waiting or
    // SessionOpen, and no fleet device holds a session.
    bool waitEnd(QString* why) { return m_p.waitEnd(m_fx.devices(), why); }
    // Finds the device's row and the column whose title number is given, and returns the shown
    // text. In these tests 182 holds the name, 183 the name position and 184 the date position.
    QString cell(DeviceInfo* device, int title) const
    {
        CheckBoxTableModel* model = m_p.page->tableModel();
        return model->displayValue(model->rowOf(device), model->columnTitles().indexOf(title)).toString();
    }

    FleetFixture m_fx;
    PageFixture<OSDConfig> m_p;
};

void TestOsdPage::initTestCase()
{
    std::vector<sim::DeviceSpec> specs;
    for (const char* name : {"Lobby camera", "Gate bullet"}) {
        sim::DeviceSpec spec;
        spec.deviceName = name;
        specs.push_back(spec);
    }
    // The fleet starts on the API road, the same road init sets for each test.
    m_fx.start(specs, ApiRoad);
}

void TestOsdPage::cleanupTestCase()
{
    m_fx.stop();
}

void TestOsdPage::init()
{
    m_fx.resetDevices();
    useRoad(ApiRoad);
    // begin must come first: it creates the toolbar and the closer that the page is given.
    m_p.begin();
    makePage();
}

void TestOsdPage::cleanup()
{
    QVERIFY(m_p.end());
}

// A typed value above a slider's maximum is clamped to it. For example, 600 on name Y shows 551,
// while 551 on date Y stays. Letters are dropped as they are typed, so "4x2" becomes "42".
void TestOsdPage::typedPositions_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("sliderName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("value");
    QTest::newRow("name X beyond its maximum") << "m_pEditXvalue" << "m_SldX" << "600" << "486" << 486;
    QTest::newRow("name Y beyond its maximum") << "m_pEditYValue" << "m_SldY" << "600" << "551" << 551;
    QTest::newRow("date X beyond its maximum") << "m_pEditDateXvalue" << "m_SldDateX" << "999" << "486" << 486;
    QTest::newRow("date Y beyond its maximum") << "m_pEditdateYValue" << "m_SldDateY" << "552" << "551" << 551;
    QTest::newRow("date Y at its maximum") << "m_pEditdateYValue" << "m_SldDateY" << "551" << "551" << 551;
    QTest::newRow("letters are dropped") << "m_pEditYValue" << "m_SldY" << "4x2" << "42" << 42;
}

void TestOsdPage::typedPositions()
{
    QFETCH(QString, editName);
    QFETCH(QString, sliderName);
    QFETCH(QString, typed);
    QLineEdit* field = edit(qPrintable(editName));
    // The edit starts with a value, so it is cleared first; otherwise the typed digits would be
    // added to it.
    field->clear();
    // Key clicks run the edit's filtering one key at a time, unlike setText.
    QTest::keyClicks(field, typed);
    QTEST(field->text(), "shown");
    QTEST(slider(qPrintable(sliderName))->value(), "value");
}

void TestOsdPage::pastedPosition_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("value");
    QTest::newRow("digits and a letter") << "1a0" << "10" << 10;
    QTest::newRow("digits") << "90" << "90" << 90;
    // Only ASCII digits count: the Arabic-Indic digit is dropped and "4" is left.
    QTest::newRow("other scripts' digits are no digits") << QString::fromUtf8("٣4") << "4" << 4;
}

void TestOsdPage::pastedPosition()
{
    QFETCH(QString, pasted);
    // setText skips the key path, so this checks the filtering on text that arrives all at once.
    edit("m_pEditXvalue")->setText(pasted);
    QTEST(edit("m_pEditXvalue")->text(), "shown");
    QTEST(slider("m_SldX")->value(), "value");
}

// Clearing the edit sets the slider to 0 and writes "0" back into the edit.
void TestOsdPage::clearedPosition()
{
    slider("m_SldY")->setValue(37);
    QCOMPARE(edit("m_pEditYValue")->text(), QStringLiteral("37"));
    edit("m_pEditYValue")->clear();
    QCOMPARE(slider("m_SldY")->value(), 0);
    QCOMPARE(edit("m_pEditYValue")->text(), QStringLiteral("0"));
}

void TestOsdPage::sliderMovesItsEdit()
{
    // The getters return the same sliders that are found by object name.
    QCOMPARE(m_p.page->GetSldX(), slider("m_SldX"));
    QCOMPARE(m_p.page->GetSldDateY(), slider("m_SldDateY"));
    QCOMPARE(m_p.page->GetSldX()->maximum(), 486);
    QCOMPARE(m_p.page->GetSldY()->maximum(), 551);
    QCOMPARE(m_p.page->GetSldDateX()->maximum(), 486);
    QCOMPARE(m_p.page->GetSldDateY()->maximum(), 551);
    // Moving the slider writes its value into the matching edit.
    m_p.page->GetSldDateX()->setValue(123);
    QCOMPARE(edit("m_pEditDateXvalue")->text(), QStringLiteral("123"));
}

// Taken together, the rows count a letter or an emoji as one and an ideograph as three, with a
// limit of 31. So 10 ideographs and "a" make 31 and stay, while adding "b" makes 32 and it goes.
// An emoji is kept or dropped whole, never split into half a pair.
void TestOsdPage::channelNameLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    const QString ideograph(QChar(0x5165));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("40 letters: the first 31") << QString(40, 'a') << QString(31, 'a');
    QTest::newRow("31 letters stay") << QString(31, 'a') << QString(31, 'a');
    QTest::newRow("11 ideographs: the first 10") << repeated(ideograph, 11) << repeated(ideograph, 10);
    QTest::newRow("10 ideographs and a letter: 31 units stay")
        << repeated(ideograph, 10) + "a" << repeated(ideograph, 10) + "a";
    QTest::newRow("10 ideographs and two letters: the last goes")
        << repeated(ideograph, 10) + "ab" << repeated(ideograph, 10) + "a";
    QTest::newRow("9 ideographs and 4 letters") << repeated(ideograph, 9) + "abcd" << repeated(ideograph, 9) + "abcd";
    QTest::newRow("30 letters and an emoji: the pair stays whole")
        << QString(30, 'a') + emoji << QString(30, 'a') + emoji;
    QTest::newRow("31 letters and an emoji: the pair goes whole") << QString(31, 'a') + emoji << QString(31, 'a');
    QTest::newRow("40 emoji: 31 whole characters") << repeated(emoji, 40) << repeated(emoji, 31);
}

void TestOsdPage::channelNameLimit()
{
    QFETCH(QString, name);
    QTEST(OSDConfig::limitChannelName(name), "kept");
}

// Typing 35 letters keeps 31. The second part checks that applying the limit does not move the
// cursor to the end.
void TestOsdPage::typingAChannelName()
{
    QLineEdit* name = edit("m_pEditChnName");
    QTest::keyClicks(name, QString(35, 'n'));
    QCOMPARE(name->text(), QString(31, 'n'));
    // Editing inside the name: the cursor stays where the user types.
    name->setText(QStringLiteral("Gate"));
    name->setCursorPosition(2);
    QTest::keyClicks(name, QStringLiteral("X"));
    QCOMPARE(name->text(), QStringLiteral("GaXte"));
    QCOMPARE(name->cursorPosition(), 3);
}

void TestOsdPage::layoutsByWidth()
{
    // At 1200 and 1300 wide the page uses mode 1, with the date edits below the name edits. From
    // 1580 it uses mode 0, side by side, and 1579 goes back to 1, so the switch lies between those
    // two widths.
    m_p.page->resize(1200, 500);
    m_p.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_p.page));
    QCOMPARE(m_p.page->layoutMode(), 1);
    // QTRY because the layout only changes once the resize and layout events are processed.
    QTRY_VERIFY(edit("m_pEditDateXvalue")->y() > edit("m_pEditXvalue")->y());
    m_p.page->resize(1300, 500);
    // Waits until the resize has taken effect, so mode 1 is checked at the real width.
    QTRY_COMPARE(m_p.page->width(), 1300);
    QCOMPARE(m_p.page->layoutMode(), 1);
    m_p.page->resize(1580, 500);
    QTRY_COMPARE(m_p.page->layoutMode(), 0);
    QTRY_COMPARE(edit("m_pEditDateXvalue")->y(), edit("m_pEditXvalue")->y());
    QVERIFY(edit("m_pEditDateXvalue")->x() > edit("m_pEditXvalue")->x());
    m_p.page->resize(1579, 500);
    QTRY_COMPARE(m_p.page->layoutMode(), 1);
}

void TestOsdPage::languageChangeResetsThePositions()
{
    edit("m_pEditChnName")->setText(QStringLiteral("Door"));
    // A language change and a protocol change each put the four positions,
    // edits and sliders alike, back to 0; the channel name stays.
    for (int type : {int(ZNAppSetting::EventLanguageChanged), int(ZNAppSetting::EventProtocolChanged)}) {
        edit("m_pEditXvalue")->setText(QStringLiteral("100"));
        edit("m_pEditYValue")->setText(QStringLiteral("200"));
        edit("m_pEditDateXvalue")->setText(QStringLiteral("300"));
        edit("m_pEditdateYValue")->setText(QStringLiteral("400"));
        // Checks that the slider follows its edit, so the reset to 0 below is visible on both.
        QCOMPARE(slider("m_SldDateY")->value(), 400);
        // sendEvent delivers the event at once. processEvents then lets queued work from the
        // handler finish.
        QEvent event(static_cast<QEvent::Type>(type));
        QCoreApplication::sendEvent(m_p.page, &event);
        QCoreApplication::processEvents();
        for (const char* name : {"m_pEditXvalue", "m_pEditYValue", "m_pEditDateXvalue", "m_pEditdateYValue"})
            QCOMPARE(edit(name)->text(), QStringLiteral("0"));
        for (const char* name : {"m_SldX", "m_SldY", "m_SldDateX", "m_SldDateY"})
            QCOMPARE(slider(name)->value(), 0);
        QCOMPARE(edit("m_pEditChnName")->text(), QStringLiteral("Door"));
    }
    // After both changes the label still shows its literal text, while the button shows the
    // numbered text T64 from the fixture's settings.
    QCOMPARE(m_p.page->findChild<QLabel*>(QStringLiteral("m_pLabX"))->text(), QStringLiteral("ChnX:"));
    QCOMPARE(m_p.page->findChild<QPushButton*>(QStringLiteral("m_pBtnSet"))->text(), QStringLiteral("T64"));
}

void TestOsdPage::setAndQuery()
{
    QFETCH(int, road);
    useRoad(road);
    // The page is rebuilt after the road change.
    makePage();
    // The tester lives for the rest of the test and checks the table model's consistency while
    // rows are updated.
    QAbstractItemModelTester tester(m_p.page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    edit("m_pEditXvalue")->setText(QStringLiteral("12"));
    edit("m_pEditYValue")->setText(QStringLiteral("34"));
    edit("m_pEditDateXvalue")->setText(QStringLiteral("56"));
    edit("m_pEditdateYValue")->setText(QStringLiteral("78"));
    edit("m_pEditChnName")->setText(QString::fromUtf8("Entrance 入口"));
    checkAll();
    click("m_pBtnSet");
    // Right after the click, before any waiting, the toolbar is locked: the job runs in the
    // background.
    QVERIFY(m_p.toolBar->IsLocked());
    QString why;
    QVERIFY2(waitEnd(&why), qPrintable(why));
    // Both devices took the set. The position columns show "x,y", for example 12 and 34 give
    // "12,34".
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(m_p.devices.at(i)->statusOf(StatusOsd), int(DevStatusSucceeded));
        const Overlay got = simOverlay(m_fx.device(i), 1);
        QCOMPARE(QString::fromStdString(got.name), QString::fromUtf8("Entrance 入口"));
        QCOMPARE(got.nameX, 12);
        QCOMPARE(got.nameY, 34);
        QCOMPARE(got.dateX, 56);
        QCOMPARE(got.dateY, 78);
        QCOMPARE(cell(m_p.devices.at(i), 183), QStringLiteral("12,34"));
        QCOMPARE(cell(m_p.devices.at(i), 184), QStringLiteral("56,78"));
    }

    // A query shows each device's own values; the page's inputs stay.
    presetOverlay(m_fx.device(1), 1, [] {
        Overlay o;
        o.name = "Gate";
        o.nameX = 1;
        o.nameY = 2;
        o.dateX = 3;
        o.dateY = 4;
        return o;
    }());
    // The query fills each row from its own device: device 1 shows the preset values, device 0
    // keeps the values from the set, and the page's edits are not touched.
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(m_p.devices.at(1)->statusOf(StatusOsd), int(DevStatusQueryOk));
    QCOMPARE(cell(m_p.devices.at(1), 182), QStringLiteral("Gate"));
    QCOMPARE(cell(m_p.devices.at(1), 183), QStringLiteral("1,2"));
    QCOMPARE(cell(m_p.devices.at(1), 184), QStringLiteral("3,4"));
    QCOMPARE(cell(m_p.devices.at(0), 183), QStringLiteral("12,34"));
    QCOMPARE(edit("m_pEditXvalue")->text(), QStringLiteral("12"));
}

void TestOsdPage::failedSetKeepsQueriedName_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("refuseLogin");
    // For each road there are two rows: one where the OSD set is refused, and one where the login
    // is refused.
    for (int road : {ApiRoad, NetSdkRoad}) {
        QTest::newRow(QByteArray(roadName(road)) + ", set refused") << road << false;
        QTest::newRow(QByteArray(roadName(road)) + ", login refused") << road << true;
    }
}

// A row shows what its device holds: the device whose set failed keeps the
// queried name, the other one shows the name it took.
void TestOsdPage::failedSetKeepsQueriedName()
{
    QFETCH(int, road);
    QFETCH(bool, refuseLogin);
    useRoad(road);
    makePage();
    // Different names per device, and a first query, fill the rows with known queried values.
    presetOverlay(m_fx.device(0), 1, makeOverlay("Lobby", 1, 2, 3, 4));
    presetOverlay(m_fx.device(1), 1, makeOverlay("Gate", 5, 6, 7, 8));
    checkAll();
    click("m_pBtnQuery");
    QString why;
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(cell(m_p.devices.at(1), 182), QStringLiteral("Gate"));

    // The login refusal is a behaviour flag, while failOsd is a param that init clears.
    if (refuseLogin)
        m_fx.device(1)->withState([](sim::DeviceState& s) { return s.behaviour.refuseLogin = true, 0; });
    else
        setKnob(m_fx.device(1), "failOsd", true);
    edit("m_pEditChnName")->setText(QStringLiteral("Renamed"));
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    // resetDevices does not touch refuseLogin, so it is turned off here once the set is over;
    // otherwise later tests could not log in.
    m_fx.device(1)->withState([](sim::DeviceState& s) { return s.behaviour.refuseLogin = false, 0; });
    QCOMPARE(m_p.devices.at(0)->statusOf(StatusOsd), int(DevStatusSucceeded));
    QCOMPARE(simOverlay(m_fx.device(0), 1).name, std::string("Renamed"));
    QCOMPARE(cell(m_p.devices.at(0), 182), QStringLiteral("Renamed"));
    // Any status other than success will do, whichever refusal was used.
    QVERIFY(m_p.devices.at(1)->statusOf(StatusOsd) != int(DevStatusSucceeded));
    QCOMPARE(simOverlay(m_fx.device(1), 1).name, std::string("Gate"));
    // QTRY because the row may be refreshed only after waitEnd returns.
    QTRY_COMPARE(cell(m_p.devices.at(1), 182), QStringLiteral("Gate"));
    QCOMPARE(cell(m_p.devices.at(1), 183), QStringLiteral("5,6"));
    QCOMPARE(cell(m_p.devices.at(1), 184), QStringLiteral("7,8"));
}

void TestOsdPage::emptyInputs()
{
    QFETCH(int, road);
    useRoad(road);
    makePage();
    // The overlays move, each device keeps its name; an empty position is 0.
    edit("m_pEditXvalue")->setText(QStringLiteral("40"));
    // An empty position edit is sent as 0.
    edit("m_pEditYValue")->clear();
    // An empty name keeps each device's own name.
    edit("m_pEditChnName")->clear();
    checkAll();
    click("m_pBtnSet");
    QString why;
    QVERIFY2(waitEnd(&why), qPrintable(why));
    // The names given in initTestCase, in the same order.
    const char* const names[] = {"Lobby camera", "Gate bullet"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(m_p.devices.at(i)->statusOf(StatusOsd), int(DevStatusSucceeded));
        const Overlay got = simOverlay(m_fx.device(i), 1);
        QCOMPARE(got.name, std::string(names[i]));
        QCOMPARE(got.nameX, 40);
        QCOMPARE(got.nameY, 0);
        QCOMPARE(cell(m_p.devices.at(i), 182), QString::fromLatin1(names[i]));
    }
}

void TestOsdPage::missingCredentials()
{
    checkAll();
    // With the user name empty, Set stops at a message box before any job starts.
    edit("m_pEditUserName")->clear();
    click("m_pBtnSet");
    // Polls until the closer has answered the box with numbered text T222.
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T222")));
    // No job ran, so the slot status is still None and the toolbar stays unlocked.
    QCOMPARE(m_p.devices.first()->statusOf(StatusOsd), int(DevStatusNone));
    QVERIFY(!m_p.toolBar->IsLocked());
}

QTEST_MAIN(TestOsdPage)
#include "tst_osdpage.moc"
