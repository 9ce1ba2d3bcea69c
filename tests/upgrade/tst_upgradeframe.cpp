// The firmware upgrade page against the simulated fleet: its controls per
// edition, its checks and messages, the progress and results in its table
// while an upgrade runs, the outcomes of Query, Match and Default in its
// status column, and the upgrade and Default that a MAC listed at two
// addresses keeps from both devices. The fault table is tst_upgradefaults.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/HeldPool.h"
#include "../common/PinTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceColumns.h"
#include "KeyPinStore.h"
#include "LanguageTable.h"
#include "LineEdit.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "UpgradeTestSupport.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

using namespace upgradetest;

namespace {

QString text(int number)
{
    return ZNAppSetting::GetText(number);
}

template <class T>
T* child(QWidget* page, const char* name)
{
    return page->findChild<T*>(QLatin1String(name));
}

// The text in the page's status column for a device row.
QString statusCell(UpgradeFrame* page, int row)
{
    const QVector<int> titles = DeviceColumns::titles(PageUpgrade, ZNAppSetting::GetInstance()->GetCompany());
    const int column = titles.indexOf(44);
    QAbstractItemModel* model = page->tableView()->model();
    return model->index(row, column).data().toString();
}

QString cell(UpgradeFrame* page, int row, int title)
{
    const QVector<int> titles = DeviceColumns::titles(PageUpgrade, ZNAppSetting::GetInstance()->GetCompany());
    QAbstractItemModel* model = page->tableView()->model();
    return model->index(row, titles.indexOf(title)).data().toString();
}

} // namespace

class TestUpgradeFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void layoutPerEdition_data();
    void layoutPerEdition();
    void checksBeforeWork_data();
    void checksBeforeWork();
    void cancelledFileDialogEmptiesThePath();
    void upgradeShowsProgressAndResults();
    void directoryPathFailsEachDevice();
    void queryMatchAndDefaultShowTheirOutcome_data();
    void queryMatchAndDefaultShowTheirOutcome();
    void pageStaysLockedWhileWorkIsLeft_data();
    void pageStaysLockedWhileWorkIsLeft();
    void macAtTwoAddressesSendsNothing_data();
    void macAtTwoAddressesSendsNothing();

private:
    UpgradeFrame* makePage();
    void click(UpgradeFrame* page, const char* button);

    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    ToolBarFrame* m_toolBar = nullptr;
    QString m_firmware;
};

void TestUpgradeFrame::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_env.use(0, 0));
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    testsupport::initSdks();
    WorkThreadPool::instance();
    m_firmware = writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V8.1.0.sw"), 64 * 1024, "V8.1.0");
    QVERIFY(!m_firmware.isEmpty());
}

void TestUpgradeFrame::cleanupTestCase()
{
    testsupport::stopPoolAndReleaseSdks();
}

void TestUpgradeFrame::init()
{
    QVERIFY(m_env.use(0, 0));
    // The pins as the program holds them once it read the store: the GUI
    // thread answers from memory only, so every case reads the file itself
    // rather than count on an earlier case's worker having read it.
    KeyPinStore::preload();
    m_toolBar = new ToolBarFrame(nullptr);
}

void TestUpgradeFrame::cleanup()
{
    QVERIFY(faulttable::retireAll());
    delete m_toolBar;
    m_toolBar = nullptr;
}

UpgradeFrame* TestUpgradeFrame::makePage()
{
    auto* page = new UpgradeFrame(nullptr);
    page->setToolBar(m_toolBar);
    page->reloadDeviceList();
    return page;
}

void TestUpgradeFrame::click(UpgradeFrame* page, const char* button)
{
    child<QPushButton>(page, button)->click();
}

