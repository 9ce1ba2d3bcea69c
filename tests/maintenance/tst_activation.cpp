// Activation against the fleet: the activation page on waiting devices in
// both modes, the device's rules and answers, the page's checks, the ends of
// an activation that is refused, never answered, answered early or would
// send nothing, the automatic upgrade's activation with the preset password,
// the request text, and the device ID it names the device by.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../common/DeviceTrace.h"
#include "../device/DeviceTestSupport.h"
#include "CheckBoxTableModel.h"
#include "DeviceEvents.h"
#include "DeviceInfoMng.h"
#include "InitialDevice.h"
#include "JsonUtil.h"
#include "KTSDKWrapper.h"
#include "MaintenanceTestSupport.h"
#include "SdkCommands.h"
#include "SearchRecords.h"

using namespace maintenance;

namespace {

// The first password sent in most tests; afterwards the device's first user is expected to hold
// exactly this text. pageChecks also uses a confirmation that differs from it in one character.
const char kPassword[] = "Fresh#2024";

// A simulated device that waits for activation: it restarts quickly, is not activated, and has a
// single user "admin" with an empty password. Tests copy it and change channels or presetPassword
// where a case needs a recorder or a maker's preset.
sim::DeviceSpec waitingDevice()
{
    sim::DeviceSpec spec = quickDevice();
    spec.activated = false;
    spec.users = {{"admin", "", 0}};
    return spec;
}

// Puts another device side in place of the fleet's multi-activate for the
// scope of a test.
class ActivateSide
{
public:
    // Saves the handler that is registered now before putting the replacement in, so the
    // destructor can put the saved one back when the test's scope ends. An empty WrapperHandler is
    // allowed and is how refusedStartEnds makes the wrapper refuse.
    explicit ActivateSide(sim::WrapperHandler handler)
        : m_saved(sim::findWrapperMulti(sim::WrapperMulti::Activate))
    {
        sim::registerWrapperMulti(sim::WrapperMulti::Activate, std::move(handler));
    }
    ~ActivateSide() { sim::registerWrapperMulti(sim::WrapperMulti::Activate, m_saved); }
    // Copies are deleted, so only one object holds the saved handler and restores it.
    ActivateSide(const ActivateSide&) = delete;
    ActivateSide& operator=(const ActivateSide&) = delete;

private:
    // The fleet's own multi-activate handler as it was found at construction; the destructor
    // registers it again.
    sim::WrapperHandler m_saved;
};

// Records the request texts, then lets the fleet answer.
struct RequestRecorder {
    // The recording handler pushes texts under this mutex and the test takes it again before
    // reading them. The struct lives in a shared_ptr that the handler captures by value, so it
    // outlives the handler's registration.
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Reads the device's first user's password under the device's state access. With no users it gives
// an empty QString. For a waitingDevice the first user is "admin", so after a successful
// activation this is the password the activation sent.
QString userPassword(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) {
        return s.users.empty() ? QString() : QString::fromStdString(s.users.front().password);
    });
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. A slot
// paired with a _data slot runs once for each row that _data adds.
class TestActivation : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase and cleanupTestCase run once around all tests; init and cleanup run around each
    // test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void activatesWaitingDevices_data();
    void activatesWaitingDevices();
    void deviceAnswers_data();
    void deviceAnswers();
    void pageChecks();
    void refusedStartEnds();
    void unansweredActivationEnds();
    void answerBeforeHandleIsKept();
    void nothingToSendEnds();
    void automaticActivation_data();
    void automaticActivation();
    void requestText();
    void activationNamesTheRowsIdentity();
    void activationSendsTheDevicesOwnWriting_data();
    void activationSendsTheDevicesOwnWriting();

private:
    // Builds m_page, fills its password, confirmation, mode and camera-password fields, and checks
    // every row. It must be called after the devices are published, because the page reads the
    // device list when it is built.
    InitialDevice* openPage(const QString& password, const QString& confirmation, int mode = 0,
                            const QString& cameraPassword = QString());
    // Clicks Activate and waits for a sound end of every listed device.
    bool activate(const QList<DeviceInfo*>& devices, const std::vector<sim::DevicePtr>& simDevices,
                  QString* why, int boundMs = 30000);

    // Declared first among the members so it is built before the toolbar and page that depend on
    // its settings, and destroyed after them.
    Environment m_env;
    // Borrowed from m_env, which owns and deletes it in endTest. The test only keeps the pointer
    // so it can be handed to pages.
    ToolBarFrame* m_toolBar = nullptr;
    // Owned by the test. cleanup deletes it before m_env.endTest deletes the toolbar the page was
    // given.
    InitialDevice* m_page = nullptr;
};

