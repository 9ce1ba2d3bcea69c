/*
 * Builds the content of a message dialog: the message label, an optional icon and an OK or
 * OK-and-Cancel bar, with each edition's look picked from a trait table keyed by the edition
 * number that ZNAppSetting reports. The constructor makes the widgets, lays them out and calls
 * Retranslate to set the texts. Show wraps the box in a BaseDialog, runs it modally and returns
 * the dialog's answer. Language and protocol broadcasts re-run Retranslate.
 */
#include "ZNMessageBox.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>

#include "BaseDialog.h"
#include "LanguageTable.h"
#include "ZNAppSetting.h"

namespace {

// What differs between the editions' message boxes, one row per trait.
enum class Trait {
    LeftAlignedText,    // text left and vertically centred, 40 px between icon and text
    LightText,          // text colour rgb(240,240,240)
    RichTextLinks,      // rich-text messages open external links
    NamedButtons,       // buttons named "MessageButton" for the style sheet
    WhiteButtonText,
};

// One trait and the editions that have it; an edition listed in no row gets the default look for
// every trait.
struct TraitRow {
    Trait trait;
    std::initializer_list<int> editions;
};

const TraitRow kTraits[] = {
    {Trait::LeftAlignedText, {27}},
    {Trait::LightText, {54}},
    {Trait::RichTextLinks, {60}},
    {Trait::NamedButtons, {46}},
    {Trait::WhiteButtonText, {8}},
};

// Finds the first row for the trait and answers true only when the company is among its editions,
// e.g. has(LightText, 54) is true, has(LightText, 27) is false; a trait without a row is false.
bool has(Trait trait, int company)
{
    for (const TraitRow& row : kTraits) {
        if (row.trait == trait)
            return std::find(row.editions.begin(), row.editions.end(), company) != row.editions.end();
    }
    return false;
}

// Indexed by the icon code 0 to 2, which the constructor range-checks before indexing.
const char* const kIcons[] = {
    ":/icons/Resource/information.png",
    ":/icons/Resource/about-logo.png",
    ":/icons/Resource/warning.png",
};

} // namespace

ZNMessageBox::ZNMessageBox(const QString& text, QWidget* parent, int buttons, int icon, TextKind kind)
    : BaseDialogFrame(parent)
    , m_strText(text)
    , m_nButtons(buttons)
    , m_nIcon(icon)
    , m_eTextKind(kind)
{
    // Read once: later edition changes do not restyle an existing box.
    const int company = ZNAppSetting::GetInstance()->GetCompany();

    m_pLabelText = new QLabel(this);
    m_pLabelText->setAlignment(has(Trait::LeftAlignedText, company) ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                                     : Qt::AlignCenter);
    m_pLabelText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (has(Trait::LightText, company))
        m_pLabelText->setStyleSheet(QStringLiteral("color:rgb(240,240,240);"));
    ApplyTextFormat();

    // Any other icon code leaves m_pLabelIcon null, so the content row holds the text only.
    if (icon >= 0 && icon <= 2) {
        m_pLabelIcon = new QLabel(this);
        m_pLabelIcon->setPixmap(QPixmap(QString::fromLatin1(kIcons[icon])));
    }

    // Any other button code creates neither the buttons nor the bar, and the box has no button of
    // its own to close it.
    if (buttons == 0 || buttons == 1) {
        m_pBtnOk = new QPushButton(this);
        m_pButtonBar = new QWidget(this);
        // Only the OK-and-Cancel bar gets the background and rounded lower corners.
        if (buttons == 1) {
            m_pBtnCancel = new QPushButton(this);
            m_pButtonBar->setStyleSheet(QStringLiteral(
                ".QWidget{background-color: #dfe4ea;border-bottom-left-radius:5px;"
                "border-bottom-right-radius:5px;}"));
        }
        // With buttons 0 m_pBtnCancel is still null and is skipped.
        for (QPushButton* button : {m_pBtnOk, m_pBtnCancel}) {
            if (!button)
                continue;
            button->setMinimumSize(80, 25);
            if (has(Trait::NamedButtons, company))
                button->setObjectName(QStringLiteral("MessageButton"));
            if (has(Trait::WhiteButtonText, company))
                button->setStyleSheet(QStringLiteral("color:white;"));
        }
    }

    setMinimumSize(250, 120);

    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(9, 9, 9, 9);
    contentRow->setSpacing(has(Trait::LeftAlignedText, company) ? 40 : 0);
    if (m_pLabelIcon)
        contentRow->addWidget(m_pLabelIcon);
    contentRow->addWidget(m_pLabelText);

    // With a bar, the content row sits above it in a vertical layout; without one, the content row
    // alone is the box's layout.
    if (m_pButtonBar) {
        auto* barLayout = new QHBoxLayout(m_pButtonBar);
        barLayout->setContentsMargins(9, 9, 9, 9);
        barLayout->setSpacing(10);
        barLayout->addStretch();
        barLayout->addWidget(m_pBtnOk);
        if (m_pBtnCancel)
            barLayout->addWidget(m_pBtnCancel);

        auto* boxLayout = new QVBoxLayout(this);
        boxLayout->setContentsMargins(1, 0, 1, 1);
        boxLayout->setSpacing(0);
        boxLayout->addLayout(contentRow);
        boxLayout->addWidget(m_pButtonBar);
    } else {
        setLayout(contentRow);
    }

    if (m_pBtnOk)
        connect(m_pBtnOk, &QPushButton::clicked, this, &ZNMessageBox::OnClickOk);
    if (m_pBtnCancel)
        connect(m_pBtnCancel, &QPushButton::clicked, this, &ZNMessageBox::OnClickCancel);
    // Sets the button texts and the message now that every widget exists.
    Retranslate();
}

