// Parameter files: the page (its checks, texts and look) and the export and
// import over both roads against the simulated fleet - what is written, what
// is sent, what the device becomes, and the failures that must not pass for
// success.

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "../common/FaultTable.h"
#include "../pages/PagesTestEnv.h"
#include "ParamFileJobs.h"
#include "ParamFilesTestEnv.h"
#include "DeviceInfoMng.h"
#include "FileChooser.h"
#include "ApiRoutes.h"
#include "Fleet.h"
#include "KTNet.h"
#include "WorkThreadPool.h"

using paramtest::checkDevices;
using paramtest::fileBytes;
using paramtest::writeFile;

namespace {

// Tests the parameter files page and its export and import jobs against a simulated fleet of four
// devices, over the network SDK and the web API. Each test resets the simulated devices in init,
// builds a page through usePage, and drives it by checking rows with checkDevices and clicking
// Export or Import while a ModalCloser answers the file dialogs. runExport and runImport then poll
// waitIdle until the toolbar is unlocked and the working list is empty, and the tests read the
// written file, the device's status and the simulated device's state. cleanup deletes the page,
// retires the published devices and deletes the toolbar, in that order.
enum Protocol { WebApi = 0, NetSdk = 1 };

// Stored on a simulated device as base64 under "paramFile", so an export can be compared with
// these exact bytes, CR LF line ends included.
const QByteArray kStoredParams = "[DeviceParameters]\r\nDeviceName=Stored\r\nChannels=2\r\nOsd=on top\r\n";

// What the save request asked and what was locked while it was answered.
struct SaveDialogSeen {
    // Number of Save-mode file requests seen; the export tests expect 1 on success and 0 when the
    // device gave nothing to write.
    int count = 0;
    QString proposedName;
    QString title;
    // True when, at the moment of the save request, the toolbar was locked and the page's working
    // list still held the device.
    bool pageBusy = false;
};

} // namespace

class TestParamFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cleanParamText_data();
    void cleanParamText();
    void importRecordName_data();
    void importRecordName();
    void proposedFileName_data();
    void proposedFileName();
    void importRecordCapacity();

    void columnWidths_data();
    void columnWidths();
    void encodeChoiceResetOnLanguageAndProtocolChange();
    void userNameLimit();
    void messagesBeforeWork();
    void exportWorksOnOneDevice();

    void exportWritesParameters_data();
    void exportWritesParameters();
    void importChangesDevicesAndExportShowsIt_data();
    void importChangesDevicesAndExportShowsIt();
    void exportReplies_data();
    void exportReplies();
    void refusedExport_data();
    void refusedExport();
    void exportNotSaved_data();
    void exportNotSaved();
    void refusedImport_data();
    void refusedImport();
    void oversizedImportIsNotSent_data();
    void oversizedImportIsNotSent();
    void plainImportSendsFileText();
    void unreadableImportFile();
    void importWithOneRefusedLogin();

private:
    void usePage(int protocol);
    // Runs an export of one device, answering the save dialog with path.
    void runExport(DeviceInfo* device, const QString& path, bool keepEncoded, SaveDialogSeen* seen);
    // Runs an import of path into devices; statuses seen at the moment the page went idle.
    QList<int> runImport(const QList<DeviceInfo*>& devices, const QString& path, bool keepEncoded);
    bool waitIdle(int ms = 30000);
    QString temp(const QString& name) const { return m_dir.filePath(name); }

    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    // Index 3 is the HTTPS device; init renames the devices "Cam-1" to "Cam-4" by index.
    std::vector<sim::DevicePtr> m_sim;   // three HTTP cameras and an HTTPS one
    QList<DeviceInfo*> m_devices;
    ToolBarFrame* m_toolBar = nullptr;
    // Both are owned here: the toolbar is created in init, the page in usePage, and cleanup
    // deletes both.
    ImportExportFrame* m_page = nullptr;
};

void TestParamFiles::initTestCase()
{
    // The temporary folder holds every file the tests write and is removed with the test object.
    QVERIFY(m_dir.isValid());
    QVERIFY(m_env.use(0, NetSdk));
    m_fleet = sim::Fleet::create();
    // Four devices, so imports can take indexes 0 to 2 and web API exports can also reach the
    // HTTPS device at index 3.
    for (int i = 0; i < 4; ++i) {
        sim::DeviceSpec spec;
        spec.https = (i == 3);
        m_sim.push_back(m_fleet->addDevice(spec));
    }
    std::string error;
    // The fleet must be listening before the SDKs start and before any page connects to it.
    QVERIFY2(m_fleet->start(&error), error.c_str());
    testsupport::initSdks();
    // Creates the shared worker pool up front, so cleanupTestCase has a pool to stop.
    WorkThreadPool::instance();
}

