// The password change page and its device job against the simulated fleet:
// both roads and both record forms, the device's rules, the faults that are
// mended (an empty or uncarriable new password refused at the page, an odd
// account read, a save reply that is no success, an empty user list), the
// envelope sent only over the pinned client, and a new password that reaches
// no output.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QMutex>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "../common/PageOnFleet.h"
#include "../common/PinTestSupport.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "ChangePassword.h"
#include "CheckBoxTableModel.h"
#include "KeyPinStore.h"
#include "WorkThreadPool.h"

using faulttable::PageOnFleet;

namespace {

const QString kOldPassword = QStringLiteral("vemol");

QString devicePassword(const sim::DevicePtr& device)
{
    return QString::fromStdString(device->withState([](sim::DeviceState& s) { return s.users.at(0).password; }));
}

int passwordChanges(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.params.get("passwordChanges", 0).asInt(); });
}

void setParam(const sim::DevicePtr& device, const char* key, const Json::Value& value)
{
    device->withState([key, value](sim::DeviceState& s) {
        s.params[key] = value;
        return 0;
    });
}

bool loginWorks(const sim::DevicePtr& device, const QString& password)
{
    testsupport::WrapperSession session = testsupport::wrapperLogin(
        device->ip(), device->snapshot().webPort, "admin", password.toStdString());
    const bool ok = session.ok;
    testsupport::wrapperLogout(session);
    return ok;
}

// Fills the page's four edits and presses its button.
void modify(PageOnFleet<ChangePassword>& run, const QString& user, const QString& password,
            const QString& newPassword, const QString& confirm)
{
    run.child<QLineEdit>("m_pEditUserName")->setText(user);
    run.child<QLineEdit>("m_pEditPassword")->setText(password);
    run.child<QLineEdit>("m_pEditNewPWD")->setText(newPassword);
    run.child<QLineEdit>("m_pEditConfirmPWD")->setText(confirm);
    run.child<QPushButton>("m_pBtnModify")->click();
}

// Every device's final status on the page, once the page's work ended
// soundly. checkDeviceSessions false: a device that cannot be reached for
// the logout keeps its web session.
QList<int> finalStatuses(PageOnFleet<ChangePassword>& run, const faulttable::FaultFleet& fleet,
                         bool checkDeviceSessions = true)
{
    const QSet<int> pending = {DevStatusWaiting, DevStatusSessionOpen};
    // The poll would find the page idle within a second; look at once instead.
    const bool final = QTest::qWaitFor([&] {
        return std::all_of(run.devices.cbegin(), run.devices.cend(), [&](DeviceInfo* device) {
            const int status = device->statusOf(StatusPassword);
            return status >= 0 && !pending.contains(status) && !device->isBusy();
        });
    }, 60000);
    if (final)
        run.page->CheckWorkDeviceList();
    QString why;
    const bool sound = faulttable::waitSoundEnd(run.page, run.toolBar, run.devices,
                                                checkDeviceSessions ? fleet.devices : std::vector<sim::DevicePtr>(),
                                                pending, 60000, &why);
    if (!sound)
        qWarning("%s", qPrintable(why));
    QList<int> statuses;
    for (DeviceInfo* device : run.devices)
        statuses << (sound ? device->statusOf(StatusPassword) : -2);
    return statuses;
}

// Captures what the process writes to standard output and standard error,
// and Qt's messages, while it lives.
class OutputCapture
{
public:
    OutputCapture()
    {
        m_file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        dup2(m_file.handle(), 1);
        dup2(m_file.handle(), 2);
        {
            QMutexLocker lock(&s_mutex);
            s_messages.clear();
        }
        // Workers and the stand-ins' threads write messages too.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            QMutexLocker lock(&s_mutex);
            s_messages += text + QLatin1Char('\n');
        });
    }
    ~OutputCapture() { restore(); }

    QByteArray text()
    {
        restore();
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        QMutexLocker lock(&s_mutex);
        return file.readAll() + s_messages.toUtf8();
    }

