// The stream and clock jobs on both roads against the fleet: what a query
// reads, that a set of one device's values reads back on another device and
// only on the stream and channel it was meant for, the clock texts, refused
// replies, and that the jobs leave the device's texts to the GUI thread.
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include "DeviceRoad.h"
#include "StreamJobs.h"
#include "StreamsTestSupport.h"

using namespace streamtest;
using sim::media::Stream;

namespace {

// Counts the reports it gets, from any thread, without a container.
class CountingPage : public DevicePage
{
public:
    int devicePageKind() const override { return PageStream; }
    void onDeviceTaskDone(DeviceInfo*, bool) override { ++m_reports; }
    int count() const { return m_reports.load(); }

private:
    std::atomic<int> m_reports{0};
};

} // namespace

Q_DECLARE_METATYPE(QDateTime)

class TestStreamJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void queryReadsTheChosenStream_data();
    void queryReadsTheChosenStream();
    void predefinedBitrateLevels_data();
    void predefinedBitrateLevels();
    void apiBitrateMode_data();
    void apiBitrateMode();
    void setCopiesValuesToTheirStream_data();
    void setCopiesValuesToTheirStream();
    void onlyTheFirstChannelChanges_data();
    void onlyTheFirstChannelChanges();
    void unofferedResolutionKeepsTheDevicesOwn_data();
    void unofferedResolutionKeepsTheDevicesOwn();
    void subStreamOfADeviceNeverReadOverTheApi();
    void refusedRequestsFail_data();
    void refusedRequestsFail();
    void clockOverNetworkSdk();
    void zoneText_data();
    void zoneText();
    void clockOverApi_data();
    void clockOverApi();
    void resultsReachTheDeviceOnTheGuiThread_data();
    void resultsReachTheDeviceOnTheGuiThread();

private:
    DeviceInfo* track(DeviceInfo* device) { return m_fx.track(device); }

    FleetFixture m_fx;
    sim::DevicePtr m_camA;
    sim::DevicePtr m_camB;
    sim::DevicePtr m_recorder;
};

void TestStreamJobs::initTestCase()
{
    sim::DeviceSpec recorder;
    recorder.channels = 16;
    recorder.sysChannels = 16;
    m_fx.start({sim::DeviceSpec(), sim::DeviceSpec(), recorder});
    m_camA = m_fx.device(0);
    m_camB = m_fx.device(1);
    m_recorder = m_fx.device(2);
}

void TestStreamJobs::cleanupTestCase()
{
    m_fx.stop();
}

void TestStreamJobs::init()
{
    m_fx.resetDevices();
}

void TestStreamJobs::cleanup()
{
    QVERIFY(m_fx.freeTracked());
}

void TestStreamJobs::queryReadsTheChosenStream_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("stream");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("custom");
    for (int road : {int(NetSdkRoad), int(ApiRoad)}) {
        const QByteArray name = roadName(road);
        QTest::newRow((name + ", main, user-defined bitrate").constData())
            << road << 0 << "1280*720" << "20" << "H264+" << 3000 << 1;
        QTest::newRow((name + ", sub, predefined bitrate").constData())
            << road << 1 << "640*360" << "12" << "MJPEG" << 320 << 0;
        QTest::newRow((name + ", third").constData()) << road << 2 << "176*144" << "5" << "H265" << 32 << 0;
    }
}

void TestStreamJobs::queryReadsTheChosenStream()
{
    QFETCH(int, road);
    QFETCH(int, stream);
    useRoad(road);
    // Each stream holds other values, so a query of the wrong one shows.
    presetStream(m_camA, 1, 0, makeStream(0, "1280*720", 20, "H264+", true, 21, 3000));
    presetStream(m_camA, 1, 1, makeStream(1, "640*360", 12, "MJPEG", false, 13, 700));
    presetStream(m_camA, 1, 2, makeStream(2, "176*144", 5, "H265", false, 3, 64));

    DeviceInfo* device = track(deviceFor(m_camA));
    device->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, stream, 0, 0, 0);
    QVERIFY(runOperation(device, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusQueryOk));
    QTEST(device->streamResolutionText, "resolution");
    QTEST(device->streamFrameRateText, "frameRate");
    QTEST(device->streamEncodeText, "encode");
    QTEST(device->streamBitrate, "bitrate");
    QTEST(device->streamCustomBitrate, "custom");
    QCOMPARE(device->queriedStream.stream, stream);
    QTEST(device->queriedStream.resolution, "resolution");
    QTEST(device->queriedStream.bitrate, "bitrate");
    QCOMPARE(faulttable::deviceSessions(m_camA), 0);
}

