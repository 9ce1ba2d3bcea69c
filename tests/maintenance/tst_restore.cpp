// Restoring defaults against the fleet: the selection dialog, the restore
// page's modes per edition and protocol, what each job asks of the device on
// each road (record bytes, reset members, factory types), the replies that
// count as failures, the key pin (and the restore of every group that a MAC
// listed at two addresses keeps from both devices), and a device that really
// changes (back at its first address, waiting for its first password).
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "../common/HeldPool.h"
#include "../common/PinTestSupport.h"
#include "../device/DeviceTestSupport.h"
#include "DefaultSelection.h"
#include "JsonUtil.h"
#include "MacAddress.h"
#include "MaintenanceTestSupport.h"
#include "RecoveryDevice.h"
#include "SearchRecords.h"

Q_DECLARE_METATYPE(Json::Value)

using namespace maintenance;

namespace {

Json::Value json(const char* text)
{
    Json::Value value;
    if (!parseJson(std::string(text), &value))
        qWarning("bad JSON in the test: %s", text);
    return value;
}

QString shown(const Json::Value& value)
{
    return QString::fromStdString(writeCompactJson(value)).trimmed();
}

template <class T>
T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

const QSet<int> kPending = {DevStatusWaiting, DevStatusSessionOpen, DevStatusRestoreSent};

int sdkConnectionsOpen(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.sdkConnectionsOpen; });
}

// Told of a restore job's end (its final status is set), this page has a later
// operation open a session of its own on the device, before the job goes on
// to close the restore's session.
class LaterSessionPage : public testsupport::RecordingPage
{
public:
    explicit LaterSessionPage(int kind) : RecordingPage(kind) {}
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        if (device && device->status() == DevStatusFailed && !opened.exchange(true)) {
            device->connectDevice();
            laterHandle.store(device->sessionHandle());
        }
        RecordingPage::onDeviceTaskDone(device, done);
    }
    std::atomic<bool> opened{false};
    std::atomic<int> laterHandle{0};
};

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The selection dialog.
    void dialogGroups_data();
    void dialogGroups();
    void dialogNetworkChoice_data();
    void dialogNetworkChoice();
    void dialogConfirmWaitsForAGroup_data();
    void dialogConfirmWaitsForAGroup();
    void dialogBoxesTakeClicks_data();
    void dialogBoxesTakeClicks();
    void dialogSelectAll();
    void dialogSelectAllFollowsGroups_data();
    void dialogSelectAllFollowsGroups();
    void selectAllFollowsNetworkChoice_data();
    void selectAllFollowsNetworkChoice();
    void dialogFactoryType();
    void dialogCancelled_data();
    void dialogCancelled();

    // The jobs.
    void categoryMembers_data();
    void categoryMembers();
    void groupRecord_data();
    void groupRecord();
    void factoryTypes_data();
    void factoryTypes();
    void typesAreReadAfresh();
    void unreadableRangeLeavesNoFlags();
    void onlySuccessCounts_data();
    void onlySuccessCounts();
    void restoreAllOnEachRoad_data();
    void restoreAllOnEachRoad();
    void nextSessionAfterKeyChange_data();
    void nextSessionAfterKeyChange();
    void endClosesOnlyItsOwnSession_data();
    void endClosesOnlyItsOwnSession();
    void disconnectSessionSparesALaterOne();
    void networkResetMovesDeviceBack();

    // The page.
    void pageModes_data();
    void pageModes();
    void pageStopsSilently();
    void macAtTwoAddressesSendsNothing_data();
    void macAtTwoAddressesSendsNothing();

private:
    // Runs a task on a published device, watched by a recording page of the
    // restore kind, until the device is idle with a final status.
    int runJob(void (*task)(void*), DeviceInfo* device, testsupport::RecordingPage* page);
    RecoveryDevice* openPage();

    Environment m_env;
    ToolBarFrame* m_toolBar = nullptr;
    RecoveryDevice* m_page = nullptr;
};

void TestRestore::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
}

void TestRestore::cleanupTestCase()
{
    m_env.finish();
}

void TestRestore::init()
{
    QVERIFY(m_env.use(0, 0));
    m_toolBar = m_env.beginTest();
}

void TestRestore::cleanup()
{
    delete m_page;
    m_page = nullptr;
    m_toolBar = nullptr;
    QVERIFY(m_env.endTest());
}

int TestRestore::runJob(void (*task)(void*), DeviceInfo* device, testsupport::RecordingPage* page)
{
    device->watchIfUnset(PageRecovery, page);
    device->watchIfUnset(PageUpgrade, page);
    device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    DeviceInfo::submitTask(task, device);
    // -1: no final status within the bound.
    if (!QTest::qWaitFor([&] { return page->count() > 0 && !device->isInUse() && !kPending.contains(device->status()); },
                         20000))
        return -1;
    return device->status();
}

RecoveryDevice* TestRestore::openPage()
{
    m_page = new RecoveryDevice(nullptr);
    m_page->setToolBar(m_toolBar);
    m_page->reloadDeviceList();
    faulttable::checkAllRows(m_page);
    return m_page;
}

// ---- the dialog -------------------------------------------------------------

void TestRestore::dialogGroups_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("network SDK groups") << int(DefaultSelection::NetSdkGroups);
    QTest::newRow("device API categories") << int(DefaultSelection::HttpCategories);
    QTest::newRow("factory reset type") << int(DefaultSelection::FactoryResetType);
}

void TestRestore::dialogGroups()
{
    QFETCH(int, mode);
    DefaultSelection dialog(nullptr, mode);
    const QStringList netSdk = {"m_cAll", "m_cAdvanced", "m_cAlarm", "m_cDevice", "m_cDisplay", "m_cIntelligent",
                                "m_cNetwork", "m_cPairing", "m_cRecord", "m_cSystem"};
    const QStringList http = {"m_cHttpAll", "m_cHttpChannel", "m_cHttpRecord", "m_cHttpEvent", "m_cHttpAlarm",
                              "m_cHttpAI", "m_cHttpNetwork", "m_cHttpDevice", "m_cHttpSystem"};
    for (const QString& name : netSdk)
        QCOMPARE(dialog.findChild<QWidget*>(name)->isVisibleTo(&dialog), mode == DefaultSelection::NetSdkGroups);
    for (const QString& name : http)
        QCOMPARE(dialog.findChild<QWidget*>(name)->isVisibleTo(&dialog), mode == DefaultSelection::HttpCategories);
    QCOMPARE(child<QComboBox>(&dialog, "m_pComCloudType")->isVisibleTo(&dialog),
             mode == DefaultSelection::FactoryResetType);
    // The network choice is offered only once network is ticked.
    for (const char* name : {"m_rAll", "m_rExceptNetwork"}) {
        QVERIFY(!child<QRadioButton>(&dialog, name)->isVisibleTo(&dialog));
        QVERIFY(!child<QRadioButton>(&dialog, name)->isChecked());
    }
    QVERIFY(child<QLabel>(&dialog, "m_lTip")->isVisibleTo(&dialog));
    QCOMPARE(dialog.windowTitle(), ZNAppSetting::GetText(221));
    QCOMPARE(child<QPushButton>(&dialog, "m_bConfirm")->text(), ZNAppSetting::GetText(216));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog.isConfirmed());
}

void TestRestore::dialogNetworkChoice_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QStringList>("radios");   // clicked in this order
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("except");
    const QString sdk = QStringLiteral("m_cNetwork");
    const QString web = QStringLiteral("m_cHttpNetwork");
    QTest::newRow("groups: all") << 0 << sdk << QStringList{"m_rAll"} << true << false;
    QTest::newRow("groups: all, then except") << 0 << sdk << QStringList{"m_rAll", "m_rExceptNetwork"} << false << true;
    QTest::newRow("categories: except") << 1 << web << QStringList{"m_rExceptNetwork"} << false << true;
    QTest::newRow("categories: except, then all") << 1 << web << QStringList{"m_rExceptNetwork", "m_rAll"} << true
                                                  << false;
}

