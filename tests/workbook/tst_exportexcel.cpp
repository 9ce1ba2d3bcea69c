// The workbook export page: what it asks, what it locks, and the workbook it
// writes, read back with openpyxl (a real spreadsheet reader): header texts,
// one row per checked device in checked order, string cells for every device
// text, number cells for ports and channels, the MAC column as the tables
// show it, widths and centring, the edition rules, and a workbook that cannot
// be saved.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>

#include "../common/FaultTable.h"
#include "../pages/PagesTestEnv.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "DeviceWorkbook.h"
#include "ExportExcel.h"
#include "FileChooser.h"
#include "PoolTask.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "XlsxDocument.h"

namespace {

// A workbook as openpyxl reads it.
struct ReadBack {
    // Each entry is one sheet row: an array of cell objects with the keys value, type, horizontal
    // and vertical.
    QJsonArray rows;
    // Column widths keyed by the column number as text.
    QJsonObject widths;
    // Stays -1 unless the reader reports a hyperlink count.
    int hyperlinks = -1;
    int sheets = 0;
    // Set to the reader's standard error when the reader did not finish within 60 s or exited with
    // a nonzero code.
    QString error;

    // Row and column count from 1, and row 1 is the header row.
    QJsonObject cell(int row, int column) const   // from 1, as in the sheet
    {
        return rows.at(row - 1).toArray().at(column - 1).toObject();
    }
    QString text(int row, int column) const { return cell(row, column).value(QStringLiteral("value")).toString(); }
    QString type(int row, int column) const { return cell(row, column).value(QStringLiteral("type")).toString(); }
};

// Runs the reader script on the workbook path and parses the JSON it prints on standard output.
ReadBack readWorkbook(const QString& path)
{
    ReadBack book;
    QProcess reader;
    reader.start(QStringLiteral(DCT_PYTHON3), {QStringLiteral(DCT_WORKBOOK_READER), path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        book.error = QString::fromLocal8Bit(reader.readAllStandardError());
        // On failure, rows stay empty and only error is set.
        return book;
    }
    const QJsonObject root = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    book.rows = root.value(QStringLiteral("rows")).toArray();
    book.widths = root.value(QStringLiteral("widths")).toObject();
    book.hyperlinks = root.value(QStringLiteral("hyperlinks")).toInt(-1);
    book.sheets = root.value(QStringLiteral("sheets")).toInt();
    return book;
}

struct DeviceText {
    const char* ip;
    const char* name;
    int mediaPort;
    int channels;
    int netMode;
    const char* mac = nullptr;   // the MAC field as written; none: 00:11:22:33:44:<index>
};

// Builds a device from a search record. The MAC defaults to one that ends in index as two hex
// digits (index 10 gives 00:11:22:33:44:0a) unless text.mac is set. The web port is 80 + index,
// and mask, gateway, type, software and P2P id are the same for every device.
DeviceInfo* makeWorkbookDevice(const DeviceText& text, int index)
{
    SearchDevRsp record = makeRecord(text.ip, "00:11:22:33:44:00");
    std::snprintf(record.szMac, sizeof record.szMac, "00:11:22:33:44:%02x", index);
    if (text.mac) {
        // The field is zeroed first, so a shorter MAC leaves none of the default's bytes behind;
        // strncpy keeps the last byte free for the terminator.
        std::memset(record.szMac, 0, sizeof record.szMac);
        std::strncpy(record.szMac, text.mac, sizeof record.szMac - 1);
    }
    // Zeroed for the same reason before the name goes in.
    std::memset(record.szDevName, 0, sizeof record.szDevName);
    std::strncpy(record.szDevName, text.name, sizeof record.szDevName - 1);
    std::strncpy(record.szDevType, "IPC", sizeof record.szDevType - 1);
    std::strncpy(record.szSoftVer, "V2.1.0", sizeof record.szSoftVer - 1);
    std::strncpy(record.szMask, "255.255.255.0", sizeof record.szMask - 1);
    std::strncpy(record.szGateway, "127.0.0.1", sizeof record.szGateway - 1);
    std::strncpy(record.szP2PId, "P2P0001", sizeof record.szP2PId - 1);
    record.nMediaPort = text.mediaPort;
    record.nWebPort = 80 + index;
    record.nChannelNum = text.channels;
    record.nNetMode = text.netMode;
    auto* device = new DeviceInfo(nullptr);
    device->setSearchRecord(&record, false);
    return device;
}

} // namespace

// Each test publishes its own devices and builds a new page over them. cleanup deletes the page
// and the toolbar between tests.
class TestExportExcel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noCheckedRow();
    void cancelledDialog();
    void workbookRows_data();
    void workbookRows();
    void deviceTextStaysText();
    void macColumnReadsAsTheTable_data();
    void macColumnReadsAsTheTable();
    void textsReadBeforeTheWriterStarts();
    void unsavableWorkbook();
    void failedSaveKeepsTheEarlierWorkbook();
    void cellTextIsStorable_data();
    void cellTextIsStorable();

private:
    // Replaces the searched devices with new ones and rebuilds the page over them.
    void publish(const QList<DeviceText>& texts);
    // Rows are numbered as the view's model shows them, which may differ from the order in which
    // the devices were published.
    void checkRows(const QList<int>& proxyRows);
    // The index of the column whose title has text id 44, or -1 if the table has none.
    int statusColumn() const;

