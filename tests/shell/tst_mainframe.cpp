// The main window: page switching and filter routing, the search-protocol
// selector, language and protocol switches with their broadcasts, the
// protocol lock while a page works, the title bar variants and the frameless
// move, resize and maximise on the offscreen screen.

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "CheckBoxTableView.h"
#include "HoverButton.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "HoverDialog.h"
#include "LoginFrame.h"
#include "MainFrame.h"
#include "OSDConfig.h"
#include "SearchFrame.h"
#include "ShellTestEnv.h"
#include "TitleBarFrame.h"
#include "ToolBarFrame.h"

using Key = ToolBarFrame::PageKey;

namespace {

// Each letter's position here becomes a ToolBarFrame::PageKey value, so a data row can name a page
// by one letter: 'S' is 0, 'U' is 1 and 'H' is 16.
const char kLetters[] = "SUGDEPXNTORIBKVAH";

Key keyOf(char letter)
{
    // indexOf returns -1 for a letter that is not in the table, and -1 would then be cast to a
    // key.
    return static_cast<Key>(QByteArray(kLetters).indexOf(letter));
}

// Delivers the event synchronously, with the global point derived from the local one, so a check
// right after it sees the result.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Destroying a main window's toolbar marks the program as closing, for good,
// and from then on the search callbacks drop every result. Each window here
// stands for a fresh program run, so the flag is cleared before it is built.
static QVector<QObject*> reopenProgram()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    // The flag is cleared between LockClosingFlag and UnlockClosingFlag.
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
    // Returns the receiver list as it stands before the window is built, so the guard can tell
    // which receivers the window added.
    return settings->Receivers();
}

// Builds a main window and, when it goes, takes every receiver it left
// behind off the settings' list, so that later broadcasts of this process
// reach no destroyed page.
class WindowGuard
{
public:
    // m_before is declared before m_window, so reopenProgram runs, and the flag is cleared, before
    // MainFrame's constructor starts. Swapping the two members would break both.
    WindowGuard()
        : m_before(reopenProgram())
        , m_window(std::make_unique<MainFrame>())
    {
    }
    ~WindowGuard()
    {
        // The window is destroyed first. Then every receiver that is not in the snapshot is
        // unregistered, including a probe that a test registered and left behind after a failed
        // check.
        m_window.reset();
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        for (QObject* receiver : settings->Receivers()) {
            if (!m_before.contains(receiver))
                settings->UnregisterReceiver(receiver);
        }
    }
    MainFrame* operator->() const { return m_window.get(); }
    MainFrame* get() const { return m_window.get(); }

private:
    QVector<QObject*> m_before;
    std::unique_ptr<MainFrame> m_window;
};

class TestMainFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pagesInStackOrder();
    void pageSwitching_data();
    void pageSwitching();
    void switchResetsColumnKeepsText();
    void selectorFollowsSearchPage();
    void onvifSelectorHidesButtons();
    void filterCodes_data();
    void filterCodes();
    void configAndHoverItems();
    void doubleClickWithoutRowChangesNothing();
    void doubleClickOpensLoginPage();
    void languageSwitchBroadcastsAndRetranslates();
    void protocolSwitchBroadcastsAndRetranslates();
    void protocolLockedWhileAPageWorks();
    void searchProtocolLockedInEdition42();
    void titleBarVariants_data();
    void titleBarVariants();
    void aboutTexts();
    void opensMaximisedAndRestoresCentred();
    void editions20And40OpenRestored();
    void movesByTitleBar();
    void resizesAtBorder();
    void doubleClickOnTitleToggles();
    void sliderClickJumps();

private:
    // Polls the toolbar's lock for any case that needs the first search to be over.
    static void waitUnlocked(MainFrame* window);
    ShellTestEnv m_env;
};

void TestMainFrame::initTestCase()
{
    // As the program's start-up does: the searches run through the stand-ins
    // and find the default fleet beside the test.
    KTNetInit();
    KTOnvifInit();
}

void TestMainFrame::cleanupTestCase()
{
    KTOnvifRelease();
    KTNetRelease();
}

// Edition 0 before every case. Cases that need another edition set it first thing, before building
// the window, since the constructors read it.
void TestMainFrame::init()
{
    QVERIFY(m_env.useEdition(0));
}

// The first search starts during construction; the toolbar is locked until
// it ends.
void TestMainFrame::waitUnlocked(MainFrame* window)
{
    // Allows up to 60 s, because the lock clears only when the search ends.
    QTRY_VERIFY_WITH_TIMEOUT(!window->toolBar()->IsLocked(), 60000);
}

