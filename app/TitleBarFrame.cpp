/*
 * Builds the title bar of the main window or of a dialog. Its widgets and layout are chosen per
 * edition, the company number from the settings, through tables of traits, title widths, about
 * texts and styles. The constructor creates the widgets, lays them out, connects them and
 * translates them, in that order. Retranslate registers the bar with the settings and runs again
 * on each language or protocol change event, rebuilding the language, protocol and search-protocol
 * menus in place. A protocol lock disables those menus' actions, and a choice made while locked is
 * undone by rebuilding the menu. Mouse presses and moves become move requests, and every mouse
 * event is also left to the owner.
 */
#include "TitleBarFrame.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>

#include "AppFont.h"
#include "BaseDialog.h"
#include "LanguageTable.h"
#include "ZNAppSetting.h"
#include "ZNMessageBox.h"

namespace {

// What differs between the editions' title bars, one row per trait.
enum class Trait {
    NoLogo,              // language and search buttons instead of the logo
    TopSubLogo,          // the sub-logo in a row of its own above the bar
    // The sub-logo image placed inside the bar's own row, among its stretches.
    SubLogoInBar,
    SeparateButtons,     // language and search-protocol buttons, no main menu on a button
    // Restore and maximise buttons exist; OnRestore and SetRestoreShown show one of the two at a
    // time.
    RestoreMaxPair,
    // The maximise button is hidden at creation, in the shared-menu layout only.
    MaxHiddenAtStart,
    // No language entry in the main menu; the language menu itself is still built.
    NoLanguageEntry,
    // No stretch right after the logo.
    NoFirstStretch,
    WideStretch,         // a stretch of factor 50 after the logo
    // An extra stretch right before the sub-logo.
    StretchBeforeSubLogo,
    SpacedSubLogo,       // stretch, 100 px and 20 px spacing around the sub-logo
    // No stretch between the sub-logo and the right-hand buttons.
    NoLastStretch,
    // A menu of two search protocols on the search button.
    SearchProtoMenu,
    // Choosing the language at position 2 switches the application font to a fixed named font
    // instead of AppFont's.
    MeiryoAtThirdLanguage,
};

// One trait and the companies that have it; a company missing from the trait's row lacks it.
struct TraitRow {
    Trait trait;
    std::initializer_list<int> editions;
};

// has() reads only the first row it finds for a trait, so each trait must appear in one row.
const TraitRow kTraits[] = {
    {Trait::NoLogo, {20, 42}},
    {Trait::TopSubLogo, {2}},
    {Trait::SubLogoInBar, {3, 17, 20, 27, 33, 34, 35, 37, 38, 39, 42, 53}},
    {Trait::SeparateButtons, {20, 42}},
    {Trait::RestoreMaxPair, {20, 34, 42, 53}},
    {Trait::MaxHiddenAtStart, {34, 53}},
    {Trait::NoLanguageEntry, {51}},
    {Trait::NoFirstStretch, {20, 35, 42}},
    {Trait::WideStretch, {34, 53}},
    {Trait::StretchBeforeSubLogo, {37, 38, 39}},
    {Trait::SpacedSubLogo, {37, 38, 39}},
    {Trait::NoLastStretch, {33}},
    {Trait::SearchProtoMenu, {42}},
    {Trait::MeiryoAtThirdLanguage, {20, 42}},
};

// Read anew on each call, so every lookup sees what GetCompany returns at that moment.
int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// The default argument is evaluated on each call. Example: has(Trait::NoLogo, 42) finds the row
// {20, 42} and returns true; for company 3 it returns false. A trait with no row is false for
// everyone.
bool has(Trait trait, int company = edition())
{
    for (const TraitRow& row : kTraits) {
        if (row.trait == trait)
            return std::find(row.editions.begin(), row.editions.end(), company) != row.editions.end();
    }
    return false;
}

// Minimum width of a dialog's title label; 0 leaves it as it is.
struct TitleWidthRow {
    // Companies sharing the width; SetTitle scans every row, so the last row naming a company
    // wins.
    std::initializer_list<int> editions;
    int width;
};

// A dialog's bar: the room between its title and the close button, and the
// bar's right margin (CreateLayout).
constexpr int kTitleGap = 10;
// Serves both as the bar's right margin in CreateLayout and as a term of SetTitle's minimum width,
// so the two stay equal.
constexpr int kTitleBarRightMargin = 10;
// Room the title keeps on each side of its text, so that a title as wide as
// its label (one longer than the edition's width) stays clear of the
// dialog's left edge as far as the close button stays clear of the right.
constexpr int kTitleSideMargin = 10;

// Example: company 16 gets a 120 px minimum title width; a company in no row keeps the label's own
// minimum.
const TitleWidthRow kTitleWidths[] = {
    {{0, 20, 30, 40, 42, 60, 61}, 150},
    {{16}, 120},
    {{57}, 240},
};

// About texts. A fill is a language text number, or one of the two specials.
constexpr int kFillVersion = -1;
// Both specials are negative, so they stay apart from the text numbers in the table, which are all
// 0 or above.
constexpr int kFillFixedVersion = -2;

// A format whose %n markers are filled in order from fills.
struct AboutRow {
    std::initializer_list<int> editions;  // empty: every other edition
    const char* format;
    // Applied in order, one QString::arg per fill; each arg replaces the lowest-numbered marker
    // left, with all its occurrences, so the fills must match the format's markers in count and
    // order.
    std::initializer_list<int> fills;
};

// rowFor takes the first row naming the company; the row with an empty list catches every other
// company and must stay last. Example: company 43 uses "%1\n\n%2%3" with text 0, text 3 and the
// version. For company 60, %4 appears twice and the single arg with text 296 fills both.
const AboutRow kAboutTexts[] = {
    {{0, 47, 61}, "%1%2", {3, kFillVersion}},
    {{32}, "%1%2\n\n%3%4", {2, 0, 3, kFillFixedVersion}},
    {{43, 44}, "%1\n\n%2%3", {0, 3, kFillVersion}},
    {{57}, "%1%2\n\n%3", {3, kFillVersion, 296}},
    {{60},
     "<h1><font size='3'>%1</font></h1><h2><font size='3'>%2%3</font><h2>"
     "<h3><a href=\"%4\">%4 </a></h3>",
     {0, 3, kFillVersion, 296}},
    {{10}, "Supplied and supported by Northgate Security Systems\n\n%1 %2\n\n%3 %4", {2, 0, 3, kFillVersion}},
    {{16}, "%1%2\n\n%3%4\n\nCopyright (C) Harbourline Vision Ltd. All rights reserved.",
     {2, 0, 3, kFillVersion}},
    {{27},
     "%1%2\n%3%4\nTalvera Imaging Lda.\nRua das Flores 12\n1200-195 Lisboa\nsupport@talvera-imaging.example",
     {2, 0, 3, kFillVersion}},
    {{}, "%1%2\n\n%3%4", {2, 0, 3, kFillVersion}},
};

// Title text number and dialog style of the about box.
struct AboutFrameRow {
    std::initializer_list<int> editions;  // empty: every other edition
    int titleText;
};

// Example: company 57 titles its about box with text 295; any company not listed gets text 7.
const AboutFrameRow kAboutTitles[] = {
    {{16}, 126},
    {{57}, 295},
    {{}, 7},
};

// The about dialog's border, passed through BaseDialog::BorderStyleSheet.
struct StyleRow {
    std::initializer_list<int> editions;  // empty: every other edition
    const char* styleSheet;
};

const StyleRow kAboutDialogStyles[] = {
    {{54}, "border:1px solid rgb(240, 240, 240);"},
    {{58}, "border:1px solid rgb(243,108,33);"},
    {{}, "border:1px solid rgb(134, 134, 134);"},
};

// Images of the title bar buttons that the application's style sheet leaves out.
struct ButtonImageRow {
    const char* objectName;
    // File stem under the icon resources; CreateButton adds -normal, -hover, -pressed and
    // -disabled to it.
    const char* image;
};

// Matched against the object name CreateButton is given.
const ButtonImageRow kButtonImages[] = {
    {"restorebutton", "restore"},
    {"maxbutton", "max"},
};

// The text buttons of editions 20 and 42 sit on the dark bar like its icons.
const char* const kTextButtons[] = {"aboutbtn", "languagebutton", "searchbutton"};
// Transparent, borderless white text with the menu arrow hidden; setStyleSheet replaces any style
// the button had before.
const char kTextButtonStyle[] =
    "QToolButton{background:transparent;border:none;color:white;padding:0px 6px;}"
    "QToolButton:hover{color:rgb(46,136,196);}"
    "QToolButton::menu-indicator{image:none;}";

// Returns the first row whose list names the company or is empty. count must be at least 1, since
// the fallback reads the last row.
template <typename Row>
const Row& rowFor(const Row* rows, size_t count, int company)
{
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        if (row.editions.size() == 0
            || std::find(row.editions.begin(), row.editions.end(), company) != row.editions.end())
            return row;
    }
    // Reached only when no row names the company and no row has an empty list.
    return rows[count - 1];
}