void TestParamFiles::cleanupTestCase()
{
    // Stops the pool and releases the SDKs before the fleet goes down, so no worker is still
    // talking to a device that is gone.
    testsupport::stopPoolAndReleaseSdks();
    if (m_fleet)
        m_fleet->stop();
}

void TestParamFiles::init()
{
    // Resets every simulated device before each test, so that failure knobs, latency, stored
    // parameters or an imported name left by an earlier test cannot leak into the next one.
    for (std::size_t i = 0; i < m_sim.size(); ++i) {
        m_sim[i]->withState([i](sim::DeviceState& s) {
            s.params = Json::Value(Json::objectValue);
            // Index 0 becomes "Cam-1"; refusedImport relies on this name to show that the device
            // was left unchanged.
            s.deviceName = "Cam-" + std::to_string(i + 1);
            s.behaviour = sim::Behaviour();
            return 0;
        });
    }
    m_toolBar = new ToolBarFrame(nullptr);
}

void TestParamFiles::cleanup()
{
    // Undoes the reply bound set by refusedExport, so later tests run without it.
    ParamFileJobs::setExportReplyTimeout(0);
    // The page was handed the toolbar pointer in usePage, so it is deleted before the toolbar; the
    // published devices are retired in between.
    delete m_page;
    m_page = nullptr;
    m_devices.clear();
    // Fails the test if a published device cannot be retired, which also covers sessions left
    // open.
    QVERIFY(faulttable::retireAll());
    delete m_toolBar;
    m_toolBar = nullptr;
}

void TestParamFiles::usePage(int protocol)
{
    QVERIFY(m_env.use(0, protocol));
    // Publishes all four simulated devices afresh for the chosen protocol; the page's list is then
    // filled from them by reloadDeviceList.
    m_devices = faulttable::publish(m_sim);
    m_page = new ImportExportFrame(nullptr);
    m_page->setToolBar(m_toolBar);
    m_page->reloadDeviceList();
}

// Polls every 10 ms up to ms milliseconds, keeping the event loop running so queued job results
// reach the page.
bool TestParamFiles::waitIdle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // Both conditions are needed, since the toolbar can unlock while a device is still in the
        // working list or the other way round.
        if (!m_toolBar->IsLocked() && m_page->workingList().isEmpty())
            return true;
        QTest::qWait(10);
    }
    return false;
}

void TestParamFiles::runExport(DeviceInfo* device, const QString& path, bool keepEncoded, SaveDialogSeen* seen)
{
    // Index 1 keeps the encoded form and index 0 decodes it, the same mapping that runImport uses.
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComEncode"))->setCurrentIndex(keepEncoded ? 1 : 0);
    checkDevices(m_page, {device});
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(path);
    // Records only Save requests; with seen null nothing is recorded, as in the export that
    // follows an import.
    closer.inspectFileRequests([this, seen](const FileChooser::Request& request) {
        if (!seen || request.mode != FileChooser::Save)
            return;
        ++seen->count;
        seen->title = request.caption;
        seen->proposedName = request.proposed;
        // Read while the dialog is being answered, so it shows whether the job was still holding
        // the page at that time.
        seen->pageBusy = m_toolBar->IsLocked() && !m_page->workingList().isEmpty();
    });
    m_page->OnClickExport();
    QVERIFY(waitIdle());
}

QList<int> TestParamFiles::runImport(const QList<DeviceInfo*>& devices, const QString& path, bool keepEncoded)
{
    // The encode choice must be set before the click, because the job reads it when it starts.
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComEncode"))->setCurrentIndex(keepEncoded ? 1 : 0);
    checkDevices(m_page, devices);
    {
        faulttable::ModalCloser closer;
        closer.answerFileDialogs(path);
        m_page->OnClickImport();
    }
    QList<int> statuses;
    // On a timeout the list is empty, so any comparison with expected statuses fails instead of
    // reading half-finished rows.
    if (!waitIdle())
        return statuses;
    // Statuses come back in the order of devices, not the table's row order.
    for (DeviceInfo* device : devices)
        statuses << device->statusOf(StatusImportExport);
    return statuses;
}

// ---- pieces ---------------------------------------------------------------------------

void TestParamFiles::cleanParamText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("clean");
    // Worked case: the blank, CR and LF go and the letters stay, so "a b\r\nc" becomes "abc".
    QTest::newRow("blank and line break") << QByteArray("a b\r\nc") << QByteArray("abc");
    QTest::newRow("base64 in lines") << QByteArray("QUJD\nREVG\n") << QByteArray("QUJDREVG");
    // Bytes up to 0x7F are kept; 0x80 and 0xFF are dropped, so only the x, 0x7F and y remain.
    QTest::newRow("0x7F stays, 0x80 and above go") << QByteArray("x\x7f\x80\xff" "y") << QByteArray("x\x7fy");
    // The explicit length of 4 keeps the leading 0x01 byte in the data; control bytes and the tab
    // all go, leaving only "z".
    QTest::newRow("control bytes") << QByteArray("\x01\x1f" "z\t", 4) << QByteArray("z");
    // An empty input gives an empty output rather than a failure.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestParamFiles::cleanParamText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, clean);
    QCOMPARE(ParamFileJobs::cleanParamText(text), clean);
}

