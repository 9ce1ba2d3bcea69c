// The search page's edit group against the simulated fleet: filling from a
// clicked row, single and batch mode, a change of one device and of a
// consecutive batch on each road followed by the search that finds them at
// their new addresses, a batch that reaches the end of its subnet, a new
// address another device holds (refused, or waited for when that device is
// of the batch and moves on, with its failure kept on the devices behind it;
// also when the holder is listed only in the view not shown or in the
// point-to-point list), a new address that is a gateway's (refused), typed
// texts that are no addresses, the DHCP mode, a language or protocol switch
// (or a new search) between two changes of a batch, the ONVIF view's query
// and change, and the two arrangements of the group.
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

#include "CheckBoxHeaderView.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "../common/FaultTable.h"
#include "../device/DeviceTestSupport.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LanguageTable.h"
#include "NetworkChange.h"
#include "../pages/PagesTestEnv.h"
#include "SearchFrame.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "ZNMessageBox.h"

class TestSearchEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowClickFillsGroup();
    void headerCheckSwitchesMode();
    void singleChange_data();
    void singleChange();
    void batchChange_data();
    void batchChange();
    void batchStopsAtSubnetEnd();
    void messageShowsAMacAsTheTableDoes();
    void heldAddressIsRefused_data();
    void heldAddressIsRefused();
    void laterDevicesHeldAddressIsNamed();
    void heldAddressInAnyList_data();
    void heldAddressInAnyList();
    void gatewayAddressIsRefused_data();
    void gatewayAddressIsRefused();
    void batchShiftsInOrder_data();
    void batchShiftsInOrder();
    void failedHolderKeepsItsFollowers_data();
    void failedHolderKeepsItsFollowers();
    void textsThatAreNoAddresses_data();
    void textsThatAreNoAddresses();
    void dhcpKeepsAddress();
    void batchKeepsTypedValues_data();
    void batchKeepsTypedValues();
    void switchKeepsChoices_data();
    void switchKeepsChoices();
    void nothingToChange();
    void onvifQueryAndChange();
    void arrangement();
    void lookPerEdition_data();
    void lookPerEdition();

private:
    // takeHeld: the fleet lets a device take an address another one holds;
    // tune adjusts device i's spec.
    void startFleet(int count, int netMode = 2, bool takeHeld = false,
                    const std::function<void(int, sim::DeviceSpec*)>& tune = nullptr);
    // Nothing was locked, marked or sent: every fleet device is where it was, and reachable.
    void checkNothingSent(const std::vector<std::string>& before);
    void makePage(bool onvif = false);
    bool search();
    QModelIndex rowIndex(int row, int column = 2) const;
    void clickRow(int row);
    void checkAll(Qt::CheckState state = Qt::Checked);
    // A click on the row's box: the box flips on the press, the page hears the click.
    void toggleCheck(int row);
    // The normal view's row that shows this address; -1 when none.
    int rowOfIp(const std::string& ip) const;
    // The mode list starts on DHCP after a search; a checked header leaves it there.
    void chooseStatic();
    void setEdit(const char* name, const QString& text);
    QString editText(const char* name) const;
    // Clicks Modify (or another button) and waits until the page is back.
    bool runAndWait(const char* button, int boundMs = 30000);
    QString prefix() const { return QString::fromStdString(m_fleet->addressPrefix()); }
    // Checks every row and gives the checked devices in the table's order;
    // their addresses must follow each other (the fleet numbers them so).
    QList<DeviceInfo*> checkConsecutive(int count);

    PagesTestEnv m_env;
    sim::FleetPtr m_fleet;
    std::vector<sim::DevicePtr> m_devices;
    ToolBarFrame* m_toolBar = nullptr;
    SearchFrame* m_page = nullptr;
};

void TestSearchEdit::initTestCase()
{
    QVERIFY(m_env.use(0, 1));
    WorkThreadPool::instance();
}

void TestSearchEdit::init()
{
    QVERIFY(m_env.use(0, 1));
    SearchFrame::setSearchTimeLimit(10000);
    NetworkChange::setMultiUpdateTimeout(0);
}

void TestSearchEdit::cleanup()
{
    delete m_page;
    m_page = nullptr;
    delete m_toolBar;
    m_toolBar = nullptr;
    reopenAfterToolBar();
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    QVERIFY(faulttable::retireAll());
    if (m_fleet)
        m_fleet->stop();
    m_fleet.reset();
    m_devices.clear();
}

void TestSearchEdit::startFleet(int count, int netMode, bool takeHeld,
                                const std::function<void(int, sim::DeviceSpec*)>& tune)
{
    sim::Fleet::Options options;
    options.bindPort80 = false;
    options.ioThreads = 2;
    options.takeHeldAddresses = takeHeld;
    m_fleet = sim::Fleet::create(options);
    for (int i = 0; i < count; ++i) {
        sim::DeviceSpec spec;
        spec.netMode = netMode;
        spec.deviceName = "Camera " + std::to_string(i);
        if (tune)
            tune(i, &spec);
        m_devices.push_back(m_fleet->addDevice(spec));
    }
    std::string error;
    QVERIFY2(m_fleet->start(&error), error.c_str());
    KTNetInit();
    KTOnvifInit();
    KTOnvifSetSearchTimeout(1, 1, 1);
}

void TestSearchEdit::makePage(bool onvif)
{
    m_toolBar = new ToolBarFrame(nullptr);
    m_toolBar->protocolCombo()->setVisible(onvif);
    m_toolBar->protocolCombo()->setCurrentIndex(onvif ? 1 : 0);
    m_page = new SearchFrame(nullptr);
    m_page->setToolBar(m_toolBar);
    m_page->resize(1200, 600);
    m_page->show();
}

bool TestSearchEdit::search()
{
    QSignalSpy finished(m_page, &SearchFrame::searchFinished);
    m_page->startSearch();
    return finished.count() > 0 || finished.wait(15000);
}

QModelIndex TestSearchEdit::rowIndex(int row, int column) const
{
    const CheckBoxTableView* view = m_toolBar->IsOnvifSearchMode() ? m_page->onvifView() : m_page->normalView();
    return view->model()->index(row, column);
}

void TestSearchEdit::clickRow(int row)
{
    CheckBoxTableView* view = m_toolBar->IsOnvifSearchMode() ? m_page->onvifView() : m_page->normalView();
    const QModelIndex index = rowIndex(row);
    view->setCurrentIndex(index);
    m_page->onClickTableView(index);
}

