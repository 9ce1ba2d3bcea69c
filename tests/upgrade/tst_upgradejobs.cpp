// The firmware upgrade jobs through the device's event handler, against the
// simulated fleet on both roads: what the upgrade page is told and when, the
// codes of every failure, the road of the session held, a zero remote-upgrade
// handle, the key pin renewed after an upgrade, no request on the GUI thread
// and no session secret in any output.

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "DeviceJobs.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KeyPinStore.h"
#include "UpgradeTestSupport.h"
#include "WorkThreadPool.h"

using namespace testsupport;
using namespace upgradetest;

namespace {

std::atomic<bool> g_holdPool{false};
std::atomic<int> g_heldWorkers{0};

// Keeps a worker busy while the test holds the pool.
void holdWorker(void*)
{
    ++g_heldWorkers;
    while (g_holdPool.load())
        QThread::msleep(5);
    --g_heldWorkers;
}

// Everything a process writes while it lives: standard output and error, and
// Qt's messages.
class OutputCapture
{
public:
    OutputCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_savedOut = dup(1);
        m_savedErr = dup(2);
        dup2(fileno(m_file), 1);
        dup2(fileno(m_file), 2);
        {
            QMutexLocker lock(&s_mutex);
            s_messages.clear();
        }
        m_previous = qInstallMessageHandler(&OutputCapture::collect);
    }
    ~OutputCapture() { stop(); }

    QByteArray stop()
    {
        if (!m_file)
            return m_text;
        qInstallMessageHandler(m_previous);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_savedOut, 1);
        dup2(m_savedErr, 2);
        ::close(m_savedOut);
        ::close(m_savedErr);
        std::rewind(m_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        QMutexLocker lock(&s_mutex);
        m_text += s_messages;
        return m_text;
    }

private:
    // Workers and the stand-ins' threads write messages too.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&s_mutex);
        s_messages += message.toUtf8() + '\n';
    }

    static QMutex s_mutex;
    static QByteArray s_messages;
    std::FILE* m_file = nullptr;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QtMessageHandler m_previous = nullptr;
    QByteArray m_text;
};

QMutex OutputCapture::s_mutex;
QByteArray OutputCapture::s_messages;

} // namespace

class TestUpgradeJobs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void upgradesOnEachRoad_data();
    void upgradesOnEachRoad();
    void upgradeFailures_data();
    void upgradeFailures();
    void noSessionFailsWithoutTouchingTheFile();
    void followsTheRoadOfTheSessionHeld_data();
    void followsTheRoadOfTheSessionHeld();
    void keyPinIsRenewedAfterAnUpgrade_data();
    void keyPinIsRenewedAfterAnUpgrade();
    void noRequestOnTheGuiThread();
    void noSessionSecretInAnyOutput();
    void tokenRequestBody_data();
    void tokenRequestBody();
    void upgradeType_data();
    void upgradeType();

private:
    sim::DevicePtr addDevice(bool https = false);
    DeviceInfo* makeDevice(const sim::DevicePtr& simDevice);
    // Starts the one-by-one upgrade of the device with the firmware and waits
    // for the report that ends it; the page's reports.
    QVector<RecordingPage::Report> upgrade(DeviceInfo* device, const QString& firmware, int boundMs = 60000);

    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    QString m_firmware;
    QString m_originalDir;
};

void TestUpgradeJobs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 0);
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    m_fleet = sim::Fleet::create();
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    initSdks();
    WorkThreadPool::instance();
    m_firmware = writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V9.9.9.sw"), 300 * 1024);
    QVERIFY(!m_firmware.isEmpty());
    m_originalDir = QDir::currentPath();
}

void TestUpgradeJobs::cleanupTestCase()
{
    stopPoolAndReleaseSdks();
    m_fleet->stop();
}

void TestUpgradeJobs::init()
{
    configure(0, 0);
}

void TestUpgradeJobs::cleanup()
{
    QDir::setCurrent(m_originalDir);
    g_holdPool = false;
}