    PagesTestEnv m_env;
    QTemporaryDir m_dir;
    ToolBarFrame* m_toolBar = nullptr;
    ExportExcel* m_page = nullptr;
    // The devices of the latest publish: entry i holds the device built with index i + 1.
    QList<DeviceInfo*> m_devices;
};

void TestExportExcel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Creates the program's pool before any test needs it.
    WorkThreadPool::instance();
    // The reader must be there: a workbook is only checked by reading it.
    QProcess probe;
    probe.start(QStringLiteral(DCT_PYTHON3), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    QVERIFY2(probe.waitForFinished(60000) && probe.exitCode() == 0,
             "python3-openpyxl is needed (scripts/install-deps.sh installs it)");
}

void TestExportExcel::init()
{
    // Edition 0 with protocol 1, the pair workbookRows names "network SDK"; tests that need
    // another edition call use again.
    QVERIFY(m_env.use(0, 1));
    m_toolBar = new ToolBarFrame(nullptr);
}

void TestExportExcel::cleanup()
{
    // The page is deleted before the toolbar it was handed in publish.
    delete m_page;
    m_page = nullptr;
    m_devices.clear();
    // retireAll must return true before the next test starts.
    QVERIFY(faulttable::retireAll());
    delete m_toolBar;
    m_toolBar = nullptr;
}

void TestExportExcel::publish(const QList<DeviceText>& texts)
{
    m_devices.clear();
    for (int i = 0; i < texts.size(); ++i)
        m_devices.append(makeWorkbookDevice(texts.at(i), i + 1));
    DeviceInfoMng::GetInstance()->replaceSearched(m_devices);
    delete m_page;
    // A new page is built for each publish, so it reads the list that was just replaced.
    m_page = new ExportExcel(nullptr);
    // The toolbar is set before reloadDeviceList, because the export locks and unlocks it.
    m_page->setToolBar(m_toolBar);
    m_page->reloadDeviceList();
}

void TestExportExcel::checkRows(const QList<int>& proxyRows)
{
    // Indexes come from the view's model, in the order the table shows, and are passed as they are
    // to tableModel's setRowCheckState.
    QAbstractItemModel* view = m_page->tableView()->model();
    for (int row : proxyRows)
        m_page->tableModel()->setRowCheckState(view->index(row, 0), Qt::Checked);
    // The header's check state is brought in line with the rows checked above.
    m_page->tableModel()->updateHeaderCheckState();
}

int TestExportExcel::statusColumn() const
{
    return m_page->tableModel()->columnTitles().indexOf(44);
}

void TestExportExcel::noCheckedRow()
{
    publish({{"127.0.0.2", "cam", 9000, 1, 2}});
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(m_dir.filePath(QStringLiteral("none.xlsx")));
    // With no row checked, the export stops before asking for a file: message 51 shows, no file
    // dialog opens, and nothing is locked or written.
    m_page->on_m_pBtnExcel_clicked();
    QVERIFY(closer.saw(ZNAppSetting::GetText(51)));
    QVERIFY(closer.fileDialogTitles().isEmpty());
    QVERIFY(m_page->workingList().isEmpty());
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("none.xlsx"))));
}