void TestSearchEdit::checkAll(Qt::CheckState state)
{
    // As a click on the header's box does.
    m_page->normalView()->checkHeader()->setCheckState(state);
    m_page->normalView()->updateHeadCheckStateToModel(state);
}

void TestSearchEdit::toggleCheck(int row)
{
    CheckBoxTableView* view = m_page->normalView();
    CheckBoxTableModel* model = m_page->normalModel();
    const QModelIndex index = view->model()->index(row, 0);
    model->setRowCheckState(index, model->rowCheckState(index) == 2 ? 0 : 2);
    model->updateHeaderCheckState();
    view->setCurrentIndex(index);
    m_page->onClickTableView(index);
}

int TestSearchEdit::rowOfIp(const std::string& ip) const
{
    const QAbstractItemModel* shown = m_page->normalView()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const DeviceInfo* device = m_page->normalModel()->deviceAt(shown->index(row, 0));
        if (device && device->ipText().toStdString() == ip)
            return row;
    }
    return -1;
}

void TestSearchEdit::chooseStatic()
{
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
}

void TestSearchEdit::setEdit(const char* name, const QString& text)
{
    auto* edit = m_page->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY(edit);
    edit->setText(text);
}

QString TestSearchEdit::editText(const char* name) const
{
    auto* edit = m_page->findChild<QLineEdit*>(QLatin1String(name));
    return edit ? edit->text() : QStringLiteral("<none>");
}

bool TestSearchEdit::runAndWait(const char* button, int boundMs)
{
    auto* push = m_page->findChild<QPushButton*>(QLatin1String(button));
    if (!push)
        return false;
    push->click();
    QElapsedTimer timer;
    timer.start();
    // The work has ended when the page took the toolbar back and nothing is left to report.
    while (timer.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!m_toolBar->IsLocked() && m_page->workingList().isEmpty() && push->isEnabled())
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestSearchEdit::rowClickFillsGroup()
{
    startFleet(2);
    m_devices[1]->withState([](sim::DeviceState& s) {
        s.netMode = 0;
        s.dns1 = "127.0.0.53";
        return 0;
    });
    makePage();
    QVERIFY(search());
    auto* group = m_page->findChild<QFrame*>(QStringLiteral("SearchFrameBottom"));
    QVERIFY(group->isHidden());
    clickRow(0);
    QVERIFY(!group->isHidden());
    const sim::DeviceState first = m_devices[0]->snapshot();
    QCOMPARE(editText("m_pEditIP"), QString::fromStdString(first.ip));
    QCOMPARE(editText("m_pEditPort"), QString::number(first.mediaPort));
    QCOMPARE(editText("m_pEditWebPort"), QString::number(first.webPort));
    QCOMPARE(editText("m_pEditGateway"), QString::fromStdString(first.gateway));
    QCOMPARE(editText("m_pEditNetMask"), QString::fromStdString(first.mask));
    auto* label = m_page->findChild<QLabel*>(QStringLiteral("m_pLableIP"));
    QCOMPARE(label->text(), LanguageTable::GetText(32));
    auto* mode = m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"));
    QCOMPARE(mode->currentIndex(), 1);
    QVERIFY(m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->isEnabled());

    // A DHCP device: the address edits follow the mode and lock.
    clickRow(1);
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(editText("m_pEditDNS1"), QStringLiteral("127.0.0.53"));
    QVERIFY(!m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->isEnabled());
    QVERIFY(!m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditGateway"))->isEnabled());
}

void TestSearchEdit::headerCheckSwitchesMode()
{
    startFleet(3);
    makePage();
    QVERIFY(search());
    clickRow(0);
    auto* label = m_page->findChild<QLabel*>(QStringLiteral("m_pLableIP"));
    checkAll();
    QCOMPARE(label->text(), LanguageTable::GetText(45));
    QVERIFY(editText("m_pEditIP").isEmpty());
    QVERIFY(editText("m_pEditNetMask").isEmpty());
    // A click while rows are checked stays in batch mode and keeps what was typed.
    setEdit("m_pEditIP", prefix() + QStringLiteral("9.1"));
    clickRow(2);
    QCOMPARE(editText("m_pEditIP"), prefix() + QStringLiteral("9.1"));
    QCOMPARE(m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->currentIndex(), 1);
    checkAll(Qt::Unchecked);
    QCOMPARE(label->text(), LanguageTable::GetText(32));
    QVERIFY(editText("m_pEditIP").isEmpty());
}

void TestSearchEdit::singleChange_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("status");
    QTest::newRow("network SDK") << 1 << int(DevStatusSucceeded);
    QTest::newRow("SDK wrapper") << 0 << int(DevStatusMultiSuccess);
}

void TestSearchEdit::singleChange()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    startFleet(3);
    makePage();
    QVERIFY(search());
    clickRow(1);
    DeviceInfo* device = m_page->currentDevice();
    QVERIFY(device);
    const sim::DevicePtr target = m_fleet->findByIp(device->ipText().toStdString());
    QVERIFY(target);
    const std::string oldIp = target->ip();
    const QString newIp = prefix() + QStringLiteral("50.7");
    setEdit("m_pEditIP", newIp);
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    setEdit("m_pEditGateway", prefix() + QStringLiteral("0.1"));
    setEdit("m_pEditPort", QStringLiteral("9107"));
    auto* modify = m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"));
    modify->click();
    // Locked while the change runs.
    QVERIFY(m_toolBar->IsLocked());
    QVERIFY(!modify->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked() && modify->isEnabled(), 20000);
    QTEST(device->statusOf(StatusSearch), "status");
    QCOMPARE(m_page->normalView()->model()->index(1, 1).data().toString(), newIp);
    // Back from the change, the group shows the device as it is now.
    QCOMPARE(editText("m_pEditIP"), newIp);
    QCOMPARE(target->ip(), newIp.toStdString());
    QCOMPARE(target->snapshot().mediaPort, 9107);

    // The search that follows finds it there, and nothing at its old address.
    QVERIFY(search());
    QStringList ips;
    for (DeviceInfo* found : DeviceInfoMng::GetInstance()->searchedDevices())
        ips << found->ipText();
    QVERIFY2(ips.contains(newIp), qPrintable(ips.join(QLatin1Char(' '))));
    QVERIFY(!ips.contains(QString::fromStdString(oldIp)));
    QCOMPARE(ips.size(), 3);
}

void TestSearchEdit::batchChange_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("SDK wrapper") << 0;
}

