// The dialog frame and the message box: answers of exec(), the button and
// icon codes, the edition's text handling and title styles, dragging.

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "AppFont.h"
#include "AppStyleSheet.h"
#include "BaseDialog.h"
#include "ShellTestEnv.h"
#include "TitleBarFrame.h"
#include "ZNMessageBox.h"

// Registers the action type with Qt's metatype system, so that QTest data columns and QFETCH can
// hold lambdas; without it addColumn<Action> cannot store them.
Q_DECLARE_METATYPE(std::function<void(BaseDialog*, ZNMessageBox*)>)

using Action = std::function<void(BaseDialog*, ZNMessageBox*)>;

// Each private slot is a test case, and each slot ending in _data feeds rows to the case of the
// same name.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void answers_data();
    void answers();
    void boxWithoutButtons();
    void buttonCodesAndIcons_data();
    void buttonCodesAndIcons();
    void deviceTextIsNeverRichText_data();
    void deviceTextIsNeverRichText();
    void titleStylePerEdition_data();
    void titleStylePerEdition();
    void titleWidthPerEdition_data();
    void titleWidthPerEdition();
    void titleShowsWhole_data();
    void titleShowsWhole();
    void titleKeepsClearOfEdge_data();
    void titleKeepsClearOfEdge();
    void draggingTitleMovesDialog();
    void dialogGrowsToContent();
    void retranslateOnBroadcast();

private:
    // Selects the edition, and in some cases the language files, that the dialog and box
    // constructors read.
    ShellTestEnv m_env;
};

void TestDialogs::initTestCase()
{
    QVERIFY(m_env.useEdition(0));
}

// Puts edition 0 back before every case, so a case that switches edition leaves nothing behind for
// the next one.
void TestDialogs::init()
{
    QVERIFY(m_env.useEdition(0));
}

// Each row gives a buttons code, an action to run once the dialog shows, and the value exec() must
// return. The row names give the codes: 0 is OK only, 1 is OK and Cancel, -1 is no buttons. Only
// clicking OK answers 0; every way of dismissing answers -1.
void TestDialogs::answers_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("expected");

    const Action ok = [](BaseDialog*, ZNMessageBox* box) { QTest::mouseClick(box->okButton(), Qt::LeftButton); };
    const Action cancel = [](BaseDialog*, ZNMessageBox* box) {
        QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    };
    const Action closeButton = [](BaseDialog* dialog, ZNMessageBox*) {
        QTest::mouseClick(dialog->titleBar()->closeButton(), Qt::LeftButton);
    };
    const Action escape = [](BaseDialog* dialog, ZNMessageBox*) { QTest::keyClick(dialog, Qt::Key_Escape); };
    const Action windowClose = [](BaseDialog* dialog, ZNMessageBox*) { dialog->close(); };

    QTest::newRow("OK only: OK") << 0 << ok << 0;
    QTest::newRow("OK only: close button") << 0 << closeButton << -1;
    QTest::newRow("OK only: Escape") << 0 << escape << -1;
    QTest::newRow("OK/Cancel: OK") << 1 << ok << 0;
    QTest::newRow("OK/Cancel: Cancel") << 1 << cancel << -1;
    QTest::newRow("OK/Cancel: Escape") << 1 << escape << -1;
    QTest::newRow("OK/Cancel: window closed") << 1 << windowClose << -1;
    QTest::newRow("no buttons: Escape") << -1 << escape << -1;
    QTest::newRow("no buttons: close button") << -1 << closeButton << -1;
}

void TestDialogs::answers()
{
    QFETCH(int, buttons);
    QFETCH(Action, action);
    QFETCH(int, expected);

    // The third argument is the row's buttons code and the fourth is icon code 0.
    auto* box = new ZNMessageBox(QStringLiteral("Question?"), nullptr, buttons, 0);
    // Starts at a value that no row expects, so an exec() that never ran cannot pass as a real
    // answer.
    int result = 12345;
    {
        BaseDialog dialog(box, QStringLiteral("Title"), nullptr);
        bool acted = false;
        // A zero timer fires only once exec() has entered its event loop, so the action runs
        // against the shown dialog; acted then proves that it ran before exec() returned.
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(dialog.isVisible());
            action(&dialog, box);
            acted = true;
        });
        // A bound on failure: the dialog must have ended long before.
        QTimer::singleShot(20000, &dialog, [&] { dialog.done(777); });
        // For the row "OK/Cancel: Cancel", the click on Cancel ends the loop and exec() gives -1,
        // which matches expected.
        result = dialog.exec();
        QVERIFY(acted);
        // The box is deleted while the dialog still exists, inside this scope.
        delete box;
    }
    QCOMPARE(result, expected);
}

