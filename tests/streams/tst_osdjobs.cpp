// The on-screen display jobs on both roads against the fleet: a query reads
// the first channel, a set reads back, an empty name keeps the device's own,
// names are cut at character boundaries, refused replies fail.
#include <QtTest>

#include "OsdJobs.h"
#include "RecordText.h"
#include "StreamsTestSupport.h"

using namespace streamtest;
using sim::media::Overlay;

// Tests the OSD query and set tasks directly on DeviceInfo objects, on a two-device fleet that is
// built once for the whole program. Device 0 is a named camera with the default channels and
// device 1 has four channels. init clears the devices' params, so a knob such as failOsd never
// outlives its test. cleanup fails the test when a tracked device object is still in use.
class TestOsdJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The road rows make each of these tests run once over the network SDK and once over the
    // device API.
    void queryReadsTheFirstChannel_data() { addRoadRows(); }
    void queryReadsTheFirstChannel();
    void setReadsBack_data() { addRoadRows(); }
    void setReadsBack();
    void apiSetCarriesTheWholeOverlay();
    void emptyNameKeepsTheDevicesName_data() { addRoadRows(); }
    void emptyNameKeepsTheDevicesName();
    // utf8Prefix_data reuses these rows, so the task and the helper are held to the same expected
    // names.
    void sdkNameCutAtCharacterBoundary_data();
    void sdkNameCutAtCharacterBoundary();
    void utf8Prefix_data();
    void utf8Prefix();
    void queryBody_data();
    void queryBody();
    void refusedRequestsFail_data();
    void refusedRequestsFail();

private:
    // Every device object a test makes goes through here, so that cleanup waits until it is idle
    // before deleting it.
    DeviceInfo* track(DeviceInfo* device) { return m_fx.track(device); }
    // Runs an OSD set with these values; the device's status.
    int runSet(DeviceInfo* device, int nameX, int nameY, int dateX, int dateY, const QString& name);

    FleetFixture m_fx;
    // m_cam is fleet device 0 and m_quad is fleet device 1, in the order the specs are passed to
    // start.
    sim::DevicePtr m_cam;
    sim::DevicePtr m_quad;
};

// The order of the specs decides the indices: cam is device(0) and quad is device(1).
void TestOsdJobs::initTestCase()
{
    sim::DeviceSpec cam;
    cam.deviceName = "Lobby camera";
    sim::DeviceSpec quad;
    quad.channels = 4;
    m_fx.start({cam, quad});
    m_cam = m_fx.device(0);
    m_quad = m_fx.device(1);
}

void TestOsdJobs::cleanupTestCase()
{
    // The fixture first stops the worker pool and releases the SDKs, and only then stops the
    // fleet, so no job runs against stopped devices.
    m_fx.stop();
}

void TestOsdJobs::init()
{
    // This only clears params and sets latency back to 0. Overlays and behaviour flags such as
    // refuseLogin are not touched here.
    m_fx.resetDevices();
}

void TestOsdJobs::cleanup()
{
    // The tracked devices are deleted even when one did not go idle; in that case the verification
    // fails.
    QVERIFY(m_fx.freeTracked());
}

// Returns -2 when the task could not be submitted or did not finish in time. Otherwise it returns
// the final status of the OSD slot.
int TestOsdJobs::runSet(DeviceInfo* device, int nameX, int nameY, int dateX, int dateY, const QString& name)
{
    // The task reads its values from the device object, so they must be set before it is
    // submitted.
    device->setOsdParams(nameX, nameY, dateX, dateY, name);
    // A fixed clock value lets apiSetCarriesTheWholeOverlay check every date_time field exactly.
    device->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(7, 4, 9)));
    if (!runOperation(device, &DeviceInfo::setOsdTask, StatusOsd))
        return -2;
    return device->statusOf(StatusOsd);
}

// Channel 2 holds different values, so reading "Gate 1" proves the query reads channel 1.
// Positions come back as "x,y" text, for example 100 and 200 give "100,200".
void TestOsdJobs::queryReadsTheFirstChannel()
{
    QFETCH(int, road);
    useRoad(road);
    presetOverlay(m_quad, 1, makeOverlay("Gate 1", 100, 200, 300, 400));
    presetOverlay(m_quad, 2, makeOverlay("Gate 2", 1, 2, 3, 4));
    DeviceInfo* device = track(deviceFor(m_quad));
    QCOMPARE(device->channelCount(), 4);
    QVERIFY(runOperation(device, &DeviceInfo::queryOsdTask, StatusOsd));
    QCOMPARE(device->statusOf(StatusOsd), int(DevStatusQueryOk));
    QCOMPARE(device->osdChannelName, QStringLiteral("Gate 1"));
    QCOMPARE(device->osdNamePosText, QStringLiteral("100,200"));
    QCOMPARE(device->osdTimePosText, QStringLiteral("300,400"));
    // No session is left open on the simulated device, so the job logged out after it finished.
    QCOMPARE(faulttable::deviceSessions(m_quad), 0);
}