void TestExportExcel::cancelledDialog()
{
    publish({{"127.0.0.2", "cam", 9000, 1, 2}});
    checkRows({0});
    auto* button = m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnExcel"));
    QVERIFY(button);
    bool lockedWhileAsking = false;
    faulttable::ModalCloser closer;   // no file: the dialog is cancelled
    // Runs while the save request is shown, and records whether the toolbar was locked and the
    // button disabled at that moment.
    closer.inspectFileRequests([&](const FileChooser::Request& request) {
        lockedWhileAsking = request.mode == FileChooser::Save && m_toolBar->IsLocked() && !button->isEnabled();
    });
    m_page->on_m_pBtnExcel_clicked();
    QCOMPARE(closer.fileDialogTitles(), QStringList{QStringLiteral("SAVE EXCEL")});
    // Locked while the dialog was open, free again without a file.
    QVERIFY(lockedWhileAsking);
    QVERIFY(!m_toolBar->IsLocked());
    QVERIFY(button->isEnabled());
    QVERIFY(!m_page->isExporting());
    QVERIFY(m_page->workingList().isEmpty());
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
    // -1: the device got no export status from a cancelled export.
    QCOMPARE(m_devices.first()->statusOf(StatusExcel), -1);
}

void TestExportExcel::workbookRows_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QVector<int>>("titles");
    QTest::addColumn<QString>("mediaPortCell");   // first device (media port 0)
    QTest::addColumn<QString>("maskCell");

    // Text ids of the headers in column order. noMediaPort lacks 33, so every later column sits
    // one place to the left.
    const QVector<int> all{32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127};
    const QVector<int> noMediaPort{32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127};
    QTest::newRow("edition 0, network SDK") << 0 << 1 << all << "0" << "255.255.255.0";
    QTest::newRow("edition 0, web API") << 0 << 0 << all << "0" << "255.255.255.0";
    // mediaPortCell stays empty here, because without the media port column the check that uses it
    // is skipped.
    QTest::newRow("edition 44, network SDK: no media port") << 44 << 1 << noMediaPort << QString() << "255.255.255.0";
    QTest::newRow("edition 44, web API") << 44 << 0 << all << "0" << "255.255.255.0";
    // For edition 60, a media port of 0 reads "N/A" and the mask is written with three-digit
    // groups.
    QTest::newRow("edition 60: N/A and padded") << 60 << 1 << all << "N/A" << "255.255.255.000";
}