void TestRestore::dialogNetworkChoice()
{
    QFETCH(int, mode);
    QFETCH(QString, network);
    QFETCH(QStringList, radios);
    QFETCH(bool, all);
    QFETCH(bool, except);
    DefaultSelection dialog(nullptr, mode);
    QPushButton* confirm = child<QPushButton>(&dialog, "m_bConfirm");
    dialog.findChild<QCheckBox*>(network)->click();
    QVERIFY(child<QRadioButton>(&dialog, "m_rAll")->isVisibleTo(&dialog));
    QVERIFY(!child<QRadioButton>(&dialog, "m_rAll")->isChecked());
    QVERIFY(!child<QRadioButton>(&dialog, "m_rExceptNetwork")->isChecked());
    // Network without the choice between all and all but the settings cannot be confirmed.
    QVERIFY(!confirm->isEnabled());
    confirm->click();
    QVERIFY(!dialog.isConfirmed());
    for (const QString& radio : radios)
        dialog.findChild<QRadioButton*>(radio)->click();
    QCOMPARE(child<QRadioButton>(&dialog, "m_rAll")->isChecked(), all);
    QCOMPARE(child<QRadioButton>(&dialog, "m_rExceptNetwork")->isChecked(), except);
    QVERIFY(confirm->isEnabled());
    confirm->click();
    QVERIFY(dialog.isConfirmed());
    if (mode == DefaultSelection::NetSdkGroups) {
        QVERIFY(dialog.netSdkChoice(DefaultSelection::Network));
        QCOMPARE(dialog.netSdkChoice(DefaultSelection::AllNetwork), all);
        QCOMPARE(dialog.netSdkChoice(DefaultSelection::ExceptNetwork), except);
        QVERIFY(!dialog.netSdkChoice(DefaultSelection::Pairing));
    } else {
        QVERIFY(dialog.httpChoice(DefaultSelection::HttpNetwork));
        QCOMPARE(dialog.httpChoice(DefaultSelection::HttpAllNetwork), all);
        QCOMPARE(dialog.httpChoice(DefaultSelection::HttpExceptNetwork), except);
    }
    // Unticking network withdraws the choice; with no group left ticked
    // Confirm waits for one again.
    DefaultSelection again(nullptr, mode);
    again.findChild<QCheckBox*>(network)->click();
    again.findChild<QRadioButton*>(radios.first())->click();
    again.findChild<QCheckBox*>(network)->click();
    QVERIFY(!child<QRadioButton>(&again, "m_rAll")->isVisibleTo(&again));
    QVERIFY(!child<QRadioButton>(&again, radios.first().toLatin1().constData())->isChecked());
    QVERIFY(!child<QPushButton>(&again, "m_bConfirm")->isEnabled());
}

void TestRestore::dialogConfirmWaitsForAGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("group");       // a group box other than network ("": the mode has none)
    QTest::addColumn<QString>("selectAll");
    QTest::addColumn<QString>("network");
    QTest::newRow("network SDK groups") << int(DefaultSelection::NetSdkGroups) << QStringLiteral("m_cRecord")
                                        << QStringLiteral("m_cAll") << QStringLiteral("m_cNetwork");
    QTest::newRow("device API categories") << int(DefaultSelection::HttpCategories)
                                           << QStringLiteral("m_cHttpChannel") << QStringLiteral("m_cHttpAll")
                                           << QStringLiteral("m_cHttpNetwork");
    QTest::newRow("factory reset type") << int(DefaultSelection::FactoryResetType) << QString() << QString()
                                        << QString();
}

// Confirm with nothing ticked would close the dialog and restore nothing,
// without a word: it is available only once a group is ticked (a reset type
// is always chosen), and a click on it before does not close the dialog.
void TestRestore::dialogConfirmWaitsForAGroup()
{
    QFETCH(int, mode);
    QFETCH(QString, group);
    QFETCH(QString, selectAll);
    QFETCH(QString, network);
    DefaultSelection dialog(nullptr, mode);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton* confirm = child<QPushButton>(&dialog, "m_bConfirm");
    // A click on a box or circle, where the user clicks: on its indicator.
    auto clickMark = [](QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(7, button->height() / 2));
    };
    if (group.isEmpty()) {
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(dialog.isConfirmed());
        QVERIFY(!dialog.isVisible());
        return;
    }
    QVERIFY(!confirm->isEnabled());
    confirm->click();
    QVERIFY(!dialog.isConfirmed());
    QVERIFY(dialog.isVisible());

    // One group ticked and unticked again.
    auto* box = dialog.findChild<QCheckBox*>(group);
    clickMark(box);
    QVERIFY(confirm->isEnabled());
    clickMark(box);
    QVERIFY(!confirm->isEnabled());

    // The select-all box ticks every group, network among them: Confirm
    // then waits for the network choice. Keeping the network settings
    // unticks the box (selectAllFollowsNetworkChoice); ticked again it asks
    // the choice afresh, and unticking it takes every group back.
    auto* all = dialog.findChild<QCheckBox*>(selectAll);
    clickMark(all);
    QVERIFY(dialog.findChild<QCheckBox*>(network)->isChecked());
    QVERIFY(!confirm->isEnabled());
    clickMark(child<QRadioButton>(&dialog, "m_rExceptNetwork"));
    QVERIFY(confirm->isEnabled());
    QVERIFY(!all->isChecked());
    clickMark(all);
    QVERIFY(all->isChecked());
    QVERIFY(!confirm->isEnabled());
    clickMark(all);
    QVERIFY(!dialog.findChild<QCheckBox*>(network)->isChecked());
    QVERIFY(!confirm->isEnabled());

    // Ticked again by hand, a group is confirmed.
    clickMark(box);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(dialog.isConfirmed());
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.anyChosen());
}

void TestRestore::dialogBoxesTakeClicks_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("mode");
    for (int edition : {0, 34}) {
        QTest::newRow(qPrintable(QStringLiteral("edition %1, network SDK groups").arg(edition)))
            << edition << int(DefaultSelection::NetSdkGroups);
        QTest::newRow(qPrintable(QStringLiteral("edition %1, device API categories").arg(edition)))
            << edition << int(DefaultSelection::HttpCategories);
    }
}

// Every box and circle the dialog shows takes the user's click on it: the
// column of the other mode, widened for its own texts, lies over none of
// them.
void TestRestore::dialogBoxesTakeClicks()
{
    QFETCH(int, edition);
    QFETCH(int, mode);
    QVERIFY(m_env.use(edition, 0));
    DefaultSelection dialog(nullptr, mode);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QCheckBox>(&dialog, mode == DefaultSelection::NetSdkGroups ? "m_cNetwork" : "m_cHttpNetwork")->click();
    QList<QAbstractButton*> shown;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&dialog) && !qobject_cast<QPushButton*>(button))
            shown << button;
    }
    QVERIFY(shown.size() >= 10);
    // Where the user clicks each, through the window: on its box or circle.
    auto markOf = [&dialog](QAbstractButton* button) {
        return button->mapTo(&dialog, QPoint(7, button->height() / 2));
    };
    for (QAbstractButton* button : shown)
        QVERIFY2(dialog.childAt(markOf(button)) == button, qPrintable(button->objectName()));
    // The group boxes tick, the circles choose (the select-all and network
    // boxes change what else is shown: left alone here).
    for (QAbstractButton* button : shown) {
        const QString name = button->objectName();
        if (name.endsWith(QLatin1String("All")) || name.endsWith(QLatin1String("Network")))
            continue;
        const bool before = button->isChecked();
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, markOf(button));
        if (qobject_cast<QRadioButton*>(button))
            QVERIFY2(button->isChecked(), qPrintable(name));
        else
            QVERIFY2(button->isChecked() != before, qPrintable(name));
    }
}

