// Why a network change did not take, as the changed device's row says it on
// the two pages that change addresses in batch (the search page and the
// device information page), on both roads (the device API's multi-update and
// the network SDK's change record): in the words every other page uses for
// the same cause (the password refused, no answer, the connection closed, a
// reply that cannot be read), within a bound, with the device where it was.
// A search answer's "not activated" is a claim: a refused password reads as
// refused. Where the password is right (the device refuses the new values,
// or does not answer the update), the login that looks for the cause is
// accepted: the change ends there, sent once, and the row says what the
// change itself got.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../common/LoginCauses.h"
#include "../devinfo/DevInfoTestSupport.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoFrame.h"
#include "NetworkChange.h"
#include "SearchFrame.h"

using namespace devinfotest;
using namespace logincause;

namespace {

enum Page { SearchPage, DeviceInfoPage };

// Causes of this test beyond the login causes: the device's replies cannot
// be read (its multi-update answer; on the network SDK road the change
// record's call carries no reply text); the device refuses the new values
// while the password is right; the device does not answer the multi-update
// (it is not on the SDK wrapper's road) while the password is right. In the
// last two the login that looks for the cause is accepted: the change ends
// there, in the words of what the change itself got, and is not sent again.
constexpr int kUnreadable = 100;
constexpr int kRefusesValues = 101;
constexpr int kNoUpdateAnswer = 102;

constexpr int kBoundMs = 40000;

sim::DeviceSpec deviceOf(int cause)
{
    sim::DeviceSpec spec;
    if (cause == kUnreadable) {
        spec.behaviour.malformedReply = true;
        return spec;
    }
    if (cause == kRefusesValues) {
        spec.params["failNetworkChange"] = true;
        return spec;
    }
    if (cause == kNoUpdateAnswer) {
        spec.roads = sim::RoadNetSdk | sim::RoadOnvif;
        return spec;
    }
    return describe(spec, cause);
}

// The status cell's text of the device's row.
QString shownStatus(DevicePageFrame* page, DeviceInfo* device)
{
    CheckBoxTableModel* model = page->tableModel();
    const int column = model->columnTitles().indexOf(44);
    if (column < 0)
        return QStringLiteral("<no status column>");
    return model->data(model->index(model->rowOf(device), column), Qt::DisplayRole).toString();
}

// A MAC or a device ID with case and separators folded away.
QString folded(const std::string& text)
{
    QString out;
    for (const QChar c : QString::fromStdString(text).toUpper()) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

// The network changes the fleet received for device: the network SDK's
// change records naming its MAC and the multi-update entries naming its
// device ID.
int changesSentTo(const sim::FleetPtr& fleet, const sim::DeviceState& device)
{
    int sent = 0;
    for (const sim::Fleet::AddressedCall& call : fleet->addressedCalls()) {
        const bool byMac = call.call == sim::Fleet::AddressedBy::NetworkChangeMac && folded(call.text) == folded(device.mac);
        const bool byId = call.call == sim::Fleet::AddressedBy::MultiUpdateId && folded(call.text) == folded(device.devId);
        sent += byMac || byId ? 1 : 0;
    }
    return sent;
}

} // namespace

class TestNetworkCause : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bench.startProgram(0, 1)); }
    void cleanupTestCase() { m_bench.stopProgram(); }
    void cleanup()
    {
        NetworkChange::setMultiUpdateTimeout(0);
        KeyPinStore::setFilePath(QString());
        QVERIFY(m_bench.endTest());
    }

    void rowSaysWhy_data();
    void rowSaysWhy();

private:
    // Only its program start-up and fleet are used: each row makes its page.
    PageBench<DeviceInfoFrame> m_bench;
};

void TestNetworkCause::rowSaysWhy_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("loginsAccepted");
    struct Row {
        const char* name;
        int cause;
        int text;
        bool netSdk;         // on the network SDK road too
        int apiLogins = 0;   // logins the device accepts on the device API road
    };
    const Row rows[] = {
        {"wrong password", WrongPassword, 330, true},
        {"login refused", RefusedLogin, 330, true},
        // Only the search answer says so: the login it carried was refused.
        {"waits for its first password", AwaitsFirstPassword, 330, true},
        {"first password since the search, wrong password", ClaimedWaiting, 330, true},
        {"offline", Offline, 331, true},
        {"dropped connection", DroppedConnection, 331, true},
        {"closed on login", ClosedOnLogin, 332, true},
        {"HTTPS without a pin, closed on login", HttpsClosedOnLogin, 332, false},
        {"unreadable reply", kUnreadable, 231, false},
        // The password is right: the network SDK road's look at the cause
        // logs in, and the change ends as failed; the device API road's
        // multi-update says "update failed" itself.
        {"refuses the values, password right", kRefusesValues, -1, true},
        // The multi-update gets no answer; the look at the cause logs in
        // (accepted) and the row says the device did not answer the update.
        {"no answer to the update, password right", kNoUpdateAnswer, 271, false, 1},
    };
    for (int page : {SearchPage, DeviceInfoPage}) {
        for (int protocol : {0, 1}) {
            for (const Row& row : rows) {
                if (protocol == 1 && !row.netSdk)
                    continue;
                const QByteArray name = QByteArray(page == SearchPage ? "search page, " : "device information, ")
                    + (protocol == 1 ? "network SDK, " : "device API, ") + row.name;
                // Refused values: status failed (21) on the network SDK road,
                // "update failed" (273) on the device API road.
                const int text = row.text >= 0 ? row.text : protocol == 1 ? 21 : 273;
                QTest::newRow(name.constData()) << page << protocol << row.cause << text
                                                << (protocol == 0 ? row.apiLogins : 0);
            }
        }
    }
}

