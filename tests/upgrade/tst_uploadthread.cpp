// The firmware upload thread and the HTTP client's upload against the
// simulated devices' upload endpoint, over HTTP and HTTPS: what reaches the
// device, the progress events, the send-rate cap, the shared file bytes, and
// every way an upload fails (a reply that is no success, a reply broken after
// its status line, a connection dropped mid-upload, a file that shrank, a
// time-out).

#include <QTemporaryDir>
#include <QtTest>

#include <curl/curl.h>

#include "FirmwareBuffer.h"
#include "Fleet.h"
#include "KeyPinStore.h"
#include "UpgradeTestSupport.h"

using namespace upgradetest;

// Each test creates its own simulated device on one fleet that is started once for the whole case,
// so rows do not share a device's state. The settings, the key pin file and the firmware files
// live in a temporary folder that the case owns.
class TestUploadThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void uploadReachesDevice_data();
    void uploadReachesDevice();
    void failedUploads_data();
    void failedUploads();
    void sendsTheMeasuredSize();
    void sendRateIsCapped();
    void slowUploadTimesOut();
    void progressNeedsATotal_data();
    void progressNeedsATotal();
    void deviceAnswersExpectContinue();
    void uploadsShareTheFileBytes();

private:
    // Runs one upload thread to its end; the flag it finished with.
    bool runUpload(httpRequest* upload, int boundMs = 30000);
    // Adds a device to the shared fleet, listening on 443 when https is set and on 80 otherwise.
    sim::DevicePtr addDevice(bool https);

    // Holds the settings, the pin file and every firmware file the tests write, so it must stay
    // valid for the whole case.
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
};

void TestUploadThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Settings and the pin file go to the temporary folder, so no test reads or writes the user's
    // own settings or pins.
    testsupport::useTemporarySettings(m_dir);
    testsupport::configure(0, 0);
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    m_fleet = sim::Fleet::create();
    std::string error;
    // A fleet that fails to start ends the case here, with the fleet's own error as the message.
    QVERIFY2(m_fleet->start(&error), error.c_str());
    testsupport::initSdks();
}

void TestUploadThread::cleanupTestCase()
{
    testsupport::releaseSdks();
    // The SDKs are released before the fleet stops, the reverse of the order initTestCase set them
    // up in.
    m_fleet->stop();
}

void TestUploadThread::init()
{
    // Zero limits are set before every test, so the limits that slowUploadTimesOut sets do not
    // carry over into later tests.
    HttpClient::setUploadTimeouts(0, 0);
}

sim::DevicePtr TestUploadThread::addDevice(bool https)
{
    sim::DeviceSpec spec;
    spec.https = https;
    spec.webPort = https ? 443 : 80;
    // Devices of these tests come back at once: the next row starts clean.
    spec.params["upgradeOfflineMs"] = 100;
    return m_fleet->addDevice(spec);
}

bool TestUploadThread::runUpload(httpRequest* upload, int boundMs)
{
    // Taken on this thread (queued), as the device's slot takes it.
    int flag = -1;
    // The flag stays -1 until taskFinished arrives. The context object lives on this thread, so
    // with the queued connection the lambda runs here, inside qWaitFor's event processing, and not
    // on the upload's thread.
    QObject context;
    connect(upload, &httpRequest::taskFinished, &context, [&flag](bool ok) { flag = ok ? 1 : 0; },
            Qt::QueuedConnection);
    upload->start();
    // ended is false when no taskFinished arrived within boundMs; runUpload then reports failure,
    // whatever the upload does later.
    const bool ended = QTest::qWaitFor([&flag] { return flag >= 0; }, boundMs);
    // Waits for the upload's own run to end before the caller's local httpRequest goes out of
    // scope.
    upload->wait();
    // Delivers events the run left queued before the caller inspects the results.
    QCoreApplication::processEvents();
    return ended && flag == 1;
}

void TestUploadThread::uploadReachesDevice_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("size");
    QTest::newRow("http, 3000 bytes") << false << 3000;
    QTest::newRow("http, 2 MiB") << false << 2 * 1024 * 1024;
    QTest::newRow("https, 3000 bytes") << true << 3000;
    QTest::newRow("https, 2 MiB") << true << 2 * 1024 * 1024;
    // The empty file checks the path where the upload has no total to report progress against.
    QTest::newRow("http, empty file") << false << 0;
}

