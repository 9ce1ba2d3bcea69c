// The device table model and its sort proxy: column sets and cell values per
// page kind and edition, list filtering, header check state, check-all under
// a filter, the same-name rule, the address order, and row refreshes (from
// the GUI thread and from worker threads).

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>

#include "CheckBoxTableModel.h"
#include "DeviceColumns.h"
#include "Ipv4.h"
#include "TableTestSupport.h"
#include "TableViewSortProxy.h"

// Lets QTest::addColumn and QFETCH carry the title lists of columnSetsAndCells as a data column of
// type QVector<int>.
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Status code stored in slot k of the fixture devices (12 is the upgrade
// percentage form, so slot 12 holds 13); the current status is 0.
int slotCode(int kind)
{
    // Every other kind stores its own number, so slot 5 holds 5 and its status reads back as text
    // 20 in expectedStatus.
    return kind == 12 ? 13 : kind;
}

// Maps a page kind to the status text its status column should show. The kinds table gives the
// slot that page is expected to read, and the slot's code is shifted by 15 into the language
// texts. For example, page kind 1 maps to slot 12, which holds 13, so the expected text is "t28".
// Page kind 0 maps to slot 10, giving "t25". It is only reached for titles 44 of page kinds 0 to
// 14, the kinds that have columns.
QString expectedStatus(int pageKind, int edition)
{
    // Indexed by page kind. Each entry is the status slot that page kind is expected to show, and
    // 0 means the device's current status.
    static const int kinds[15] = {10, 12, 0, 5, 2, 3, 4, 11, 7, 9, 6, 8, 1, 0, 13};
    int kind = kinds[pageKind];
    // On these four editions the last page kind shows the current status in place of slot 13.
    if (pageKind == 14 && (edition == 0 || edition == 33 || edition == 60 || edition == 61))
        kind = 0;
    // The current status is set to 0 by fillFixtureDevice, so kind 0 always expects "t15".
    return kind == 0 ? text(15) : text(slotCode(kind) + 15);
}

// The text a tooltip shows: drawn as rich text when it looks like markup.
QString shownToolTip(const QString& tip)
{
    // Qt::mightBeRichText is a heuristic, so a plain tip is compared exactly as the model returned
    // it.
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Rendering the markup and taking the plain text strips tags and decodes entities. A status
    // wrapped in markup then compares equal to the bare text.
    QTextDocument drawn;
    drawn.setHtml(tip);
    return drawn.toPlainText();
}

// Gives each slot from 1 to 13 its own code, so whichever slot a page's status column reads, its
// text names that slot. It also fills the fields the stream, OSD, upgrade and switch columns show
// with fixed values that expectedValue repeats.
void fillFixtureDevice(DeviceInfo* device)
{
    for (int kind = 1; kind <= 13; ++kind)
        device->setSlotStatus(kind, slotCode(kind));
    // Kept at 0 so pages that show the current status expect "t15", distinct from every slot's
    // text.
    device->setStatus(0);
    device->queriedVersion = QStringLiteral("V9");
    device->targetVersion = QStringLiteral("V9");
    device->streamResolutionText = QStringLiteral("1920x1080");
    device->streamFrameRateText = QStringLiteral("25");
    device->streamEncodeText = QStringLiteral("H264");
    device->streamBitrate = 4096;
    device->streamReportOrder = 1;  // the values above were read from the device
    device->osdChannelName = QStringLiteral("Front door");
    device->osdNamePosText = QStringLiteral("10,20");
    device->osdTimePosText = QStringLiteral("30,40");
    device->telnetSwitchText = QStringLiteral("on");
    device->logExportSwitchText = QStringLiteral("off");
}

// The value the first row must show under a title, written out from the
// fixture device's record and fields.
QVariant expectedValue(const DeviceInfo* device, int title, int pageKind, int edition)
{
    const bool padded = edition == 60 && (pageKind == 0 || pageKind == 5 || pageKind == 6);
    switch (title) {
    // Title 31 is the device's place in the list, counted from 1 (modelBasics shows the second
    // device reading 2), and here the list holds one device.
    case 31: return 1;
    case 32: case 191: return QStringLiteral("10.0.0.5");
    case 33: return 8000;
    case 42: return 80;
    // makeDevice defaults to one channel. That single channel is also what lets edition 7 show the
    // maker for title 60 (see cellEditionRules).
    case 34: return 1;
    // Edition 7 on page kinds 0 and 5 shows the manufacturer field in place of the device name.
    // This holds for the one-channel fixture device only.
    case 60:
        return edition == 7 && (pageKind == 0 || pageKind == 5) ? QStringLiteral("Maker")
                                                                  : QStringLiteral("cam-a");
    case 35: return QStringLiteral("IPC-X");
    case 36: return QStringLiteral("V1.2");
    case 37: return padded ? QStringLiteral("255.255.255.000") : QStringLiteral("255.255.255.0");
    case 38: return padded ? QStringLiteral("010.000.000.001") : QStringLiteral("10.0.0.1");
    case 39: case 190: return QStringLiteral("00:11:22:33:44:55");
    // Expected as language text 58 whatever the device holds, so it reads "t58".
    case 43: return text(58);
    case 127: return QStringLiteral("P2PID1");
    // Follows the device, because columnSetsAndCells builds the page-10 device as not activated
    // and the others as activated.
    case 198: return device->isActivated();
    case 44: return expectedStatus(pageKind, edition);
    // An empty QString, not an invalid QVariant, so the separate type check still requires the
    // cell to be a string.
    case 158: return QString();
    // Built from the record's year, month and day without zero padding: 2021, 3 and 7 give
    // "2021-3-7".
    case 192: return QStringLiteral("2021-3-7");
    // Taken from the device itself rather than the record literal, so whatever setSearchRecord
    // makes of "fe80::1" is what the cell must show.
    case 285: return device->ipv6Text;
    case 308: return QStringLiteral("SN123");
    case 142: return QStringLiteral("V9");
    case 145: return text(146);
    case 175: return QStringLiteral("1920x1080");
    case 176: return QStringLiteral("25");
    case 177: return QStringLiteral("H264");
    case 181: return 4096;
    case 182: return QStringLiteral("Front door");
    case 183: return QStringLiteral("10,20");
    case 184: return QStringLiteral("30,40");
    case 243: return QStringLiteral("on");
    case 242: return QStringLiteral("off");
    // A title without a case here expects an invalid value, so a column missing from this switch
    // fails the type check unless its cell is empty too.
    default: return QVariant();
    }
}

// One default device per address, in the given order. The caller owns the devices and must delete
// them, as cleanup does for m_devices.
QList<DeviceInfo*> makeDevices(const QList<QByteArray>& ips)
{
    QList<DeviceInfo*> devices;
    for (const QByteArray& ip : ips) {
        DeviceFields fields;
        fields.ip = ip;
        devices << makeDevice(fields);
    }
    return devices;
}

// A model with its proxy under the model tester, owned by a parent object.
struct Table
{
    // Members are initialised in declaration order: owner first, then the model parented to it,
    // then the proxy taken from the model, then the two testers. The testers check model and proxy
    // consistency on every signal and report breaches as QtTest failures.
    explicit Table(int pageKind, int checkColumn = 0)
        : model(new CheckBoxTableModel(&owner, pageKind, checkColumn))
        , proxy(model->sortProxy())
        , modelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest)
        , proxyTester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }
    // Rows are cleared while both testers still watch. The model itself is deleted later with
    // owner; the devices belong to the test.
    ~Table() { model->clearRows(); }

    // Declared first, so it is built before the model and destroyed last, after both testers. It
    // deletes the model at that point.
    QObject owner;
    CheckBoxTableModel* model;
    TableViewSortProxy* proxy;
    QAbstractItemModelTester modelTester;
    QAbstractItemModelTester proxyTester;
};

} // namespace

class TestTableModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all test functions and sets up the shared environment.
    void initTestCase();
    // Runs after every test function and after every data row of a data-driven one.
    void cleanup();

    void columnSetsAndCells_data();
    void columnSetsAndCells();
    void cellEditionRules_data();
    void cellEditionRules();
    void modelBasics();
    void paddedAddress_data();
    void paddedAddress();

    void deviceListFilter_data();
    void deviceListFilter();
    void headerCheckState_data();
    void headerCheckState();
    void checkAllFollowsFilter();

    void sameNameRule();

    void addressOrder_data();
    void addressOrder();
    void comparatorIsStrictWeakOrder();
    void tiesKeepCurrentOrder_data();
    void tiesKeepCurrentOrder();
    void sortMatchesReference_data();
    void sortMatchesReference();

    void refreshRepaintsOneRow();
    void refreshFromWorkerThread();

private:
    std::unique_ptr<TableTestEnv> m_env;
    QList<DeviceInfo*> m_devices;
};

void TestTableModel::initTestCase()
{
    // Registering Qt::CheckState is needed before QSignalSpy can store dataChangeToheader's
    // argument and value<Qt::CheckState>() can read it back.
    qRegisterMetaType<Qt::CheckState>();
    // One environment for the whole run: the temporary settings folder and the loaded language
    // file live as long as m_env.
    m_env.reset(new TableTestEnv);
    QVERIFY(m_env->isValid());
}

// Each test's Table is local and already destroyed here, so deleting the devices cannot leave a
// model pointing at freed rows. Resetting to edition 0 gives the next test the default
// configuration.
void TestTableModel::cleanup()
{
    qDeleteAll(m_devices);
    m_devices.clear();
    m_env->setEdition(0);
}