void TestStreamJobs::predefinedBitrateLevels_data()
{
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("bitrate");
    QTest::newRow("main, level 28") << 0 << 28 << 3072;
    QTest::newRow("main, level 29") << 0 << 29 << 16384;
    QTest::newRow("main, level 31: beyond the table") << 0 << 31 << 1024;
    QTest::newRow("sub, level 23") << 1 << 23 << 5120;
    QTest::newRow("sub, level 31: beyond the table") << 1 << 31 << 512;
    QTest::newRow("third, level 31: beyond the table") << 2 << 31 << 512;
}

void TestStreamJobs::predefinedBitrateLevels()
{
    QFETCH(int, stream);
    QFETCH(int, level);
    useRoad(NetSdkRoad);
    // The record carries the level as the device keeps it, valid or not.
    m_camA->withState([&](sim::DeviceState& s) {
        s.params["streams"]["CH1"][sim::media::streamKey(stream)]["bitrate_level"] = level;
        s.params["streams"]["CH1"][sim::media::streamKey(stream)]["bitrate_mode"] = "Predefined";
        return 0;
    });
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, stream, 0, 0, 0);
    QVERIFY(runOperation(device, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusQueryOk));
    QTEST(device->streamBitrate, "bitrate");
    QCOMPARE(device->streamCustomBitrate, 0);
    QCOMPARE(device->streamBitrateLevel, level);
}

void TestStreamJobs::apiBitrateMode_data()
{
    QTest::addColumn<bool>("userDefined");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("custom");
    QTest::newRow("UserDefined: the custom bitrate") << true << 3000 << 1;
    QTest::newRow("Predefined: the bitrate") << false << 2048 << 0;
}

void TestStreamJobs::apiBitrateMode()
{
    QFETCH(bool, userDefined);
    useRoad(ApiRoad);
    presetStream(m_camA, 1, 0, makeStream(0, "1920*1080", 25, "H265", userDefined, 21, 3000));
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, 0, 0, 0, 0);
    QVERIFY(runOperation(device, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusQueryOk));
    QTEST(device->streamBitrate, "bitrate");
    QTEST(device->streamCustomBitrate, "custom");
    QCOMPARE(device->streamBitrateModeText,
             userDefined ? QStringLiteral("UserDefined") : QStringLiteral("Predefined"));
}

void TestStreamJobs::setCopiesValuesToTheirStream_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("stream");
    QTest::addColumn<bool>("userDefined");
    for (int road : {int(NetSdkRoad), int(ApiRoad)}) {
        const QByteArray name = roadName(road);
        QTest::newRow((name + ", main, predefined").constData()) << road << 0 << false;
        QTest::newRow((name + ", main, user-defined").constData()) << road << 0 << true;
        QTest::newRow((name + ", sub, predefined").constData()) << road << 1 << false;
        QTest::newRow((name + ", sub, user-defined").constData()) << road << 1 << true;
    }
}