void TestRestore::dialogSelectAll()
{
    DefaultSelection dialog(nullptr, DefaultSelection::NetSdkGroups);
    child<QCheckBox>(&dialog, "m_cAll")->click();
    for (const char* name : {"m_cAlarm", "m_cDevice", "m_cRecord", "m_cSystem", "m_cDisplay", "m_cNetwork",
                             "m_cPairing", "m_cAdvanced", "m_cIntelligent"})
        QVERIFY2(child<QCheckBox>(&dialog, name)->isChecked(), name);
    QVERIFY(child<QRadioButton>(&dialog, "m_rAll")->isVisibleTo(&dialog));
    QVERIFY(!child<QRadioButton>(&dialog, "m_rAll")->isChecked());
    // Unticking one box unticks the select-all box (dialogSelectAllFollowsGroups);
    // ticked again, all are.
    child<QCheckBox>(&dialog, "m_cPairing")->click();
    QVERIFY(!child<QCheckBox>(&dialog, "m_cAll")->isChecked());
    child<QCheckBox>(&dialog, "m_cPairing")->click();
    QVERIFY(child<QCheckBox>(&dialog, "m_cAll")->isChecked());
    child<QCheckBox>(&dialog, "m_cAll")->click();
    for (const char* name : {"m_cAlarm", "m_cNetwork", "m_cIntelligent"})
        QVERIFY2(!child<QCheckBox>(&dialog, name)->isChecked(), name);
    QVERIFY(!child<QRadioButton>(&dialog, "m_rAll")->isVisibleTo(&dialog));

    DefaultSelection web(nullptr, DefaultSelection::HttpCategories);
    child<QCheckBox>(&web, "m_cHttpAll")->click();
    child<QRadioButton>(&web, "m_rExceptNetwork")->click();
    child<QPushButton>(&web, "m_bConfirm")->click();
    QVERIFY(web.isConfirmed());
    for (int choice : {DefaultSelection::HttpChannel, DefaultSelection::HttpRecord, DefaultSelection::HttpAlarm,
                       DefaultSelection::HttpNetwork, DefaultSelection::HttpDevice, DefaultSelection::HttpSystem,
                       DefaultSelection::HttpAi, DefaultSelection::HttpEvent, DefaultSelection::HttpExceptNetwork})
        QVERIFY(web.httpChoice(choice));
    QVERIFY(!web.httpChoice(DefaultSelection::HttpAllNetwork));
}

void TestRestore::dialogSelectAllFollowsGroups_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("mode");
    for (int edition : {0, 33, 39, 53}) {
        QTest::addRow("edition %d, network SDK groups", edition) << edition << int(DefaultSelection::NetSdkGroups);
        QTest::addRow("edition %d, device API categories", edition)
            << edition << int(DefaultSelection::HttpCategories);
    }
}

// The select-all box ("All", "All, network included") never contradicts the
// groups the dialog shows: ticked while every group is ticked, unticked as
// soon as one is not, however the groups came to be so; and what is
// confirmed is what the groups show.
void TestRestore::dialogSelectAllFollowsGroups()
{
    QFETCH(int, edition);
    QFETCH(int, mode);
    QVERIFY(m_env.use(edition, 0));
    const bool netSdk = mode == DefaultSelection::NetSdkGroups;
    DefaultSelection dialog(nullptr, mode);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCheckBox* all = child<QCheckBox>(&dialog, netSdk ? "m_cAll" : "m_cHttpAll");
    QCOMPARE(all->text(), ZNAppSetting::GetText(netSdk ? 235 : 87));
    const QStringList groupNames = netSdk
        ? QStringList{"m_cDisplay", "m_cRecord", "m_cAdvanced", "m_cIntelligent", "m_cNetwork", "m_cDevice",
                      "m_cSystem", "m_cPairing", "m_cAlarm"}
        : QStringList{"m_cHttpChannel", "m_cHttpRecord", "m_cHttpEvent", "m_cHttpAlarm", "m_cHttpAI",
                      "m_cHttpNetwork", "m_cHttpDevice", "m_cHttpSystem"};
    QList<QCheckBox*> groups;
    for (const QString& name : groupNames) {
        groups << dialog.findChild<QCheckBox*>(name);
        QVERIFY2(groups.last() && groups.last()->isVisibleTo(&dialog), qPrintable(name));
    }
    // Where the user clicks: on the box, through the window.
    auto clickMark = [&dialog](QAbstractButton* button) {
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(&dialog, QPoint(7, button->height() / 2)));
    };
    auto ticked = [&groups] {
        int count = 0;
        for (QCheckBox* box : groups)
            count += box->isChecked() ? 1 : 0;
        return count;
    };

    // Every group ticked by hand: the select-all box shows it, and not before.
    for (QCheckBox* box : groups) {
        QVERIFY2(!all->isChecked(), qPrintable(box->objectName()));
        clickMark(box);
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    }
    QVERIFY(all->isChecked());

    // Each group unticked alone takes the select-all box with it; ticked
    // again, it brings it back.
    for (QCheckBox* box : groups) {
        clickMark(box);
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QVERIFY2(!all->isChecked(), qPrintable(box->objectName()));
        QCOMPARE(ticked(), groups.size() - 1);
        clickMark(box);
        QVERIFY2(all->isChecked(), qPrintable(box->objectName()));
    }

    // Unticked by the select-all box, ticked by it, then one group unticked:
    // the dialog shows one choice, and confirms what it shows.
    clickMark(all);
    QCOMPARE(ticked(), 0);
    QVERIFY(!all->isChecked());
    clickMark(all);
    QCOMPARE(ticked(), groups.size());
    QVERIFY(all->isChecked());
    QCheckBox* record = child<QCheckBox>(&dialog, netSdk ? "m_cRecord" : "m_cHttpRecord");
    clickMark(record);
    QVERIFY(!all->isChecked());
    clickMark(child<QRadioButton>(&dialog, "m_rAll"));
    // Found by its text: some editions give the buttons their style sheet's name.
    QPushButton* confirm = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == ZNAppSetting::GetText(216))
            confirm = button;
    }
    QVERIFY(confirm);
    QVERIFY(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(dialog.isConfirmed());
    if (netSdk) {
        QVERIFY(!dialog.netSdkChoice(DefaultSelection::Record));
        for (int choice : {DefaultSelection::Display, DefaultSelection::Advanced, DefaultSelection::Intelligent,
                           DefaultSelection::Network, DefaultSelection::Device, DefaultSelection::System,
                           DefaultSelection::Pairing, DefaultSelection::Alarm, DefaultSelection::AllNetwork})
            QVERIFY2(dialog.netSdkChoice(choice), qPrintable(QString::number(choice)));
    } else {
        QVERIFY(!dialog.httpChoice(DefaultSelection::HttpRecord));
        for (int choice : {DefaultSelection::HttpChannel, DefaultSelection::HttpAlarm, DefaultSelection::HttpNetwork,
                           DefaultSelection::HttpDevice, DefaultSelection::HttpSystem, DefaultSelection::HttpAi,
                           DefaultSelection::HttpEvent, DefaultSelection::HttpAllNetwork})
            QVERIFY2(dialog.httpChoice(choice), qPrintable(QString::number(choice)));
    }
}