void TestSearchEdit::batchChange()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    startFleet(5);
    makePage();
    QVERIFY(search());
    checkAll();
    chooseStatic();
    // Across a carry: .254, .255 of one /24 are hosts of the /16 in use.
    setEdit("m_pEditIP", prefix() + QStringLiteral("60.253"));
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    const QStringList expected = {prefix() + "60.253", prefix() + "60.254", prefix() + "60.255", prefix() + "61.0",
                                  prefix() + "61.1"};
    QStringList moved;
    for (const sim::DevicePtr& device : m_devices)
        moved << QString::fromStdString(device->ip());
    QCOMPARE(moved, expected);
    QVERIFY(search());
    QCOMPARE(DeviceInfoMng::GetInstance()->searchedDevices().size(), 5);
    for (DeviceInfo* found : DeviceInfoMng::GetInstance()->searchedDevices()) {
        QVERIFY(expected.contains(found->ipText()));
        QCOMPARE(found->netmask(), QStringLiteral("255.255.0.0"));
    }
}

void TestSearchEdit::batchStopsAtSubnetEnd()
{
    startFleet(5);
    makePage();
    QVERIFY(search());
    checkAll();
    chooseStatic();
    // A /29 from .5: only .5 and .6 are hosts; .7 is the broadcast address.
    setEdit("m_pEditIP", prefix() + QStringLiteral("70.5"));
    setEdit("m_pEditNetMask", QStringLiteral("255.255.255.248"));
    QList<DeviceInfo*> devices;
    m_page->normalModel()->checkedRows(devices);
    QCOMPARE(devices.size(), 5);
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    QVERIFY(closer.saw(LanguageTable::GetText(290)));
    for (int i = 2; i < 5; ++i) {
        QVERIFY(closer.saw(devices.at(i)->ipText()));
        QCOMPARE(devices.at(i)->statusOf(StatusSearch), -1);   // never queued
    }
    QCOMPARE(devices.at(0)->ipText(), prefix() + QStringLiteral("70.5"));
    QCOMPARE(devices.at(1)->ipText(), prefix() + QStringLiteral("70.6"));
    std::set<std::string> ips;
    for (const sim::DevicePtr& device : m_devices)
        ips.insert(device->ip());
    QVERIFY(ips.count((prefix() + QStringLiteral("70.7")).toStdString()) == 0);
    QCOMPARE(int(ips.size()), 5);
}

// A device whose answer's MAC field names no MAC (a look-alike of a MAC with
// a full-width digit) is named in a page's message as in the table: "not a
// MAC address", never as the MAC it imitates.
void TestSearchEdit::messageShowsAMacAsTheTableDoes()
{
    const QString lookAlike = QStringLiteral("02:4B:00:00:00:0") + QChar(0xFF10);
    startFleet(5, 2, false, [&](int i, sim::DeviceSpec* spec) {
        if (i == 4)
            spec->behaviour.searchClaimMac = lookAlike.toStdString();
    });
    makePage();
    QVERIFY(search());
    checkAll();
    chooseStatic();
    // Only two hosts from .5 in a /29: the other three are left unchanged
    // and the message names them.
    setEdit("m_pEditIP", prefix() + QStringLiteral("70.5"));
    setEdit("m_pEditNetMask", QStringLiteral("255.255.255.248"));
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    const QString shown = closer.texts().join(QLatin1Char('|'));
    const QString forgerIp = QString::fromStdString(m_devices[4]->ip());
    QVERIFY2(closer.saw(QStringLiteral("%1  Camera 4  (%2)").arg(forgerIp, LanguageTable::GetText(353))),
             qPrintable(shown));
    QVERIFY2(!shown.contains(lookAlike), qPrintable(shown));
}

void TestSearchEdit::heldAddressIsRefused_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<int>("holderRow");
    QTest::addColumn<bool>("holderChecked");
    QTest::newRow("one device onto another's address") << false << 2 << false;
    QTest::newRow("batch starting on an unchecked device's address") << true << 2 << false;
    // A checked holder that moves on is no clash: batchShiftsInOrder.
}

// A device that takes an address another listed device holds cuts both off
// the network: the page refuses the change and names the holder. The fleet
// lets devices take held addresses here, so only the program's own check
// stands between the click and the conflict.
void TestSearchEdit::heldAddressIsRefused()
{
    QFETCH(bool, batch);
    QFETCH(int, holderRow);
    QFETCH(bool, holderChecked);
    startFleet(3, 2, true);
    makePage();
    QVERIFY(search());
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->ip());
    CheckBoxTableModel* model = m_page->normalModel();
    const DeviceInfo* holder = model->deviceAt(rowIndex(holderRow, 0));
    QVERIFY(holder);
    clickRow(0);
    if (batch) {
        checkAll();
        if (!holderChecked) {
            model->setRowCheckState(rowIndex(holderRow, 0), Qt::Unchecked);
            model->updateHeaderCheckState();
        }
    }
    chooseStatic();
    setEdit("m_pEditIP", holder->ipText());
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    // The message holds a device's name: it is shown as plain text.
    QList<int> formats;
    closer.inspect([&](QWidget* modal) {
        if (auto* box = modal->findChild<ZNMessageBox*>())
            formats << int(box->textLabel()->textFormat());
    });
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closer.texts().isEmpty(), 5000);
    QCOMPARE(formats, QList<int>{int(Qt::PlainText)});
    // It says why: the address is taken, not that a field is invalid.
    QVERIFY(closer.saw(LanguageTable::GetText(RefusalText::AddressHeld) + QLatin1Char('\n')));
    QVERIFY(!closer.saw(LanguageTable::GetText(104)));
    QVERIFY2(closer.saw(holder->ipText() + QStringLiteral("  ") + holder->deviceNameText()),
             qPrintable(closer.texts().join(QLatin1Char('|'))));
    // Nothing was locked, marked or sent; every device is where it was, and reachable.
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(m_page->workingList().isEmpty());
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices())
        QCOMPARE(device->statusOf(StatusSearch), -1);
    QTest::qWait(200);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        QCOMPARE(m_devices[i]->ip(), before[i]);
        QVERIFY(m_devices[i]->isOnline());
    }
}

