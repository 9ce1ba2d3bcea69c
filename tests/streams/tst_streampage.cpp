// The streams and clock page on the fleet: its selector, the checks of its
// actions, where a set takes its template on each road (and that a template
// never read, or read for another stream, is refused), the clock set, the
// row-click grouping and its undo, that the clicked row is the template a
// set copies and stays it (marked) while other devices report, that a row
// shows what its device reported while its set runs and after it failed, that
// a set sends what the bold row shows, that other pages' work leaves the rows
// alone, and a click while work runs.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "OSDConfig.h"
#include "StreamConfigFrame.h"
#include "StreamsTestSupport.h"
#include "TableViewSortProxy.h"
#include "UpgradeFrame.h"

using namespace streamtest;
using sim::media::Stream;

class TestStreamPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void selector_data();
    void selector();
    void thirdStreamNeedsTheApi_data();
    void thirdStreamNeedsTheApi();
    void missingCredentials();
    void apiRoadTemplate();
    void sdkRoadTemplate();
    void sdkTemplateMustBeReadForTheSelectedStream();
    void setTimeWithoutCredentials();
    void clockSetKeepsStreamValues_data() { addRoadRows(); }
    void clockSetKeepsStreamValues();
    void failedSetKeepsQueriedValues_data();
    void failedSetKeepsQueriedValues();
    void rowClickGroupsTheType();
    void clickedRowIsTheTemplate_data();
    void clickedRowIsTheTemplate();
    void clickedQueriedRowBeforeUnqueriedCompanions();
    void unreadRowsShowNoStreamValues_data() { addRoadRows(); }
    void unreadRowsShowNoStreamValues();
    void clickedRowOutlastsLaterQueries();
    void retryAfterFailedSetCopiesTheTemplate_data();
    void retryAfterFailedSetCopiesTheTemplate();
    void setSendsWhatTheBoldRowShows();
    void otherPagesKeepTheStreamRows_data();
    void otherPagesKeepTheStreamRows();
    void undoKeepsOtherPagesStatuses();
    void clickWhileWorkRuns();

private:
    void check(const QList<int>& fleetIndexes);
    void click(const char* button) { m_p.click(button); }
    void selectStream(int index);
    // A click in the given column of the device's row, as the view gives it.
    void clickRow(DeviceInfo* shown, int column);
    bool waitEnd(QString* why) { return m_p.waitEnd(m_fx.devices(), why); }
    void makePage() { m_p.makePage(m_fx.devices()); }
    DeviceInfo* device(int fleetIndex) const { return m_p.devices.at(fleetIndex); }
    QList<DeviceInfo*> rowOrder() const { return m_p.page->tableModel()->allRows(); }
    QString cell(DeviceInfo* shown, int title) const
    {
        CheckBoxTableModel* model = m_p.page->tableModel();
        return model->displayValue(model->rowOf(shown), model->columnTitles().indexOf(title)).toString();
    }

    QStringList streamCells(DeviceInfo* shown) const
    {
        return {cell(shown, 175), cell(shown, 176), cell(shown, 177), cell(shown, 181)};
    }
    // The devices whose rows are drawn in bold.
    QList<DeviceInfo*> boldRows() const;
    // Every listed fleet device took the set and holds the main stream wanted.
    void expectMainStream(const QList<int>& fleetIndexes, const Stream& wanted);
    void setLatency(const QList<int>& fleetIndexes, int ms);

    FleetFixture m_fx;
    PageFixture<StreamConfigFrame> m_p;
};

QList<DeviceInfo*> TestStreamPage::boldRows() const
{
    CheckBoxTableModel* model = m_p.page->tableModel();
    QList<DeviceInfo*> bold;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QVariant font = model->data(model->index(row, column), Qt::FontRole);
            if (font.isValid() && qvariant_cast<QFont>(font).bold()) {
                bold.append(model->allRows().at(row));
                break;
            }
        }
    }
    return bold;
}

void TestStreamPage::expectMainStream(const QList<int>& fleetIndexes, const Stream& wanted)
{
    for (int i : fleetIndexes) {
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusSucceeded));
        const Stream got = simStream(m_fx.device(i), 1, 0);
        QCOMPARE(got.resolution, wanted.resolution);
        QCOMPARE(got.fps, wanted.fps);
        QCOMPARE(got.encode, wanted.encode);
        QCOMPARE(got.userDefined, wanted.userDefined);
        QCOMPARE(got.customBitrate, wanted.customBitrate);
    }
}