void TestExportExcel::workbookRows()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(QVector<int>, titles);
    QFETCH(QString, mediaPortCell);
    QFETCH(QString, maskCell);
    // The row's edition and protocol replace the ones init set.
    QVERIFY(m_env.use(edition, protocol));

    publish({{"127.0.0.4", "Gate", 0, 4, 2}, {"127.0.0.2", "Hall", 9000, 16, 0}, {"127.0.0.3", "Yard", 9001, 1, 1},
             {"127.0.0.5", "Spare", 9002, 1, 2}});
    // Checks the table model's consistency for as long as this test runs, and reports faults
    // through QtTest.
    QAbstractItemModelTester tester(m_page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Three of the four rows, in the order the table shows them.
    checkRows({0, 1, 3});
    QList<DeviceInfo*> checked;
    m_page->tableModel()->checkedRows(checked);
    // checkedRows lists the three devices in table order, which is the order the workbook rows
    // must have.
    QCOMPARE(checked.size(), 3);

    const QString path = m_dir.filePath(QStringLiteral("devices-%1-%2.xlsx").arg(edition).arg(protocol));
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(path);
    m_page->on_m_pBtnExcel_clicked();
    // The toolbar unlocks when the export has ended, so this waits for the writer.
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked(), 20000);
    QVERIFY(!m_page->isExporting());
    QVERIFY(m_page->workingList().isEmpty());

    // Every exported row shows its status at once; the unchecked one none.
    for (DeviceInfo* device : m_devices) {
        const bool exported = checked.contains(device);
        // Exported devices carry status 16 and the status column shows text 121; the unchecked
        // device keeps -1 and an empty cell.
        QCOMPARE(device->statusOf(StatusExcel), exported ? 16 : -1);
        const int row = m_page->tableModel()->allRows().indexOf(device);
        QCOMPARE(m_page->tableModel()->displayValue(row, statusColumn()).toString(),
                 exported ? ZNAppSetting::GetText(121) : QString());
    }

    const ReadBack book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.sheets, 1);
    // One header row plus the three checked devices.
    QCOMPARE(book.rows.size(), 4);
    QCOMPARE(book.hyperlinks, 0);
    for (int column = 1; column <= 12; ++column) {
        // With eleven titles, the header of column 12 must be empty.
        const QString expected = column <= titles.size() ? ZNAppSetting::GetText(titles.at(column - 1)) : QString();
        QCOMPARE(book.text(1, column), expected);
        // Widths of all twelve columns, filled or not (the file adds the
        // usual cell padding to the width given).
        const double width = book.widths.value(QString::number(column)).toDouble();
        // Within 1.0 of kColumnWidths, because the width the reader reports includes the padding
        // the file adds.
        QVERIFY2(qAbs(width - DeviceWorkbook::kColumnWidths[column - 1]) < 1.0, qPrintable(QString::number(column)));
    }
    for (int row = 1; row <= 4; ++row) {
        // Header and data cells of every titled column are centred both ways.
        for (int column = 1; column <= titles.size(); ++column) {
            const QJsonObject cell = book.cell(row, column);
            QCOMPARE(cell.value(QStringLiteral("horizontal")).toString(), QStringLiteral("center"));
            QCOMPARE(cell.value(QStringLiteral("vertical")).toString(), QStringLiteral("center"));
        }
    }

    // shift is 1 when the media port column is absent, which moves columns 3 to 12 one place to
    // the left.
    const int shift = titles.contains(33) ? 0 : 1;
    for (int i = 0; i < checked.size(); ++i) {
        const DeviceInfo* device = checked.at(i);
        const int row = i + 2;
        QCOMPARE(book.text(row, 1), device->ipText());
        // "s" is openpyxl's type for a string cell, and "n" below is its type for a number cell.
        QCOMPARE(book.type(row, 1), QStringLiteral("s"));
        if (shift == 0) {
            const QJsonObject port = book.cell(row, 2);
            if (device->mediaPort() == 0) {
                // Compared as text, so the number 0 and the text N/A are checked the same way.
                QCOMPARE(port.value(QStringLiteral("value")).toVariant().toString(), mediaPortCell);
            } else {
                QCOMPARE(port.value(QStringLiteral("type")).toString(), QStringLiteral("n"));
                QCOMPARE(port.value(QStringLiteral("value")).toInt(), device->mediaPort());
            }
        }
        const QJsonObject web = book.cell(row, 3 - shift);
        QCOMPARE(web.value(QStringLiteral("type")).toString(), QStringLiteral("n"));
        QCOMPARE(web.value(QStringLiteral("value")).toInt(), device->webPort());
        const QJsonObject channels = book.cell(row, 4 - shift);
        QCOMPARE(channels.value(QStringLiteral("type")).toString(), QStringLiteral("n"));
        QCOMPARE(channels.value(QStringLiteral("value")).toInt(), device->channelCount());
        QCOMPARE(book.text(row, 5 - shift), device->deviceNameText());
        QCOMPARE(book.text(row, 6 - shift), QStringLiteral("IPC"));
        QCOMPARE(book.text(row, 7 - shift), QStringLiteral("V2.1.0"));
        QCOMPARE(book.text(row, 8 - shift), maskCell);
        QCOMPARE(book.text(row, 10 - shift), device->macAddress());
        QCOMPARE(book.text(row, 11 - shift), device->networkModeText());
        QCOMPARE(book.text(row, 12 - shift), QStringLiteral("P2P0001"));
    }
}