// Edition 0 with protocol 0; this first use also starts the SDK libraries and the thread pool.
void TestActivation::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    // A 5000 ms bound on waiting for an activation reply; unansweredActivationEnds shortens it for
    // its own case and sets it back to this value.
    DeviceInfo::setActivationReplyTimeout(5000);
}

void TestActivation::cleanupTestCase()
{
    // The timeout is reset before finish shuts down the pool and releases the libraries.
    DeviceInfo::setActivationReplyTimeout(0);
    m_env.finish();
}

void TestActivation::init()
{
    // Applied again before every test because pageChecks, automaticActivation and
    // activationSendsTheDevicesOwnWriting change the protocol or preset password. A failed check
    // returns before their own restoring call runs.
    QVERIFY(m_env.use(0, 0));
    m_toolBar = m_env.beginTest();
}

void TestActivation::cleanup()
{
    // The page goes before endTest, so it never outlives the toolbar it was given. endTest then
    // clears the closing flag and retires every device.
    delete m_page;
    m_page = nullptr;
    m_toolBar = nullptr;
    QVERIFY(m_env.endTest());
}

InitialDevice* TestActivation::openPage(const QString& password, const QString& confirmation, int mode,
                                        const QString& cameraPassword)
{
    // Without a parent; the test deletes it in cleanup.
    m_page = new InitialDevice(nullptr);
    m_page->setToolBar(m_toolBar);
    // The rows come from the list that faulttable::publish set, so publish must already have run.
    m_page->reloadDeviceList();
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditPwd"))->setText(password);
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditConfirmPwd"))->setText(confirmation);
    // Index 0 gives the cameras the device's password; index 1 has them take the camera field's
    // own password, as the data rows of activatesWaitingDevices show.
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComSetMode"))->setCurrentIndex(mode);
    m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditSyncIPCPwd"))->setText(cameraPassword);
    faulttable::checkAllRows(m_page);
    return m_page;
}

bool TestActivation::activate(const QList<DeviceInfo*>& devices, const std::vector<sim::DevicePtr>& simDevices,
                              QString* why, int boundMs)
{
    // The three statuses are passed to the wait as pending, so a device still waiting, with an
    // open session or activating does not count as ended. A message box shown during the wait
    // makes the result false.
    return actAndWait(m_page, m_toolBar, "m_pBtnInitialized", devices, simDevices,
                      {DevStatusWaiting, DevStatusSessionOpen, DevStatusActivating}, boundMs, why);
}

void TestActivation::activatesWaitingDevices_data()
{
    // Each row is a page mode and the camera password it needs. Later, the device's
    // ipcPasswordSynced parameter must be true only for mode 0.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("cameraPassword");
    QTest::newRow("cameras take the device's password") << 0 << QString();
    QTest::newRow("cameras take their own password") << 1 << QStringLiteral("Cams#2024");
}