void TestStreamPage::setLatency(const QList<int>& fleetIndexes, int ms)
{
    for (int i : fleetIndexes) {
        m_fx.device(i)->withState([ms](sim::DeviceState& s) {
            s.behaviour.latencyMs = ms;
            return 0;
        });
    }
}

void TestStreamPage::initTestCase()
{
    // Types T, U, T, T: rows P, Q, R, S.
    std::vector<sim::DeviceSpec> specs;
    for (const char* type : {"IPC-T", "IPC-U", "IPC-T", "IPC-T"}) {
        sim::DeviceSpec spec;
        spec.typeText = type;
        specs.push_back(spec);
    }
    m_fx.start(specs);
}

void TestStreamPage::cleanupTestCase()
{
    m_fx.stop();
}

void TestStreamPage::init()
{
    m_fx.resetDevices();
    m_p.begin();
}

void TestStreamPage::cleanup()
{
    QVERIFY(m_p.end());
}

void TestStreamPage::check(const QList<int>& fleetIndexes)
{
    CheckBoxTableModel* model = m_p.page->tableModel();
    for (int index : fleetIndexes)
        model->setRowCheckState(model->index(model->rowOf(device(index)), 0), Qt::Checked);
    model->updateHeaderCheckState();
}

void TestStreamPage::selectStream(int index)
{
    m_p.page->findChild<QComboBox*>(QStringLiteral("m_pStreamComBox"))->setCurrentIndex(index);
}

void TestStreamPage::clickRow(DeviceInfo* shown, int column)
{
    CheckBoxTableModel* model = m_p.page->tableModel();
    QAbstractItemModel* view = m_p.page->tableView()->model();
    QModelIndex index = model->index(model->rowOf(shown), column);
    if (view != model)
        index = model->sortProxy()->mapFromSource(index);
    QVERIFY(index.isValid());
    m_p.page->onClickTableView(index);
}

void TestStreamPage::selector_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("items");
    const QStringList two = {"T172", "T173"};
    QTest::newRow("edition 0") << 0 << two;
    QTest::newRow("edition 42") << 42 << two;
    for (int edition : {43, 44, 56})
        QTest::newRow(qPrintable(QStringLiteral("edition %1").arg(edition))) << edition
                                                                             << (two + QStringList{"T174"});
}

void TestStreamPage::selector()
{
    QFETCH(int, edition);
    useRoad(ApiRoad, edition);
    makePage();
    auto* combo = m_p.page->findChild<QComboBox*>(QStringLiteral("m_pStreamComBox"));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
        QCOMPARE(combo->itemData(i).toInt(), i);
    }
    QTEST(items, "items");
    // A language change brings the selector back to the main stream.
    combo->setCurrentIndex(combo->count() - 1);
    QCoreApplication::postEvent(m_p.page, new QEvent(QEvent::Type(ZNAppSetting::EventLanguageChanged)));
    QTRY_COMPARE(combo->currentIndex(), 0);
}

void TestStreamPage::thirdStreamNeedsTheApi_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    for (int edition : {43, 44, 56}) {
        QTest::newRow(qPrintable(QStringLiteral("edition %1, query").arg(edition))) << edition << QStringLiteral("m_pBtnQuery");
        QTest::newRow(qPrintable(QStringLiteral("edition %1, set").arg(edition))) << edition << QStringLiteral("m_pBtnSet");
    }
}

void TestStreamPage::thirdStreamNeedsTheApi()
{
    QFETCH(int, edition);
    QFETCH(QString, button);
    // Protocol 1 refuses the third stream, also in editions that take the API.
    useRoad(NetSdkRoad, edition);
    makePage();
    check({0, 1});
    selectStream(2);
    click(qPrintable(button));
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T261")));
    for (DeviceInfo* d : qAsConst(m_p.devices))
        QCOMPARE(d->statusOf(StatusStream), int(DevStatusNone));
    QVERIFY(!m_p.toolBar->IsLocked());
}

void TestStreamPage::missingCredentials()
{
    useRoad(ApiRoad);
    makePage();
    m_p.page->findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))->clear();
    click("m_pBtnQuery");
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T51")));
    check({0});
    click("m_pBtnQuery");
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T222")));
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusNone));
}