sim::DevicePtr TestUpgradeJobs::addDevice(bool https)
{
    sim::DeviceSpec spec;
    spec.https = https;
    spec.webPort = https ? 443 : 80;
    spec.software = "V1.0.0";
    spec.params["upgradeOfflineMs"] = 300;
    // Slow enough for several progress reports, quick enough for a test.
    spec.behaviour.uploadBytesPerSecond = 1024 * 1024;
    return m_fleet->addDevice(spec);
}

DeviceInfo* TestUpgradeJobs::makeDevice(const sim::DevicePtr& simDevice)
{
    // As the search reports it; user and password are the settings' defaults.
    return faulttable::deviceFrom(simDevice);
}

QVector<RecordingPage::Report> TestUpgradeJobs::upgrade(DeviceInfo* device, const QString& firmware, int boundMs)
{
    RecordingPage page(PageUpgrade);
    device->watchIfUnset(PageUpgrade, &page);
    device->firmwarePath = firmware;
    DeviceInfo::submitTask(&DeviceInfo::upgradeTask, device);
    QElapsedTimer clock;
    clock.start();
    while (page.doneCount() == 0 && clock.elapsed() < boundMs)
        QTest::qWait(10);
    // The page goes with this call: nothing may report to it afterwards.
    waitIdle(device);
    return page.reports();
}

namespace {

QString describe(const QVector<RecordingPage::Report>& reports)
{
    QStringList parts;
    for (const RecordingPage::Report& r : reports)
        parts << QStringLiteral("%1%2").arg(r.status).arg(r.done ? "!" : "");
    return parts.join(QLatin1Char(' '));
}

} // namespace

void TestUpgradeJobs::upgradesOnEachRoad_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("typeSevenCapable");
    QTest::addColumn<QString>("road");
    QTest::newRow("HTTP road, http device") << 0 << false << true << "http";
    QTest::newRow("HTTP road, https device") << 0 << true << true << "http";
    QTest::newRow("network SDK road, upgrade type 7") << 1 << false << true << "netsdk";
    QTest::newRow("network SDK road, upgrade type 3") << 1 << false << false << "netsdk";
}