void TestTableModel::columnSetsAndCells_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<int>("edition");
    QTest::addColumn<QVector<int>>("titles");

    struct Row
    {
        int pageKind;
        // Used as data, not a comment on the code below.
        QVector<int> editions;    // empty: the default row
        QVector<int> titles;
    };
    const QVector<Row> rows = {
        {0, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {0, {20, 42}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {31}, {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {34, 53}, {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127}},
        {0, {40}, {31, 191, 33, 42, 60, 190, 36, 44}},
        {0, {41}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44}},
        {0, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {0, {51}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 285, 43, 127, 198, 44}},
        {0, {56}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 44}},
        {0, {57}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 308, 198, 44}},
        {1, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {1, {20, 42}, {31, 32, 33, 34, 60, 36, 39, 44, 142, 145}},
        {1, {31}, {31, 32, 34, 60, 36, 44, 142, 145}},
        {1, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 39, 142}},
        {1, {40}, {31, 191, 33, 60, 190, 36, 44}},
        {1, {43, 44}, {31, 191, 42, 34, 60, 190, 36, 44}},
        {2, {}, {31, 32, 33, 34, 39, 44}},
        {2, {43, 44}, {31, 32, 42, 34, 39, 44}},
        {3, {}, {31, 32, 33, 34, 60, 36, 44}},
        {3, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {3, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        {4, {}, {31, 32, 33, 34, 60, 36, 44}},
        {4, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {4, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        {5, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {5, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {23}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {7, {}, {31, 32, 34, 60, 35, 175, 176, 177, 181, 44}},
        {7, {34, 53}, {31, 32, 44, 34, 60, 35, 175, 176, 177, 181}},
        {7, {43, 44}, {31, 32, 42, 34, 60, 35, 175, 176, 177, 181, 44}},
        {8, {}, {31, 32, 33, 34, 60, 36, 182, 183, 184, 44}},
        {8, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 182, 183, 184}},
        {8, {43, 44}, {31, 32, 42, 34, 60, 36, 182, 183, 184, 44}},
        {9, {}, {31, 32, 33, 34, 60, 36, 44}},
        {9, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {9, {40}, {31, 32, 33, 60, 36, 44}},
        {10, {}, {31, 32, 33, 34, 60, 36, 198, 44}},
        {10, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 198}},
        {10, {43, 44}, {31, 32, 42, 34, 60, 36, 198, 44}},
        {10, {46}, {31, 32, 42, 33, 34, 60, 36, 198, 44}},
        {11, {}, {31, 32, 33, 34, 60, 36, 44}},
        {11, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {11, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        {12, {}, {31, 32, 33, 34, 60, 35, 36, 44}},
        {12, {40}, {31, 32, 33, 60, 35, 36, 44}},
        {13, {}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},
        {13, {34, 43}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},
        {14, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {14, {0, 33, 60, 61}, {31, 32, 33, 34, 60, 36, 44}},
    };
    // Editions without a row of their own, negative and above 61 included.
    const QVector<int> defaultEditions = {1, 62, -1};
    // A row with editions yields one data row per edition, all sharing that row's titles. For
    // example, {0, {20, 42}, ...} gives "kind 0 edition 20" and "kind 0 edition 42". A row with no
    // editions is run under 1, 62 and -1.
    for (const Row& row : rows) {
        const QVector<int> editions = row.editions.isEmpty() ? defaultEditions : row.editions;
        for (int edition : editions) {
            QTest::addRow("kind %d edition %d", row.pageKind, edition)
                << row.pageKind << edition << row.titles;
        }
    }
    // Page kinds outside 0 to 14 give an empty column set; these rows check that no columns are
    // built and nothing is read.
    QTest::newRow("kind 15: no columns") << 15 << 0 << QVector<int>();
    QTest::newRow("kind -1: no columns") << -1 << 0 << QVector<int>();
}

void TestTableModel::columnSetsAndCells()
{
    QFETCH(int, pageKind);
    QFETCH(int, edition);
    QFETCH(QVector<int>, titles);
    // The edition is written and loaded before the table is built, so the columns are made under
    // it.
    m_env->setEdition(edition);

    // The activation page lists only devices that are not activated.
    DeviceFields fields;
    // deviceListFilter shows page kind 10 keeps only devices that are not activated, so an
    // activated device would leave no row 0 to read.
    fields.activated = pageKind != 10;
    DeviceInfo* device = makeDevice(fields);
    fillFixtureDevice(device);
    m_devices << device;
    // Table(pageKind) uses check column 0.
    Table table(pageKind);
    // Passed as a one-element list, so the single device is row 0 and its place in the list is 1.
    table.model->setDeviceList({device});

    // The count and the exact title order are both checked, so a column moved to another place
    // fails here.
    QCOMPARE(table.model->columnCount(), titles.size());
    QCOMPARE(table.model->columnTitles(), titles);
    for (int column = 0; column < titles.size(); ++column) {
        // The language file's text n is "t<n>", so each header names its own title number.
        QCOMPARE(table.model->headerData(column, Qt::Horizontal).toString(), text(titles[column]));
        const QVariant value = table.model->data(table.model->index(0, column));
        const QVariant expected = expectedValue(device, titles[column], pageKind, edition);
        // The type is compared apart from the value because QVariant equality can convert between
        // types: an int 8000 and a string "8000" could otherwise pass as equal.
        QVERIFY2(value.userType() == expected.userType(),
                 qPrintable(QStringLiteral("title %1 type").arg(titles[column])));
        QVERIFY2(value == expected, qPrintable(QStringLiteral("title %1: %2 instead of %3")
                                                  .arg(titles[column])
                                                  .arg(value.toString(), expected.toString())));
        // A status longer than its column can still be read: its cell's
        // tooltip holds the whole text; other cells have none.
        const QVariant tip = table.model->data(table.model->index(0, column), Qt::ToolTipRole);
        // Only the status column (title 44) has a tooltip. It is compared after rendering, since
        // the model may wrap the text in markup.
        if (titles[column] == 44)
            QCOMPARE(shownToolTip(tip.toString()), expectedStatus(pageKind, edition));
        else
            QVERIFY2(!tip.isValid(), qPrintable(QStringLiteral("title %1 tooltip").arg(titles[column])));
    }

    // Rebuilt on a protocol broadcast: same numbers, registered once.
    QEvent protocolChanged(QEvent::Type(1017));
    // sendEvent delivers synchronously, so the rebuild is done before the titles are compared
    // again.
    QCoreApplication::sendEvent(table.model, &protocolChanged);
    QCOMPARE(table.model->columnTitles(), titles);
    // The rebuild must not register the model with the settings a second time. A second entry
    // would show up here as a count of 2.
    QCOMPARE(ZNAppSetting::GetInstance()->Receivers().count(table.model), 1);
}

void TestTableModel::cellEditionRules_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("mediaPort");
    QTest::addColumn<int>("title");
    QTest::addColumn<QVariant>("expected");

    // Under edition 60 a media port of 0 becomes the string "N/A", so the cell's type changes from
    // int to string. That is why the expected type is checked too.
    QTest::newRow("60: port 0 is N/A") << 60 << 0 << 1 << 0 << 33 << QVariant(QStringLiteral("N/A"));
    QTest::newRow("60: port 8000") << 60 << 0 << 1 << 8000 << 33 << QVariant(8000);
    // Page kind 1 follows the same rule as page kind 0.
    QTest::newRow("60: upgrade page N/A too") << 60 << 1 << 1 << 0 << 33 << QVariant(QStringLiteral("N/A"));
    QTest::newRow("60: mask padded on search") << 60 << 0 << 1 << 8000 << 37
                                               << QVariant(QStringLiteral("255.255.255.000"));
    QTest::newRow("60: gateway padded on p2p") << 60 << 6 << 1 << 8000 << 38
                                               << QVariant(QStringLiteral("010.000.000.001"));
    // Under edition 0 a port of 0 stays an int 0.
    QTest::newRow("0: port 0 stays 0") << 0 << 0 << 1 << 0 << 33 << QVariant(0);
    QTest::newRow("0: mask as it is") << 0 << 0 << 1 << 0 << 37 << QVariant(QStringLiteral("255.255.255.0"));
    // Edition 7 shows the maker only for one channel on page kinds 0 and 5. The rows below change
    // one of these conditions each and expect the name.
    QTest::newRow("7: one channel, search: maker") << 7 << 0 << 1 << 0 << 60 << QVariant(QStringLiteral("Maker"));
    QTest::newRow("7: one channel, workbook: maker") << 7 << 5 << 1 << 0 << 60 << QVariant(QStringLiteral("Maker"));
    QTest::newRow("7: one channel, p2p: name") << 7 << 6 << 1 << 0 << 60 << QVariant(QStringLiteral("cam-a"));
    QTest::newRow("7: four channels: name") << 7 << 0 << 4 << 0 << 60 << QVariant(QStringLiteral("cam-a"));
    QTest::newRow("7: no channel: name") << 7 << 0 << 0 << 0 << 60 << QVariant(QStringLiteral("cam-a"));
}

void TestTableModel::cellEditionRules()
{
    QFETCH(int, edition);
    QFETCH(int, pageKind);
    QFETCH(int, channels);
    QFETCH(int, mediaPort);
    QFETCH(int, title);
    QFETCH(QVariant, expected);
    m_env->setEdition(edition);

    DeviceFields fields;
    fields.channels = channels;
    fields.mediaPort = mediaPort;
    DeviceInfo* device = makeDevice(fields);
    m_devices << device;
    Table table(pageKind);
    table.model->setDeviceList({device});
    // QVERIFY stops the row when the page under this edition has no such column, rather than
    // reading column -1.
    const int column = table.model->columnTitles().indexOf(title);
    QVERIFY(column >= 0);
    const QVariant value = table.model->data(table.model->index(0, column));
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void TestTableModel::modelBasics()
{
    // Listed out of address order, so a sort by address (column 1) reverses them.
    m_devices = makeDevices({"10.0.0.2", "10.0.0.1"});
    Table table(0);
    CheckBoxTableModel* model = table.model;
    model->setDeviceList(m_devices);

    // A negative section gives an empty string, while a section past the last column gives an
    // invalid value: the two ends behave differently.
    QCOMPARE(model->headerData(-1, Qt::Horizontal), QVariant(QString()));
    QVERIFY(!model->headerData(model->columnCount(), Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // In a page-0 table, columns 0 and 2 carry the checkable flag. Column 1 is neither checkable
    // nor editable, and setData on it is refused.
    QVERIFY(model->flags(model->index(0, 2)) & Qt::ItemIsUserCheckable);
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsUserCheckable));
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("x")));
    // Column 0 is checkable yet has no CheckStateRole value, so views draw no checkbox from the
    // model here.
    QVERIFY(!model->data(model->index(0, 0), Qt::CheckStateRole).isValid());
    // 0x84 is Qt::AlignHCenter (0x04) combined with Qt::AlignVCenter (0x80).
    QCOMPARE(model->data(model->index(0, 3), Qt::TextAlignmentRole).toInt(), 0x84);
    // Out-of-range reads give invalid values: row 2 of a two-row list, and the column one past the
    // last.
    QVERIFY(!model->displayValue(2, 0).isValid());
    QVERIFY(!model->displayValue(0, model->columnCount()).isValid());

    // The row number is the device's place in the list, also when sorted.
    table.proxy->sort(1, Qt::AscendingOrder);
    QCOMPARE(table.proxy->index(0, 1).data().toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(table.proxy->index(0, 0).data().toInt(), 2);
    QCOMPARE(model->deviceAt(table.proxy->index(0, 0)), m_devices[1]);
    // Sorting without a filter leaves the visible rows in model order.
    model->rebuildVisibleRows();
    QCOMPARE(model->visibleRows, m_devices);

    // The hover row gets its background; the others none.
    model->setHoverRow(1);
    QVERIFY(model->data(model->index(1, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
}

void TestTableModel::paddedAddress_data()
{
    // padIpv4 pads each of four decimal parts to three digits. Text that is not a valid IPv4
    // address comes back unchanged and logs a warning starting "Invalid IP".
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warns");

    QTest::newRow("15 characters as they are") << "010.000.000.001" << "010.000.000.001" << false;
    QTest::newRow("padded") << "10.0.0.1" << "010.000.000.001" << false;
    // "04" is read as the value 4 and padded to "004"; a leading zero does not reject the address
    // here.
    QTest::newRow("leading zero kept as a value") << "1.2.3.04" << "001.002.003.004" << false;
    QTest::newRow("three parts") << "1.2.3" << "1.2.3" << true;
    QTest::newRow("part above 255") << "1.2.3.256" << "1.2.3.256" << true;
    QTest::newRow("empty part") << "1..2.3" << "1..2.3" << true;
    QTest::newRow("not a number") << "a.b.c.d" << "a.b.c.d" << true;
}

void TestTableModel::paddedAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QFETCH(bool, warns);
    // The expected warning is declared, so its output does not count against the row.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invalid IP")));
    QCOMPARE(padIpv4(address), expected);
}

void TestTableModel::deviceListFilter_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<QVector<int>>("kept");

    // Devices: 0 one channel activated, 1 four channels activated,
    // 2 one channel not activated, 3 no channel not activated.
    QTest::newRow("search keeps all") << 0 << QVector<int>{0, 1, 2, 3};
    // Streams and OSD pages keep only one-channel devices, activated or not. Four channels and no
    // channel are both dropped.
    QTest::newRow("streams: one channel") << 7 << QVector<int>{0, 2};
    QTest::newRow("osd: one channel") << 8 << QVector<int>{0, 2};
    // The activation page keeps only devices not yet activated, whatever their channel count.
    QTest::newRow("activation: not activated") << 10 << QVector<int>{2, 3};
    QTest::newRow("reboot keeps all") << 11 << QVector<int>{0, 1, 2, 3};
}

void TestTableModel::deviceListFilter()
{
    QFETCH(int, pageKind);
    QFETCH(QVector<int>, kept);
    const struct { int channels; bool activated; } variants[] = {{1, true}, {4, true}, {1, false}, {0, false}};
    for (const auto& s : variants) {
        DeviceFields fields;
        fields.channels = s.channels;
        fields.activated = s.activated;
        m_devices << makeDevice(fields);
    }
    Table table(pageKind);
    // A copy of the list is passed and then compared, so setDeviceList must not change the list it
    // is given.
    const QList<DeviceInfo*> given = m_devices;
    table.model->setDeviceList(given);
    QCOMPARE(given, m_devices);

    QList<DeviceInfo*> expected;
    for (int i : kept)
        expected << m_devices[i];
    // allRows and visibleRows both hold the filtered devices, in list order.
    QCOMPARE(table.model->allRows(), expected);
    QCOMPARE(table.model->visibleRows, expected);
}

void TestTableModel::headerCheckState_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QVector<int>>("checked");
    QTest::addColumn<int>("header");

    // The header value is a Qt::CheckState: 0 unchecked, 1 partly checked, 2 checked. An empty
    // table reports unchecked, not checked.
    QTest::newRow("empty table") << 0 << QVector<int>() << 0;
    QTest::newRow("none") << 3 << QVector<int>() << 0;
    QTest::newRow("some") << 3 << QVector<int>{1} << 1;
    QTest::newRow("all") << 3 << QVector<int>{0, 1, 2} << 2;
}

void TestTableModel::headerCheckState()
{
    QFETCH(int, rows);
    QFETCH(QVector<int>, checked);
    QFETCH(int, header);
    for (int i = 0; i < rows; ++i)
        m_devices << makeDevices({QByteArray("10.0.1.") + QByteArray::number(i + 1)});
    Table table(1);
    table.model->setDeviceList(m_devices);
    for (int row : checked)
        table.model->setRowCheckState(table.proxy->mapFromSource(table.model->index(row, 0)), 2);

    // The spy is made after the checks, so the one emission counted comes from
    // updateHeaderCheckState alone.
    QSignalSpy spy(table.model, &CheckBoxTableModel::dataChangeToheader);
    table.model->updateHeaderCheckState();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Qt::CheckState>(), Qt::CheckState(header));
    QList<DeviceInfo*> list;
    // checkedRows fills the list it is given. The size must match the number of rows checked.
    table.model->checkedRows(list);
    QCOMPARE(list.size(), checked.size());

    // Clearing the table unchecks the header.
    spy.clear();
    // clearRows emits the header state once, and that state is unchecked.
    table.model->clearRows();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Qt::CheckState>(), Qt::Unchecked);
    table.model->checkedRows(list);
    QVERIFY(list.isEmpty());
}

void TestTableModel::checkAllFollowsFilter()
{
    // The three 10.x addresses sit at list positions 0, 2 and 4, so tens lists them in list order.
    m_devices = makeDevices({"10.0.0.1", "192.168.1.1", "10.0.0.2", "192.168.1.2", "10.0.0.3"});
    const QList<DeviceInfo*> tens = {m_devices[0], m_devices[2], m_devices[4]};
    // Page kind 4. Check states are kept on each device per page kind, which is why checkState(4)
    // is read below.
    Table table(4);
    CheckBoxTableModel* model = table.model;
    model->setDeviceList(m_devices);
    // Filter and sort both use column 1, the address column.
    table.proxy->setFilterKeyColumn(1);
    table.proxy->sort(1, Qt::AscendingOrder);

    // A filter applied with the page's rebuild: check-all reaches the shown rows only.
    table.proxy->setFilterRegExp(QRegExp(QStringLiteral("^10\\."), Qt::CaseInsensitive));
    model->rebuildVisibleRows();
    // 2 is Qt::Checked.
    model->setAllChecked(2);
    QList<DeviceInfo*> checked;
    model->checkedRows(checked);
    QCOMPARE(checked, tens);
    // Every hidden 192.x device stays at 0, so check-all changed the shown rows only.
    for (DeviceInfo* device : m_devices)
        QCOMPARE(device->checkState(4), tens.contains(device) ? 2 : 0);

    // Another filter, without the rebuild: the hidden checked devices are
    // not handed to a batch action.
    table.proxy->setFilterRegExp(QRegExp(QStringLiteral("^192\\."), Qt::CaseInsensitive));
    // The new filter now shows only 192.x rows, which are unchecked. The checked 10.x devices are
    // hidden, so none are reported, even without a rebuild.
    model->checkedRows(checked);
    QVERIFY(checked.isEmpty());
    // Check-all reaches the two 192.x rows the proxy shows, not the visible rows of the last
    // rebuild. m_devices[0] is hidden, so it cannot appear.
    model->setAllChecked(2);
    model->checkedRows(checked);
    QCOMPARE(checked.size(), 2);
    QVERIFY(!checked.contains(m_devices[0]));

    // Unfiltered again: every checked device counts once more.
    table.proxy->setFilterRegExp(QRegExp());
    model->rebuildVisibleRows();
    model->checkedRows(checked);
    QCOMPARE(checked, m_devices);

    // A new list under an active filter: the visible rows are the shown rows.
    model->setAllChecked(0);
    table.proxy->setFilterRegExp(QRegExp(QStringLiteral("^192\\."), Qt::CaseInsensitive));
    model->clearRows();
    model->setDeviceList(m_devices);
    QCOMPARE(model->visibleRows.size(), 2);
    model->setAllChecked(2);
    QCOMPARE(m_devices[0]->checkState(4), 0);
    QCOMPARE(m_devices[1]->checkState(4), 2);

    // A filter that hides nothing on an empty table: check-all stays empty.
    model->clearRows();
    model->setAllChecked(2);
    QVERIFY(model->checkedList.isEmpty());
}

void TestTableModel::sameNameRule()
{
    // Edition 16 with page kind 3 is where the refusal below appears. The edition is loaded before
    // the table is built.
    m_env->setEdition(16);
    DeviceFields fields;
    fields.name = "cam";
    // Devices 0 and 1 share the name "cam"; device 2 is named "other".
    m_devices << makeDevice(fields) << makeDevice(fields);
    fields.name = "other";
    m_devices << makeDevice(fields);
    Table table(3);
    CheckBoxTableModel* model = table.model;
    model->setDeviceList(m_devices);
    // Uses source indexes directly. With no sort, row n is m_devices[n].
    auto check = [&](int row, int state) { model->setRowCheckState(model->index(row, 0), state); };

    // Closes the refusal when it appears, noting its text.
    QStringList shown;
    // A refusal that is a modal dialog would block the check call. This timer keeps firing inside
    // the dialog's own event loop, reads its labels and closes it, so the call can return.
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // All label texts are kept, so the test can look for text 125 among them.
        for (QLabel* label : modal->findChildren<QLabel*>())
            shown << label->text();
        modal->close();
    });
    closer.start();

    // Checking the two same-named devices raises no dialog, and both store 2.
    check(0, 2);
    check(1, 2);
    QCOMPARE(m_devices[0]->checkState(3), 2);
    QCOMPARE(m_devices[1]->checkState(3), 2);
    QVERIFY(shown.isEmpty());

    // With both same-named devices checked, checking device 2 is refused: its state stays 0 and
    // the dialog shows "t125".
    check(2, 2);
    QCOMPARE(m_devices[2]->checkState(3), 0);
    QVERIFY(shown.contains(text(125)));

    // Once only device 0 remains checked, device 2 can be checked, and device 0 keeps its check.
    check(1, 0);
    shown.clear();
    check(2, 2);
    QCOMPARE(m_devices[2]->checkState(3), 2);
    QCOMPARE(m_devices[0]->checkState(3), 2);
    QVERIFY(shown.isEmpty());

    // Other editions and pages store any state.
    m_env->setEdition(0);
    check(2, 0);
    check(0, 2);
    check(2, 2);
    QCOMPARE(m_devices[2]->checkState(3), 2);
    QVERIFY(shown.isEmpty());
}

void TestTableModel::addressOrder_data()
{
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<QStringList>("validOrder");

    QTest::newRow("valid by value")
        << QStringList{"10.0.0.10", "10.0.0.2", "9.255.255.255", "10.0.0.1", "255.255.255.255", "0.0.0.0"}
        << QStringList{"0.0.0.0", "9.255.255.255", "10.0.0.1", "10.0.0.2", "10.0.0.10", "255.255.255.255"};
    QTest::newRow("valid and invalid mixed")
        << QStringList{"abc", "10.0.0.10", "", "1.2.3", "10.0.0.2", "256.1.1.1", "01.2.3.4", "10.0.0.2", "1.2.3.4."}
        << QStringList{"10.0.0.2", "10.0.0.2", "10.0.0.10"};
    QTest::newRow("only invalid") << QStringList{"zz", "", "1..2.3", "a b"} << QStringList();
}

void TestTableModel::addressOrder()
{
    QFETCH(QStringList, ips);
    QFETCH(QStringList, validOrder);
    // One device per address, built in the order given.
    for (const QString& ip : ips)
        m_devices << makeDevices({ip.toLatin1()});
    Table table(0);
    table.model->setDeviceList(m_devices);

    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // Descending results are reversed, so both orders are checked against the same ascending
        // expectation. The duplicate addresses are identical text, so their reversed order still
        // reads the same.
        table.proxy->sort(1, order);
        QStringList shown;
        for (int row = 0; row < table.proxy->rowCount(); ++row)
            shown << table.proxy->index(row, 1).data().toString();
        if (order == Qt::DescendingOrder)
            std::reverse(shown.begin(), shown.end());
        // Valid addresses first, by value; the invalid texts after them in
        // text order.
        QCOMPARE(shown.mid(0, validOrder.size()), validOrder);
        const QStringList rest = shown.mid(validOrder.size());
        // No row is lost or duplicated: the invalid part holds exactly the devices not in
        // validOrder.
        QCOMPARE(rest.size(), ips.size() - validOrder.size());
        // The invalid part only needs to be non-decreasing by locale comparison; equal texts may
        // come in either order.
        for (int i = 1; i < rest.size(); ++i)
            QVERIFY2(QString::localeAwareCompare(rest[i - 1], rest[i]) <= 0,
                     qPrintable(rest[i - 1] + QStringLiteral(" / ") + rest[i]));
    }
}