// A batch whose second device would take an address an unchecked device
// holds: the refusal names that address as the second device's new one, not
// as the start address the field shows.
void TestSearchEdit::laterDevicesHeldAddressIsNamed()
{
    startFleet(3, 2, true);
    makePage();
    QVERIFY(search());
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->ip());
    const QList<DeviceInfo*> rows = checkConsecutive(3);
    QVERIFY2(!rows.isEmpty(), "the rows' addresses do not follow each other");
    CheckBoxTableModel* model = m_page->normalModel();
    const DeviceInfo* holder = rows.at(2);
    model->setRowCheckState(rowIndex(model->rowOf(holder), 0), Qt::Unchecked);
    model->updateHeaderCheckState();
    // The first device takes the second's address (the second leaves it);
    // the second would take the unchecked third's.
    const DeviceInfo* mover = rows.at(1);
    setEdit("m_pEditIP", mover->ipText());
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closer.texts().isEmpty(), 5000);
    const QString label = m_page->findChild<QLabel*>(QStringLiteral("m_pLableIP"))->text();
    const QString shown = closer.texts().join(QLatin1Char('|'));
    QVERIFY2(closer.saw(QStringLiteral("%1\n%2  %3  (%4)  ->  %5\n%5  %6")
                            .arg(LanguageTable::GetText(RefusalText::AddressHeld), mover->ipText(),
                                 mover->deviceNameText(), mover->macAddress(), holder->ipText(),
                                 holder->deviceNameText())),
             qPrintable(shown));
    QVERIFY2(!closer.saw(label + QStringLiteral(": ") + holder->ipText()), qPrintable(shown));
    checkNothingSent(before);
}

void TestSearchEdit::checkNothingSent(const std::vector<std::string>& before)
{
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(m_page->workingList().isEmpty());
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices())
        QCOMPARE(device->statusOf(StatusSearch), -1);
    QTest::qWait(200);
    QVERIFY(m_fleet->addressConflicts().empty());
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        QCOMPARE(m_devices[i]->ip(), before[i]);
        QVERIFY(m_devices[i]->isOnline());
    }
}

void TestSearchEdit::heldAddressInAnyList_data()
{
    QTest::addColumn<bool>("pointToPoint");
    QTest::newRow("holder in the point-to-point list") << true;
    QTest::newRow("holder in the ONVIF view, not shown") << false;
}

// The holder answers ONVIF discovery alone, so the LAN search shown does not
// list it; the program still lists it elsewhere, and its address is held.
void TestSearchEdit::heldAddressInAnyList()
{
    QFETCH(bool, pointToPoint);
    startFleet(3, 2, true, [](int i, sim::DeviceSpec* spec) {
        if (i == 2)
            spec->roads = sim::RoadOnvif;
    });
    makePage();
    QVERIFY(search());
    QCOMPARE(m_page->normalModel()->rowCount(), 2);
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->ip());
    DeviceInfo* holder = faulttable::deviceFrom(m_devices.back(), true);
    std::unique_ptr<DeviceInfo> shownElsewhere;
    if (pointToPoint) {
        DeviceInfoMng::GetInstance()->setExtranet({holder});   // retired at cleanup
    } else {
        shownElsewhere.reset(holder);
        m_page->onvifModel()->appendDevices({holder});
    }
    clickRow(0);
    chooseStatic();
    setEdit("m_pEditIP", holder->ipText());
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closer.texts().isEmpty(), 5000);
    QVERIFY(closer.saw(LanguageTable::GetText(RefusalText::AddressHeld)));
    QVERIFY2(closer.saw(holder->ipText() + QStringLiteral("  ") + holder->deviceNameText()),
             qPrintable(closer.texts().join(QLatin1Char('|'))));
    checkNothingSent(before);
    if (shownElsewhere)
        m_page->onvifModel()->clearRows();
}

void TestSearchEdit::gatewayAddressIsRefused_data()
{
    // "@" stands for the fleet's prefix. The fleet's devices have gateway @100.5.
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("typed");   // the gateway taken is the typed one
    QTest::newRow("one device onto the typed gateway") << false << "@100.1" << "@100.1" << "@100.1" << true;
    QTest::newRow("batch starting on the typed gateway") << true << "@100.1" << "@100.1" << "@100.1" << true;
    QTest::newRow("batch reaching the typed gateway") << true << "@100.1" << "@100.3" << "@100.3" << true;
    QTest::newRow("one device onto its own gateway") << false << "@100.5" << "" << "@100.5" << false;
    QTest::newRow("batch reaching the devices' gateway") << true << "@100.3" << "" << "@100.5" << false;
    // The router at the devices' gateway is still there when another is typed.
    QTest::newRow("batch reaching the devices' gateway, another typed") << true << "@100.4" << "@100.1" << "@100.5"
                                                                          << false;
}

// A device on its router's address cuts the subnet off: the page refuses the
// plan, naming the gateway, before anything is sent.
void TestSearchEdit::gatewayAddressIsRefused()
{
    QFETCH(bool, batch);
    QFETCH(QString, ip);
    QFETCH(QString, gateway);
    QFETCH(QString, taken);
    QFETCH(bool, typed);
    startFleet(3, 2, true);
    // The prefix is known once the fleet runs: the search answers carry this gateway.
    const std::string own = prefix().toStdString() + "100.5";
    for (const sim::DevicePtr& device : m_devices) {
        device->withState([&](sim::DeviceState& s) {
            s.gateway = own;
            return 0;
        });
    }
    for (QString* text : {&ip, &gateway, &taken})
        text->replace(QLatin1Char('@'), prefix());
    makePage();
    QVERIFY(search());
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->ip());
    clickRow(0);
    QCOMPARE(m_page->currentDevice()->gateway(), QString::fromStdString(own));
    if (batch)
        checkAll();
    chooseStatic();
    setEdit("m_pEditIP", ip);
    setEdit("m_pEditGateway", gateway);
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closer.texts().isEmpty(), 5000);
    const QString gatewayLabel = m_page->findChild<QLabel*>(QStringLiteral("m_pLabelGateway"))->text();
    QVERIFY(closer.saw(LanguageTable::GetText(RefusalText::GatewayAddress)));
    QVERIFY2(closer.saw(gatewayLabel + QStringLiteral(": ") + taken), qPrintable(closer.texts().join(QLatin1Char('|'))));
    // A device's own gateway names that device.
    QCOMPARE(closer.saw(gatewayLabel + QStringLiteral(": ") + taken + QStringLiteral("  ")), !typed);
    // The address field holds the first device's new address; a later
    // device's is named by the device that was to take it.
    const QString ipLabel = m_page->findChild<QLabel*>(QStringLiteral("m_pLableIP"))->text();
    QVERIFY2(closer.saw(ipLabel + QStringLiteral(": ") + taken) == (taken == ip),
             qPrintable(closer.texts().join(QLatin1Char('|'))));
    QCOMPARE(closer.saw(QStringLiteral("  ->  ") + taken + QLatin1Char('\n')), taken != ip);
    checkNothingSent(before);
}