void TestMainFrame::pagesInStackOrder()
{
    WindowGuard window;
    // The names are in stack order: page(index) must be an instance of classes[index] and must sit
    // inside the window.
    const char* const classes[] = {
        "SearchFrame",       "UpgradeFrame",   "LoginFrame",     "DeviceInfoFrame",
        "ImportExportFrame", "ExportExcel",    "ExtranetsearchFrame", "ChangePassword",
        "StreamConfigFrame", "OSDConfig",      "RecoveryDevice", "InitialDevice",
        "RebootDevice",      "ChangeDevice",   "DeveloperPage",  "AutoUpgrade",
    };
    QCOMPARE(window->pageStack()->count(), int(MainFrame::PageCount));
    for (int index = 0; index < MainFrame::PageCount; ++index) {
        QWidget* page = window->page(index);
        QVERIFY(page);
        QCOMPARE(page->metaObject()->className(), classes[index]);
        QVERIFY(window->isAncestorOf(page));
    }
    QCOMPARE(window->pageStack()->currentIndex(), 0);
    // Before show, the minimum size is the fixed 1048 by 636; the maximised case below sees it
    // replaced by a share of the screen.
    QCOMPARE(window->minimumSize(), QSize(1048, 636));
    QCOMPARE(window->titleBar()->height(), 50);
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
}

void TestMainFrame::pageSwitching_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("indices");
    // Keys and indices pair by position: in edition 0, 'U' opens stack index 1 and the final 'S'
    // returns to 0. The other editions test buttons that they alone show.
    QTest::newRow("0") << 0 << "UTORIXEPBGS" << QList<int>{1, 8, 9, 10, 11, 5, 4, 7, 12, 2, 0};
    QTest::newRow("13") << 13 << "DS" << QList<int>{3, 0};
    QTest::newRow("40") << 40 << "KRS" << QList<int>{13, 10, 0};
    QTest::newRow("42") << 42 << "NS" << QList<int>{6, 0};
    QTest::newRow("33") << 33 << "AS" << QList<int>{15, 0};
}

void TestMainFrame::pageSwitching()
{
    QFETCH(int, company);
    QFETCH(QString, keys);
    QFETCH(QList<int>, indices);
    QVERIFY(m_env.useEdition(company));
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    waitUnlocked(window.get());
    ToolBarFrame* bar = window->toolBar();

    // A page may lock the toolbar while it works, so the wait comes before the index check.
    for (int i = 0; i < keys.size(); ++i) {
        QPushButton* button = bar->pageButton(keyOf(keys.at(i).toLatin1()));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        waitUnlocked(window.get());
        QCOMPARE(window->pageStack()->currentIndex(), indices.at(i));
        QVERIFY(button->isChecked());
    }
    // The developer page has no button in any edition; its slot still works.
    window->OnDeveloperPageRequest();
    QCOMPARE(window->pageStack()->currentIndex(), int(MainFrame::PageDeveloper));
}

void TestMainFrame::switchResetsColumnKeepsText()
{
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    waitUnlocked(window.get());
    ToolBarFrame* bar = window->toolBar();

    // Picks column 3 and types a filter. The page switch must then reset the column to 0, whose
    // code is 1, yet keep the typed text.
    bar->filterCombo()->setCurrentIndex(3);
    QTest::keyClicks(bar->filterEdit(), QStringLiteral("192.168"));
    QTest::mouseClick(bar->pageButton(Key::Upgrade), Qt::LeftButton);
    QCOMPARE(window->pageStack()->currentIndex(), 1);
    QCOMPARE(bar->filterCombo()->currentIndex(), 0);
    QCOMPARE(window->CurrentFilterCode(), 1);
    QCOMPARE(bar->filterEdit()->text(), QStringLiteral("192.168"));

    // The stream page gets its shortened list.
    QTest::mouseClick(bar->pageButton(Key::StreamConfig), Qt::LeftButton);
    // The stream page gets a list of 3 columns, and the next page gets the full list of 5 again.
    QCOMPARE(bar->filterCombo()->count(), 3);
    QTest::mouseClick(bar->pageButton(Key::OSDConfig), Qt::LeftButton);
    QCOMPARE(bar->filterCombo()->count(), 5);
}

void TestMainFrame::selectorFollowsSearchPage()
{
    QVERIFY(m_env.useEdition(13));
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    waitUnlocked(window.get());
    ToolBarFrame* bar = window->toolBar();
    // In edition 13 the protocol selector and its label show only on the search page.
    QVERIFY(bar->protocolCombo()->isVisible());

    QTest::mouseClick(bar->pageButton(Key::Upgrade), Qt::LeftButton);
    QVERIFY(!bar->protocolCombo()->isVisible());
    QVERIFY(!bar->protocolLabel()->isVisible());
    QTest::mouseClick(bar->pageButton(Key::Config), Qt::LeftButton);
    QVERIFY(!bar->protocolCombo()->isVisible());
    QTest::mouseClick(bar->pageButton(Key::Search), Qt::LeftButton);
    waitUnlocked(window.get());
    QCOMPARE(window->pageStack()->currentIndex(), 0);
    QVERIFY(bar->protocolCombo()->isVisible());
    QVERIFY(bar->protocolLabel()->isVisible());
}