void TestStreamPage::apiRoadTemplate()
{
    useRoad(ApiRoad);
    const Stream wanted = makeStream(1, "640*360", 12, "MJPEG", true, 0, 900);
    presetStream(m_fx.device(0), 1, 1, wanted);
    makePage();
    QString why;

    // Nothing read yet: nothing to copy.
    check({0, 1, 2});
    click("m_pBtnSet");
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T193")));
    QCOMPARE(device(1)->statusOf(StatusStream), int(DevStatusNone));

    // Read the sub stream of P alone.
    m_p.page->tableModel()->setAllChecked(0);
    check({0});
    selectStream(1);
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(m_p.page->streamTemplate().stream, 1);
    QCOMPARE(m_p.page->streamTemplate().resolution, QStringLiteral("640*360"));

    // The sub stream's values do not go to the main stream.
    check({1, 2});
    selectStream(0);
    const int shown = m_p.closer->texts().size();
    click("m_pBtnSet");
    QTRY_COMPARE(m_p.closer->texts().size(), shown + 1);
    QVERIFY(m_p.closer->texts().last().contains(QStringLiteral("T193")));

    // To the sub stream they go, on every checked device.
    selectStream(1);
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    for (int i : {0, 1, 2}) {
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusSucceeded));
        const Stream got = simStream(m_fx.device(i), 1, 1);
        QCOMPARE(got.resolution, wanted.resolution);
        QCOMPARE(got.fps, wanted.fps);
        QCOMPARE(got.encode, wanted.encode);
        QVERIFY(got.userDefined);
        QCOMPARE(got.customBitrate, 900);
    }
    QCOMPARE(simStream(m_fx.device(3), 1, 1).resolution, std::string("704*576"));
}

void TestStreamPage::sdkRoadTemplate()
{
    useRoad(NetSdkRoad);
    const Stream wanted = makeStream(0, "2688*1520", 20, "H264+", false, 26, 2048);
    presetStream(m_fx.device(2), 1, 0, wanted);
    makePage();
    QString why;
    // R is the first checked row: its values go to every checked device.
    check({2});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(2)->statusOf(StatusStream), int(DevStatusQueryOk));
    check({3});
    QList<DeviceInfo*> checked;
    m_p.page->tableModel()->checkedRows(checked);
    QCOMPARE(checked.first(), device(2));
    // A clock set in between leaves R's values as they were.
    const int bitrate = device(2)->streamBitrate;
    click("m_pBtnSetTime");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(2)->streamBitrate, bitrate);
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    for (int i : {2, 3}) {
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusSucceeded));
        const Stream got = simStream(m_fx.device(i), 1, 0);
        QCOMPARE(got.resolution, wanted.resolution);
        QCOMPARE(got.fps, 20);
        QCOMPARE(got.encode, std::string("H264+"));
        QCOMPARE(got.bitrateLevel, 26);
    }
}

void TestStreamPage::sdkTemplateMustBeReadForTheSelectedStream()
{
    useRoad(NetSdkRoad);
    makePage();
    QString why;
    // Q was never read: its empty values are not copied.
    check({1, 3});
    click("m_pBtnSet");
    QTRY_VERIFY(m_p.closer->saw(QStringLiteral("T193")));
    QCOMPARE(device(3)->statusOf(StatusStream), int(DevStatusNone));
    // Read for the sub stream, not copied to the main stream.
    selectStream(1);
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    selectStream(0);
    const int shown = m_p.closer->texts().size();
    click("m_pBtnSet");
    QTRY_COMPARE(m_p.closer->texts().size(), shown + 1);
    QVERIFY(m_p.closer->texts().last().contains(QStringLiteral("T193")));
    QCOMPARE(simStream(m_fx.device(3), 1, 0).resolution, std::string("1920*1080"));
}

void TestStreamPage::setTimeWithoutCredentials()
{
    useRoad(ApiRoad);
    makePage();
    m_p.page->findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"))->clear();
    m_p.page->findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))->clear();
    check({0, 1});
    click("m_pBtnSetTime");
    QString why;
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY(m_p.closer->texts().isEmpty());
    for (int i : {0, 1})
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusLoginInvalid));
}