void TestTableModel::comparatorIsStrictWeakOrder()
{
    // Mixes every rank: valid addresses, a duplicate address, invalid address texts, case variants
    // of one text, ints, bools and an invalid QVariant. 17 values give 4913 triples.
    const QVector<QVariant> values = {
        QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.10"), QStringLiteral("9.0.0.1"),
        QStringLiteral("0.0.0.0"), QStringLiteral("abc"), QStringLiteral(""), QStringLiteral("1.2.3"),
        QStringLiteral("256.1.1.1"), QStringLiteral("N/A"), QStringLiteral("ABC"), QStringLiteral("10.0.0.1"),
        QVariant(0), QVariant(8000), QVariant(-1), QVariant(true), QVariant(false), QVariant()};
    auto less = [](const QVariant& a, const QVariant& b) {
        return TableViewSortProxy::compareValues(a, b) < 0;
    };
    auto equivalent = [&](const QVariant& a, const QVariant& b) { return !less(a, b) && !less(b, a); };
    for (const QVariant& a : values) {
        // Irreflexive: no value is less than itself.
        QVERIFY(!less(a, a));
        for (const QVariant& b : values) {
            // Asymmetric: two values are never each less than the other.
            QVERIFY(!(less(a, b) && less(b, a)));
            const int ab = TableViewSortProxy::compareValues(a, b);
            const int ba = TableViewSortProxy::compareValues(b, a);
            // The sign of compare(a, b) must be the negated sign of compare(b, a). For example, 5
            // one way and -3 the other still pass.
            QCOMPARE((ab > 0) - (ab < 0), (ba < 0) - (ba > 0));
            for (const QVariant& c : values) {
                // Transitive for less, and for equivalence below; std::sort-style algorithms need
                // both.
                if (less(a, b) && less(b, c))
                    QVERIFY(less(a, c));
                if (equivalent(a, b) && equivalent(b, c))
                    QVERIFY(equivalent(a, c));
            }
        }
    }
}

