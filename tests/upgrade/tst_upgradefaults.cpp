// The firmware upgrade page's fault table on one road (CTest runs the program
// once per road: DCT_TEST_VARIANT "http" or "netsdk", see
// tests/common/TestVariant.h): one row per
// fault of the fleet, plus a device that drops the connection in the middle
// of the upload, one that takes the firmware and never comes back and (network
// SDK road) one whose upgrade never reports its result. Each
// row ends with every device in a final status, the page and the toolbar
// unlocked and no session left open.

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/TestVariant.h"
#include "../pages/PagesTestEnv.h"
#include "CheckBoxTableModel.h"
#include "KeyPinStore.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "UpgradeTestSupport.h"
#include "WorkThreadPool.h"

namespace {

// The road by its protocol number: 0 HTTP, 1 the network SDK.
const QList<QByteArray> kVariants = {"http", "netsdk"};

// Rows of this operation after the fleet's own faults.
enum UpgradeFault {
    DropMidUpload = faulttable::FaultCount,   // the connection closes a quarter into the upload
    NeverBack,                                // the device takes the firmware and stays away
    NoResult,                                 // network SDK: progress to 100 %, then no result ever
};

// How long the network SDK upgrade may stay silent in the "no result" row.
constexpr int kStallTimeoutMs = 1500;

// The language text of the tables' status column title.
constexpr int kStatusTitle = 44;

} // namespace

class TestUpgradeFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    int protocol() const { return m_variant.index(); }

    const TestVariant m_variant{kVariants};
    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    QString m_firmware;
};

void TestUpgradeFaults::initTestCase()
{
    QVERIFY2(m_variant.isValid(), m_variant.error().constData());
    QVERIFY(m_dir.isValid());
    QVERIFY(m_env.use(0, protocol()));
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
    testsupport::initSdks();
    WorkThreadPool::instance();
    m_firmware = upgradetest::writeFirmware(QDir(m_dir.path()), QStringLiteral("IPC_V8.1.0.sw"), 64 * 1024, "V8.1.0");
    QVERIFY(!m_firmware.isEmpty());
}

void TestUpgradeFaults::cleanupTestCase()
{
    testsupport::stopPoolAndReleaseSdks();
}

void TestUpgradeFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestUpgradeFaults::faults_data()
{
    QTest::addColumn<int>("fault");
    if (!m_variant.isValid())
        return;
    for (int fault = 0; fault < faulttable::FaultCount; ++fault)
        QTest::newRow(faulttable::faultName(fault)) << fault;
    QTest::newRow("connection dropped mid-upload") << int(DropMidUpload);
    QTest::newRow("device never comes back") << int(NeverBack);
    if (protocol() == 1)
        QTest::newRow("result never reported") << int(NoResult);
}

void TestUpgradeFaults::faults()
{
    QFETCH(int, fault);
    faulttable::ShortTimeouts timeouts;
    DeviceInfo::setUpgradeStallTimeout(kStallTimeoutMs);
    struct StallTimeoutReset {
        ~StallTimeoutReset() { DeviceInfo::setUpgradeStallTimeout(0); }
    } stallReset;
    sim::DeviceSpec base;
    base.params["upgradeOfflineMs"] = fault == NeverBack ? -1 : 200;
    if (fault == NoResult)
        base.params["upgradeNoResult"] = true;
    if (fault == DropMidUpload)
        base.behaviour.dropUploadAfterBytes = 16 * 1024;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 3, base), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    ToolBarFrame toolBar(nullptr);
    {
        UpgradeFrame page(nullptr);
        page.setToolBar(&toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        page.findChild<QLineEdit*>(QStringLiteral("m_pEditFilePath"))->setText(m_firmware);
        faulttable::ModalCloser closer;
        page.findChild<QPushButton*>(QStringLiteral("m_pBtnUpgrade"))->click();
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices,
                                          {DevStatusWaiting, DevStatusUpgrading, DevStatusTokenAccepted,
                                           DevStatusSessionOpen},
                                          60000, &why),
                 qPrintable(why));
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
        CheckBoxTableModel* model = page.tableModel();
        const int statusColumn = model->columnTitles().indexOf(kStatusTitle);
        QVERIFY(statusColumn >= 0);
        for (DeviceInfo* device : devices) {
            if (fault == DropMidUpload || fault == NoResult)
                QCOMPARE(device->statusOf(StatusUpgrade), int(DevStatusUpgradeFailed));
            if (fault == NeverBack)
                QCOMPARE(device->statusOf(StatusUpgrade), int(DevStatusUpgradeFinished));
            // A device whose replies cannot be read reads so on this page, as
            // on every other (the network SDK road reads no reply of the
            // device as JSON: the upgrade goes on there).
            if (fault == faulttable::MalformedReply && protocol() == 0) {
                const QModelIndex cell = model->index(model->rowOf(device), statusColumn);
                QCOMPARE(model->data(cell, Qt::DisplayRole).toString(), QStringLiteral("Unreadable reply"));
            }
        }
    }   // the page goes first: its lists hold the devices
    if (fault == NeverBack) {
        QTest::qWait(500);
        for (const sim::DevicePtr& device : fleet.devices)
            QVERIFY(!device->isOnline());
    }
}

QTEST_MAIN(TestUpgradeFaults)
#include "tst_upgradefaults.moc"
