// Contracts of the small shell widgets: flow layout wrapping, the
// length-limited line edit and the hover button's strip.

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>

#include "FlowLayout.h"
#include "HoverButton.h"
#include "HoverDialog.h"
#include "LineEdit.h"

// Types characters that QTest's key tables do not know (beyond ASCII).
static void typeText(QWidget* widget, const QString& text)
{
    // Each character goes out as a press and a release with key code 0 and the character as event
    // text, so the widget gets text input without any key-table lookup.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Each test builds its widgets on the stack, so nothing carries over between test functions.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void flowLayoutWraps_data();
    void flowLayoutWraps();
    void flowLayoutKeepsFirstItemInNarrowRow();
    void flowLayoutMarginsAndItems();

    void lineEditStopsAtLimit();
    void lineEditCountsLatin1Bytes();
    void lineEditLimitLoweredAfterConstruction();
    void lineEditPasteIsCutBackToLimit();
    void lineEditKeepsProgramText();

    void hoverStripNeedsCheckedEnabledButton();
    void hoverStripPopsUpBelowButton();
    void hoverStripStaysOpenTowardsStrip();
    void hoverStripLeavingReportsChoice();
    void hoverStripButtonsEmitOnceAndExclusive();
    void hoverStripResetAndIndex();
};

// Three 100 x 30 items, spacing 10, margin 0: they share one row in a
// rectangle 321 wide; in one 320 wide the third starts a second row.
void TestWidgets::flowLayoutWraps_data()
{
    // third is the expected top-left of the third item, and height is what doLayout returns. Item
    // 2 sits at 100+10=110 and item 3 at 220. A second row starts at y 30+10=40, which makes the
    // height 40+30=70.
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("third");
    QTest::addColumn<int>("height");
    QTest::newRow("fits at 321") << 321 << QPoint(220, 0) << 30;
    QTest::newRow("wraps at 320") << 320 << QPoint(0, 40) << 70;
    QTest::newRow("wide") << 1000 << QPoint(220, 0) << 30;
}

void TestWidgets::flowLayoutWraps()
{
    QFETCH(int, width);
    QFETCH(QPoint, third);
    QFETCH(int, height);

    FlowLayout layout(0, 10, 10);
    for (int i = 0; i < 3; ++i)
        layout.addItem(new QSpacerItem(100, 30));
    // Passing false places the items as well as measuring them; the positions below are read back
    // from the items' geometry.
    QCOMPARE(layout.doLayout(QRect(0, 0, width, 0), false), height);
    QCOMPARE(layout.itemAt(0)->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(110, 0));
    QCOMPARE(layout.itemAt(2)->geometry().topLeft(), third);
    // heightForWidth gives the same height that doLayout returned for this width.
    QCOMPARE(layout.heightForWidth(width), height);
    QVERIFY(layout.hasHeightForWidth());
}

void TestWidgets::flowLayoutKeepsFirstItemInNarrowRow()
{
    FlowLayout layout(0, 10, 10);
    layout.addItem(new QSpacerItem(100, 30));
    layout.addItem(new QSpacerItem(100, 20));
    // A 50 px row is narrower than one item, yet the first item stays at the row start. Only the
    // second wraps, at y 30+10=40.
    QCOMPARE(layout.doLayout(QRect(0, 0, 50, 0), false), 30 + 10 + 20);
    QCOMPARE(layout.itemAt(0)->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(0, 40));
}

void TestWidgets::flowLayoutMarginsAndItems()
{
    FlowLayout layout(5, 10, 10);
    // Margin 5 puts the first item at (5,5) and the second at 5+100+10=115. The row is as tall as
    // its tallest item, 40.
    layout.addItem(new QSpacerItem(100, 30));
    layout.addItem(new QSpacerItem(60, 40));
    // The rectangle is reduced by the margins; the height adds the bottom one.
    QCOMPARE(layout.doLayout(QRect(0, 0, 500, 0), false), 5 + 40 + 5);
    QCOMPARE(layout.itemAt(0)->geometry().topLeft(), QPoint(5, 5));
    QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(115, 5));
    // testOnly measures without moving anything.
    QCOMPARE(layout.doLayout(QRect(0, 0, 150, 0), true), 5 + 30 + 10 + 40 + 5);
    // At 150 wide the 140 px inside the margins hold the first item but not another 10+60, so the
    // measured height covers two rows. The second item keeps its earlier place because nothing was
    // moved.
    QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(115, 5));
    // The layout asks for no expansion in either direction.
    QCOMPARE(layout.expandingDirections(), Qt::Orientations());
    QCOMPARE(layout.count(), 2);
    // Out-of-range indexes, -1 included, give null from both itemAt and takeAt.
    QVERIFY(!layout.itemAt(2));
    QVERIFY(!layout.itemAt(-1));
    QVERIFY(!layout.takeAt(2));
    // takeAt hands the item to the caller, which deletes it here; the layout then holds one item.
    delete layout.takeAt(0);
    QCOMPARE(layout.count(), 1);
}