// After the address sort, the rows read 1 to 5, with names a, a, b, b, a. A stable name sort then
// gives a's 1, 2, 5 before b's 3, 4, so ascending is "12534". Descending starts from that order:
// b's 3, 4 first, then 1, 2, 5, giving "34125".
void TestTableModel::tiesKeepCurrentOrder_data()
{
    // Rows shown by the last digit of their address, after a sort by address
    // put them in an order other than the list's; each sort keeps the order
    // of equal rows as it stands, in both directions.
    QTest::addColumn<int>("title");
    QTest::addColumn<QString>("ascending");
    QTest::addColumn<QString>("descending");
    QTest::newRow("device name") << 60 << "12534" << "34125";
    // Rows 1 and 2 have four channels and rows 3 to 5 have one. Ascending from "12345" gives
    // "34512". Descending from there puts the fours first, in their current order, giving "12345".
    QTest::newRow("channel count") << 34 << "34512" << "12345";
    // Activation cells are bools. Bools share one rank in which all values are equal, so neither
    // sort moves a row despite the mixed values.
    QTest::newRow("activation: every row equal") << 198 << "12345" << "12345";
}

void TestTableModel::tiesKeepCurrentOrder()
{
    QFETCH(int, title);
    QFETCH(QString, ascending);
    QFETCH(QString, descending);
    struct Row {
        QByteArray ip;
        QByteArray name;
        int channels;
        bool activated;
    };
    const Row rows[] = {{"10.0.0.4", "cam-b", 1, true},
                        {"10.0.0.1", "cam-a", 4, false},
                        {"10.0.0.3", "cam-b", 1, false},
                        {"10.0.0.2", "cam-a", 4, true},
                        {"10.0.0.5", "cam-a", 1, true}};
    for (const Row& row : rows) {
        DeviceFields fields;
        fields.ip = row.ip;
        fields.name = row.name;
        fields.channels = row.channels;
        fields.activated = row.activated;
        m_devices << makeDevice(fields);
    }
    Table table(0);
    table.model->setDeviceList(m_devices);
    const int column = table.model->columnTitles().indexOf(title);
    QVERIFY(column >= 0);
    // Reads the last character of each shown address, which is the digit that names its row.
    auto shown = [&table] {
        QString order;
        for (int row = 0; row < table.proxy->rowCount(); ++row)
            order += table.proxy->index(row, 1).data().toString().right(1);
        return order;
    };
    // The address sort sets a known starting order. Each later sort starts from the order the
    // previous one left.
    table.proxy->sort(1, Qt::AscendingOrder);
    QCOMPARE(shown(), QStringLiteral("12345"));
    table.proxy->sort(column, Qt::AscendingOrder);
    QCOMPARE(shown(), ascending);
    table.proxy->sort(column, Qt::DescendingOrder);
    QCOMPARE(shown(), descending);
}

