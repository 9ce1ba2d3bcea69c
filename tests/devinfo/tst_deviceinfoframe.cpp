// The device information page against the simulated fleet: its input
// checks (start address, port, gateway and mask; the identity fields), the
// consecutive addresses and what a network change hands each device, a plan
// that would hand out the gateway's address (refused), a batch
// that shifts devices onto each other's addresses (in order; a circle is
// refused), the identity, PTZ and time-server writes that read back from the
// devices, the toolbar lock while it works (for Default until the restores
// have ended) and its own Search beside the other pages.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <cstring>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DevInfoTestSupport.h"
#include "DeveloperPage.h"
#include "DeviceInfoFrame.h"
#include "DeviceInfoMng.h"
#include "IdentityBlock.h"
#include "IdentityJobs.h"
#include "KeyPinStore.h"
#include "SearchFrame.h"

using namespace devinfotest;

namespace {

const char* const kIdentityRows[] = {"KeyID", "BoardID", "MainBoardName", "ProductType",
                                     "DeviceType", "DeviceName", "FunctionCode", "CustomType"};

// Identity inputs: a row is ticked exactly when it has a value here.
using IdentityInput = QMap<QString, QString>;

} // namespace

class TestDeviceInfoFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bench.startProgram(0, 1)); }
    void cleanupTestCase() { m_bench.stopProgram(); }
    void init()
    {
        QVERIFY(m_bench.env.use(0, 1));
        // The pins as the program holds them once it read the store: the GUI
        // thread answers from memory only (the SDK wrapper's login asks
        // there), so every case reads the file itself rather than count on an
        // earlier case's worker having read it.
        KeyPinStore::preload();
    }
    void cleanup() { QVERIFY(m_bench.endTest()); }

    void modifyRefused_data();
    void modifyRefused();
    void modifyChangesOnlyWhatWasTyped();
    void modifyStopsAtSubnetEnd();
    void modifyRefusesGatewayAddress_data();
    void modifyRefusesGatewayAddress();
    void modifyShiftsInOrder();
    void modifyCircleRefused_data();
    void modifyCircleRefused();
    void clickFillsNetworkFields();
    void portBoxHoldsTheLabelledPort_data();
    void portBoxHoldsTheLabelledPort();
    void portBoxFollowsARoadSwitch_data();
    void portBoxFollowsARoadSwitch();
    void identityRefused_data();
    void identityRefused();
    void identityWrittenAndReadBack();
    void boardIdsOnlyWhenEntered_data();
    void boardIdsOnlyWhenEntered();
    void ptzAndTimeServer_data();
    void ptzAndTimeServer();
    void webProtocolRefusesSdkSteps_data();
    void webProtocolRefusesSdkSteps();
    void toolBarLockedWhileWorking();
    void defaultKeepsThePageUntilRestoresEnd();
    void ownSearchKeepsOtherPagesSound();
    void textsAndPages_data();
    void textsAndPages();

private:
    bool startFleet(const std::vector<sim::DeviceSpec>& specs, bool takeHeld = false)
    {
        return m_bench.startFleet(specs, takeHeld);
    }
    DeviceInfoFrame* makePage();
    void fillIdentity(const IdentityInput& input);
    void fillNetwork(const QString& ip, const QString& port, const QString& gateway, const QString& mask);
    void click(const char* button);
    bool waitIdle() { return m_bench.waitIdle("m_pBtnSet"); }
    bool nothingQueued() const { return m_bench.nothingQueued("m_pBtnSet"); }

    PageBench<DeviceInfoFrame> m_bench;
    PagesTestEnv& m_env = m_bench.env;
    ToolBarFrame*& m_toolBar = m_bench.toolBar;
    DeviceInfoFrame*& m_page = m_bench.page;
    PublishedFleet*& m_fleet = m_bench.fleet;
};

DeviceInfoFrame* TestDeviceInfoFrame::makePage()
{
    m_bench.makePage()->show();
    return m_page;
}


void TestDeviceInfoFrame::fillIdentity(const IdentityInput& input)
{
    for (const char* row : kIdentityRows) {
        const QString name = QLatin1String(row);
        auto* edit = child<QLineEdit>(m_page, qPrintable(QStringLiteral("m_pEdit") + name));
        auto* box = child<QCheckBox>(m_page, qPrintable(QStringLiteral("m_pCheck") + name));
        edit->setText(input.value(name));
        box->setChecked(input.contains(name));
    }
}

void TestDeviceInfoFrame::fillNetwork(const QString& ip, const QString& port, const QString& gateway,
                                      const QString& mask)
{
    child<QLineEdit>(m_page, "m_pEditStartIP")->setText(ip);
    child<QLineEdit>(m_page, "m_pEditMediaPort")->setText(port);
    child<QLineEdit>(m_page, "m_pEditGateway")->setText(gateway);
    child<QLineEdit>(m_page, "m_pEditNetmask")->setText(mask);
}

void TestDeviceInfoFrame::click(const char* button)
{
    child<QPushButton>(m_page, button)->click();
}

// ---- network change ----------------------------------------------------------------