void TestActivation::activatesWaitingDevices()
{
    QFETCH(int, mode);
    QFETCH(QString, cameraPassword);
    // A 16-channel waiting device beside a plain waiting one, plus an already activated
    // quickDevice that the page must leave out.
    sim::DeviceSpec recorder = waitingDevice();
    recorder.channels = 16;
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice(), recorder, quickDevice()}));
    faulttable::publish(fleet.devices);

    // The fields start empty: no built-in password becomes a first password.
    InitialDevice page;
    for (const char* name : {"m_pEditPwd", "m_pEditConfirmPwd", "m_pEditSyncIPCPwd"})
        QVERIFY2(page.findChild<QLineEdit*>(QLatin1String(name))->text().isEmpty(), name);

    openPage(QLatin1String(kPassword), QLatin1String(kPassword), mode, cameraPassword);
    QCOMPARE(m_page->tableModel()->rowCount(), 2);   // the activated device is not listed
    QList<DeviceInfo*> waiting;
    // Fills waiting with the rows openPage checked: both waiting devices, in the model's order.
    m_page->tableModel()->checkedRows(waiting);
    // What the activated column shows for a device that has its password, and
    // for one that waits for it: the search table's cells of this fleet.
    CheckBoxTableModel searchTable(nullptr, PageSearch, 0);
    searchTable.setDeviceList(DeviceInfoMng::GetInstance()->searchedDevices());
    // The column is found by its title id, not by position, and the same id is looked up again in
    // the page's model at the next step.
    const int searchColumn = searchTable.columnTitles().indexOf(198);
    QVERIFY(searchColumn >= 0);
    auto searchCell = [&](DeviceInfo* device) {
        return searchTable.data(searchTable.index(searchTable.rowOf(device), searchColumn));
    };
    DeviceInfo* alreadyActivated = nullptr;
    // The only searched device that is not among the waiting rows is the activated third one.
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices()) {
        if (!waiting.contains(device))
            alreadyActivated = device;
    }
    QVERIFY(alreadyActivated);
    const QVariant activatedCell = searchCell(alreadyActivated);
    const QVariant waitingCell = searchCell(waiting.first());
    // If the two reference cells were equal, the comparisons that follow could not tell an
    // activated row from a waiting one.
    QVERIFY(activatedCell != waitingCell);
    CheckBoxTableModel* model = m_page->tableModel();
    const int column = model->columnTitles().indexOf(198);
    QVERIFY(column >= 0);
    auto cell = [&](DeviceInfo* device) { return model->data(model->index(model->rowOf(device), column)); };
    for (DeviceInfo* device : waiting)
        QCOMPARE(cell(device), waitingCell);
    // The first two specs passed to start are the waiting ones, so these simulated devices pair
    // with the waiting rows for the wait.
    const std::vector<sim::DevicePtr> simWaiting(fleet.devices.begin(), fleet.devices.begin() + 2);
    QString why;
    QVERIFY2(activate(waiting, simWaiting, &why), qPrintable(why));
    for (DeviceInfo* device : waiting) {
        // Both rows read the success status, and its text is the one with text id 263.
        QCOMPARE(device->statusOf(StatusInitial), int(DevStatusMultiSuccess));
        QCOMPARE(device->statusText(StatusInitial), ZNAppSetting::GetText(263));
        // The rows stay until the next search and show the devices activated.
        QVERIFY(model->rowOf(device) >= 0);
        QCOMPARE(cell(device), activatedCell);
        QCOMPARE(searchCell(device), activatedCell);
    }
    for (const sim::DevicePtr& device : simWaiting) {
        // A copy of the device's state, so the checks below read one consistent moment.
        const sim::DeviceState state = device->snapshot();
        QVERIFY(state.activated);
        QCOMPARE(userPassword(device), QLatin1String(kPassword));
        // Mode 0 sends the device's password to the cameras, which the fleet records as
        // ipcPasswordSynced; mode 1 sends a camera password of its own.
        QCOMPARE(state.params["ipcPasswordSynced"].asBool(), mode == 0);
        SearchDevRsp record;
        // Builds the search answer the device would give now, from its state.
        sim::fillSearchRecord(state, &record, true);
        QCOMPARE(int(record.ucNotActivated), 0);   // its search answers say so too
    }
    // The page is back, the user edit stays disabled, the camera edit follows the mode.
    QVERIFY(m_page->isEnabled());
    // The user-name edit stays disabled; the camera-password edit is enabled only in mode 1.
    QVERIFY(!m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"))->isEnabled());
    QCOMPARE(m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditSyncIPCPwd"))->isEnabled(), mode == 1);
}

// Each row pairs a password and an optional camera password with a twist that changes the device
// or its row before activating. status is the initial status the row must end with.
void TestActivation::deviceAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cameraPassword");
    QTest::addColumn<QString>("twist");
    QTest::addColumn<int>("status");
    QTest::newRow("password too short") << "Ab1" << QString() << QString() << 61;
    QTest::newRow("one kind of character") << "abcdefghij" << QString() << QString() << 61;
    QTest::newRow("well-known password") << "admin123" << QString() << QString() << 62;
    // The key twist puts a different key in the row, so the device must refuse the request.
    QTest::newRow("wrong key") << kPassword << QString() << "key" << 60;
    // The device becomes activated after the search, so the row still offers it for activation.
    QTest::newRow("activated meanwhile") << kPassword << QString() << "activated" << 63;
    // "recorder" turns the device into an 8-channel recorder, and "1234" is sent as the camera
    // password in mode 1.
    QTest::newRow("weak camera password") << kPassword << "1234" << "recorder" << 70;
    QTest::newRow("saving failed") << kPassword << QString() << "save failed" << 64;
    // A device takes its maker's preset password beside the rules, no other short one.
    QTest::newRow("another maker's preset password") << "9475" << QString() << "preset 4711" << 61;
}