void TestUploadThread::uploadReachesDevice()
{
    QFETCH(bool, https);
    QFETCH(int, size);
    const sim::DevicePtr device = addDevice(https);
    // The file carries the version text "V7.0.1"; for the 0-byte row it is written as fw-0.sw.
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-%1.sw").arg(size), size, "V7.0.1");
    QVERIFY(!path.isEmpty());
    UploadSession session;
    QVERIFY(session.open(device));
    QVERIFY(session.requestTokenFor(path));

    ProgressReceiver receiver;
    httpRequest upload(receiver.device());
    session.prepare(&upload, path, size);
    QVERIFY(runUpload(&upload));
    session.close();

    QCOMPARE(upgradeCount(device), 1);
    // lastUpgradeBytes is what the device counted as received, so it must equal the file size
    // exactly, 0 included.
    QCOMPARE(device->withState([](sim::DeviceState& s) { return s.params["lastUpgradeBytes"].asInt(); }), size);
    // The file's version when it carries one, else its name.
    QTRY_COMPARE_WITH_TIMEOUT(software(device), std::string(size > 13 ? "V7.0.1" : "fw-0"), 5000);

    QCoreApplication::processEvents();
    const QVector<int> progress = receiver.progressValues();
    // Every value lies within 0..100, and none is smaller than the one before it.
    for (int i = 0; i < progress.size(); ++i) {
        QVERIFY(progress.at(i) >= 0 && progress.at(i) <= 100);
        if (i > 0)
            QVERIFY(progress.at(i) >= progress.at(i - 1));
    }
    // With size 0 the total stays 0, and as progressNeedsATotal shows, nothing is posted then. So
    // only a non-empty file must have reported values, ending at 100.
    if (size > 0) {
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 100);
    }
}

void TestUploadThread::failedUploads_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("deviceUpgrades");
    // Each fault runs once over HTTP and once over HTTPS, which gives twelve rows, plus the pin
    // row that only HTTPS can have.
    for (bool https : {false, true}) {
        const char* road = https ? "https" : "http";
        QTest::newRow(qPrintable(QStringLiteral("%1: reply is no success").arg(road))) << "failUpgrade" << https << false;
        // The device took the firmware but its answer broke off: no proof it did.
        QTest::newRow(qPrintable(QStringLiteral("%1: reply broken after the status line").arg(road)))
            << "cutUpgradeReply" << https << true;
        QTest::newRow(qPrintable(QStringLiteral("%1: connection dropped mid-upload").arg(road)))
            << "drop" << https << false;
        QTest::newRow(qPrintable(QStringLiteral("%1: wrong upgrade token").arg(road))) << "token" << https << false;
        QTest::newRow(qPrintable(QStringLiteral("%1: file shorter than measured").arg(road)))
            << "shorter" << https << false;
        QTest::newRow(qPrintable(QStringLiteral("%1: file gone").arg(road))) << "gone" << https << false;
    }
    // The upload goes through the pinned client: another key than the pinned one is refused.
    QTest::newRow("https: key differs from the pinned one") << "pin" << true << false;
}

