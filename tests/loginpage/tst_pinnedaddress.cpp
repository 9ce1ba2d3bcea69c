// A host at the address where a pinned device's key was last seen, whose
// search answer names no MAC. Device V is pinned over HTTPS and its key was
// last seen at address a; host F answers at a with a MAC field that names no
// MAC (nothing, spaces, V's MAC with a word after it, V's MAC in part in
// full-width look-alikes). An HTTPS reboot of F's row and a login to a from
// the login page hold F to V's key: F receives nothing, V's pin stays as it
// was, and nothing is pinned under a, whether the lists hold V at a, on the
// LAN list or on the point-to-point list only, hold it at another address, or
// do not hold it. The MAC column does not show F's field as a MAC. Where
// the store cannot say which key was last seen at a (V's line does not read,
// V's key is on two lines, V's line has no seen address), nothing goes to F
// either, and the warning names the line to mend; it never advises removing
// V's line, which would open a first use for F.
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <thread>

#include "../common/DeviceTrace.h"
#include "../common/FaultTable.h"
#include "../common/PinTestSupport.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "DeviceColumns.h"
#include "HttpClient.h"
#include "KeyPinStore.h"
#include "LoginTestSupport.h"
#include "MacAddress.h"
#include "PinFileText.h"

using namespace logintest;
using devicetrace::Received;
using devicetrace::receivedBy;

namespace {

constexpr int kBoundMs = 20000;
constexpr int kRebootPage = 11;   // the reboot page's kind in the device tables
constexpr int kMacTitle = 39;     // the MAC address column

enum Form { Empty, Spaces, WordAfter, LookAlike };
enum Listing { LanAtA, PointAtA, LanElsewhere, NotListed };
enum Road { RebootRoad, LoginPageRoad };
// V's line in the pin file when F's row is tried.
enum Store {
    SeenAtA,                 // as the program wrote it: V's key, seen at a
    CutShortBesideAtStart,   // cut short in its pin, beside another device's line, when the program starts
    CutShortBesideMeanwhile, // the same, written while the program runs
    CutShortAloneAtStart,    // cut short, the file's only line, when the program starts
    CutShortAloneMeanwhile,  // the same while the program runs: V's pin read before stays in force
    TwiceSeenAtA,            // V's line written twice
    TwiceOneWithoutSeen,     // V's line and an older copy's line of V without its seen address
    WithoutSeen,             // an older copy's line: no seen address
    NotReadSeenStillReads,   // a no-break space for the tab before the pin; its seen address still reads
};
const char* const kStoreNames[] = {
    "V's line seen at a",
    "V's line cut short beside another, at start",
    "V's line cut short beside another, while running",
    "V's line cut short and alone, at start",
    "V's line cut short and alone, while running",
    "V's line twice",
    "V's line twice, once without seen",
    "V's line without seen",
    "V's line not read, its seen a still reads",
};

// Qt's messages while a capture is installed (the workers write them too).
QMutex gMessagesMutex;
QStringList gMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&gMessagesMutex);
    gMessages.append(message);
}

class MessageCapture
{
public:
    MessageCapture()
    {
        QMutexLocker lock(&gMessagesMutex);
        gMessages.clear();
        m_previous = qInstallMessageHandler(&captureMessage);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QStringList all() const
    {
        QMutexLocker lock(&gMessagesMutex);
        return gMessages;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

using pintest::fileText;
using pintest::writeFile;

// The MAC field F answers with, for V's MAC.
QByteArray fieldOf(int form, const QByteArray& mac)
{
    switch (form) {
    case Empty:
        return QByteArray();
    case Spaces:
        return "     ";
    case WordAfter:
        return mac + " spare";
    default:
        break;
    }
    // The last two characters in their full-width forms: the table would
    // show them like V's MAC.
    QString text = QString::fromLatin1(mac);
    for (int i = text.size() - 2; i < text.size(); ++i)
        text[i] = QChar(text.at(i).unicode() - 0x20 + 0xFF00);
    return text.toUtf8();
}

// The lines of the pin file that name key, read as a person would.
int linesNaming(const QByteArray& key)
{
    QFile file(KeyPinStore::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty() && PinFileText::keyNamedBy(line) == canonicalMac(key))
            ++count;
    }
    return count;
}

// A row as the search reports the device, at another address or with
// another MAC field when given.
DeviceInfo* rowOf(const sim::DevicePtr& device, const QByteArray& ip, const QByteArray* macField)
{
    DeviceInfo* row = faulttable::deviceFrom(device);
    row->editRecord([&](SearchDevRsp& r) {
        if (!ip.isEmpty()) {
            std::memset(r.szIp, 0, sizeof r.szIp);
            std::memcpy(r.szIp, ip.constData(), size_t(qMin<int>(ip.size(), int(sizeof r.szIp) - 1)));
        }
        if (macField) {
            std::memset(r.szMac, 0, sizeof r.szMac);
            std::memcpy(r.szMac, macField->constData(),
                        size_t(qMin<int>(macField->size(), int(sizeof r.szMac) - 1)));
        }
    });
    return row;
}

} // namespace

class TestPinnedAddress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hostWithoutMacIsHeldToTheKeySeenThere_data();
    void hostWithoutMacIsHeldToTheKeySeenThere();

private:
    // The reboot of row over the device API; its final status, -1 past the bound.
    int reboot(DeviceInfo* row);