void TestDeviceInfoFrame::modifyRefused_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("focus");
    const QString ip = QStringLiteral("127.1.1.1");
    const QString gw = QStringLiteral("127.0.0.1");
    const QString mask = QStringLiteral("255.0.0.0");
    QTest::newRow("start IP empty") << "" << "9000" << gw << mask << "m_pEditStartIP";
    QTest::newRow("start IP with a leading zero") << "010.1.1.1" << "9000" << gw << mask << "m_pEditStartIP";
    QTest::newRow("start IP with a blank") << "127.1.1.1 " << "9000" << gw << mask << "m_pEditStartIP";
    QTest::newRow("start IP of three parts") << "127.1.1" << "9000" << gw << mask << "m_pEditStartIP";
    QTest::newRow("port empty") << ip << "" << gw << mask << "m_pEditMediaPort";
    QTest::newRow("port 0") << ip << "0" << gw << mask << "m_pEditMediaPort";
    QTest::newRow("port 65536") << ip << "65536" << gw << mask << "m_pEditMediaPort";
    QTest::newRow("port not a number") << ip << "90a" << gw << mask << "m_pEditMediaPort";
    QTest::newRow("gateway empty") << ip << "9000" << "" << mask << "m_pEditGateway";
    QTest::newRow("gateway not an address") << ip << "9000" << "gateway" << mask << "m_pEditGateway";
    QTest::newRow("mask empty") << ip << "9000" << gw << "" << "m_pEditNetmask";
    QTest::newRow("mask not an address") << ip << "9000" << gw << "255.0.0" << "m_pEditNetmask";
    QTest::newRow("mask with a gap") << ip << "9000" << gw << "255.0.255.0" << "m_pEditNetmask";
    QTest::newRow("mask 0.0.0.0") << ip << "9000" << gw << "0.0.0.0" << "m_pEditNetmask";
    QTest::newRow("first of two wrong: start IP") << "" << "0" << gw << mask << "m_pEditStartIP";
    QTest::newRow("start IP the subnet's broadcast") << "127.1.1.255" << "9000" << gw << "255.255.255.0"
                                                     << "m_pEditStartIP";
    QTest::newRow("start IP the subnet's network") << "127.1.1.0" << "9000" << gw << "255.255.255.0"
                                                   << "m_pEditStartIP";
}

void TestDeviceInfoFrame::modifyRefused()
{
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, gateway);
    QFETCH(QString, mask);
    QFETCH(QString, focus);
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec()}));
    makePage();
    QVERIFY(QTest::qWaitForWindowActive(m_page));
    fillNetwork(ip, port, gateway, mask);
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    // Refused at the page with text 104 under title 110: nothing reaches a device.
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(104)));
    QVERIFY(closer.saw(ZNAppSetting::GetText(110)));
    QVERIFY(nothingQueued());
    QCOMPARE(m_page->focusWidget(), child<QWidget>(m_page, qPrintable(focus)));
}

void TestDeviceInfoFrame::modifyChangesOnlyWhatWasTyped()
{
    sim::DeviceSpec dhcp;
    dhcp.netMode = 0;
    dhcp.webPort = 8081;
    sim::DeviceSpec plain;
    sim::DeviceSpec other;
    other.webPort = 8082;
    QVERIFY(startFleet({dhcp, plain, other}));
    makePage();
    const QString base = m_fleet->listed.first()->ipText().section(QLatin1Char('.'), 0, 1);
    fillNetwork(base + QStringLiteral(".200.254"), QStringLiteral("9100"), QStringLiteral("127.0.0.1"),
                QStringLiteral("255.0.0.0"));
    QList<DeviceInfo*> rows;
    m_page->tableModel()->checkedRows(rows);
    QCOMPARE(rows.size(), 3);
    QVector<int> webPorts;
    int dhcpRows = 0;
    for (DeviceInfo* device : rows) {
        webPorts << device->webPort();
        dhcpRows += device->record().nNetMode == 0 ? 1 : 0;
    }
    QCOMPARE(dhcpRows, 1);
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    QVERIFY(closer.texts().isEmpty());
    // Consecutive addresses in the table's order; each device keeps its own
    // web port. A typed address is a fixed one: every change goes out in
    // static mode (1), the DHCP device's too.
    const QStringList expected = {base + QStringLiteral(".200.254"), base + QStringLiteral(".200.255"),
                                  base + QStringLiteral(".201.0")};
    for (int i = 0; i < rows.size(); ++i) {
        DeviceInfo* device = rows.at(i);
        QCOMPARE(device->newIp, expected.at(i));
        QCOMPARE(int(device->newMediaPort), 9100);
        QCOMPARE(int(device->newWebPort), webPorts.at(i));
        QCOMPARE(device->addressMode, 1);
        QCOMPARE(device->newGateway, QStringLiteral("127.0.0.1"));
        QCOMPARE(device->newMask, QStringLiteral("255.0.0.0"));
        QCOMPARE(device->loginUser, QStringLiteral("admin"));
    }
    QVERIFY(m_toolBar->IsLocked());
    QVERIFY(waitIdle());
    // The devices moved, kept their web ports and hold static addresses now
    // (the fleet keeps a DHCP device where it is: tst_networkchange).
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i)->status(), int(DevStatusSucceeded));
        const sim::DevicePtr device = m_fleet->fleet->findByIp(expected.at(i).toStdString());
        QVERIFY2(device, qPrintable(expected.at(i)));
        QCOMPARE(device->snapshot().webPort, webPorts.at(i));
        QCOMPARE(device->snapshot().netMode, 2);   // static
        QCOMPARE(rows.at(i)->record().nNetMode, 2);
        QCOMPARE(device->snapshot().mediaPort, 9100);
    }
}

