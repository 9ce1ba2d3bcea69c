// Device sessions against the fleet: each road opens and closes, the login
// input checks, refused and unanswered logins end in failure, a session is
// closed by the handles it holds, and the login page's ZNDevice.
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include "DeviceEvents.h"
#include "DeviceTestSupport.h"
#include "Fleet.h"
#include "KeyPinStore.h"
#include "ZNDevice.h"

using namespace testsupport;

namespace {

// Swallows a device's session results so the test sees them before (and
// instead of) the event handler.
class ResultCatcher : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (int(event->type()) == ConnectResult) {
            codes.append(deviceEventCode(event));
            return true;
        }
        return false;
    }
    QVector<int> codes;
};

// Forwarded ZNDevice states.
class Owner : public QObject
{
public:
    void customEvent(QEvent* event) override
    {
        if (const QConnectEvent* c = asConnectEvent(event))
            states.append(c->code());
    }
    QVector<int> states;
};

} // namespace

class TestDeviceSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void eachRoadOpensAndCloses_data();
    void eachRoadOpensAndCloses();
    void loginInputIsChecked_data();
    void loginInputIsChecked();
    void refusedLoginFails();
    void refusedStartFails_data();
    void refusedStartFails();
    void unansweredLoginFailsInBoundedTime();
    void unknownReplyStatusFails();
    void closeFollowsHandlesNotSetting();
    void loginPageSession();
    void loginPageLogoutByHandles();
    void loginPageUnansweredLoginEnds();
    void loginPageStaleResultLeavesNewLogin();

private:
    void fill(DeviceInfo& device, const sim::DevicePtr& simDevice, bool onvif = false);
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    sim::DevicePtr m_cam;
    sim::DevicePtr m_refusing;
    sim::DevicePtr m_slow;
    sim::DevicePtr m_gone;
};

void TestDeviceSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useTemporarySettings(m_dir);
    configure(0, 1);
    m_fleet = sim::Fleet::create();
    sim::DeviceSpec spec;
    m_cam = m_fleet->addDevice(spec);
    sim::DeviceSpec refusing;
    refusing.behaviour.refuseLogin = true;
    m_refusing = m_fleet->addDevice(refusing);
    sim::DeviceSpec slow;
    slow.behaviour.latencyMs = 4000;
    m_slow = m_fleet->addDevice(slow);
    // Unreachable; its connection start returns only once the connection
    // has reported (as some libraries do), so that the report is posted by
    // the time the start is over.
    sim::DeviceSpec gone;
    gone.behaviour.dropConnection = true;
    gone.behaviour.statusBeforeReturn = true;
    m_gone = m_fleet->addDevice(gone);
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    initSdks();
    // The pinned keys in memory, as the program reads them at start: the
    // sessions of these tests are opened on this thread, which reads from
    // memory only.
    KeyPinStore::preload();
}

void TestDeviceSession::cleanupTestCase()
{
    DeviceInfo::setLoginReplyTimeout(0);
    ZNDevice::setLoginReplyTimeout(0);
    releaseSdks();
    if (m_fleet)
        m_fleet->stop();
}

void TestDeviceSession::init()
{
    configure(0, 1);
}

void TestDeviceSession::fill(DeviceInfo& device, const sim::DevicePtr& simDevice, bool onvif)
{
    const sim::DeviceState s = simDevice->snapshot();
    takeAnswerOf(device, s, onvif);
    if (onvif)
        device.editRecord([&s](SearchDevRsp& r) { r.nWebPort = s.webPort; });
}

void TestDeviceSession::eachRoadOpensAndCloses_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("onvif");
    QTest::newRow("network SDK") << 1 << false;
    QTest::newRow("SDK wrapper") << 0 << false;
    QTest::newRow("ONVIF, even with protocol 0") << 0 << true;
}