void TestMainFrame::onvifSelectorHidesButtons()
{
    QVERIFY(m_env.useEdition(13));
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    waitUnlocked(window.get());
    ToolBarFrame* bar = window->toolBar();
    bar->filterCombo()->setCurrentIndex(2);

    // Index 1 of the protocol selector switches to the ONVIF search; the wait lets the locked
    // toolbar clear.
    bar->protocolCombo()->setCurrentIndex(1);
    waitUnlocked(window.get());
    QVERIFY(bar->IsOnvifSearchMode());
    QVERIFY(bar->pageButton(Key::Search)->isVisible());
    QVERIFY(!bar->pageButton(Key::Upgrade)->isVisible());
    QVERIFY(!bar->pageButton(Key::DeviceInfo)->isVisible());
    // The filter list shrinks to a single column whose code is 1, although column 2 was chosen
    // before.
    QCOMPARE(bar->filterCombo()->count(), 1);
    QCOMPARE(window->CurrentFilterCode(), 1);

    bar->protocolCombo()->setCurrentIndex(0);
    waitUnlocked(window.get());
    QVERIFY(bar->pageButton(Key::Upgrade)->isVisible());
    QVERIFY(bar->pageButton(Key::DeviceInfo)->isVisible());
    QCOMPARE(bar->filterCombo()->count(), 5);
}

void TestMainFrame::filterCodes_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");

    // Each row maps a combo position to the filter code the window reports, and the same position
    // differs by page and edition. For example, position 3 on the search page gives 5 in edition 0
    // but 6 in editions 43 and 40.
    QTest::newRow("search 0 pos 0") << 0 << "S" << 0 << 1;
    QTest::newRow("search 0 pos 1") << 0 << "S" << 1 << 2;
    QTest::newRow("search 0 pos 2") << 0 << "S" << 2 << 4;
    QTest::newRow("search 0 pos 3") << 0 << "S" << 3 << 5;
    QTest::newRow("search 0 pos 4") << 0 << "S" << 4 << 7;
    QTest::newRow("search 43 pos 2") << 43 << "S" << 2 << 4;
    QTest::newRow("search 43 pos 3") << 43 << "S" << 3 << 6;
    QTest::newRow("search 40 pos 3") << 40 << "S" << 3 << 6;
    QTest::newRow("upgrade 0 pos 4") << 0 << "U" << 4 << 5;
    QTest::newRow("upgrade 43 pos 2") << 43 << "U" << 2 << 4;
    QTest::newRow("upgrade 43 pos 3") << 43 << "U" << 3 << 6;
    QTest::newRow("export 43 pos 1") << 43 << "X" << 1 << 3;
    QTest::newRow("export 43 pos 3") << 43 << "X" << 3 << 6;
    QTest::newRow("export 0 pos 4") << 0 << "X" << 4 << 7;
    QTest::newRow("export 4 pos 4") << 4 << "E" << 4 << 5;
    QTest::newRow("import 43 pos 2") << 43 << "E" << 2 << 4;
    QTest::newRow("password 43 pos 3") << 43 << "P" << 3 << 5;
    QTest::newRow("osd 43 pos 3") << 43 << "O" << 3 << 5;
    QTest::newRow("reboot 43 pos 2") << 43 << "B" << 2 << 4;
    QTest::newRow("stream 43 pos 1") << 43 << "T" << 1 << 3;
    QTest::newRow("stream 43 pos 2") << 43 << "T" << 2 << 4;
    QTest::newRow("stream 0 pos 2") << 0 << "T" << 2 << 3;
    QTest::newRow("point-to-point 23 pos 2") << 23 << "N" << 2 << 4;
    QTest::newRow("point-to-point 23 pos 4") << 23 << "N" << 4 << 7;
    QTest::newRow("point-to-point 43 pos 3") << 43 << "N" << 3 << 6;
    QTest::newRow("activation 43 pos 3") << 43 << "I" << 3 << 5;
    QTest::newRow("activation 46 pos 1") << 46 << "I" << 1 << 3;
    QTest::newRow("activation 46 pos 4") << 46 << "I" << 4 << 6;
    QTest::newRow("rename 40 pos 3") << 40 << "K" << 3 << 5;
    QTest::newRow("restore 0 pos 3") << 0 << "R" << 3 << 4;
    QTest::newRow("config 0 pos 4") << 0 << "G" << 4 << 5;
}