private:
    void restore()
    {
        if (m_out < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
        m_out = m_err = -1;
        qInstallMessageHandler(m_previous);
    }

    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
    QtMessageHandler m_previous = nullptr;
    static QMutex s_mutex;
    static QString s_messages;
};

QMutex OutputCapture::s_mutex;
QString OutputCapture::s_messages;

} // namespace

class TestPasswordPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void formStartsEmpty();
    void changeOnFleet_data();
    void changeOnFleet();
    void pageRefuses_data();
    void pageRefuses();
    void noRowChecked();
    void accountReadFaults_data();
    void accountReadFaults();
    void jobFaults_data();
    void jobFaults();
    void jobRefusesOutsideAscii_data();
    void jobRefusesOutsideAscii();
    void envelopeOnlyOverThePinnedKey();
    void noLoginWhileStoreUnreadable();
    void wrapperLoginOverAnotherKey_data();
    void wrapperLoginOverAnotherKey();
    void newPasswordReachesNoOutput_data();
    void newPasswordReachesNoOutput();

private:
    PagesTestEnv m_env;
};

void TestPasswordPage::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestPasswordPage::cleanup()
{
    QVERIFY(faulttable::retireAll());
    KeyPinStore::setFilePath(QString());
}

void TestPasswordPage::formStartsEmpty()
{
    QVERIFY(m_env.use(0, 0));
    ChangePassword page;
    auto* user = page.findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"));
    auto* password = page.findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"));
    auto* newPassword = page.findChild<QLineEdit*>(QStringLiteral("m_pEditNewPWD"));
    auto* confirm = page.findChild<QLineEdit*>(QStringLiteral("m_pEditConfirmPWD"));
    QCOMPARE(user->text(), ZNAppSetting::GetInstance()->GetDefaultUser());
    QCOMPARE(password->text(), ZNAppSetting::GetInstance()->GetDefaultPassword());
    QVERIFY(newPassword->text().isEmpty());
    QVERIFY(confirm->text().isEmpty());
    for (QLineEdit* edit : {password, newPassword, confirm})
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // A 17th typed character is taken back.
    newPassword->setFocus();
    QTest::keyClicks(newPassword, QStringLiteral("abcdefghijklmnopq"));
    QCOMPARE(newPassword->text(), QStringLiteral("abcdefghijklmnop"));
    QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->text(), ZNAppSetting::GetText(59));
}

void TestPasswordPage::changeOnFleet_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("longForm");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<int>("status");

    const QString good = QStringLiteral("Camera#2024");
    QTest::newRow("web API") << 0 << 0 << false << true << good << 5;
    QTest::newRow("web API over https") << 0 << 0 << true << true << good << 5;
    QTest::newRow("web API, the device's rules refuse") << 0 << 0 << false << true << QStringLiteral("Cam#1") << 6;
    QTest::newRow("edition 43, rules met") << 43 << 0 << false << true << good << 5;
    QTest::newRow("edition 43, one class only") << 43 << 0 << false << true << QStringLiteral("abcdefghij") << 56;
    QTest::newRow("edition 43, same as the user") << 43 << 0 << false << true << QStringLiteral("admin") << 48;
    QTest::newRow("network SDK, long form") << 0 << 1 << false << true << QStringLiteral("Camera#2024-abcd") << 5;
    QTest::newRow("network SDK, short form") << 0 << 1 << false << false << QStringLiteral("Cam#2024") << 5;
    // The short record holds 8 bytes: the password is refused, never cut.
    QTest::newRow("network SDK, short form, too long") << 0 << 1 << false << false << good << 50;
}