void TestUpgradeJobs::upgradesOnEachRoad()
{
    QFETCH(int, protocol);
    QFETCH(bool, https);
    QFETCH(bool, typeSevenCapable);
    QFETCH(QString, road);
    configure(0, protocol);
    const sim::DevicePtr simDevice = addDevice(https);
    if (!typeSevenCapable)
        simDevice->withState([](sim::DeviceState& s) { return s.capabilities[1] = 0; });
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    const QVector<RecordingPage::Report> reports = upgrade(device.data(), m_firmware);
    const QString seen = describe(reports);

    // Logged in (not done), token accepted on the HTTP road, progress, and
    // the result that ends it: told done once, at the end.
    QVERIFY2(reports.size() >= 3, qPrintable(seen));
    QCOMPARE(reports.first().status, int(DevStatusSessionOpen));
    QVERIFY2(reports.last().done && reports.last().status == DevStatusUpgradeFinished, qPrintable(seen));
    int progressReports = 0;
    for (int i = 0; i + 1 < reports.size(); ++i) {
        QVERIFY2(!reports.at(i).done, qPrintable(seen));
        if (reports.at(i).status == DevStatusUpgrading)
            ++progressReports;
    }
    QVERIFY2(progressReports >= 2, qPrintable(seen));
    const bool tokenSeen = std::any_of(reports.begin(), reports.end(), [](const RecordingPage::Report& r) {
        return r.status == DevStatusTokenAccepted;
    });
    QCOMPARE(tokenSeen, road == QLatin1String("http"));

    QCOMPARE(device->statusOf(StatusUpgrade), int(DevStatusUpgradeFinished));
    QCOMPARE(device->sessionHandle(), 0);
    QCOMPARE(device->wrapperHandle(), 0);
    QCOMPARE(device->upgradeHandle.load(), 0);
    QVERIFY(!device->uploadThread());
    QCOMPARE(upgradeCount(simDevice), 1);
    QCOMPARE(lastUpgradeRoad(simDevice), road);
    QTRY_COMPARE_WITH_TIMEOUT(software(simDevice), std::string("V9.9.9"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(simDevice->isOnline(), 10000);
}

void TestUpgradeJobs::upgradeFailures_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<bool>("tokenAccepted");
    QTest::newRow("HTTP: file cannot be opened") << 0 << "missing" << int(DevStatusFileNotOpened) << false;
    QTest::newRow("HTTP: path without a folder separator") << 0 << "noSlash" << int(DevStatusPathWithoutSlash) << false;
    QTest::newRow("HTTP: path with backslashes only") << 0 << "backslashes" << int(DevStatusPathWithoutSlash) << false;
    // A reply of the device that cannot be read says so, at each step.
    QTest::newRow("HTTP: key reply is no JSON") << 0 << "malformed_reply" << int(DevStatusReplyUnreadable) << false;
    QTest::newRow("HTTP: token reply is no JSON") << 0 << "malformedTokenReply" << int(DevStatusReplyUnreadable)
                                                  << true;
    QTest::newRow("HTTP: upload reply is no JSON") << 0 << "malformedUpgradeReply" << int(DevStatusReplyUnreadable)
                                                   << true;
    QTest::newRow("HTTP: upload refused") << 0 << "failUpgrade" << int(DevStatusUpgradeFailed) << true;
    QTest::newRow("HTTP: reply broken after the status line") << 0 << "cutUpgradeReply" << int(DevStatusUpgradeFailed)
                                                              << true;
    QTest::newRow("HTTP: connection dropped mid-upload") << 0 << "drop" << int(DevStatusUpgradeFailed) << true;
    // The SDK refuses to start (no upgrade handle): a failure, not a device left waiting.
    QTest::newRow("network SDK: zero remote-upgrade handle") << 1 << "missing" << int(DevStatusUpgradeFailed) << false;
    QTest::newRow("network SDK: empty firmware (result 395)") << 1 << "empty" << int(DevStatusSdkUpgrade395) << false;
    QTest::newRow("network SDK: connection dropped mid-upload") << 1 << "drop" << int(DevStatusUpgradeFailed) << false;
    QTest::newRow("network SDK: upgrade refused") << 1 << "failUpgrade" << int(DevStatusUpgradeFailed) << false;
}

void TestUpgradeJobs::upgradeFailures()
{
    QFETCH(int, protocol);
    QFETCH(QString, fault);
    QFETCH(int, finalStatus);
    QFETCH(bool, tokenAccepted);
    configure(0, protocol);
    const sim::DevicePtr simDevice = addDevice(false);
    QString firmware = m_firmware;
    if (fault == QLatin1String("missing")) {
        firmware = m_dir.filePath(QStringLiteral("missing.sw"));
    } else if (fault == QLatin1String("empty")) {
        firmware = writeFirmware(QDir(m_dir.path()), QStringLiteral("empty.sw"), 0, QByteArray());
    } else if (fault == QLatin1String("noSlash") || fault == QLatin1String("backslashes")) {
        QVERIFY(QDir::setCurrent(m_dir.path()));
        firmware = fault == QLatin1String("noSlash") ? QStringLiteral("relative.sw") : QStringLiteral("C:\\fw\\relative.sw");
        QVERIFY(!writeFirmware(QDir(m_dir.path()), firmware, 2000).isEmpty());
    } else if (fault == QLatin1String("malformed_reply")) {
        simDevice->withState([](sim::DeviceState& s) { return s.behaviour.malformedReply = true; });
    } else if (fault == QLatin1String("drop")) {
        simDevice->withState([](sim::DeviceState& s) { return s.behaviour.dropUploadAfterBytes = 100 * 1024; });
    } else {
        setParam(simDevice, fault.toLatin1().constData(), true);
    }
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    const QVector<RecordingPage::Report> reports = upgrade(device.data(), firmware);
    const QString seen = describe(reports);
    QVERIFY2(!reports.isEmpty() && reports.last().done, qPrintable(seen));
    QCOMPARE(reports.last().status, finalStatus);
    QCOMPARE(device->statusOf(StatusUpgrade), finalStatus);
    const bool tokenSeen = std::any_of(reports.begin(), reports.end(), [](const RecordingPage::Report& r) {
        return r.status == DevStatusTokenAccepted;
    });
    QCOMPARE(tokenSeen, tokenAccepted);
    QCOMPARE(device->sessionHandle(), 0);
    QCOMPARE(device->wrapperHandle(), 0);
    QCOMPARE(device->upgradeHandle.load(), 0);
    // The device was not upgraded and its API session was logged out (the
    // device of a broken or unreadable upload reply did take the firmware,
    // and restarts).
    if (fault != QLatin1String("cutUpgradeReply") && fault != QLatin1String("malformedUpgradeReply")) {
        QCOMPARE(upgradeCount(simDevice), 0);
        QCOMPARE(software(simDevice), std::string("V1.0.0"));
        QTRY_COMPARE_WITH_TIMEOUT(simDevice->withState([](sim::DeviceState& s) { return int(s.sessions.size()); }), 0,
                                  10000);
    }
}

void TestUpgradeJobs::noSessionFailsWithoutTouchingTheFile()
{
    // No session at all: the job fails at once with 390, also for a file that
    // does not exist (it is never opened).
    const sim::DevicePtr simDevice = addDevice(false);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    RecordingPage page(PageUpgrade);
    device->watchIfUnset(PageUpgrade, &page);
    device->setOperation(OpUpgrade);
    device->firmwarePath = m_dir.filePath(QStringLiteral("missing.sw"));
    DeviceInfo::submitTask(&UpgradeJobs::upgradeDevice, device.data());
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 10000);
    QCOMPARE(page.reports().last().status, int(DevStatusUpgradeFailed));
    QVERIFY(waitIdle(device.data()));
}

