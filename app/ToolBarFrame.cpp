/*
 * Builds the toolbar of page tabs plus the filter, protocol and auto-refresh controls, taking from
 * the tables below, by the edition number in ZNAppSetting, which tabs show, their texts and their
 * widths. The constructor runs CreateWidgets, CreateLayout, ConnectSignals and Retranslate in that
 * order, so texts arrive last and the second ApplyButtonSizes pass can fit tabs to them. Each tab
 * click is forwarded as its own request signal. The owner may lock the toolbar through
 * SetToolBarEnabled, which counts lock holders and emits LockChanged on each change. Language and
 * protocol broadcasts arrive as custom events and rerun Retranslate.
 */
#include "ToolBarFrame.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <initializer_list>

#include "FlowLayout.h"
#include "HoverButton.h"
#include "LanguageTable.h"
#include "TextRoom.h"
#include "ZNAppSetting.h"

namespace {

using Key = ToolBarFrame::PageKey;

// Asked of the settings singleton on each call; nothing in this file caches the edition.
int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// True when company is one of editions; an empty list matches nothing, which is why widthRowFor
// tests for an empty list before calling this.
bool inList(std::initializer_list<int> editions, int company)
{
    return std::find(editions.begin(), editions.end(), company) != editions.end();
}

// Letter of each key in the per-edition rows.
const char kKeyLetters[] = "SUGDEPXNTORIBKVAH";

// Signal of each page button's click.
void (ToolBarFrame::*const kSignals[])() = {
    &ToolBarFrame::SearchRequest,        &ToolBarFrame::UpgradeRequest,
    &ToolBarFrame::ConfigRequest,        &ToolBarFrame::DeviceInfoRequest,
    &ToolBarFrame::ImportExportRequest,  &ToolBarFrame::ChangePasswordRequest,
    &ToolBarFrame::ExportExcelRequest,   &ToolBarFrame::ExtranetSearchRequest,
    &ToolBarFrame::StreamConfigRequest,  &ToolBarFrame::OSDConfigRequest,
    &ToolBarFrame::RecoveryDeviceRequest, &ToolBarFrame::InitialDeviceRequest,
    &ToolBarFrame::RebootDeviceRequest,  &ToolBarFrame::ChangeDeviceRequest,
    &ToolBarFrame::DeveloperPageRequest, &ToolBarFrame::AutoUpgradePageRequest,
};

// Text and tooltip numbers per key, with edition 33's own words.
struct ButtonText {
    // Numbers passed to GetText; the 33 pair replaces the first pair only in edition 33, e.g. key
    // P shows text 13 there instead of 169 but keeps tooltip 169.
    int text;
    int tooltip;
    int text33;
    int tooltip33;
};

// Indexed by PageKey, so its rows follow kKeyLetters one for one, Hover's row last; Retranslate
// reads a row for every key below PageKeyCount.
const ButtonText kButtonTexts[] = {
    {10, 10, 10, 10},    // S
    {11, 11, 11, 11},    // U
    {83, 83, 83, 83},    // G
    {95, 83, 95, 83},    // D
    {112, 112, 112, 112}, // E
    {169, 169, 13, 169}, // P
    {168, 168, 168, 168}, // X
    {159, 159, 159, 159}, // N
    {171, 171, 171, 171}, // T
    {180, 180, 180, 180}, // O
    {196, 196, 63, 289}, // R
    {199, 199, 288, 288}, // I
    {224, 224, 224, 224}, // B
    {229, 229, 229, 229}, // K
    {244, 244, 244, 244}, // V
    {11, 11, 11, 11},    // A
    {83, 83, 83, 83},    // H
};

// Page buttons per edition, in their order; editions not listed show S U G.
struct ButtonRow {
    std::initializer_list<int> editions;
    // Letters from kKeyLetters; their order is the order in which the tabs are laid out.
    const char* keys;
};

// EditionButtons stops at the first row naming the edition, so a later row naming it again would
// never be used. Edition 33 is the only row showing A and H, the auto-upgrade tab and the hover
// button, and it has no U or G.
const ButtonRow kButtonRows[] = {
    {{0, 29, 58, 59, 60, 61}, "SUGTORIXEPB"},
    {{4, 52, 54}, "SUGETORIBP"},
    {{5, 16}, "SUGE"},
    {{6, 34, 53}, "SUGTORIEPB"},
    {{8, 39, 50, 51, 55, 56, 57}, "SUGTORIEBP"},
    {{13, 36}, "SUGD"},
    {{15}, "SUGTORIXEP"},
    {{22}, "SUGDT"},
    {{23}, "SUGTORXEPIBN"},
    {{33}, "SAHRIEP"},
    {{37}, "SUGX"},
    {{38}, "SUGXTOIREBP"},
    {{40}, "SUGRK"},
    {{41, 48, 49}, "SUGTORIEP"},
    {{42}, "SUGN"},
    {{43, 44}, "SUGPXEOTIBN"},
    {{45}, "SUGTOREP"},
    {{46}, "SUGITOREPB"},
    {{47}, "SUGTOREPB"},
};

// Button widths per edition (height always 38). A row applies to its
// editions at the given language position (-1 any, -2 any but 0); its keys
// list overrides the default width of the named buttons.
struct WidthOverride {
    // Every button whose letter appears in this string takes the pair below instead of the row's
    // default.
    const char* keys;
    int minWidth;
    int maxWidth;  // 0: no maximum
};

// An empty editions list matches every edition; the table's last row is such a catch-all.
struct WidthRow {
    std::initializer_list<int> editions;
    int language;
    int minWidth;
    int maxWidth;
    std::initializer_list<WidthOverride> overrides;
};

constexpr int kAnyLanguage = -1;
constexpr int kOtherLanguage = -2;

// Searched in order by widthRowFor, so edition 50 at language 0 takes its own row, while at any
// other language it falls through to the {50, 56} row, where only P differs from 85 to 180.
// Editions named nowhere reach the last row and get 120-pixel tabs, wider only where a text needs
// more.
const WidthRow kWidthRows[] = {
    {{0, 8, 15, 33, 34, 39, 41, 47, 48, 49, 51, 53, 60}, kAnyLanguage, 85, 110, {{"P", 101, 130}, {"H", 85, 0}}},
    {{61}, kAnyLanguage, 85, 110, {{"P", 101, 130}, {"H", 85, 0}, {"T", 85, 140}}},
    {{29, 58, 59}, kAnyLanguage, 85, 140, {{"P", 101, 150}}},
    {{4, 52, 54, 55, 57}, kAnyLanguage, 117, 150, {}},
    {{23}, kAnyLanguage, 101, 130, {}},
    {{38, 43, 44, 46}, kAnyLanguage, 85, 110, {}},
    {{45}, kAnyLanguage, 108, 160, {}},
    {{6}, kAnyLanguage, 85, 110, {{"ER", 109, 140}, {"P", 101, 130}, {"B", 171, 220}}},
    {{50}, 0, 85, 180,
     {{"SU", 85, 180}, {"G", 93, 180}, {"T", 117, 180}, {"O", 109, 200}, {"ERI", 117, 200}, {"B", 93, 180},
      {"P", 93, 150}}},
    {{56}, 0, 85, 180,
     {{"SUO", 85, 180}, {"G", 163, 240}, {"T", 140, 240}, {"ERI", 117, 200}, {"BP", 93, 180}}},
    {{50, 56}, kOtherLanguage, 85, 180, {{"P", 117, 210}}},
    {{}, kAnyLanguage, 120, 120, {}},
};

// Editions whose search page shows the search-protocol selector.
const std::initializer_list<int> kProtocolSelectorEditions = {13, 20, 26, 34, 36, 37, 38, 39, 42, 53};
// Edition 40 alone draws some tabs in bold; kBoldButtons lists their letters.
const std::initializer_list<int> kBoldButtonEditions = {40};
const char kBoldButtons[] = "SUGRK";

struct StyleRow {
    int edition;
    const char* styleSheet;
};

// Label colour for three editions, applied by Retranslate after the label's text.
const StyleRow kFilterLabelStyles[] = {
    {57, "color:rgb(118,118,118);"},
    {58, "color:rgb(222,31,38);"},
    {59, "color:rgb(200,84,18);"},
};

struct FilterNames {
    int edition;
    const char* label;
    const char* edit;
    const char* combo;
};

// Object names let the style sheet reach the filter widgets of editions 54 and 10; edition 10
// keeps the label's own name because its label entry is null. Other editions set no names here.
const FilterNames kFilterNames[] = {
    {54, "FilterLable", "FilterEdit", "FilterCombo"},
    {10, nullptr, "ToolBarEdit", "ToolBarCombox"},
};

// Only this edition builds the auto-refresh label and check box; the rest of this file checks
// those pointers before using them.
constexpr int kAutoRefreshEdition = 47;

// A letter's position in kKeyLetters is its PageKey value, e.g. 'G' at position 2 gives key 2,
// whose click signal is kSignals[2], ConfigRequest.
Key keyOf(char letter)
{
    const char* found = std::strchr(kKeyLetters, letter);
    return static_cast<Key>(found - kKeyLetters);
}

// Returns the first row whose editions include company, or are empty, and whose language rule
// accepts language. Example: edition 6 at any language stops at its own row; an edition named in
// no list stops at the last row, whose empty list and kAnyLanguage accept anything.
const WidthRow& widthRowFor(int company, int language)
{
    for (const WidthRow& row : kWidthRows) {
        if (row.editions.size() != 0 && !inList(row.editions, company))
            continue;
        if (row.language == kAnyLanguage || row.language == language
            || (row.language == kOtherLanguage && language != 0))
            return row;
    }
    return kWidthRows[std::size(kWidthRows) - 1];
}

} // namespace