void TestUploadThread::failedUploads()
{
    QFETCH(QString, fault);
    QFETCH(bool, https);
    QFETCH(bool, deviceUpgrades);
    // 256 KiB is large enough for the drop fault, set at 100 KiB, to cut the body part-way.
    const int size = 256 * 1024;
    const sim::DevicePtr device = addDevice(https);
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-%1.sw").arg(fault), size);
    UploadSession session;
    QVERIFY(session.open(device));
    // For "shorter", the token is asked for size + 10 bytes, the same size that prepare announces
    // below, while the file holds only size bytes: it is 10 bytes short of the measured size.
    QVERIFY(session.requestTokenFor(path, fault == QLatin1String("shorter") ? size + 10 : -1));
    // The fault name is also the device parameter that makes the device reject the upload or break
    // its reply.
    if (fault == QLatin1String("failUpgrade") || fault == QLatin1String("cutUpgradeReply"))
        setParam(device, fault.toLatin1().constData(), true);
    if (fault == QLatin1String("drop"))
        device->withState([](sim::DeviceState& s) { return s.behaviour.dropUploadAfterBytes = 100 * 1024; });
    if (fault == QLatin1String("token"))
        session.token = "0123456789abcdef0123456789abcdef";
    if (fault == QLatin1String("gone"))
        QVERIFY(QFile::remove(path));
    if (fault == QLatin1String("pin")) {
        // The device's pin is replaced by a key other than the one the device presents, so the
        // pinned HTTPS client must refuse the connection.
        KeyPinStore::forget(QByteArray::fromStdString(session.mac));
        KeyPinStore::pinIfUnset(QByteArray::fromStdString(session.mac), "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    }

    ProgressReceiver receiver;
    httpRequest upload(receiver.device());
    session.prepare(&upload, path, fault == QLatin1String("shorter") ? size + 10 : size);
    // Counted just before the run, so the check below sees only the requests made by the upload
    // and by close.
    const int requestsBefore = device->withState([](sim::DeviceState& s) { return s.apiRequests; });
    QVERIFY(!runUpload(&upload));
    session.close();
    // Only the broken-reply fault counts as an upgrade on the device, while the upload still
    // reports failure.
    QCOMPARE(upgradeCount(device), deviceUpgrades ? 1 : 0);
    // Nothing is sent for a file that cannot be sent whole (only the logout follows).
    if (fault == QLatin1String("shorter") || fault == QLatin1String("gone"))
        QVERIFY(device->withState([](sim::DeviceState& s) { return s.apiRequests; }) <= requestsBefore + 1);
    QCoreApplication::processEvents();
    // Even a failed upload posts only values within 0..100.
    for (int value : receiver.progressValues())
        QVERIFY(value >= 0 && value <= 100);
}

void TestUploadThread::sendsTheMeasuredSize()
{
    // The file grew after the job measured it: the measured size goes out.
    const sim::DevicePtr device = addDevice(false);
    // The file holds 5000 bytes, while the token and prepare both use 3000, the size the job
    // measured.
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-grown.sw"), 5000);
    UploadSession session;
    QVERIFY(session.open(device));
    QVERIFY(session.requestTokenFor(path, 3000));
    ProgressReceiver receiver;
    httpRequest upload(receiver.device());
    session.prepare(&upload, path, 3000);
    QVERIFY(runUpload(&upload));
    session.close();
    // The device received exactly 3000 bytes, not the 5000 now on disk.
    QCOMPARE(device->withState([](sim::DeviceState& s) { return s.params["lastUpgradeBytes"].asInt(); }), 3000);
}

void TestUploadThread::sendRateIsCapped()
{
    // Factor 16 caps the upload at 8 MiB/s: 10 MiB take at least 1.25 s.
    const int size = 10 * 1024 * 1024;
    const sim::DevicePtr device = addDevice(false);
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-big.sw"), size);
    UploadSession session;
    QVERIFY(session.open(device));
    QVERIFY(session.requestTokenFor(path));
    ProgressReceiver receiver;
    httpRequest upload(receiver.device());
    // The fourth argument, 16, is the factor that the comment above ties to the 8 MiB/s cap.
    session.prepare(&upload, path, size, 16);
    QElapsedTimer clock;
    clock.start();
    // A 60 s bound instead of 30 s leaves room for the capped transfer.
    QVERIFY(runUpload(&upload, 60000));
    const qint64 elapsed = clock.elapsed();
    session.close();
    // 1100 ms leaves a margin of 150 ms below the computed 1.25 s.
    QVERIFY2(elapsed >= 1100, qPrintable(QStringLiteral("10 MiB in %1 ms").arg(elapsed)));
}

void TestUploadThread::slowUploadTimesOut()
{
    // The whole-transfer limit ends an upload however steadily it goes on.
    HttpClient::setUploadTimeouts(2000, 1500);
    const sim::DevicePtr device = addDevice(false);
    // The device reads at most 256 KiB/s, so 4 MiB would take 16 s, far past both limits set
    // above.
    device->withState([](sim::DeviceState& s) { return s.behaviour.uploadBytesPerSecond = 256 * 1024; });
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-slow.sw"), 4 * 1024 * 1024);
    UploadSession session;
    QVERIFY(session.open(device));
    QVERIFY(session.requestTokenFor(path));
    ProgressReceiver receiver;
    httpRequest upload(receiver.device());
    session.prepare(&upload, path, 4 * 1024 * 1024, 16);
    QElapsedTimer clock;
    clock.start();
    // The run fails, and does so well under the 10 s checked next, even though bytes keep flowing.
    QVERIFY(!runUpload(&upload));
    QVERIFY(clock.elapsed() < 10000);
    session.close();
    QCOMPARE(upgradeCount(device), 0);
    QCoreApplication::processEvents();
    const QVector<int> progress = receiver.progressValues();
    QVERIFY(!progress.isEmpty());
    // Progress had started but never reached 100, so the transfer was cut while under way.
    QVERIFY(progress.last() < 100);
}

void TestUploadThread::progressNeedsATotal_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("sent");
    QTest::addColumn<int>("posted");
    // Rows with posted -1 expect no value at all: either there is no total, or more was sent than
    // the total.
    QTest::newRow("total still 0") << 0.0 << 0.0 << -1;
    QTest::newRow("total 0, bytes counted") << 0.0 << 512.0 << -1;
    QTest::newRow("more than the total") << 100.0 << 250.0 << -1;
    QTest::newRow("half") << 1000.0 << 500.0 << 50;
    QTest::newRow("all") << 1000.0 << 1000.0 << 100;
    // 2 of 3 is 66.67 %, posted as 66: the value is truncated, not rounded.
    QTest::newRow("truncated") << 3.0 << 2.0 << 66;
}

void TestUploadThread::progressNeedsATotal()
{
    QFETCH(double, total);
    QFETCH(double, sent);
    QFETCH(int, posted);
    ProgressReceiver receiver;
    HttpClient client;
    client.setProgressReceiver(receiver.device());
    // The callback takes the client pointer as its first argument, and 0 is expected in every row.
    QCOMPARE(HttpClient::onUploadProgress(&client, 0, 0, total, sent), 0);
    // This call posts nothing: exactly one value is expected below, so only the call with a client
    // may post.
    QCOMPARE(HttpClient::onUploadProgress(nullptr, 0, 0, total, sent), 0);
    QCoreApplication::processEvents();
    const QVector<int> values = receiver.progressValues();
    if (posted < 0) {
        QVERIFY(values.isEmpty());
    } else {
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.first(), posted);
    }
}