namespace {

// The table's order written out plainly, value by value: valid IPv4 texts
// first by address value, then numbers by value, then other texts in locale
// order (texts it holds equal by their characters), then other types (all
// equal), invalid values last.
int referenceRank(const QVariant& v)
{
    if (!v.isValid())
        return 4;
    if (v.type() == QVariant::String)
        return isValidIpv4(v.toString()) ? 0 : 2;
    if (v.type() == QVariant::Int || v.type() == QVariant::UInt || v.type() == QVariant::LongLong
        || v.type() == QVariant::ULongLong)
        return 1;
    return 3;
}

bool referenceLess(const QVariant& a, const QVariant& b)
{
    const int ra = referenceRank(a);
    const int rb = referenceRank(b);
    if (ra != rb)
        return ra < rb;
    switch (ra) {
    case 0: {
        quint32 x = 0;
        quint32 y = 0;
        ipv4Value(a.toString(), &x);
        ipv4Value(b.toString(), &y);
        return x < y;
    }
    case 1:
        return a.toLongLong() < b.toLongLong();
    // Texts the locale holds equal fall back to plain QString order. Two different texts are then
    // never equivalent, which keeps the order strict.
    case 2: {
        const int c = QString::localeAwareCompare(a.toString(), b.toString());
        return c != 0 ? c < 0 : a.toString() < b.toString();
    }
    // Ranks 3 and 4 hold all their values equal, so the stable sort leaves such rows in their
    // current order.
    default:
        return false;
    }
}

// bounded(n) returns 0 to n-1, so the pool must not be empty.
QByteArray pick(QRandomGenerator& random, const QList<QByteArray>& pool)
{
    return pool.at(int(random.bounded(pool.size())));
}

// About one address in five comes from the invalid pool. Valid ones are drawn from 9-11, 0-1, 0-2
// and 0-255, so duplicate addresses give ties.
DeviceFields randomFields(QRandomGenerator& random)
{
    DeviceFields fields;
    if (random.bounded(5) == 0) {
        fields.ip = pick(random, {"abc", "", "10.0.0.300", "01.2.3.4", "1.2.3", "N/A", "10.0.0.1 "});
    } else {
        fields.ip = QByteArray::number(random.bounded(3) + 9) + '.' + QByteArray::number(random.bounded(2)) + '.'
            + QByteArray::number(random.bounded(3)) + '.' + QByteArray::number(random.bounded(256));
    }
    // Names include case variants, a non-ASCII name, an empty name, an address text, "N/A" and a
    // digit. This puts the name column's values into more than one rank.
    fields.name = pick(random, {"cam-a", "Cam-A", "cam-b", "camera 10", "camera 9", "\xc3\x84rger", "zeta", "",
                                "10.0.0.1", "N/A", "9"});
    // Channel counts are 1, 5 or 9.
    fields.channels = int(random.bounded(3)) * 4 + 1;
    fields.activated = random.bounded(2) == 0;
    // The port is drawn as text and converted, so 0 is among them. Edition 60 shows that 0 as
    // "N/A".
    fields.mediaPort = pick(random, {"0", "80", "8000", "9000", "65535"}).toInt();
    fields.mask = pick(random, {"255.255.255.0", "255.0.0.0", "255.255.0.0", "mask", ""});
    return fields;
}

// The values of a column in the proxy's order.
QVariantList shownValues(const TableViewSortProxy* proxy, int column)
{
    // Reads through the proxy, so the values come in sorted order.
    QVariantList values;
    for (int row = 0; row < proxy->rowCount(); ++row)
        values << proxy->data(proxy->index(row, column), Qt::DisplayRole);
    return values;
}

} // namespace