void TestMainFrame::filterCodes()
{
    QFETCH(int, company);
    QFETCH(QString, key);
    QFETCH(int, position);
    QFETCH(int, code);
    QVERIFY(m_env.useEdition(company));
    // The window is never shown. The page button is checked and the list refilled by hand instead
    // of clicked, so no visible window or finished search is needed.
    WindowGuard window;
    ToolBarFrame* bar = window->toolBar();
    QPushButton* button = bar->pageButton(keyOf(key.at(0).toLatin1()));
    QVERIFY(!button->isHidden());
    button->setChecked(true);
    // The argument is true only for the stream page, which gets its shortened list.
    bar->RefillFilterItems(key == QLatin1String("T"));
    // Fails the row here if the position lies past the end of the edition's list.
    QVERIFY(position < bar->filterCombo()->count());
    bar->filterCombo()->setCurrentIndex(position);
    QCOMPARE(window->CurrentFilterCode(), code);
}

void TestMainFrame::configAndHoverItems()
{
    // Edition 33 has the hover button whose strip leads to the config pages.
    QVERIFY(m_env.useEdition(33));
    WindowGuard window;
    ToolBarFrame* bar = window->toolBar();
    auto* login = qobject_cast<LoginFrame*>(window->page(MainFrame::PageLogin));
    QVERIFY(login);
    // Counts how often the login page signals that it is shown; the first hover request must make
    // it signal once.
    QSignalSpy shown(login, &LoginFrame::IsLoginFrame);

    // Each request below is sent after the matching strip entry is checked.
    bar->CheckHoverFirstItem();
    emit bar->OnClickHoverFirstRequest();
    QCOMPARE(window->pageStack()->currentIndex(), int(MainFrame::PageLogin));
    QCOMPARE(shown.count(), 1);

    HoverDialog* strip = bar->hoverButton()->hoverDialog();
    strip->button(1)->setChecked(true);
    emit bar->OnClickHoverSecondRequest();
    QCOMPARE(window->pageStack()->currentIndex(), int(MainFrame::PageStreamConfig));
    // The stream page's shortened filter list of 3 columns.
    QCOMPARE(bar->filterCombo()->count(), 3);
    strip->button(2)->setChecked(true);
    emit bar->OnClickHoverThirdRequest();
    QCOMPARE(window->pageStack()->currentIndex(), int(MainFrame::PageOSDConfig));
}

void TestMainFrame::doubleClickWithoutRowChangesNothing()
{
    WindowGuard window;
    auto* search = qobject_cast<SearchFrame*>(window->page(MainFrame::PageSearch));
    QVERIFY(search);
    // With a current row, the double-click would open a page, so the case runs only when the
    // search left none.
    if (search->currentDevice())
        QSKIP("the search table has a current row");
    emit search->SearchFrameDoubleClick();
    // No row means no switch: the search page stays current and its button stays checked.
    QCOMPARE(window->pageStack()->currentIndex(), 0);
    QVERIFY(!window->toolBar()->pageButton(Key::Config)->isChecked());
    QVERIFY(window->toolBar()->pageButton(Key::Search)->isChecked());
}

// Not the process's first window: its search has to find the fleet's
// devices all the same.
void TestMainFrame::doubleClickOpensLoginPage()
{
    WindowGuard window;
    waitUnlocked(window.get());
    auto* search = qobject_cast<SearchFrame*>(window->page(MainFrame::PageSearch));
    QVERIFY(search);
    QAbstractItemView* view = search->normalView();
    QVERIFY(view && view->model());
    QVERIFY2(view->model()->rowCount() > 0, "the search found no device");
    auto* login = qobject_cast<LoginFrame*>(window->page(MainFrame::PageLogin));
    QSignalSpy shown(login, &LoginFrame::IsLoginFrame);
    ToolBarFrame* bar = window->toolBar();

    // Row 0, column 1 becomes current, giving the search a device to open.
    view->setCurrentIndex(view->model()->index(0, 1));
    QVERIFY(search->currentDevice());
    emit search->SearchFrameDoubleClick();
    QCOMPARE(window->pageStack()->currentIndex(), int(MainFrame::PageLogin));
    QCOMPARE(shown.count(), 1);
    // Opening the login page this way checks the config button.
    QVERIFY(bar->pageButton(Key::Config)->isChecked());
}