void TestUpgradeFrame::layoutPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("versionTools");
    QTest::addColumn<bool>("defaultButton");
    QTest::addColumn<QVector<int>>("hidden");
    QTest::addColumn<int>("column4");
    QTest::newRow("edition 0") << 0 << false << false << QVector<int>{7, 8} << 135;
    QTest::newRow("edition 13: query and match") << 13 << true << false << QVector<int>{} << 135;
    QTest::newRow("edition 20") << 20 << false << false << QVector<int>{8, 9} << 135;
    QTest::newRow("edition 36: restore defaults") << 36 << false << true << QVector<int>{7, 8} << 135;
    QTest::newRow("edition 45: wider column 4") << 45 << false << false << QVector<int>{7, 8} << 165;
}

void TestUpgradeFrame::layoutPerEdition()
{
    QFETCH(int, edition);
    QFETCH(bool, versionTools);
    QFETCH(bool, defaultButton);
    QFETCH(QVector<int>, hidden);
    QFETCH(int, column4);
    QVERIFY(m_env.use(edition, 1));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2), qPrintable(fleet.error));
    faulttable::publish(fleet.devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    QAbstractItemModelTester tester(page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(page->tableView()->model()->rowCount(), 2);
    for (const char* name : {"m_pBtnQuery", "m_pBtnMatch", "m_pEditVersion", "m_pLabelVersion"})
        QCOMPARE(!child<QWidget>(page.data(), name)->isHidden(), versionTools);
    QCOMPARE(!child<QWidget>(page.data(), "m_pBtnDefault")->isHidden(), defaultButton);
    QVERIFY(!child<QWidget>(page.data(), "m_pBtnUpgrade")->isHidden());
    for (int column = 0; column < page->tableView()->model()->columnCount(); ++column)
        QCOMPARE(page->tableView()->isColumnHidden(column), hidden.contains(column));
    QCOMPARE(page->tableView()->columnWidth(4), column4);
    QCOMPARE(child<QPushButton>(page.data(), "m_pBtnUpgrade")->text(), text(11));
    QCOMPARE(child<LineEdit>(page.data(), "m_pEditUserName")->limit(), 16);
    QCOMPARE(child<LineEdit>(page.data(), "m_pEditPassword")->limit(), 16);
    QCOMPARE(child<QLineEdit>(page.data(), "m_pEditPassword")->echoMode(), QLineEdit::Password);
}

void TestUpgradeFrame::checksBeforeWork_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");       // "firmware", "directory" or a missing name
    QTest::addColumn<bool>("checkRow");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("title");
    QTest::newRow("nothing at the path, no row checked") << 0 << "m_pBtnUpgrade" << "missing.sw" << false << "vemol"
                                                         << "" << 50 << 6;
    QTest::newRow("nothing at the path") << 0 << "m_pBtnUpgrade" << "missing.sw" << true << "vemol" << "" << 50 << 6;
    QTest::newRow("directory path, no row checked") << 0 << "m_pBtnUpgrade" << "directory" << false << "vemol" << ""
                                                    << 51 << 6;
    QTest::newRow("no row checked") << 0 << "m_pBtnUpgrade" << "firmware" << false << "vemol" << "" << 51 << 6;
    QTest::newRow("empty password") << 0 << "m_pBtnUpgrade" << "firmware" << true << "" << "" << 222 << 6;
    QTest::newRow("query without a row") << 13 << "m_pBtnQuery" << "" << false << "vemol" << "" << 51 << 110;
    QTest::newRow("match with an empty version") << 13 << "m_pBtnMatch" << "" << true << "vemol" << "" << 148 << 110;
    QTest::newRow("match without a row") << 13 << "m_pBtnMatch" << "" << false << "vemol" << "V1" << 51 << 110;
    QTest::newRow("default without a row") << 36 << "m_pBtnDefault" << "" << false << "vemol" << "" << 51 << 6;
}