void TestDialogs::boxWithoutButtons()
{
    // Buttons code -1 builds no buttons and no button bar, yet icon code 1 still gives an icon
    // label.
    ZNMessageBox box(QStringLiteral("About"), nullptr, -1, 1);
    QVERIFY(!box.okButton());
    QVERIFY(!box.cancelButton());
    QVERIFY(!box.buttonBar());
    QVERIFY(box.iconLabel());
}

// The row "odd codes" uses 5 and 7, which match no known code; the box then has no buttons, no bar
// and no icon.
void TestDialogs::buttonCodesAndIcons_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("hasOk");
    QTest::addColumn<bool>("hasCancel");
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("error") << 0 << 2 << true << false << true;
    QTest::newRow("question") << 1 << 0 << true << true << true;
    QTest::newRow("about") << -1 << 1 << false << false << true;
    QTest::newRow("odd codes") << 5 << 7 << false << false << false;
}

void TestDialogs::buttonCodesAndIcons()
{
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(bool, hasOk);
    QFETCH(bool, hasCancel);
    QFETCH(bool, hasIcon);

    ZNMessageBox box(QStringLiteral("Text"), nullptr, buttons, icon);
    QCOMPARE(box.okButton() != nullptr, hasOk);
    QCOMPARE(box.cancelButton() != nullptr, hasCancel);
    // The button bar exists exactly when an OK button does, so hasOk serves for both checks.
    QCOMPARE(box.buttonBar() != nullptr, hasOk);
    QCOMPARE(box.iconLabel() != nullptr, hasIcon);
    if (hasIcon)
        QVERIFY(!box.iconLabel()->pixmap(Qt::ReturnByValue).isNull());
    if (hasOk) {
        QCOMPARE(box.okButton()->text(), GetText(4));
        QCOMPARE(box.okButton()->minimumSize(), QSize(80, 25));
    }
    if (hasCancel)
        QCOMPARE(box.cancelButton()->text(), GetText(5));
    // The minimum size of 250 by 120 holds whatever the buttons and the icon are.
    QCOMPARE(box.minimumSize(), QSize(250, 120));
    // Line breaks start new lines; words are not wrapped.
    QVERIFY(!box.textLabel()->wordWrap());
}

void TestDialogs::deviceTextIsNeverRichText_data()
{
    // In every row the text stays verbatim; only the format and the opening of links change.
    // Program text in edition 60 is auto-detected with links opened. In edition 0 it is
    // auto-detected with links shut. Device text is plain in both editions.
    QTest::addColumn<int>("company");
    QTest::addColumn<bool>("deviceText");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("links");
    QTest::newRow("edition 60, program text") << 60 << false << int(Qt::AutoText) << true;
    QTest::newRow("edition 60, device text") << 60 << true << int(Qt::PlainText) << false;
    QTest::newRow("edition 0, program text") << 0 << false << int(Qt::AutoText) << false;
    QTest::newRow("edition 0, device text") << 0 << true << int(Qt::PlainText) << false;
}

void TestDialogs::deviceTextIsNeverRichText()
{
    QFETCH(int, company);
    QFETCH(bool, deviceText);
    QFETCH(int, format);
    QFETCH(bool, links);
    QVERIFY(m_env.useEdition(company));

    // A link tag passed as text, which rich-text handling would turn into a clickable link.
    const QString hostile = QStringLiteral("<a href=\"http://203.0.113.9/x\">camera</a>");
    // The fifth argument chooses how the text is treated. The shorter constructor below leaves it
    // out, and SetTextKind changes it afterwards.
    ZNMessageBox box(hostile, nullptr, 0, 2, deviceText ? ZNMessageBox::DeviceText : ZNMessageBox::ProgramText);
    QCOMPARE(int(box.textLabel()->textFormat()), format);
    QCOMPARE(box.textLabel()->openExternalLinks(), links);
    QCOMPARE(box.textLabel()->text(), hostile);

    // Marking after construction has the same effect.
    ZNMessageBox later(hostile, nullptr, 0, 2);
    later.SetTextKind(ZNMessageBox::DeviceText);
    QCOMPARE(later.textLabel()->textFormat(), Qt::PlainText);
    QVERIFY(!later.textLabel()->openExternalLinks());
}

void TestDialogs::titleStylePerEdition_data()
{
    // Six editions share a black title, editions 58 and 59 have their own colours, and any other
    // edition, 99 included, gets white.
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("style");
    for (int company : {15, 23, 40, 43, 44, 46})
        QTest::addRow("edition %d", company) << company << QStringLiteral("color:black;");
    QTest::newRow("edition 58") << 58 << QStringLiteral("color:rgb(222,31,38);");
    QTest::newRow("edition 59") << 59 << QStringLiteral("color:rgb(255,255,255);");
    QTest::newRow("edition 0") << 0 << QStringLiteral("color:white;");
    QTest::newRow("edition 99") << 99 << QStringLiteral("color:white;");
}

