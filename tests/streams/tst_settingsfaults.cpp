// The fault table of the streams page's and the on-screen display page's
// operations (stream query and set, clock set, OSD query and set) on one
// road: every device ends in a final status within the bound, the page and
// the toolbar unlock and no session is left open. CTest runs the program
// once per page and road (DCT_TEST_VARIANT, tests/common/TestVariant.h).
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "OSDConfig.h"
#include "StreamConfigFrame.h"
#include "StreamsTestSupport.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "../common/TestVariant.h"

using namespace streamtest;

namespace {

struct Action {
    const char* name;
    const char* button;
    bool needsTemplate;   // a set of the streams page copies a device's values
};

const QList<Action> kStreamActions = {
    {"stream query", "m_pBtnQuery", false}, {"stream set", "m_pBtnSet", true}, {"clock set", "m_pBtnSetTime", false}};
const QList<Action> kOsdActions = {{"OSD query", "m_pBtnQuery", false}, {"OSD set", "m_pBtnSet", false}};

// The entries CTest runs, by index: the streams page on each road, then the
// on-screen display page on each road.
const QList<QByteArray> kVariants = {"stream_api", "stream_sdk", "osd_api", "osd_sdk"};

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
    bool osdPage() const { return m_variant.index() >= 2; }
    int road() const { return m_variant.index() % 2 == 1 ? NetSdkRoad : ApiRoad; }
    const QList<Action>& actions() const;

    const TestVariant m_variant{kVariants};
    QTemporaryDir m_dir;
};

const QList<Action>& TestSettingsFaults::actions() const
{
    static const QList<Action> none;
    if (!m_variant.isValid())
        return none;
    return osdPage() ? kOsdActions : kStreamActions;
}

void TestSettingsFaults::initTestCase()
{
    QVERIFY2(m_variant.isValid(), m_variant.error().constData());
    QVERIFY(m_dir.isValid());
    testsupport::useTemporarySettings(m_dir);
    testsupport::configure(0, road());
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
    for (int action = 0; action < actions().size(); ++action) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(roadName(road())) + ", " + actions().at(action).name + ", "
                + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << action << fault;
        }
    }
}

void TestSettingsFaults::faults()
{
    QFETCH(int, action);
    QFETCH(int, fault);
    const Action& what = actions().at(action);
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    if (road() == NetSdkRoad)
        fleet.noReplyLatencyMs = kSdkNoReplyLatencyMs;
    QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
    // One sound device, first in the table: the streams page's set copies
    // its values.
    std::vector<sim::DevicePtr> all{fleet.fleet->addDevice(sim::DeviceSpec())};
    all.insert(all.end(), fleet.devices.begin(), fleet.devices.end());
    const QList<DeviceInfo*> devices = faulttable::publish(all);

    ToolBarFrame toolBar;
    std::unique_ptr<DevicePageFrame> page;
    if (osdPage())
        page = std::make_unique<OSDConfig>();
    else
        page = std::make_unique<StreamConfigFrame>();
    page->setToolBar(&toolBar);
    page->reloadDeviceList();
    faulttable::ModalCloser closer;
    QString why;
    if (what.needsTemplate) {
        check(page.get(), {devices.first()});
        page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
        QVERIFY2(faulttable::waitSoundEnd(page.get(), &toolBar, page->pollList(), all, kPending, kBoundMs, &why),
                 qPrintable(why));
        QCOMPARE(devices.first()->statusOf(page->statusKind()), int(DevStatusQueryOk));
    }
    check(page.get(), devices);
    page->findChild<QPushButton*>(QLatin1String(what.button))->click();
    QCOMPARE(page->pollList().size(), devices.size());
    QVERIFY2(faulttable::waitSoundEnd(page.get(), &toolBar, devices, all, kPending, kBoundMs, &why),
             qPrintable(why));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    // Replies after the login that cannot be read: the rows of the stream's
    // query and set say so (the sound device's row took its values).
    if (!osdPage() && fault == faulttable::MalformedReply && road() == ApiRoad
        && QLatin1String(what.button) != QLatin1String("m_pBtnSetTime")) {
        for (DeviceInfo* device : devices.mid(1)) {
            QCOMPARE(device->statusOf(page->statusKind()), int(DevStatusReplyUnreadable));
            QCOMPARE(device->statusText(page->statusKind()), ZNAppSetting::GetText(231));
        }
    }
}

QTEST_MAIN(TestSettingsFaults)
#include "tst_settingsfaults.moc"