    PagesTestEnv m_env;
    sim::FleetPtr m_baseFleet;
    LoginFleet m_fleet;
    sim::DevicePtr m_victim;
    sim::DevicePtr m_host;
    QTemporaryDir m_dir;
    LoginFrame* m_page = nullptr;
    testsupport::RecordingPage m_rebootPage{PageReboot};
};

void TestPinnedAddress::initTestCase()
{
    QVERIFY(m_env.use(0, 0));
    QVERIFY(m_dir.isValid());
    m_baseFleet = initSdks();
    sim::DeviceSpec secure;
    secure.https = true;
    secure.params["rebootOfflineMs"] = 100;
    QVERIFY2(m_fleet.start({secure, secure}), qPrintable(m_fleet.error));
    m_victim = m_fleet.devices[0];
    m_host = m_fleet.devices[1];
    QVERIFY(pintest::tlsKeyOf(m_host) != pintest::tlsKeyOf(m_victim));
}

void TestPinnedAddress::cleanupTestCase()
{
    KeyPinStore::setFilePath(QString());
    m_fleet.fleet->stop();
    m_baseFleet->stop();
}

void TestPinnedAddress::init()
{
    QVERIFY(m_env.use(0, 0));
    // Both hosts up and listening (a host that a reboot reached would still
    // be restarting).
    QTRY_VERIFY_WITH_TIMEOUT(m_host->snapshot().online && m_victim->snapshot().online, kBoundMs);
    QVERIFY(pintest::waitListening(m_host));
    QVERIFY(pintest::waitListening(m_victim));
    static int serial = 0;
    KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins-%1.txt").arg(++serial)));
    KeyPinStore::preload();
}

void TestPinnedAddress::cleanup()
{
    delete m_page;
    m_page = nullptr;
    DeviceInfoMng::GetInstance()->replaceExtranet({});
    QVERIFY(faulttable::retireAll());
}

int TestPinnedAddress::reboot(DeviceInfo* row)
{
    row->watchIfUnset(PageReboot, &m_rebootPage);
    row->setOperationParams(QStringLiteral("admin"), QStringLiteral("vemol"), QString(), QString(), QString(),
                            QString(), QString(), 0, 0, 0, 0);
    row->setSlotStatus(StatusReboot, DevStatusWaiting);
    const int reportsBefore = m_rebootPage.count();
    if (!DeviceInfo::submitTask(&DeviceInfo::rebootTask, row))
        return -1;
    const bool ended = QTest::qWaitFor(
        [&] {
            const int status = row->statusOf(StatusReboot);
            return m_rebootPage.count() > reportsBefore && !row->isInUse() && status != DevStatusWaiting
                && status != DevStatusSessionOpen;
        },
        kBoundMs);
    return ended ? row->statusOf(StatusReboot) : -1;
}

void TestPinnedAddress::hostWithoutMacIsHeldToTheKeySeenThere_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("listing");
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("store");
    const char* forms[] = {"an empty MAC field", "a MAC field of spaces", "V's MAC and a word",
                           "V's MAC in part full-width"};
    const char* listings[] = {"V listed at a", "V on the point-to-point list at a", "V listed elsewhere",
                              "V not listed"};
    const char* roads[] = {"HTTPS reboot", "login page"};
    for (int road = RebootRoad; road <= LoginPageRoad; ++road) {
        for (int form = Empty; form <= LookAlike; ++form) {
            for (int listing = LanAtA; listing <= NotListed; ++listing) {
                const QByteArray name = QByteArray(roads[road]) + ", " + forms[form] + ", " + listings[listing];
                QTest::newRow(name.constData()) << form << listing << road << int(SeenAtA);
            }
        }
    }
    // The store in each other state, for F's row that names no MAC: alone at
    // a in the lists.
    for (int store = CutShortBesideAtStart; store <= NotReadSeenStillReads; ++store) {
        for (int road = RebootRoad; road <= LoginPageRoad; ++road) {
            const QByteArray name = QByteArray(roads[road]) + ", " + kStoreNames[store];
            QTest::newRow((name + ", " + forms[Empty] + ", " + listings[NotListed]).constData())
                << int(Empty) << int(NotListed) << road << store;
            QTest::newRow((name + ", " + forms[WordAfter] + ", " + listings[LanElsewhere]).constData())
                << int(WordAfter) << int(LanElsewhere) << road << store;
        }
    }
}