// Takes the count from the array type, so callers pass the table itself.
template <typename Row, size_t N>
const Row& rowFor(const Row (&rows)[N], int company)
{
    return rowFor(rows, N, company);
}

} // namespace

// The order of the calls below matters: CreateLayout places the widgets CreateWidgets made,
// ConnectSignals needs the buttons and menus, and Retranslate needs the actions.
TitleBarFrame::TitleBarFrame(QWidget* parent, bool isMain)
    : QFrame(parent)
    , m_bMain(isMain)
{
    // Set before CreateWidgets, which reads it; only the main bar can drop its logo.
    if (m_bMain && has(Trait::NoLogo))
        m_bShowLogo = false;
    setObjectName(QStringLiteral("TitleBarFrame"));
    // Move events arrive even without a pressed button; mouseMoveEvent acts only while dragging.
    setMouseTracking(true);
    CreateWidgets();
    CreateLayout();
    ConnectSignals();
    Retranslate();
    // Flips the pair once according to m_bRestoreShown. In the shared-menu layout, where
    // CreateWidgets set the flag true, restore ends hidden, maximise shown and the flag false.
    if (m_pBtnRestore && m_pBtnMax)
        OnRestore();
}

TitleBarFrame::~TitleBarFrame()
{
    // Undoes the registration that each Retranslate call makes.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
}

