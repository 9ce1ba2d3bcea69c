// The toolbar: page buttons and their sizes per edition, the filter lists,
// the owned lock, the search-protocol selector, retranslation, the hover
// strip of edition 33, auto-refresh and the closing flag.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "FlowLayout.h"
#include "HoverButton.h"
#include "HoverDialog.h"
#include "ShellTestEnv.h"
#include "ToolBarFrame.h"

using Key = ToolBarFrame::PageKey;

namespace {

// The letter at position n names PageKey value n. keyOf and the empty-button report in
// everyEditionStartsWithTexts both rely on this order, so the letters must stay in step with the
// key values.
const char kLetters[] = "SUGDEPXNTORIBKVAH";

// Looks the letter up in kLetters and casts its position to a key, so the third letter gives key
// 2. A letter that is not in the table makes indexOf return -1, and that -1 is cast as it is.
Key keyOf(QChar letter)
{
    return static_cast<Key>(QByteArray(kLetters).indexOf(letter.toLatin1()));
}

// Collects the item texts in index order. An empty combo gives an empty list, so comparing against
// an expected list also checks the item count.
QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Turns text numbers into texts of the current language, keeping their order. The result depends
// on the language loaded at call time, so it is built after any language switch.
QStringList textsOf(std::initializer_list<int> numbers)
{
    QStringList texts;
    for (int n : numbers)
        texts << GetText(n);
    return texts;
}

} // namespace

// QtTest runs initTestCase once before all other slots and runs init before each test function and
// each data row. m_env switches the edition and language files for the whole test object.
class TestToolBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void buttonsAndSizesPerEdition_data();
    void buttonsAndSizesPerEdition();
    void buttonTextsOfEdition33();
    void selectorPerEdition_data();
    void selectorPerEdition();
    void filterLists_data();
    void filterLists();
    void lockHasOwners();
    void lockCoversWidgetsButNotAutoRefresh();
    void onvifSearchMode();
    void protocolButtons();
    void languageSwitchKeepsPositionsSilently();
    void languageSwitchResizesEdition50();
    void hoverStripOfEdition33();
    void streamPageThroughStripKeepsFullList();
    void autoRefreshBox();
    void everyEditionStartsWithTexts_data();
    void everyEditionStartsWithTexts();

private:
    std::unique_ptr<ToolBarFrame> makeToolBar();
    ShellTestEnv m_env;
};

// Each test starts from edition 0 with its default files, so an edition chosen by an earlier test
// does not carry over. Tests that need another edition switch again after this.
void TestToolBar::init()
{
    QVERIFY(m_env.useEdition(0));
}

// The caller owns the toolbar, and destroying it changes the settings (see initTestCase). Tests
// therefore drop it with reset() where it must be gone before the next step. The size gives the
// layouts a geometry to place buttons in.
std::unique_ptr<ToolBarFrame> TestToolBar::makeToolBar()
{
    auto bar = std::make_unique<ToolBarFrame>();
    bar->resize(1200, 60);
    return bar;
}

