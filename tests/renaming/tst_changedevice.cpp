// The renaming page and its job against the simulated fleet: what reaches
// the device per road and edition (the session opens on the road the job
// speaks), the page's checks (a chosen value may not be empty), the identity
// block of the network SDK road, and the fault table.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QtTest>

#include "../common/PageOnFleet.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "ChangeDevice.h"
#include "CheckBoxTableModel.h"
#include "CustomFactoryJobs.h"
#include "WorkThreadPool.h"

using faulttable::PageOnFleet;

namespace {

// Statuses that count as not yet finished: soundEnd() and identityBlockOnNetSdk() keep waiting
// while the rename status is one of these.
const QSet<int> kPending = {DevStatusWaiting, DevStatusSessionOpen, DevStatusRenaming};

// Reads the name the simulated device holds now, through its withState accessor, so checks see
// what actually reached the device rather than what the page shows.
std::string nameOf(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.deviceName; });
}

std::string typeOf(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.typeText; });
}

// What change() types into the form; the defaults leave both choices off, so each row turns on
// only what it tests.
struct Input {
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("vemol");
    // Each value takes effect only with its own check box, so a typed name with nameChosen false
    // must leave the device's name alone.
    bool nameChosen = false;
    QString name;
    bool typeChosen = false;
    QString type;
};

// Every field is set before the click, because the click makes the page read the form; setting a
// field afterwards would not reach that job.
void change(PageOnFleet<ChangeDevice>& run, const Input& in)
{
    run.child<QLineEdit>("m_pEditUserName")->setText(in.user);
    run.child<QLineEdit>("m_pEditPassWord")->setText(in.password);
    run.child<QCheckBox>("m_pCheckDeviceName")->setChecked(in.nameChosen);
    run.child<QLineEdit>("m_pEditDeviceName")->setText(in.name);
    run.child<QCheckBox>("m_pCheckDeviceType")->setChecked(in.typeChosen);
    run.child<QLineEdit>("m_pEditDeviceType")->setText(in.type);
    run.child<QPushButton>("m_pBtnChange")->click();
}

// Waits up to 60000 ms for the fleet to settle; on failure the reason goes to the test log and
// false lets the caller's QVERIFY fail.
bool soundEnd(PageOnFleet<ChangeDevice>& run, const std::vector<sim::DevicePtr>& devices)
{
    QString why;
    const bool sound = faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, devices, kPending, 60000, &why);
    if (!sound)
        qWarning("%s", qPrintable(why));
    return sound;
}

} // namespace

class TestChangeDevice : public QObject
{
    Q_OBJECT
private slots:
    // Selects edition 0 and protocol 0 before the SDKs start, then creates the shared work pool so
    // no test pays for its creation.
    void initTestCase();
    // Qt runs cleanup after every test function and every data row, so each row starts without
    // devices left over from the previous one.
    void cleanup();

    void form();
    void rename_data();
    void rename();
    void pageRefuses_data();
    void pageRefuses();
    void identityBlockOnNetSdk_data();
    void identityBlockOnNetSdk();
    void faults_data();
    void faults();

private:
    // use(edition, protocol) switches the edition and protocol the page and jobs see; each test
    // calls it first, since an earlier row may have changed them.
    PagesTestEnv m_env;
};

void TestChangeDevice::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestChangeDevice::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestChangeDevice::form()
{
    QVERIFY(m_env.use(0, 0));
    ChangeDevice page;
    QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"))->text(), QStringLiteral("admin"));
    auto* password = page.findChild<QLineEdit*>(QStringLiteral("m_pEditPassWord"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The password field takes at most 16 characters, so a longer password typed into the form is
    // cut there.
    QCOMPARE(password->maxLength(), 16);
    QCOMPARE(page.findChild<QCheckBox*>(QStringLiteral("m_pCheckDeviceName"))->text(), ZNAppSetting::GetText(60));
    QCOMPARE(page.findChild<QCheckBox*>(QStringLiteral("m_pCheckDeviceType"))->text(), ZNAppSetting::GetText(35));
    QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("m_pBtnChange"))->text(), ZNAppSetting::GetText(228));
}