void TestParamFiles::importRecordName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("name");
    // The last four characters of the file name go and the folder does not count: "cfg.txt" gives
    // "cfg".
    QTest::newRow("cfg.txt") << QStringLiteral("/tmp/x/cfg.txt") << QByteArray("cfg");
    QTest::newRow("shorter than four") << QStringLiteral("/tmp/abc") << QByteArray("abc");
    // The last four characters are cut whatever they are: "camera.conf" has 11, leaving the 7 of
    // "camera.".
    QTest::newRow("other suffix: its last four go") << QStringLiteral("camera.conf") << QByteArray("camera.");
    // The name is stored as Latin-1, so é becomes the single byte 0xE9.
    QTest::newRow("Latin-1") << QStringLiteral("caf\u00e9.txt") << QByteArray("caf\xe9");
    // Forty n's plus ".txt": after the suffix is cut, the name is capped at 32 bytes.
    QTest::newRow("at most 32 bytes") << QStringLiteral("%1.txt").arg(QString(40, QLatin1Char('n')))
                                      << QByteArray(32, 'n');
}

void TestParamFiles::importRecordName()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, name);
    QCOMPARE(ParamFileJobs::importRecordName(path), name);
}

void TestParamFiles::proposedFileName_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("plain") << QStringLiteral("Gate 1") << QStringLiteral("Gate 1.txt");
    // Slashes turn into underscores and the leading dots go: ".._.._etc_cron.d_x" loses its first
    // two dots, which leaves "_.._etc_cron.d_x".
    QTest::newRow("folder parts") << QStringLiteral("../../etc/cron.d/x") << QStringLiteral("_.._etc_cron.d_x.txt");
    QTest::newRow("absolute") << QStringLiteral("/root/.ssh") << QStringLiteral("_root_.ssh.txt");
    // A backslash and a colon each become an underscore as well, which leaves no drive or folder
    // part.
    QTest::newRow("windows parts") << QStringLiteral("C:\\dir\\cam") << QStringLiteral("C__dir_cam.txt");
    // Two dots leave nothing once leading dots are stripped, so the address passed as the second
    // argument becomes the name.
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("127.0.0.9.txt");
    QTest::newRow("hidden") << QStringLiteral(".cam") << QStringLiteral("cam.txt");
    // LF and 0x01 each become an underscore in place, so the positions of the removed characters
    // remain visible.
    QTest::newRow("control characters") << QStringLiteral("a\nb\x01") << QStringLiteral("a_b_.txt");
    // C1 controls, as a device's Latin-1 text may carry them.
    QTest::newRow("C1 controls") << QString::fromUtf8("cam\u0085x\u009b1") << QStringLiteral("cam_x_1.txt");
    // A control character at the end still becomes an underscore; it is not trimmed.
    QTest::newRow("C1 control at the end") << QString::fromUtf8("cam\u0080") << QStringLiteral("cam_.txt");
    // A right-to-left override makes "camtxt.exe" read as "camexe.txt".
    QTest::newRow("bidirectional override") << QString::fromUtf8("cam\u202Etxt.exe")
                                             << QStringLiteral("cam_txt.exe.txt");
    // Each isolate and mark becomes an underscore, one per character.
    QTest::newRow("bidirectional isolates and marks")
        << QString::fromUtf8("a\u2066b\u2069c\u200Fd") << QStringLiteral("a_b_c_d.txt");
    QTest::newRow("invisible characters") << QString::fromUtf8("cam\uFEFF1\u200B2\u2060")
                                          << QStringLiteral("cam_1_2_.txt");
    QTest::newRow("line separators") << QString::fromUtf8("a\u2028b\u2029c") << QStringLiteral("a_b_c.txt");
    // A format character outside the Basic Multilingual Plane is handled as one character, so its
    // surrogate pair gives one underscore, not two.
    QTest::newRow("format character beyond the first plane")
        << QString::fromUtf8("cam\U000E0001x") << QStringLiteral("cam_x.txt");
    // A lone high surrogate is also replaced by a single underscore.
    QTest::newRow("unpaired surrogate") << (QStringLiteral("cam") + QChar(0xD800) + QStringLiteral("x"))
                                        << QStringLiteral("cam_x.txt");
    // Letters of any script, and characters beyond the first plane, stay.
    QTest::newRow("other scripts") << QString::fromUtf8("门口 Камера é") << QString::fromUtf8("门口 Камера é.txt");
    QTest::newRow("emoji") << QString::fromUtf8("cam \U0001F4F7") << QString::fromUtf8("cam \U0001F4F7.txt");
    // An empty device name falls back to the address, just like the dots-only case.
    QTest::newRow("empty") << QString() << QStringLiteral("127.0.0.9.txt");
}