// Widths: one "min-max" per button of the order (max 0: no maximum).
void TestToolBar::buttonsAndSizesPerEdition_data()
{
    // company is the edition number and files are the language files handed to the environment.
    // cursel is the language position to start in, and order holds the letters of the shown
    // buttons in layout order.
    QTest::addColumn<int>("company");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("cursel");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("widths");

    const QStringList enuChs = {QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    // Builds count copies of one range, for editions whose buttons all share a width.
    auto repeat = [](const QString& width, int count) {
        QStringList widths;
        for (int i = 0; i < count; ++i)
            widths << width;
        return widths;
    };

    QTest::newRow("0") << 0 << enuChs << 0 << "SUGTORIXEPB"
                       << QStringList{"85-110", "85-110", "85-110", "85-110", "85-110", "85-110",
                                      "85-110", "85-110", "85-110", "101-130", "85-110"};
    QTest::newRow("61") << 61 << enuChs << 0 << "SUGTORIXEPB"
                        << QStringList{"85-110", "85-110", "85-110", "85-140", "85-110", "85-110",
                                       "85-110", "85-110", "85-110", "101-130", "85-110"};
    QTest::newRow("29") << 29 << enuChs << 0 << "SUGTORIXEPB"
                        << QStringList{"85-140", "85-140", "85-140", "85-140", "85-140", "85-140",
                                       "85-140", "85-140", "85-140", "101-150", "85-140"};
    // Edition 7 and the out-of-range 99 both fall back to the same three buttons, each fixed at
    // 120 wide.
    QTest::newRow("unlisted 7") << 7 << enuChs << 0 << "SUG" << repeat("120-120", 3);
    QTest::newRow("outside 99") << 99 << enuChs << 0 << "SUG" << repeat("120-120", 3);
    QTest::newRow("4") << 4 << enuChs << 0 << "SUGETORIBP" << repeat("117-150", 10);
    QTest::newRow("6") << 6 << enuChs << 0 << "SUGTORIEPB"
                       << QStringList{"85-110", "85-110", "85-110", "85-110", "85-110", "109-140",
                                      "85-110", "109-140", "101-130", "171-220"};
    QTest::newRow("13") << 13 << enuChs << 0 << "SUGD" << repeat("120-120", 4);
    QTest::newRow("23") << 23 << enuChs << 0 << "SUGTORXEPIBN" << repeat("101-130", 12);
    // The third range has maximum 0, which the test turns into QWIDGETSIZE_MAX, so that button has
    // no width limit.
    QTest::newRow("33") << 33 << enuChs << 0 << "SAHRIEP"
                        << QStringList{"85-110", "85-110", "85-0", "85-110", "85-110", "85-110", "101-130"};
    QTest::newRow("40") << 40 << enuChs << 0 << "SUGRK" << repeat("120-120", 5);
    QTest::newRow("42") << 42 << enuChs << 0 << "SUGN" << repeat("120-120", 4);
    QTest::newRow("43") << 43 << enuChs << 0 << "SUGPXEOTIBN" << repeat("85-110", 11);
    QTest::newRow("45") << 45 << enuChs << 0 << "SUGTOREP" << repeat("108-160", 8);
    QTest::newRow("46") << 46 << enuChs << 0 << "SUGITOREPB" << repeat("85-110", 10);
    QTest::newRow("47") << 47 << enuChs << 0 << "SUGTOREPB"
                        << QStringList{"85-110", "85-110", "85-110", "85-110", "85-110", "85-110",
                                       "85-110", "101-130", "85-110"};
    const QStringList torbel = {QStringLiteral("RUS_TORBEL.xml"), QStringLiteral("ENU.xml")};
    // Same edition and files, different starting language: the widths depend on the language
    // position as well as on the edition.
    QTest::newRow("50 at language 0")
        << 50 << torbel << 0 << "SUGTORIEBP"
        << QStringList{"85-180", "85-180", "93-180", "117-180", "109-200", "117-200",
                       "117-200", "117-200", "93-180", "93-150"};
    QTest::newRow("50 at language 1")
        << 50 << torbel << 1 << "SUGTORIEBP"
        << QStringList{"85-180", "85-180", "85-180", "85-180", "85-180", "85-180",
                       "85-180", "85-180", "85-180", "117-210"};
    const QStringList kastun = {QStringLiteral("RUS_KASTUN.xml"), QStringLiteral("ENU.xml")};
    QTest::newRow("56 at language 0")
        << 56 << kastun << 0 << "SUGTORIEBP"
        << QStringList{"85-180", "85-180", "163-240", "140-240", "85-180", "117-200",
                       "117-200", "117-200", "93-180", "93-180"};
}

void TestToolBar::buttonsAndSizesPerEdition()
{
    QFETCH(int, company);
    QFETCH(QStringList, files);
    QFETCH(int, cursel);
    QFETCH(QString, order);
    QFETCH(QStringList, widths);
    QVERIFY(m_env.useEdition(company, files, cursel));

    auto bar = makeToolBar();
    // Exactly the row's buttons are shown; the developer button never.
    for (int key = 0; key < ToolBarFrame::PageKeyCount; ++key) {
        // Every key has to have a button, also the keys the edition hides. A null button fails
        // here before it is used.
        QPushButton* button = bar->pageButton(static_cast<Key>(key));
        QVERIFY(button);
        QCOMPARE(button->objectName(), QStringLiteral("PageTabButton"));
        QVERIFY(button->isCheckable());
        // A button is shown exactly when its letter occurs in the row's order. Indexing kLetters
        // by the key gives that letter.
        QCOMPARE(!button->isHidden(), order.contains(QLatin1Char(kLetters[key])));
    }
    QVERIFY(bar->pageButton(Key::DeveloperPage)->isHidden());
    // The Search page starts checked in every edition these rows cover.
    QVERIFY(bar->pageButton(Key::Search)->isChecked());

    // Their order in the page-button layout.
    auto* pageLayout = dynamic_cast<FlowLayout*>(bar->layout()->itemAt(0)->layout());
    // The page buttons live in the first item of the toolbar's top layout, which must be a
    // FlowLayout. Any other layout there gives null and fails this check.
    QVERIFY(pageLayout);
    QCOMPARE(pageLayout->count(), order.size());
    // EditionButtons is the list everyEditionStartsWithTexts walks, so its length must match the
    // shown count.
    QCOMPARE(ToolBarFrame::EditionButtons(company).size(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QPushButton* button = bar->pageButton(keyOf(order.at(i)));
        QCOMPARE(pageLayout->itemAt(i)->widget(), button);
        const QStringList range = widths.at(i).split(QLatin1Char('-'));
        // The edition's width, or more where the language's word needs it:
        // the tab holds its text whole (8 px free on either side).
        const int textRoom = button->fontMetrics().horizontalAdvance(button->text()) + 16;
        // For example, range "101-130" with a text 120 px wide gives textRoom 136. The minimum
        // becomes 136 and the maximum is raised to 136 too. With a 60 px text the range stays 101
        // to 130.
        const int minWidth = qMax(range.at(0).toInt(), textRoom);
        const int maxWidth = range.at(1).toInt();
        QCOMPARE(button->minimumSize(), QSize(minWidth, 38));
        // The height is 38 in every edition. A maximum of 0 in the data means no width limit.
        QCOMPARE(button->maximumSize(), QSize(maxWidth ? qMax(maxWidth, minWidth) : QWIDGETSIZE_MAX, 38));
    }
}

void TestToolBar::buttonTextsOfEdition33()
{
    // In edition 0 the same keys carry other texts. bar0 is destroyed before the switch, so only
    // the edition 33 toolbar is checked below.
    auto bar0 = makeToolBar();
    QCOMPARE(bar0->pageButton(Key::DeviceInfo)->text(), GetText(95));
    QCOMPARE(bar0->pageButton(Key::DeviceInfo)->toolTip(), GetText(83));
    QCOMPARE(bar0->pageButton(Key::ChangePassword)->text(), GetText(169));
    bar0.reset();

    QVERIFY(m_env.useEdition(33));
    auto bar = makeToolBar();
    // Edition 33 moves text 169 from the button's text in edition 0 to its tooltip. It also gives
    // the hover button text 83, which edition 0 uses as the DeviceInfo tooltip.
    QCOMPARE(bar->pageButton(Key::ChangePassword)->text(), GetText(13));
    QCOMPARE(bar->pageButton(Key::ChangePassword)->toolTip(), GetText(169));
    QCOMPARE(bar->pageButton(Key::RecoveryDevice)->text(), GetText(63));
    QCOMPARE(bar->pageButton(Key::RecoveryDevice)->toolTip(), GetText(289));
    QCOMPARE(bar->pageButton(Key::InitialDevice)->text(), GetText(288));
    QCOMPARE(bar->hoverButton()->text(), GetText(83));
    QCOMPARE(bar->filterLabel()->text(), GetText(14));
}

void TestToolBar::selectorPerEdition_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<bool>("shown");
    // Ten editions show the protocol selector and the five below hide it.
    for (int company : {13, 20, 26, 34, 36, 37, 38, 39, 42, 53})
        QTest::addRow("edition %d", company) << company << true;
    for (int company : {0, 7, 33, 43, 47})
        QTest::addRow("edition %d", company) << company << false;
}

void TestToolBar::selectorPerEdition()
{
    QFETCH(int, company);
    QFETCH(bool, shown);
    QVERIFY(m_env.useEdition(company));
    auto bar = makeToolBar();
    QCOMPARE(!bar->protocolLabel()->isHidden(), shown);
    QCOMPARE(!bar->protocolCombo()->isHidden(), shown);
    // The protocol combo is filled with texts 137 and 138 even where it is hidden. It and the
    // filter combo both start at their first item.
    QCOMPARE(comboTexts(bar->protocolCombo()), textsOf({137, 138}));
    QCOMPARE(bar->protocolCombo()->currentIndex(), 0);
    QCOMPARE(bar->filterCombo()->currentIndex(), 0);
    // Among these rows only edition 47 has an auto-refresh box; the others return null.
    QCOMPARE(bar->autoRefreshBox() != nullptr, company == 47);
}

void TestToolBar::filterLists_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QList<int>>("texts");
    // Protocol 1 is the ONVIF position of the protocol combo, and stream true asks for the shorter
    // list. Texts are text numbers in item order: edition 43 drops 33, edition 40 drops 34, and
    // ONVIF leaves just 32, or 32 and 260.
    QTest::newRow("0 full") << 0 << 0 << false << QList<int>{32, 33, 34, 260, 259};
    QTest::newRow("43 full") << 43 << 0 << false << QList<int>{32, 34, 260, 259};
    QTest::newRow("40 full") << 40 << 0 << false << QList<int>{32, 33, 260, 259};
    QTest::newRow("13 full, ONVIF") << 13 << 1 << false << QList<int>{32};
    QTest::newRow("0 stream") << 0 << 0 << true << QList<int>{32, 34, 260};
    QTest::newRow("13 stream, ONVIF") << 13 << 1 << true << QList<int>{32, 260};
}