void TestDeviceInfoFrame::modifyStopsAtSubnetEnd()
{
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}));
    makePage();
    const QString base = m_fleet->listed.first()->ipText().section(QLatin1Char('.'), 0, 1);
    fillNetwork(base + QStringLiteral(".200.253"), QStringLiteral("9000"), QStringLiteral("127.0.0.1"),
                QStringLiteral("255.255.255.0"));
    QList<DeviceInfo*> rows;
    m_page->tableModel()->checkedRows(rows);
    const QString lastIp = rows.last()->ipText();
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    // .255 is the subnet's broadcast: the third device is named and left alone.
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(290)));
    QVERIFY(closer.saw(lastIp));
    QVERIFY(waitIdle());
    QCOMPARE(rows.at(0)->ipText(), base + QStringLiteral(".200.253"));
    QCOMPARE(rows.at(1)->ipText(), base + QStringLiteral(".200.254"));
    QCOMPARE(rows.at(2)->status(), int(DevStatusNone));
    QVERIFY(m_fleet->fleet->findByIp(lastIp.toStdString()));
}

void TestDeviceInfoFrame::modifyRefusesGatewayAddress_data()
{
    // Last parts of the start and of the typed gateway, in a free /24 of the fleet's block.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("gateway");
    QTest::newRow("start on the gateway") << 1 << 1;
    QTest::newRow("third device onto the gateway") << 1 << 3;
}

// The plan's addresses never include the router's: refused with the gateway
// named, nothing sent, every device where it was.
void TestDeviceInfoFrame::modifyRefusesGatewayAddress()
{
    QFETCH(int, start);
    QFETCH(int, gateway);
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}, true));
    makePage();
    const QString base = m_fleet->listed.first()->ipText().section(QLatin1Char('.'), 0, 1);
    const QString gatewayIp = base + QStringLiteral(".200.%1").arg(gateway);
    fillNetwork(base + QStringLiteral(".200.%1").arg(start), QStringLiteral("9000"), gatewayIp,
                QStringLiteral("255.255.255.0"));
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_fleet->devices)
        before.push_back(device->ip());
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(RefusalText::GatewayAddress)));
    QVERIFY(closer.saw(ZNAppSetting::GetText(110)));
    const QString label = child<QLabel>(m_page, "m_pLabelGateway")->text();
    QVERIFY2(closer.saw(label + QStringLiteral(": ") + gatewayIp), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY(nothingQueued());
    QTest::qWait(200);
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(m_fleet->devices.at(i)->ip(), before.at(i));
        QVERIFY(m_fleet->devices.at(i)->isOnline());
    }
    QVERIFY(m_fleet->fleet->addressConflicts().empty());
}

// Each device takes the next one's address, the last a free one: the fleet
// lets a device take a held address (and records it), so only the page's
// order keeps two devices off one address.
void TestDeviceInfoFrame::modifyShiftsInOrder()
{
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}, true));
    makePage();
    QList<DeviceInfo*> rows;
    m_page->tableModel()->checkedRows(rows);
    QCOMPARE(rows.size(), 3);
    for (int i = 1; i < rows.size(); ++i)
        QCOMPARE(rows.at(i)->ipText(), testsupport::addressAfter(rows.at(0)->ipText(), i));
    const QString start = rows.at(1)->ipText();
    QHash<QString, QString> planned;   // MAC -> address
    for (int i = 0; i < rows.size(); ++i)
        planned.insert(rows.at(i)->macAddress().toUpper(), testsupport::addressAfter(start, i));
    fillNetwork(start, QStringLiteral("9000"), QStringLiteral("127.0.0.1"), QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    QVERIFY(waitIdle());
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY(m_fleet->fleet->addressConflicts().empty());
    for (DeviceInfo* device : rows)
        QCOMPARE(device->status(), int(DevStatusSucceeded));
    for (const sim::DevicePtr& device : m_fleet->devices) {
        QCOMPARE(QString::fromStdString(device->ip()), planned.value(QString::fromStdString(device->mac()).toUpper()));
        QVERIFY(device->isOnline());
        QVERIFY2(testsupport::programLogsIn(faulttable::deviceFrom(device), child<QLineEdit>(m_page, "m_pEditUser")->text(),
                                            child<QLineEdit>(m_page, "m_pEditPassword")->text()),
                 device->ip().c_str());
    }
}

void TestDeviceInfoFrame::modifyCircleRefused_data()
{
    // The list's order (fleet devices, numbered by address) and the start's
    // device: each listed device is to take the address of the next in a circle.
    QTest::addColumn<QVector<int>>("order");
    QTest::newRow("two swap") << QVector<int>{1, 0};
    QTest::newRow("three in a circle") << QVector<int>{1, 2, 0};
}