void TestStreamJobs::setCopiesValuesToTheirStream()
{
    QFETCH(int, road);
    QFETCH(int, stream);
    QFETCH(bool, userDefined);
    useRoad(road);
    const Stream wanted = stream == 0 ? makeStream(0, "2560*1440", 30, "H264", userDefined, 25, 6000)
                                      : makeStream(1, "352*288", 10, "H265+", userDefined, 17, 900);
    presetStream(m_camA, 1, stream, wanted);
    const Stream otherBefore = simStream(m_camB, 1, 1 - stream);

    DeviceInfo* source = track(deviceFor(m_camA));
    source->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, stream, 0, 0, 0);
    QVERIFY(runOperation(source, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(source->statusOf(StatusStream), int(DevStatusQueryOk));

    // As the streams page sends them: the values read from the source.
    const DeviceInfo::StreamSettings& read = source->queriedStream;
    DeviceInfo* target = track(deviceFor(m_camB));
    target->setOperationParams("admin", "vemol", {}, {}, read.frameRate, read.encode, read.resolution, stream,
                               read.bitrateLevel, read.bitrate, read.customBitrate);
    QVERIFY(runOperation(target, &DeviceInfo::setStreamTask, StatusStream));
    QCOMPARE(target->statusOf(StatusStream), int(DevStatusSucceeded));

    const Stream got = simStream(m_camB, 1, stream);
    QCOMPARE(got.resolution, wanted.resolution);
    QCOMPARE(got.fps, wanted.fps);
    QCOMPARE(got.encode, wanted.encode);
    QCOMPARE(got.userDefined, wanted.userDefined);
    if (userDefined)
        QCOMPARE(got.customBitrate, wanted.customBitrate);
    else
        QCOMPARE(got.bitrateLevel, wanted.bitrateLevel);
    // The other stream keeps its settings.
    const Stream other = simStream(m_camB, 1, 1 - stream);
    QCOMPARE(other.resolution, otherBefore.resolution);
    QCOMPARE(other.fps, otherBefore.fps);
    QCOMPARE(faulttable::deviceSessions(m_camB), 0);

    // The target reports what it took, as a query of it reads it now.
    DeviceInfo* reader = track(deviceFor(m_camB));
    reader->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, stream, 0, 0, 0);
    QVERIFY(runOperation(reader, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(reader->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(target->streamIndex, stream);
    QCOMPARE(target->streamResolutionText, reader->streamResolutionText);
    QCOMPARE(target->streamFrameRateText, reader->streamFrameRateText);
    QCOMPARE(target->streamEncodeText, reader->streamEncodeText);
    QCOMPARE(target->streamBitrate, reader->streamBitrate);
    QCOMPARE(target->streamCustomBitrate, reader->streamCustomBitrate);
    QCOMPARE(target->queriedStream.stream, stream);
    QCOMPARE(target->queriedStream.resolution, reader->queriedStream.resolution);
    QCOMPARE(target->queriedStream.bitrate, reader->queriedStream.bitrate);
}

void TestStreamJobs::onlyTheFirstChannelChanges_data()
{
    addRoadRows();
}

void TestStreamJobs::onlyTheFirstChannelChanges()
{
    QFETCH(int, road);
    useRoad(road);
    // A 16-channel recorder whose second channel streams otherwise.
    presetStream(m_recorder, 2, 0, makeStream(0, "3840*2160", 15, "H265+", true, 21, 8000));
    DeviceInfo* device = track(deviceFor(m_recorder));
    QCOMPARE(device->channelCount(), 16);
    device->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, 0, 0, 0, 0);
    QVERIFY(runOperation(device, &DeviceInfo::queryStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(device->streamResolutionText, QStringLiteral("1920*1080"));

    device->setOperationParams("admin", "vemol", {}, {}, "12", "MJPEG", "1280*960", 0, 3, 80, 0);
    QVERIFY(runOperation(device, &DeviceInfo::setStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusSucceeded));
    const Stream first = simStream(m_recorder, 1, 0);
    QCOMPARE(first.resolution, std::string("1280*960"));
    QCOMPARE(first.fps, 12);
    QCOMPARE(first.encode, std::string("MJPEG"));
    const Stream second = simStream(m_recorder, 2, 0);
    QCOMPARE(second.resolution, std::string("3840*2160"));
    QCOMPARE(second.customBitrate, 8000);
    for (int channel = 3; channel <= 16; ++channel)
        QCOMPARE(simStream(m_recorder, channel, 0).resolution, std::string("1920*1080"));
}

void TestStreamJobs::unofferedResolutionKeepsTheDevicesOwn_data()
{
    QTest::addColumn<QStringList>("offered");   // empty: the device's default list
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("bitrate");
    // A resolution that no device offers.
    QTest::newRow("999*999 on the default list") << QStringList() << "999*999" << "7" << "H264" << 5 << 128;
    // A 2K row's values copied to a device that offers 1080p and 720p only.
    QTest::newRow("2560*1440 on a device offering 1920*1080 and 1280*720")
        << QStringList{QStringLiteral("1920*1080"), QStringLiteral("1280*720")} << "2560*1440" << "25" << "H265"
        << 22 << 4096;
}

// The network SDK's set sends every value; a resolution the device does not
// offer leaves its own in place while the others take. The row says that the
// resolution was not applied and which one the device kept, never that the
// set succeeded, and of the other values only what is known of them: they
// were sent (nothing is read back after the set).
void TestStreamJobs::unofferedResolutionKeepsTheDevicesOwn()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, resolution);
    QFETCH(QString, frameRate);
    QFETCH(QString, encode);
    QFETCH(int, level);
    QFETCH(int, bitrate);
    useRoad(NetSdkRoad);
    Stream before = makeStream(0, "1920*1080", 30, "H264", false, 21, 2048);
    if (!offered.isEmpty()) {
        before.resolutions.clear();
        for (const QString& entry : qAsConst(offered))
            before.resolutions.push_back(entry.toStdString());
    }
    presetStream(m_camA, 1, 0, before);
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setOperationParams("admin", "vemol", {}, {}, frameRate, encode, resolution, 0, level, bitrate, 0);
    QVERIFY(runOperation(device, &DeviceInfo::setStreamTask, StatusStream));

    // The device holds its own resolution and every other value sent.
    const Stream got = simStream(m_camA, 1, 0);
    QCOMPARE(got.resolution, std::string("1920*1080"));
    QCOMPARE(got.fps, frameRate.toInt());
    QCOMPARE(got.encode, encode.toStdString());
    QVERIFY(!got.userDefined);
    QCOMPARE(got.bitrateLevel, level);
    QCOMPARE(sim::media::predefinedBitrate(0, got.bitrateLevel), bitrate);

    QCOMPARE(device->statusOf(StatusStream), int(DevStatusResolutionKept));
    // The row as a user reads it, in the shipped English texts.
    QString shown;
    {
        struct NumberedTextsBack {
            QString path;
            ~NumberedTextsBack() { LanguageTable::Reload(path); }
        } back{m_fx.numberedTexts()};
        QVERIFY(LanguageTable::ReloadWhole(ZNAppSetting::LanguageFolder() + QStringLiteral("/ENU.xml")));
        shown = device->statusText(StatusStream);
    }
    QCOMPARE(shown, QStringLiteral("Resolution not applied (not offered): the device kept 1920*1080; "
                                   "the other values were sent"));
    // What the row shows is what the device holds.
    QCOMPARE(device->streamResolutionText, QStringLiteral("1920*1080"));
    QCOMPARE(device->streamFrameRateText, frameRate);
    QCOMPARE(device->streamEncodeText, encode);
    QCOMPARE(device->streamBitrate, bitrate);
}

void TestStreamJobs::subStreamOfADeviceNeverReadOverTheApi()
{
    // The sub stream's mode text is the device's own from its last query;
    // a device never read has none, and the set still sends a mode.
    useRoad(ApiRoad);
    DeviceInfo* device = track(deviceFor(m_camB));
    QVERIFY(device->streamBitrateModeText.isEmpty());
    device->setOperationParams("admin", "vemol", {}, {}, "10", "H264", "640*480", 1, 0, 1500, 1);
    QVERIFY(runOperation(device, &DeviceInfo::setStreamTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusSucceeded));
    const Stream got = simStream(m_camB, 1, 1);
    QVERIFY(got.userDefined);
    QCOMPARE(got.customBitrate, 1500);
    QCOMPARE(got.resolution, std::string("640*480"));
}

void TestStreamJobs::refusedRequestsFail_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("knob");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("status");
    for (int road : {int(NetSdkRoad), int(ApiRoad)}) {
        const QByteArray name = roadName(road);
        QTest::newRow((name + ", query").constData()) << road << "failStream" << int(OpQueryStream)
                                                      << int(DevStatusQueryFailed);
        QTest::newRow((name + ", set").constData()) << road << "failStream" << int(OpSetStream)
                                                    << int(DevStatusFailed);
        // The network SDK's time record is the time-server step's command too.
        QTest::newRow((name + ", clock").constData()) << road << (road == NetSdkRoad ? "failNtp" : "failClock")
                                                      << int(OpSetTime) << int(DevStatusFailed);
    }
    // An answered request whose result is an error, not a success: the
    // device's own list lacks the resolution sent, and the row says so.
    QTest::newRow("device API, set of a resolution the device refuses") << int(ApiRoad) << QString()
                                                                        << int(OpSetStream)
                                                                        << int(DevStatusResolutionNotOffered);
}

void TestStreamJobs::refusedRequestsFail()
{
    QFETCH(int, road);
    QFETCH(QString, knob);
    QFETCH(int, operation);
    useRoad(road);
    if (!knob.isEmpty())
        setKnob(m_camA, knob.toLatin1().constData(), true);
    const Stream before = simStream(m_camA, 1, 0);
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setOperationParams("admin", "vemol", {}, {}, "25", "H264", knob.isEmpty() ? "999*999" : "1280*720", 0,
                               21, 2048, 0);
    device->setDateTime(QDateTime::currentDateTime());
    void (*task)(void*) = operation == OpQueryStream ? &DeviceInfo::queryStreamTask
        : operation == OpSetStream                   ? &DeviceInfo::setStreamTask
                                                     : &DeviceInfo::setTimeTask;
    QVERIFY(runOperation(device, task, StatusStream));
    QTEST(device->statusOf(StatusStream), "status");
    QFETCH(int, status);
    QCOMPARE(device->statusText(StatusStream), ZNAppSetting::GetText(DeviceInfo::textOfStatus(status)));
    QCOMPARE(device->queriedStream.stream, -1);
    // Nothing was reported: the values sent are not shown as the device's.
    QVERIFY(device->streamResolutionText.isEmpty());
    QVERIFY(device->streamFrameRateText.isEmpty());
    QCOMPARE(simStream(m_camA, 1, 0).resolution, before.resolution);
    QCOMPARE(faulttable::deviceSessions(m_camA), 0);
}

void TestStreamJobs::clockOverNetworkSdk()
{
    useRoad(NetSdkRoad);
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(7, 4, 9)));
    QVERIFY(runOperation(device, &DeviceInfo::setTimeTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusSucceeded));
    const Json::Value clock = simParam(m_camA, "clock");
    // Year 2026 travels as 26 at offset 8; the device read it back whole.
    QCOMPARE(QString::fromStdString(clock["time"].asString()), QStringLiteral("2026-03-05 07:04:09"));
    QCOMPARE(clock["flags"][0].asInt(), 0);
    QCOMPARE(clock["flags"][1].asInt(), 1);
    QCOMPARE(clock["flags"][2].asInt(), 1);
}