void TestRestore::selectAllFollowsNetworkChoice_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("mode");        // the dialog the page opens
    QTest::addColumn<bool>("keep");       // the network settings kept in the end
    const int web = DefaultSelection::HttpCategories;
    const int groups = DefaultSelection::NetSdkGroups;
    QTest::newRow("edition 0, device API, network kept") << 0 << 0 << web << true;
    QTest::newRow("edition 0, device API, all after keeping") << 0 << 0 << web << false;
    QTest::newRow("edition 53, device API, network kept") << 53 << 0 << web << true;
    QTest::newRow("edition 45, categories as groups, network kept") << 45 << 1 << web << true;
    QTest::newRow("edition 45, categories as groups, all after keeping") << 45 << 1 << web << false;
    QTest::newRow("edition 12, network SDK groups, network kept") << 12 << 1 << groups << true;
    QTest::newRow("edition 34, network SDK groups, all after keeping") << 34 << 1 << groups << false;
}

// The select-all box ("All, network included" over the categories, "All"
// over the groups) never shows a choice that the network choice beside it
// contradicts: picking "Keep network settings" unticks it (every group stays
// ticked), ticking it again asks the network choice afresh, with "Keep
// network settings" cleared. What the device is sent follows what the dialog
// showed: a device a network change moved keeps its address when the
// network settings are kept, and is back at its first address when all is
// restored, network included.
void TestRestore::selectAllFollowsNetworkChoice()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, mode);
    QFETCH(bool, keep);
    QVERIFY(m_env.use(edition, protocol));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    const sim::DevicePtr moved = fleet.devices[0];
    const std::string first = moved->ip();
    const std::string elsewhere = fleet.fleet->addressPrefix() + "200.9";
    std::string error;
    QVERIFY2(moved->changeAddress(elsewhere, 0, 0, &error), error.c_str());
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    openPage();

    const bool netSdk = mode == DefaultSelection::NetSdkGroups;
    // What the dialog showed at each step: the select-all box, the two
    // network choices, how many groups were ticked, and Confirm.
    QStringList seen;
    int modeSeen = -1;
    QString selectAllText;
    // One answerer for every modal dialog (no second timer races it): the
    // selection dialog is driven, a message would be closed and kept.
    int selections = 0;
    faulttable::ModalCloser closer([&](QDialog* shown) {
        auto* dialog = qobject_cast<DefaultSelection*>(shown);
        if (!dialog)
            return;
        ++selections;
        modeSeen = dialog->mode();
        QCheckBox* all = child<QCheckBox>(dialog, netSdk ? "m_cAll" : "m_cHttpAll");
        QRadioButton* keepNetwork = child<QRadioButton>(dialog, "m_rExceptNetwork");
        QRadioButton* allNetwork = child<QRadioButton>(dialog, "m_rAll");
        QPushButton* confirm = nullptr;   // found by its text: some editions rename the buttons
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == ZNAppSetting::GetText(216))
                confirm = button;
        }
        if (!all || !confirm) {
            dialog->reject();
            return;
        }
        selectAllText = all->text();
        auto clickMark = [dialog](QAbstractButton* button) {
            QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              button->mapTo(dialog, QPoint(7, button->height() / 2)));
        };
        auto state = [&] {
            int ticked = 0;
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                if (box != all && box->isVisibleTo(dialog) && box->isChecked())
                    ++ticked;
            }
            return QStringLiteral("all %1, keep %2, all network %3, groups %4, confirm %5")
                .arg(int(all->isChecked()))
                .arg(int(keepNetwork->isChecked()))
                .arg(int(allNetwork->isChecked()))
                .arg(ticked)
                .arg(int(confirm->isEnabled()));
        };
        clickMark(all);
        seen << state();
        clickMark(keepNetwork);
        seen << state();
        if (!keep) {
            clickMark(all);
            seen << state();
            clickMark(allNetwork);
            seen << state();
        }
        QTest::mouseClick(confirm, Qt::LeftButton);
    });
    child<QPushButton>(m_page, "m_pBtnRecover")->click();
    QCOMPARE(selections, 1);
    QCOMPARE(modeSeen, mode);
    QCOMPARE(selectAllText, ZNAppSetting::GetText(netSdk ? 235 : 87));
    const int groupCount = netSdk ? 9 : 8;
    QStringList expected = {
        // Ticked: every group, and the network choice still to make.
        QStringLiteral("all 1, keep 0, all network 0, groups %1, confirm 0").arg(groupCount),
        // The network settings kept: not "all" any more; every group stays.
        QStringLiteral("all 0, keep 1, all network 0, groups %1, confirm 1").arg(groupCount),
    };
    if (!keep) {
        expected << QStringLiteral("all 1, keep 0, all network 0, groups %1, confirm 0").arg(groupCount)
                 << QStringLiteral("all 1, keep 0, all network 1, groups %1, confirm 1").arg(groupCount);
    }
    QCOMPARE(seen, expected);

    QString why;
    QVERIFY2(faulttable::waitSoundEnd(m_page, m_toolBar, devices, fleet.devices, kPending, 30000, &why),
             qPrintable(why));

    // What the device was asked for, and what it holds now.
    QCOMPARE(devices[0]->statusOf(StatusRecovery), int(DevStatusSucceeded));
    const Json::Value asked = paramValue(moved, "lastReset");
    if (asked.isMember("except_network_param")) {
        QVERIFY(asked["network"].asBool());
        QCOMPARE(asked["except_network_param"].asBool(), keep);
    } else {
        QCOMPARE(asked["network"].asInt(), keep ? 2 : 1);
    }
    QVERIFY(backOnline(moved));
    QCOMPARE(moved->ip(), keep ? elsewhere : first);
    // No message came: the one modal dialog was the selection.
    QVERIFY2(closer.count() == selections, qPrintable(closer.texts().join(QLatin1Char('|'))));
}

void TestRestore::dialogFactoryType()
{
    DefaultSelection dialog(nullptr, DefaultSelection::FactoryResetType);
    QComboBox* types = child<QComboBox>(&dialog, "m_pComCloudType");
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), ZNAppSetting::GetText(303));
    QCOMPARE(types->itemText(2), ZNAppSetting::GetText(301));
    chooseAndConfirm(&dialog, {}, 2);
    QVERIFY(dialog.isConfirmed());
    QCOMPARE(dialog.resetType(), 2);
}

void TestRestore::dialogCancelled_data()
{
    QTest::addColumn<bool>("byFrame");
    QTest::newRow("Cancel") << false;
    QTest::newRow("window closed") << true;
}

void TestRestore::dialogCancelled()
{
    QFETCH(bool, byFrame);
    DefaultSelection dialog(nullptr, DefaultSelection::NetSdkGroups);
    child<QCheckBox>(&dialog, "m_cDisplay")->click();
    if (byFrame)
        dialog.reject();
    else
        child<QPushButton>(&dialog, "m_bCancel")->click();
    QVERIFY(!dialog.isConfirmed());
    QVERIFY(!dialog.netSdkChoice(DefaultSelection::Display));
}

// ---- the jobs ------------------------------------------------------------------

void TestRestore::categoryMembers_data()
{
    // The categories: ai, alarm, channel, device, network, record, system, event, except network.
    QTest::addColumn<QString>("range");         // the device's reset range, empty: its default
    QTest::addColumn<QVector<bool>>("chosen");
    QTest::addColumn<QString>("asked");         // what the device was asked for
    QTest::newRow("network, all of it")
        << QString() << QVector<bool>{false, false, true, false, true, false, false, false, false}
        << R"({"ai":false,"alarm":false,"channel":true,"device":false,"event":false,"except_network_param":false,"network":true,"record":false,"system":false})";
    QTest::newRow("network but the settings")
        << QString() << QVector<bool>{false, false, false, false, true, false, false, false, true}
        << R"({"ai":false,"alarm":false,"channel":false,"device":false,"event":false,"except_network_param":true,"network":true,"record":false,"system":false})";
    QTest::newRow("no network")
        << QString() << QVector<bool>{true, true, false, false, false, true, true, true, false}
        << R"({"ai":true,"alarm":true,"channel":false,"device":false,"event":true,"except_network_param":true,"network":false,"record":true,"system":true})";
    QTest::newRow("device as storage")
        << R"(["channel","storage","secondary_authentication"])"
        << QVector<bool>{false, false, false, true, false, false, false, false, false}
        << R"({"channel":false,"storage":true})";
    QTest::newRow("device and storage offered")
        << R"(["device","storage"])" << QVector<bool>{false, false, false, true, false, false, false, false, false}
        << R"({"device":true})";
}