// Example: edition 42 finds the row SUGN and returns Search, Upgrade, Config and the key of N,
// ExtranetSearch in kSignals' order; an edition in no row gets the first three only.
QVector<ToolBarFrame::PageKey> ToolBarFrame::EditionButtons(int company)
{
    const char* keys = "SUG";
    for (const ButtonRow& row : kButtonRows) {
        if (inList(row.editions, company)) {
            keys = row.keys;
            break;
        }
    }
    QVector<PageKey> result;
    for (const char* letter = keys; *letter; ++letter)
        result.append(keyOf(*letter));
    return result;
}

// ConnectSignals runs before Retranslate, so the first fill of the filter and protocol lists,
// which is left unblocked, already reaches their listeners.
ToolBarFrame::ToolBarFrame(QWidget* parent)
    : QFrame(parent)
{
    CreateWidgets();
    CreateLayout();
    ConnectSignals();
    Retranslate();
}

ToolBarFrame::~ToolBarFrame()
{
    // Search callbacks on SDK threads look at this flag before they touch
    // the user interface.
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(true);
    settings->UnlockClosingFlag();
    // No broadcast may reach a destroyed toolbar.
    settings->UnregisterReceiver(this);
}

// Hover is tested first because it lies past AutoUpgradePage; any other key outside Search to
// AutoUpgradePage yields null.
QPushButton* ToolBarFrame::pageButton(PageKey key) const
{
    if (key == Hover)
        return m_pBtnHover;
    if (key < 0 || key > AutoUpgradePage)
        return nullptr;
    return m_pPageButtons[key];
}