// Scaled contents: the pixmap stretches to whatever size the layout gives the label.
QLabel* TitleBarFrame::CreateLogo(const QString& resource)
{
    auto* label = new QLabel(this);
    label->setPixmap(QPixmap(resource));
    label->setScaledContents(true);
    label->setMouseTracking(true);
    return label;
}

// fixedSize pins an icon button at 17 by 16 px; text buttons keep their size hint.
QToolButton* TitleBarFrame::CreateButton(const QString& objectName, bool fixedSize)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    if (fixedSize)
        button->setFixedSize(17, 16);
    // The application's style sheet draws close, about and minimise; the
    // restore/maximise pair takes its images here, else it shows as a blank
    // square.
    for (const ButtonImageRow& row : kButtonImages) {
        if (objectName == QLatin1String(row.objectName)) {
            button->setStyleSheet(QStringLiteral("QToolButton{border-image:url(:/icons/Resource/%1-normal.png);}"
                                                 "QToolButton:hover{border-image:url(:/icons/Resource/%1-hover.png);}"
                                                 "QToolButton:pressed{border-image:url(:/icons/Resource/%1-pressed.png);}"
                                                 "QToolButton:disabled{border-image:url(:/icons/Resource/%1-disabled.png);}")
                                      .arg(QLatin1String(row.image)));
        }
    }
    for (const char* name : kTextButtons) {
        if (objectName == QLatin1String(name))
            button->setStyleSheet(QString::fromLatin1(kTextButtonStyle));
    }
    return button;
}