void TestToolBar::filterLists()
{
    QFETCH(int, company);
    QFETCH(int, protocol);
    QFETCH(bool, stream);
    QFETCH(QList<int>, texts);
    QVERIFY(m_env.useEdition(company));
    auto bar = makeToolBar();
    // The protocol is set before the spy exists, so a filter change that the protocol pick causes
    // is not counted below.
    bar->protocolCombo()->setCurrentIndex(protocol);

    QSignalSpy changes(bar.get(), &ToolBarFrame::FilterIndexChangedRequest);
    // The refill returns the combo to its first item whatever was selected before.
    bar->RefillFilterItems(stream);
    QStringList expected;
    for (int n : texts)
        expected << GetText(n);
    QCOMPARE(comboTexts(bar->filterCombo()), expected);
    QCOMPARE(bar->filterCombo()->currentIndex(), 0);
    // The cleared state and then the first item, both with signals open.
    QCOMPARE(changes.count(), 2);
}

void TestToolBar::lockHasOwners()
{
    auto bar = makeToolBar();
    QObject pageA;
    QObject pageB;
    QObject idlePage;
    QSignalSpy lockChanges(bar.get(), &ToolBarFrame::LockChanged);

    // The lock is a set of owner objects. It is held while any owner remains, one owner locking
    // twice is recorded once, and a release by an object that holds nothing changes nothing.
    QVERIFY(!bar->IsLocked());
    bar->SetToolBarEnabled(false, &pageA);
    QVERIFY(bar->IsLocked());
    QVERIFY(bar->IsLockedBy(&pageA));
    bar->SetToolBarEnabled(false, &pageB);
    bar->SetToolBarEnabled(false, &pageA);  // twice counts once

    // A page that holds no lock releases nothing.
    bar->SetToolBarEnabled(true, &idlePage);
    QVERIFY(bar->IsLocked());
    QVERIFY(!bar->pageButton(Key::Search)->isEnabled());

    bar->SetToolBarEnabled(true, &pageA);
    QVERIFY(bar->IsLocked());
    QVERIFY(!bar->IsLockedBy(&pageA));
    QVERIFY(!bar->pageButton(Key::Search)->isEnabled());

    bar->SetToolBarEnabled(true, &pageB);
    QVERIFY(!bar->IsLocked());
    QVERIFY(bar->pageButton(Key::Search)->isEnabled());

    // LockChanged fires only on transitions. pageA's first lock gives true, the later locks and
    // the partial releases give nothing, and pageB's release gives false.
    QCOMPARE(lockChanges.count(), 2);
    QCOMPARE(lockChanges.at(0).at(0).toBool(), true);
    QCOMPARE(lockChanges.at(1).at(0).toBool(), false);

    // Disabling the whole toolbar widget counts as locked too.
    bar->setEnabled(false);
    QVERIFY(bar->IsLocked());
    bar->setEnabled(true);
    QVERIFY(!bar->IsLocked());
    // Each setEnabled call also emits LockChanged, taking the count from 2 to 4.
    QCOMPARE(lockChanges.count(), 4);
}