QAbstractButton* ToolBarFrame::buttonFor(PageKey key) const
{
    return pageButton(key);
}

void ToolBarFrame::CreateWidgets()
{
    const int company = edition();

    // One exclusive group holds every page button and the hover button, shown or not, so checking
    // any tab unchecks the one checked before.
    m_pPageGroup = new QButtonGroup(this);
    m_pPageGroup->setExclusive(true);
    for (int key = Search; key <= AutoUpgradePage; ++key) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("PageTabButton"));
        button->setCheckable(true);
        m_pPageButtons[key] = button;
    }
    m_pBtnHover = new HoverButton(this);
    m_pBtnHover->setObjectName(QStringLiteral("PageTabButton"));
    m_pBtnHover->setCheckable(true);
    // Search starts checked and recorded as current, so CheckHoverBtnClicked has a tab to return
    // to before any click.
    m_pPageButtons[Search]->setChecked(true);
    for (int key = Search; key <= AutoUpgradePage; ++key)
        m_pPageGroup->addButton(m_pPageButtons[key]);
    m_pPageGroup->addButton(m_pBtnHover);
    m_pCurrentButton = m_pPageButtons[Search];

    m_pLabelFilter = new QLabel(this);
    m_pLabelFilter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pEditFilter = new QLineEdit(this);
    m_pEditFilter->setFixedSize(100, 25);
    m_pComboFilter = new QComboBox(this);
    m_pComboFilter->setFixedHeight(25);
    // The items change with the language and the page: the list follows
    // the longest, not just the items it first showed.
    m_pComboFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const FilterNames& names : kFilterNames) {
        if (names.edition != company)
            continue;
        if (names.label)
            m_pLabelFilter->setObjectName(QString::fromLatin1(names.label));
        m_pEditFilter->setObjectName(QString::fromLatin1(names.edit));
        m_pComboFilter->setObjectName(QString::fromLatin1(names.combo));
    }

    m_pLabelProtocol = new QLabel(this);
    m_pLabelProtocol->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pComboProtocol = new QComboBox(this);
    m_pComboProtocol->setFixedHeight(25);
    m_pComboProtocol->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    if (company == kAutoRefreshEdition) {
        m_pLabelAutoRefresh = new QLabel(this);
        m_pLabelAutoRefresh->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_pCheckAutoRefresh = new QCheckBox(this);
    }

    // First sizing pass: the buttons have no text yet, so each gets just its table width;
    // Retranslate sizes them again once texts are set.
    ApplyButtonSizes();

    // Every key outside the edition's list is hidden, although its button exists and sits in the
    // group.
    const QVector<PageKey> shown = EditionButtons(company);
    for (int key = Search; key < PageKeyCount; ++key)
        buttonFor(static_cast<PageKey>(key))->setVisible(shown.contains(static_cast<PageKey>(key)));
    const bool selector = inList(kProtocolSelectorEditions, company);
    m_pLabelProtocol->setVisible(selector);
    m_pComboProtocol->setVisible(selector);
}