// A clock set leaves the stream values alone: the row keeps showing what the
// device holds, and a set afterwards copies them.
void TestStreamPage::clockSetKeepsStreamValues()
{
    QFETCH(int, road);
    useRoad(road);
    const Stream wanted = makeStream(0, "2560*1440", 20, "H265", true, 0, 5000);
    presetStream(m_fx.device(0), 1, 0, wanted);
    makePage();
    QString why;
    check({0});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    const QStringList shown = {"2560*1440", "20", "H265", "5000"};
    QCOMPARE(streamCells(device(0)), shown);
    click("m_pBtnSetTime");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusSucceeded));
    QCOMPARE(streamCells(device(0)), shown);
    // The device's clock was set just now.
    const QString time = QString::fromStdString(simParam(m_fx.device(0), "clock")["time"].asString());
    QVERIFY2(time.startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                 || time.startsWith(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))),
             qPrintable(time));

    // P's values still go to the checked devices.
    check({1});
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    expectMainStream({0, 1}, wanted);
}

void TestStreamPage::failedSetKeepsQueriedValues_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("refuseLogin");
    for (int road : {ApiRoad, NetSdkRoad}) {
        QTest::newRow(QByteArray(roadName(road)) + ", set refused") << road << false;
        QTest::newRow(QByteArray(roadName(road)) + ", login refused") << road << true;
    }
}

// A row shows what its device holds: after a set that failed on Q, Q's row
// keeps the values its query read, while P's row shows what P took.
void TestStreamPage::failedSetKeepsQueriedValues()
{
    QFETCH(int, road);
    QFETCH(bool, refuseLogin);
    useRoad(road);
    presetStream(m_fx.device(0), 1, 0, makeStream(0, "2688*1520", 20, "H264+", true, 0, 3000));
    presetStream(m_fx.device(1), 1, 0, makeStream(0, "1280*720", 15, "H264", true, 0, 1000));
    makePage();
    QString why;
    // Q read first, P last: P's values are the template on either road.
    for (int i : {1, 0}) {
        m_p.page->tableModel()->setAllChecked(0);
        check({i});
        click("m_pBtnQuery");
        QVERIFY2(waitEnd(&why), qPrintable(why));
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusQueryOk));
    }
    const QStringList queried = {cell(device(1), 175), cell(device(1), 176), cell(device(1), 177),
                                 cell(device(1), 181)};
    QCOMPARE(queried, (QStringList{"1280*720", "15", "H264", "1000"}));

    if (refuseLogin)
        m_fx.device(1)->withState([](sim::DeviceState& s) { return s.behaviour.refuseLogin = true, 0; });
    else
        setKnob(m_fx.device(1), "failStream", true);
    check({0, 1});
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    m_fx.device(1)->withState([](sim::DeviceState& s) { return s.behaviour.refuseLogin = false, 0; });
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusSucceeded));
    QVERIFY(device(1)->statusOf(StatusStream) != int(DevStatusSucceeded));
    QCOMPARE(simStream(m_fx.device(1), 1, 0).resolution, std::string("1280*720"));
    QTRY_COMPARE((QStringList{cell(device(1), 175), cell(device(1), 176), cell(device(1), 177),
                              cell(device(1), 181)}),
                 queried);
    QCOMPARE(cell(device(0), 175), QStringLiteral("2688*1520"));
    QCOMPARE(cell(device(0), 181), QStringLiteral("3000"));
}