// Devices that are to take each other's addresses wait for each other in a
// circle: without a spare address none can go first. Refused at the page,
// naming them, before anything is sent.
void TestDeviceInfoFrame::modifyCircleRefused()
{
    QFETCH(QVector<int>, order);
    QVERIFY(startFleet(std::vector<sim::DeviceSpec>(std::size_t(order.size())), true));
    std::vector<sim::DevicePtr> listed;
    for (int i : order)
        listed.push_back(m_fleet->devices.at(std::size_t(i)));
    m_fleet->listed = faulttable::publish(listed);
    makePage();
    QList<DeviceInfo*> rows;
    m_page->tableModel()->checkedRows(rows);
    QCOMPARE(rows.size(), order.size());
    std::vector<std::string> before;
    for (const sim::DevicePtr& device : m_fleet->devices)
        before.push_back(device->ip());
    // The first listed device takes the lowest address, which the last listed holds.
    fillNetwork(QString::fromStdString(before.front()), QStringLiteral("9000"), QStringLiteral("127.0.0.1"),
                QStringLiteral("255.255.0.0"));
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    QCOMPARE(closer.texts().size(), 1);
    // It says why: the moves wait on each other.
    QVERIFY(closer.saw(ZNAppSetting::GetText(RefusalText::AddressCircle)));
    QVERIFY(!closer.saw(ZNAppSetting::GetText(104)));
    QVERIFY(closer.saw(ZNAppSetting::GetText(110)));
    for (const DeviceInfo* device : rows)
        QVERIFY2(closer.saw(device->ipText() + QStringLiteral("  ") + device->deviceNameText() + QStringLiteral("  (")
                            + device->macAddress() + QLatin1Char(')')),
                 qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY(nothingQueued());
    QTest::qWait(200);
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(m_fleet->devices.at(i)->ip(), before.at(i));
        QVERIFY(m_fleet->devices.at(i)->isOnline());
    }
    QVERIFY(m_fleet->fleet->addressConflicts().empty());
}

void TestDeviceInfoFrame::clickFillsNetworkFields()
{
    sim::DeviceSpec spec;
    spec.mediaPort = 9123;
    spec.gateway = "127.0.0.254";
    spec.mask = "255.255.0.0";
    QVERIFY(startFleet({sim::DeviceSpec(), spec}));
    makePage();
    fillNetwork(QStringLiteral("127.9.9.9"), QString(), QString(), QString());
    CheckBoxTableView* view = m_page->tableView();
    QModelIndex index;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        if (m_page->tableModel()->deviceAt(view->model()->index(row, 3))->mediaPort() == 9123)
            index = view->model()->index(row, 3);
    }
    QVERIFY(index.isValid());
    m_page->onClickTableView(index);
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditMediaPort")->text(), QStringLiteral("9123"));
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditGateway")->text(), QStringLiteral("127.0.0.254"));
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditNetmask")->text(), QStringLiteral("255.255.0.0"));
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditStartIP")->text(), QStringLiteral("127.9.9.9"));
}

void TestDeviceInfoFrame::portBoxHoldsTheLabelledPort_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("webPort");   // the box is labelled (and holds) the web port
    QTest::addColumn<int>("changed");    // the status of a change that took
    QTest::newRow("edition 13, device API road") << 13 << 0 << true << int(DevStatusMultiSuccess);
    QTest::newRow("edition 13, network SDK road") << 13 << 1 << false << int(DevStatusSucceeded);
    QTest::newRow("edition 0, device API road") << 0 << 0 << true << int(DevStatusMultiSuccess);
}

// The port box is labelled "Web port" on the device API's road and "Media
// port" on the network SDK's: a click on a device whose two ports differ
// fills it with the port its label names, and a change sends the typed port
// as that port, leaving the other as the device has it.
void TestDeviceInfoFrame::portBoxHoldsTheLabelledPort()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, webPort);
    QFETCH(int, changed);
    QVERIFY(m_env.use(edition, protocol));
    sim::DeviceSpec spec;
    spec.mediaPort = 9000;
    spec.webPort = 80;
    QVERIFY(startFleet({spec}));
    makePage();
    const sim::DeviceState before = m_fleet->devices.front()->snapshot();
    QVERIFY(before.mediaPort != before.webPort);
    QCOMPARE(child<QLabel>(m_page, "m_pLabelMediaPort")->text(), ZNAppSetting::GetText(webPort ? 42 : 33));
    auto* portBox = child<QLineEdit>(m_page, "m_pEditMediaPort");
    portBox->clear();
    m_page->onClickTableView(m_page->tableView()->model()->index(0, 2));
    QCOMPARE(portBox->text(), QString::number(webPort ? before.webPort : before.mediaPort));
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditGateway")->text(), QString::fromStdString(before.gateway));

    // The device keeps its address; only the labelled port changes.
    const int typed = 8181;
    fillNetwork(QString::fromStdString(before.ip), QString::number(typed), QString::fromStdString(before.gateway),
                QString::fromStdString(before.mask));
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
    QVERIFY(waitIdle());
    DeviceInfo* listed = m_fleet->listed.front();
    QCOMPARE(listed->status(), changed);
    // A change that took reads the same on either road.
    QCOMPARE(listed->statusText(StatusCurrent), ZNAppSetting::GetText(20));
    const sim::DeviceState after = m_fleet->devices.front()->snapshot();
    QCOMPARE(after.ip, before.ip);
    QCOMPARE(after.webPort, webPort ? typed : before.webPort);
    QCOMPARE(after.mediaPort, webPort ? before.mediaPort : typed);
    // The row and the next click follow the device.
    QCOMPARE(listed->webPort(), after.webPort);
    QCOMPARE(listed->mediaPort(), after.mediaPort);
    portBox->clear();
    m_page->onClickTableView(m_page->tableView()->model()->index(0, 2));
    QCOMPARE(portBox->text(), QString::number(typed));
}