namespace {

// libcurl's write callback must return the number of bytes it was handed, size * count, or the
// transfer ends with a write error. The reply body is thrown away.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

void TestUploadThread::deviceAnswersExpectContinue()
{
    // A client that waits for "100 Continue" longer than the whole request
    // may take only gets through when the device says it.
    const sim::DevicePtr device = addDevice(false);
    UploadSession session;
    QVERIFY(session.open(device));
    // A 10-byte upload, whose body is the ten digits set below.
    QVERIFY(session.requestToken("fw.sw", 10, "0123456789"));
    CURL* curl = curl_easy_init();
    QVERIFY(curl);
    const QByteArray url = session.uploadAddress();
    curl_slist* headers = nullptr;
    const QByteArray cookie = "Cookie: " + QByteArray::fromStdString(session.login.cookie);
    const QByteArray csrf = "X-csrftoken: " + QByteArray::fromStdString(session.login.token);
    const QByteArray token = "X-Upgrade-Token: " + session.token;
    // The list must stay alive until curl_easy_perform returns; it is freed only after that.
    headers = curl_slist_append(headers, cookie.constData());
    headers = curl_slist_append(headers, csrf.constData());
    headers = curl_slist_append(headers, token.constData());
    // curl adds this header by itself only for larger bodies, so it is set explicitly for the
    // 10-byte one.
    headers = curl_slist_append(headers, "Expect: 100-continue");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "0123456789");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 10L);
    // The 60 s wait for 100 Continue is longer than the 15 s limit on the whole request. Without
    // the device's 100 Continue, curl would hold the body back until the whole request timed out,
    // and perform would not return CURLE_OK.
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    session.close();
    QCOMPARE(int(code), int(CURLE_OK));
    QCOMPARE(status, 200L);
    // The 10-byte body reached the device and was taken as an upgrade.
    QCOMPARE(upgradeCount(device), 1);
}

void TestUploadThread::uploadsShareTheFileBytes()
{
    const QString path = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-shared.sw"), 4096);
    const QString other = writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-other.sw"), 4096);
    {
        // Two acquisitions of one path give one shared buffer, and another path gives its own, so
        // two buffers are held.
        const auto first = FirmwareBuffer::acquire(path);
        const auto second = FirmwareBuffer::acquire(path);
        const auto third = FirmwareBuffer::acquire(other);
        QVERIFY(first && second && third);
        QCOMPARE(first.get(), second.get());
        QVERIFY(first.get() != third.get());
        QCOMPARE(first->size(), 4096);
        QCOMPARE(FirmwareBuffer::heldCount(), 2);
        // A file changed meanwhile is read again.
        QTest::qWait(20);
        writeFirmware(QDir(m_dir.path()), QStringLiteral("fw-shared.sw"), 1000);
        // After the rewrite, the same path gives a new 1000-byte buffer, while first still holds
        // the old one.
        const auto changed = FirmwareBuffer::acquire(path);
        QVERIFY(changed && changed.get() != first.get());
        QCOMPARE(changed->size(), 1000);
    }
    // Once every handle from the block is gone, no buffer is held.
    QCOMPARE(FirmwareBuffer::heldCount(), 0);
    // A missing file and a folder both give an empty handle.
    QVERIFY(!FirmwareBuffer::acquire(m_dir.filePath(QStringLiteral("missing.sw"))));
    QVERIFY(!FirmwareBuffer::acquire(m_dir.path()));
}

QTEST_MAIN(TestUploadThread)
#include "tst_uploadthread.moc"