void TestUpgradeJobs::followsTheRoadOfTheSessionHeld_data()
{
    QTest::addColumn<int>("loginProtocol");
    QTest::addColumn<QString>("road");
    QTest::newRow("network SDK session, protocol switched to 0") << 1 << "netsdk";
    QTest::newRow("API session, protocol switched to 1") << 0 << "http";
}

void TestUpgradeJobs::followsTheRoadOfTheSessionHeld()
{
    QFETCH(int, loginProtocol);
    QFETCH(QString, road);
    configure(0, loginProtocol);
    const sim::DevicePtr simDevice = addDevice(false);
    // The session opens only after the pool is held, so the job waits behind it.
    simDevice->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs = 300; });
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    RecordingPage page(PageUpgrade);
    device->watchIfUnset(PageUpgrade, &page);
    device->firmwarePath = m_firmware;
    DeviceInfo::submitTask(&DeviceInfo::upgradeTask, device.data());
    QTRY_VERIFY_WITH_TIMEOUT(device->isBusy(), 5000);

    WorkThreadPool* pool = WorkThreadPool::instance();
    g_holdPool = true;
    g_heldWorkers = 0;
    for (int i = 0; i < pool->threadCount(); ++i)
        pool->submit(&holdWorker, nullptr, true);
    QTRY_COMPARE_WITH_TIMEOUT(g_heldWorkers.load(), pool->threadCount(), 5000);
    // Logged in; the job is queued behind the held workers.
    QTRY_VERIFY_WITH_TIMEOUT(page.count() >= 1, 10000);
    QCOMPARE(page.reports().first().status, int(DevStatusSessionOpen));
    configure(0, 1 - loginProtocol);
    g_holdPool = false;

    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 60000);
    QCOMPARE(page.reports().last().status, int(DevStatusUpgradeFinished));
    QCOMPARE(lastUpgradeRoad(simDevice), road);
    QVERIFY(waitIdle(device.data()));
}