void TestDeviceInfoFrame::portBoxFollowsARoadSwitch_data()
{
    QTest::addColumn<int>("from");      // the protocol before the switch (0 device API, 1 network SDK)
    QTest::addColumn<bool>("clicked");  // a device's row was clicked, else the port was typed
    QTest::newRow("device API to network SDK, device clicked") << 0 << true;
    QTest::newRow("network SDK to device API, device clicked") << 1 << true;
    QTest::newRow("device API to network SDK, port typed") << 0 << false;
    QTest::newRow("network SDK to device API, port typed") << 1 << false;
}

// Edition 13: the port box holds the port of one road when the protocol
// switches to the other. It then shows the clicked device's port that its
// new label names, and a change leaves both of the device's ports as they
// were; a typed port is dropped, and a change with the empty box is refused.
void TestDeviceInfoFrame::portBoxFollowsARoadSwitch()
{
    QFETCH(int, from);
    QFETCH(bool, clicked);
    const int edition = 13;
    const int to = 1 - from;
    // Found by a search on the device API's road: the list carries what
    // either road's change needs.
    QVERIFY(m_env.use(edition, 0));
    sim::DeviceSpec spec;
    spec.mediaPort = 9000;
    spec.webPort = 80;
    QVERIFY(startFleet({spec}));
    QVERIFY(m_env.use(edition, from));
    makePage();
    const sim::DeviceState before = m_fleet->devices.front()->snapshot();
    auto* portBox = child<QLineEdit>(m_page, "m_pEditMediaPort");
    auto* portLabel = child<QLabel>(m_page, "m_pLabelMediaPort");
    const QString oldPort = QString::number(from == 0 ? before.webPort : before.mediaPort);
    if (clicked) {
        portBox->clear();
        m_page->onClickTableView(m_page->tableView()->model()->index(0, 2));
    } else {
        portBox->setText(oldPort);
    }
    QCOMPARE(portBox->text(), oldPort);
    // A broadcast that changes no road leaves the box alone.
    QEvent changed{QEvent::Type(CustomEventType::ProtocolChanged)};
    QCoreApplication::sendEvent(m_page, &changed);
    QCOMPARE(portBox->text(), oldPort);

    QVERIFY(m_env.use(edition, to));
    QCoreApplication::sendEvent(m_page, &changed);
    const bool webNow = to == 0;
    QCOMPARE(portLabel->text(), ZNAppSetting::GetText(webNow ? 42 : 33));
    QCOMPARE(portBox->text(), clicked ? QString::number(webNow ? before.webPort : before.mediaPort) : QString());

    // The device keeps its address; whatever the box holds goes as the port its label names.
    child<QLineEdit>(m_page, "m_pEditStartIP")->setText(QString::fromStdString(before.ip));
    child<QLineEdit>(m_page, "m_pEditGateway")->setText(QString::fromStdString(before.gateway));
    child<QLineEdit>(m_page, "m_pEditNetmask")->setText(QString::fromStdString(before.mask));
    faulttable::ModalCloser closer;
    click("m_pBtnModify");
    if (!clicked) {
        QCOMPARE(closer.texts().size(), 1);
        QVERIFY(closer.saw(ZNAppSetting::GetText(104)));
        QVERIFY(nothingQueued());
        QCOMPARE(m_page->focusWidget(), static_cast<QWidget*>(portBox));
    } else {
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QLatin1Char('|'))));
        QVERIFY(waitIdle());
        QCOMPARE(m_fleet->listed.front()->status(), int(webNow ? DevStatusMultiSuccess : DevStatusSucceeded));
    }
    const sim::DeviceState after = m_fleet->devices.front()->snapshot();
    QCOMPARE(after.ip, before.ip);
    QCOMPARE(after.webPort, before.webPort);
    QCOMPARE(after.mediaPort, before.mediaPort);
    QVERIFY(testsupport::programLogsIn(faulttable::deviceFrom(m_fleet->devices.front()),
                                       child<QLineEdit>(m_page, "m_pEditUser")->text(),
                                       child<QLineEdit>(m_page, "m_pEditPassword")->text()));
}

// ---- identity ------------------------------------------------------------------------