void TestUpgradeFrame::checksBeforeWork()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QString, path);
    QFETCH(bool, checkRow);
    QFETCH(QString, password);
    QFETCH(QString, version);
    QFETCH(int, message);
    QFETCH(int, title);
    QVERIFY(m_env.use(edition, 0));
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    if (checkRow)
        faulttable::checkAllRows(page.data());
    QString firmware = m_dir.filePath(path);
    if (path == QLatin1String("firmware"))
        firmware = m_firmware;
    else if (path == QLatin1String("directory"))
        firmware = m_dir.path();
    child<QLineEdit>(page.data(), "m_pEditFilePath")->setText(firmware);
    child<QLineEdit>(page.data(), "m_pEditPassword")->setText(password);
    child<QLineEdit>(page.data(), "m_pEditVersion")->setText(version);
    {
        faulttable::ModalCloser closer;
        click(page.data(), button.toLatin1().constData());
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 5000);
        QVERIFY2(closer.saw(text(message)), qPrintable(closer.texts().join('|')));
        QVERIFY2(closer.saw(text(title)), qPrintable(closer.texts().join('|')));
    }
    // Nothing was queued: the page and the toolbar stay usable, the rows untouched.
    QTest::qWait(200);
    QVERIFY(child<QPushButton>(page.data(), "m_pBtnUpgrade")->isEnabled());
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(!page->isPolling());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->statusOf(StatusUpgrade), -1);
        QVERIFY(!device->isBusy());
    }
}

void TestUpgradeFrame::cancelledFileDialogEmptiesThePath()
{
    QScopedPointer<UpgradeFrame> page(makePage());
    auto* path = child<QLineEdit>(page.data(), "m_pEditFilePath");
    path->setText(m_firmware);
    faulttable::ModalCloser closer;
    click(page.data(), "m_pBtnOpenFile");
    QTRY_COMPARE_WITH_TIMEOUT(closer.fileDialogTitles().size(), 1, 5000);
    QCOMPARE(closer.fileDialogTitles().first(), text(53));
    QVERIFY(path->text().isEmpty());
}

void TestUpgradeFrame::upgradeShowsProgressAndResults()
{
    // Three devices, one of them over HTTPS, with a throttled upload.
    sim::DeviceSpec base;
    base.behaviour.uploadBytesPerSecond = 512 * 1024;
    base.params["upgradeOfflineMs"] = 200;
    base.software = "V8.0.0";
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 3, base), qPrintable(fleet.error));
    fleet.devices[2]->withState([](sim::DeviceState& s) { return s.https = true; });
    fleet.devices[2]->goOffline(0);   // rebinds over HTTPS
    QTRY_VERIFY_WITH_TIMEOUT(fleet.devices[2]->isOnline(), 5000);
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    const QString firmware = writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V8.2.0.sw"), 1024 * 1024, "V8.2.0");

    QScopedPointer<UpgradeFrame> page(makePage());
    QAbstractItemModelTester tester(page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    faulttable::checkAllRows(page.data());
    child<QLineEdit>(page.data(), "m_pEditFilePath")->setText(firmware);
    click(page.data(), "m_pBtnUpgrade");

    QVERIFY(!child<QPushButton>(page.data(), "m_pBtnUpgrade")->isEnabled());
    QVERIFY(!child<QLineEdit>(page.data(), "m_pEditFilePath")->isEnabled());
    QVERIFY(child<QLineEdit>(page.data(), "m_pEditUserName")->isEnabled());
    QVERIFY(m_toolBar->IsLocked());
    // Progress shows in the rows as it happens: "Upgrading: " and the percentage.
    const QRegularExpression progress(QStringLiteral("^%1(\\d+)$").arg(QRegularExpression::escape(text(27))));
    QSet<int> percentages;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && page->isPolling()) {
        for (int row = 0; row < devices.size(); ++row) {
            const QRegularExpressionMatch match = progress.match(statusCell(page.data(), row));
            if (match.hasMatch())
                percentages.insert(match.captured(1).toInt());
        }
        QTest::qWait(20);
    }
    QVERIFY2(percentages.size() >= 3, qPrintable(QStringLiteral("%1 distinct percentages").arg(percentages.size())));
    for (int percent : percentages)
        QVERIFY(percent >= 0 && percent <= 100);
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(page.data(), m_toolBar, devices, {}, {DevStatusWaiting, DevStatusUpgrading,
                                      DevStatusTokenAccepted, DevStatusSessionOpen}, 30000, &why),
             qPrintable(why));
    for (int row = 0; row < devices.size(); ++row)
        QCOMPARE(statusCell(page.data(), row), text(23));
    QVERIFY(child<QPushButton>(page.data(), "m_pBtnUpgrade")->isEnabled());
    for (const sim::DevicePtr& device : fleet.devices)
        QTRY_COMPARE_WITH_TIMEOUT(software(device), std::string("V8.2.0"), 10000);
}