void TitleBarFrame::CreateWidgets()
{
    // A dialog bar gets only a title label and a close button.
    if (!m_bMain) {
        m_pLabelTitle = new QLabel(this);
        m_pLabelTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_pLabelTitle->setContentsMargins(kTitleSideMargin, 0, kTitleSideMargin, 0);
        QPalette palette = m_pLabelTitle->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, Qt::green);
        m_pLabelTitle->setPalette(palette);
        m_pBtnClose = CreateButton(QStringLiteral("closebutton"), true);
        return;
    }

    // Read once here for every lookup below.
    const int company = edition();
    const bool separate = has(Trait::SeparateButtons, company);
    if (m_bShowLogo)
        m_pLabelLogo = CreateLogo(QStringLiteral(":/icons/Resource/logo.png"));
    if (has(Trait::TopSubLogo, company))
        m_pLabelTopLogo = CreateLogo(QStringLiteral(":/icons/Resource/logo_sub.png"));
    if (has(Trait::SubLogoInBar, company))
        m_pLabelSubLogo = CreateLogo(QStringLiteral(":/icons/Resource/logo_sub.png"));

    // Separate-button editions get text buttons for about, language and search; all others get one
    // icon button that carries the main menu.
    if (separate) {
        m_pBtnAbout = CreateButton(QStringLiteral("aboutbtn"), false);
        m_pBtnAbout->setText(GetText(7));
        m_pBtnLanguage = CreateButton(QStringLiteral("languagebutton"), false);
        m_pBtnLanguage->setText(GetText(88));
        // Delayed popup: a click emits clicked, which OnBtnInfo answers by showing the menu, while
        // press-and-hold opens the menu directly.
        m_pBtnLanguage->setPopupMode(QToolButton::DelayedPopup);
        m_pBtnSearch = CreateButton(QStringLiteral("searchbutton"), false);
        m_pBtnSearch->setText(GetText(10));
        m_pBtnSearch->setPopupMode(QToolButton::DelayedPopup);
    } else {
        m_pBtnAbout = CreateButton(QStringLiteral("aboutbutton"), true);
    }
    m_pBtnMin = CreateButton(QStringLiteral("minbutton"), true);
    if (has(Trait::RestoreMaxPair, company)) {
        m_pBtnRestore = CreateButton(QStringLiteral("restorebutton"), true);
        m_pBtnMax = CreateButton(QStringLiteral("maxbutton"), true);
    }
    m_pBtnClose = CreateButton(QStringLiteral("closebutton"), true);

    // Menus.
    m_pMenuMain = new QMenu(this);
    m_pActProtocol = new QAction(this);
    // Without this entry m_pActLanguage stays null, and every later use checks for that.
    if (!has(Trait::NoLanguageEntry, company))
        m_pActLanguage = new QAction(this);
    m_pActAbout = new QAction(this);
    // Made for every edition; it hangs either on the language action or on the language button.
    m_pMenuLanguage = new QMenu(this);
    if (m_pActLanguage && !separate)
        m_pActLanguage->setMenu(m_pMenuLanguage);
    // Only for this trait; otherwise m_pMenuSearchProto stays null and its action list stays
    // empty.
    if (has(Trait::SearchProtoMenu, company)) {
        m_pMenuSearchProto = new QMenu(this);
        BuildSearchProtoActions();
    }
    // Fills m_listLanguageActions; Retranslate rebuilds the menu only when that list is not empty.
    BuildLanguageActions();
    m_pMenuProtocol = new QMenu(this);
    m_pActProtocol->setMenu(m_pMenuProtocol);
    BuildProtocolActions();
    // The protocol action carries its own submenu; language and about join it only in the
    // shared-menu layout.
    m_pMenuMain->addAction(m_pActProtocol);

    if (!separate) {
        if (m_pActLanguage)
            m_pMenuMain->addAction(m_pActLanguage);
        m_pMenuMain->addAction(m_pActAbout);
        m_pMenuMain->setTitle(GetText(88));
        m_pBtnAbout->setMenu(m_pMenuMain);
        // This replaces the style sheet set earlier on the button and hides the arrow the menu
        // would add.
        m_pBtnAbout->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
        if (m_pBtnMax && has(Trait::MaxHiddenAtStart, company))
            m_pBtnMax->hide();
        // Starting value for the constructor's OnRestore call.
        m_bRestoreShown = true;
    } else {
        m_pBtnLanguage->setMenu(m_pMenuLanguage);
        if (m_pMenuSearchProto)
            m_pBtnSearch->setMenu(m_pMenuSearchProto);
        // Hidden before the constructor's OnRestore toggles the pair.
        if (m_pBtnRestore)
            m_pBtnRestore->hide();
    }
}