void TestParamFiles::proposedFileName()
{
    QFETCH(QString, deviceName);
    QFETCH(QString, proposed);
    // Every row passes the same address, so the fallback cases can be told apart from the others.
    QCOMPARE(ParamFileJobs::proposedFileName(deviceName, QStringLiteral("127.0.0.9")), proposed);
}

void TestParamFiles::importRecordCapacity()
{
    // Held on the heap, since the record's data array alone is kMaxImportBytes long.
    std::unique_ptr<KTNetParamImportRecord> record(new KTNetParamImportRecord());
    const QByteArray full(ParamFileJobs::kMaxImportBytes, 'p');
    // Exactly kMaxImportBytes fits: dataLength is 393216, and size is 40 bytes more at 393256.
    QVERIFY(ParamFileJobs::fillImportRecord(QStringLiteral("cfg.txt"), full, record.get()));
    QCOMPARE(record->size, 393256u);
    QCOMPARE(record->dataLength, 393216u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record->data), sizeof record->data), full);
    // The name is "cfg", followed by a zero byte that ends it.
    QCOMPARE(QByteArray(record->name, 4), QByteArray("cfg\0", 4));
    // One byte more than the limit is refused by the filler.
    QVERIFY(!ParamFileJobs::fillImportRecord(QStringLiteral("cfg.txt"), full + 'x', record.get()));

    // A file one byte larger is not read at all.
    const QString path = temp(QStringLiteral("big.txt"));
    QVERIFY(writeFile(path, full + 'x'));
    // The output is pre-filled so the test can show that a refused read leaves it as it was.
    QByteArray data("untouched");
    QVERIFY(!ParamFileJobs::readImportFile(path, &data));
    QCOMPARE(data, QByteArray("untouched"));
    QVERIFY(writeFile(path, full));
    QVERIFY(ParamFileJobs::readImportFile(path, &data));
    // A file of exactly the limit is read whole.
    QCOMPARE(data.size(), ParamFileJobs::kMaxImportBytes);
}

// ---- the page --------------------------------------------------------------------------

void TestParamFiles::columnWidths_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("width");
    QTest::newRow("check column") << 0 << 0 << 80;
    QTest::newRow("column 4") << 0 << 4 << 130;
    QTest::newRow("edition 45, column 4") << 45 << 4 << 165;
    QTest::newRow("column 5") << 0 << 5 << 150;
    QTest::newRow("edition 34, column 2") << 34 << 2 << 540;
    QTest::newRow("edition 53, column 2") << 53 << 2 << 540;
}

void TestParamFiles::columnWidths()
{
    QFETCH(int, edition);
    QFETCH(int, column);
    QFETCH(int, width);
    // The edition is the first argument of use; for each edition the widths are checked on a page
    // built after that call.
    QVERIFY(m_env.use(edition, NetSdk));
    ImportExportFrame page;
    QCOMPARE(page.tableView()->columnWidth(column), width);
}

void TestParamFiles::encodeChoiceResetOnLanguageAndProtocolChange()
{
    TestConfig config;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QVERIFY(config.apply());
    ImportExportFrame page;
    auto* combo = page.findChild<QComboBox*>(QStringLiteral("m_pComEncode"));
    // A fresh page opens on index 1, showing text 283.
    QCOMPARE(combo->currentIndex(), 1);   // the encoded form is the first choice
    QCOMPARE(combo->currentText(), ZNAppSetting::GetText(283));
    // A language switch while index 0 is chosen: the combo is refilled in the
    // new language and is back on index 1; a protocol pick does the same.
    combo->setCurrentIndex(0);
    // While index 0 is chosen, switching to the second language refills the combo; QTRY_COMPARE
    // waits while the event loop runs until it is back on index 1.
    ZNAppSetting::GetInstance()->SetLanguage(1);
    QTRY_COMPARE(combo->currentIndex(), 1);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), ZNAppSetting::GetText(282));
    QCOMPARE(combo->itemText(1), ZNAppSetting::GetText(283));
    combo->setCurrentIndex(0);
    ZNAppSetting* setting = ZNAppSetting::GetInstance();
    // Picks the protocol already in use; even a pick that changes nothing puts the combo back on
    // index 1.
    setting->SetProtocol(setting->GetProtocols().indexOf(setting->GetCurProtocol()));   // picked, unchanged
    QTRY_COMPARE(combo->currentIndex(), 1);
    QCOMPARE(combo->count(), 2);
    // Switches back to the first language, so the tests after this one see texts in the language
    // they expect.
    ZNAppSetting::GetInstance()->SetLanguage(0);
}