void TestToolBar::lockCoversWidgetsButNotAutoRefresh()
{
    // Edition 47 is used because among these editions it is the one with an auto-refresh box,
    // which the lock leaves usable.
    QVERIFY(m_env.useEdition(47));
    auto bar = makeToolBar();
    QObject page;
    bar->SetToolBarEnabled(false, &page);
    // Hidden page buttons are disabled as well, so a button that is shown later under the lock is
    // already disabled.
    for (int key = 0; key < ToolBarFrame::PageKeyCount; ++key)
        QVERIFY(!bar->pageButton(static_cast<Key>(key))->isEnabled());
    QVERIFY(!bar->filterEdit()->isEnabled());
    QVERIFY(!bar->filterCombo()->isEnabled());
    QVERIFY(!bar->protocolCombo()->isEnabled());
    // The auto-refresh box and the filter label stay enabled while the toolbar is locked.
    QVERIFY(bar->autoRefreshBox()->isEnabled());
    QVERIFY(bar->filterLabel()->isEnabled());
    bar->SetToolBarEnabled(true, &page);
    QVERIFY(bar->filterEdit()->isEnabled());
}

void TestToolBar::onvifSearchMode()
{
    QVERIFY(m_env.useEdition(13));
    auto bar = makeToolBar();
    // ONVIF mode needs index 1 and a protocol combo that is not hidden. Hiding the combo drops the
    // mode even though the index stays 1.
    QVERIFY(!bar->IsOnvifSearchMode());
    bar->protocolCombo()->setCurrentIndex(1);
    QVERIFY(bar->IsOnvifSearchMode());
    bar->protocolCombo()->hide();
    QVERIFY(!bar->IsOnvifSearchMode());
    bar.reset();

    // Edition 0 hides the protocol combo, so index 1 there does not mean ONVIF mode.
    QVERIFY(m_env.useEdition(0));
    auto plain = makeToolBar();
    plain->protocolCombo()->setCurrentIndex(1);
    QVERIFY(!plain->IsOnvifSearchMode());
}