void TestActivation::deviceAnswers()
{
    QFETCH(QString, password);
    QFETCH(QString, cameraPassword);
    QFETCH(QString, twist);
    // The twist is applied either to the spec before start or, further down, to the row or device
    // state after publish.
    sim::DeviceSpec spec = waitingDevice();
    if (twist == QLatin1String("recorder"))
        spec.channels = 8;
    if (twist == QLatin1String("preset 4711"))
        spec.presetPassword = "4711";
    TestFleet fleet;
    QVERIFY(fleet.start({spec}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    if (twist == QLatin1String("key"))
        devices[0]->editRecord([](SearchDevRsp& r) { qstrncpy(r.szDevKey, "0000", sizeof r.szDevKey); });
    if (twist == QLatin1String("activated"))
        fleet.devices[0]->withState([](sim::DeviceState& s) { return s.activated = true; });
    if (twist == QLatin1String("save failed"))
        setParam(fleet.devices[0], "activateResult", "save failed");

    // Mode 1 is used only when the row gives a camera password.
    openPage(password, password, cameraPassword.isEmpty() ? 0 : 1, cameraPassword);
    QString why;
    // activate reports only that the job ended without a message box; the refusal itself shows in
    // the row's status, which is compared next.
    QVERIFY2(activate(devices, fleet.devices, &why), qPrintable(why));
    QTEST(devices[0]->statusOf(StatusInitial), "status");
    // Only the "activated" twist leaves the device activated; every refusal must leave it waiting.
    if (twist != QLatin1String("activated"))
        QVERIFY(!fleet.devices[0]->snapshot().activated);
    // The row says what the device holds: activated only where it says it is.
    QCOMPARE(devices[0]->isActivated(), fleet.devices[0]->snapshot().activated);
}

// Each click of Activate must meet one refusal on the page, shown as one message box, and send
// nothing to either device.
void TestActivation::pageChecks()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice(), waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    // A trace of what each device received before any click; it is compared again at the end.
    std::vector<devicetrace::Received> before;
    for (const sim::DevicePtr& device : fleet.devices)
        before.push_back(devicetrace::receivedBy(device));
    m_page = new InitialDevice(nullptr);
    m_page->setToolBar(m_toolBar);
    m_page->reloadDeviceList();
    auto edit = [this](const char* name) { return m_page->findChild<QLineEdit*>(QLatin1String(name)); };
    QPushButton* button = m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnInitialized"));
    // A ModalCloser is made for each click, so only that click's box is counted; exactly one box
    // with the given text is expected within 5000 ms.
    auto expectMessage = [&](int text) {
        faulttable::ModalCloser closer;
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 5000);
        QVERIFY2(closer.saw(ZNAppSetting::GetText(text)), qPrintable(closer.texts().join(QLatin1Char('|'))));
    };
    expectMessage(51);   // nothing checked
    faulttable::checkAllRows(m_page);
    expectMessage(222);  // both passwords empty (and equal)
    edit("m_pEditPwd")->setText(QLatin1String(kPassword));
    expectMessage(223);  // a password without its confirmation
    edit("m_pEditConfirmPwd")->setText(QStringLiteral("Fresh#2025"));
    expectMessage(223);  // they differ
    edit("m_pEditConfirmPwd")->setText(QLatin1String(kPassword));
    // Mode 1 with the camera field still empty.
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComSetMode"))->setCurrentIndex(1);
    expectMessage(222);  // cameras told to take their own password, which is empty
    // Passwords are ASCII: the cameras' and the device's are refused at the
    // page, not only inside the job.
    edit("m_pEditSyncIPCPwd")->setText(QStringLiteral("Cam\u20ac2024x"));
    expectMessage(RefusalText::PasswordNotAscii);
    edit("m_pEditSyncIPCPwd")->clear();
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComSetMode"))->setCurrentIndex(0);
    // A Latin-1 letter outside ASCII in both device password fields.
    edit("m_pEditPwd")->setText(QStringLiteral("Passw\u00f6rd#1"));
    edit("m_pEditConfirmPwd")->setText(QStringLiteral("Passw\u00f6rd#1"));
    expectMessage(RefusalText::PasswordNotAscii);
    edit("m_pEditPwd")->setText(QLatin1String(kPassword));
    edit("m_pEditConfirmPwd")->setText(QLatin1String(kPassword));
    // The settings are switched to protocol 1 only for the next click, then back to protocol 0.
    QVERIFY(m_env.use(0, 1));
    expectMessage(261);  // the network SDK protocol
    QVERIFY(m_env.use(0, 0));
    // The second row's key is kept, so it can be put back for the next check.
    const QByteArray key(devices[1]->record().szDevKey);
    // Only the second row is changed, yet the click is still refused, so a single bad row stops
    // the whole batch before anything is sent.
    devices[1]->editRecord([](SearchDevRsp& r) { r.szDevKey[0] = '\0'; });
    expectMessage(284);  // a device without its key
    // A device ID of spaces only names none.
    devices[1]->editRecord([&key](SearchDevRsp& r) {
        qstrncpy(r.szDevKey, key.constData(), sizeof r.szDevKey);
        qstrncpy(r.szDevId, "      ", sizeof r.szDevId);
    });
    expectMessage(284);
    // After all the refusals no row has an initial status, the toolbar is unlocked, the button is
    // enabled, and each device's received trace is unchanged.
    for (DeviceInfo* device : devices)
        QCOMPARE(device->statusOf(StatusInitial), -1);
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(button->isEnabled());
    for (size_t i = 0; i < fleet.devices.size(); ++i) {
        QVERIFY(!fleet.devices[i]->snapshot().activated);
        const devicetrace::Received after = devicetrace::receivedBy(fleet.devices[i]);
        QVERIFY2(after == before[i], qPrintable(before[i].text() + QStringLiteral(" -> ") + after.text()));
    }
    // No call addressed by device ID reached the fleet.
    QVERIFY(fleet.fleet->addressedCalls().empty());
}