void TestRestore::categoryMembers()
{
    QFETCH(QString, range);
    QFETCH(QVector<bool>, chosen);
    QFETCH(QString, asked);
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    if (!range.isEmpty())
        setParam(fleet.devices[0], "resetRange", json(range.toLatin1().constData()));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setHttpRecoveryGroups(chosen[0], chosen[1], chosen[2], chosen[3], chosen[4], chosen[5], chosen[6],
                                  chosen[7], chosen[8]);
    testsupport::RecordingPage page(PageRecovery);
    QCOMPARE(runJob(&DeviceInfo::restoreDefaultsTask, device, &page), int(DevStatusSucceeded));
    QCOMPARE(shown(paramValue(fleet.devices[0], "lastReset")), shown(json(asked.toLatin1().constData())));
    QCOMPARE(device->statusOf(StatusRecovery), int(DevStatusSucceeded));
    QCOMPARE(page.doneCount(), 0);   // the job only refreshes the row
}

void TestRestore::groupRecord_data()
{
    // The groups: display, record, advanced, intelligent, network, device, system, except network, pairing, alarm, all.
    QTest::addColumn<QVector<bool>>("groups");
    QTest::addColumn<QString>("record");   // the record's group bytes as the device read them
    QTest::newRow("network without all or except: untouched")
        << QVector<bool>{true, false, false, false, true, false, false, false, false, false, false}
        << R"({"advanced":0,"alarm":0,"device":0,"display":1,"intelligent":0,"network":0,"pairing":0,"record":0,"system":0})";
    QTest::newRow("all network")
        << QVector<bool>{false, false, false, false, true, false, false, false, false, false, true}
        << R"({"advanced":0,"alarm":0,"device":0,"display":0,"intelligent":0,"network":1,"pairing":0,"record":0,"system":0})";
    QTest::newRow("network but the settings, pairing")
        << QVector<bool>{false, true, true, true, true, true, true, true, true, true, false}
        << R"({"advanced":1,"alarm":1,"device":1,"display":0,"intelligent":1,"network":2,"pairing":1,"record":1,"system":1})";
}

void TestRestore::groupRecord()
{
    QFETCH(QVector<bool>, groups);
    QFETCH(QString, record);
    QVERIFY(m_env.use(12, 1));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setRecoveryGroups(groups[0], groups[1], groups[2], groups[3], groups[4], groups[5], groups[6], groups[7],
                              groups[8], groups[9], groups[10]);
    testsupport::RecordingPage page(PageRecovery);
    QCOMPARE(runJob(&DeviceInfo::restoreDefaultsTask, device, &page), int(DevStatusSucceeded));
    QCOMPARE(shown(paramValue(fleet.devices[0], "lastReset")), shown(json(record.toLatin1().constData())));
    QCOMPARE(paramValue(fleet.devices[0], "pairingResets").asInt(), groups[8] ? 1 : 0);
}

void TestRestore::factoryTypes_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<int>("resetType");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("accepted");   // the device takes only what it offers
    QTest::newRow("to inactive, the later of two") << R"(["a_inactive","restore_defaults","b_inactive"])" << 0
                                                   << "b_inactive" << true;
    QTest::newRow("restore defaults") << R"(["restore_to_inactive","restore_defaults","factory_defaults"])" << 1
                                      << "restore_defaults" << true;
    QTest::newRow("factory defaults, own name") << R"(["restore_to_inactive","factory_all"])" << 2 << "factory_all"
                                                << true;
    QTest::newRow("nothing offered matches") << R"(["restore_defaults","restore_to_inactive"])" << 2
                                             << "factory_defaults" << false;
}

void TestRestore::factoryTypes()
{
    QFETCH(QString, offered);
    QFETCH(int, resetType);
    QFETCH(QString, sent);
    QFETCH(bool, accepted);
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    setParam(fleet.devices[0], "factoryTypes", json(offered.toLatin1().constData()));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setFactoryResetType(resetType);
    testsupport::RecordingPage page(PageRecovery);
    const int status = runJob(&DeviceInfo::factoryResetTask, device, &page);
    QCOMPARE(status, accepted ? int(DevStatusSucceeded) : int(DevStatusFailed));
    if (accepted)
        QCOMPARE(QString::fromStdString(paramValue(fleet.devices[0], "lastReset")["factory_type"].asString()), sent);
    else
        QVERIFY(paramValue(fleet.devices[0], "lastReset").isNull());
}

void TestRestore::typesAreReadAfresh()
{
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(50)}));
    setParam(fleet.devices[0], "factoryTypes", json(R"(["old_inactive"])"));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setFactoryResetType(0);
    testsupport::RecordingPage page(PageRecovery);
    QCOMPARE(runJob(&DeviceInfo::factoryResetTask, device, &page), int(DevStatusSucceeded));
    QVERIFY(backOnline(fleet.devices[0]));
    // The device came back with other types (a new firmware, say); its password is gone
    // with the reset to inactive, so it gets one again.
    fleet.devices[0]->withState([](sim::DeviceState& s) {
        s.activated = true;
        s.users.front().password = "vemol";
        s.params["factoryTypes"] = json(R"(["restore_defaults","new_inactive"])");
        return 0;
    });
    QCOMPARE(runJob(&DeviceInfo::factoryResetTask, device, &page), int(DevStatusSucceeded));
    QCOMPARE(device->resetTypes, (std::vector<std::string>{"restore_defaults", "new_inactive"}));
    QCOMPARE(paramValue(fleet.devices[0], "lastReset")["factory_type"].asString(), std::string("new_inactive"));
}

void TestRestore::unreadableRangeLeavesNoFlags()
{
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(50)}));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setHttpRecoveryGroups(false, false, true, false, false, false, false, false, false);
    testsupport::RecordingPage page(PageRecovery);
    QCOMPARE(runJob(&DeviceInfo::restoreDefaultsTask, device, &page), int(DevStatusSucceeded));
    QVERIFY(std::find(std::begin(device->resetRange), std::end(device->resetRange), true)
            != std::end(device->resetRange));
    QVERIFY(backOnline(fleet.devices[0]));
    fleet.devices[0]->withState([](sim::DeviceState& s) { return s.behaviour.malformedReply = true; });
    // The device answered, unreadably: the row says that, not "request
    // failed or already activated".
    QCOMPARE(runJob(&DeviceInfo::restoreDefaultsTask, device, &page), int(DevStatusReplyUnreadable));
    QCOMPARE(device->statusText(StatusRecovery), ZNAppSetting::GetText(231));
    QVERIFY(std::find(std::begin(device->resetRange), std::end(device->resetRange), true)
            == std::end(device->resetRange));
    QCOMPARE(paramValue(fleet.devices[0], "resets").asInt(), 1);
}

void TestRestore::onlySuccessCounts_data()
{
    // A reset counts as done only with HTTP 200 and "result" "success": an
    // error under 200 and a success under another status both fail.
    QTest::addColumn<int>("job");   // 0 chosen categories, 1 factory reset, 2 every category
    QTest::addColumn<QString>("knob");
    QTest::addColumn<Json::Value>("value");
    const struct {
        const char* name;
        const char* knob;
        Json::Value value;
    } kReplies[] = {
        {"error under HTTP 200", "failReset", Json::Value(true)},
        {"success under HTTP 500", "successStatus", Json::Value(500)},
    };
    for (const auto& reply : kReplies) {
        QTest::addRow("restore of chosen categories, %s", reply.name) << 0 << reply.knob << reply.value;
        QTest::addRow("factory reset, %s", reply.name) << 1 << reply.knob << reply.value;
        QTest::addRow("restore of every category after an automatic upgrade, %s", reply.name)
            << 2 << reply.knob << reply.value;
    }
}