void TestParamFiles::userNameLimit()
{
    ImportExportFrame page;
    page.show();
    // The user name and password fields share the same limit of 16 characters.
    for (const char* name : {"m_pEditUserName", "m_pEditPassword"}) {
        auto* edit = page.findChild<QLineEdit*>(QLatin1String(name));
        edit->clear();
        // Typing goes through key clicks, so the length limit is applied as a user would meet it.
        QTest::keyClicks(edit, QStringLiteral("abcdefghijklmnopq"));   // 17 characters
        QCOMPARE(edit->text(), QStringLiteral("abcdefghijklmnop"));
    }
}

void TestParamFiles::messagesBeforeWork()
{
    usePage(NetSdk);
    const QString file = temp(QStringLiteral("params.txt"));
    QVERIFY(writeFile(file, kStoredParams));
    {
        // Import with a cancelled dialog: silent, even with no row checked.
        faulttable::ModalCloser closer;
        // No answer is set, so the file dialog is cancelled: its title is checked and no message
        // may appear.
        m_page->OnClickImport();
        QCOMPARE(closer.fileDialogTitles(), QStringList{ZNAppSetting::GetText(117)});
        QVERIFY(closer.texts().isEmpty());
    }
    {
        faulttable::ModalCloser closer;
        closer.answerFileDialogs(file);
        // With a file answered but no row checked, import gives message 51; export then adds a
        // second message, also 51.
        m_page->OnClickImport();
        QVERIFY(closer.saw(ZNAppSetting::GetText(51)));
        m_page->OnClickExport();
        QCOMPARE(closer.texts().size(), 2);
        QVERIFY(closer.texts().last().contains(ZNAppSetting::GetText(51)));
    }
    checkDevices(m_page, {m_devices.first()});
    // With a row checked but the password empty, both export and import stop with message 222.
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))->clear();
    {
        faulttable::ModalCloser closer;
        closer.answerFileDialogs(file);
        m_page->OnClickExport();
        m_page->OnClickImport();
        QCOMPARE(closer.texts().size(), 2);
        QVERIFY(closer.texts().first().contains(ZNAppSetting::GetText(222)));
        QVERIFY(closer.texts().last().contains(ZNAppSetting::GetText(222)));
    }
    // A status of -1 means no job touched the device; the page and toolbar must also be free.
    QCOMPARE(m_devices.first()->statusOf(StatusImportExport), -1);
    QVERIFY(m_page->workingList().isEmpty());
    QVERIFY(!m_toolBar->IsLocked());
}