void TestPasswordPage::changeOnFleet()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, https);
    QFETCH(bool, longForm);
    QFETCH(QString, newPassword);
    QFETCH(int, status);
    QVERIFY(m_env.use(edition, protocol));
    sim::DeviceSpec spec;
    spec.https = https;
    spec.featureFlags = longForm ? 0x08 : 0;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2, spec), qPrintable(fleet.error));
    PageOnFleet<ChangePassword> run(fleet.devices);

    modify(run, QStringLiteral("admin"), kOldPassword, newPassword, newPassword);
    QCOMPARE(finalStatuses(run, fleet), QList<int>({status, status}));
    const bool changed = status == DevStatusSucceeded;
    for (const sim::DevicePtr& device : fleet.devices) {
        QCOMPARE(devicePassword(device), changed ? newPassword : kOldPassword);
        QCOMPARE(passwordChanges(device), changed ? 1 : 0);
    }
    if (changed && protocol == 0) {
        // The device now takes the new password only.
        QVERIFY(loginWorks(fleet.devices[0], newPassword));
        QVERIFY(!loginWorks(fleet.devices[0], kOldPassword));
    }
    // The job keeps no copy of the new password.
    for (DeviceInfo* device : run.devices)
        QVERIFY(device->newPassword.isEmpty() && device->confirmPassword.isEmpty());
}

void TestPasswordPage::pageRefuses_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("text");

    const QString admin = QStringLiteral("admin");
    const QString good = QStringLiteral("Camera#2024");
    QTest::newRow("no user") << 0 << QString() << kOldPassword << good << good << 222;
    QTest::newRow("no password, confirmation differs too") << 0 << admin << QString() << good << QString("x") << 222;
    QTest::newRow("confirmation differs in case")
        << 0 << admin << kOldPassword << good << QStringLiteral("camera#2024") << 227;
    QTest::newRow("empty new password") << 0 << admin << kOldPassword << QString() << QString() << 223;
    QTest::newRow("empty new password, network SDK") << 1 << admin << kOldPassword << QString() << QString() << 223;
    const QString tooLong = QString(33, QLatin1Char('a'));
    QTest::newRow("longer than the user record holds") << 1 << admin << kOldPassword << tooLong << tooLong << 252;
    const QString cyrillic = QStringLiteral("Пароль#2024");
    const int notAscii = RefusalText::PasswordNotAscii;
    QTest::newRow("not Latin-1, web API") << 0 << admin << kOldPassword << cyrillic << cyrillic << notAscii;
    QTest::newRow("not Latin-1, network SDK") << 1 << admin << kOldPassword << cyrillic << cyrillic << notAscii;
    // Passwords are ASCII: a Latin-1 letter cannot be used to log in afterwards.
    const QString latin1 = QStringLiteral("Passw\u00f6rd#1");
    QTest::newRow("Latin-1 letter, web API") << 0 << admin << kOldPassword << latin1 << latin1 << notAscii;
    QTest::newRow("Latin-1 letter, network SDK") << 1 << admin << kOldPassword << latin1 << latin1 << notAscii;
}

void TestPasswordPage::pageRefuses()
{
    QFETCH(int, protocol);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirm);
    QFETCH(int, text);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2), qPrintable(fleet.error));
    PageOnFleet<ChangePassword> run(fleet.devices);

    faulttable::ModalCloser closer;
    modify(run, user, password, newPassword, confirm);
    QTRY_COMPARE(closer.texts().size(), 1);
    QVERIFY2(closer.saw(ZNAppSetting::GetText(text)), qPrintable(closer.texts().join(QLatin1Char('|'))));
    // The reason comes with the field it concerns, not the general text.
    if (text == RefusalText::PasswordNotAscii) {
        QVERIFY2(closer.saw(ZNAppSetting::GetText(73) + QStringLiteral(": ") + ZNAppSetting::GetText(text)),
                 qPrintable(closer.texts().at(0)));
        QVERIFY(!closer.saw(ZNAppSetting::GetText(104)));
    }
    // Nothing was queued and nothing is locked.
    QVERIFY(!run.toolBar->IsLocked());
    QVERIFY(!run.page->isPolling());
    QTest::qWait(200);
    for (DeviceInfo* device : run.devices) {
        QCOMPARE(device->statusOf(StatusPassword), -1);
        QVERIFY(!device->isBusy());
    }
    for (const sim::DevicePtr& device : fleet.devices)
        QCOMPARE(devicePassword(device), kOldPassword);
}