void TestToolBar::protocolButtons()
{
    QVERIFY(m_env.useEdition(13));
    auto bar = makeToolBar();
    // false hides Upgrade and DeviceInfo while Search stays shown; true shows them again.
    bar->UpdateProtocolButtons(false);
    QVERIFY(!bar->pageButton(Key::Search)->isHidden());
    QVERIFY(bar->pageButton(Key::Upgrade)->isHidden());
    QVERIFY(bar->pageButton(Key::DeviceInfo)->isHidden());
    bar->UpdateProtocolButtons(true);
    QVERIFY(!bar->pageButton(Key::Upgrade)->isHidden());
    QVERIFY(!bar->pageButton(Key::DeviceInfo)->isHidden());
    // Buttons the edition does not offer stay hidden.
    QVERIFY(bar->pageButton(Key::StreamConfig)->isHidden());
}

void TestToolBar::languageSwitchKeepsPositionsSilently()
{
    QVERIFY(m_env.useEdition(13));
    auto bar = makeToolBar();
    // Index 3 makes keeping the position distinguishable from the reset to index 0 that
    // RefillFilterItems performs.
    bar->filterCombo()->setCurrentIndex(3);
    // The toolbar registers itself with the settings when it is built. Language and protocol
    // changes reach it through that receiver list.
    QVERIFY(ZNAppSetting::GetInstance()->Receivers().contains(bar.get()));

    QSignalSpy filterChanges(bar.get(), &ToolBarFrame::FilterIndexChangedRequest);
    QSignalSpy protocolChanges(bar.get(), &ToolBarFrame::ProtocolIndexChangedRequest);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    // Picks whichever of positions 0 and 1 is not current, so the call is a real change whatever
    // the start state.
    const int other = settings->GetCurLanguage() == 0 ? 1 : 0;
    settings->SetLanguage(other);
    // The retranslation is checked only after posted events have been delivered.
    ShellTestEnv::deliverPosted();
    QCOMPARE(settings->GetCurLanguage(), other);
    QCOMPARE(bar->pageButton(Key::Search)->text(), GetText(10));
    // The texts are replaced, but the filter index stays 3 and neither combo reports a change.
    // Listeners therefore see no filter or protocol switch from a language change.
    QCOMPARE(bar->filterCombo()->currentIndex(), 3);
    QCOMPARE(bar->filterCombo()->itemText(0), GetText(32));
    QCOMPARE(bar->protocolCombo()->currentIndex(), 0);
    QCOMPARE(filterChanges.count(), 0);
    QCOMPARE(protocolChanges.count(), 0);

    // A protocol pick retranslates the same way.
    bar->pageButton(Key::Search)->setText(QStringLiteral("stale"));
    // The stale text shows that the protocol notification sets the button text again, rather than
    // the text being left over from the language switch.
    settings->SetProtocol(0);
    ShellTestEnv::deliverPosted();
    QCOMPARE(bar->pageButton(Key::Search)->text(), GetText(10));
    QCOMPARE(filterChanges.count(), 0);
}