void TestDialogs::titleStylePerEdition()
{
    QFETCH(int, company);
    QFETCH(QString, style);
    QVERIFY(m_env.useEdition(company));

    auto* box = new ZNMessageBox(QStringLiteral("x"), nullptr, 0, 2);
    // The dialog is built but never shown; the style, the height and the object names are all set
    // at construction.
    BaseDialog dialog(box, QStringLiteral("Title"), nullptr);
    QCOMPARE(dialog.titleBar()->styleSheet(), style);
    QCOMPARE(dialog.titleBar()->height(), 25);
    QCOMPARE(dialog.titleBar()->titleLabel()->text(), QStringLiteral("Title"));
    QCOMPARE(dialog.frameWidget()->objectName(), QStringLiteral("DialogFrame"));
    // The grey border is the frame's own; it does not cascade onto the content.
    QCOMPARE(dialog.styleSheet(), QStringLiteral("BaseDialog{border:1px solid rgb(134, 134, 134);}"));
    // A dialog's bar is never in the main window's mode, and the frame draws itself without a
    // system border.
    QVERIFY(!dialog.titleBar()->isMainMode());
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    delete box;
}

void TestDialogs::titleWidthPerEdition_data()
{
    // Most editions give the title label a minimum width of 150; edition 16 gives 120, edition 57
    // gives 240, and edition 5 sets no minimum at all.
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("width");
    for (int company : {0, 20, 30, 40, 42, 60, 61})
        QTest::addRow("edition %d", company) << company << 150;
    QTest::newRow("edition 16") << 16 << 120;
    QTest::newRow("edition 57") << 57 << 240;
    QTest::newRow("edition 5") << 5 << 0;
}

void TestDialogs::titleWidthPerEdition()
{
    QFETCH(int, company);
    QFETCH(int, width);
    QVERIFY(m_env.useEdition(company));
    // The second argument false builds a dialog's bar with a title label; true, below, builds the
    // main window's bar.
    TitleBarFrame bar(nullptr, false);
    bar.SetTitle(QStringLiteral("T"));
    QCOMPARE(bar.titleLabel()->minimumWidth(), width);

    // The main window's bar has no title label and ignores the call.
    TitleBarFrame mainBar(nullptr, true);
    mainBar.SetTitle(QStringLiteral("T"));
    QVERIFY(!mainBar.titleLabel());
}

void TestDialogs::titleShowsWhole_data()
{
    QTest::addColumn<int>("company");
    // An edition with a width of its own for the title, and two without.
    for (int company : {0, 5, 54})
        QTest::addRow("edition %d", company) << company;
}