void TestPasswordPage::noRowChecked()
{
    QVERIFY(m_env.use(0, 0));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    PageOnFleet<ChangePassword> run(fleet.devices, false);
    faulttable::ModalCloser closer;
    // Even with the user and password empty, the missing rows come first.
    modify(run, QString(), QString(), QString(), QString());
    QTRY_COMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(51)));
    QVERIFY(run.page->workingList().isEmpty());
}

void TestPasswordPage::accountReadFaults_data()
{
    QTest::addColumn<QString>("knob");
    QTest::newRow("account read answers an error") << QStringLiteral("failUserGet");
    QTest::newRow("account read without ADMIN") << QStringLiteral("userGetNoAdmin");
}

// A failed or odd account read ends the job: no save goes out, so the
// account's other settings stay as they are.
void TestPasswordPage::accountReadFaults()
{
    QFETCH(QString, knob);
    QVERIFY(m_env.use(0, 0));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 2), qPrintable(fleet.error));
    setParam(fleet.devices[0], knob.toLatin1().constData(), true);
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString good = QStringLiteral("Camera#2024");
    modify(run, QStringLiteral("admin"), kOldPassword, good, good);
    QCOMPARE(finalStatuses(run, fleet), QList<int>({DevStatusFailed, DevStatusSucceeded}));
    QCOMPARE(devicePassword(fleet.devices[0]), kOldPassword);
    QCOMPARE(passwordChanges(fleet.devices[0]), 0);
    QVERIFY(!fleet.devices[0]->snapshot().params.isMember("accounts"));
    // The other device's account kept every setting it had.
    const Json::Value saved = fleet.devices[1]->snapshot().params["accounts"]["admin"];
    QVERIFY(saved["enable"].asBool());
    QVERIFY(saved["permission"]["config"].asBool());
}

void TestPasswordPage::jobFaults_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("status");
    // A save reply that is not a success, or not HTTP 200, is a failure; one
    // that cannot be read says so.
    const QString reply = QStringLiteral("userSetReply");
    QTest::newRow("save: success text under HTTP 500") << 0 << reply
                                                       << QByteArray(R"({"status":500,"body":"{\"result\":\"success\"}"})")
        << int(DevStatusFailed);
    QTest::newRow("save: result in another case") << 0 << reply
                                                  << QByteArray(R"({"status":200,"body":"{\"result\":\"Success\"}"})")
        << int(DevStatusFailed);
    QTest::newRow("save: no result") << 0 << reply << QByteArray(R"({"status":200,"body":"{\"data\":{}}"})")
        << int(DevStatusFailed);
    QTest::newRow("save: error") << 0 << reply << QByteArray(R"({"status":200,"body":"{\"result\":\"error\"}"})")
        << int(DevStatusFailed);
    QTest::newRow("save: no JSON") << 0 << reply << QByteArray(R"({"status":200,"body":"<html>"})")
        << int(DevStatusReplyUnreadable);
    // An empty user list on the network SDK road is a failure.
    QTest::newRow("user list empty") << 1 << QStringLiteral("userRecordsEmpty") << QByteArray("true")
        << int(DevStatusFailed);
    QTest::newRow("user query fails") << 1 << QStringLiteral("failUserQuery") << QByteArray("true")
        << int(DevStatusFailed);
    QTest::newRow("user save fails") << 1 << QStringLiteral("failUserSet") << QByteArray("true")
        << int(DevStatusFailed);
}

void TestPasswordPage::jobFaults()
{
    QFETCH(int, protocol);
    QFETCH(QString, param);
    QFETCH(QByteArray, value);
    QFETCH(int, status);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    Json::Value parsed;
    QVERIFY(parseJson(value.toStdString(), &parsed));
    setParam(fleet.devices[0], param.toLatin1().constData(), parsed);
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString good = QStringLiteral("Camera#2024");
    modify(run, QStringLiteral("admin"), kOldPassword, good, good);
    QCOMPARE(finalStatuses(run, fleet), QList<int>({status}));
    QCOMPARE(devicePassword(fleet.devices[0]), kOldPassword);
}