void TestToolBar::languageSwitchResizesEdition50()
{
    QVERIFY(m_env.useEdition(50, {QStringLiteral("RUS_TORBEL.xml"), QStringLiteral("ENU.xml")}, 0));
    auto bar = makeToolBar();
    // The edition's width, or the text's own room where that is more.
    auto expected = [&](int width) {
        QPushButton* config = bar->pageButton(Key::Config);
        return qMax(width, config->fontMetrics().horizontalAdvance(config->text()) + 16);
    };
    // The lambda reads the button's current text, so after the switch it measures the word in the
    // new language.
    QCOMPARE(bar->pageButton(Key::Config)->minimumWidth(), expected(93));
    ZNAppSetting::GetInstance()->SetLanguage(1);
    ShellTestEnv::deliverPosted();
    QCOMPARE(bar->pageButton(Key::Config)->minimumWidth(), expected(85));
    // 210 is the largest maximum in the "50 at language 1" row. The language switch applies it
    // without a rebuild.
    QCOMPARE(bar->pageButton(Key::ChangePassword)->maximumWidth(), 210);
}

void TestToolBar::hoverStripOfEdition33()
{
    QVERIFY(m_env.useEdition(33));
    auto bar = makeToolBar();
    // Strip visibility and real mouse clicks need a shown, exposed window.
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    HoverButton* hover = bar->hoverButton();
    HoverDialog* strip = hover->hoverDialog();
    // Leave is sent straight to the strip instead of moving the cursor, so the result does not
    // depend on where the pointer is.
    QEvent leave(QEvent::Leave);

    // Opening the strip and leaving it without a choice returns the tab.
    QTest::mouseClick(hover, Qt::LeftButton);
    // The click checks the hover button and pops the strip up below it.
    QVERIFY(hover->isChecked());
    QVERIFY(strip->isVisible());
    QApplication::sendEvent(strip, &leave);
    QVERIFY(!strip->isVisible());
    // Leaving with no item chosen hands the checked state back to the Search tab.
    QVERIFY(bar->pageButton(Key::Search)->isChecked());
    QVERIFY(!hover->isChecked());
    QCOMPARE(bar->currentPageButton(), bar->pageButton(Key::Search));

    // Choosing an item makes the hover button current.
    QSignalSpy second(bar.get(), &ToolBarFrame::OnClickHoverSecondRequest);
    QTest::mouseClick(hover, Qt::LeftButton);
    // Item 1 of the strip reports through the toolbar's OnClickHoverSecondRequest signal.
    QTest::mouseClick(strip->button(1), Qt::LeftButton);
    QCOMPARE(second.count(), 1);
    QApplication::sendEvent(strip, &leave);
    QVERIFY(hover->isChecked());
    QCOMPARE(bar->currentPageButton(), static_cast<QAbstractButton*>(hover));
    // The hover button counts as the active page under Key::Hover, and CurrentHoverIndex gives the
    // chosen item.
    QVERIFY(bar->IsPageButtonActive(Key::Hover));
    QCOMPARE(hover->CurrentHoverIndex(), 1);

    // Any other page button clears the strip's items.
    QTest::mouseClick(bar->pageButton(Key::RecoveryDevice), Qt::LeftButton);
    QCOMPARE(strip->CheckedIndex(), -1);
    QCOMPARE(bar->currentPageButton(), bar->pageButton(Key::RecoveryDevice));

    // The double-click path: hover button and its first item.
    bar->CheckHoverFirstItem();
    QVERIFY(hover->isChecked());
    // CheckHoverFirstItem checks item 0 without the strip being opened.
    QCOMPARE(strip->CheckedIndex(), 0);
}