void TestUpgradeFrame::directoryPathFailsEachDevice()
{
    // A directory passes the page's existence check; each device then fails
    // with "file not opened" and the page comes back.
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    faulttable::checkAllRows(page.data());
    child<QLineEdit>(page.data(), "m_pEditFilePath")->setText(m_dir.path());
    click(page.data(), "m_pBtnUpgrade");
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(page.data(), m_toolBar, devices, fleet.devices,
                                      {DevStatusWaiting, DevStatusSessionOpen}, 30000, &why),
             qPrintable(why));
    for (int row = 0; row < devices.size(); ++row)
        QCOMPARE(statusCell(page.data(), row), text(26));
}

// Query, Match and Default write their outcome into the page's own status
// column as well, instead of leaving those rows at "waiting" until the next
// reload: a row that says "waiting" after its work has ended hides the
// result (and a failure) from the installer, so the page shows the outcome.
void TestUpgradeFrame::queryMatchAndDefaultShowTheirOutcome_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<int>>("pending");    // statuses that are not the outcome yet
    QTest::newRow("query") << 13 << "m_pBtnQuery" << QVector<int>{DevStatusWaiting, DevStatusSessionOpen};
    // Match only compares; logging in is all it does on the device.
    QTest::newRow("match") << 13 << "m_pBtnMatch" << QVector<int>{DevStatusWaiting};
    QTest::newRow("default") << 36 << "m_pBtnDefault" << QVector<int>{DevStatusWaiting, DevStatusSessionOpen};
}

void TestUpgradeFrame::queryMatchAndDefaultShowTheirOutcome()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QVector<int>, pending);
    QVERIFY(m_env.use(edition, 1));
    sim::DeviceSpec base;
    base.software = "V5.5.5";
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2, base), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    faulttable::checkAllRows(page.data());
    child<QLineEdit>(page.data(), "m_pEditVersion")->setText(QStringLiteral("V5.5.5"));
    if (button == QLatin1String("m_pBtnMatch")) {
        for (DeviceInfo* device : devices)
            device->queriedVersion = QStringLiteral("V5.5.5");
    }
    click(page.data(), button.toLatin1().constData());
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(page.data(), m_toolBar, devices, fleet.devices,
                                      QSet<int>(pending.begin(), pending.end()), 30000, &why),
             qPrintable(why));
    for (int row = 0; row < devices.size(); ++row) {
        DeviceInfo* device = page->tableModel()->deviceAt(page->tableView()->model()->index(row, 0));
        // The row shows what came of it, never "waiting" for ever.
        QCOMPARE(statusCell(page.data(), row), device->statusText(StatusCurrent));
        QVERIFY(statusCell(page.data(), row) != text(19));
    }
    if (button == QLatin1String("m_pBtnQuery")) {
        for (int row = 0; row < devices.size(); ++row) {
            QCOMPARE(statusCell(page.data(), row), text(140));
            QCOMPARE(cell(page.data(), row, 142), QStringLiteral("V5.5.5"));
        }
    } else if (button == QLatin1String("m_pBtnMatch")) {
        for (int row = 0; row < devices.size(); ++row)
            QCOMPARE(cell(page.data(), row, 145), text(146));
    }
}

