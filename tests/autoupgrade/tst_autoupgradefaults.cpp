// The automatic upgrade's fault table against the fleet (HTTP road, the only
// one the page runs): one row per fault of the fleet, then the chain's own -
// a refused activation, a failed upload, a device that never comes back
// (exactly the 60 search rounds beyond the first, each taking its window,
// then "not found"), a device that comes back with its MAC in the other
// letter case and search rounds that never send their end marker. Each row ends with every device in a final status, the page
// and the whole toolbar unlocked and no session left open.

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/PageOnFleet.h"
#include "../pages/PagesTestEnv.h"
#include "AutoUpgrade.h"
#include "AutoUpgradeTestSupport.h"
#include "KeyPinStore.h"
#include "WorkThreadPool.h"

namespace {

// Rows of the chain after the fleet's own faults.
enum ChainFault {
    RefusedActivation = faulttable::FaultCount,   // the devices wait for a first password and refuse it
    FailedUpload,                                 // the upload is refused: the run ends, nothing restored
    NeverBack,                                    // the device takes the firmware and stays away
    MacInOtherCase,                               // it comes back with its MAC in lower case
    SearchNeverEnds,                              // no search round ever sends its end marker
};

// At 1/100: 100 ms before the first search, rounds of 30 ms.
constexpr double kScale = 0.01;

} // namespace

class TestAutoUpgradeFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    QString m_firmware;
};

void TestAutoUpgradeFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestConfig config;
    config.presetPassword = QStringLiteral("Preset#2024");
    QVERIFY(config.apply());
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    testsupport::initSdks();
    WorkThreadPool::instance();
    m_firmware = upgradetest::writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V9.4.0.sw"), 16 * 1024, "V9.4.0");
    QVERIFY(!m_firmware.isEmpty());
}

void TestAutoUpgradeFaults::cleanupTestCase()
{
    testsupport::stopPoolAndReleaseSdks();
}

void TestAutoUpgradeFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestAutoUpgradeFaults::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("finalStatus");   // -1: any final status
    // A device whose replies after the login cannot be read ends at the
    // upload's first request, and its row says so, as on every other page.
    for (int fault = 0; fault < faulttable::FaultCount; ++fault)
        QTest::newRow(faulttable::faultName(fault))
            << fault << (fault == faulttable::MalformedReply ? int(DevStatusReplyUnreadable) : -1);
    QTest::newRow("refused activation") << int(RefusedActivation) << -1;
    QTest::newRow("failed upload") << int(FailedUpload) << int(DevStatusUpgradeFailed);
    QTest::newRow("device never comes back") << int(NeverBack) << int(DevStatusUpgradedNotFound);
    QTest::newRow("back with its MAC in the other case") << int(MacInOtherCase) << int(DevStatusSucceeded);
    QTest::newRow("search rounds without an end marker") << int(SearchNeverEnds) << int(DevStatusSucceeded);
}

void TestAutoUpgradeFaults::faults()
{
    QFETCH(int, fault);
    QFETCH(int, finalStatus);
    faulttable::ShortTimeouts timeouts;
    autotest::ShortChain chain(kScale);
    sim::DeviceSpec base;
    autotest::applyRestart(base, {0, fault == NeverBack ? -1 : 100, fault == MacInOtherCase ? "lower" : ""});
    if (fault == FailedUpload)
        base.params["failUpgrade"] = true;
    if (fault == SearchNeverEnds)
        base.behaviour.withholdSearchEnd = true;
    if (fault == RefusedActivation) {
        base.activated = false;
        base.params["activateResult"] = "check error";
    }
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 3, base), qPrintable(fleet.error));
    faulttable::PageOnFleet<AutoUpgrade> run(fleet.devices);
    run.child<QLineEdit>("m_pEditFilePath")->setText(m_firmware);
    faulttable::ModalCloser closer;
    QElapsedTimer clock;
    clock.start();
    run.child<QPushButton>("m_pBtnUpgrade")->click();
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, fleet.devices,
                                      autotest::chainPendingStatuses(), 90000, &why),
             qPrintable(why));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
    QVERIFY(run.toolBar->isEnabled());
    for (DeviceInfo* device : run.devices) {
        if (finalStatus >= 0)
            QCOMPARE(device->statusOf(run.page->statusKind()), finalStatus);
        if (fault == NeverBack)
            QCOMPARE(device->searchRetryCount.load(), 60);
    }
    for (const sim::DevicePtr& device : fleet.devices) {
        const int upgrades = upgradetest::upgradeCount(device);
        const int resets = autotest::resetCount(device);
        switch (fault) {
        case RefusedActivation:   // the chain ends at the activation
            QVERIFY(!device->snapshot().activated);
            QCOMPARE(upgrades, 0);
            QCOMPARE(resets, 0);
            break;
        case FailedUpload:        // the device keeps its settings
            QCOMPARE(upgrades, 0);
            QCOMPARE(resets, 0);
            break;
        case NeverBack:
            QCOMPARE(upgrades, 1);
            QCOMPARE(resets, 0);
            break;
        case MacInOtherCase:
        case SearchNeverEnds:     // each round ends by its time bound
            QCOMPARE(upgrades, 1);
            QCOMPARE(resets, 1);
            break;
        default:
            break;
        }
    }
    if (fault == NeverBack) {
        // The wait, then 61 rounds of which all but the last took their window.
        const qint64 floorMs = DeviceInfo::searchTimerInterval() + 60LL * DeviceInfo::searchRoundWindow();
        QVERIFY2(clock.elapsed() >= floorMs, qPrintable(QString::number(clock.elapsed())));
    }
}

QTEST_MAIN(TestAutoUpgradeFaults)
#include "tst_autoupgradefaults.moc"