void TestMainFrame::languageSwitchBroadcastsAndRetranslates()
{
    WindowGuard window;
    TitleBarFrame* title = window->titleBar();
    ToolBarFrame* bar = window->toolBar();
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    BroadcastProbe probe;
    // The probe records the type of every broadcast that the settings deliver.
    settings->RegisterReceiver(&probe);

    QCOMPARE(title->languageActions().size(), 2);
    QVERIFY(title->languageActions().at(0)->isChecked());
    const QString englishSearch = bar->pageButton(Key::Search)->text();

    // The setting changes at once; the broadcast is posted and arrives only when deliverPosted
    // runs.
    title->ChangeLanguage(title->languageActions().at(1));
    QCOMPARE(settings->GetCurLanguage(), 1);
    ShellTestEnv::deliverPosted();
    QCOMPARE(probe.types, QList<int>{ZNAppSetting::EventLanguageChanged});
    // After the broadcast, the toolbar and the title menu show the new language's strings 10 and
    // 136.
    QCOMPARE(bar->pageButton(Key::Search)->text(), GetText(10));
    QVERIFY(bar->pageButton(Key::Search)->text() != englishSearch);
    QCOMPARE(title->protocolEntry()->text(), GetText(136));
    QVERIFY(title->languageActions().at(1)->isChecked());
    QVERIFY(!title->languageActions().at(0)->isChecked());

    // Picking the current language again still broadcasts.
    title->ChangeLanguage(title->languageActions().at(1));
    ShellTestEnv::deliverPosted();
    QCOMPARE(probe.types.size(), 2);

    // Back to the first language, so that the search button's English text returns.
    title->ChangeLanguage(title->languageActions().at(0));
    ShellTestEnv::deliverPosted();
    QCOMPARE(bar->pageButton(Key::Search)->text(), englishSearch);
    settings->UnregisterReceiver(&probe);
}

void TestMainFrame::protocolSwitchBroadcastsAndRetranslates()
{
    WindowGuard window;
    waitUnlocked(window.get());
    TitleBarFrame* title = window->titleBar();
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    BroadcastProbe probe;
    settings->RegisterReceiver(&probe);

    QCOMPARE(title->protocolActions().size(), 2);
    QCOMPARE(title->protocolActions().at(0)->text(), GetText(239));
    // Entry 0 shows string 239 and entry 1 shows string 238, and entry 0 starts checked.
    QCOMPARE(title->protocolActions().at(1)->text(), GetText(238));
    QVERIFY(title->protocolActions().at(0)->isChecked());

    title->ChangeProtocol(title->protocolActions().at(1));
    QCOMPARE(settings->GetCurProtocol(), 1);
    ShellTestEnv::deliverPosted();
    QCOMPARE(probe.types, QList<int>{ZNAppSetting::EventProtocolChanged});
    // Retranslation rebuilt the actions from the settings.
    QVERIFY(title->protocolActions().at(1)->isChecked());
    QVERIFY(!title->protocolActions().at(0)->isChecked());

    // Picking the current protocol again still broadcasts, which makes two events.
    title->ChangeProtocol(title->protocolActions().at(1));
    ShellTestEnv::deliverPosted();
    QCOMPARE(probe.types.size(), 2);
    // Protocol 0 is put back so that later cases start from it.
    title->ChangeProtocol(title->protocolActions().at(0));
    ShellTestEnv::deliverPosted();
    QCOMPARE(settings->GetCurProtocol(), 0);
    settings->UnregisterReceiver(&probe);
}

void TestMainFrame::protocolLockedWhileAPageWorks()
{
    WindowGuard window;
    waitUnlocked(window.get());
    TitleBarFrame* title = window->titleBar();
    ToolBarFrame* bar = window->toolBar();
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    BroadcastProbe probe;
    settings->RegisterReceiver(&probe);
    // Any object can stand for the working page; the same object is passed again to unlock.
    QObject workingPage;

    // Disabling the toolbar for a working page also locks the protocol: the menu entry and each
    // protocol action become disabled.
    bar->SetToolBarEnabled(false, &workingPage);
    QVERIFY(title->IsProtocolLocked());
    QVERIFY(!title->protocolEntry()->isEnabled());
    for (QAction* action : title->protocolActions())
        QVERIFY(!action->isEnabled());

    // A pick that still arrives changes nothing and broadcasts nothing.
    title->ChangeProtocol(title->protocolActions().at(1));
    ShellTestEnv::deliverPosted();
    QCOMPARE(settings->GetCurProtocol(), 0);
    QVERIFY(probe.types.isEmpty());
    QVERIFY(title->protocolActions().at(0)->isChecked());
    QVERIFY(!title->protocolActions().at(1)->isChecked());

    // A language broadcast rebuilds the actions: they stay locked.
    title->ChangeLanguage(title->languageActions().at(0));
    ShellTestEnv::deliverPosted();
    QVERIFY(!title->protocolActions().at(1)->isEnabled());

    bar->SetToolBarEnabled(true, &workingPage);
    QVERIFY(!title->IsProtocolLocked());
    QVERIFY(title->protocolEntry()->isEnabled());
    title->ChangeProtocol(title->protocolActions().at(1));
    QCOMPARE(settings->GetCurProtocol(), 1);
    ShellTestEnv::deliverPosted();
    QVERIFY(probe.types.contains(ZNAppSetting::EventProtocolChanged));
    // Protocol 0 is put back and its broadcast delivered before the probe is unregistered.
    settings->SetProtocol(0);
    ShellTestEnv::deliverPosted();
    settings->UnregisterReceiver(&probe);
}