void TestTableModel::sortMatchesReference_data()
{
    // Edition 60 shows a media port of 0 as "N/A" among the numbers and pads
    // the mask and gateway.
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("rows");
    QTest::newRow("edition 0") << 0 << 100;
    QTest::newRow("edition 60: texts among numbers") << 60 << 100;
    // A long column's keys are made by several threads at once.
    QTest::newRow("edition 0, long columns") << 0 << 2100;
}

void TestTableModel::sortMatchesReference()
{
    QFETCH(int, edition);
    QFETCH(int, rows);
    m_env->setEdition(edition);
    // A fixed seed taken from the row's data: each run builds the same devices, and a failure
    // repeats. For example, edition 60 with 100 rows seeds 189.
    QRandomGenerator random(29u + quint32(edition) + quint32(rows));
    // Enough rows for ties in every column; each sort runs the model testers
    // over every cell.
    for (int i = 0; i < rows; ++i) {
        m_devices << makeDevice(randomFields(random));
        // A random status 0 to 3 goes into the slot the page-0 status column reads under this
        // edition, giving ties in that column.
        m_devices.last()->setSlotStatus(DeviceColumns::statusKind(0, edition), int(random.bounded(4)));
    }
    Table table(0);
    table.model->setDeviceList(m_devices);
    // Guards against an edition that builds too few columns for the sort loop to mean much.
    QVERIFY(table.model->columnCount() > 10);

    // Every column, both directions, starting from the order the previous
    // sort left: the proxy's order is a stable sort of the shown rows under
    // the plain comparison (descending: of the rows with the comparison turned).
    for (int column = 0; column < table.model->columnCount(); ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Starts from the proxy's current order, since each sort is expected to be stable
            // relative to the order the previous one left.
            QList<DeviceInfo*> expected;
            for (int row = 0; row < table.proxy->rowCount(); ++row)
                expected << table.model->deviceAt(table.proxy->index(row, 0));
            const int title = table.model->columnTitles().at(column);
            // Each cell value is worked out once per device, through DeviceColumns::cellValue for
            // its row and the edition, so the comparator does not rebuild it.
            QHash<DeviceInfo*, QVariant> valueOf;
            for (DeviceInfo* device : qAsConst(expected))
                valueOf.insert(device, DeviceColumns::cellValue(*device, title, table.model->rowOf(device), 0, edition));
            // Descending swaps the arguments instead of reversing the result, so equal rows keep
            // their current order in both directions.
            std::stable_sort(expected.begin(), expected.end(), [&](DeviceInfo* a, DeviceInfo* b) {
                return order == Qt::AscendingOrder ? referenceLess(valueOf[a], valueOf[b])
                                                   : referenceLess(valueOf[b], valueOf[a]);
            });
            table.proxy->sort(column, order);
            QList<DeviceInfo*> shown;
            for (int row = 0; row < table.proxy->rowCount(); ++row)
                shown << table.model->deviceAt(table.proxy->index(row, 0));
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("column %1 (title %2), %3")
                                                       .arg(column).arg(title)
                                                       .arg(order == Qt::AscendingOrder ? "ascending" : "descending")));
        }
    }

    // Rows that change are sorted by their new values once refreshed: by
    // status, then by name after renames.
    const int statusColumn = table.model->columnTitles().indexOf(44);
    const int nameColumn = table.model->columnTitles().indexOf(60);
    QVERIFY(statusColumn >= 0 && nameColumn >= 0);
    for (int column : {statusColumn, nameColumn}) {
        table.proxy->sort(column, Qt::AscendingOrder);
        // Changes every seventh device: 0, 7, 14 and so on.
        for (int i = 0; i < m_devices.size(); i += 7) {
            DeviceInfo* device = m_devices[i];
            if (column == statusColumn) {
                device->setSlotStatus(DeviceColumns::statusKind(0, edition), int(random.bounded(4)));
            } else {
                // The record is copied, renamed and set again, so only the name changes. The new
                // names span texts, case and an address text.
                SearchDevRsp record = device->record();
                copyField(record.szDevName, sizeof record.szDevName, pick(random, {"aaa", "zzz", "Mmm", "10.0.0.2"}));
                device->setSearchRecord(&record, false);
            }
            // refreshDevice queues each change; flushRefreshes applies them, so the proxy has
            // re-sorted by the new values before they are read.
            table.model->refreshDevice(device);
        }
        table.model->flushRefreshes();
        const QVariantList values = shownValues(table.proxy, column);
        // Only non-decreasing order is checked here, since the refreshed rows' tie order is not
        // fixed.
        for (int row = 1; row < values.size(); ++row)
            QVERIFY2(!referenceLess(values.at(row), values.at(row - 1)),
                     qPrintable(values.at(row - 1).toString() + QStringLiteral(" / ") + values.at(row).toString()));
    }
}