void TestStreamPage::rowClickGroupsTheType()
{
    useRoad(ApiRoad);
    makePage();
    QAbstractItemModelTester tester(m_p.page->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(rowOrder(), (QList<DeviceInfo*>{device(0), device(1), device(2), device(3)}));
    QAbstractItemModel* view = m_p.page->tableView()->model();
    m_p.page->onClickTableView(view->index(3, 3));
    // S, then its companions of type T in the order the table showed them,
    // then the rest.
    const QList<DeviceInfo*> grouped = {device(3), device(0), device(2), device(1)};
    QCOMPARE(rowOrder(), grouped);
    QCOMPARE(m_p.page->referenceType(), QStringLiteral("IPC-T"));
    // Another click on S leaves the order as it is.
    clickRow(device(3), 4);
    QCOMPARE(rowOrder(), grouped);
    clickRow(device(3), 3);
    QCOMPARE(rowOrder(), grouped);
    // A click on R puts R first; S and P keep their order behind it.
    clickRow(device(2), 3);
    QCOMPARE(rowOrder(), (QList<DeviceInfo*>{device(2), device(3), device(0), device(1)}));
    // Column 1 is the web link, column 0 the check box: no grouping.
    m_p.page->onClickTableView(view->index(3, 0));
    QCOMPARE(rowOrder(), (QList<DeviceInfo*>{device(2), device(3), device(0), device(1)}));
}

void TestStreamPage::clickedRowIsTheTemplate_data()
{
    QTest::addColumn<int>("clicked");
    // P, R and S share a type; each has its own main stream.
    QTest::newRow("P clicked") << 0;
    QTest::newRow("R clicked") << 2;
    QTest::newRow("S clicked") << 3;
}

// After a query of the whole group, a click in a row and Set: every checked
// device takes the clicked row's values, whichever companion the grouping
// moved last.
void TestStreamPage::clickedRowIsTheTemplate()
{
    QFETCH(int, clicked);
    useRoad(ApiRoad);
    const QMap<int, Stream> preset = {
        {0, makeStream(0, "2560*1440", 30, "H265", true, 0, 6144)},
        {2, makeStream(0, "1920*1080", 25, "H264", true, 0, 2048)},
        {3, makeStream(0, "1280*720", 15, "MJPEG", true, 0, 1024)},
    };
    for (auto it = preset.cbegin(); it != preset.cend(); ++it)
        presetStream(m_fx.device(it.key()), 1, 0, it.value());
    makePage();
    QString why;
    check(preset.keys());
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    for (int i : preset.keys())
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusQueryOk));

    clickRow(device(clicked), 3);
    QCOMPARE(rowOrder().first(), device(clicked));
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    const Stream wanted = preset.value(clicked);
    for (int i : preset.keys()) {
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusSucceeded));
        const Stream got = simStream(m_fx.device(i), 1, 0);
        QCOMPARE(got.resolution, wanted.resolution);
        QCOMPARE(got.fps, wanted.fps);
        QCOMPARE(got.encode, wanted.encode);
        QVERIFY(got.userDefined);
        QCOMPARE(got.customBitrate, wanted.customBitrate);
    }
    // Q, of another type and not checked, keeps its own.
    QVERIFY(!simStream(m_fx.device(1), 1, 0).userDefined);
}

// A row shows stream values only once its device reported them: before, its
// resolution, frame rate, encoding and bitrate cells are all empty, and a
// query of another row leaves them so.
void TestStreamPage::unreadRowsShowNoStreamValues()
{
    QFETCH(int, road);
    useRoad(road);
    presetStream(m_fx.device(3), 1, 0, makeStream(0, "2560*1440", 30, "H265", true, 0, 6144));
    makePage();
    const QStringList empty{QString(), QString(), QString(), QString()};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(streamCells(device(i)), empty);
    QString why;
    check({3});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(3)->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(streamCells(device(3)),
             (QStringList{QStringLiteral("2560*1440"), QStringLiteral("30"), QStringLiteral("H265"),
                          QStringLiteral("6144")}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(streamCells(device(i)), empty);
}

// S alone was queried; its companions P and R never were. A click on S takes
// S's values, not the empty ones of the companion moved last (text 193).
void TestStreamPage::clickedQueriedRowBeforeUnqueriedCompanions()
{
    useRoad(ApiRoad);
    const Stream wanted = makeStream(0, "2560*1440", 30, "H265", true, 0, 6144);
    presetStream(m_fx.device(3), 1, 0, wanted);
    makePage();
    QString why;
    check({3});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(3)->statusOf(StatusStream), int(DevStatusQueryOk));
    QVERIFY(cell(device(2), 176).isEmpty());

    check({0});
    clickRow(device(3), 4);
    QCOMPARE(rowOrder(), (QList<DeviceInfo*>{device(3), device(0), device(2), device(1)}));
    click("m_pBtnSet");
    QVERIFY2(!m_p.closer->saw(QStringLiteral("T193")), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    QVERIFY2(waitEnd(&why), qPrintable(why));
    for (int i : {0, 3}) {
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusSucceeded));
        const Stream got = simStream(m_fx.device(i), 1, 0);
        QCOMPARE(got.resolution, wanted.resolution);
        QCOMPARE(got.fps, wanted.fps);
        QCOMPARE(got.encode, wanted.encode);
        QCOMPARE(got.customBitrate, wanted.customBitrate);
    }
    QCOMPARE(simStream(m_fx.device(2), 1, 0).resolution, std::string("1920*1080"));
}