void TestChangeDevice::rename_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("nameChosen");
    QTest::addColumn<bool>("typeChosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("knob");
    // The expected rename status. Under rename(), 37 counts as written and any other value means
    // neither field may change on the device.
    QTest::addColumn<int>("status");

    const QString lobby = QStringLiteral("Lobby 2");
    QTest::newRow("web API, name and type") << 0 << 0 << true << true << lobby << QString() << 37;
    QTest::newRow("only the type: the typed name stays") << 0 << 0 << false << true << lobby << QString() << 37;
    QTest::newRow("only the name") << 0 << 0 << true << false << lobby << QString() << 37;
    // Edition 40 renames over the web API with either protocol: the session
    // opens there, so the request carries a session the device knows.
    QTest::newRow("edition 40 with the network SDK protocol") << 40 << 1 << true << true << lobby << QString() << 37;
    // The request carries UTF-8: the device keeps the name as typed.
    QTest::newRow("edition 40, accented name") << 40 << 1 << true << false << QStringLiteral("Caf\u00e9x1")
                                               << QString() << 37;
    QTest::newRow("web API, ideographs") << 0 << 0 << true << false << QStringLiteral("\u6444\u50cf\u673a")
                                         << QString() << 37;
    // The knob names a device parameter that rename() sets to true on every device, so the
    // simulated device refuses the request.
    QTest::newRow("the device refuses") << 0 << 0 << true << true << lobby << QStringLiteral("failCustomFactory") << 35;
    // 64 characters are more than the device keeps, so it answers 35 and the old name stays.
    QTest::newRow("longer than the device keeps") << 0 << 0 << true << false << QString(64, QLatin1Char('n'))
                                                  << QString() << 35;
}

void TestChangeDevice::rename()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, nameChosen);
    QFETCH(bool, typeChosen);
    QFETCH(QString, name);
    QFETCH(QString, knob);
    QFETCH(int, status);
    QVERIFY(m_env.use(edition, protocol));
    faulttable::FaultFleet fleet;
    // Two devices, so each check runs per device; faults() makes the same call with a value from
    // its fault table as the first argument.
    QVERIFY2(fleet.start(-1, 2), qPrintable(fleet.error));
    if (!knob.isEmpty()) {
        for (const sim::DevicePtr& device : fleet.devices)
            device->withState([&](sim::DeviceState& s) { return s.params[knob.toStdString()] = true; });
    }
    // Taken before the page runs, so rows that must not write have a value to compare against.
    const std::string oldName = nameOf(fleet.devices[0]);
    const std::string oldType = typeOf(fleet.devices[0]);
    PageOnFleet<ChangeDevice> run(fleet.devices);

    Input in;
    in.nameChosen = nameChosen;
    in.name = name;
    in.typeChosen = typeChosen;
    in.type = QStringLiteral("IPC-X9");
    change(run, in);
    // The toolbar locks as soon as the click starts the job, so a settled, unlocked toolbar later
    // means the job ended.
    QVERIFY(run.toolBar->IsLocked());
    QVERIFY(soundEnd(run, fleet.devices));
    const bool written = status == 37;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(run.devices[i]->statusOf(StatusRename), status);
        // For example, in the "only the type" row, "Lobby 2" was typed but nameChosen is false, so
        // the name stays oldName while the type becomes IPC-X9.
        QCOMPARE(nameOf(fleet.devices[size_t(i)]), written && nameChosen ? name.toStdString() : oldName);
        QCOMPARE(typeOf(fleet.devices[size_t(i)]), written && typeChosen ? std::string("IPC-X9") : oldType);
    }
    // The rows show the name and type the devices hold now, before any new search.
    CheckBoxTableModel* model = run.page->tableModel();
    // The columns are found by the same text numbers as the two check boxes; indexOf gives -1 when
    // a title is missing, hence the check below.
    const int nameColumn = model->columnTitles().indexOf(60);
    const int typeColumn = model->columnTitles().indexOf(35);
    QVERIFY(nameColumn >= 0 && typeColumn >= 0);
    for (int i = 0; i < 2; ++i) {
        const int row = model->rowOf(run.devices[i]);
        QVERIFY(row >= 0);
        // Retried for up to 5000 ms because the row may update only after the job reports back.
        QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(row, nameColumn)).toString(),
                                  QString::fromStdString(nameOf(fleet.devices[size_t(i)])), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(row, typeColumn)).toString(),
                                  QString::fromStdString(typeOf(fleet.devices[size_t(i)])), 5000);
    }
}