// The zone text keeps the zone's minutes ("GMT+5:30" for India, not
// "GMT+5:00"): a text that drops the half hour would set the device's clock
// zone 30 minutes off, a plainly wrong result. West of UTC the sign stands
// alone ("GMT-5:00"), never the malformed "GMT+-5:00".
void TestStreamJobs::zoneText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("zone");
    const QDate date(2026, 3, 5);
    const QTime time(7, 4, 9);
    QTest::newRow("8 hours east") << QDateTime(date, time, Qt::OffsetFromUTC, 8 * 3600) << "GMT+8:00";
    QTest::newRow("5.5 hours east") << QDateTime(date, time, Qt::OffsetFromUTC, 5 * 3600 + 1800) << "GMT+5:30";
    QTest::newRow("5.75 hours east") << QDateTime(date, time, Qt::OffsetFromUTC, 5 * 3600 + 2700) << "GMT+5:45";
    QTest::newRow("UTC") << QDateTime(date, time, Qt::UTC) << "GMT+0:00";
    QTest::newRow("5 hours west") << QDateTime(date, time, Qt::OffsetFromUTC, -5 * 3600) << "GMT-5:00";
    QTest::newRow("3.5 hours west") << QDateTime(date, time, Qt::OffsetFromUTC, -3 * 3600 - 1800) << "GMT-3:30";
    QTest::newRow("12 hours west") << QDateTime(date, time, Qt::OffsetFromUTC, -12 * 3600) << "GMT-12:00";
    QTest::newRow("Kolkata") << QDateTime(date, time, QTimeZone("Asia/Kolkata")) << "GMT+5:30";
    QTest::newRow("New York in March") << QDateTime(date, time, QTimeZone("America/New_York")) << "GMT-5:00";
    QTest::newRow("no valid zone") << QDateTime(date, time, QTimeZone("Nowhere/Not_A_Zone")) << "GMT+0:00";
}