// Q (the lobby camera) was read; a query of P, R and S is still running when
// Q is clicked. Their reports come later, yet Q stays the template, and its
// row alone is marked: the set gives every checked device Q's values.
void TestStreamPage::clickedRowOutlastsLaterQueries()
{
    useRoad(ApiRoad);
    const Stream lobby = makeStream(0, "2560*1440", 30, "H265", true, 0, 6144);
    presetStream(m_fx.device(1), 1, 0, lobby);
    presetStream(m_fx.device(0), 1, 0, makeStream(0, "1280*720", 15, "MJPEG", true, 0, 1024));
    presetStream(m_fx.device(2), 1, 0, makeStream(0, "1920*1080", 25, "H264", true, 0, 2048));
    presetStream(m_fx.device(3), 1, 0, makeStream(0, "2304*1296", 12, "H264", true, 0, 512));
    makePage();
    QString why;
    check({1});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(1)->statusOf(StatusStream), int(DevStatusQueryOk));
    QVERIFY(boldRows().isEmpty());

    m_p.page->tableModel()->setAllChecked(0);
    check({0, 2, 3});
    setLatency({0, 2, 3}, 400);
    click("m_pBtnQuery");
    check({1});
    clickRow(device(1), 3);
    QCOMPARE(rowOrder().first(), device(1));
    QCOMPARE(boldRows(), QList<DeviceInfo*>{device(1)});
    for (int i : {0, 2, 3})
        QVERIFY2(device(i)->statusOf(StatusStream) != int(DevStatusQueryOk), "a query ended before the click");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    for (int i : {0, 2, 3})
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(boldRows(), QList<DeviceInfo*>{device(1)});

    setLatency({0, 2, 3}, 0);
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    expectMainStream({0, 1, 2, 3}, lobby);
}

void TestStreamPage::retryAfterFailedSetCopiesTheTemplate_data()
{
    QTest::addColumn<bool>("clickTemplate");
    // Q is the template either way: read last, or clicked.
    QTest::newRow("template read last") << false;
    QTest::newRow("template clicked") << true;
}

// A set fails on S, the last device to report, and S's row gets back the
// values it showed. Those are not copied: the retry gives every checked
// device, Q included, Q's values.
void TestStreamPage::retryAfterFailedSetCopiesTheTemplate()
{
    QFETCH(bool, clickTemplate);
    useRoad(ApiRoad);
    const Stream lobby = makeStream(0, "2560*1440", 30, "H265", true, 0, 6144);
    presetStream(m_fx.device(1), 1, 0, lobby);
    presetStream(m_fx.device(0), 1, 0, makeStream(0, "1280*720", 15, "MJPEG", true, 0, 1024));
    presetStream(m_fx.device(2), 1, 0, makeStream(0, "1920*1080", 25, "H264", true, 0, 2048));
    const Stream failing = makeStream(0, "2304*1296", 12, "H264", true, 0, 512);
    presetStream(m_fx.device(3), 1, 0, failing);
    makePage();
    QString why;
    check({0, 2, 3});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    m_p.page->tableModel()->setAllChecked(0);
    check({1});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(m_p.page->streamTemplate().resolution, QStringLiteral("2560*1440"));
    if (clickTemplate)
        clickRow(device(1), 4);

    check({0, 2, 3});
    setKnob(m_fx.device(3), "failStream", true);
    setLatency({3}, 400);
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(3)->statusOf(StatusStream), int(DevStatusFailed));
    QCOMPARE(simStream(m_fx.device(3), 1, 0).resolution, failing.resolution);
    QTRY_COMPARE(streamCells(device(3)), (QStringList{"2304*1296", "12", "H264", "512"}));
    expectMainStream({0, 1, 2}, lobby);

    setKnob(m_fx.device(3), "failStream", false);
    setLatency({3}, 0);
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    expectMainStream({0, 1, 2, 3}, lobby);
}