// A refused start must end each row with the refused status and its text, id 204.
void TestActivation::refusedStartEnds()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice(), waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    {
        // The scope's closing brace puts the fleet's own handler back before the statuses are
        // checked.
        ActivateSide refusing{sim::WrapperHandler()};   // the wrapper refuses: handle 0
        openPage(QLatin1String(kPassword), QLatin1String(kPassword));
        QString why;
        QVERIFY2(activate(devices, fleet.devices, &why, 10000), qPrintable(why));
    }
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->statusOf(StatusInitial), int(DevStatusActivationRefused));
        QCOMPARE(device->statusText(StatusInitial), ZNAppSetting::GetText(204));
    }
}

void TestActivation::unansweredActivationEnds()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    // 400 ms, so the no-response end comes long before the 10000 ms bound.
    DeviceInfo::setActivationReplyTimeout(400);
    {
        // The handler returns no results, so the device never answers.
        ActivateSide silent([](sim::Fleet&, const std::string&) { return std::vector<sim::WrapperResult>(); });
        openPage(QLatin1String(kPassword), QLatin1String(kPassword));
        QString why;
        QVERIFY2(activate(devices, fleet.devices, &why, 10000), qPrintable(why));
    }
    // Set back before the comparisons, so a failing comparison cannot leave the short bound to
    // later tests.
    DeviceInfo::setActivationReplyTimeout(5000);
    QCOMPARE(devices[0]->statusOf(StatusInitial), int(DevStatusMultiNoResponse));
    // The handle is cleared once the reply timeout ends the activation.
    QCOMPARE(devices[0]->multiActivateHandle.load(), 0);
}

// Makes the wrapper's answer come before the start stores its handle. The test waits for the
// handle, takes it away, delivers a success reply, then puts the handle back. The early answer
// must still end the activation with success.
void TestActivation::answerBeforeHandleIsKept()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    DeviceInfo* device = devices[0];
    // Collects the reports the device makes for the initial page; doneCount counts finished jobs.
    testsupport::RecordingPage page(PageInitial);
    device->watchIfUnset(PageInitial, &page);
    // User "admin", with kPassword in the three password positions.
    device->setOperationParams(QStringLiteral("admin"), QLatin1String(kPassword), QLatin1String(kPassword),
                               QLatin1String(kPassword), QString(), QString(), QString(), 0, 0, 0, 0);
    // Silent, so the only answer the device gets is the reply the test delivers.
    ActivateSide silent([](sim::Fleet&, const std::string&) { return std::vector<sim::WrapperResult>(); });
    DeviceInfo::submitTask(&DeviceInfo::initializeTask, device);
    QTRY_VERIFY_WITH_TIMEOUT(device->multiActivateHandle.load() != 0, 10000);
    // The wrapper's answer comes while the start has not stored its handle yet.
    const int handle = device->multiActivateHandle.exchange(0);
    // A success reply naming the device by the "dev id" from its own state.
    const std::string reply = R"({"dev id":")" + fleet.devices[0]->snapshot().devId + R"(","result":"success"})";
    device->onMultiActivateResult(reply.c_str());
    device->multiActivateHandle.store(handle);
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 5000);
    QCOMPARE(device->statusOf(StatusInitial), int(DevStatusMultiSuccess));
    QCOMPARE(device->multiActivateHandle.load(), 0);   // stopped with the result
    QVERIFY(!device->isBusy());
    // A second answer of the same activation changes nothing.
    device->onMultiActivateResult(R"({"dev id":"x","result":"key error"})");
    // Gives a wrongly handled second answer time to show before the checks.
    QTest::qWait(50);
    QCOMPARE(page.doneCount(), 1);
    QCOMPARE(device->statusOf(StatusInitial), int(DevStatusMultiSuccess));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 5000);
}