namespace {

QString describe(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line);
    return out.join(QLatin1Char('|'));
}

} // namespace

QList<DeviceInfo*> TestSearchEdit::checkConsecutive(int count)
{
    clickRow(0);
    checkAll();
    chooseStatic();
    QList<DeviceInfo*> rows;
    m_page->normalModel()->checkedRows(rows);
    if (rows.size() != count)
        return {};
    for (int i = 1; i < rows.size(); ++i) {
        if (rows.at(i)->ipText() != testsupport::addressAfter(rows.at(i - 1)->ipText(), 1))
            return {};
    }
    return rows;
}

void TestSearchEdit::batchShiftsInOrder_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("status");
    // listedTwice: the point-to-point list holds the same devices again;
    // otherWriting: its answers write each MAC another way (upper case,
    // dashes).
    QTest::addColumn<bool>("listedTwice");
    QTest::addColumn<bool>("otherWriting");
    QTest::newRow("network SDK") << 1 << int(DevStatusSucceeded) << false << false;
    QTest::newRow("SDK wrapper") << 0 << int(DevStatusMultiSuccess) << false << false;
    QTest::newRow("network SDK, also in the point-to-point list") << 1 << int(DevStatusSucceeded) << true << false;
    QTest::newRow("network SDK, also in the point-to-point list, MACs written another way")
        << 1 << int(DevStatusSucceeded) << true << true;
}

// Each device moves onto the address of the next one, the last onto a free
// address: the last has to leave first, then the one before it, and so on.
// The fleet lets a device take a held address (and records it), so only the
// program's order keeps the devices apart.
void TestSearchEdit::batchShiftsInOrder()
{
    QFETCH(int, protocol);
    QFETCH(int, status);
    QFETCH(bool, listedTwice);
    QFETCH(bool, otherWriting);
    QVERIFY(m_env.use(0, protocol));
    startFleet(4, 2, true);
    makePage();
    QVERIFY(search());
    const QList<DeviceInfo*> rows = checkConsecutive(4);
    QVERIFY2(!rows.isEmpty(), "the rows' addresses do not follow each other");
    // A device listed again holds no address of its own: it is the device
    // that moves, however its answer writes the MAC.
    if (listedTwice) {
        QList<DeviceInfo*> again;
        for (const sim::DevicePtr& device : m_devices) {
            DeviceInfo* row = faulttable::deviceFrom(device);
            if (otherWriting) {
                const QByteArray written = QByteArray::fromStdString(device->mac()).toUpper().replace(':', '-');
                row->editRecord([&written](SearchDevRsp& r) { qstrncpy(r.szMac, written.constData(), sizeof r.szMac); });
            }
            again << row;
        }
        DeviceInfoMng::GetInstance()->setExtranet(again);
    }
    // Row k takes row k+1's address; the last row the free one after.
    const QString start = rows.at(1)->ipText();
    QHash<QString, QString> planned;   // MAC -> address
    for (int i = 0; i < rows.size(); ++i)
        planned.insert(rows.at(i)->macAddress().toUpper(), testsupport::addressAfter(start, i));
    setEdit("m_pEditIP", start);
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY2(m_fleet->addressConflicts().empty(), qPrintable(describe(m_fleet->addressConflicts())));
    for (DeviceInfo* device : rows)
        QCOMPARE(device->statusOf(StatusSearch), status);
    for (const sim::DevicePtr& device : m_devices) {
        const QString mac = QString::fromStdString(device->mac()).toUpper();
        QCOMPARE(QString::fromStdString(device->ip()), planned.value(mac));
        QVERIFY(device->isOnline());
        QVERIFY2(testsupport::programLogsIn(faulttable::deviceFrom(device), editText("m_pEditUserName"),
                                            editText("m_pEditPassword")),
                 device->ip().c_str());
    }
    // A new search finds every device once, at its planned address.
    QVERIFY(search());
    QStringList found;
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices()) {
        QCOMPARE(device->ipText(), planned.value(device->macAddress().toUpper()));
        found << device->ipText();
    }
    QCOMPARE(found.size(), 4);
}

void TestSearchEdit::failedHolderKeepsItsFollowers_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("network SDK") << 1;
    QTest::newRow("SDK wrapper") << 0;
}

// The last device of a shift refuses its change: it still holds the address
// the second was to take, so the second is never moved, and nor is the first
// (the second still holds its address). Each ends as failed, naming the
// device that holds its address; no device was moved or cut off.
void TestSearchEdit::failedHolderKeepsItsFollowers()
{
    QFETCH(int, protocol);
    QVERIFY(m_env.use(0, protocol));
    startFleet(3, 2, true);
    makePage();
    QVERIFY(search());
    const QList<DeviceInfo*> rows = checkConsecutive(3);
    QVERIFY2(!rows.isEmpty(), "the rows' addresses do not follow each other");
    QStringList before;
    for (DeviceInfo* device : rows)
        before << device->ipText();
    const sim::DevicePtr last = m_fleet->findByIp(before.last().toStdString());
    QVERIFY(last);
    last->withState([](sim::DeviceState& s) {
        s.params["failNetworkChange"] = true;
        return 0;
    });
    setEdit("m_pEditIP", before.at(1));
    setEdit("m_pEditNetMask", QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY2(m_fleet->addressConflicts().empty(), qPrintable(describe(m_fleet->addressConflicts())));
    const int lastStatus = rows.last()->statusOf(StatusSearch);
    QVERIFY(lastStatus != DevStatusSucceeded && lastStatus != DevStatusMultiSuccess && lastStatus != DevStatusWaiting);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(rows.at(i)->statusOf(StatusSearch), int(DevStatusFailed));
        const DeviceInfo* holder = rows.at(i + 1);
        const QString shown = rows.at(i)->statusText(StatusSearch);
        QVERIFY2(shown.contains(holder->ipText() + QStringLiteral("  ") + holder->deviceNameText())
                     && shown.contains(holder->macAddress()),
                 qPrintable(shown));
        QVERIFY(shown.startsWith(LanguageTable::GetText(21)));
    }
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i)->ipText(), before.at(i));
        const sim::DevicePtr device = m_fleet->findByIp(before.at(i).toStdString());
        QVERIFY(device);
        QVERIFY(device->isOnline());
        QCOMPARE(QString::fromStdString(device->mac()).toUpper(), rows.at(i)->macAddress().toUpper());
    }
}