void TestDeviceInfoFrame::identityRefused_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<IdentityInput>("input");
    QTest::addColumn<bool>("checkRows");
    QTest::addColumn<int>("text");
    const IdentityInput name{{"DeviceName", "Cam"}};
    QTest::newRow("nothing ticked") << 0 << IdentityInput() << true << 104;
    QTest::newRow("ticked field empty") << 0 << IdentityInput{{"DeviceName", "Cam"}, {"ProductType", ""}} << true << 104;
    QTest::newRow("board name lower-case end") << 0 << IdentityInput{{"MainBoardName", "ZN-DM-a"}} << true << 105;
    QTest::newRow("board name lower-case prefix") << 0 << IdentityInput{{"MainBoardName", "zn-dm-A"}} << true << 105;
    QTest::newRow("board name other prefix") << 0 << IdentityInput{{"MainBoardName", "XX-DM-A"}} << true << 105;
    QTest::newRow("edition 8: plain prefix") << 8 << IdentityInput{{"MainBoardName", "ZN-DM-A"}} << true << 106;
    QTest::newRow("function code not a number") << 0 << IdentityInput{{"FunctionCode", "12a"}} << true << 107;
    QTest::newRow("BoardID of 17") << 0 << IdentityInput{{"BoardID", QString(17, QLatin1Char('b'))}} << true << 108;
    QTest::newRow("KeyID without 0x") << 0 << IdentityInput{{"KeyID", "1f"}} << true << 109;
    QTest::newRow("KeyID not hexadecimal") << 0 << IdentityInput{{"KeyID", "0x1g"}} << true << 109;
    QTest::newRow("KeyID beyond 32 bits") << 0 << IdentityInput{{"KeyID", "0x100000000"}} << true << 109;
    // A text the record would cut is refused, never written cut.
    QTest::newRow("name one byte beyond the field")
        << 0 << IdentityInput{{"DeviceName", QString(30, QLatin1Char('x')) + QChar(0x00e9)}} << true << 104;
    QTest::newRow("custom type beyond the field")
        << 0 << IdentityInput{{"CustomType", QString(11, QChar(0x6444))}} << true << 104;
    QTest::newRow("valid, no device checked") << 0 << name << false << 51;
}

void TestDeviceInfoFrame::identityRefused()
{
    QFETCH(int, edition);
    QFETCH(IdentityInput, input);
    QFETCH(bool, checkRows);
    QFETCH(int, text);
    QVERIFY(m_env.use(edition, 1));
    QVERIFY(startFleet({sim::DeviceSpec()}));
    makePage();
    if (!checkRows) {
        m_page->tableModel()->setAllChecked(Qt::Unchecked);
        m_page->tableModel()->updateHeaderCheckState();
    }
    fillIdentity(input);
    faulttable::ModalCloser closer;
    click("m_pBtnSet");
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY2(closer.saw(ZNAppSetting::GetText(text)), qPrintable(closer.texts().join('|')));
    QVERIFY(closer.saw(ZNAppSetting::GetText(110)));
    QVERIFY(nothingQueued());
    if (text == 107)
        QVERIFY(child<QLineEdit>(m_page, "m_pEditFunctionCode")->text().isEmpty());
}

void TestDeviceInfoFrame::identityWrittenAndReadBack()
{
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}));
    makePage();
    // 29 ASCII letters and a two-byte one fill the field's 31 bytes exactly.
    const QString longName = QString(29, QLatin1Char('x')) + QChar(0x00e9);
    fillIdentity({{"KeyID", "0X1f"}, {"BoardID", "BOARD-0123456789"}, {"MainBoardName", "ZN-CM-Q"},
                  {"ProductType", "P-200"}, {"DeviceType", "IPC-X"}, {"DeviceName", longName},
                  {"FunctionCode", "-5"}, {"CustomType", "C1"}});
    faulttable::ModalCloser closer;
    click("m_pBtnSet");
    QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
    QVERIFY(waitIdle());
    for (DeviceInfo* device : m_fleet->listed)
        QCOMPARE(device->status(), int(DevStatusSucceeded));

    for (const sim::DevicePtr& device : m_fleet->devices) {
        const IdentityBlock block = IdentityBlock::fromBytes(queryRecord(device, 216, 700, 1032).constData());
        QCOMPARE(block.text(IdentityBlock::MainBoardName), QStringLiteral("ZN-CM-Q"));
        QCOMPARE(block.text(IdentityBlock::ProductType), QStringLiteral("P-200"));
        QCOMPARE(block.text(IdentityBlock::DeviceType), QStringLiteral("IPC-X"));
        QCOMPARE(block.text(IdentityBlock::DeviceName), longName);
        QCOMPARE(block.text(IdentityBlock::CustomType), QStringLiteral("C1"));
        QCOMPARE(block.functionCode(), qint64(-5));
        const QByteArray board = queryRecord(device, 216, 582, 32);
        QCOMPARE(IdentityJobs::boardKeyId(board), quint32(0x1f));
        QCOMPARE(IdentityJobs::boardIdBytes(board), QByteArray("BOARD-0123456789"));
        // The search reports the new name and type.
        QCOMPARE(device->snapshot().deviceName, longName.toStdString());
        QCOMPARE(device->snapshot().typeText, std::string("IPC-X"));
    }
}