// Four devices, each with something the job must refuse before sending: no password, a password
// with a euro sign, a Latin-1 one, and a sound one on an 8-channel recorder whose cameras would
// get a non-ASCII password.
void TestActivation::nothingToSendEnds()
{
    TestFleet fleet;
    sim::DeviceSpec recorder = waitingDevice();
    recorder.channels = 8;
    QVERIFY(fleet.start({waitingDevice(), waitingDevice(), waitingDevice(), recorder}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    testsupport::RecordingPage page(PageInitial);
    // No password, one outside ASCII, a Latin-1 one, and a sound one whose
    // cameras would get a password outside ASCII: none is sent.
    const QString passwords[] = {QString(), QStringLiteral("Pass\u20ac2024"), QStringLiteral("Passw\u00f6rd#1"),
                                 QLatin1String(kPassword)};
    const QString cameraPasswords[] = {QString(), QString(), QString(), QStringLiteral("Cam\u20ac2024x")};
    for (int i = 0; i < 4; ++i) {
        devices[i]->watchIfUnset(PageInitial, &page);
        devices[i]->setOperationParams(QStringLiteral("admin"), passwords[i], passwords[i], passwords[i], QString(),
                                       QString(), QString(), 0, 0, 0, 0);
        // The second argument is true only where the camera password is empty, so only the fourth
        // device is asked to give its cameras a password of their own.
        devices[i]->setActivationParams(cameraPasswords[i], cameraPasswords[i].isEmpty());
        DeviceInfo::submitTask(&DeviceInfo::initializeTask, devices[i]);
    }
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 4, 10000);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(devices[i]->statusOf(StatusInitial), int(DevStatusActivationRefused));
        QVERIFY(!devices[i]->isBusy());
        // The fleet's activations parameter was never set on any device, so no request reached
        // them.
        QVERIFY(paramValue(fleet.devices[size_t(i)], "activations").isNull());
    }
}

// With protocol 0 the preset password from the settings is what gets sent; with protocol 1 the
// newly typed one is. When the one that road needs is empty, sent is empty and nothing may be
// sent.
void TestActivation::automaticActivation_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("sent");   // empty: nothing is sent
    QTest::newRow("wrapper road, the preset password") << 0 << "Preset#Auto1" << QString() << "Preset#Auto1";
    QTest::newRow("wrapper road, no preset password") << 0 << QString() << "Typed#2024" << QString();
    QTest::newRow("network SDK road, the new password") << 1 << "Preset#Auto1" << "Typed#2024" << "Typed#2024";
    QTest::newRow("network SDK road, no new password") << 1 << "Preset#Auto1" << QString() << QString();
}

void TestActivation::automaticActivation()
{
    QFETCH(int, protocol);
    QFETCH(QString, preset);
    QFETCH(QString, newPassword);
    QFETCH(QString, sent);
    // The preset password goes into config.xml for this row only; the last line of the test puts
    // protocol 0 and no preset back.
    QVERIFY(m_env.use(0, protocol, preset));
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice()}));
    // As the multi-search found it: the network SDK's search has no id and key.
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    DeviceInfo* device = devices[0];
    const sim::DeviceState state = fleet.devices[0]->snapshot();
    // Copies the device's own ID and key into the row, because the activation names the device by
    // them.
    device->editRecord([&state](SearchDevRsp& r) {
        qstrncpy(r.szDevId, state.devId.c_str(), sizeof r.szDevId);
        qstrncpy(r.szDevKey, state.devKey.c_str(), sizeof r.szDevKey);
    });
    testsupport::RecordingPage page(PageAutoUpgrade);
    device->watchIfUnset(PageAutoUpgrade, &page);
    // Only the new-password positions are filled; the login-password position stays empty.
    device->setOperationParams(QStringLiteral("admin"), QString(), newPassword, newPassword, QString(), QString(),
                               QString(), 0, 0, 0, 0);
    DeviceInfo::submitTask(&DeviceInfo::autoUpgradeActivateTask, device);
    // An empty sent means the refused branch: one finished job and a device that stays waiting.
    if (sent.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 10000);
        QCOMPARE(device->status(), int(DevStatusActivationRefused));
        QVERIFY(!fleet.devices[0]->snapshot().activated);
    } else {
        // Activated, and the upgrade's session logs in with what was sent
        // (its job then runs on; without a firmware file it ends soon).
        auto upgradeStarted = [device] {
            const int operation = device->operation();
            return operation == OpAutoUpgrade || operation == OpUpgradeSearch || operation == OpAutoRestore;
        };
        QTRY_VERIFY_WITH_TIMEOUT(upgradeStarted(), 10000);
        QCOMPARE(userPassword(fleet.devices[0]), sent);
        QCOMPARE(device->loginPassword, sent);
        // The job must end first, so every report is in before they are searched.
        QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
        bool loggedIn = false;
        // True if any report carries the token-accepted status, meaning the chain's session logged
        // in.
        for (const testsupport::RecordingPage::Report& report : page.reports())
            loggedIn = loggedIn || report.status == DevStatusTokenAccepted;
        QVERIFY(loggedIn);
    }
    // Both branches wait for the device to be free before the settings change back.
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);
    QVERIFY(m_env.use(0, 0));
}