void TestStreamJobs::zoneText()
{
    QFETCH(QDateTime, time);
    QTEST(StreamJobs::timeZoneText(time), "zone");
}

void TestStreamJobs::clockOverApi_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("zone");
    QTest::newRow("8 hours east") << 8 * 3600 << "GMT+8:00";
    // The device is sent the zone with its minutes (zoneText_data says why).
    QTest::newRow("5.5 hours east") << 5 * 3600 + 1800 << "GMT+5:30";
    QTest::newRow("5 hours west") << -5 * 3600 << "GMT-5:00";
}

void TestStreamJobs::clockOverApi()
{
    QFETCH(int, offset);
    useRoad(ApiRoad);
    DeviceInfo* device = track(deviceFor(m_camA));
    device->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(7, 4, 9), Qt::OffsetFromUTC, offset));
    QVERIFY(runOperation(device, &DeviceInfo::setTimeTask, StatusStream));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusSucceeded));
    const Json::Value clock = simParam(m_camA, "clock");
    QCOMPARE(QString::fromStdString(clock["time"].asString()), QStringLiteral("2026-03-05 07:04:09"));
    QTEST(QString::fromStdString(clock["zone"].asString()), "zone");
    QVERIFY(clock["sync"].asBool());
    // The body as the device API expects it.
    const QByteArray body = StreamJobs::clockSetBody(device->dateTimeToSet);
    QVERIFY(body.contains("\"date\":\"05/03/2026\""));
    QVERIFY(body.contains("\"time\":\"07:04:09\""));
    QVERIFY(body.contains("\"date_format\":\"DD/MM/YYYY\""));
    QVERIFY(body.contains("\"time_format\":24"));
}