void TestParamFiles::exportWorksOnOneDevice()
{
    usePage(NetSdk);
    // Checks the table model's consistency while rows are checked and the click runs.
    QAbstractItemModelTester tester(m_page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    checkDevices(m_page, {m_devices.at(0), m_devices.at(1)});
    faulttable::ModalCloser closer;
    // Two rows are checked, so export refuses with message 120 before any save dialog, and no
    // device status changes.
    m_page->OnClickExport();
    QVERIFY(closer.saw(ZNAppSetting::GetText(120)));
    QVERIFY(closer.fileDialogTitles().isEmpty());
    for (DeviceInfo* device : m_devices)
        QCOMPARE(device->statusOf(StatusImportExport), -1);
    QVERIFY(m_page->workingList().isEmpty());
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnExport"))->isEnabled());
    QVERIFY(m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnImport"))->isEnabled());
}

// ---- export and import over the fleet ----------------------------------------------------

void TestParamFiles::exportWritesParameters_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("keepEncoded");
    QTest::addColumn<QByteArray>("written");
    const QByteArray base64 = kStoredParams.toBase64();
    // Over the network SDK the block is written as it was delivered, even with keepEncoded set.
    QTest::newRow("network SDK: the block as delivered") << int(NetSdk) << 0 << true << kStoredParams;
    QTest::newRow("web API, decoded") << int(WebApi) << 0 << false << kStoredParams;
    // Device 1 on the web API with keepEncoded writes the base64 text as stored on the device.
    QTest::newRow("web API, kept encoded") << int(WebApi) << 1 << true << base64;
    // Device 3 is the HTTPS device, so the decoded export is also checked over HTTPS.
    QTest::newRow("web API over HTTPS, decoded") << int(WebApi) << 3 << false << kStoredParams;
}

void TestParamFiles::exportWritesParameters()
{
    QFETCH(int, protocol);
    QFETCH(int, device);
    QFETCH(bool, keepEncoded);
    QFETCH(QByteArray, written);
    m_sim[std::size_t(device)]->withState([](sim::DeviceState& s) {
        s.params["paramFile"] = kStoredParams.toBase64().toStdString();
        // The name carries folder parts, so the proposed save name can be checked for their
        // removal.
        s.deviceName = "../Hall/Gate";
        return 0;
    });
    usePage(protocol);
    DeviceInfo* target = m_devices.at(device);
    // The data tag, with blanks turned into underscores, gives each row its own file.
    const QString path = temp(QStringLiteral("export-%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
    SaveDialogSeen seen;
    runExport(target, path, keepEncoded, &seen);

    // 16 is the status of a finished export.
    QCOMPARE(target->statusOf(StatusImportExport), 16);
    QCOMPARE(fileBytes(path), written);
    // A device's parameters are the user's alone.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                         | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(seen.count, 1);
    QCOMPARE(seen.title, ZNAppSetting::GetText(115));
    // The proposed name has no folder parts of the device's name.
    QCOMPARE(seen.proposedName, QStringLiteral("_Hall_Gate.txt"));
    // The dialog came while the page was still busy with the device.
    QVERIFY(seen.pageBusy);
    // Both handles are zero after the job, and the simulated device must end with no open session,
    // which is checked with QTRY_COMPARE so a logout still under way can finish.
    QCOMPARE(target->sessionHandle(), 0);
    QCOMPARE(target->wrapperHandle(), 0);
    QTRY_COMPARE(faulttable::deviceSessions(m_sim[std::size_t(device)]), 0);
    const int row = m_page->tableModel()->allRows().indexOf(target);
    // The status column is found by its title text 44 rather than by a fixed index, and the row by
    // the device's place in allRows.
    const int statusColumn = m_page->tableModel()->columnTitles().indexOf(44);
    QCOMPARE(m_page->tableModel()->displayValue(row, statusColumn).toString(), ZNAppSetting::GetText(121));
}

void TestParamFiles::importChangesDevicesAndExportShowsIt_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("keepEncoded");
    QTest::newRow("network SDK") << int(NetSdk) << true;
    QTest::newRow("web API, plain file") << int(WebApi) << false;
    QTest::newRow("web API, encoded file") << int(WebApi) << true;
}

void TestParamFiles::importChangesDevicesAndExportShowsIt()
{
    QFETCH(int, protocol);
    QFETCH(bool, keepEncoded);
    const QByteArray params = "[DeviceParameters]\r\nDeviceName=Imported\r\nChannels=4\r\n";
    // Only the web API with keepEncoded reads an encoded file; the network SDK row passes true but
    // still gets the plain text.
    const bool encodedFile = protocol == WebApi && keepEncoded;
    const QByteArray file = encodedFile ? params.toBase64() : params;
    const QString path = temp(QStringLiteral("import.txt"));
    QVERIFY(writeFile(path, file));
    // Each answer comes late, so a page that went idle before the imports
    // ended would be seen with unfinished rows.
    for (int i = 0; i < 3; ++i) {
        m_sim[std::size_t(i)]->withState([](sim::DeviceState& s) {
            s.behaviour.latencyMs = 150;
            return 0;
        });
    }
    usePage(protocol);
    const QList<DeviceInfo*> targets = m_devices.mid(0, 3);
    // 18 is the status of a finished import, expected on all three devices.
    QCOMPARE(runImport(targets, path, keepEncoded), QList<int>({18, 18, 18}));
    for (int i = 0; i < 3; ++i) {
        const sim::DeviceState state = m_sim[std::size_t(i)]->snapshot();
        // The simulated device takes its name from the file's DeviceName line.
        QCOMPARE(QByteArray::fromStdString(state.deviceName), QByteArray("Imported"));
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(state.params["paramFile"].asString())), params);
        if (protocol == NetSdk)
            QCOMPARE(QByteArray::fromStdString(state.params["lastImportName"].asString()), QByteArray("import"));
        QTRY_COMPARE(faulttable::deviceSessions(m_sim[std::size_t(i)]), 0);
    }
    for (DeviceInfo* device : targets)
        QCOMPARE(device->sessionHandle() + device->wrapperHandle(), 0);

    // A later export shows what was imported.
    const QString exported = temp(QStringLiteral("after-import.txt"));
    // Device 1 is exported with the same encode choice, so in each row the exported bytes equal
    // the file that was imported: plain for the network SDK and for plain web API, base64 for the
    // encoded one.
    runExport(targets.at(1), exported, keepEncoded, nullptr);
    QCOMPARE(targets.at(1)->statusOf(StatusImportExport), 16);
    QCOMPARE(fileBytes(exported), file);
}

void TestParamFiles::exportReplies_data()
{
    QTest::addColumn<QString>("data");   // the reply's data member, as JSON
    QTest::addColumn<bool>("keepEncoded");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("written");
    // Kept encoded: the blank, CR and LF are cleaned out before writing, as cleanParamText does.
    QTest::newRow("blanks and line breaks go") << R"({"param":"a b\r\nc"})" << true << 16 << QByteArray("abc");
    // Decoded: the line breaks are removed first, so both base64 lines decode together to
    // "ABCDEF".
    QTest::newRow("base64 in lines decodes whole") << R"({"param":"QUJD\nREVG\r\n"})" << false << 16
                                                   << QByteArray("ABCDEF");
    // A reply with no param is still a success and writes an empty file.
    QTest::newRow("no param: empty file") << R"({})" << false << 16 << QByteArray();
    QTest::newRow("param of another type") << R"({"param":5})" << true << 17 << QByteArray();
    QTest::newRow("data of another type") << R"("text")" << true << 17 << QByteArray();
    // "@@@" cannot be decoded, so a decoded export fails with status 17.
    QTest::newRow("not base64, decoded") << R"({"param":"@@@"})" << false << 17 << QByteArray();
}