void TitleBarFrame::CreateLayout()
{
    // Left margin 20 px; the right margin is the one SetTitle counts.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 0, kTitleBarRightMargin, 0);

    // A dialog's bar lays out only the close button, pushed right by the stretch; SetTitle sizes
    // the title label outside the layout.
    if (!m_bMain) {
        bar->addStretch(1);
        bar->addWidget(m_pBtnClose);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        outer->addLayout(bar);
        return;
    }

    const int company = edition();
    if (m_pLabelLogo)
        bar->addWidget(m_pLabelLogo);
    // Stretch factors decide how free room is split. Example: companies 34 and 53 get stretches 1,
    // 50 and 1, so 51 of every 52 free pixels fall before the sub-logo and 1 after it.
    if (!has(Trait::NoFirstStretch, company))
        bar->addStretch(1);
    if (has(Trait::WideStretch, company))
        bar->addStretch(50);
    if (has(Trait::StretchBeforeSubLogo, company))
        bar->addStretch(1);
    if (m_pLabelSubLogo)
        bar->addWidget(m_pLabelSubLogo);
    // addSpacing adds 100 px after the stretch; setSpacing puts 20 px between every item of the
    // bar, not only these.
    if (has(Trait::SpacedSubLogo, company)) {
        bar->addStretch(1);
        bar->addSpacing(100);
        bar->setSpacing(20);
    }
    if (!has(Trait::NoLastStretch, company))
        bar->addStretch(1);
    if (m_pBtnLanguage)
        bar->addWidget(m_pBtnLanguage);
    if (m_pBtnSearch)
        bar->addWidget(m_pBtnSearch);
    // The right-hand buttons always end with minimise, the restore/maximise pair where it exists,
    // and close.
    bar->addWidget(m_pBtnAbout);
    bar->addWidget(m_pBtnMin);
    if (m_pBtnRestore)
        bar->addWidget(m_pBtnRestore);
    if (m_pBtnMax)
        bar->addWidget(m_pBtnMax);
    bar->addWidget(m_pBtnClose);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The sub-logo's own row goes above the bar, kept left by its trailing stretch.
    if (m_pLabelTopLogo) {
        auto* top = new QHBoxLayout;
        top->setContentsMargins(20, 20, 10, 0);
        top->addWidget(m_pLabelTopLogo);
        top->addStretch(1);
        outer->addLayout(top);
    }
    outer->addLayout(bar);
}