void TestChangeDevice::pageRefuses_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("checkRows");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("nameChosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("typeChosen");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("text");

    const QString admin = QStringLiteral("admin");
    const QString some = QStringLiteral("Some");
    // Without a checked row, the check for it comes first, whatever the form holds.
    QTest::newRow("no row checked") << 0 << false << QString() << false << QString() << false << QString() << 51;
    QTest::newRow("no user, nothing chosen") << 0 << true << QString() << false << QString() << false << QString()
                                             << 222;
    QTest::newRow("nothing chosen") << 0 << true << admin << false << some << false << some << 234;
    QTest::newRow("chosen name empty") << 0 << true << admin << true << QString() << true << some << 104;
    QTest::newRow("chosen type empty") << 0 << true << admin << false << some << true << QString() << 104;
    // Valid input is still refused when the network SDK protocol is selected.
    QTest::newRow("network SDK protocol") << 1 << true << admin << true << some << false << QString() << 261;
}

void TestChangeDevice::pageRefuses()
{
    QFETCH(int, protocol);
    QFETCH(bool, checkRows);
    QFETCH(QString, user);
    QFETCH(bool, nameChosen);
    QFETCH(QString, name);
    QFETCH(bool, typeChosen);
    QFETCH(QString, type);
    QFETCH(int, text);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    // With checkRows false, the page gets its rows unchecked, so nothing is selected for renaming.
    PageOnFleet<ChangeDevice> run(fleet.devices, checkRows);

    // Created before the click so it catches and closes the modal message the page raises.
    faulttable::ModalCloser closer;
    Input in;
    in.user = user;
    in.nameChosen = nameChosen;
    in.name = name;
    in.typeChosen = typeChosen;
    in.type = type;
    change(run, in);
    // Exactly one message: the page stops at its first refusal.
    QTRY_COMPARE(closer.texts().size(), 1);
    QVERIFY2(closer.saw(ZNAppSetting::GetText(text)), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY(!run.toolBar->IsLocked());
    QVERIFY(!run.page->isPolling() && !run.page->isWorkPending());
    // A status of -1 means the rename status was never set, so no job reached this device.
    QCOMPARE(run.devices[0]->statusOf(StatusRename), -1);
}

void TestChangeDevice::identityBlockOnNetSdk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("deviceName");   // empty: the name the device had
    QTest::addColumn<QByteArray>("deviceType");   // empty: the type the device had
    QTest::newRow("both") << QStringLiteral("Gate") << QStringLiteral("IPC-G1") << 37 << QByteArray("Gate")
                          << QByteArray("IPC-G1");
    QTest::newRow("only the type") << QString() << QStringLiteral("IPC-G1") << 37 << QByteArray()
                                   << QByteArray("IPC-G1");
    // 31 bytes fill the field and are still written; 32 are refused below.
    QTest::newRow("name filling the field") << QString(31, QLatin1Char('n')) << QString() << 37
                                            << QByteArray(31, 'n') << QByteArray();
    // The record takes names as UTF-8, as the device information page writes
    // the same fields, whatever the system's encoding (Latin-1 in this test).
    QTest::newRow("accented name") << QStringLiteral("Cam\u00e9ra") << QString() << 37
                                   << QByteArray("Cam\xc3\xa9ra") << QByteArray();
    QTest::newRow("cjk name") << QStringLiteral("\u6444\u50cf\u673a") << QStringLiteral("IPC-G1") << 37
                              << QByteArray("\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba") << QByteArray("IPC-G1");
    QTest::newRow("type with a euro sign") << QStringLiteral("Gate") << QStringLiteral("IPC\u20ac") << 37
                                           << QByteArray("Gate") << QByteArray("IPC\xe2\x82\xac");
    // What the record cannot carry whole is refused, never sent cut.
    QTest::newRow("name longer than the field") << QString(32, QLatin1Char('n')) << QString() << 35 << QByteArray()
                                                << QByteArray();
    // 30 characters, but é takes two bytes in UTF-8, so 32 bytes: one past the 31 that fit, so the
    // device refuses it.
    QTest::newRow("two-byte letter past the field") << QString(30, QLatin1Char('n')) + QChar(0x00e9) << QString()
                                                    << 35 << QByteArray() << QByteArray();
}