void TestUpgradeJobs::keyPinIsRenewedAfterAnUpgrade_data()
{
    QTest::addColumn<bool>("cutReply");
    QTest::addColumn<int>("finalStatus");
    QTest::newRow("upgrade accepted") << false << int(DevStatusUpgradeFinished);
    // The device took the whole firmware and renews its key, but its reply
    // broke off: the job fails, and the renewal is expected all the same.
    QTest::newRow("reply broken after the status line") << true << int(DevStatusUpgradeFailed);
}

void TestUpgradeJobs::keyPinIsRenewedAfterAnUpgrade()
{
    QFETCH(bool, cutReply);
    QFETCH(int, finalStatus);
    const sim::DevicePtr simDevice = addDevice(true);
    if (cutReply)
        setParam(simDevice, "cutUpgradeReply", true);
    // The device restarts only once the device has been counted done: a
    // request in that window must not meet a pin that refuses the new key.
    setParam(simDevice, "upgradeDropAfterMs", 1500);
    setParam(simDevice, "upgradeOfflineMs", 200);
    const QByteArray mac = pintest::macOf(simDevice);
    KeyPinStore::forget(mac);
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    RecordingPage page(PageUpgrade);
    device->watchIfUnset(PageUpgrade, &page);
    device->firmwarePath = m_firmware;
    const pintest::KeyMoment oldKey = pintest::momentOf(simDevice);
    DeviceInfo::submitTask(&DeviceInfo::upgradeTask, device.data());
    // The job's first request pins the device's key.
    QTRY_VERIFY_WITH_TIMEOUT(!KeyPinStore::pin(mac).isEmpty(), 20000);
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 60000);
    QCOMPARE(page.reports().last().status, finalStatus);
    // Settled before the device counted as done.
    QVERIFY(pintest::renewalExpected(simDevice));
    QVERIFY(waitIdle(device.data()));

    // Back with its new key: a request of the upgrade's session is refused,
    // and the look before the next login meets the new key and pins it once;
    // the session then opened works.
    QVERIFY(pintest::waitBackWithNewKey(simDevice, oldKey));
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    const QByteArray probe = device->apiBase() + "/API/Maintenance/TransKey/Get{}";
    client->postJson(probe);
    QVERIFY(client->lastPinMismatch());
    QCOMPARE(KeyPinStore::pin(mac), oldPin);
    QTRY_VERIFY_WITH_TIMEOUT(pintest::lookBeforeLogin(simDevice), 10000);
    const QByteArray newPin = KeyPinStore::pin(mac);
    QVERIFY(!newPin.isEmpty());
    QVERIFY(newPin != oldPin);
    QVERIFY(!pintest::renewalExpected(simDevice));
    client = device->makeHttpClient();
    client->postJson(probe);
    QCOMPARE(client->lastCurlCode(), 0);
    QCOMPARE(client->checkedPin(), newPin);
    // Had the old pin stayed unmarked, the device would have been refused.
    KeyPinStore::forget(mac);
    KeyPinStore::pinIfUnset(mac, oldPin);
    std::unique_ptr<HttpClient> stale = device->makeHttpClient();
    stale->postJson(probe);
    QVERIFY(stale->lastPinMismatch());
    KeyPinStore::forget(mac);
}

void TestUpgradeJobs::noRequestOnTheGuiThread()
{
    // Each API answer of this device takes 1.5 s: the GUI thread must keep
    // turning while the job's key and token requests wait for them.
    const sim::DevicePtr simDevice = addDevice(false);
    simDevice->withState([](sim::DeviceState& s) { return s.behaviour.latencyMs = 1500; });
    QScopedPointer<DeviceInfo, IdleDeleter> device(makeDevice(simDevice));
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    heartbeat.start();
    const QVector<RecordingPage::Report> reports = upgrade(device.data(), m_firmware);
    heartbeat.stop();
    QVERIFY2(!reports.isEmpty() && reports.last().status == DevStatusUpgradeFinished, qPrintable(describe(reports)));
    QVERIFY2(longest < 1000, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(longest)));
}