void TestDeviceInfoFrame::boardIdsOnlyWhenEntered_data()
{
    QTest::addColumn<IdentityInput>("input");
    QTest::addColumn<uint>("keyId");
    QTest::addColumn<QString>("boardId");
    // The device holds KeyID 0x55 and BoardID "OLD" before.
    QTest::newRow("neither ticked") << IdentityInput{{"DeviceName", "N"}} << 0x55u << "OLD";
    QTest::newRow("KeyID alone") << IdentityInput{{"KeyID", "0x2a"}} << 0x2au << "OLD";
    QTest::newRow("BoardID alone") << IdentityInput{{"BoardID", " NEW "}} << 0x55u << "NEW";
    QTest::newRow("both") << IdentityInput{{"KeyID", "0x"}, {"BoardID", "B"}} << 0u << "B";
}

void TestDeviceInfoFrame::boardIdsOnlyWhenEntered()
{
    QFETCH(IdentityInput, input);
    QVERIFY(startFleet({sim::DeviceSpec()}));
    setParam(m_fleet->devices.front(), "boardKeyId", 0x55);
    setParam(m_fleet->devices.front(), "boardId", "OLD");
    makePage();
    // A text in an unticked row is not handed over.
    fillIdentity(input);
    for (const char* row : {"KeyID", "BoardID"}) {
        auto* edit = child<QLineEdit>(m_page, qPrintable(QStringLiteral("m_pEdit") + QLatin1String(row)));
        if (!input.contains(QLatin1String(row)))
            edit->setText(QStringLiteral("0x99"));
    }
    faulttable::ModalCloser closer;
    click("m_pBtnSet");
    QVERIFY(waitIdle());
    QCOMPARE(m_fleet->listed.first()->status(), int(DevStatusSucceeded));
    QTEST(param(m_fleet->devices.front(), "boardKeyId").asUInt(), "keyId");
    QTEST(QString::fromStdString(param(m_fleet->devices.front(), "boardId").asString()), "boardId");
}

// ---- PTZ default and time server ------------------------------------------------------

void TestDeviceInfoFrame::ptzAndTimeServer_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("param");
    QTest::newRow("PTZ default") << 0 << "m_pBtnPTZDefault" << "ptzDefaults";
    QTest::newRow("time server, edition 22") << 22 << "m_pBtnEnableNTP" << "ntpEnabled";
}

void TestDeviceInfoFrame::ptzAndTimeServer()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QString, param);
    QVERIFY(m_env.use(edition, 1));
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}));
    makePage();
    faulttable::ModalCloser closer;
    click(qPrintable(button));
    QVERIFY(closer.texts().isEmpty());
    QVERIFY(waitIdle());
    for (DeviceInfo* device : m_fleet->listed)
        QCOMPARE(device->status(), int(DevStatusSucceeded));
    for (const sim::DevicePtr& device : m_fleet->devices) {
        const Json::Value value = devinfotest::param(device, qPrintable(param));
        QVERIFY(value.isBool() ? value.asBool() : value.asInt() == 1);
    }
    if (edition == 22) {
        // The switch reads back from the device's time record.
        const QByteArray record = queryRecord(m_fleet->devices.front(), 524, 0, 292);
        QCOMPARE(record.size(), 292);
        QCOMPARE(int(record.at(56)), 1);
    }
}

void TestDeviceInfoFrame::webProtocolRefusesSdkSteps_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("button");
    QTest::newRow("identity, protocol 0") << 0 << 0 << "m_pBtnSet";
    QTest::newRow("PTZ default, edition 43") << 43 << 1 << "m_pBtnPTZDefault";
    QTest::newRow("time server, protocol 0") << 0 << 0 << "m_pBtnEnableNTP";
}

void TestDeviceInfoFrame::webProtocolRefusesSdkSteps()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QString, button);
    QVERIFY(m_env.use(edition, protocol));
    QVERIFY(startFleet({sim::DeviceSpec()}));
    makePage();
    fillIdentity({{"DeviceName", "N"}});
    faulttable::ModalCloser closer;
    click(qPrintable(button));
    QCOMPARE(closer.texts().size(), 1);
    QVERIFY(closer.saw(ZNAppSetting::GetText(261)));
    QVERIFY(nothingQueued());
    QCOMPARE(m_fleet->devices.front()->withState([](sim::DeviceState& s) { return s.loginsAccepted; }), 0);
}

// ---- toolbar and search -------------------------------------------------------------------

void TestDeviceInfoFrame::toolBarLockedWhileWorking()
{
    sim::DeviceSpec slow;
    slow.behaviour.latencyMs = 300;
    QVERIFY(startFleet({slow, slow}));
    makePage();
    SearchFrame search(nullptr);
    search.setToolBar(m_toolBar);
    QSignalSpy finished(&search, &SearchFrame::searchFinished);
    click("m_pBtnPTZDefault");
    QVERIFY(m_toolBar->IsLockedBy(m_page));
    QVERIFY(!child<QPushButton>(m_page, "m_pBtnSearch")->isEnabled());
    // No search may replace the devices the jobs use.
    search.startSearch();
    QVERIFY(!search.isSearching());
    QVERIFY(waitIdle());
    QCOMPARE(finished.count(), 0);
    for (DeviceInfo* device : m_fleet->listed)
        QCOMPARE(device->status(), int(DevStatusSucceeded));
}