namespace {

// The restore of every category that ends an automatic upgrade (operation
// 29), on its own: the full restore of operation 3 has no device API road.
void restoreAfterUpgradeTask(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    device->setOperation(OpAutoRestore);
    device->connectDevice();
}

} // namespace

void TestRestore::onlySuccessCounts()
{
    QFETCH(int, job);
    QFETCH(QString, knob);
    QFETCH(Json::Value, value);
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    setParam(fleet.devices[0], knob.toLatin1().constData(), value);
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setHttpRecoveryGroups(true, true, true, true, false, true, true, true, false);
    if (job == 1)
        device->setFactoryResetType(1);
    testsupport::RecordingPage page(PageRecovery);
    device->watchIfUnset(PageAutoUpgrade, &page);
    void (*const tasks[])(void*) = {&DeviceInfo::restoreDefaultsTask, &DeviceInfo::factoryResetTask,
                                    &restoreAfterUpgradeTask};
    QCOMPARE(runJob(tasks[job], device, &page), int(DevStatusFailed));
    QVERIFY(paramValue(fleet.devices[0], "resets").isNull());   // nothing was reset
    QCOMPARE(faulttable::deviceSessions(fleet.devices[0]), 0);
}

void TestRestore::restoreAllOnEachRoad_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("asked");   // empty: nothing reset
    QTest::newRow("network SDK: every group but pairing") << 1 << int(DevStatusSucceeded)
        << R"({"advanced":1,"alarm":1,"device":1,"display":1,"intelligent":1,"network":1,"pairing":0,"record":1,"system":1})";
    // The full restore goes through the network SDK only; a device reached
    // over its API is not reset at all (its network settings stay).
    QTest::newRow("device API: fails, nothing reset") << 0 << int(DevStatusFailed) << QString();
}

void TestRestore::restoreAllOnEachRoad()
{
    QFETCH(int, protocol);
    QFETCH(int, status);
    QFETCH(QString, asked);
    QVERIFY(m_env.use(0, protocol));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    const sim::DeviceState before = fleet.devices[0]->snapshot();
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    testsupport::RecordingPage page(PageUpgrade);
    QCOMPARE(runJob(&DeviceInfo::restoreAllDefaultsTask, device, &page), status);
    if (asked.isEmpty())
        QVERIFY(paramValue(fleet.devices[0], "lastReset").isNull());
    else
        QCOMPARE(shown(paramValue(fleet.devices[0], "lastReset")), shown(json(asked.toLatin1().constData())));
    QCOMPARE(fleet.devices[0]->snapshot().ip, before.ip);
    QCOMPARE(faulttable::deviceSessions(fleet.devices[0]), 0);
    // The login is no end: the device's work on the page ends with the
    // restore's own report, the only one told done.
    QTRY_VERIFY_WITH_TIMEOUT(page.doneCount() >= 1, 5000);
    QVERIFY(page.count() >= 2);
    QVERIFY(!page.reports().first().done);
    QCOMPARE(page.reports().last().status, status);
    QVERIFY(page.reports().last().done);
    QCOMPARE(page.doneCount(), 1);
}

void TestRestore::endClosesOnlyItsOwnSession_data()
{
    QTest::addColumn<void*>("task");
    QTest::addColumn<int>("pageKind");   // the first page the job reports to
    QTest::newRow("restore of the chosen groups")
        << reinterpret_cast<void*>(&DeviceInfo::restoreDefaultsTask) << int(PageRecovery);
    QTest::newRow("restore of every group")
        << reinterpret_cast<void*>(&DeviceInfo::restoreAllDefaultsTask) << int(PageUpgrade);
}