void TestSearchEdit::textsThatAreNoAddresses_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("mask");
    QTest::newRow("three parts") << false << "127.1.2" << "" << "";
    QTest::newRow("a trailing dot") << false << "127.1.2.3." << "" << "";
    QTest::newRow("gateway of five parts") << false << "" << "127.0.0.1.1" << "";
    QTest::newRow("mask that is no number") << false << "" << "" << "mask";
    QTest::newRow("mask with a hole") << false << "" << "" << "255.0.255.0";
    // No device takes the address 0.0.0.0 or a /0 mask: refused here, not
    // left to fail at the device without a hint.
    QTest::newRow("address 0.0.0.0") << false << "0.0.0.0" << "" << "";
    QTest::newRow("mask /0") << false << "" << "" << "0.0.0.0";
    // Under a /31 mask 0.0.0.0 is a host address of its subnet, so the batch
    // plan takes it and only the address check itself can refuse it.
    QTest::newRow("batch: start at 0.0.0.0") << true << "0.0.0.0" << "" << "255.255.255.254";
    QTest::newRow("batch: mask /0") << true << "@80.1" << "" << "0.0.0.0";
    QTest::newRow("batch: three parts") << true << "127.1.2" << "" << "";
    QTest::newRow("batch: start on the network address") << true << "@80.0" << "" << "255.255.255.0";
    QTest::newRow("batch: start on the broadcast address") << true << "@80.255" << "" << "255.255.255.0";
}

void TestSearchEdit::textsThatAreNoAddresses()
{
    QFETCH(bool, batch);
    QFETCH(QString, ip);
    QFETCH(QString, gateway);
    QFETCH(QString, mask);
    startFleet(3);
    makePage();
    QVERIFY(search());
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->ip());
    clickRow(0);
    if (batch)
        checkAll();
    ip.replace(QLatin1Char('@'), prefix());
    setEdit("m_pEditIP", ip);
    setEdit("m_pEditGateway", gateway);
    setEdit("m_pEditNetMask", mask);
    faulttable::ModalCloser closer;
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!closer.texts().isEmpty(), 5000);
    QVERIFY(closer.saw(LanguageTable::GetText(104)));
    // Nothing was locked, marked or sent.
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(m_page->workingList().isEmpty());
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices())
        QCOMPARE(device->statusOf(StatusSearch), -1);
    QTest::qWait(200);
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        QCOMPARE(m_devices[i]->ip(), before[i]);
}

void TestSearchEdit::dhcpKeepsAddress()
{
    startFleet(1);
    makePage();
    QVERIFY(search());
    clickRow(0);
    const std::string oldIp = m_devices.front()->ip();
    m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(0);
    // Ignored in DHCP mode: the device keeps its address and only changes its mode.
    setEdit("m_pEditIP", prefix() + QStringLiteral("90.1"));
    QVERIFY(runAndWait("m_pBtnModify"));
    QCOMPARE(m_page->currentDevice()->statusOf(StatusSearch), int(DevStatusSucceeded));
    QCOMPARE(m_devices.front()->ip(), oldIp);
    QCOMPARE(m_devices.front()->snapshot().netMode, 0);
    QCOMPARE(m_page->currentDevice()->record().nNetMode, 0);
    // Back from the change, a DHCP device's address edits stay locked.
    QVERIFY(!m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->isEnabled());
}

void TestSearchEdit::batchKeepsTypedValues_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("status");
    QTest::newRow("network SDK") << 1 << int(DevStatusSucceeded);
    QTest::newRow("device API") << 0 << int(DevStatusMultiSuccess);
}

void TestSearchEdit::batchKeepsTypedValues()
{
    QFETCH(int, protocol);
    QFETCH(int, status);
    QVERIFY(m_env.use(0, protocol));
    // Device 3 has ports of its own; it is the current row but is not checked.
    startFleet(4, 2, false, [](int i, sim::DeviceSpec* spec) {
        if (i == 3) {
            spec->mediaPort = 9103;
            spec->webPort = 8103;
        }
    });
    makePage();
    QVERIFY(search());
    auto* mode = m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"));
    toggleCheck(rowOfIp(m_devices[0]->ip()));
    toggleCheck(rowOfIp(m_devices[1]->ip()));
    clickRow(rowOfIp(m_devices[3]->ip()));
    mode->setCurrentIndex(0);   // DHCP
    setEdit("m_pEditPort", QStringLiteral("9300"));
    const std::vector<sim::DeviceState> before = {m_devices[0]->snapshot(), m_devices[1]->snapshot(),
                                                  m_devices[2]->snapshot(), m_devices[3]->snapshot()};

    // The change, and the same again: what the user typed goes to the
    // checked devices both times, and the current row's values never do.
    // What the form showed after each is checked once the devices are.
    QStringList shown;
    for (int round = 0; round < 2; ++round) {
        QVERIFY(runAndWait("m_pBtnModify"));
        for (int i = 0; i < 4; ++i) {
            const sim::DeviceState now = m_devices[i]->snapshot();
            const bool checked = i < 2;
            QCOMPARE(QString::fromStdString(now.ip), QString::fromStdString(before[i].ip));
            QCOMPARE(now.netMode, checked ? 0 : 2);
            QCOMPARE(now.mediaPort, checked ? 9300 : before[i].mediaPort);
            QCOMPARE(now.webPort, before[i].webPort);
        }
        for (int i = 0; i < 2; ++i) {
            const int row = rowOfIp(m_devices[i]->ip());
            QCOMPARE(m_page->normalModel()->deviceAt(m_page->normalView()->model()->index(row, 0))
                         ->statusOf(StatusSearch),
                     status);
        }
        shown << QStringLiteral("mode %1, media port %2, web port %3, address %4, media port edit %5")
                     .arg(mode->currentData().toInt())
                     .arg(editText("m_pEditPort"), editText("m_pEditWebPort"),
                          m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->isEnabled()
                              ? QStringLiteral("open") : QStringLiteral("locked"),
                          m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditPort"))->isEnabled()
                              ? QStringLiteral("open") : QStringLiteral("locked"));
    }
    // The form showed the batch's choice, its address edits locked in DHCP mode.
    const QString expected = QStringLiteral("mode 0, media port 9300, web port , address locked, media port edit open");
    QCOMPARE(shown, QStringList({expected, expected}));
}