// Default locks the page and the toolbar until every device's restore has
// ended, not only its login.
void TestDeviceInfoFrame::defaultKeepsThePageUntilRestoresEnd()
{
    sim::DeviceSpec slow;
    slow.behaviour.latencyMs = 300;
    slow.params["rebootOfflineMs"] = 200;
    QVERIFY(startFleet({slow, slow}));
    makePage();
    faulttable::ModalCloser closer;
    click("m_pBtnDefault");
    QVERIFY(m_toolBar->IsLockedBy(m_page));
    QVERIFY(QTest::qWaitFor([&] { return !m_toolBar->IsLocked(); }, 30000));
    for (const sim::DevicePtr& device : m_fleet->devices)
        QCOMPARE(devinfotest::param(device, "resets").asInt(), 1);
    for (DeviceInfo* device : m_fleet->listed)
        QCOMPARE(device->status(), int(DevStatusSucceeded));
    QVERIFY(closer.texts().isEmpty());
    QVERIFY(waitIdle());
}

void TestDeviceInfoFrame::ownSearchKeepsOtherPagesSound()
{
    QVERIFY(startFleet({sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec(), sim::DeviceSpec()}));
    KTNetInit();   // the libraries serve the fleet started last
    makePage();
    DeveloperPage developer(nullptr);
    developer.setToolBar(m_toolBar);
    SearchFrame search(nullptr);
    search.setToolBar(m_toolBar);
    search.setPageFrames(nullptr, m_page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &developer, nullptr);
    connect(m_toolBar, &ToolBarFrame::SearchRequest, &search, &SearchFrame::startSearch);
    developer.reloadDeviceList();
    QCOMPARE(developer.tableModel()->rowCount(), 4);
    const QList<DeviceInfo*> before = DeviceInfoMng::GetInstance()->searchedDevices();

    QSignalSpy finished(&search, &SearchFrame::searchFinished);
    click("m_pBtnSearch");
    QVERIFY(search.isSearching());
    QVERIFY(!child<QPushButton>(m_page, "m_pBtnSet")->isEnabled());
    // Every table still shows only devices that are alive.
    for (DevicePageFrame* page : {static_cast<DevicePageFrame*>(m_page), static_cast<DevicePageFrame*>(&developer)}) {
        QAbstractItemModel* model = page->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column)
                model->data(model->index(row, column));
        }
    }
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.at(0).at(0).toInt(), 4);
    const QList<DeviceInfo*> after = DeviceInfoMng::GetInstance()->searchedDevices();
    QCOMPARE(m_page->tableModel()->allRows(), after);
    QCOMPARE(developer.tableModel()->allRows(), after);
    QTRY_VERIFY(child<QPushButton>(m_page, "m_pBtnSet")->isEnabled());
    QVERIFY(!m_toolBar->IsLocked());
    // The devices of the first list go once nothing shows them any more.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceInfoMng::GetInstance()->pendingDeletionCount(), 0, 10000);
    m_fleet->listed = after;
    Q_UNUSED(before)
}

void TestDeviceInfoFrame::textsAndPages_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("portLabel");
    QTest::addColumn<QString>("page");
    QTest::newRow("network SDK") << 0 << 1 << 33 << "Page1";
    QTest::newRow("web protocol") << 0 << 0 << 42 << "Page1";
    QTest::newRow("edition 43") << 43 << 1 << 42 << "Page1";
    QTest::newRow("edition 22: time server") << 22 << 1 << 33 << "page";
}

void TestDeviceInfoFrame::textsAndPages()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, portLabel);
    QFETCH(QString, page);
    QVERIFY(m_env.use(edition, protocol));
    QVERIFY(startFleet({sim::DeviceSpec()}));
    makePage();
    QCOMPARE(child<QLabel>(m_page, "m_pLabelMediaPort")->text(), ZNAppSetting::GetText(portLabel));
    QCOMPARE(child<QStackedWidget>(m_page, "m_pStackWidget")->currentWidget()->objectName(), page);
    for (const char* row : kIdentityRows)
        QVERIFY(child<QCheckBox>(m_page, qPrintable(QStringLiteral("m_pCheck") + QLatin1String(row)))->isChecked());
    QCOMPARE(child<QLineEdit>(m_page, "m_pEditUser_2")->text(), QStringLiteral("admin"));
    // A protocol change chooses the label again (edition 22 has protocol 1 only).
    if (edition == 22)
        return;
    QVERIFY(m_env.use(edition, protocol == 1 ? 0 : 1));
    QEvent changed{QEvent::Type(CustomEventType::ProtocolChanged)};
    QCoreApplication::sendEvent(m_page, &changed);
    const bool web = edition == 43 || protocol == 1;
    QCOMPARE(child<QLabel>(m_page, "m_pLabelMediaPort")->text(), ZNAppSetting::GetText(web ? 42 : 33));
}

QTEST_MAIN(TestDeviceInfoFrame)
#include "tst_deviceinfoframe.moc"