// Hall A (P) is the bold row; P and the slow camera K (S) are set. While
// K's set runs, K's row shows what K reported, beside its waiting status,
// and a click makes K's row the bold one. K's set fails: K keeps its own
// settings, and so does its row. The next Set, on Q and R, writes what the
// bold row shows, K's settings, not the hall's that K's set carried.
void TestStreamPage::setSendsWhatTheBoldRowShows()
{
    useRoad(ApiRoad);
    const Stream hall = makeStream(0, "2560*1440", 30, "H265", true, 0, 6144);
    const Stream slow = makeStream(0, "1920*1080", 12, "H264", true, 0, 1200);
    presetStream(m_fx.device(0), 1, 0, hall);
    presetStream(m_fx.device(3), 1, 0, slow);
    presetStream(m_fx.device(2), 1, 0, makeStream(0, "1280*720", 25, "MJPEG", true, 0, 2048));
    makePage();
    DeviceInfo* hallA = device(0);
    DeviceInfo* k = device(3);
    QString why;
    check({0, 2, 3});
    click("m_pBtnQuery");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    const QStringList hallCells = {"2560*1440", "30", "H265", "6144"};
    const QStringList slowCells = {"1920*1080", "12", "H264", "1200"};
    clickRow(hallA, 3);
    QCOMPARE(boldRows(), QList<DeviceInfo*>{hallA});
    QCOMPARE(streamCells(hallA), hallCells);

    m_p.page->tableModel()->setAllChecked(0);
    check({0, 3});
    setKnob(m_fx.device(3), "failStream", true);
    setLatency({3}, 1500);
    click("m_pBtnSet");
    // K is still at its set: its row shows what K reported, not the values sent.
    QTRY_COMPARE(hallA->statusOf(StatusStream), int(DevStatusSucceeded));
    const int pending = k->statusOf(StatusStream);
    QVERIFY2(pending == DevStatusWaiting || pending == DevStatusSessionOpen, "K's set ended before the click");
    QCOMPARE(streamCells(k), slowCells);
    clickRow(k, 3);
    QCOMPARE(boldRows(), QList<DeviceInfo*>{k});
    QCOMPARE(streamCells(k), slowCells);

    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(k->statusOf(StatusStream), int(DevStatusFailed));
    QCOMPARE(simStream(m_fx.device(3), 1, 0).resolution, slow.resolution);
    expectMainStream({0}, hall);
    QCOMPARE(boldRows(), QList<DeviceInfo*>{k});
    QCOMPARE(streamCells(k), slowCells);

    setKnob(m_fx.device(3), "failStream", false);
    setLatency({3}, 0);
    m_p.page->tableModel()->setAllChecked(0);
    check({1, 2});
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    expectMainStream({1, 2}, slow);
    // The rows show what the devices took; the bold row is still K's.
    QCOMPARE(streamCells(device(2)), slowCells);
    QCOMPARE(boldRows(), QList<DeviceInfo*>{k});
    for (int i : {1, 2})
        QVERIFY(testsupport::programLogsIn(faulttable::deviceFrom(m_fx.device(i)), QStringLiteral("admin"),
                                           QStringLiteral("vemol")));
}

void TestStreamPage::otherPagesKeepTheStreamRows_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<QString>("page");
    for (int road : {ApiRoad, NetSdkRoad}) {
        QTest::newRow(QByteArray(roadName(road)) + ", on-screen display query") << road << QStringLiteral("osd");
        QTest::newRow(QByteArray(roadName(road)) + ", version query") << road << QStringLiteral("upgrade");
    }
}