void ToolBarFrame::ApplyButtonSizes()
{
    const int company = edition();
    const WidthRow& row = widthRowFor(company, ZNAppSetting::GetInstance()->GetCurLanguage());
    // Only the edition's own tabs are sized; hidden tabs keep Qt's default limits.
    for (PageKey key : EditionButtons(company)) {
        int minWidth = row.minWidth;
        int maxWidth = row.maxWidth;
        const char letter = kKeyLetters[key];
        // No break: when a letter sits in two overrides, the later one wins.
        for (const WidthOverride& item : row.overrides) {
            if (std::strchr(item.keys, letter)) {
                minWidth = item.minWidth;
                maxWidth = item.maxWidth;
            }
        }
        QAbstractButton* button = buttonFor(key);
        // The tab holds its text whole: a language with longer words gets a
        // wider tab than the edition's width, not a cut word.
        button->ensurePolished();
        const int textRoom = button->text().isEmpty()
            ? 0
            : button->fontMetrics().horizontalAdvance(button->text()) + 2 * TextRoom::kTabMargin;
        // Example: edition 6, key R takes 109 to 140 from the ER override; if its text plus
        // margins needs 150, the minimum becomes 150 and the maximum is lifted to 150 too, so the
        // minimum never exceeds the maximum.
        minWidth = qMax(minWidth, textRoom);
        if (maxWidth > 0)
            maxWidth = qMax(maxWidth, minWidth);
        // Equal minimum and maximum heights pin every tab to 38.
        button->setMinimumSize(minWidth, 38);
        button->setMaximumSize(maxWidth > 0 ? maxWidth : QWIDGETSIZE_MAX, 38);
    }
}

void ToolBarFrame::CreateLayout()
{
    m_pOuterLayout = new QHBoxLayout;
    m_pOuterLayout->setContentsMargins(0, 10, 0, 0);
    m_pPageLayout = new FlowLayout(0, 10, 10);
    m_pRightLayout = new QHBoxLayout;
    m_pRightLayout->setContentsMargins(0, 0, 0, 0);

    // Only the edition's tabs enter the flow layout, in table order, so hidden tabs take no room
    // in it.
    for (PageKey key : EditionButtons(edition()))
        m_pPageLayout->addWidget(buttonFor(key));

    if (m_pLabelAutoRefresh) {
        m_pRightLayout->addWidget(m_pLabelAutoRefresh);
        m_pRightLayout->addWidget(m_pCheckAutoRefresh);
        m_pRightLayout->addSpacing(10);
    }
    m_pRightLayout->addWidget(m_pLabelProtocol);
    m_pRightLayout->addWidget(m_pComboProtocol);
    m_pRightLayout->addSpacing(10);
    m_pRightLayout->addWidget(m_pLabelFilter);
    m_pRightLayout->addWidget(m_pEditFilter);
    m_pRightLayout->addWidget(m_pComboFilter);

    // The tab flow takes all the stretch; the right-hand controls keep their natural width.
    m_pOuterLayout->addLayout(m_pPageLayout, 1);
    m_pOuterLayout->addLayout(m_pRightLayout, 0);
    setLayout(m_pOuterLayout);
}