void TestSearchEdit::switchKeepsChoices_data()
{
    QTest::addColumn<int>("protocol");      // the road before the switch
    QTest::addColumn<QString>("change");    // what comes between the two changes
    QTest::addColumn<bool>("byHeader");     // the new rows are checked by the header's box
    QTest::addColumn<int>("status");        // the road of the second change says so
    const int sdk = int(DevStatusSucceeded);
    const int wrapper = int(DevStatusMultiSuccess);
    QTest::newRow("language, network SDK, rows") << 1 << "language" << false << sdk;
    QTest::newRow("language, device API, rows") << 0 << "language" << false << wrapper;
    QTest::newRow("language, network SDK, header") << 1 << "language" << true << sdk;
    QTest::newRow("language, device API, header") << 0 << "language" << true << wrapper;
    // The device API road changes only devices its own search found (it needs
    // their device IDs and keys): it is reached by a switch there and back.
    QTest::newRow("protocol to network SDK, rows") << 0 << "protocol" << false << sdk;
    QTest::newRow("protocol there and back to device API, rows") << 0 << "protocol and back" << false << wrapper;
    QTest::newRow("protocol to network SDK, header") << 0 << "protocol" << true << sdk;
    QTest::newRow("protocol there and back to device API, header") << 0 << "protocol and back" << true << wrapper;
    QTest::newRow("new search, network SDK, rows") << 1 << "search" << false << sdk;
}

void TestSearchEdit::switchKeepsChoices()
{
    QFETCH(int, protocol);
    QFETCH(QString, change);
    QFETCH(bool, byHeader);
    QFETCH(int, status);
    // Two languages on offer, so that a switch brings other words.
    TestConfig config;
    config.curpro = protocol;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QVERIFY(config.apply());
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    QCOMPARE(settings->GetCurProtocol(), protocol);
    QCOMPARE(settings->GetCurLanguage(), 0);
    // Device 2's ports are its own, so that the form showing them is seen on the others.
    startFleet(5, 2, false, [](int i, sim::DeviceSpec* spec) {
        if (i == 2) {
            spec->mediaPort = 9102;
            spec->webPort = 8102;
        }
    });
    makePage();
    QVERIFY(search());
    auto* mode = m_page->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"));
    auto* label = m_page->findChild<QLabel*>(QStringLiteral("m_pLableIP"));

    // Two rows checked: a batch, in static mode. One is unchecked again, and
    // the other changes to a typed start address.
    toggleCheck(rowOfIp(m_devices[1]->ip()));
    toggleCheck(rowOfIp(m_devices[2]->ip()));
    QCOMPARE(label->text(), LanguageTable::GetText(45));
    QCOMPARE(mode->currentData().toInt(), 2);
    toggleCheck(rowOfIp(m_devices[1]->ip()));
    clickRow(rowOfIp(m_devices[2]->ip()));
    const QString moved = prefix() + QStringLiteral("80.1");
    setEdit("m_pEditIP", moved);
    setEdit("m_pEditPort", QStringLiteral("9200"));
    QVERIFY(runAndWait("m_pBtnModify"));
    QCOMPARE(m_devices[2]->ip(), moved.toStdString());
    QCOMPARE(m_devices[2]->snapshot().netMode, 2);
    QCOMPARE(m_devices[2]->snapshot().mediaPort, 9200);
    // Back from the change, the batch keeps what was typed for it.
    QCOMPARE(editText("m_pEditIP"), moved);
    QCOMPARE(editText("m_pEditPort"), QStringLiteral("9200"));

    if (change == QLatin1String("language")) {
        const QString english = LanguageTable::GetText(58);
        settings->SetLanguage(1);
        QCOMPARE(settings->GetCurLanguage(), 1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(LanguageTable::GetText(58) != english);
    } else if (change.startsWith(QLatin1String("protocol"))) {
        QList<int> roads = {protocol == 0 ? 1 : 0};
        if (change.endsWith(QLatin1String("back")))
            roads << protocol;
        for (int road : roads) {
            settings->SetProtocol(settings->GetProtocols().indexOf(road));
            QCOMPARE(settings->GetCurProtocol(), road);
            QCoreApplication::sendPostedEvents();
        }
    } else {
        QVERIFY(search());
    }
    QVERIFY(m_page->findChild<QFrame*>(QStringLiteral("SearchFrameBottom"))->isHidden());
    // What the form shows is checked after what the devices hold.
    const int modeAfterSwitch = mode->currentData().toInt();

    // Two other devices are checked (by their boxes, or all by the header's):
    // a batch of its own, which starts with nothing filled in, as a first check does.
    if (byHeader) {
        checkAll();
    } else {
        toggleCheck(rowOfIp(m_devices[3]->ip()));
        toggleCheck(rowOfIp(m_devices[4]->ip()));
    }
    const QString labelShown = label->text();
    const int modeShown = mode->currentData().toInt();
    const QString modeText = mode->currentText();
    QStringList filled;
    for (const char* name : {"m_pEditIP", "m_pEditPort", "m_pEditWebPort", "m_pEditGateway", "m_pEditNetMask"}) {
        if (!editText(name).isEmpty())
            filled << QString::fromLatin1(name) + QLatin1Char('=') + editText(name);
    }
    const bool ipEditable = m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->isEnabled();

    // The user chooses a media port, and only that changes on the checked devices.
    QList<DeviceInfo*> checked;
    m_page->normalModel()->checkedRows(checked);
    std::set<std::string> targets;
    for (const DeviceInfo* device : checked)
        targets.insert(device->ipText().toStdString());
    std::set<std::string> expectedTargets = {m_devices[3]->ip(), m_devices[4]->ip()};
    if (byHeader) {
        for (const sim::DevicePtr& device : m_devices)
            expectedTargets.insert(device->ip());
    } else if (change != QLatin1String("search")) {
        expectedTargets.insert(m_devices[2]->ip());   // still checked from before
    }
    QCOMPARE(targets, expectedTargets);
    std::vector<sim::DeviceState> before;
    for (const sim::DevicePtr& device : m_devices)
        before.push_back(device->snapshot());
    setEdit("m_pEditPort", QStringLiteral("9300"));
    faulttable::ModalCloser closer;
    QVERIFY(runAndWait("m_pBtnModify"));
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const sim::DeviceState now = m_devices[i]->snapshot();
        const bool target = targets.count(before[i].ip) > 0;
        QCOMPARE(QString::fromStdString(now.ip), QString::fromStdString(before[i].ip));
        QCOMPARE(now.netMode, 2);
        QCOMPARE(QString::fromStdString(now.mask), QString::fromStdString(before[i].mask));
        QCOMPARE(QString::fromStdString(now.gateway), QString::fromStdString(before[i].gateway));
        QCOMPARE(now.webPort, before[i].webPort);
        QCOMPARE(now.mediaPort, target ? 9300 : before[i].mediaPort);
    }
    for (DeviceInfo* device : checked)
        QCOMPARE(device->statusOf(StatusSearch), status);
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));

    // The words changed, the chosen mode did not; the new batch showed
    // static mode in the new words and nothing filled in.
    QCOMPARE(modeAfterSwitch, 2);
    QCOMPARE(labelShown, LanguageTable::GetText(45));
    QCOMPARE(modeShown, 2);
    QCOMPARE(modeText, LanguageTable::GetText(58));
    QVERIFY2(filled.isEmpty(), qPrintable(filled.join(QLatin1Char(' '))));
    QVERIFY(ipEditable);
}