void TestExportExcel::deviceTextStaysText()
{
    // Device names as a device may report them: formulas, a link, a number,
    // bytes that are not UTF-8, control characters, escapes of the file format.
    const QList<QPair<QByteArray, QString>> names = {
        {"=1+1", QStringLiteral("=1+1")},
        {"=HYPERLINK(\"http://x\")", QStringLiteral("=HYPERLINK(\"http://x\")")},
        {"http://127.0.0.1/", QStringLiteral("http://127.0.0.1/")},
        {"0012", QStringLiteral("0012")},
        {"cam\xff\xfe" "A", QStringLiteral("cam\uFFFD\uFFFDA")},
        {"a\x01" "b\x7f", QStringLiteral("a\uFFFDb\x7f")},
        {"_x0041_", QStringLiteral("_x0041_")},
        {"\xe5\x89\x8d\xe9\x97\xa8", QStringLiteral("\u524d\u95e8")},
        {"<b>&amp;", QStringLiteral("<b>&amp;")},
    };
    // All nine devices share one address and media port; only the name differs. Bytes that are not
    // UTF-8, and control characters other than DEL, each become U+FFFD, so "a\x01b\x7f" reads back
    // as a, U+FFFD, b, DEL.
    QList<DeviceText> texts;
    for (int i = 0; i < names.size(); ++i)
        texts.append({"127.0.0.2", names.at(i).first.constData(), 9000, 1, 2});
    publish(texts);
    // All nine rows are checked.
    checkRows({0, 1, 2, 3, 4, 5, 6, 7, 8});
    QList<DeviceInfo*> checked;
    m_page->tableModel()->checkedRows(checked);

    const QString path = m_dir.filePath(QStringLiteral("texts.xlsx"));
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(path);
    m_page->on_m_pBtnExcel_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked(), 20000);

    const ReadBack book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.hyperlinks, 0);
    QCOMPARE(book.rows.size(), names.size() + 1);
    for (int i = 0; i < checked.size(); ++i) {
        // The table may order rows differently from names, so each row's expected text is found by
        // its raw name bytes.
        const QByteArray raw = QByteArray(checked.at(i)->record().szDevName);
        QString expected;
        for (const auto& name : names) {
            if (name.first == raw)
                expected = name.second;
        }
        // Every name, the formula-like ones and "0012" included, is stored as a string, so it is
        // neither evaluated nor read as a number.
        QCOMPARE(book.type(i + 2, 5), QStringLiteral("s"));
        QCOMPARE(book.text(i + 2, 5), expected);
    }
}

void TestExportExcel::macColumnReadsAsTheTable_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("languages");   // config.xml's list
    // cursel picks the entry of languages that is in use: in the second row, 1 selects CHS.xml.
    QTest::addColumn<int>("cursel");
    const QString english = QStringLiteral("ENU.xml");
    QTest::newRow("English") << 0 << QStringList{english} << 0;
    QTest::newRow("Simplified Chinese") << 0 << QStringList{english, QStringLiteral("CHS.xml")} << 1;
    QTest::newRow("German") << 2 << QStringList{QStringLiteral("GER.xml")} << 0;
}