void TestDeviceSession::eachRoadOpensAndCloses()
{
    QFETCH(int, protocol);
    QFETCH(bool, onvif);
    configure(0, protocol);
    RecordingPage page(PageUpgrade);
    DeviceInfo device;
    fill(device, m_cam, onvif);
    device.watchIfUnset(PageUpgrade, &page);
    device.setOperation(OpMatchVersion);   // opens and closes, nothing else
    const int sessionsBefore = int(m_cam->snapshot().sessions.size());
    device.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 15000);
    QCOMPARE(page.reports().first().status, int(DevStatusSessionOpen));
    QVERIFY(!device.isBusy());
    QCOMPARE(device.sessionHandle(), 0);
    QCOMPARE(device.wrapperHandle(), 0);
    if (protocol == 0 && !onvif) {
        QVERIFY(!device.sessionCookie.empty());
        // The close logged the JSON API session out.
        QTRY_COMPARE_WITH_TIMEOUT(int(m_cam->snapshot().sessions.size()), sessionsBefore, 5000);
    }
    QVERIFY(waitIdle(&device));
}

void TestDeviceSession::loginInputIsChecked_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("code");
    QTest::newRow("port 0") << 0 << "admin" << int(ConnectInputInvalid);
    QTest::newRow("port 65536") << 65536 << "admin" << int(ConnectInputInvalid);
    QTest::newRow("empty user") << 80 << "" << int(ConnectInputInvalid);
}

void TestDeviceSession::loginInputIsChecked()
{
    QFETCH(int, port);
    QFETCH(QString, user);
    configure(0, 0);
    DeviceInfo device;
    fill(device, m_cam);
    device.editRecord([port](SearchDevRsp& r) { r.nWebPort = port; });
    device.loginUser = user;
    ResultCatcher catcher;
    device.installEventFilter(&catcher);
    device.connectDevice();
    QCOMPARE(device.wrapperHandle(), 0);   // the SDK wrapper was not called
    QTRY_COMPARE_WITH_TIMEOUT(catcher.codes.size(), 1, 5000);
    QTEST(catcher.codes.first(), "code");
    QVERIFY(!device.isBusy());
}

void TestDeviceSession::refusedLoginFails()
{
    configure(0, 0);
    RecordingPage page(PageReboot);
    DeviceInfo device;
    fill(device, m_refusing);
    device.watchIfUnset(PageReboot, &page);
    device.setOperation(OpReboot);
    device.setSlotStatus(StatusReboot, DevStatusWaiting);
    // The refusal comes a little later, so that the check below sees the
    // login under way rather than racing the device's answer.
    auto setLatency = [this](int ms) {
        m_refusing->withState([ms](sim::DeviceState& s) { return s.behaviour.latencyMs = ms; });
    };
    setLatency(300);
    device.connectDevice();
    QVERIFY(device.isBusy());   // set as soon as the login is under way
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 15000);
    setLatency(0);
    QCOMPARE(device.statusOf(StatusReboot), int(DevStatusLoginRefused));
    QVERIFY(!device.isBusy());
    QCOMPARE(device.wrapperHandle(), 0);
    QVERIFY(waitIdle(&device));
}

void TestDeviceSession::refusedStartFails_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("SDK wrapper") << 0;
}

void TestDeviceSession::refusedStartFails()
{
    // No device has this address: however the start is refused (handle 0,
    // a login call that does not start, or a later failure code), the device
    // must leave "waiting" and its page must be told.
    QFETCH(int, protocol);
    configure(0, protocol);
    DeviceInfo::setLoginReplyTimeout(2000);
    RecordingPage page(PageReboot);
    DeviceInfo device;
    fill(device, m_cam);
    device.editRecord([](SearchDevRsp& r) { qstrncpy(r.szIp, "127.254.253.252", sizeof r.szIp); });
    device.watchIfUnset(PageReboot, &page);
    device.setOperation(OpReboot);
    device.setSlotStatus(StatusReboot, DevStatusWaiting);
    device.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 20000);
    QVERIFY(device.statusOf(StatusReboot) != DevStatusWaiting);
    QVERIFY(device.statusOf(StatusReboot) != DevStatusSessionOpen);
    QVERIFY(!device.isBusy());
    QVERIFY(waitIdle(&device));
    DeviceInfo::setLoginReplyTimeout(0);
}