void TestPasswordPage::jobRefusesOutsideAscii_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("newPassword");
    QTest::newRow("Latin-1 letter, web API") << 0 << QStringLiteral("Passw\u00f6rd#1");
    QTest::newRow("Latin-1 letter, network SDK") << 1 << QStringLiteral("Passw\u00f6rd#1");
    QTest::newRow("outside Latin-1, web API") << 0 << QStringLiteral("Pass\u20acword1");
    QTest::newRow("outside Latin-1, network SDK") << 1 << QStringLiteral("Pass\u20acword1");
}

// The job refuses what the page would have refused: the records and the
// envelope take single bytes, every login UTF-8, so only ASCII can be used
// afterwards. Status 55 (a character outside the allowed set), nothing saved.
void TestPasswordPage::jobRefusesOutsideAscii()
{
    QFETCH(int, protocol);
    QFETCH(QString, newPassword);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    DeviceInfo* device = devices[0];
    device->setOperationParams(QStringLiteral("admin"), kOldPassword, newPassword, newPassword, QString(), QString(),
                               QString(), 0, 0, 0, 0);
    device->setSlotStatus(StatusPassword, DevStatusWaiting);
    QVERIFY(DeviceInfo::submitTask(&DeviceInfo::changePasswordTask, device));
    QTRY_VERIFY_WITH_TIMEOUT(device->statusOf(StatusPassword) == 55 && !device->isBusy(), 20000);
    QCOMPARE(devicePassword(fleet.devices[0]), kOldPassword);
    QCOMPARE(passwordChanges(fleet.devices[0]), 0);
    QVERIFY(device->newPassword.isEmpty());
}

// The keys and the save go over the client that checks the device's pinned
// key: a device that presents another key gets no envelope (nor the login:
// the program's own check before the wrapper's login refuses it).
void TestPasswordPage::envelopeOnlyOverThePinnedKey()
{
    QVERIFY(m_env.use(0, 0));
    QTemporaryDir pins;
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    sim::DeviceSpec spec;
    spec.https = true;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    KeyPinStore::pinIfUnset(QByteArray::fromStdString(fleet.devices[0]->mac()),
                            "sha256//" + QByteArray(32, 'k').toBase64());
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString good = QStringLiteral("Camera#2024");
    modify(run, QStringLiteral("admin"), kOldPassword, good, good);
    QCOMPARE(finalStatuses(run, fleet, false), QList<int>({DevStatusKeyMismatch}));
    QCOMPARE(fleet.devices[0]->snapshot().loginsAccepted, 0);
    QCOMPARE(devicePassword(fleet.devices[0]), kOldPassword);
}

// While the store of pins cannot be read, whether the device has a pin is
// not known: the SDK wrapper's login, whose TLS the program cannot check,
// does not go out, and nothing reaches the device.
void TestPasswordPage::noLoginWhileStoreUnreadable()
{
    QVERIFY(m_env.use(0, 0));
    QTemporaryDir pins;
    // A folder where the file should be: it exists and cannot be read.
    const QString broken = pins.filePath(QStringLiteral("unreadable-pins"));
    QVERIFY(QDir().mkpath(broken + QStringLiteral("/keep")));
    KeyPinStore::setFilePath(broken);
    sim::DeviceSpec spec;
    spec.https = true;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices[0];
    const int requestsBefore = target->snapshot().apiRequests;
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString good = QStringLiteral("Camera#2024");
    modify(run, QStringLiteral("admin"), kOldPassword, good, good);
    QCOMPARE(finalStatuses(run, fleet, false), QList<int>({DevStatusPinStoreUnusable}));
    const sim::DeviceState s = target->snapshot();
    QCOMPARE(s.loginsAccepted, 0);
    QCOMPARE(s.apiRequests, requestsBefore);
    QVERIFY(s.sessions.empty());
    QCOMPARE(devicePassword(target), kOldPassword);
    QCOMPARE(passwordChanges(target), 0);
    KeyPinStore::setFilePath(QString());
    QVERIFY(QFileInfo(broken + QStringLiteral("/keep")).isDir());
}

