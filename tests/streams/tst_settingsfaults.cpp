// The fault table of the streams page's and the on-screen display page's
// operations (stream query and set, clock set, OSD query and set) on one
// road: every device ends in a final status within the bound, the page and
// the toolbar unlock and no session is left open. The build makes one
// program per page and road (FAULT_OSD_PAGE, FAULT_ROAD).
#include <QPushButton>
#include <QtTest>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "OSDConfig.h"
#include "StreamConfigFrame.h"
#include "StreamsTestSupport.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

using namespace streamtest;

namespace {

struct Action {
    const char* name;
    const char* button;
    bool needsTemplate;   // a set of the streams page copies a device's values
};

#if FAULT_OSD_PAGE
const Action kActions[] = {{"OSD query", "m_pBtnQuery", false}, {"OSD set", "m_pBtnSet", false}};
#else
const Action kActions[] = {
    {"stream query", "m_pBtnQuery", false}, {"stream set", "m_pBtnSet", true}, {"clock set", "m_pBtnSetTime", false}};
#endif

// The network SDK has no time-outs of the program's own: its "no reply"
// devices are slow ones, kept short enough for the row to end quickly.
constexpr int kSdkNoReplyLatencyMs = 1500;
constexpr int kBoundMs = 45000;

const QSet<int> kPending = {DevStatusWaiting, DevStatusSessionOpen};

void check(DevicePageFrame* page, const QList<DeviceInfo*>& devices)
{
    CheckBoxTableModel* model = page->tableModel();
    model->setAllChecked(0);
    for (DeviceInfo* device : devices)
        model->setRowCheckState(model->index(model->rowOf(device), 0), Qt::Checked);
    model->updateHeaderCheckState();
}

} // namespace

class TestSettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    QTemporaryDir m_dir;
};

void TestSettingsFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    testsupport::useTemporarySettings(m_dir);
    testsupport::configure(0, FAULT_ROAD);
    testsupport::initSdks();
    WorkThreadPool::instance();
}

void TestSettingsFaults::cleanupTestCase()
{
    testsupport::stopPoolAndReleaseSdks();
}

void TestSettingsFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestSettingsFaults::faults_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("fault");
    for (int action = 0; action < int(sizeof kActions / sizeof kActions[0]); ++action) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(roadName(FAULT_ROAD)) + ", " + kActions[action].name + ", "
                + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << action << fault;
        }
    }
}

void TestSettingsFaults::faults()
{
    QFETCH(int, action);
    QFETCH(int, fault);
    const Action& what = kActions[action];
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    if (FAULT_ROAD == NetSdkRoad)
        fleet.noReplyLatencyMs = kSdkNoReplyLatencyMs;
    QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
    // One sound device, first in the table: the streams page's set copies
    // its values.
    std::vector<sim::DevicePtr> all{fleet.fleet->addDevice(sim::DeviceSpec())};
    all.insert(all.end(), fleet.devices.begin(), fleet.devices.end());
    const QList<DeviceInfo*> devices = faulttable::publish(all);

    ToolBarFrame toolBar;
#if FAULT_OSD_PAGE
    OSDConfig page;
#else
    StreamConfigFrame page;
#endif
    page.setToolBar(&toolBar);
    page.reloadDeviceList();
    faulttable::ModalCloser closer;
    QString why;
    if (what.needsTemplate) {
        check(&page, {devices.first()});
        page.findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, page.pollList(), all, kPending, kBoundMs, &why),
                 qPrintable(why));
        QCOMPARE(devices.first()->statusOf(page.statusKind()), int(DevStatusQueryOk));
    }
    check(&page, devices);
    page.findChild<QPushButton*>(QLatin1String(what.button))->click();
    QCOMPARE(page.pollList().size(), devices.size());
    QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, all, kPending, kBoundMs, &why), qPrintable(why));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
#if !FAULT_OSD_PAGE
    // Replies after the login that cannot be read: the rows of the stream's
    // query and set say so (the sound device's row took its values).
    if (fault == faulttable::MalformedReply && FAULT_ROAD == ApiRoad
        && QLatin1String(what.button) != QLatin1String("m_pBtnSetTime")) {
        for (DeviceInfo* device : devices.mid(1)) {
            QCOMPARE(device->statusOf(page.statusKind()), int(DevStatusReplyUnreadable));
            QCOMPARE(device->statusText(page.statusKind()), ZNAppSetting::GetText(231));
        }
    }
#endif
}

QTEST_MAIN(TestSettingsFaults)
#include "tst_settingsfaults.moc"