void TestWidgets::lineEditStopsAtLimit()
{
    // setText is not limited (see lineEditKeepsProgramText), so the edit starts one character
    // short of the limit.
    LineEdit edit(nullptr, 1000);
    edit.setText(QString(999, QLatin1Char('a')));
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_B);
    // The first key fills the limit exactly and the next is refused, which leaves b as the last
    // character.
    QCOMPARE(edit.text().size(), 1000);
    QTest::keyClick(&edit, Qt::Key_C);
    QCOMPARE(edit.text().size(), 1000);
    QVERIFY(edit.text().endsWith(QLatin1Char('b')));
}

void TestWidgets::lineEditCountsLatin1Bytes()
{
    // One byte per character, also for characters beyond Latin-1.
    LineEdit edit(nullptr, 3);
    // The trailing x is dropped because the limit is already reached.
    typeText(&edit, QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD" "x"));
    QCOMPARE(edit.text(), QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD"));
}

void TestWidgets::lineEditLimitLoweredAfterConstruction()
{
    LineEdit edit(nullptr, 1000);
    // The lowered limit applies to the typing that follows: 20 characters typed, 16 kept.
    edit.setLimit(16);
    QCOMPARE(edit.limit(), 16);
    QTest::keyClicks(&edit, QString(20, QLatin1Char('p')));
    QCOMPARE(edit.text().size(), 16);
}

void TestWidgets::lineEditPasteIsCutBackToLimit()
{
    LineEdit edit(nullptr, 3);
    QApplication::clipboard()->setText(QStringLiteral("abcdef"));
    // Pasting six characters under limit 3 leaves the first three.
    edit.paste();
    // Each removal is itself an edit, so the characters before the cursor go
    // one by one until the text is within the limit again.
    QCOMPARE(edit.text(), QStringLiteral("abc"));

    LineEdit middle(nullptr, 5);
    middle.setText(QStringLiteral("xyz"));
    middle.setCursorPosition(2);
    QApplication::clipboard()->setText(QStringLiteral("abcd"));
    middle.paste();
    // The paste gives xyabcdz with the cursor after d. Removing before the cursor drops d and then
    // c, leaving xyabz at length 5.
    QCOMPARE(middle.text(), QStringLiteral("xyabz"));
}

void TestWidgets::lineEditKeepsProgramText()
{
    LineEdit edit(nullptr, 2);
    edit.setText(QStringLiteral("longer than two"));
    // Text set by the program is kept whole even beyond the limit.
    QCOMPARE(edit.text(), QStringLiteral("longer than two"));
}

void TestWidgets::hoverStripNeedsCheckedEnabledButton()
{
    HoverButton button;
    button.setCheckable(true);
    button.show();
    // enterEvent is called directly with no event. The strip opens only for a button that is
    // checked and enabled, and neither case here is both.
    button.enterEvent(nullptr);
    QVERIFY(!button.hoverDialog()->isVisible());

    button.setChecked(true);
    button.setEnabled(false);
    button.enterEvent(nullptr);
    QVERIFY(!button.hoverDialog()->isVisible());
    // With no item chosen, CurrentHoverIndex is 0, while the strip's CheckedIndex reports -1 in
    // that state (see hoverStripResetAndIndex).
    QCOMPARE(button.CurrentHoverIndex(), 0);
}

void TestWidgets::hoverStripPopsUpBelowButton()
{
    HoverButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.resize(100, 38);
    button.move(300, 200);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    HoverDialog* strip = button.hoverDialog();
    QVERIFY(strip->isVisible());
    // The strip is 360 by 50 and centred below the button. x is the button centre 50 minus half
    // the strip, 180, and y is the button height 38, both mapped to screen coordinates.
    QCOMPARE(strip->size(), QSize(360, 50));
    QCOMPARE(strip->pos(), button.mapToGlobal(QPoint(50 - 180, 38)));
    // Each of the three items uses the PageHoverTabButton name and the 85 to 110 width range of
    // the toolbar tabs.
    for (int i = 0; i < 3; ++i) {
        QPushButton* item = strip->button(i);
        QCOMPARE(item->objectName(), QStringLiteral("PageHoverTabButton"));
        QVERIFY(item->isCheckable());
        QCOMPARE(item->minimumSize(), QSize(85, 38));
        QCOMPARE(item->maximumSize(), QSize(110, 38));
    }
}

void TestWidgets::hoverStripStaysOpenTowardsStrip()
{
    HoverButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.resize(100, 38);
    button.move(300, 200);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    button.enterEvent(nullptr);
    HoverDialog* strip = button.hoverDialog();
    QVERIFY(strip->isVisible());

    QSignalSpy closed(&button, &HoverButton::HoverHasClickedBtn);
    // With the cursor over the strip, leaving the button keeps the strip open and emits nothing.
    QCursor::setPos(strip->mapToGlobal(QPoint(10, 10)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QVERIFY(strip->isVisible());
    QCOMPARE(closed.count(), 0);

    // A point away from the strip closes it, and HoverHasClickedBtn carries false because no item
    // was chosen.
    QCursor::setPos(strip->mapToGlobal(QPoint(-50, 300)));
    QApplication::sendEvent(&button, &leave);
    QVERIFY(!strip->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), false);
}

void TestWidgets::hoverStripLeavingReportsChoice()
{
    HoverButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.show();
    button.enterEvent(nullptr);
    HoverDialog* strip = button.hoverDialog();
    // Item 2 is checked directly. Leaving the strip itself then closes it and reports true for a
    // chosen item.
    strip->button(2)->setChecked(true);

    QSignalSpy closed(&button, &HoverButton::HoverHasClickedBtn);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    QVERIFY(!strip->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), true);
    // The items keep their state across hiding.
    QCOMPARE(strip->CheckedIndex(), 2);
    QCOMPARE(button.CurrentHoverIndex(), 2);
}

void TestWidgets::hoverStripButtonsEmitOnceAndExclusive()
{
    HoverButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.show();
    button.enterEvent(nullptr);
    HoverDialog* strip = button.hoverDialog();

    // Each item has its own signal, so a click on item 1 emits only the second one.
    QSignalSpy first(&button, &HoverButton::ClickHoverFirstRequest);
    QSignalSpy second(&button, &HoverButton::ClickHoverSecondRequest);
    QSignalSpy third(&button, &HoverButton::ClickHoverThirdRequest);
    QTest::mouseClick(strip->button(1), Qt::LeftButton);
    QCOMPARE(first.count(), 0);
    QCOMPARE(second.count(), 1);
    QCOMPARE(third.count(), 0);
    QCOMPARE(strip->CheckedIndex(), 1);

    // The items are exclusive: checking item 2 unchecks item 1.
    QTest::mouseClick(strip->button(2), Qt::LeftButton);
    QCOMPARE(third.count(), 1);
    QCOMPARE(strip->CheckedIndex(), 2);
    QVERIFY(!strip->button(1)->isChecked());
}

void TestWidgets::hoverStripResetAndIndex()
{
    HoverButton button;
    button.setCheckable(true);
    // The strip exists before the button is ever shown, and it starts with no item checked.
    HoverDialog* strip = button.hoverDialog();
    QCOMPARE(strip->CheckedIndex(), -1);

    // SelectFirstItem acts only while the button is checked and enabled.
    button.SelectFirstItem(0);
    QCOMPARE(strip->CheckedIndex(), -1);
    button.setChecked(true);
    // An argument other than 0 does nothing, even on a checked button.
    button.SelectFirstItem(1);
    QCOMPARE(strip->CheckedIndex(), -1);
    button.SelectFirstItem(0);
    QCOMPARE(strip->CheckedIndex(), 0);
    QCOMPARE(button.CurrentHoverIndex(), 0);

    // true keeps the checked item as it is; false clears every item, so CheckedIndex returns to
    // -1.
    button.ResetHoverItems(true);
    QCOMPARE(strip->CheckedIndex(), 0);
    button.ResetHoverItems(false);
    QCOMPARE(strip->CheckedIndex(), -1);
    // The group is exclusive again after the reset.
    strip->button(0)->setChecked(true);
    strip->button(2)->setChecked(true);
    QVERIFY(!strip->button(0)->isChecked());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