void TestToolBar::streamPageThroughStripKeepsFullList()
{
    QVERIFY(m_env.useEdition(33));
    auto bar = makeToolBar();
    bar->CheckHoverFirstItem();
    // Item 1 is checked directly on the strip instead of through a click.
    bar->hoverButton()->hoverDialog()->button(1)->setChecked(true);
    bar->RefillFilterItems(true);
    // With stream true the list has three items, like the stream rows of filterLists.
    QCOMPARE(bar->filterCombo()->count(), 3);
    // The StreamConfig button is not checked: a language change refills the
    // full list.
    ZNAppSetting::GetInstance()->SetLanguage(0);
    ShellTestEnv::deliverPosted();
    // The refill on the language change ignores the earlier stream refill and builds the five-item
    // full list.
    QCOMPARE(comboTexts(bar->filterCombo()), textsOf({32, 33, 34, 260, 259}));
}

void TestToolBar::autoRefreshBox()
{
    QVERIFY(m_env.useEdition(47));
    auto bar = makeToolBar();
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    QCOMPARE(bar->autoRefreshLabel()->text(), GetText(262));
    // Each click toggles the setting's auto-refresh flag, so two clicks return it to off.
    QTest::mouseClick(bar->autoRefreshBox(), Qt::LeftButton);
    QVERIFY(settings->IsAutoRefreshActive());
    QTest::mouseClick(bar->autoRefreshBox(), Qt::LeftButton);
    QVERIFY(!settings->IsAutoRefreshActive());
}