void TestDeviceSession::unansweredLoginFailsInBoundedTime()
{
    configure(0, 0);
    DeviceInfo::setLoginReplyTimeout(300);
    RecordingPage page(PageReboot);
    DeviceInfo device;
    fill(device, m_slow);
    device.watchIfUnset(PageReboot, &page);
    device.setOperation(OpReboot);
    QElapsedTimer timer;
    timer.start();
    device.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(page.doneCount(), 1, 3000);
    QVERIFY(timer.elapsed() < 3000);
    QCOMPARE(device.statusOf(StatusReboot), int(DevStatusNoAnswer));
    QVERIFY(!device.isBusy());
    QVERIFY(waitIdle(&device));
    DeviceInfo::setLoginReplyTimeout(0);
    QCOMPARE(DeviceInfo::loginReplyTimeout(), 15000);
}

void TestDeviceSession::unknownReplyStatusFails()
{
    configure(0, 0);
    DeviceInfo device;
    fill(device, m_slow);
    ResultCatcher catcher;
    device.installEventFilter(&catcher);
    device.connectDevice();   // pending: the slow device has not answered yet
    QVERIFY(device.isBusy());
    device.onLoginReply(R"({"status":"maintenance","info":{}})");
    QVERIFY(!device.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(catcher.codes.size(), 1, 2000);
    QCOMPARE(catcher.codes.first(), int(ConnectReplyUnreadable));
    // The real reply that comes later changes nothing more.
    device.onLoginReply(R"({"status":"success","info":{"cookie":"c","token":"t","is_https":false,"port":80}})");
    QTest::qWait(50);
    QCOMPARE(catcher.codes.size(), 1);
    device.disconnectDevice();
}

void TestDeviceSession::closeFollowsHandlesNotSetting()
{
    // A network SDK connection opened under protocol 1 is stopped even when
    // the setting reads 0 at the close.
    configure(0, 1);
    DeviceInfo device;
    fill(device, m_cam);
    ResultCatcher catcher;
    device.installEventFilter(&catcher);
    device.connectDevice();
    QVERIFY(device.sessionHandle() != 0);
    configure(0, 0);
    device.disconnectDevice();
    QCOMPARE(device.sessionHandle(), 0);
    QVERIFY(!device.isBusy());

    // A wrapper login opened under protocol 0 is logged out under protocol 1.
    configure(0, 0);
    DeviceInfo wrapper;
    fill(wrapper, m_cam);
    ResultCatcher wrapperCatcher;
    wrapper.installEventFilter(&wrapperCatcher);
    const int sessionsBefore = int(m_cam->snapshot().sessions.size());
    wrapper.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(wrapperCatcher.codes.size(), 1, 15000);
    QCOMPARE(wrapperCatcher.codes.first(), int(ConnectOpen));
    QCOMPARE(int(m_cam->snapshot().sessions.size()), sessionsBefore + 1);
    configure(0, 1);
    wrapper.disconnectDevice();
    QCOMPARE(wrapper.wrapperHandle(), 0);
    QCOMPARE(int(m_cam->snapshot().sessions.size()), sessionsBefore);
}

void TestDeviceSession::loginPageSession()
{
    Owner owner;
    ZNDevice session;
    session.setOwner(&owner);
    const sim::DeviceState s = m_cam->snapshot();

    configure(0, 1);
    session.login(QString::fromStdString(s.ip), s.mediaPort, "admin", "vemol");
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(101), 15000);
    QVERIFY(session.connectionHandle.load() != 0);
    session.logout();
    QCOMPARE(session.state(), 3);
    QCOMPARE(session.connectionHandle.load(), 0);
    QVERIFY(session.ip.isEmpty());

    configure(0, 0);
    owner.states.clear();
    // The device answers a little later, so that the check below sees the
    // login under way rather than racing the answer.
    m_cam->withState([](sim::DeviceState& state) { return state.behaviour.latencyMs = 300; });
    session.login(QString::fromStdString(s.ip), s.webPort, "admin", "vemol");
    QCOMPARE(session.state(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(101), 15000);
    m_cam->withState([](sim::DeviceState& state) { return state.behaviour.latencyMs = 0; });
    QVERIFY(!session.cookie.empty());

    owner.states.clear();
    const sim::DeviceState r = m_refusing->snapshot();
    session.login(QString::fromStdString(r.ip), r.webPort, "admin", "wrong");
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(105), 15000);
    session.logout();
}