void TestParamFiles::exportReplies()
{
    QFETCH(QString, data);
    QFETCH(bool, keepEncoded);
    QFETCH(int, status);
    QFETCH(QByteArray, written);
    Json::Value value;
    QVERIFY(sim::parseJsonText(data.toStdString(), &value));
    m_sim[0]->withState([&value](sim::DeviceState& s) {
        // Replaces the data member of the device's export reply with the row's JSON value.
        s.params["exportData"] = value;
        return 0;
    });
    usePage(WebApi);
    const QString path = temp(QStringLiteral("reply-%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
    SaveDialogSeen seen;
    runExport(m_devices.first(), path, keepEncoded, &seen);
    QCOMPARE(m_devices.first()->statusOf(StatusImportExport), status);
    // No dialog and no file unless the device answered with something to write.
    QCOMPARE(seen.count, status == 16 ? 1 : 0);
    // On failure no file exists, and fileBytes gives an empty array for it, which matches the
    // empty written value.
    QCOMPARE(QFile::exists(path), status == 16);
    QCOMPARE(fileBytes(path), written);
}

void TestParamFiles::refusedExport_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("knob");
    QTest::newRow("network SDK refuses") << int(NetSdk) << "failExport";
    QTest::newRow("network SDK never delivers") << int(NetSdk) << "exportNoCallback";
    QTest::newRow("web API answers error") << int(WebApi) << "failExport";
}

void TestParamFiles::refusedExport()
{
    QFETCH(int, protocol);
    QFETCH(QString, knob);
    // A reply bound of 1000 ms lets the "never delivers" row end with a failure; cleanup resets it
    // to 0.
    ParamFileJobs::setExportReplyTimeout(1000);
    m_sim[0]->withState([&knob](sim::DeviceState& s) {
        // The row's knob name is set to true in the device's params.
        s.params[knob.toStdString()] = true;
        return 0;
    });
    usePage(protocol);
    const QString path = temp(QStringLiteral("refused.txt"));
    SaveDialogSeen seen;
    runExport(m_devices.first(), path, true, &seen);
    // 17 is the export failure status; no save dialog appears, no file is written and both handles
    // are zero.
    QCOMPARE(m_devices.first()->statusOf(StatusImportExport), 17);
    QCOMPARE(seen.count, 0);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_devices.first()->sessionHandle() + m_devices.first()->wrapperHandle(), 0);
}

void TestParamFiles::exportNotSaved_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("network SDK, dialog cancelled") << int(NetSdk) << true;
    QTest::newRow("network SDK, file not writable") << int(NetSdk) << false;
    QTest::newRow("web API, dialog cancelled") << int(WebApi) << true;
    QTest::newRow("web API, file not writable") << int(WebApi) << false;
}

void TestParamFiles::exportNotSaved()
{
    QFETCH(int, protocol);
    QFETCH(bool, cancel);
    usePage(protocol);
    // An empty path cancels the save dialog; a path inside a folder that does not exist cannot be
    // written.
    const QString path = cancel ? QString() : temp(QStringLiteral("no-such-folder/params.txt"));
    SaveDialogSeen seen;
    runExport(m_devices.first(), path, true, &seen);
    // Either way the dialog came once, and the export ends as failed.
    QCOMPARE(seen.count, 1);
    QCOMPARE(m_devices.first()->statusOf(StatusImportExport), 17);
}

void TestParamFiles::refusedImport_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("file");
    const QByteArray params = "[DeviceParameters]\r\nDeviceName=Refused\r\n";
    QTest::newRow("network SDK refuses") << int(NetSdk) << params;
    QTest::newRow("web API answers error") << int(WebApi) << params;
    QTest::newRow("network SDK, not a parameter file") << int(NetSdk) << QByteArray("garbage");
    QTest::newRow("web API, not a parameter file") << int(WebApi) << QByteArray("garbage");
}

void TestParamFiles::refusedImport()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, file);
    // Only a file that looks like a parameter file makes the device refuse; "garbage" is sent with
    // failImport false, so the failure comes from its content.
    const bool refuse = file.startsWith('[');
    m_sim[0]->withState([refuse](sim::DeviceState& s) {
        s.params["failImport"] = refuse;
        return 0;
    });
    const QString path = temp(QStringLiteral("refused.txt"));
    QVERIFY(writeFile(path, file));
    usePage(protocol);
    // 19 is the import failure status.
    QCOMPARE(runImport({m_devices.first()}, path, false), QList<int>{19});
    // The name is still the one init gave, so nothing from the file was applied.
    QCOMPARE(m_sim[0]->snapshot().deviceName, std::string("Cam-1"));
}