void TestPinnedAddress::hostWithoutMacIsHeldToTheKeySeenThere()
{
    QFETCH(int, form);
    QFETCH(int, listing);
    QFETCH(int, road);
    QFETCH(int, store);
    const QByteArray mac = pintest::macOf(m_victim);
    const QByteArray a = QByteArray::fromStdString(m_host->ip());
    const QByteArray elsewhere = QByteArray::fromStdString(m_victim->ip());
    // Messages from before the store takes its state: a worker may be the
    // first to read it.
    const MessageCapture messages;
    // V's key pinned, and last seen at a.
    QVERIFY(pintest::probe(m_victim));
    const QByteArray pin = KeyPinStore::pin(mac);
    QVERIFY(!pin.isEmpty());
    QVERIFY(KeyPinStore::moveSeenAddress(mac, elsewhere, a));
    const QByteArray pinLine = pintest::pinLineOf(canonicalMac(mac));
    QVERIFY2(pinLine.endsWith("\tseen\t" + a), pinLine.constData());

    // The store's state: V's lines, perhaps beside another device's.
    const QString file = KeyPinStore::filePath();
    const QByteArray cutShort = pinLine.left(pinLine.indexOf("sha256//") + 20);
    const QByteArray withoutSeen = pinLine.left(pinLine.indexOf("\tseen\t"));
    const QByteArray another =
        "c5:c5:c5:c5:c5:c5\tsha256//" + QByteArray(32, '\24').toBase64() + "\tseen\t127.9.9.9";
    QByteArray written;
    switch (store) {
    case SeenAtA:
        break;
    case CutShortBesideAtStart:
    case CutShortBesideMeanwhile:
        written = another + '\n' + cutShort + '\n';
        break;
    case CutShortAloneAtStart:
    case CutShortAloneMeanwhile:
        written = cutShort + '\n';
        break;
    case TwiceSeenAtA:
        written = pinLine + '\n' + another + '\n' + pinLine + '\n';
        break;
    case TwiceOneWithoutSeen:
        written = pinLine + '\n' + withoutSeen + '\n';
        break;
    case WithoutSeen:
        written = another + '\n' + withoutSeen + '\n';
        break;
    case NotReadSeenStillReads:
        written = another + '\n' + QByteArray(pinLine).replace(canonicalMac(mac) + '\t', canonicalMac(mac) + "\xC2\xA0")
            + '\n';
        break;
    }
    // The line the warning names: V's first line, or the line without seen.
    int mend = 0;
    if (!written.isEmpty()) {
        QVERIFY(writeFile(file, written));
        const QList<QByteArray> lines = written.split('\n');
        for (int i = 0; i < lines.size() && !mend; ++i) {
            if (lines.at(i).startsWith(canonicalMac(mac))
                && (store != TwiceOneWithoutSeen || !lines.at(i).contains("\tseen\t")))
                mend = i + 1;
        }
    }
    const bool atStart = store == CutShortBesideAtStart || store == CutShortAloneAtStart || store == TwiceSeenAtA
        || store == TwiceOneWithoutSeen || store == WithoutSeen || store == NotReadSeenStillReads;
    if (atStart) {
        // The program starts with that file: nothing of it read before.
        KeyPinStore::setFilePath(file);
        std::thread([] { KeyPinStore::preload(); }).join();
    }
    // Else written while the program runs: the next worker's read finds it.
    const QByteArray fileBefore = fileText(file);

    // F's row, and V's where the case lists it.
    const QByteArray field = fieldOf(form, mac);
    DeviceInfo* hostRow = rowOf(m_host, QByteArray(), &field);
    QVERIFY(hostRow->identity().mac.isEmpty() || listing == LanAtA || listing == PointAtA);
    QCOMPARE(hostRow->ipText(), QString::fromLatin1(a));
    QList<DeviceInfo*> lan{hostRow};
    if (listing == LanAtA)
        lan.append(rowOf(m_victim, a, nullptr));
    else if (listing == LanElsewhere)
        lan.append(rowOf(m_victim, elsewhere, nullptr));
    DeviceInfoMng::GetInstance()->replaceSearched(lan);
    if (listing == PointAtA)
        DeviceInfoMng::GetInstance()->replaceExtranet({rowOf(m_victim, a, nullptr)});

    // The table does not show F's field as a MAC.
    const QString shown = DeviceColumns::cellValue(*hostRow, kMacTitle, 0, kRebootPage, 0).toString();
    QVERIFY(!GetText(353).isEmpty());
    QCOMPARE(shown, form == Empty || form == Spaces ? QString() : GetText(353));

    const Received before = receivedBy(m_host);
    int status = -1;
    if (road == RebootRoad) {
        status = reboot(hostRow);
        QVERIFY(status != -1);
        QVERIFY(status != DevStatusRebootAccepted);
    } else {
        m_page = new LoginFrame;
        m_page->show();
        fillLogin(m_page, QString::fromLatin1(a), m_host->snapshot().webPort, QStringLiteral("admin"),
                  QStringLiteral("vemol"));
        const bool waited = loginAndWait(m_page, kBoundMs);
        QVERIFY2(waited, qPrintable(QStringLiteral("info '%1', state %2, under way %3")
                                        .arg(m_page->panel()->infoText())
                                        .arg(m_page->session()->state())
                                        .arg(m_page->session()->loginUnderWay())));
        QVERIFY(m_page->session()->state() != 101);
    }
    QTest::qWait(200);   // a late request would show by now
    const Received after = receivedBy(m_host);
    QVERIFY2(after == before, qPrintable(after.text() + QStringLiteral(" / before: ") + before.text()));
    QCOMPARE(after.logins, before.logins);
    QCOMPARE(after.apiRequests, before.apiRequests);
    QCOMPARE(after.reboots, before.reboots);
    // V's lines as they were, and nothing under a.
    QCOMPARE(fileText(file), fileBefore);
    QCOMPARE(linesNaming(a), 0);
    QByteArray pinOfA = "unread";
    KeyPinStore::Entry entry;
    bool readable = false;
    std::thread([&] {
        readable = KeyPinStore::lookup(a, &entry);
        pinOfA = entry.pin;
    }).join();
    QVERIFY(readable);
    QCOMPARE(pinOfA, QByteArray());

    // F's row names no MAC, and so does its identity: what the row and the
    // warnings say of it.
    if (listing != LanElsewhere && listing != NotListed)
        return;
    const QStringList said = messages.all();
    const QString all = said.join(QLatin1Char('\n'));
    // No warning advises removing V's line: that would open a first use for F.
    QVERIFY2(!all.contains(QStringLiteral("remove its line")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("reset by hand")), qPrintable(all));
    const QString v = QString::fromLatin1(canonicalMac(mac));
    if (store == SeenAtA || store == CutShortAloneMeanwhile) {
        // Held to V's key (read before and kept in force, when V's line was
        // cut short in a file without another line that reads): F showed
        // another key.
        if (road == RebootRoad)
            QCOMPARE(status, int(DevStatusKeyMismatch));
        const QStringList held = said.filter(QStringLiteral("where the pinned HTTPS key of device %1 was last seen")
                                                 .arg(v));
        QVERIFY2(!held.isEmpty(), qPrintable(all));
        QVERIFY2(held.first().contains(QStringLiteral("row names no MAC, and a host answered at %1")
                                           .arg(QString::fromLatin1(a))),
                 qPrintable(held.first()));
        QVERIFY2(held.first().contains(QStringLiteral("Nothing was sent")), qPrintable(held.first()));
        return;
    }
    // The store cannot say which key F must show, or the line of the key F is
    // held to does not read: the row says the pin file could not be used,
    // and the warning names the line to mend.
    if (road == RebootRoad)
        QCOMPARE(status, int(DevStatusPinStoreUnusable));
    const QStringList refused = said.filter(QStringLiteral("row names no MAC")).filter(file);
    QVERIFY2(!refused.isEmpty(), qPrintable(all));
    QVERIFY2(refused.first().contains(QStringLiteral("line %1 of ").arg(mend)), qPrintable(refused.first()));
    QVERIFY2(refused.first().contains(QStringLiteral("Nothing was sent")), qPrintable(refused.first()));
    QVERIFY2(refused.first().contains(QStringLiteral("mend"), Qt::CaseInsensitive), qPrintable(refused.first()));
}

QTEST_MAIN(TestPinnedAddress)
#include "tst_pinnedaddress.moc"