void TitleBarFrame::ConnectSignals()
{
    // Every bar closes through OnBtnClose; everything after this applies to the main bar only.
    connect(m_pBtnClose, &QToolButton::clicked, this, &TitleBarFrame::OnBtnClose);
    if (!m_bMain)
        return;

    if (m_pBtnRestore) {
        // Each of the pair both toggles the pair and reaches Restore; Qt calls the two in
        // connection order, OnRestore first.
        connect(m_pBtnRestore, &QToolButton::clicked, this, &TitleBarFrame::OnRestore);
        connect(m_pBtnRestore, &QToolButton::clicked, this, &TitleBarFrame::Restore);
    }
    if (m_pBtnMax) {
        connect(m_pBtnMax, &QToolButton::clicked, this, &TitleBarFrame::OnRestore);
        connect(m_pBtnMax, &QToolButton::clicked, this, &TitleBarFrame::Restore);
    }
    // RestoreOrMax toggles the pair as a click on either button would, without reaching Restore.
    connect(this, &TitleBarFrame::RestoreOrMax, this, &TitleBarFrame::OnRestore);
    // Only the separate-button layout has a language button, so its presence chooses the wiring.
    if (m_pBtnLanguage) {
        // Here about opens the about box directly, and a click on language runs OnBtnInfo, which
        // shows the language menu.
        connect(m_pBtnAbout, &QToolButton::clicked, this, &TitleBarFrame::ShowAboutWindow);
        connect(m_pBtnSearch, &QToolButton::clicked, this, &TitleBarFrame::ShowSearchProtoWindow);
        connect(m_pBtnLanguage, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
    } else {
        connect(m_pBtnAbout, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
    }
    // The about action is reachable only through the shared menu, but it is connected in both
    // layouts.
    connect(m_pActAbout, &QAction::triggered, this, &TitleBarFrame::ShowAboutWindow);
    connect(m_pBtnMin, &QToolButton::clicked, this, &TitleBarFrame::MinReqest);
    // QMenu::triggered passes the chosen action; each handler turns it into a position in its own
    // list.
    connect(m_pMenuLanguage, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
    connect(m_pMenuProtocol, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
    if (m_pMenuSearchProto)
        connect(m_pMenuSearchProto, &QMenu::triggered, this, &TitleBarFrame::ChangeSearchProto);
}

// Deletes the earlier actions before making new ones, so it can run again to retranslate. It makes
// one checkable action per offered language and checks the one at the current position;
// ChangeLanguage sends back the position, not the text.
void TitleBarFrame::BuildLanguageActions()
{
    for (QAction* action : qAsConst(m_listLanguageActions)) {
        m_pMenuLanguage->removeAction(action);
        delete action;
    }
    m_listLanguageActions.clear();

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    const int offered = settings->GetLanguages().size();
    for (int position = 0; position < offered; ++position) {
        auto* action = new QAction(GetText(settings->GetLanguageTextId(position)), m_pMenuLanguage);
        action->setCheckable(true);
        action->setChecked(position == settings->GetCurLanguage());
        m_pMenuLanguage->addAction(action);
        m_listLanguageActions.append(action);
    }
}

// Example: protocols {0, 1} give actions with texts 239 and 238, the one whose value equals
// GetCurProtocol checked. ChangeProtocol later hands SetProtocol the action's position in this
// list.
void TitleBarFrame::BuildProtocolActions()
{
    for (QAction* action : qAsConst(m_listProtocolActions)) {
        m_pMenuProtocol->removeAction(action);
        delete action;
    }
    m_listProtocolActions.clear();

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    const QVector<int> protocols = settings->GetProtocols();
    for (int value : protocols) {
        auto* action = new QAction(GetText(value == 0 ? 239 : 238), m_pMenuProtocol);
        action->setCheckable(true);
        action->setChecked(value == settings->GetCurProtocol());
        // The lock in force at build time decides whether the actions are enabled.
        action->setEnabled(!m_bProtocolLocked);
        m_pMenuProtocol->addAction(action);
        m_listProtocolActions.append(action);
    }
}

// Always two actions. Any nonzero setting checks the second; a setting of 3 checks position 1.
void TitleBarFrame::BuildSearchProtoActions()
{
    for (QAction* action : qAsConst(m_listSearchProtoActions)) {
        m_pMenuSearchProto->removeAction(action);
        delete action;
    }
    m_listSearchProtoActions.clear();

    const int current = ZNAppSetting::GetInstance()->GetSearchProtocol() != 0 ? 1 : 0;
    const int texts[2] = {305, 306};
    for (int position = 0; position < 2; ++position) {
        auto* action = new QAction(GetText(texts[position]), m_pMenuSearchProto);
        action->setCheckable(true);
        action->setChecked(position == current);
        action->setEnabled(!m_bProtocolLocked);
        m_pMenuSearchProto->addAction(action);
        m_listSearchProtoActions.append(action);
    }
}

// At construction the menus already exist and are rebuilt with fresh texts. An empty list means a
// menu was never built, as with the search-protocol menu without its trait, whose pointer is null.
void TitleBarFrame::Retranslate()
{
    // The settings' change events reach customEvent, which calls this again.
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    if (m_pBtnMin)
        m_pBtnMin->setToolTip(GetText(8));
    if (m_pBtnClose)
        m_pBtnClose->setToolTip(GetText(9));
    if (!m_bMain)
        return;

    m_pActProtocol->setText(GetText(136));
    // With separate buttons the pair gets tooltips and the search button its text; otherwise the
    // shared menu's language and about entries get their texts.
    if (has(Trait::SeparateButtons)) {
        if (m_pBtnMax)
            m_pBtnMax->setToolTip(GetText(164));
        if (m_pBtnRestore)
            m_pBtnRestore->setToolTip(GetText(165));
        m_pBtnSearch->setText(GetText(10));
    } else {
        if (m_pActLanguage)
            m_pActLanguage->setText(GetText(88));
        m_pActAbout->setText(GetText(7));
    }
    if (!m_listLanguageActions.isEmpty())
        BuildLanguageActions();
    if (!m_listProtocolActions.isEmpty())
        BuildProtocolActions();
    if (!m_listSearchProtoActions.isEmpty())
        BuildSearchProtoActions();
    // Last, so the rebuilt actions and the protocol action itself, which no rebuild touches,
    // follow the lock flag.
    ApplyProtocolLock();
}

// The main bar has no title label, so this does nothing there.
void TitleBarFrame::SetTitle(const QString& title)
{
    if (!m_pLabelTitle)
        return;
    m_pLabelTitle->setText(title);
    const TitleWidthRow* match = nullptr;
    const int company = edition();
    // No break: the last row that names the company wins.
    for (const TitleWidthRow& row : kTitleWidths) {
        if (std::find(row.editions.begin(), row.editions.end(), company) != row.editions.end())
            match = &row;
    }
    if (match)
        m_pLabelTitle->setMinimumWidth(match->width);
    // The label stands in no layout: it is made as wide as its whole text
    // (at least the edition's width), or a longer title would be cut.
    m_pLabelTitle->resize(qMax(m_pLabelTitle->minimumWidth(), m_pLabelTitle->sizeHint().width()),
                          m_pLabelTitle->height());
    // The dialog is at least as wide as its title and the close button.
    const int closeWidth = m_pBtnClose ? m_pBtnClose->sizeHint().width() : 0;
    // Example: a 150 px title and a close button whose size hint is 17 px wide give 150 + 10 + 17
    // + 10 = 187 px.
    setMinimumWidth(m_pLabelTitle->width() + kTitleGap + closeWidth + kTitleBarRightMargin);
}

void TitleBarFrame::SetProtocolLocked(bool locked)
{
    m_bProtocolLocked = locked;
    ApplyProtocolLock();
}

// Dialog bars have no protocol menus.
void TitleBarFrame::ApplyProtocolLock()
{
    if (!m_bMain)
        return;
    for (QAction* action : qAsConst(m_listProtocolActions))
        action->setEnabled(!m_bProtocolLocked);
    for (QAction* action : qAsConst(m_listSearchProtoActions))
        action->setEnabled(!m_bProtocolLocked);
    if (m_pActProtocol)
        m_pActProtocol->setEnabled(!m_bProtocolLocked);
}

// showMenu returns only after the menu closes, so the steps after it run once the menu is gone.
void TitleBarFrame::OnBtnInfo()
{
    if (!m_bMain)
        return;
    if (has(Trait::SeparateButtons)) {
        m_pBtnLanguage->showMenu();
        // The button texts are set again after the menu closes.
        m_pBtnLanguage->setText(GetText(88));
        m_pBtnAbout->setText(GetText(7));
        return;
    }

    m_pBtnAbout->showMenu();

    // Hand the protocol actions to a fresh submenu, so that the next opening
    // of the main menu shows them again with their check marks.
    m_pMenuMain->removeAction(m_pActProtocol);
    // The main menu's entries are taken out and put back in the same order: protocol, language,
    // about.
    if (m_pActLanguage)
        m_pMenuMain->removeAction(m_pActLanguage);
    m_pMenuMain->removeAction(m_pActAbout);
    for (QAction* action : qAsConst(m_listProtocolActions))
        m_pMenuProtocol->removeAction(action);
    // Kept so that it can be freed once the actions have moved to the new menu.
    QMenu* oldMenu = m_pMenuProtocol;
    m_pMenuProtocol = new QMenu(this);
    // The new menu needs its own connection; the one made in ConnectSignals belongs to the old
    // menu.
    connect(m_pMenuProtocol, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
    for (QAction* action : qAsConst(m_listProtocolActions)) {
        // Re-parented, or the actions would be deleted together with the old menu.
        action->setParent(m_pMenuProtocol);
        m_pMenuProtocol->addAction(action);
    }
    m_pActProtocol->setMenu(m_pMenuProtocol);
    // deleteLater hands the deletion to the event loop, after m_pActProtocol already points at the
    // new menu.
    oldMenu->deleteLater();
    m_pMenuMain->addAction(m_pActProtocol);
    if (m_pActLanguage)
        m_pMenuMain->addAction(m_pActLanguage);
    m_pMenuMain->addAction(m_pActAbout);
}

void TitleBarFrame::OnBtnClose()
{
    // -1 is the code sent with the request; the receiver decides what it means.
    emit CloseRequest(-1);
}

// Swaps which of the pair shows and flips m_bRestoreShown; with either button missing it does
// nothing.
void TitleBarFrame::OnRestore()
{
    if (!m_pBtnRestore || !m_pBtnMax)
        return;
    if (m_bRestoreShown) {
        m_pBtnRestore->hide();
        m_pBtnMax->show();
    } else {
        m_pBtnRestore->show();
        m_pBtnMax->hide();
    }
    m_bRestoreShown = !m_bRestoreShown;
}

// Sets the pair directly instead of toggling: true shows restore and hides maximise.
void TitleBarFrame::SetRestoreShown(bool shown)
{
    if (!m_pBtnRestore || !m_pBtnMax)
        return;
    m_pBtnRestore->setVisible(shown);
    m_pBtnMax->setVisible(!shown);
    m_bRestoreShown = shown;
}

// An action that is not in the list still leaves every language unchecked before the early return.
void TitleBarFrame::ChangeLanguage(QAction* action)
{
    for (QAction* item : qAsConst(m_listLanguageActions))
        item->setChecked(item == action);
    const int position = m_listLanguageActions.indexOf(action);
    if (position < 0)
        return;
    // Position 2 with this trait uses the fixed named font; any other choice restores AppFont's
    // font. The font is set before SetLanguage is called.
    if (has(Trait::MeiryoAtThirdLanguage) && position == 2)
        QApplication::setFont(QFont(QStringLiteral("Meiryo")));
    else
        QApplication::setFont(AppFont::GetInstance()->GetFont());
    // Given the position, the same index GetCurLanguage is compared with when the menu is built.
    ZNAppSetting::GetInstance()->SetLanguage(position);
}

void TitleBarFrame::ChangeProtocol(QAction* action)
{
    // The click has already checked the chosen action; rebuilding restores the marks from the
    // settings.
    if (m_bProtocolLocked) {
        // Keep the check marks on the protocol that is still in force.
        BuildProtocolActions();
        return;
    }
    for (QAction* item : qAsConst(m_listProtocolActions))
        item->setChecked(item == action);
    const int position = m_listProtocolActions.indexOf(action);
    if (position < 0)
        return;
    ZNAppSetting::GetInstance()->SetProtocol(position);
}

void TitleBarFrame::ChangeSearchProto(QAction* action)
{
    if (m_bProtocolLocked) {
        // Same as with protocols: the rebuild restores the marks from the settings.
        BuildSearchProtoActions();
        return;
    }
    for (QAction* item : qAsConst(m_listSearchProtoActions))
        item->setChecked(item == action);
    const int position = m_listSearchProtoActions.indexOf(action);
    if (position < 0)
        return;
    ZNAppSetting::GetInstance()->SetSearchProtocol(position);
}

// Opens the search-protocol menu where there is one, then sets the button's text again.
void TitleBarFrame::ShowSearchProtoWindow()
{
    if (!m_pBtnSearch)
        return;
    if (m_pBtnSearch->menu())
        m_pBtnSearch->showMenu();
    m_pBtnSearch->setText(GetText(10));
}

// Example: for company 0 the format "%1%2" takes text 3 and then the version, so the result is
// text 3 directly followed by the version string.
QString TitleBarFrame::AboutText(int company)
{
    const AboutRow& row = rowFor(kAboutTexts, company);
    QString text = QString::fromUtf8(row.format);
    for (int fill : row.fills) {
        if (fill == kFillVersion)
            text = text.arg(ZNAppSetting::GetInstance()->GetVersion());
        else if (fill == kFillFixedVersion)
            text = text.arg(QStringLiteral("1.0.0.00"));
        else
            text = text.arg(GetText(fill));
    }
    return text;
}

void TitleBarFrame::ShowAboutWindow()
{
    const int company = edition();
    // The box is deleted only after exec returns and the dialog has closed.
    auto* box = new ZNMessageBox(AboutText(company), this, -1, 1);
    box->setStyleSheet(QStringLiteral("border:none;"));
    BaseDialog dialog(box, GetText(rowFor(kAboutTitles, company).titleText), this);
    dialog.setStyleSheet(
        BaseDialog::BorderStyleSheet(QString::fromUtf8(rowFor(kAboutDialogStyles, company).styleSheet)));
    dialog.exec();
    delete box;
}

// Both events lead to the same full retranslation, so a protocol change also rebuilds the protocol
// menus with new check marks.
void TitleBarFrame::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == ZNAppSetting::EventLanguageChanged || type == ZNAppSetting::EventProtocolChanged)
        Retranslate();
}

// Keeps the press point in bar coordinates; mouseMoveEvent subtracts it from the global cursor
// position.
void TitleBarFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_ptPress = event->pos();
    }
    // The owner uses the same events (the main window resizes itself).
    event->ignore();
}

void TitleBarFrame::mouseMoveEvent(QMouseEvent* event)
{
    // Example: pressed at (30, 10) with the cursor now at global (530, 210), the request is (500,
    // 200), where the bar's top-left would lie.
    if (m_bDragging)
        emit TitleMoveRequest(event->globalPos() - m_ptPress);
    event->ignore();
}

void TitleBarFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release ends the drag, matching the press check.
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    event->ignore();
}