// Another page's work on the devices (its login, its query) leaves the
// stream values the devices reported in the rows, and a set afterwards
// still copies them.
void TestStreamPage::otherPagesKeepTheStreamRows()
{
    QFETCH(int, road);
    QFETCH(QString, page);
    useRoad(road);
    const Stream first = makeStream(0, "2560*1440", 20, "H265", true, 0, 5000);
    const Stream last = makeStream(0, "1280*720", 15, "H264", true, 0, 1000);
    presetStream(m_fx.device(0), 1, 0, first);
    presetStream(m_fx.device(2), 1, 0, last);
    makePage();
    QString why;
    // P read first, R last: on either road R's values go to the set below.
    for (int i : {0, 2}) {
        m_p.page->tableModel()->setAllChecked(0);
        check({i});
        click("m_pBtnQuery");
        QVERIFY2(waitEnd(&why), qPrintable(why));
        QCOMPARE(device(i)->statusOf(StatusStream), int(DevStatusQueryOk));
    }
    const QStringList firstCells = {"2560*1440", "20", "H265", "5000"};
    const QStringList lastCells = {"1280*720", "15", "H264", "1000"};
    QCOMPARE(streamCells(device(0)), firstCells);
    QCOMPARE(streamCells(device(2)), lastCells);

    DevicePageFrame* other = page == QLatin1String("osd") ? static_cast<DevicePageFrame*>(m_p.addPage<OSDConfig>())
                                                           : m_p.addPage<UpgradeFrame>();
    faulttable::checkAllRows(other);
    other->findChild<QPushButton*>(QStringLiteral("m_pBtnQuery"))->click();
    QVERIFY2(faulttable::waitSoundEnd(other, m_p.toolBar, m_p.devices, m_fx.devices(),
                                      {DevStatusWaiting, DevStatusSessionOpen}, 30000, &why),
             qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    for (DeviceInfo* d : qAsConst(m_p.devices))
        QVERIFY2(d->statusOf(other->statusKind()) != DevStatusLoginInvalid, qPrintable(d->ipText()));
    QCOMPARE(streamCells(device(0)), firstCells);
    QCOMPARE(streamCells(device(2)), lastCells);

    // R first on the network SDK road, where the first checked device is copied.
    m_p.page->tableModel()->setAllChecked(0);
    check(road == NetSdkRoad ? QList<int>{2, 3} : QList<int>{3});
    click("m_pBtnSet");
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QVERIFY2(m_p.closer->texts().isEmpty(), qPrintable(m_p.closer->texts().join(QLatin1Char('|'))));
    expectMainStream({3}, last);
    QCOMPARE(streamCells(device(3)), lastCells);
    QCOMPARE(simStream(m_fx.device(0), 1, 0).resolution, first.resolution);
}

void TestStreamPage::undoKeepsOtherPagesStatuses()
{
    useRoad(ApiRoad);
    makePage();
    // Another page's result and this page's last result.
    device(0)->setSlotStatus(StatusUpgrade, DevStatusUpgradeFinished);
    device(0)->setSlotStatus(StatusStream, DevStatusQueryOk);
    device(0)->setOperation(OpUpgrade);
    device(0)->setStatus(DevStatusUpgradeFinished);
    check({0, 1});
    QAbstractItemModel* view = m_p.page->tableView()->model();
    // S is not checked: the grouping is undone.
    m_p.page->onClickTableView(view->index(3, 2));
    QCOMPARE(rowOrder(), (QList<DeviceInfo*>{device(0), device(1), device(2), device(3)}));
    QCOMPARE(device(0)->statusOf(StatusUpgrade), int(DevStatusUpgradeFinished));
    QCOMPARE(device(0)->statusOf(StatusCurrent), int(DevStatusUpgradeFinished));
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusNone));
    // The checked list keeps the grouped order.
    QList<DeviceInfo*> checked;
    m_p.page->tableModel()->checkedRows(checked);
    QCOMPARE(checked.size(), 2);
}

void TestStreamPage::clickWhileWorkRuns()
{
    useRoad(ApiRoad);
    for (const sim::DevicePtr& d : m_fx.devices()) {
        d->withState([](sim::DeviceState& s) {
            s.behaviour.latencyMs = 300;
            return 0;
        });
    }
    makePage();
    check({0, 1});
    click("m_pBtnQuery");
    const QList<DeviceInfo*> working = m_p.page->workingList();
    QCOMPARE(working, (QList<DeviceInfo*>{device(0), device(1)}));
    QAbstractItemModel* view = m_p.page->tableView()->model();
    m_p.page->onClickTableView(view->index(3, 3));
    QCOMPARE(m_p.page->workingList(), working);
    QVERIFY(m_p.toolBar->IsLocked());
    QString why;
    QVERIFY2(waitEnd(&why), qPrintable(why));
    QCOMPARE(device(0)->statusOf(StatusStream), int(DevStatusQueryOk));
    QCOMPARE(device(1)->statusOf(StatusStream), int(DevStatusQueryOk));
}

QTEST_MAIN(TestStreamPage)
#include "tst_streampage.moc"