// The restore job's end closes the session it ran on, never one that a
// later operation opened on the same device while the job ran: the device
// still holds that session afterwards.
void TestRestore::endClosesOnlyItsOwnSession()
{
    QFETCH(void*, task);
    QFETCH(int, pageKind);
    QVERIFY(m_env.use(0, 1));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    const sim::DevicePtr simDevice = fleet.devices[0];
    // Refused: an accepted restore restarts the device, which would end
    // every session on its own.
    setParam(simDevice, "failReset", true);
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    device->setRecoveryGroups(true, false, false, false, false, false, false, false, false, false, false);
    LaterSessionPage page(pageKind);
    device->watchIfUnset(pageKind, &page);
    WorkThreadPool* pool = WorkThreadPool::instance();

    DeviceInfo::submitTask(reinterpret_cast<void (*)(void*)>(task), device);
    // The restore's session opens; its result waits for the GUI thread until
    // every worker is held, so the job it queues waits too.
    QVERIFY(waitHoldingEvents([&] {
        return sdkConnectionsOpen(simDevice) == 1 && pool->idleWorkerCount() == pool->threadCount();
    }, 15000));
    {
        HeldPool held;
        QVERIFY(waitHoldingEvents([&] { return held.allHeld(); }, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(device->status(), int(DevStatusSessionOpen), 10000);
        QCOMPARE(page.opened.load(), false);
        // From here on the later session's own result stays queued: what
        // closes it before the check can only be the restore's end.
        held.release();
        QVERIFY(waitHoldingEvents([&] {
            return page.opened.load() && pool->idleWorkerCount() == pool->threadCount();
        }, 15000));
    }
    QCOMPARE(device->status(), int(DevStatusFailed));
    QVERIFY(page.laterHandle.load() != 0);
    // The device still has the later connection open (the restore's own
    // went when the later one started), and the program still holds it.
    QCOMPARE(sdkConnectionsOpen(simDevice), 1);
    QCOMPARE(device->sessionHandle(), page.laterHandle.load());

    // The later operation runs and ends its own session.
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(sdkConnectionsOpen(simDevice), 0, 10000);
}

// The close that a job's end uses spares a session that a later operation
// opened on the same device in the meantime.
void TestRestore::disconnectSessionSparesALaterOne()
{
    QVERIFY(m_env.use(0, 1));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice()}));
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    device->connectDevice();
    const unsigned restoreSession = device->sessionNumber();
    QVERIFY(device->sessionHandle() != 0);
    device->connectDevice();   // a later operation's session
    const int later = device->sessionHandle();
    QVERIFY(later != 0);
    device->disconnectSession(restoreSession);
    QCOMPARE(device->sessionHandle(), later);
    device->disconnectSession(device->sessionNumber());
    QCOMPARE(device->sessionHandle(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!device->isInUse(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(faulttable::deviceSessions(fleet.devices[0]), 0, 10000);
}

void TestRestore::nextSessionAfterKeyChange_data()
{
    QTest::addColumn<int>("job");     // 0 every group, 1 factory reset, 2 refused restore, 3 none
    QTest::addColumn<bool>("renews");
    QTest::newRow("restore of every group") << 0 << true;
    QTest::newRow("factory reset") << 1 << true;
    QTest::newRow("refused restore") << 2 << false;
    QTest::newRow("a key change the program did not cause") << 3 << true;
}

void TestRestore::nextSessionAfterKeyChange()
{
    QFETCH(int, job);
    QFETCH(bool, renews);
    // Away long enough that the job's own logout finds it offline: the
    // renewal is still expected when the next session comes.
    sim::DeviceSpec spec = quickDevice(1500);
    spec.https = true;
    spec.webPort = 443;
    TestFleet fleet;
    QVERIFY(fleet.start({spec}));
    const sim::DevicePtr simDevice = fleet.devices[0];
    if (job == 2)
        setParam(simDevice, "failReset", true);
    DeviceInfo* device = faulttable::publish(fleet.devices)[0];
    const QByteArray mac = pintest::macOf(simDevice);
    KeyPinStore::forget(mac);
    QVERIFY(pintest::probe(simDevice));
    const QByteArray oldPin = KeyPinStore::pin(mac);
    QVERIFY(!oldPin.isEmpty());
    const pintest::KeyMoment oldKey = pintest::momentOf(simDevice);

    testsupport::RecordingPage page(PageRecovery);
    if (job == 3) {
        QVERIFY(pintest::changeKeyBehindTheProgram(simDevice));
    } else {
        device->setFactoryResetType(2);
        if (job != 1)
            pintest::chooseEveryCategory(device);
        const int status = runJob(job == 1 ? &DeviceInfo::factoryResetTask : &DeviceInfo::restoreDefaultsTask,
                                  device, &page);
        QCOMPARE(status, job == 2 ? int(DevStatusFailed) : int(DevStatusSucceeded));
        // The request went out whole: whatever the reply, a renewal is
        // expected from the moment the device counts as done.
        QVERIFY(pintest::renewalExpected(simDevice));
        if (renews)
            QVERIFY(pintest::waitBackWithNewKey(simDevice, oldKey));
        else
            QCOMPARE(pintest::tlsKeyOf(simDevice), oldKey.key);
    }
    QVERIFY(pintest::waitListening(simDevice));

    // The next session: a restore of every group again (the same page
    // watches the device: a watcher is never replaced).
    const int loginsBefore = simDevice->snapshot().loginsAccepted;
    auto nextSession = [&] {
        const int reportsBefore = page.count();
        device->setStatus(DevStatusNone);
        pintest::chooseEveryCategory(device);
        DeviceInfo::submitTask(&DeviceInfo::restoreDefaultsTask, device);
        if (!QTest::qWaitFor([&] { return page.count() > reportsBefore && !device->isInUse()
                                          && device->status() != DevStatusNone
                                          && !kPending.contains(device->status()); },
                             20000))
            return -1;
        return device->status();
    };
    device->watchIfUnset(PageRecovery, &page);
    device->watchIfUnset(PageUpgrade, &page);
    device->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                               QString(), QString(), 0, 0, 0, 0);
    if (job == 3) {
        // Nothing of the program made the device renew its key: the login is
        // refused before the wrapper gets the password, the status is a
        // failure and the diagnostic names the device.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(QString::fromLatin1(canonicalMac(mac)))));
        QCOMPARE(nextSession(), int(DevStatusKeyMismatch));
        QCOMPARE(simDevice->snapshot().loginsAccepted, loginsBefore);
        QCOMPARE(KeyPinStore::pin(mac), oldPin);
        return;
    }
    QCOMPARE(nextSession(), job == 2 ? int(DevStatusFailed) : int(DevStatusSucceeded));
    QCOMPARE(simDevice->snapshot().loginsAccepted, loginsBefore + 1);
    const QByteArray newPin = KeyPinStore::pin(mac);
    QCOMPARE(newPin != oldPin, renews);
}

void TestRestore::networkResetMovesDeviceBack()
{
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(), quickDevice()}));
    const sim::DevicePtr& moved = fleet.devices[0];
    const std::string first = moved->ip();
    // A network change moved it elsewhere; the program found it there.
    const std::string elsewhere = fleet.fleet->addressPrefix() + "200.7";
    std::string error;
    QVERIFY2(moved->changeAddress(elsewhere, 0, 0, &error), error.c_str());
    QCOMPARE(moved->ip(), elsewhere);
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    // All network: back at the first address. Inactive: waits for its first password.
    devices[0]->setHttpRecoveryGroups(false, false, false, false, true, false, false, false, false);
    devices[1]->setFactoryResetType(0);
    testsupport::RecordingPage page(PageRecovery);
    QCOMPARE(runJob(&DeviceInfo::restoreDefaultsTask, devices[0], &page), int(DevStatusSucceeded));
    QCOMPARE(runJob(&DeviceInfo::factoryResetTask, devices[1], &page), int(DevStatusSucceeded));
    QVERIFY(backOnline(moved));
    QCOMPARE(moved->ip(), first);
    QVERIFY(backOnline(fleet.devices[1]));
    const sim::DeviceState state = fleet.devices[1]->snapshot();
    QVERIFY(!state.activated);
    SearchDevRsp record;
    sim::fillSearchRecord(state, &record, true);
    QCOMPARE(int(record.ucNotActivated), 1);
}

// ---- the page ------------------------------------------------------------------

void TestRestore::pageModes_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("typeItem");      // -1: the edition's own
    QTest::addColumn<int>("dialogMode");    // -1: no dialog
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<int>("message");       // 0: none
    QTest::addColumn<QString>("asked");     // what the device was asked for
    QTest::newRow("device API, categories") << 0 << 0 << -1 << 1 << QStringList{"m_cHttpRecord"} << 0
        << R"({"ai":false,"alarm":false,"channel":false,"device":false,"event":false,"except_network_param":true,"network":false,"record":true,"system":false})";
    // Categories mapped onto groups: channel is display, AI is intelligent,
    // and the pairing group is always restored on this road.
    QTest::newRow("edition 45, categories as groups, pairing set") << 45 << 1 << -1 << 1
        << QStringList{"m_cHttpChannel", "m_cHttpAI"} << 0
        << R"({"advanced":0,"alarm":0,"device":0,"display":1,"intelligent":1,"network":0,"pairing":1,"record":0,"system":0})";
    QTest::newRow("edition 0, categories as groups, event is advanced") << 0 << 1 << 0 << 1
        << QStringList{"m_cHttpEvent"} << 0
        << R"({"advanced":1,"alarm":0,"device":0,"display":0,"intelligent":0,"network":0,"pairing":1,"record":0,"system":0})";
    QTest::newRow("network SDK groups") << 12 << 1 << -1 << 0 << QStringList{"m_cPairing", "m_cSystem"} << 0
        << R"({"advanced":0,"alarm":0,"device":0,"display":0,"intelligent":0,"network":0,"pairing":1,"record":0,"system":1})";
    QTest::newRow("edition 40 restores without asking") << 40 << 1 << -1 << -1 << QStringList() << 0
        << R"({"advanced":1,"alarm":1,"device":1,"display":1,"intelligent":1,"network":1,"pairing":1,"record":1,"system":1})";
    QTest::newRow("factory reset by type") << 0 << 0 << 1 << 2 << QStringList() << 0
        << R"({"factory_type":"restore_to_inactive"})";
    QTest::newRow("edition 57: a reset type needs the device API") << 57 << 1 << -1 << -1 << QStringList() << 261
                                                                    << QString();
    QTest::newRow("edition 57, by groups") << 57 << 1 << 0 << 0 << QStringList{"m_cDisplay"} << 0
        << R"({"advanced":0,"alarm":0,"device":0,"display":1,"intelligent":0,"network":0,"pairing":0,"record":0,"system":0})";
}