void TestUpgradeFrame::pageStaysLockedWhileWorkIsLeft_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("holdPool");   // every worker busy when the page queues its tasks
    QTest::newRow("upgrade queued behind a busy pool") << 0 << "m_pBtnUpgrade" << true;
    QTest::newRow("query queued behind a busy pool") << 13 << "m_pBtnQuery" << true;
    QTest::newRow("default, until every restore has ended") << 36 << "m_pBtnDefault" << false;
}

// The page and the toolbar stay locked from the click until the last
// device's job has ended: neither a task that waits for a worker nor a login
// that precedes the job lets them go early.
void TestUpgradeFrame::pageStaysLockedWhileWorkIsLeft()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(bool, holdPool);
    QVERIFY(m_env.use(edition, 1));
    sim::DeviceSpec base;
    base.behaviour.latencyMs = 200;
    base.params["upgradeOfflineMs"] = 200;
    base.params["rebootOfflineMs"] = 200;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2, base), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    faulttable::checkAllRows(page.data());
    child<QLineEdit>(page.data(), "m_pEditFilePath")->setText(m_firmware);
    QScopedPointer<HeldPool> held(holdPool ? new HeldPool : nullptr);
    if (held)
        QTRY_VERIFY_WITH_TIMEOUT(held->allHeld(), 5000);
    faulttable::ModalCloser closer;
    click(page.data(), button.toLatin1().constData());
    QVERIFY(m_toolBar->IsLocked());
    if (held) {
        // Several polls pass while every task still waits for a worker.
        QTest::qWait(2500);
        QVERIFY2(m_toolBar->IsLocked(), "unlocked with every task still queued");
        for (int row = 0; row < devices.size(); ++row)
            QCOMPARE(statusCell(page.data(), row), text(19));
        held->release();
    }
    // Whenever the page comes back, every device's work is over on the device.
    QVERIFY(QTest::qWaitFor([&] { return !m_toolBar->IsLocked(); }, 60000));
    for (const sim::DevicePtr& device : fleet.devices) {
        if (button == QLatin1String("m_pBtnUpgrade"))
            QCOMPARE(upgradeCount(device), 1);
        if (button == QLatin1String("m_pBtnDefault"))
            QCOMPARE(device->withState([](sim::DeviceState& s) { return s.params.get("resets", 0).asInt(); }), 1);
    }
    for (DeviceInfo* device : devices) {
        if (button == QLatin1String("m_pBtnUpgrade"))
            QCOMPARE(device->statusOf(StatusUpgrade), int(DevStatusUpgradeFinished));
        else
            QCOMPARE(device->status(), button == QLatin1String("m_pBtnDefault") ? int(DevStatusSucceeded)
                                                                                 : int(DevStatusQueryOk));
    }
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(page.data(), m_toolBar, devices, fleet.devices, {}, 30000, &why),
             qPrintable(why));
}

void TestUpgradeFrame::macAtTwoAddressesSendsNothing_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    // A host answered the search with the victim's MAC at its own address.
    QTest::addColumn<bool>("forged");
    QTest::newRow("upgrade, the MAC at two addresses") << 0 << "m_pBtnUpgrade" << true;
    QTest::newRow("default, the MAC at two addresses") << 36 << "m_pBtnDefault" << true;
    QTest::newRow("control: upgrade, each MAC at one address") << 0 << "m_pBtnUpgrade" << false;
    QTest::newRow("control: default, each MAC at one address") << 36 << "m_pBtnDefault" << false;
}