// A title longer than the edition's width (the first-password dialog's, in
// French) shows whole, left of the close button.
void TestDialogs::titleShowsWhole()
{
    QFETCH(int, company);
    QVERIFY(m_env.useEdition(company));
    const QString title = QStringLiteral("Définir le premier mot de passe");
    auto* box = new ZNMessageBox(QStringLiteral("x"), nullptr, 0, 2);
    BaseDialog dialog(box, title, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* label = dialog.titleBar()->titleLabel();
    QVERIFY(label);
    QCOMPARE(label->text(), title);
    // The title's advance in the label's font plus the label's margin on both sides; the label's
    // contents must be at least this wide.
    const int needed = label->fontMetrics().horizontalAdvance(title) + 2 * label->margin();
    QVERIFY2(label->contentsRect().width() >= needed,
             qPrintable(QStringLiteral("%1 px of %2").arg(label->contentsRect().width()).arg(needed)));
    const QRect close = dialog.titleBar()->closeButton()->geometry();
    // right() is the last pixel inside the label, so the strict comparison keeps the title from
    // touching the close button.
    QVERIFY2(label->geometry().right() < close.left(),
             qPrintable(QStringLiteral("title ends at %1, close button at %2").arg(label->geometry().right())
                            .arg(close.left())));
}

void TestDialogs::titleKeepsClearOfEdge_data()
{
    // cursel picks a language file from files by position; for example, 1 in the edition-54 list
    // picks the French file.
    QTest::addColumn<int>("company");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("cursel");
    const QStringList editionFiles = {QStringLiteral("ENU.xml"), QStringLiteral("FRENCH_PYT.xml"),
                                      QStringLiteral("ITALIAN_PYT.xml")};
    const QStringList defaultFiles = {QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    QTest::newRow("edition 54, English") << 54 << editionFiles << 0;
    QTest::newRow("edition 54, French") << 54 << editionFiles << 1;
    QTest::newRow("edition 54, Italian") << 54 << editionFiles << 2;
    QTest::newRow("edition 0, English") << 0 << defaultFiles << 0;
    QTest::newRow("edition 0, Chinese") << 0 << defaultFiles << 1;
    QTest::newRow("edition 5, English") << 5 << defaultFiles << 0;
    QTest::newRow("edition 57, English") << 57 << defaultFiles << 0;
}

// The first-password dialog's title, drawn with the edition's style sheet
// and the program's font, starts clear of the dialog's left edge in every
// language, as far in as the other titles: a title longer than the edition's
// title width is not pushed against the edge.
void TestDialogs::titleKeepsClearOfEdge()
{
    QFETCH(int, company);
    QFETCH(QStringList, files);
    QFETCH(int, cursel);
    QVERIFY(m_env.useEdition(company, files, cursel));
    // String 154 of the chosen language is the first-password title; an empty string would mean
    // the language file did not load.
    const QString title = GetText(154);
    QVERIFY(!title.isEmpty());
    const QString sheetBefore = qApp->styleSheet();
    const QFont fontBefore = QApplication::font();
    // The title is measured with the style sheet and font the program applies, which can change
    // margins and widths. The guard below puts back the earlier sheet and font even when a check
    // fails, so later cases start unchanged.
    qApp->setStyleSheet(AppStyleSheet::ForEdition(company));
    QApplication::setFont(AppFont::GetInstance()->GetFont());
    auto restore = qScopeGuard([&] {
        qApp->setStyleSheet(sheetBefore);
        QApplication::setFont(fontBefore);
    });
    auto* box = new ZNMessageBox(QStringLiteral("x"), nullptr, 0, 2);
    BaseDialog dialog(box, title, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* label = dialog.titleBar()->titleLabel();
    QCOMPARE(label->text(), title);
    // Where the label draws its text, in the dialog.
    const QRect drawn = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), label->alignment(),
                                                     label->isEnabled(), title);
    // Mapped into dialog coordinates, so left() is the text's distance from the dialog's left
    // edge.
    const QRect inDialog(label->mapTo(&dialog, drawn.topLeft()), drawn.size());
    const QRect close(dialog.titleBar()->closeButton()->mapTo(&dialog, QPoint(0, 0)),
                      dialog.titleBar()->closeButton()->size());
    qInfo("title \"%s\" drawn from %d to %d, close button from %d, dialog %d wide", qPrintable(title),
          inDialog.left(), inDialog.right(), close.left(), dialog.width());
    // At least 8 px in from the edge, as far in as the other titles.
    QVERIFY2(inDialog.left() >= 8,
             qPrintable(QStringLiteral("title starts %1 px from the left edge").arg(inDialog.left())));
    QVERIFY2(inDialog.right() < close.left(), qPrintable(QStringLiteral("title ends at %1, close button at %2")
                                                               .arg(inDialog.right())
                                                               .arg(close.left())));
    delete box;
}

void TestDialogs::draggingTitleMovesDialog()
{
    auto* box = new ZNMessageBox(QStringLiteral("x"), nullptr, 0, 2);
    BaseDialog dialog(box, QStringLiteral("Title"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TitleBarFrame* bar = dialog.titleBar();

    // The press is at (30, 10) in the bar. The later move to global (530, 210) must put the dialog
    // at (530 - 30, 210 - 10) = (500, 200).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 10), bar->mapToGlobal(QPoint(30, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 10), QPointF(530, 210), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QCOMPARE(dialog.pos(), QPoint(500, 200));

    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 10), QPointF(530, 210), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    // After the release, a further move must not shift the dialog.
    QMouseEvent after(QEvent::MouseMove, QPointF(60, 10), QPointF(700, 400), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &after);
    QCOMPARE(dialog.pos(), QPoint(500, 200));
    delete box;
}

void TestDialogs::dialogGrowsToContent()
{
    // A plain frame with a large minimum size; the dialog must take at least that size plus the 25
    // px title bar.
    auto* content = new BaseDialogFrame;
    content->setMinimumSize(400, 300);
    BaseDialog dialog(content, QStringLiteral("Big"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.width() >= 400);
    QVERIFY(dialog.height() >= 300 + 25);
    delete content;
}

void TestDialogs::retranslateOnBroadcast()
{
    // The box never registers; a broadcast that reaches it rebuilds its texts.
    ZNMessageBox box(QStringLiteral("Message"), nullptr, 1, 0);
    box.okButton()->setText(QStringLiteral("stale"));
    // A bare event of the language-changed type, sent straight to the box instead of through the
    // settings' broadcast.
    QEvent language{QEvent::Type(ZNAppSetting::EventLanguageChanged)};
    QApplication::sendEvent(&box, &language);
    QCOMPARE(box.okButton()->text(), GetText(4));
    // Rebuilding the texts does not make the box register with the settings.
    QVERIFY(!ZNAppSetting::GetInstance()->Receivers().contains(&box));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