void TestRestore::pageModes()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, typeItem);
    QFETCH(int, dialogMode);
    QFETCH(QStringList, ticks);
    QFETCH(int, message);
    QFETCH(QString, asked);
    QVERIFY(m_env.use(edition, protocol));
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(), quickDevice(), quickDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    openPage();
    if (typeItem >= 0)
        child<QComboBox>(m_page, "m_pComDevType")->setCurrentIndex(typeItem);
    if (message) {
        // The protocol check comes before the credentials' one.
        child<QLineEdit>(m_page, "m_pEditPassword")->clear();
    }
    int modeSeen = -1;
    DialogDriver<DefaultSelection> driver([&](DefaultSelection* dialog) {
        modeSeen = dialog->mode();
        chooseAndConfirm(dialog, ticks);
    });
    faulttable::ModalCloser closer;
    child<QPushButton>(m_page, "m_pBtnRecover")->click();
    if (message) {
        QTRY_COMPARE_WITH_TIMEOUT(closer.texts().size(), 1, 5000);
        QVERIFY(closer.saw(ZNAppSetting::GetText(message)));
        QCOMPARE(driver.shown(), 0);
        QVERIFY(!m_toolBar->IsLocked());
        return;
    }
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(m_page, m_toolBar, devices, fleet.devices, kPending, 30000, &why),
             qPrintable(why));
    QCOMPARE(driver.shown(), dialogMode < 0 ? 0 : 1);
    QCOMPARE(modeSeen, dialogMode);
    for (size_t i = 0; i < devices.size(); ++i) {
        QCOMPARE(devices[int(i)]->statusOf(StatusRecovery), int(DevStatusSucceeded));
        QCOMPARE(shown(paramValue(fleet.devices[i], "lastReset")), shown(json(asked.toLatin1().constData())));
    }
    QVERIFY(closer.texts().isEmpty());
}

void TestRestore::pageStopsSilently()
{
    TestFleet fleet;
    QVERIFY(fleet.start({quickDevice(), quickDevice()}));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    openPage();
    QPushButton* restore = child<QPushButton>(m_page, "m_pBtnRecover");
    for (bool confirm : {false, true}) {
        // Cancelled, or Confirm tried with nothing chosen (it is not
        // available, the dialog stays) and then cancelled: no message,
        // nothing queued.
        DialogDriver<DefaultSelection> driver([confirm](DefaultSelection* dialog) {
            if (confirm) {
                child<QPushButton>(dialog, "m_bConfirm")->click();
                QVERIFY(dialog->isVisible());
                QVERIFY(!dialog->isConfirmed());
            }
            child<QPushButton>(dialog, "m_bCancel")->click();
        });
        faulttable::ModalCloser closer;
        restore->click();
        QTRY_COMPARE_WITH_TIMEOUT(driver.shown(), 1, 5000);
        QTest::qWait(50);
        QVERIFY(closer.texts().isEmpty());
    }
    QVERIFY(restore->isEnabled());
    QVERIFY(!m_toolBar->IsLocked());
    QCOMPARE(m_page->workingList().size(), 2);
    for (DeviceInfo* device : devices)
        QCOMPARE(device->statusOf(StatusRecovery), -1);
}

void TestRestore::macAtTwoAddressesSendsNothing_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("ticks");   // the dialog's choice (edition 40 asks nothing: every group)
    // A host answered the search with the victim's MAC at its own address.
    QTest::addColumn<bool>("forged");
    QTest::addColumn<bool>("renewsKey");      // the restore chosen renews a device's key
    QTest::newRow("every group without asking, the MAC at two addresses") << 40 << QStringList() << true << true;
    QTest::newRow("every group chosen, the MAC at two addresses")
        << 12 << QStringList{"m_cAll", "m_rAll"} << true << true;
    QTest::newRow("one group, the MAC at two addresses") << 12 << QStringList{"m_cDisplay"} << true << false;
    QTest::newRow("control: every group, each MAC at one address") << 40 << QStringList() << false << true;
}

// On the network SDK road the restore of every group renews a device's key
// with no handshake of ours behind it. While the lists hold a MAC at two
// addresses (a forger claims a pinned device's MAC) which of them is the
// device cannot be told: neither is sent any restore (nor its login), the
// page and the toolbar come back, each row names both addresses, and the
// victim is still reached under its pin. A MAC at one address is restored as
// before (and then the victim's pin takes its new key).
void TestRestore::macAtTwoAddressesSendsNothing()
{
    QFETCH(int, edition);
    QFETCH(QStringList, ticks);
    QFETCH(bool, forged);
    QFETCH(bool, renewsKey);
    QVERIFY(m_env.use(edition, 1));
    sim::DeviceSpec spec = quickDevice(200);
    spec.https = true;
    spec.webPort = 443;
    TestFleet fleet;
    QVERIFY(fleet.start({spec, spec}));
    const sim::DevicePtr victim = fleet.devices[0];
    const sim::DevicePtr forger = fleet.devices[1];
    const QByteArray mac = pintest::macOf(victim);
    KeyPinStore::forget(mac);
    KeyPinStore::forget(pintest::macOf(forger));
    QVERIFY(pintest::probe(victim));
    QVERIFY(pintest::probe(forger));
    const QByteArray victimPin = KeyPinStore::pin(mac);
    QVERIFY(!victimPin.isEmpty());
    const pintest::KeyMoment keys[2] = {pintest::momentOf(victim), pintest::momentOf(forger)};
    auto resets = [](const sim::DevicePtr& device) { return paramValue(device, "resets").asInt(); };

    const QList<DeviceInfo*> devices{faulttable::deviceFrom(victim), faulttable::deviceFrom(forger)};
    if (forged) {
        devices[1]->editRecord([&mac](SearchDevRsp& r) { qstrncpy(r.szMac, mac.constData(), sizeof r.szMac); });
    }
    DeviceInfoMng::GetInstance()->replaceSearched(devices);
    auto contacts = [](const sim::DevicePtr& device) {
        return device->withState([](sim::DeviceState& s) { return s.contacts; });
    };
    const int contactsBefore[2] = {contacts(victim), contacts(forger)};
    openPage();
    DialogDriver<DefaultSelection> driver([&](DefaultSelection* dialog) { chooseAndConfirm(dialog, ticks); });
    faulttable::ModalCloser closer;
    child<QPushButton>(m_page, "m_pBtnRecover")->click();
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(m_page, m_toolBar, devices, fleet.devices, kPending, 30000, &why),
             qPrintable(why));
    QVERIFY(closer.texts().isEmpty());
    const bool doubt = forged;
    for (DeviceInfo* device : devices) {
        const QString other = device == devices[0] ? devices[1]->ipText() : devices[0]->ipText();
        if (doubt) {
            QCOMPARE(device->statusOf(StatusRecovery), int(DevStatusMacAtSeveralAddresses));
            QCOMPARE(device->statusText(m_page->statusKind()),
                     TextWithNote(319, device->ipText() + QStringLiteral(", ") + other));
        } else {
            QCOMPARE(device->statusOf(StatusRecovery), int(DevStatusSucceeded));
        }
    }
    if (doubt) {
        // Give a late restore the time to show.
        QTest::qWait(300);
        for (int i = 0; i < 2; ++i) {
            // Not even the login went out.
            QCOMPARE(contacts(fleet.devices[size_t(i)]), contactsBefore[i]);
            QCOMPARE(resets(fleet.devices[size_t(i)]), 0);
            QCOMPARE(pintest::momentOf(fleet.devices[size_t(i)]).epoch, keys[i].epoch);
            QVERIFY(pintest::tlsKeyOf(fleet.devices[size_t(i)]) == keys[i].key);
        }
        QVERIFY(!pintest::renewalExpected(victim));
        QVERIFY(pintest::probe(victim));
        QCOMPARE(KeyPinStore::pin(mac), victimPin);
        return;
    }
    for (const sim::DevicePtr& device : fleet.devices)
        QCOMPARE(resets(device), 1);
    QCOMPARE(pintest::renewalExpected(victim), renewsKey);
    if (renewsKey)
        QVERIFY(pintest::waitBackWithNewKey(victim, keys[0]));
    QVERIFY(pintest::waitListening(victim));
    // The next login's look at the key takes a renewal up.
    QVERIFY(pintest::lookBeforeLogin(victim));
    QCOMPARE(KeyPinStore::pin(mac) != victimPin, renewsKey);
    QVERIFY(pintest::probe(victim));
}

QTEST_MAIN(TestRestore)
#include "tst_restore.moc"