void TestPasswordPage::wrapperLoginOverAnotherKey_data()
{
    QTest::addColumn<bool>("pinTheLoginsKey");
    // The pin is the key the device's own requests show: the check before
    // the wrapper's login passes, the login meets the other key, and the
    // session it brings back is not one the device knows.
    QTest::newRow("pinned: the key the device's requests show") << false;
    // The pin is the key the wrapper's login would meet: the device's
    // requests show another, and the check refuses before the wrapper gets
    // the password.
    QTest::newRow("pinned: the key the wrapper's login meets") << true;
}

// A device whose SDK-wrapper login is answered with another key than its
// HTTPS requests show (a man in the middle for the wrapper's logins): the new
// password is never sealed for that other side, the device keeps its
// password and the row ends failed.
void TestPasswordPage::wrapperLoginOverAnotherKey()
{
    QFETCH(bool, pinTheLoginsKey);
    QVERIFY(m_env.use(0, 0));
    QTemporaryDir pins;
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();
    sim::DeviceSpec spec;
    spec.https = true;
    spec.behaviour.wrapperLoginOtherKey = true;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1, spec), qPrintable(fleet.error));
    const sim::DevicePtr target = fleet.devices[0];
    const QByteArray mac = pintest::macOf(target);
    const QByteArray loginsKey =
        KeyPinStore::pinOfPemCertificate(QByteArray::fromStdString(target->snapshot().otherSideCertificatePem));
    QVERIFY(!loginsKey.isEmpty());
    if (pinTheLoginsKey)
        QCOMPARE(KeyPinStore::pinIfUnset(mac, loginsKey), loginsKey);
    else
        QVERIFY(pintest::probe(target));
    const QByteArray pinned = KeyPinStore::pin(mac);
    QCOMPARE(pinned == loginsKey, pinTheLoginsKey);
    const int requestsBefore = target->snapshot().apiRequests;
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString good = QStringLiteral("Camera#2024");
    modify(run, QStringLiteral("admin"), kOldPassword, good, good);
    const QList<int> statuses = finalStatuses(run, fleet, false);
    QCOMPARE(statuses.size(), 1);
    QVERIFY(statuses.first() != DevStatusSucceeded);
    if (pinTheLoginsKey)
        QCOMPARE(statuses.first(), int(DevStatusKeyMismatch));
    const sim::DeviceState s = target->snapshot();
    // The device: its password, no save, no login of the wrapper's.
    QCOMPARE(devicePassword(target), kOldPassword);
    QCOMPARE(passwordChanges(target), 0);
    QCOMPARE(s.loginsAccepted, 0);
    QVERIFY(s.apiRequests > requestsBefore || pinTheLoginsKey);
    // The other side: the wrapper's login at most, never a key to seal for
    // nor a password envelope; and none at all once the check refused.
    QCOMPARE(s.otherSideLogins, pinTheLoginsKey ? 0 : 1);
    for (const std::string& path : s.otherSidePaths)
        QCOMPARE(QString::fromStdString(path), QStringLiteral("/API/Web/Login"));
    if (pinTheLoginsKey)
        QVERIFY(s.otherSidePaths.empty());
    QCOMPARE(KeyPinStore::pin(mac), pinned);
    KeyPinStore::setFilePath(QString());
}

void TestPasswordPage::newPasswordReachesNoOutput_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("web API") << 0;
    QTest::newRow("network SDK") << 1;
}

void TestPasswordPage::newPasswordReachesNoOutput()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(-1, 1), qPrintable(fleet.error));
    PageOnFleet<ChangePassword> run(fleet.devices);

    const QString secret = QStringLiteral("Zq7#Secret9");
    QByteArray output;
    {
        OutputCapture capture;
        modify(run, QStringLiteral("admin"), kOldPassword, secret, secret);
        const QList<int> statuses = finalStatuses(run, fleet);
        output = capture.text();
        QCOMPARE(statuses, QList<int>({DevStatusSucceeded}));
    }
    QCOMPARE(devicePassword(fleet.devices[0]), secret);
    QVERIFY(!output.contains(secret.toLatin1()));
    QVERIFY(!output.contains(secret.toLatin1().toBase64()));
}

QTEST_MAIN(TestPasswordPage)
#include "tst_passwordpage.moc"