// Wraps the fleet's own handler to record each request text and then forward it, so the device is
// still activated normally. The test then checks the JSON shape of the single request.
void TestActivation::requestText()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    auto recorder = std::make_shared<RequestRecorder>();
    // Taken before ActivateSide replaces it; the wrapper calls this saved handler.
    const sim::WrapperHandler fleetSide = sim::findWrapperMulti(sim::WrapperMulti::Activate);
    {
        ActivateSide recording([recorder, fleetSide](sim::Fleet& f, const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(recorder->mutex);
                recorder->texts.push_back(text);
            }
            return fleetSide(f, text);
        });
        openPage(QLatin1String(kPassword), QLatin1String(kPassword), 0);
        QString why;
        QVERIFY2(activate(devices, fleet.devices, &why), qPrintable(why));
    }
    std::lock_guard<std::mutex> lock(recorder->mutex);
    QCOMPARE(recorder->texts.size(), size_t(1));
    const std::string& text = recorder->texts.front();
    QVERIFY(text.find('\n') != std::string::npos);   // the writer's indented form
    // The outer object carries delay 200 and timeout 3000, and holds the device list as a JSON
    // string in data, which is parsed a second time.
    Json::Value outer, inner;
    QVERIFY(parseJson(text, &outer));
    QCOMPARE(outer["delay"].asInt(), 200);
    QCOMPARE(outer["timeout"].asInt(), 3000);
    QVERIFY(outer["data"].isString());
    QVERIFY(parseJson(outer["data"].asString(), &inner));
    // The first entry of the inner device list; its id, key and password must match the device and
    // kPassword.
    const Json::Value& entry = inner["device"][0];
    const sim::DeviceState state = fleet.devices[0]->snapshot();
    QCOMPARE(entry["id"].asString(), state.devId);
    QCOMPARE(entry["key"].asString(), state.devKey);
    QCOMPARE(entry["password"].asString(), std::string(kPassword));
    // Mode 0 sets is sync pwd true and leaves conn ipc pwd as an empty string.
    QVERIFY(entry["is sync pwd"].isBool() && entry["is sync pwd"].asBool());
    QVERIFY(entry["conn ipc pwd"].isString() && entry["conn ipc pwd"].asString().empty());
}