void TestUpgradeJobs::noSessionSecretInAnyOutput()
{
    // One upgrade that succeeds over HTTPS and one whose reply breaks off
    // (the client then reports a transfer error).
    const sim::DevicePtr good = addDevice(true);
    const sim::DevicePtr broken = addDevice(true);
    setParam(broken, "cutUpgradeReply", true);
    QScopedPointer<DeviceInfo, IdleDeleter> first(makeDevice(good));
    QScopedPointer<DeviceInfo, IdleDeleter> second(makeDevice(broken));
    QByteArray output;
    {
        OutputCapture capture;
        upgrade(first.data(), m_firmware);
        upgrade(second.data(), m_firmware);
        output = capture.stop();
    }
    QCOMPARE(first->statusOf(StatusUpgrade), int(DevStatusUpgradeFinished));
    QCOMPARE(second->statusOf(StatusUpgrade), int(DevStatusUpgradeFailed));
    for (DeviceInfo* device : {first.data(), second.data()}) {
        QVERIFY(!device->sessionCookie.empty() && !device->csrfToken.empty());
        QVERIFY(!output.contains(QByteArray::fromStdString(device->csrfToken)));
        const std::string cookie = device->sessionCookie.substr(device->sessionCookie.find('=') + 1);
        QVERIFY(!output.contains(QByteArray::fromStdString(cookie)));
    }
    // Cookies, CSRF and upgrade tokens are 32 hexadecimal digits.
    QVERIFY2(!QRegularExpression(QStringLiteral("[0-9a-f]{32}")).match(QString::fromUtf8(output)).hasMatch(),
             output.constData());
    for (const char* name : {"Cookie", "csrf", "Upgrade-Token", "token"})
        QVERIFY2(!output.contains(name), output.constData());
}

void TestUpgradeJobs::tokenRequestBody_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty file") << 0;
    QTest::newRow("3 bytes") << 3;
    QTest::newRow("1024 bytes") << 1024;
    QTest::newRow("5000 bytes") << 5000;
}

void TestUpgradeJobs::tokenRequestBody()
{
    QFETCH(int, size);
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("head-%1.sw").arg(size), size, QByteArray());
    const UpgradeJobs::FirmwareHead firmware = UpgradeJobs::readFirmwareHead(path);
    QVERIFY(firmware.opened);
    QCOMPARE(firmware.size, qint64(size));
    QCOMPARE(firmware.head.size(), qMin(size, 1024));
    Json::Value auth(Json::objectValue);
    auth["cipher"] = "c";
    auth["seq"] = 7;
    const Json::Value body = UpgradeJobs::tokenRequest(auth, "head.sw", firmware.size, firmware.head);
    const std::string text = writeCompactJson(body);
    // Members in key order, compact.
    QVERIFY(QByteArray::fromStdString(text).startsWith(
        QByteArray("{\"data\":{\"base_secondary_authentication\":{\"cipher\":\"c\",\"seq\":7},\"file_name\":\"head.sw\","
                   "\"file_size\":")
        + QByteArray::number(size) + ",\"upgrade_head\":["));
    QVERIFY(QByteArray::fromStdString(text).trimmed().endsWith("]},\"version\":\"1.0\"}"));
    const Json::Value& head = body["data"]["upgrade_head"];
    QCOMPARE(int(head.size()), 1024);
    for (int i = 0; i < 1024; ++i) {
        const int expected = i < size ? ((i * 31 + 7) & 0xff) : 0;
        QCOMPARE(head[i].asInt(), expected);
    }
}

void TestUpgradeJobs::upgradeType_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("type");
    QTest::newRow("bit 40 set") << quint32(0x100) << true << 7;
    QTest::newRow("other bits only") << quint32(0xfeff) << true << 3;
    QTest::newRow("bit 40 set, query unanswered") << quint32(0x100) << false << 3;
}

void TestUpgradeJobs::upgradeType()
{
    QFETCH(quint32, word);
    QFETCH(bool, answered);
    QFETCH(int, type);
    unsigned char info[1232] = {};
    std::memcpy(info + 556, &word, 4);
    QCOMPARE(UpgradeJobs::upgradeType(info, answered), type);
}

QTEST_MAIN(TestUpgradeJobs)
#include "tst_upgradejobs.moc"