void TestMainFrame::searchProtocolLockedInEdition42()
{
    // Edition 42 with its two language files; this edition offers the search-protocol actions.
    QVERIFY(m_env.useEdition(42, {QStringLiteral("KOR_MORV.xml"), QStringLiteral("ENU_MORV.xml")}));
    WindowGuard window;
    waitUnlocked(window.get());
    TitleBarFrame* title = window->titleBar();
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    QCOMPARE(title->searchProtoActions().size(), 2);
    QObject workingPage;

    window->toolBar()->SetToolBarEnabled(false, &workingPage);
    // While the toolbar is locked, picking the second search protocol changes neither the search
    // protocol nor the current protocol.
    title->ChangeSearchProto(title->searchProtoActions().at(1));
    QCOMPARE(settings->GetSearchProtocol(), 0);
    QCOMPARE(settings->GetCurProtocol(), 0);

    window->toolBar()->SetToolBarEnabled(true, &workingPage);
    // Once unlocked, the same pick sets both of them to 1.
    title->ChangeSearchProto(title->searchProtoActions().at(1));
    QCOMPARE(settings->GetSearchProtocol(), 1);
    QCOMPARE(settings->GetCurProtocol(), 1);
    ShellTestEnv::deliverPosted();
    QVERIFY(title->searchProtoActions().at(1)->isChecked());
}

void TestMainFrame::titleBarVariants_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<bool>("logo");
    QTest::addColumn<bool>("subLogo");
    QTest::addColumn<bool>("separateButtons");
    QTest::addColumn<bool>("pair");
    QTest::addColumn<bool>("restoreVisible");
    QTest::addColumn<int>("mainEntries");
    QTest::addColumn<int>("height");
    // Row "2" has the 150 px bar and is the only edition with a top logo. Rows with
    // separateButtons get their own language and search buttons, and an about button named
    // differently that carries no main menu.
    QTest::newRow("0") << 0 << true << false << false << false << false << 3 << 50;
    QTest::newRow("2") << 2 << true << false << false << false << false << 3 << 150;
    QTest::newRow("20") << 20 << false << true << true << true << false << 1 << 50;
    QTest::newRow("34") << 34 << true << true << false << true << true << 3 << 50;
    QTest::newRow("42") << 42 << false << true << true << true << true << 1 << 50;
    QTest::newRow("53") << 53 << true << true << false << true << true << 3 << 50;
    QTest::newRow("51") << 51 << true << false << false << false << false << 2 << 50;
}

void TestMainFrame::titleBarVariants()
{
    QFETCH(int, company);
    QFETCH(bool, logo);
    QFETCH(bool, subLogo);
    QFETCH(bool, separateButtons);
    QFETCH(bool, pair);
    QFETCH(bool, restoreVisible);
    QFETCH(int, mainEntries);
    QFETCH(int, height);
    QVERIFY(m_env.useEdition(company));
    WindowGuard window;
    TitleBarFrame* title = window->titleBar();

    QCOMPARE(title->objectName(), QStringLiteral("TitleBarFrame"));
    QCOMPARE(title->height(), height);
    QCOMPARE(title->logoLabel() != nullptr, logo);
    QCOMPARE(title->subLogoLabel() != nullptr, subLogo);
    QCOMPARE(title->topLogoLabel() != nullptr, company == 2);
    QCOMPARE(title->languageButton() != nullptr, separateButtons);
    QCOMPARE(title->searchButton() != nullptr, separateButtons);
    QCOMPARE(title->aboutButton()->objectName(),
             separateButtons ? QStringLiteral("aboutbtn") : QStringLiteral("aboutbutton"));
    QCOMPARE(title->restoreButton() != nullptr, pair);
    QCOMPARE(title->maxButton() != nullptr, pair);
    // Only editions with the restore/maximise pair are shown; one button of the pair is visible at
    // a time, and a click flips both the window and the buttons.
    if (pair) {
        // The pair follows the window: restore while maximised, maximise
        // while restored (editions 20 and 40 open restored).
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->isMaximised(), restoreVisible);
        QCOMPARE(!title->restoreButton()->isHidden(), restoreVisible);
        QCOMPARE(!title->maxButton()->isHidden(), !restoreVisible);
        QTest::mouseClick(restoreVisible ? title->restoreButton() : title->maxButton(), Qt::LeftButton);
        QCOMPARE(window->isMaximised(), !restoreVisible);
        QCOMPARE(!title->restoreButton()->isHidden(), !restoreVisible);
        QCOMPARE(!title->maxButton()->isHidden(), restoreVisible);
    }
    // The main menu holds 3, 2 or 1 entries by edition, and the protocol entry is always first.
    QCOMPARE(title->mainMenu()->actions().size(), mainEntries);
    QCOMPARE(title->mainMenu()->actions().first(), title->protocolEntry());
    QCOMPARE(title->aboutButton()->menu() == title->mainMenu(), !separateButtons);
    QCOMPARE(title->closeButton()->size(), QSize(17, 16));

}