void TestParamFiles::oversizedImportIsNotSent_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << int(NetSdk);
    QTest::newRow("web API") << int(WebApi);
}

void TestParamFiles::oversizedImportIsNotSent()
{
    QFETCH(int, protocol);
    QByteArray file = "[DeviceParameters]\r\nNote=";
    // Padding fills the file to exactly kMaxImportBytes + 1 bytes, header included.
    file += QByteArray(ParamFileJobs::kMaxImportBytes + 1 - file.size(), 'x');
    const QString path = temp(QStringLiteral("oversized.txt"));
    QVERIFY(writeFile(path, file));
    usePage(protocol);
    // withState returns what the lambda returns, here the device's sequence counter before the
    // import.
    const int keysBefore = m_sim[0]->withState([](sim::DeviceState& s) { return s.nextSeq; });
    QCOMPARE(runImport({m_devices.first()}, path, true), QList<int>{19});
    const sim::DeviceState state = m_sim[0]->snapshot();
    QVERIFY(!state.params.isMember("lastImportName"));
    QVERIFY(!state.params.isMember("lastImportParam"));
    // Not even a key was asked for.
    QCOMPARE(state.nextSeq, keysBefore);
}

void TestParamFiles::plainImportSendsFileText()
{
    const QString path = temp(QStringLiteral("x.txt"));
    QVERIFY(writeFile(path, "x=1"));
    usePage(WebApi);
    // Kept encoded: the file's bytes are the text; the device cannot read it.
    QCOMPARE(runImport({m_devices.first()}, path, true), QList<int>{19});
    // Kept encoded, the file's bytes are sent as they are; the device cannot read them, hence
    // status 19.
    QCOMPARE(m_sim[0]->snapshot().params["lastImportParam"].asString(), std::string("x=1"));
    // Plain: the device gets the base64 of the bytes.
    QCOMPARE(runImport({m_devices.first()}, path, false), QList<int>{19});
    // Plain, the device gets the base64 of "x=1", and still refuses it.
    QCOMPARE(m_sim[0]->snapshot().params["lastImportParam"].asString(), std::string("eD0x"));
}

void TestParamFiles::unreadableImportFile()
{
    const QString path = temp(QStringLiteral("gone.txt"));
    QVERIFY(writeFile(path, "[DeviceParameters]\r\n"));
    m_sim[0]->withState([](sim::DeviceState& s) {
        // Login answers take 300 ms, which leaves time to remove the file before the job reads it.
        s.behaviour.latencyMs = 300;
        return 0;
    });
    for (int protocol : {int(NetSdk), int(WebApi)}) {
        usePage(protocol);
        checkDevices(m_page, {m_devices.first()});
        // Written again in each pass, since the pass before removed it.
        QVERIFY(writeFile(path, "[DeviceParameters]\r\n"));
        {
            faulttable::ModalCloser closer;
            closer.answerFileDialogs(path);
            m_page->OnClickImport();
        }
        // The file goes while the login is still on its way.
        QVERIFY(QFile::remove(path));
        QVERIFY(waitIdle());
        QCOMPARE(m_devices.first()->statusOf(StatusImportExport), 19);
        const int row = m_page->tableModel()->allRows().indexOf(m_devices.first());
        const int statusColumn = m_page->tableModel()->columnTitles().indexOf(44);
        QCOMPARE(m_page->tableModel()->displayValue(row, statusColumn).toString(), ZNAppSetting::GetText(124));
        // Each pass deletes its page and retires the devices itself, so the next protocol starts
        // with a fresh page.
        delete m_page;
        m_page = nullptr;
        QVERIFY(faulttable::retireAll());
    }
}

void TestParamFiles::importWithOneRefusedLogin()
{
    const QString path = temp(QStringLiteral("three.txt"));
    QVERIFY(writeFile(path, "[DeviceParameters]\r\nDeviceName=Three\r\n"));
    m_sim[1]->withState([](sim::DeviceState& s) {
        // Only device 1 refuses the login; devices 0 and 2 must still finish.
        s.behaviour.refuseLogin = true;
        return 0;
    });
    for (int protocol : {int(NetSdk), int(WebApi)}) {
        usePage(protocol);
        const QList<int> statuses = runImport(m_devices.mid(0, 3), path, false);
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses.at(0), 18);
        // The refused device must end in a set final status that is neither success nor waiting;
        // on failure its value is printed.
        QVERIFY2(statuses.at(1) != 18 && statuses.at(1) != DevStatusWaiting && statuses.at(1) >= 0,
                 qPrintable(QString::number(statuses.at(1))));
        QCOMPARE(statuses.at(2), 18);
        delete m_page;
        m_page = nullptr;
        QVERIFY(faulttable::retireAll());
    }
}

QTEST_MAIN(TestParamFiles)
#include "tst_paramfiles.moc"