void TestNetworkCause::rowSaysWhy()
{
    QFETCH(int, page);
    QFETCH(int, protocol);
    QFETCH(int, cause);
    QFETCH(int, text);
    QFETCH(int, loginsAccepted);
    QVERIFY(m_bench.env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    // A bound on the update's silence, far past the device's own answers.
    NetworkChange::setMultiUpdateTimeout(2500);
    QTemporaryDir pins;
    QVERIFY(pins.isValid());
    KeyPinStore::setFilePath(pins.filePath(QStringLiteral("pins.txt")));
    KeyPinStore::preload();

    QVERIFY(m_bench.startFleet({deviceOf(cause)}));
    const sim::DevicePtr target = m_bench.fleet->devices.front();
    DeviceInfo* device = m_bench.fleet->listed.front();
    if (cause < kUnreadable) {
        QByteArray pin;
        QVERIFY(bringAbout(target, cause, QString(), &pin));
    }
    const sim::DeviceState before = target->snapshot();
    const QString password = typesWrongPassword(cause) ? QStringLiteral("NotThis#1") : QStringLiteral("vemol");
    const QString prefix = QString::fromStdString(m_bench.fleet->fleet->addressPrefix());

    DevicePageFrame* frame = nullptr;
    if (page == SearchPage) {
        auto* search = new SearchFrame(nullptr);
        frame = search;
        search->setToolBar(m_bench.toolBar);
        search->reloadDeviceList();
        CheckBoxTableView* view = search->normalView();
        const QModelIndex first = view->model()->index(0, 2);
        view->setCurrentIndex(first);
        search->onClickTableView(first);
        faulttable::checkAllRows(search);
        child<QComboBox>(search, "m_pComNetMode")->setCurrentIndex(1);
        child<QLineEdit>(search, "m_pEditIP")->setText(prefix + QStringLiteral("150.1"));
        child<QLineEdit>(search, "m_pEditUserName")->setText(QStringLiteral("admin"));
        child<QLineEdit>(search, "m_pEditPassword")->setText(password);
    } else {
        auto* info = new DeviceInfoFrame(nullptr);
        frame = info;
        info->setToolBar(m_bench.toolBar);
        info->reloadDeviceList();
        faulttable::checkAllRows(info);
        child<QLineEdit>(info, "m_pEditStartIP")->setText(prefix + QStringLiteral("150.1"));
        child<QLineEdit>(info, "m_pEditMediaPort")->setText(QStringLiteral("9100"));
        child<QLineEdit>(info, "m_pEditGateway")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(info, "m_pEditNetmask")->setText(QStringLiteral("255.0.0.0"));
        child<QLineEdit>(info, "m_pEditUser")->setText(QStringLiteral("admin"));
        child<QLineEdit>(info, "m_pEditPassword")->setText(password);
    }
    // The bench's page: it goes before the devices and the fleet.
    m_bench.page = nullptr;
    QScopedPointer<DevicePageFrame> owner(frame);
    faulttable::ModalCloser closer;
    child<QPushButton>(frame, "m_pBtnModify")->click();
    QVERIFY(m_bench.toolBar->IsLocked());
    QString why;
    QVERIFY2(faulttable::waitSoundEnd(frame, m_bench.toolBar, m_bench.fleet->listed, m_bench.fleet->devices,
                                      {DevStatusWaiting, DevStatusSessionOpen}, kBoundMs, &why),
             qPrintable(why));

    // The row names the cause in the page's language.
    QVERIFY(!ZNAppSetting::GetText(text).isEmpty());
    QCOMPARE(shownStatus(frame, device), ZNAppSetting::GetText(text));
    // The device stayed where it was, with no session of the program's.
    const sim::DeviceState after = target->snapshot();
    QCOMPARE(after.ip, before.ip);
    QCOMPARE(after.mediaPort, before.mediaPort);
    QCOMPARE(after.loginsAccepted, before.loginsAccepted + loginsAccepted);
    if (cause == kRefusesValues || cause == kNoUpdateAnswer) {
        // The change went out once: the look at its cause did not send it again.
        QCOMPARE(changesSentTo(m_bench.fleet->fleet, after), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(target->withState([](sim::DeviceState& s) {
        return int(s.sessions.size()) + s.sdkConnectionsOpen;
    }), 0, kBoundMs);
    owner.reset();
}

QTEST_MAIN(TestNetworkCause)
#include "tst_networkcause.moc"