// The workbook's MAC column reads as the device tables' does: a MAC as the
// device wrote it, nothing for an empty field, and "not a MAC address" in the
// workbook's language for a field that names no MAC (V's MAC with a word
// after it, with look-alike full-width characters, with bytes that are not
// UTF-8), which written as it came would pass for V's MAC.
void TestExportExcel::macColumnReadsAsTheTable()
{
    QFETCH(int, edition);
    QFETCH(QStringList, languages);
    QFETCH(int, cursel);
    TestConfig config;
    config.company = edition;
    config.languages = languages;
    config.cursel = cursel;
    QVERIFY(config.apply());
    const QString notAMac = ZNAppSetting::GetText(353);
    QVERIFY(!notAMac.isEmpty());
    // Outside the English row, the text must differ from the English phrase, which shows that the
    // row's own language is in use.
    QVERIFY((edition == 0 && cursel == 0) || notAMac != QStringLiteral("Not a MAC address"));

    // Two good MACs as devices write them, two empty fields, and V's MAC
    // (00:11:22:33:44:0a) in three forms that name no MAC.
    const QByteArray lookAlike = QStringLiteral("00:11:22:33:44:\uFF10\uFF41").toUtf8();
    // Each pair holds the MAC field as written and the text that both the table and the workbook
    // must show.
    const QList<QPair<QByteArray, QString>> macs = {
        {"00:11:22:33:44:0a", QStringLiteral("00:11:22:33:44:0a")},
        {"00-11-22-33-44-0B", QStringLiteral("00-11-22-33-44-0B")},
        {"", QString()},
        {"   ", QString()},
        {"00:11:22:33:44:0a spare", notAMac},
        {lookAlike, notAMac},
        {"00:11:22:33:44:\xff\xfe", notAMac},
    };
    QList<QByteArray> addresses;
    for (int i = 0; i < macs.size(); ++i)
        addresses.append("127.0.0." + QByteArray::number(i + 2));
    QList<DeviceText> texts;
    for (int i = 0; i < macs.size(); ++i)
        texts.append({addresses.at(i).constData(), "cam", 9000, 1, 2, macs.at(i).first.constData()});
    publish(texts);
    QList<int> all;
    for (int i = 0; i < macs.size(); ++i)
        all.append(i);
    checkRows(all);
    QList<DeviceInfo*> checked;
    m_page->tableModel()->checkedRows(checked);
    QCOMPARE(checked.size(), macs.size());

    // The data tag names the file, so each row writes its own workbook.
    const QString path = m_dir.filePath(QStringLiteral("macs-%1.xlsx").arg(QTest::currentDataTag()));
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(path);
    m_page->on_m_pBtnExcel_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked(), 20000);

    const ReadBack book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), macs.size() + 1);
    // Column 10 carries the header with text id 39, as in the full title list of workbookRows.
    QCOMPARE(book.text(1, 10), ZNAppSetting::GetText(39));
    const int macColumn = m_page->tableModel()->columnTitles().indexOf(39);
    QVERIFY(macColumn >= 0);
    QStringList differing;   // every row the workbook writes otherwise
    for (int i = 0; i < checked.size(); ++i) {
        const DeviceInfo* device = checked.at(i);
        QString expected;
        for (const auto& mac : macs) {
            // Found by the raw field bytes, because the table's order may differ from that of
            // macs.
            if (mac.first == QByteArray(device->record().szMac))
                expected = mac.second;
        }
        const int tableRow = m_page->tableModel()->allRows().indexOf(const_cast<DeviceInfo*>(device));
        const QString shown = m_page->tableModel()->displayValue(tableRow, macColumn).toString();
        const QString field = QString::fromUtf8(device->record().szMac);
        // The table is checked first and fails at once; mismatches in the workbook are gathered,
        // so one run reports every differing row.
        QVERIFY2(shown == expected, qPrintable(QStringLiteral("MAC field \"%1\": the table shows \"%2\"").arg(field, shown)));
        if (book.text(i + 2, 10) != expected) {
            differing += QStringLiteral("MAC field \"%1\": the workbook holds \"%2\", the table shows \"%3\"")
                             .arg(field, book.text(i + 2, 10), expected);
        }
    }
    QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QStringLiteral("; "))));
}

void TestExportExcel::textsReadBeforeTheWriterStarts()
{
    TestConfig config;
    config.company = 0;
    config.curpro = 1;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QVERIFY(config.apply());
    publish({{"127.0.0.2", "cam", 9000, 1, 0}});
    checkRows({0});
    // Header text 32 and text 56 are read in the first language before the export starts; these
    // are the values the workbook must hold.
    const QString header = ZNAppSetting::GetText(32);
    const QString mode = ZNAppSetting::GetText(56);

    // Every worker of the program's pool busy: the writer waits in its
    // queue. The pool is let go however the test ends.
    const int busy = WorkThreadPool::instance()->threadCount();
    struct PoolBlock {
        QSemaphore gate;
        QSemaphore started;
    };
    const auto block = std::make_shared<PoolBlock>();
    // Its deleter releases the gate busy times when release goes out of scope, so an early return
    // from a failed check still frees the pool.
    const std::shared_ptr<void> release(nullptr, [block, busy](void*) { block->gate.release(busy); });
    for (int i = 0; i < busy; ++i) {
        // Each task signals that it has started, then blocks on the gate until it is released.
        runPoolTask([block] {
            block->started.release();
            block->gate.acquire();
        });
    }
    // Waits up to 10 s until every task runs, so all workers are held and the writer can only
    // queue.
    QVERIFY(block->started.tryAcquire(busy, 10000));

    const QString path = m_dir.filePath(QStringLiteral("language.xlsx"));
    {
        faulttable::ModalCloser closer;
        closer.answerFileDialogs(path);
        m_page->on_m_pBtnExcel_clicked();
    }
    // Still exporting: the writer is waiting in the pool's queue.
    QVERIFY(m_page->isExporting());
    // The language changes while the writer has not begun.
    ZNAppSetting::GetInstance()->SetLanguage(1);
    // Waits until the language change has taken effect.
    QTRY_VERIFY(ZNAppSetting::GetText(32) != header);
    // Lets the held workers, and after them the writer, run.
    block->gate.release(busy);
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked(), 20000);

    const ReadBack book = readWorkbook(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // The header and the mode cell still hold the first language's texts, so the writer used texts
    // read before it started.
    QCOMPARE(book.text(1, 1), header);
    QCOMPARE(book.text(2, 11), mode);
}