void TestTableModel::refreshRepaintsOneRow()
{
    m_devices = makeDevices({"10.0.0.3", "10.0.0.1", "10.0.0.2", "10.0.0.4"});
    Table table(1);
    CheckBoxTableModel* model = table.model;
    model->setDeviceList(m_devices);
    table.proxy->sort(1, Qt::AscendingOrder);
    QItemSelectionModel selection(table.proxy);
    selection.select(table.proxy->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelAboutToBeReset);
    DeviceInfo* device = m_devices[2];
    // The index the device keeps for page kind 1, taken before any change. It is reused after the
    // reload below.
    const QModelIndex stored = device->rowIndex(1);
    QVERIFY(stored.isValid());
    device->setSlotStatus(12, 5);
    // Fifty refreshes of the same row, not applied at once (false), must merge into one
    // dataChanged.
    for (int i = 0; i < 50; ++i)
        model->refreshRow(device->rowIndex(1), false);
    // wait() runs the event loop until the first emission arrives, since the queued refresh is
    // only delivered there.
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.count(), 1);
    const QModelIndex from = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex to = changed.at(0).at(1).value<QModelIndex>();
    // The one change spans source row 2 from the first column to the last.
    QCOMPARE(from.row(), 2);
    QCOMPARE(to.row(), 2);
    QCOMPARE(from.column(), 0);
    QCOMPARE(to.column(), model->columnCount() - 1);
    // No reset: the selection stays on proxy row 1, and that row still shows the same device.
    QCOMPARE(reset.count(), 0);
    QVERIFY(selection.isRowSelected(1, QModelIndex()));
    QCOMPARE(table.proxy->index(1, 1).data().toString(), QStringLiteral("10.0.0.2"));

    // An index stored before a reload still names the device: its new row
    // is repainted.
    QList<DeviceInfo*> reversed = m_devices;
    std::reverse(reversed.begin(), reversed.end());
    // The list reversed is m_devices[3], [2], [1], [0], so the device kept in stored is now source
    // row 1.
    model->setDeviceList(reversed);
    changed.clear();
    model->refreshRow(stored, false);
    model->flushRefreshes();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);

    // A device that is no longer a row, and an invalid index, repaint nothing.
    model->setDeviceList({m_devices[0]});
    changed.clear();
    model->refreshRow(stored, true);
    model->refreshRow(QModelIndex(), true);
    model->flushRefreshes();
    QCOMPARE(changed.count(), 0);
}

void TestTableModel::refreshFromWorkerThread()
{
    for (int i = 0; i < 200; ++i)
        m_devices << makeDevices({QByteArray("10.1.0.") + QByteArray::number(i + 1)});
    // Page kind 11 keeps every device, so all 200 are rows.
    Table table(11);
    CheckBoxTableModel* model = table.model;
    model->setDeviceList(m_devices);

    QThread* const gui = QThread::currentThread();
    std::atomic<int> offThread{0};
    QSet<int> repainted;
    // A direct connection runs the lambda in whichever thread emits, so an emission from the
    // worker would be counted in offThread.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex& from, const QModelIndex& to) {
                if (QThread::currentThread() != gui)
                    ++offThread;
                for (int row = from.row(); row <= to.row(); ++row)
                    repainted.insert(row);
            }, Qt::DirectConnection);

    std::atomic<bool> workerDone{false};
    // The worker only queues refreshes; it never touches the model's rows directly.
    QThread* worker = QThread::create([&]() {
        for (DeviceInfo* device : m_devices)
            model->refreshDevice(device);
        workerDone = true;
    });
    worker->start();
    // The GUI thread's event loop does not run while it waits here, so the queued refreshes are
    // still pending.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(workerDone);
    // Nothing reached the model before the GUI thread ran its queue.
    QVERIFY(repainted.isEmpty());
    // QTRY_COMPARE_WITH_TIMEOUT runs the event loop until every one of the 200 rows has been
    // repainted, or 10 s pass.
    QTRY_COMPARE_WITH_TIMEOUT(repainted.size(), m_devices.size(), 10000);
    // Every emission happened on the GUI thread.
    QCOMPARE(offThread.load(), 0);
}

// QTEST_MAIN makes a QApplication when QtWidgets is linked, which the refusal dialog in
// sameNameRule needs.
QTEST_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