void TestToolBar::everyEditionStartsWithTexts_data()
{
    QTest::addColumn<int>("company");
    // One row per edition number from 0 to 61, which is 62 rows.
    for (int company = 0; company <= 61; ++company)
        QTest::newRow(qPrintable(QStringLiteral("edition %1").arg(company))) << company;
}

// The shipped config.xml, turned into each edition: every language the
// edition offers is listed and shipped, and the toolbar starts in the first
// of them with a text on every button it shows.
void TestToolBar::everyEditionStartsWithTexts()
{
    QFETCH(int, company);
    // The config.xml next to the test binary is the edition 0 config. Only its Company element is
    // rewritten for each row.
    QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/config.xml"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray xml = shipped.readAll();
    // Without the exact edition 0 element the replace would change nothing, and every row would
    // silently test edition 0.
    QVERIFY(xml.contains("<Company>0</Company>"));
    xml.replace("<Company>0</Company>", "<Company>" + QByteArray::number(company) + "</Company>");
    QFile config(ZNAppSetting::ConfigFilePath());
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the written byte count catches a short write before LoadConfig reads a cut-off
    // file.
    QCOMPARE(config.write(xml), qint64(xml.size()));
    config.close();

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LoadConfig();
    QCOMPARE(settings->GetCompany(), company);
    const QVector<int> offered = settings->GetLanguages();
    QVERIFY(!offered.isEmpty());
    for (int position = 0; position < offered.size(); ++position) {
        // A negative entry marks a language that the edition offers but config.xml does not list.
        QVERIFY2(offered.at(position) >= 0, "an offered language that config.xml does not list");
        const QString path = settings->LanguageFilePath(position);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(settings->GetLanguageTextId(position) > 0);
    }
    settings->LoadLanguage();
    // The language config.xml chose (ENU.xml where the edition offers it,
    // else its first) from its own file, not the fall-back.
    QStringList own;
    QVERIFY(LanguageTable::ReadStrings(settings->LanguageFilePath(settings->GetCurLanguage()), &own));
    // An equal count and an equal first string tie the loaded table to the chosen language's file.
    QCOMPARE(LanguageTable::Count(), own.size());
    QCOMPARE(GetText(0), own.value(0));

    auto bar = makeToolBar();
    QStringList empty;
    // Collects the letters of every shown button whose text or tooltip is empty, so one failure
    // names all of them.
    for (Key key : ToolBarFrame::EditionButtons(company)) {
        if (bar->pageButton(key)->text().isEmpty() || bar->pageButton(key)->toolTip().isEmpty())
            empty << QString(QLatin1Char(kLetters[key]));
    }
    QVERIFY2(empty.isEmpty(), qPrintable(QStringLiteral("empty buttons: ") + empty.join(QLatin1Char(' '))));
    QVERIFY(!bar->filterLabel()->text().isEmpty());
    for (const QString& item : comboTexts(bar->filterCombo()))
        QVERIFY(!item.isEmpty());
    // Checks three fixed text numbers, plus the text the settings give for the current language.
    for (int n : {0, 7, 88, settings->GetLanguageTextId(settings->GetCurLanguage())})
        QVERIFY2(!GetText(n).isEmpty(), qPrintable(QString::number(n)));
}

// First of all: the closing flag never goes back to false in this process.
void TestToolBar::initTestCase()
{
    // Runs before any other slot, because every later toolbar destruction sets the closing flag
    // for good.
    QVERIFY(m_env.useEdition(0));
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    auto bar = makeToolBar();
    // The flag is copied out under the lock, and the lock is released before QVERIFY. A failing
    // check, which returns from the function, therefore does not leave the flag locked.
    settings->LockClosingFlag();
    const bool before = settings->IsClosing();
    settings->UnlockClosingFlag();
    QVERIFY(!before);
    bar.reset();
    settings->LockClosingFlag();
    const bool after = settings->IsClosing();
    settings->UnlockClosingFlag();
    // Destroying the toolbar tells the settings that the program closes.
    QVERIFY(after);
}

QTEST_MAIN(TestToolBar)
#include "tst_toolbar.moc"