ZNMessageBox::~ZNMessageBox() = default;

void ZNMessageBox::ApplyTextFormat()
{
    // Links open only for program text in an edition with RichTextLinks (60); device text never
    // gets them.
    const bool links = m_eTextKind == ProgramText
                       && has(Trait::RichTextLinks, ZNAppSetting::GetInstance()->GetCompany());
    // A device's text is shown as it stands: markup in it is neither drawn
    // nor followed.
    m_pLabelText->setTextFormat(m_eTextKind == DeviceText ? Qt::PlainText : Qt::AutoText);
    m_pLabelText->setOpenExternalLinks(links);
    // Without links the label takes no mouse or keyboard interaction, so its text cannot be
    // selected either.
    if (!links)
        m_pLabelText->setTextInteractionFlags(Qt::NoTextInteraction);
}

// Only the format changes; the text already set stays.
void ZNMessageBox::SetTextKind(TextKind kind)
{
    m_eTextKind = kind;
    ApplyTextFormat();
}

void ZNMessageBox::Retranslate()
{
    if (m_pBtnOk)
        m_pBtnOk->setText(GetText(4));
    if (m_pBtnCancel)
        m_pBtnCancel->setText(GetText(5));
    m_pLabelText->setText(m_strText);
}

// -1 is the same answer Show reports for Cancel or a closed dialog.
void ZNMessageBox::OnClickCancel()
{
    emit doneRequest(-1, nullptr);
}

// Other broadcasts, such as the auto-refresh tick, are ignored.
void ZNMessageBox::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == ZNAppSetting::EventLanguageChanged || type == ZNAppSetting::EventProtocolChanged)
        Retranslate();
}

// result starts at -1 and takes exec()'s value; the box is deleted inside the dialog's scope.
int ZNMessageBox::Show(QWidget* parent, const QString& text, const QString& title, int buttons, int icon,
                       TextKind kind)
{
    auto* box = new ZNMessageBox(text, parent, buttons, icon, kind);
    int result = -1;
    {
        BaseDialog dialog(box, title, parent);
        result = dialog.exec();
        delete box;
    }
    return result;
}