void TestSearchEdit::nothingToChange()
{
    startFleet(2);
    makePage();
    QVERIFY(search());
    m_page->normalView()->setCurrentIndex(QModelIndex());
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QVERIFY(!m_toolBar->IsLocked());
    // Batch mode with no row checked does nothing either.
    checkAll();
    checkAll(Qt::Unchecked);
    m_page->onHeadCheckChanged(Qt::PartiallyChecked);
    m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
    QVERIFY(!m_toolBar->IsLocked());
    for (DeviceInfo* device : DeviceInfoMng::GetInstance()->searchedDevices())
        QCOMPARE(device->statusOf(StatusSearch), -1);
}

void TestSearchEdit::onvifQueryAndChange()
{
    startFleet(2);
    makePage(true);
    QSignalSpy finished(m_page, &SearchFrame::searchFinished);
    m_page->switchSearchView(1);
    QVERIFY(finished.count() > 0 || finished.wait(15000));
    QCOMPARE(m_page->onvifModel()->rowCount(), 2);
    auto* query = m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"));
    QVERIFY(!query->isHidden());
    clickRow(0);
    // The ONVIF view has no media port.
    QVERIFY(m_page->findChild<QLineEdit*>(QStringLiteral("m_pEditPort"))->isHidden());
    DeviceInfo* device = m_page->currentDevice();
    QVERIFY(runAndWait("m_pBtnQuery"));
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusQueryOk));
    const sim::DevicePtr target = m_fleet->findByIp(device->ipText().toStdString());
    QCOMPARE(device->netmask(), QString::fromStdString(target->snapshot().mask));

    setEdit("m_pEditIP", prefix() + QStringLiteral("95.3"));
    QVERIFY(runAndWait("m_pBtnModify"));
    QCOMPARE(device->statusOf(StatusSearch), int(DevStatusSucceeded));
    QCOMPARE(target->ip(), (prefix() + QStringLiteral("95.3")).toStdString());
    QCOMPARE(device->ipText(), prefix() + QStringLiteral("95.3"));
}

void TestSearchEdit::arrangement()
{
    startFleet(1);
    makePage();
    QVERIFY(search());
    clickRow(0);
    auto* grid = m_page->findChild<QGridLayout*>(QStringLiteral("m_pDevInfoLayout"));
    auto rowOf = [grid](const char* name) {
        QWidget* w = grid->parentWidget()->findChild<QWidget*>(QLatin1String(name));
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return row;
    };
    m_page->resize(1200, 600);
    QTRY_COMPARE(rowOf("m_pLabelGateway"), 1);
    QCOMPARE(rowOf("m_pComNetMode"), 1);
    QCOMPARE(rowOf("m_pEditWebPort"), 0);
    m_page->resize(1700, 600);
    QTRY_COMPARE(rowOf("m_pLabelGateway"), 0);
    QCOMPARE(rowOf("m_pComNetMode"), 0);
    m_page->resize(1000, 600);
    QTRY_COMPARE(rowOf("m_pEditNetMask"), 1);
}

void TestSearchEdit::lookPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("labelStyle");
    QTest::addColumn<QString>("groupStyle");
    QTest::addColumn<int>("groupMinHeight");
    QTest::addColumn<bool>("mediaPort");
    QTest::newRow("edition 0") << 0 << "" << "" << 0 << true;
    QTest::newRow("edition 54") << 54 << "color: rgb(240, 240, 240);" << "" << 0 << true;
    QTest::newRow("edition 57") << 57 << "color: rgb(118, 118, 118);" << "QGroupBox { color: rgb(118, 118, 118); }" << 0
                                << true;
    QTest::newRow("edition 58") << 58 << "color: rgb(222, 31, 38);" << "QGroupBox { color: rgb(222, 31, 38); }" << 0
                                << true;
    QTest::newRow("edition 59") << 59 << "color: rgb(200, 84, 18);" << "QGroupBox { color: rgb(200, 84, 18); }" << 0
                                << true;
    QTest::newRow("edition 6") << 6 << "" << "" << 85 << true;
    QTest::newRow("edition 34") << 34 << "" << "" << 85 << true;
    QTest::newRow("edition 40") << 40 << "QLabel{ font: bold;}" << "" << 0 << true;
    QTest::newRow("edition 43") << 43 << "" << "" << 0 << false;
}

void TestSearchEdit::lookPerEdition()
{
    QFETCH(int, edition);
    QFETCH(QString, labelStyle);
    QFETCH(QString, groupStyle);
    QFETCH(int, groupMinHeight);
    QFETCH(bool, mediaPort);
    QVERIFY(m_env.use(edition, 1));
    SearchFrame page(nullptr);
    for (const char* name : {"m_pLabelUserName", "m_pLabelNetWorkMode", "m_pLableIP"}) {
        auto* label = page.findChild<QLabel*>(QLatin1String(name));
        QVERIFY(label);
        QCOMPARE(label->styleSheet(), labelStyle);
    }
    const QList<QGroupBox*> groups = page.findChildren<QGroupBox*>();
    QCOMPARE(groups.size(), 2);
    for (QGroupBox* group : groups) {
        QCOMPARE(group->styleSheet(), groupStyle);
        QCOMPARE(group->minimumHeight(), groupMinHeight);
        QCOMPARE(group->objectName() == QLatin1String("GroupInfo"), edition == 54);
    }
    QCOMPARE(page.findChildren<QLineEdit*>(QStringLiteral("FilterEdit")).size(), edition == 54 ? 7 : 0);
    QCOMPARE(bool(page.findChild<QComboBox*>(QStringLiteral("FilterCombo"))), edition == 54);
    QCOMPARE(!page.findChild<QLabel*>(QStringLiteral("m_pLabelMediaPort"))->isHidden(), mediaPort);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("m_pLabelUserName"))->text(),
             edition == 40 ? QStringLiteral("User Name") : LanguageTable::GetText(12));
}

QTEST_MAIN(TestSearchEdit)
#include "tst_searchedit.moc"