// The network SDK road is the job's in an edition that renames that way
// (the page offers renaming only where the web API is taken).
void TestChangeDevice::identityBlockOnNetSdk()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, status);
    QFETCH(QByteArray, deviceName);
    QFETCH(QByteArray, deviceType);
    // Edition 23 with protocol 1 sends the job down the network SDK road.
    QVERIFY(m_env.use(23, 1));
    // The locale codec is forced to Latin-1 so the rows show that names are still encoded as
    // UTF-8. The guard below restores it on every exit, including a failed QVERIFY that returns
    // early.
    QTextCodec* const systemCodec = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    struct RestoreCodec {
        QTextCodec* codec;
        ~RestoreCodec() { QTextCodec::setCodecForLocale(codec); }
    } restore{systemCodec};
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    const QByteArray oldName = QByteArray::fromStdString(nameOf(fleet.devices[0]));
    const QByteArray oldType = QByteArray::fromStdString(typeOf(fleet.devices[0]));
    // publish() gives the DeviceInfo objects for the simulated devices; the task is then submitted
    // directly, without the page, which refuses this road.
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    DeviceInfo* device = devices[0];
    device->setCustomFactoryParams(QStringLiteral("admin"), QStringLiteral("vemol"), name, type);
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::customFactoryTask, device));
    // Done only when the status has left the pending set, the device is no longer busy and a
    // status is set (>= 0); allowed up to 20000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!kPending.contains(device->statusOf(StatusRename)) && !device->isBusy()
                                 && device->statusOf(StatusRename) >= 0, 20000);
    QCOMPARE(device->statusOf(StatusRename), status);
    // An empty expected value means the device keeps the name it had before the task.
    QCOMPARE(QByteArray::fromStdString(nameOf(fleet.devices[0])), deviceName.isEmpty() ? oldName : deviceName);
    QCOMPARE(QByteArray::fromStdString(typeOf(fleet.devices[0])), deviceType.isEmpty() ? oldType : deviceType);
    // The page refuses the same values before anything is queued.
    QCOMPARE(CustomFactoryJobs::roadCarries(name, false) && CustomFactoryJobs::roadCarries(type, false),
             status == 37);
    // Over the device API every one of them is carried (as UTF-8).
    QVERIFY(CustomFactoryJobs::roadCarries(name, true) && CustomFactoryJobs::roadCarries(type, true));

    // 1032 bytes, matching the size field that fillIdentityBlock writes into the first four bytes.
    unsigned char block[1032];
    CustomFactoryJobs::fillIdentityBlock(block, name, type);
    uint32_t size = 0, flags = 0;
    // memcpy reads the fields in host byte order without assuming the array is aligned for
    // uint32_t.
    std::memcpy(&size, block, 4);
    std::memcpy(&flags, block + 4, 4);
    QCOMPARE(size, 1032u);
    // The "both" row expects 0x30, "only the type" 0x10, and the name-only rows 0x20.
    QCOMPARE(flags, (name.isEmpty() ? 0u : 0x20u) | (type.isEmpty() ? 0u : 0x10u));
    // The byte at offset 168 + 31 stays zero even when a 31-byte name is filled in.
    QCOMPARE(block[168 + 31], 0);
}

void TestChangeDevice::faults_data()
{
    faulttable::addFaultRows("web API");
}

void TestChangeDevice::faults()
{
    // The fault column comes from addFaultRows() in faults_data().
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, 0));
    // The scoped object shortens the job's timeouts for this test only, so faults that stall the
    // reply end quickly.
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 2), qPrintable(fleet.error));
    PageOnFleet<ChangeDevice> run(fleet.devices);
    faulttable::ModalCloser closer;
    Input in;
    in.nameChosen = true;
    in.name = QStringLiteral("Renamed");
    change(run, in);
    QVERIFY(soundEnd(run, fleet.devices));
    // No fault may raise a modal message; outcomes show only as per-device statuses.
    QVERIFY(closer.texts().isEmpty());
    // Written (37) and refused (35) are what the device did; an unreadable
    // reply (36) leaves it open.
    for (int i = 0; i < run.devices.size(); ++i) {
        const int status = run.devices[i]->statusOf(StatusRename);
        // With status 37 the name must have changed, and with any other status except 36 it must
        // not.
        if (status != 36)
            QCOMPARE(nameOf(fleet.devices[size_t(i)]) == "Renamed", status == 37);
    }
}

// QTEST_MAIN creates a QApplication here, since QApplication is included and the page is a widget.
QTEST_MAIN(TestChangeDevice)
#include "tst_changedevice.moc"