void TestDeviceSession::loginPageLogoutByHandles()
{
    configure(0, 0);
    Owner owner;
    ZNDevice session;
    session.setOwner(&owner);
    const sim::DeviceState s = m_cam->snapshot();
    const int sessionsBefore = int(s.sessions.size());
    session.login(QString::fromStdString(s.ip), s.webPort, "admin", "vemol");
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(101), 15000);
    QCOMPARE(int(m_cam->snapshot().sessions.size()), sessionsBefore + 1);
    configure(0, 1);   // the protocol changes while logged in
    session.logout();
    QCOMPARE(session.wrapperHandle.load(), 0);
    // The web logout runs on the worker pool.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_cam->snapshot().sessions.size()), sessionsBefore, 10000);
}

void TestDeviceSession::loginPageUnansweredLoginEnds()
{
    configure(0, 0);
    ZNDevice::setLoginReplyTimeout(300);
    Owner owner;
    ZNDevice session;
    session.setOwner(&owner);
    const sim::DeviceState s = m_slow->snapshot();
    session.login(QString::fromStdString(s.ip), s.webPort, "admin", "vemol");
    QCOMPARE(session.state(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(3), 3000);
    QCOMPARE(session.state(), 3);
    QCOMPARE(session.wrapperHandle.load(), 0);   // the forwarded 3 logged the session out
    ZNDevice::setLoginReplyTimeout(0);
}

// The closing report (3) of an earlier network SDK login that is still on its
// way when a new login starts belongs to the earlier login: it neither ends
// the new login nor logs it out. The new login opens its connection.
void TestDeviceSession::loginPageStaleResultLeavesNewLogin()
{
    configure(0, 1);
    Owner owner;
    ZNDevice session;
    session.setOwner(&owner);
    const sim::DeviceState gone = m_gone->snapshot();
    session.login(QString::fromStdString(gone.ip), gone.mediaPort, "admin", "vemol");
    // No event is handled meanwhile: once the start is over (it returns after
    // the connection's report), the report waits in the session's queue.
    QElapsedTimer timer;
    timer.start();
    while (session.pendingLogouts() > 0 && timer.elapsed() < 15000)
        QThread::msleep(10);
    QCOMPARE(session.pendingLogouts(), 0);
    QCOMPARE(session.state(), 3);

    const int openBefore = m_cam->snapshot().sdkConnectionsOpen;
    const sim::DeviceState s = m_cam->snapshot();
    session.login(QString::fromStdString(s.ip), s.mediaPort, "admin", "vemol");
    QVERIFY(session.loginUnderWay());
    QTRY_VERIFY_WITH_TIMEOUT(owner.states.contains(101), 15000);
    QCOMPARE(session.state(), 101);
    QVERIFY(session.connectionHandle.load() != 0);
    // The old report reached no one: the owner heard of the new login only.
    QVERIFY2(!owner.states.contains(3), qPrintable(QString::number(owner.states.size())));
    QCOMPARE(m_cam->snapshot().sdkConnectionsOpen, openBefore + 1);
    session.logout();
    QCOMPARE(m_cam->snapshot().sdkConnectionsOpen, openBefore);
}

QTEST_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