void ToolBarFrame::ConnectSignals()
{
    // kSignals is indexed by PageKey, so each tab's click emits the request at the same position;
    // the hover button lies outside this range and is wired below.
    for (int key = Search; key <= AutoUpgradePage; ++key)
        connect(m_pPageButtons[key], &QPushButton::clicked, this, kSignals[key]);
    connect(m_pComboFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterIndexChangedRequest);
    connect(m_pEditFilter, &QLineEdit::textChanged, this, &ToolBarFrame::FilterTextChangedRequest);
    // Order matters: the main window handles the selector change first, only
    // then is the filter list rebuilt for the new position.
    connect(m_pComboProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::ProtocolIndexChangedRequest);
    // FilterItemChangedRequest clears and refills the filter list without blocking its signals, so
    // the owner also gets FilterIndexChangedRequest for the new list.
    connect(m_pComboProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterItemChangedRequest);
    connect(m_pBtnHover, &HoverButton::clicked, this, &ToolBarFrame::ShowExtraButton);
    connect(m_pBtnHover, &HoverButton::ClickHoverFirstRequest, this, &ToolBarFrame::OnClickHoverFirstRequest);
    connect(m_pBtnHover, &HoverButton::ClickHoverSecondRequest, this, &ToolBarFrame::OnClickHoverSecondRequest);
    connect(m_pBtnHover, &HoverButton::ClickHoverThirdRequest, this, &ToolBarFrame::OnClickHoverThirdRequest);
    connect(m_pBtnHover, &HoverButton::HoverHasClickedBtn, this, &ToolBarFrame::CheckHoverBtnClicked);
    // buttonClicked comes only from user clicks, not setChecked, so m_pCurrentButton follows the
    // user's choice.
    connect(m_pPageGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ToolBarFrame::CheckCurrentButton);
    if (m_pCheckAutoRefresh)
        connect(m_pCheckAutoRefresh, &QCheckBox::clicked, this, &ToolBarFrame::OnAutoRefresh);
}

// Only editions 20 and 42 get set protocol-list widths: at language position 2 a minimum of 120,
// elsewhere both limits 105. GrowToItems, run after this in Retranslate, can still widen the list.
void ToolBarFrame::ApplyProtocolComboWidth()
{
    const int company = edition();
    if (company != 20 && company != 42)
        return;
    if (ZNAppSetting::GetInstance()->GetCurLanguage() == 2) {
        m_pComboProtocol->setMaximumWidth(105);
        m_pComboProtocol->setMinimumWidth(120);
    } else {
        m_pComboProtocol->setMinimumWidth(105);
        m_pComboProtocol->setMaximumWidth(105);
    }
}