void TestStreamJobs::resultsReachTheDeviceOnTheGuiThread_data()
{
    addRoadRows();
}

void TestStreamJobs::resultsReachTheDeviceOnTheGuiThread()
{
    QFETCH(int, road);
    useRoad(road);
    presetStream(m_camA, 1, 0, makeStream(0, "2688*1520", 18, "H265", false, 21, 2048));
    // A slow device: the job's request takes longer than the test's turn
    // from the session's report to its wait.
    m_camA->withState([](sim::DeviceState& s) {
        s.behaviour.latencyMs = 400;
        return 0;
    });
    CountingPage page;
    DeviceInfo* device = track(deviceFor(m_camA));
    device->watchIfUnset(PageStream, &page);
    device->streamResolutionText = QStringLiteral("before");
    device->setOperationParams("admin", "vemol", {}, {}, {}, {}, {}, 0, 0, 0, 0);
    device->streamResolutionText = QStringLiteral("before");   // the network SDK road keeps the text
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::queryStreamTask, device));
    // The session's report: the job is queued once the handler returns.
    QVERIFY(QTest::qWaitFor([&] { return page.count() >= 1; }, 15000));
    QCOMPARE(page.count(), 1);
    // Now the GUI thread stays away from events until the job has reported.
    QElapsedTimer timer;
    timer.start();
    while (page.count() < 2 && timer.elapsed() < 15000)
        QThread::msleep(5);
    QCOMPARE(page.count(), 2);
    QCOMPARE(device->streamResolutionText, QStringLiteral("before"));
    QCOMPARE(device->queriedStream.stream, -1);
    // The values arrive with the events, status first seen together with them.
    QTRY_COMPARE(device->streamResolutionText, QStringLiteral("2688*1520"));
    QCOMPARE(device->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(device->streamFrameRateText, QStringLiteral("18"));
}

QTEST_MAIN(TestStreamJobs)
#include "tst_streamjobs.moc"