void TestOsdJobs::setReadsBack()
{
    QFETCH(int, road);
    useRoad(road);
    // Channel 2 is the witness: a set must leave it unchanged.
    presetOverlay(m_quad, 2, makeOverlay("Gate 2", 1, 2, 3, 4));
    DeviceInfo* device = track(deviceFor(m_quad));
    // 486 and 551 are the largest X and Y values the page's sliders allow.
    QCOMPARE(runSet(device, 10, 20, 486, 551, QStringLiteral("Front door")), int(DevStatusSucceeded));
    const Overlay got = simOverlay(m_quad, 1);
    QCOMPARE(got.name, std::string("Front door"));
    QCOMPARE(got.nameX, 10);
    QCOMPARE(got.nameY, 20);
    QCOMPARE(got.dateX, 486);
    QCOMPARE(got.dateY, 551);
    // Only the first channel changes.
    QCOMPARE(simOverlay(m_quad, 2).name, std::string("Gate 2"));
    QCOMPARE(simOverlay(m_quad, 2).nameX, 1);
    // The table shows what the device now holds.
    QCOMPARE(device->osdNamePosText, QStringLiteral("10,20"));
    QCOMPARE(device->osdTimePosText, QStringLiteral("486,551"));
    QCOMPARE(device->osdChannelName, QStringLiteral("Front door"));

    // And a query reads it back.
    device->osdNamePosText.clear();
    // The name position text was cleared just before, so "10,20" can only come from this query.
    QVERIFY(runOperation(device, &DeviceInfo::queryOsdTask, StatusOsd));
    QCOMPARE(device->osdNamePosText, QStringLiteral("10,20"));
    QCOMPARE(device->osdChannelName, QStringLiteral("Front door"));
}

// Over the device API the Set carries, beside the name and the positions,
// the date's time (the PC's, taken at the click) and formats, the alarm
// overlay, the copy flag and one channel: the device keeps what it got.
void TestOsdJobs::apiSetCarriesTheWholeOverlay()
{
    // Only the device API road sends this record. The simulated device keeps the raw request under
    // params "osd" and "osd_set".
    useRoad(ApiRoad);
    DeviceInfo* device = track(deviceFor(m_cam));
    QCOMPARE(runSet(device, 12, 34, 56, 78, QStringLiteral("Hall")), int(DevStatusSucceeded));
    // A copy is taken, so the references into it below stay valid.
    const Json::Value record = simParam(m_cam, "osd")["CH1"];
    const Json::Value& time = record["date_time"];
    QCOMPARE(time["year"].asInt(), 2026);
    QCOMPARE(time["month"].asInt(), 3);
    QCOMPARE(time["day"].asInt(), 5);
    QCOMPARE(time["hour"].asInt(), 7);
    QCOMPARE(time["minute"].asInt(), 4);
    QCOMPARE(time["second"].asInt(), 9);
    QCOMPARE(record["date_date_format"].asString(), std::string("YYYY-MM-DD"));
    QCOMPARE(record["date_time_format"].asInt(), 24);
    const Json::Value& alarm = record["alarm"];
    // The isBool check rejects a number or a string, which asBool would also accept.
    QVERIFY(alarm["show"].isBool() && alarm["show"].asBool());
    QCOMPARE(alarm["text"].asString(), std::string("Alarm Pos"));
    QCOMPARE(alarm["pos"]["x"].asInt(), 0);
    QCOMPARE(alarm["pos"]["y"].asInt(), 0);
    const Json::Value set = simParam(m_cam, "osd_set");
    QVERIFY(set["support_copy"].isBool() && set["support_copy"].asBool());
    QCOMPARE(set["channel_max"].asInt(), 1);
    // The stored overlay agrees with the raw request.
    QCOMPARE(simOverlay(m_cam, 1).dateX, 56);
}

void TestOsdJobs::emptyNameKeepsTheDevicesName()
{
    QFETCH(int, road);
    useRoad(road);
    // The name mixes ASCII and multi-byte characters, so both roads carry UTF-8 through intact.
    presetOverlay(m_cam, 1, makeOverlay("Lobby 入口", 16, 16, 260, 520));
    DeviceInfo* device = track(deviceFor(m_cam));
    // An empty QString as the name: only the positions change.
    QCOMPARE(runSet(device, 40, 50, 60, 70, QString()), int(DevStatusSucceeded));
    const Overlay got = simOverlay(m_cam, 1);
    QCOMPARE(got.name, std::string("Lobby 入口"));
    QCOMPARE(got.nameX, 40);
    QCOMPARE(got.dateY, 70);
    // The table shows the name the device kept.
    QCOMPARE(device->osdChannelName, QStringLiteral("Lobby 入口"));
}