void ToolBarFrame::Retranslate()
{
    const int company = edition();
    // Runs on every retranslation, not only at construction; the destructor's UnregisterReceiver
    // undoes it.
    ZNAppSetting::GetInstance()->RegisterReceiver(this);

    // Every key, the hover button and tabs hidden for this edition included, gets its text from
    // kButtonTexts by key position.
    for (int key = Search; key < PageKeyCount; ++key) {
        const ButtonText& texts = kButtonTexts[key];
        QAbstractButton* button = buttonFor(static_cast<PageKey>(key));
        button->setText(GetText(company == 33 ? texts.text33 : texts.text));
        button->setToolTip(GetText(company == 33 ? texts.tooltip33 : texts.tooltip));
        if (inList(kBoldButtonEditions, company) && key < Hover && std::strchr(kBoldButtons, kKeyLetters[key]))
            button->setStyleSheet(QStringLiteral("QPushButton{ font: bold;}"));
    }

    m_pLabelFilter->setText(GetText(14));
    for (const StyleRow& row : kFilterLabelStyles) {
        if (row.edition == company)
            m_pLabelFilter->setStyleSheet(QString::fromLatin1(row.styleSheet));
    }

    // Refill the filter list and keep its position; after construction a
    // language or protocol switch emits no change.
    {
        const int position = m_pComboFilter->currentIndex();
        // The list is empty, index -1, only before its first fill; that fill is left unblocked and
        // lands on item 0.
        const bool block = position >= 0;
        if (block)
            m_pComboFilter->blockSignals(true);
        // The stream-config tab has its own shorter item list; see RefillFilterItems.
        RefillFilterItems(m_pPageButtons[StreamConfig]->isChecked());
        m_pComboFilter->setCurrentIndex(position >= 0 ? position : 0);
        if (block)
            m_pComboFilter->blockSignals(false);
    }

    ApplyProtocolComboWidth();
    // Every edition: the tabs follow their new texts.
    ApplyButtonSizes();

    m_pLabelProtocol->setText(GetText(136));
    {
        const int position = m_pComboProtocol->currentIndex();
        const bool block = position >= 0;
        if (block)
            m_pComboProtocol->blockSignals(true);
        // Item 1 is the one IsOnvifSearchMode tests for; both filter refills offer their extra
        // items only at item 0.
        m_pComboProtocol->clear();
        m_pComboProtocol->addItem(GetText(137));
        m_pComboProtocol->addItem(GetText(138));
        GrowToItems(m_pComboProtocol);
        m_pComboProtocol->setCurrentIndex(position >= 0 ? position : 0);
        if (block)
            m_pComboProtocol->blockSignals(false);
    }

    if (m_pLabelAutoRefresh)
        m_pLabelAutoRefresh->setText(GetText(262));
}

// Example: edition 40 at protocol item 0 gets texts 32, 33, 260 and 259, 34 being left out; at
// item 1 every edition gets only 32.
void ToolBarFrame::FilterItemChangedRequest()
{
    const int company = edition();
    m_pComboFilter->clear();
    m_pComboFilter->addItem(GetText(32));
    if (m_pComboProtocol->currentIndex() == 0) {
        if (company != 43 && company != 44)
            m_pComboFilter->addItem(GetText(33));
        if (company != 40)
            m_pComboFilter->addItem(GetText(34));
        m_pComboFilter->addItem(GetText(260));
        m_pComboFilter->addItem(GetText(259));
    }
    GrowToItems(m_pComboFilter);
}

void ToolBarFrame::GrowToItems(QComboBox* combo)
{
    // A list holds its longest item whole; it never narrows below the
    // width the edition gives it.
    const int needed = TextRoom::neededWidth(combo);
    // The maximum is raised before the minimum, so the minimum is never set above the maximum in
    // force; neither limit is ever lowered.
    if (combo->maximumWidth() < needed)
        combo->setMaximumWidth(needed);
    if (combo->minimumWidth() < needed)
        combo->setMinimumWidth(needed);
}

// On the stream-config page: text 32, then 34 only at protocol item 0, then 260 at either item;
// other pages take the FilterItemChangedRequest list.
void ToolBarFrame::RefillFilterItems(bool streamPage)
{
    if (!streamPage) {
        FilterItemChangedRequest();
        return;
    }
    m_pComboFilter->clear();
    m_pComboFilter->addItem(GetText(32));
    if (m_pComboProtocol->currentIndex() == 0)
        m_pComboFilter->addItem(GetText(34));
    m_pComboFilter->addItem(GetText(260));
    GrowToItems(m_pComboFilter);
}

void ToolBarFrame::SetToolBarEnabled(bool enabled, const QObject* owner)
{
    // Each owner holds at most one entry: a repeated disable adds nothing and one enable releases
    // that owner. Example: A and B lock, A unlocks, and the toolbar stays locked until B unlocks.
    if (enabled)
        m_lockOwners.removeAll(owner);
    else if (!m_lockOwners.contains(owner))
        m_lockOwners.append(owner);
    ApplyLockState();
}

bool ToolBarFrame::IsLocked() const
{
    // Also locked while this frame or an ancestor is disabled, since isEnabled reflects both.
    return !m_lockOwners.isEmpty() || !isEnabled();
}

bool ToolBarFrame::IsLockedBy(const QObject* owner) const
{
    return m_lockOwners.contains(owner);
}