void TestExportExcel::unsavableWorkbook()
{
    publish({{"127.0.0.2", "cam", 9000, 1, 2}, {"127.0.0.3", "cam", 9000, 1, 2}});
    checkRows({0, 1});
    // An earlier export left "exported" in the rows.
    for (DeviceInfo* device : m_devices)
        device->setSlotStatus(StatusExcel, 16);

    // The folder does not exist, so saving fails.
    const QString path = m_dir.filePath(QStringLiteral("no-such-folder/devices.xlsx"));
    faulttable::ModalCloser closer;
    closer.answerFileDialogs(path);
    m_page->on_m_pBtnExcel_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(closer.saw(ZNAppSetting::GetText(116)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_toolBar->IsLocked(), 20000);
    QVERIFY(!QFile::exists(path));
    for (DeviceInfo* device : m_devices) {
        // The earlier 16 has turned into 17, and the status column shows text 122 for each device.
        QCOMPARE(device->statusOf(StatusExcel), 17);
        const int row = m_page->tableModel()->allRows().indexOf(device);
        QCOMPARE(m_page->tableModel()->displayValue(row, statusColumn()).toString(), ZNAppSetting::GetText(122));
    }
    // The export button is enabled again after the failure.
    QVERIFY(m_page->findChild<QPushButton*>(QStringLiteral("m_pBtnExcel"))->isEnabled());
}

// A save that fails part-way (here: the process may not write files past
// 4 KiB, as with a full disk) leaves the workbook of an earlier export whole
// and no part file beside it.
void TestExportExcel::failedSaveKeepsTheEarlierWorkbook()
{
    // A folder of its own, so the listing below sees only this test's files.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("devices.xlsx"));
    const QByteArray earlier = "the earlier workbook";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), qint64(earlier.size()));
    }
    bool saved = true;
    {
        XlsxDocument document(path);
        // 400 rows of two random UUIDs, 76 characters each: about 30400 characters that compress
        // poorly, so the saved file has to pass 4096 bytes.
        for (int row = 1; row <= 400; ++row)
            document.writeText(row, 1, QUuid::createUuid().toString() + QUuid::createUuid().toString());
        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limited = old;
        // Only the soft limit is lowered, so setrlimit below can raise it back to old.
        limited.rlim_cur = 4096;
        // With SIGXFSZ ignored, writing past the limit makes the write fail with EFBIG instead of
        // ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        QString error;
        saved = document.save(&error);
        // The limit and the handler are put back at once, before any check that could end the
        // test.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    QVERIFY(!saved);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The earlier workbook's bytes are untouched.
    QCOMPARE(file.readAll(), earlier);
    // Hidden and system entries are listed too, so a leftover temporary file would show up.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("devices.xlsx")});
}

void TestExportExcel::cellTextIsStorable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("plain") << QStringLiteral("Hall 2") << QByteArray("Hall 2");
    QTest::newRow("tab and line feed stay") << QStringLiteral("a\tb\nc") << QByteArray("a\tb\nc");
    // Control characters other than tab and line feed become U+FFFD, stored as the bytes EF BF BD.
    QTest::newRow("control character") << QStringLiteral("a\x02") << QByteArray("a\xef\xbf\xbd");
    QTest::newRow("non-character") << QString(QChar(0xFFFF)) << QByteArray("\xef\xbf\xbd");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\xef\xbf\xbd");
    // The leading underscore is escaped as _x005F_, so a reader gets back the literal text _x0041_
    // and not the character it would encode.
    QTest::newRow("format escape") << QStringLiteral("_x0041_") << QByteArray("_x005F_x0041_");
    // A character beyond U+FFFF, held as a surrogate pair in QString, is stored as four UTF-8
    // bytes.
    QTest::newRow("wide character") << QString::fromUcs4(U"\U0001F4F7") << QByteArray("\xf0\x9f\x93\xb7");
}

void TestExportExcel::cellTextIsStorable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    // cellText gives the UTF-8 bytes that the document writes for the text.
    QCOMPARE(XlsxDocument::cellText(text), stored);
}

QTEST_MAIN(TestExportExcel)
#include "tst_exportexcel.moc"