// The SDK name holds at most 39 UTF-8 bytes. For example, 38 letters plus "é" (2 bytes) would end
// at byte 40, so "é" goes. Thirteen 3-byte ideographs make exactly 39 bytes and stay, but a
// leading letter pushes the last one out. A 4-byte emoji after 36 letters would end at 40, while
// after 35 letters it ends at 39.
void TestOsdJobs::sdkNameCutAtCharacterBoundary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    const QString latin37(37, QLatin1Char('a'));
    const QString latin38(38, QLatin1Char('a'));
    const QString latin39(39, QLatin1Char('a'));
    // U+5165 takes three bytes in UTF-8.
    const QString ideographs13 = QString(13, QChar(0x5165));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("39 bytes: all kept") << latin39 << latin39;
    QTest::newRow("40 bytes: the last letter goes") << latin39 + "b" << latin39;
    QTest::newRow("two-byte character fits at 39") << latin37 + "é" << latin37 + "é";
    QTest::newRow("two-byte character would end at 40") << latin38 + "é" << latin38;
    QTest::newRow("13 ideographs, 39 bytes") << ideographs13 << ideographs13;
    QTest::newRow("a letter and 13 ideographs") << "a" + ideographs13 << "a" + ideographs13.left(12);
    QTest::newRow("four-byte character would end at 40") << QString(36, 'a') + emoji << QString(36, 'a');
    QTest::newRow("four-byte character ends at 39") << QString(35, 'a') + emoji << QString(35, 'a') + emoji;
}

void TestOsdJobs::sdkNameCutAtCharacterBoundary()
{
    QFETCH(QString, name);
    useRoad(NetSdkRoad);
    DeviceInfo* device = track(deviceFor(m_cam));
    // A cut inside a character would leave a name the device refuses.
    QCOMPARE(runSet(device, 1, 2, 3, 4, name), int(DevStatusSucceeded));
    // The device must store the cut name, and the table must show the same text.
    QTEST(QString::fromStdString(simOverlay(m_cam, 1).name), "stored");
    QTEST(device->osdChannelName, "stored");
}

void TestOsdJobs::utf8Prefix_data()
{
    sdkNameCutAtCharacterBoundary_data();
}

void TestOsdJobs::utf8Prefix()
{
    QFETCH(QString, name);
    // Tests the helper on its own: it returns at most 39 bytes and always a whole-character
    // prefix, so decoding it gives back the expected string.
    const QByteArray cut = RecordText::utf8Prefix(name, 39);
    QVERIFY(cut.size() <= 39);
    QTEST(QString::fromUtf8(cut), "stored");
}

// The body lists CH1 up to CHn. With 0 channels the "channel" key is left out entirely. Each body
// ends with a newline.
void TestOsdJobs::queryBody_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("4 channels") << 4 << QByteArray("{\"channel\":[\"CH1\",\"CH2\",\"CH3\",\"CH4\"],\"version\":\"1.0\"}\n");
    QTest::newRow("1 channel") << 1 << QByteArray("{\"channel\":[\"CH1\"],\"version\":\"1.0\"}\n");
    QTest::newRow("no channel") << 0 << QByteArray("{\"version\":\"1.0\"}\n");
}

void TestOsdJobs::queryBody()
{
    QFETCH(int, channels);
    QTEST(OsdJobs::queryBody(channels), "body");
}

void TestOsdJobs::refusedRequestsFail_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("query");
    QTest::addColumn<int>("status");
    // Row names become "<road>, query" and "<road>, set". A refused query ends in QueryFailed, a
    // refused set in Failed.
    for (int road : {int(NetSdkRoad), int(ApiRoad)}) {
        const QByteArray name = roadName(road);
        QTest::newRow((name + ", query").constData()) << road << true << int(DevStatusQueryFailed);
        QTest::newRow((name + ", set").constData()) << road << false << int(DevStatusFailed);
    }
}

void TestOsdJobs::refusedRequestsFail()
{
    QFETCH(int, road);
    QFETCH(bool, query);
    useRoad(road);
    // failOsd makes the simulated device refuse OSD requests. init clears it again before the next
    // test.
    setKnob(m_cam, "failOsd", true);
    DeviceInfo* device = track(deviceFor(m_cam));
    // A marker value: a failed job must not overwrite it.
    device->osdNamePosText = QStringLiteral("7,7");
    // The set's return value is not used; both branches are checked through the slot status below.
    if (query)
        QVERIFY(runOperation(device, &DeviceInfo::queryOsdTask, StatusOsd));
    else
        runSet(device, 1, 2, 3, 4, QStringLiteral("x"));
    QTEST(device->statusOf(StatusOsd), "status");
    // Nothing a failed job read reaches the table.
    QCOMPARE(device->osdNamePosText, QStringLiteral("7,7"));
    // Even a failed job leaves no session open.
    QCOMPARE(faulttable::deviceSessions(m_cam), 0);
}

QTEST_MAIN(TestOsdJobs)
#include "tst_osdjobs.moc"