void ToolBarFrame::ApplyLockState()
{
    // Only the owner list decides the controls' state here; the auto-refresh check box and the
    // labels are left as they are.
    const bool on = m_lockOwners.isEmpty();
    for (QPushButton* button : m_pPageButtons)
        button->setEnabled(on);
    m_pBtnHover->setEnabled(on);
    m_pEditFilter->setEnabled(on);
    m_pComboFilter->setEnabled(on);
    m_pComboProtocol->setEnabled(on);

    const bool locked = IsLocked();
    // LockChanged fires only when the combined state differs from the last one emitted, so
    // repeated calls with no change stay silent.
    if (locked != m_bLockSignalled) {
        m_bLockSignalled = locked;
        emit LockChanged(locked);
    }
}

void ToolBarFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Disabling or enabling this frame or an ancestor changes IsLocked with no owner call, so the
    // same transition check runs here.
    if (event->type() == QEvent::EnabledChange) {
        const bool locked = IsLocked();
        if (locked != m_bLockSignalled) {
            m_bLockSignalled = locked;
            emit LockChanged(locked);
        }
    }
}

bool ToolBarFrame::IsOnvifSearchMode() const
{
    // isHidden, unlike isVisible, gives the same answer before the window is first shown; a hidden
    // selector means plain search mode whatever its index.
    return !m_pComboProtocol->isHidden() && m_pComboProtocol->currentIndex() == 1;
}

// Shows or hides every tab of the edition except Search; tabs outside the edition stay hidden
// either way.
void ToolBarFrame::UpdateProtocolButtons(bool show)
{
    for (PageKey key : EditionButtons(edition())) {
        if (key != Search)
            buttonFor(key)->setVisible(show);
    }
}

bool ToolBarFrame::IsPageButtonActive(PageKey key) const
{
    // Null for keys outside PageKey's range, which counts as not active.
    const QAbstractButton* button = buttonFor(key);
    // Hidden means hidden on purpose, not merely a window not shown yet.
    return button && !button->isHidden() && button->isChecked();
}

void ToolBarFrame::CheckConfigButton()
{
    // setChecked emits neither clicked nor buttonClicked, so no ConfigRequest goes out and
    // m_pCurrentButton keeps its old tab.
    m_pPageButtons[Config]->setChecked(true);
}

void ToolBarFrame::CheckHoverFirstItem()
{
    m_pBtnHover->setChecked(true);
    m_pBtnHover->SelectFirstItem(0);
}

void ToolBarFrame::OnAutoRefresh(bool check)
{
    // The box's own state is read instead of the argument; only edition 47 has the box, and
    // elsewhere the call does nothing.
    Q_UNUSED(check);
    if (edition() != kAutoRefreshEdition || !m_pCheckAutoRefresh)
        return;
    if (m_pCheckAutoRefresh->isChecked())
        ZNAppSetting::GetInstance()->StartAutoRefresh();
    else
        ZNAppSetting::GetInstance()->StopAutoRefresh();
}

void ToolBarFrame::ShowExtraButton()
{
    // Runs the hover button's own enter handler, with no event object, when a click has left it
    // checked.
    if (m_pBtnHover && m_pBtnHover->isChecked())
        m_pBtnHover->enterEvent(nullptr);
}

void ToolBarFrame::CheckCurrentButton(QAbstractButton* btn)
{
    if (btn == m_pBtnHover)
        return;
    // Records the last clicked tab other than the hover button, the tab CheckHoverBtnClicked
    // returns to.
    m_pCurrentButton = btn;
    m_pBtnHover->ResetHoverItems(false);
}

void ToolBarFrame::CheckHoverBtnClicked(bool clicked)
{
    // A choice in the hover strip makes the hover button the current tab.
    if (clicked) {
        m_pCurrentButton = m_pBtnHover;
        return;
    }
    // Leaving the strip without a choice returns the tab to the page shown.
    if (m_pCurrentButton != m_pBtnHover) {
        m_pCurrentButton->setChecked(true);
        m_pBtnHover->setChecked(false);
    }
}

void ToolBarFrame::customEvent(QEvent* event)
{
    const int type = event->type();
    // Retranslate refills every text and list and re-registers this receiver; other event types
    // are ignored.
    if (type == ZNAppSetting::EventLanguageChanged || type == ZNAppSetting::EventProtocolChanged)
        Retranslate();
}