void TestMainFrame::aboutTexts()
{
    const QString version = ZNAppSetting::GetInstance()->GetVersion();
    QCOMPARE(TitleBarFrame::AboutText(0), GetText(3) + version);
    QCOMPARE(TitleBarFrame::AboutText(43), GetText(0) + QStringLiteral("\n\n") + GetText(3) + version);
    QCOMPARE(TitleBarFrame::AboutText(32),
             GetText(2) + GetText(0) + QStringLiteral("\n\n") + GetText(3) + QStringLiteral("1.0.0.00"));
    QCOMPARE(TitleBarFrame::AboutText(7),
             GetText(2) + GetText(0) + QStringLiteral("\n\n") + GetText(3) + version);
    // Edition 60 builds rich text with a link whose target is string 296.
    const QString rich = TitleBarFrame::AboutText(60);
    QVERIFY(rich.contains(QStringLiteral("<a href=\"%1\">").arg(GetText(296))));
    QVERIFY(TitleBarFrame::AboutText(27).contains(QLatin1Char('@')));
}

void TestMainFrame::opensMaximisedAndRestoresCentred()
{
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(window->isMaximised());
    QCOMPARE(window->geometry(), available);
    // Maximised, the minimum size becomes 60% of the available area, truncated: 1000 by 700
    // available gives 600 by 420.
    QCOMPARE(window->minimumSize(), QSize(int(available.width() * 0.6), int(available.height() * 0.6)));
    QCOMPARE(window->maximumSize(), available.size());

    window->RestoreOrMaximize();
    QVERIFY(!window->isMaximised());
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // Restored, the window is centred on the virtual desktop: on a desktop 1920 wide, a window
    // 1000 wide sits at x 460.
    QCOMPARE(window->pos(), QPoint((desktop.width() - window->width()) / 2,
                                   (desktop.height() - window->height()) / 2));
    // The sizes of the maximise stay.
    QCOMPARE(window->maximumSize(), available.size());

    // The title bar's restore request toggles as well.
    emit window->titleBar()->Restore();
    // The Restore signal toggles back to maximised, which fills the available area again.
    QVERIFY(window->isMaximised());
    QCOMPARE(window->geometry(), available);
}

void TestMainFrame::editions20And40OpenRestored()
{
    // Each guard lives for one iteration, so the first window and its receivers are gone before
    // the next edition is set.
    for (int company : {20, 40}) {
        QVERIFY(m_env.useEdition(company));
        WindowGuard window;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(!window->isMaximised());
    }
}