// The upgrade and the restore of every group renew a device's key on the
// network SDK road with no handshake of ours behind them. While the lists
// hold a MAC at two addresses (a forger claims a pinned device's MAC) which
// of them is the device cannot be told: neither is sent anything, the page
// and the toolbar come back, each row names both addresses, and the victim is
// still reached under its pin. With each MAC at one address the work goes
// out and the victim's pin takes its new key.
void TestUpgradeFrame::macAtTwoAddressesSendsNothing()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(bool, forged);
    QVERIFY(m_env.use(edition, 1));
    sim::DeviceSpec base;
    base.https = true;
    base.webPort = 443;
    base.params["upgradeOfflineMs"] = 200;
    base.params["rebootOfflineMs"] = 200;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(faulttable::FaultCount, 2, base), qPrintable(fleet.error));
    const sim::DevicePtr victim = fleet.devices[0];
    const sim::DevicePtr forger = fleet.devices[1];
    const QByteArray mac = pintest::macOf(victim);
    QVERIFY(pintest::probe(victim));
    QVERIFY(pintest::probe(forger));
    const QByteArray victimPin = KeyPinStore::pin(mac);
    QVERIFY(!victimPin.isEmpty());
    const pintest::KeyMoment keys[2] = {pintest::momentOf(victim), pintest::momentOf(forger)};
    auto resets = [](const sim::DevicePtr& device) {
        return device->withState([](sim::DeviceState& s) { return s.params.get("resets", 0).asInt(); });
    };

    QList<DeviceInfo*> devices{faulttable::deviceFrom(victim), faulttable::deviceFrom(forger)};
    if (forged) {
        devices[1]->editRecord([&mac](SearchDevRsp& r) { qstrncpy(r.szMac, mac.constData(), sizeof r.szMac); });
    }
    DeviceInfoMng::GetInstance()->replaceSearched(devices);
    QScopedPointer<UpgradeFrame> page(makePage());
    faulttable::checkAllRows(page.data());
    child<QLineEdit>(page.data(), "m_pEditFilePath")->setText(m_firmware);
    faulttable::ModalCloser closer;
    click(page.data(), button.toLatin1().constData());
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(page.data(), m_toolBar, devices, fleet.devices,
                                      {DevStatusWaiting, DevStatusUpgrading, DevStatusTokenAccepted,
                                       DevStatusSessionOpen},
                                      30000, &why),
             qPrintable(why));
    QVERIFY(closer.texts().isEmpty());
    const bool upgrade = button == QLatin1String("m_pBtnUpgrade");
    for (int row = 0; row < devices.size(); ++row) {
        DeviceInfo* device = page->tableModel()->deviceAt(page->tableView()->model()->index(row, 0));
        const QString other = device == devices[0] ? devices[1]->ipText() : devices[0]->ipText();
        if (forged)
            QCOMPARE(statusCell(page.data(), row), TextWithNote(319, device->ipText() + QStringLiteral(", ") + other));
        else
            QCOMPARE(statusCell(page.data(), row), text(upgrade ? 23 : 20));
    }
    if (forged) {
        // Give a late upgrade or restore the time to show.
        QTest::qWait(300);
        for (int i = 0; i < 2; ++i) {
            const sim::DevicePtr& device = fleet.devices[size_t(i)];
            QCOMPARE(upgradeCount(device), 0);
            QCOMPARE(resets(device), 0);
            QCOMPARE(pintest::momentOf(device).epoch, keys[i].epoch);
            QVERIFY(pintest::tlsKeyOf(device) == keys[i].key);
        }
        QVERIFY(!pintest::renewalExpected(victim));
        QVERIFY(pintest::probe(victim));
        QCOMPARE(KeyPinStore::pin(mac), victimPin);
        return;
    }
    for (const sim::DevicePtr& device : fleet.devices) {
        QCOMPARE(upgradeCount(device), upgrade ? 1 : 0);
        QCOMPARE(resets(device), upgrade ? 0 : 1);
    }
    QVERIFY(pintest::renewalExpected(victim));
    QVERIFY(pintest::waitBackWithNewKey(victim, keys[0]));
    // The next login's look at the key takes the renewal up.
    QVERIFY(pintest::lookBeforeLogin(victim));
    QVERIFY(KeyPinStore::pin(mac) != victimPin);
    QVERIFY(pintest::probe(victim));
}

QTEST_MAIN(TestUpgradeFrame)
#include "tst_upgradeframe.moc"