// The multi-activate reaches a device by its device ID: the row's identity's,
// as the search answer's field writes it with the spaces around it removed;
// a field that names no device ID (only spaces) sends nothing. What the
// activation received is read from the fleet.
void TestActivation::activationNamesTheRowsIdentity()
{
    TestFleet fleet;
    QVERIFY(fleet.start({waitingDevice(), waitingDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    const std::string ownId = fleet.devices[0]->snapshot().devId;
    // The device's own ID with two leading and three trailing spaces.
    const QByteArray loose = "  " + QByteArray::fromStdString(ownId) + "   ";
    devices[0]->editRecord([&loose](SearchDevRsp& r) { qstrncpy(r.szDevId, loose.constData(), sizeof r.szDevId); });
    // The second row's ID is spaces only.
    devices[1]->editRecord([](SearchDevRsp& r) { qstrncpy(r.szDevId, "    ", sizeof r.szDevId); });
    testsupport::RecordingPage page(PageInitial);
    for (DeviceInfo* device : devices) {
        device->watchIfUnset(PageInitial, &page);
        device->setOperationParams(QStringLiteral("admin"), QLatin1String(kPassword), QLatin1String(kPassword),
                                   QLatin1String(kPassword), QString(), QString(), QString(), 0, 0, 0, 0);
        // No camera password, with the cameras taking the device's password.
        device->setActivationParams(QString(), true);
        DeviceInfo::submitTask(&DeviceInfo::initializeTask, device);
    }
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 2, 15000);
    QStringList received;
    // Every call that reached the fleet by address must be a multi-activate by ID; their texts are
    // collected.
    for (const sim::Fleet::AddressedCall& call : fleet.fleet->addressedCalls()) {
        QCOMPARE(int(call.call), int(sim::Fleet::AddressedBy::MultiActivateId));
        received << QString::fromStdString(call.text);
    }
    // Exactly one call, naming the trimmed ID of the first device. The second row ends not
    // supported and sends nothing.
    QCOMPARE(received, QStringList{QString::fromStdString(ownId)});
    QCOMPARE(devices[0]->statusOf(StatusInitial), int(DevStatusMultiSuccess));
    QCOMPARE(devices[1]->statusOf(StatusInitial), int(DevStatusNotSupported));
    QVERIFY(fleet.devices[0]->snapshot().activated);
    QVERIFY(!fleet.devices[1]->snapshot().activated);
    // The fleet's activateRequests parameter was never set on the second device.
    QVERIFY(paramValue(fleet.devices[1], "activateRequests").isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!devices[0]->isInUse() && !devices[1]->isInUse(), 10000);
}

// The multi-activate, the page's and the automatic upgrade's, reaches a
// device by its device ID as the device writes it: devices whose IDs have
// lower-case letters take their first password, and the reply that names
// them is theirs (the page's row reads success; the upgrade's chain logs in
// with the password). Another device, which the lists do not hold, whose ID
// folds to the same form (written in upper case or in the folded form)
// receives nothing.
void TestActivation::activationSendsTheDevicesOwnWriting_data()
{
    // own and other are style names passed to testsupport::deviceIdWritten, which writes the same
    // base ID in that style.
    QTest::addColumn<QString>("own");      // how the device writes its ID
    QTest::addColumn<QString>("other");    // how another device writes the same ID
    QTest::addColumn<bool>("automatic");
    QTest::newRow("lower case; another in upper case") << "lower" << "upper" << false;
    QTest::newRow("mixed case; another in the folded form") << "mixed" << "lower" << false;
    QTest::newRow("mixed case; another in upper case") << "mixed" << "upper" << false;
    QTest::newRow("a space inside; another in the folded form") << "space inside" << "lower" << false;
    QTest::newRow("automatic upgrade, lower case; another in upper case") << "lower" << "upper" << true;
    QTest::newRow("automatic upgrade, mixed case; another in the folded form") << "mixed" << "lower" << true;
}

void TestActivation::activationSendsTheDevicesOwnWriting()
{
    QFETCH(QString, own);
    QFETCH(QString, other);
    QFETCH(bool, automatic);
    const QString preset = QStringLiteral("Preset#Auto1");
    // The preset password is in the settings for the automatic rows; the manual rows send
    // kPassword.
    QVERIFY(m_env.use(0, 0, preset));
    const std::string base = "VD7ACE00B1F2";
    sim::DeviceSpec deviceSpec = waitingDevice();
    deviceSpec.devId = testsupport::deviceIdWritten(base, own);
    sim::DeviceSpec otherSpec = waitingDevice();
    otherSpec.devId = testsupport::deviceIdWritten(base, other);
    // The two writings must differ, or the check that only one of them is addressed would prove
    // nothing.
    QVERIFY(deviceSpec.devId != otherSpec.devId);
    TestFleet fleet;
    QVERIFY(fleet.start({deviceSpec, otherSpec}));
    // Only the device is listed: the other answered no search.
    const QList<DeviceInfo*> devices = faulttable::publish({fleet.devices[0]});
    DeviceInfo* device = devices[0];
    // The second device's trace is taken now and must be unchanged at the end.
    const devicetrace::Received otherBefore = devicetrace::receivedBy(fleet.devices[1]);
    testsupport::RecordingPage page(automatic ? PageAutoUpgrade : PageInitial);
    device->watchIfUnset(automatic ? PageAutoUpgrade : PageInitial, &page);
    if (automatic) {
        // The automatic road gets no typed passwords, so on protocol 0 it sends the preset.
        device->setOperationParams(QStringLiteral("admin"), QString(), QString(), QString(), QString(), QString(),
                                   QString(), 0, 0, 0, 0);
        DeviceInfo::submitTask(&DeviceInfo::autoUpgradeActivateTask, device);
    } else {
        device->setOperationParams(QStringLiteral("admin"), QLatin1String(kPassword), QLatin1String(kPassword),
                                   QLatin1String(kPassword), QString(), QString(), QString(), 0, 0, 0, 0);
        device->setActivationParams(QString(), true);
        DeviceInfo::submitTask(&DeviceInfo::initializeTask, device);
    }
    // At least one, since the upgrade chain may report more than once.
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 20000);

    QStringList received;
    for (const sim::Fleet::AddressedCall& call : fleet.fleet->addressedCalls()) {
        QCOMPARE(int(call.call), int(sim::Fleet::AddressedBy::MultiActivateId));
        received << QString::fromStdString(call.text);
    }
    // The only addressed call names the device's own writing of its ID, not a folded form that
    // would match the other device.
    QCOMPARE(received, QStringList{QString::fromStdString(deviceSpec.devId)});
    QVERIFY(fleet.devices[0]->snapshot().activated);
    // The preset on the automatic road, kPassword on the page's road.
    QCOMPARE(userPassword(fleet.devices[0]), automatic ? preset : QLatin1String(kPassword));
    if (automatic) {
        // The reply was the device's: the chain went on and logged in with
        // the password the activation sent.
        QVERIFY(devicetrace::receivedBy(fleet.devices[0]).logins >= 1);
    } else {
        QCOMPARE(device->statusOf(StatusInitial), int(DevStatusMultiSuccess));
    }
    // The other device stays waiting, was never sent an activate request, and its received trace
    // is unchanged.
    QVERIFY(!fleet.devices[1]->snapshot().activated);
    QVERIFY(paramValue(fleet.devices[1], "activateRequests").isNull());
    const devicetrace::Received otherAfter = devicetrace::receivedBy(fleet.devices[1]);
    QVERIFY2(otherAfter == otherBefore, qPrintable(otherBefore.text() + QStringLiteral(" -> ") + otherAfter.text()));
    // Puts protocol 0 and no preset back, so no preset password reaches the tests that run later.
    QVERIFY(m_env.use(0, 0));
}

// Builds the application object and runs the slots of TestActivation in declaration order.
QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