void TestMainFrame::movesByTitleBar()
{
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Restored first, then given a known size and place of (50, 60).
    window->RestoreOrMaximize();
    window->resize(600, 400);
    window->move(50, 60);
    TitleBarFrame* title = window->titleBar();

    // Through the title bar, which passes its mouse events on.
    sendMouse(title, QEvent::MouseButtonPress, QPoint(100, 20), Qt::LeftButton, Qt::LeftButton);
    // The first move after the press leaves the window in place; only the next move drags it.
    sendMouse(title, QEvent::MouseMove, QPoint(110, 25), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(window->pos(), QPoint(50, 60));
    // The press point in window coordinates is the grab offset: a move to global (300, 250) must
    // put the window's top-left at (300, 250) less that offset.
    const QPoint grab = title->mapTo(window.get(), QPoint(100, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 30), QPointF(300, 250), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    QCOMPARE(window->pos(), QPoint(300, 250) - grab);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(120, 30), Qt::LeftButton, Qt::NoButton);

    // A press below the title bar starts neither a move nor a resize.
    const QPoint before = window->pos();
    const QSize size = window->size();
    // Centred and 40 px above the bottom: below the 50 px title bar and away from every border.
    const QPoint inside(window->width() / 2, window->height() - 40);
    sendMouse(window.get(), QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window.get(), QEvent::MouseMove, inside + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    // An 80 px move both ways, far enough that any drag would show.
    QMouseEvent far(QEvent::MouseMove, QPointF(inside + QPoint(80, 80)),
                    QPointF(window->mapToGlobal(inside + QPoint(80, 80))), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(window.get(), &far);
    sendMouse(window.get(), QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(window->pos(), before);
    QCOMPARE(window->size(), size);
}

void TestMainFrame::resizesAtBorder()
{
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->RestoreOrMaximize();
    window->setGeometry(100, 80, 600, 400);
    const int minimumWidth = window->minimumWidth();

    // The cursor over the right border shows the horizontal resize cursor.
    const QPoint right(598, 200);
    // A hover at x 598 of a window 600 wide, 2 px in from the right edge, is enough to set the
    // cursor.
    sendMouse(window.get(), QEvent::MouseMove, right, Qt::NoButton, Qt::NoButton);
    QCOMPARE(window->cursor().shape(), Qt::SizeHorCursor);
    sendMouse(window.get(), QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton);
    // A first move at the press point comes before the move that counts, as in the title drag.
    sendMouse(window.get(), QEvent::MouseMove, right, Qt::NoButton, Qt::LeftButton);
    // Dragging 50 px left shrinks the width from 600 to 550 and leaves the left edge at 100.
    QMouseEvent drag(QEvent::MouseMove, QPointF(right), QPointF(window->mapToGlobal(right) + QPoint(-50, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drag);
    QCOMPARE(window->geometry(), QRect(100, 80, 550, 400));
    sendMouse(window.get(), QEvent::MouseButtonRelease, right, Qt::LeftButton, Qt::NoButton);
    // The release puts back the arrow cursor.
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);

    // A left-edge drag that would go to or below the minimum width does
    // nothing; a smaller one resizes and moves.
    const QPoint left(2, 200);
    const QPoint leftGlobal = window->mapToGlobal(left);
    sendMouse(window.get(), QEvent::MouseMove, left, Qt::NoButton, Qt::NoButton);
    sendMouse(window.get(), QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window.get(), QEvent::MouseMove, left, Qt::NoButton, Qt::LeftButton);
    // The distance that would bring the width from 550 down to exactly the minimum; with a 400 px
    // minimum, that is 150.
    const int tooFar = 550 - minimumWidth;
    QMouseEvent squeeze(QEvent::MouseMove, QPointF(left), QPointF(leftGlobal + QPoint(tooFar, 0)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &squeeze);
    QCOMPARE(window->geometry(), QRect(100, 80, 550, 400));
    QMouseEvent narrower(QEvent::MouseMove, QPointF(left), QPointF(leftGlobal + QPoint(30, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &narrower);
    // A 30 px drag to the right gives a width of 550 - 30 = 520, and the left edge goes to the
    // cursor's global x.
    QCOMPARE(window->width(), 520);
    QCOMPARE(window->x(), leftGlobal.x() + 30);
    sendMouse(window.get(), QEvent::MouseButtonRelease, left, Qt::LeftButton, Qt::NoButton);
}

void TestMainFrame::doubleClickOnTitleToggles()
{
    // Edition 34 opens maximised and has the restore/maximise pair, so the restore button shows
    // the window's state.
    QVERIFY(m_env.useEdition(34));
    WindowGuard window;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->isMaximised());
    QSignalSpy doubled(window.get(), &MainFrame::Doubleclicked);
    QVERIFY(window->titleBar()->isRestoreShown());

    // y 20 lies inside the 50 px title bar; the double-click emits Doubleclicked once and restores
    // the window.
    sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(doubled.count(), 1);
    QVERIFY(!window->isMaximised());
    QVERIFY(!window->titleBar()->isRestoreShown());

    // Below the title bar nothing happens.
    sendMouse(window.get(), QEvent::MouseButtonDblClick, QPoint(300, 200), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(doubled.count(), 1);
    QVERIFY(!window->isMaximised());
}

void TestMainFrame::sliderClickJumps()
{
    WindowGuard window;
    auto* osd = qobject_cast<OSDConfig*>(window->page(MainFrame::PageOSDConfig));
    QVERIFY(osd);
    QSlider* slider = osd->GetSldX();
    if (!slider)
        QSKIP("the on-screen display page offers no sliders yet");
    // A range of 0 to 1000 on a 400 px slider: a press at x 300 is 300/400 of the way along, so
    // the value must jump to 750.
    slider->setRange(0, 1000);
    slider->setValue(0);
    slider->resize(400, 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 10), QPointF(slider->mapToGlobal(QPoint(300, 10))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    QCOMPARE(slider->value(), 750);
}

QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
