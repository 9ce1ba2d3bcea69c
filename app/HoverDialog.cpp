/*
 * Builds the strip's three checkable buttons in one exclusive group, takes their texts from
 * language entries, and turns their clicks into three signals. Leaving the strip hides it and
 * reports whether any button is checked; HoverButton relays these signals. CheckedIndex and button
 * map the buttons to 0, 1 and 2.
 */
#include "HoverDialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "HoverButton.h"
#include "LanguageTable.h"

HoverDialog::HoverDialog(HoverButton* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    m_pLayout = new QHBoxLayout(this);
    m_pGroup = new QButtonGroup(this);
    // Checking one item unchecks the other two, so at most one index is ever checked.
    m_pGroup->setExclusive(true);

    // Texts are set once: the strip keeps them across language switches.
    const int textIds[3] = {83, 171, 180};
    // Pointers to the member fields let the loop fill each one in the same order as textIds.
    QPushButton** buttons[3] = {&m_pBtnFirst, &m_pBtnSecond, &m_pBtnThird};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("PageHoverTabButton"));
        button->setCheckable(true);
        // The width may vary between 85 and 110 px with the text, while the height stays fixed at
        // 38.
        button->setMinimumSize(85, 38);
        button->setMaximumSize(110, 38);
        const QString text = GetText(textIds[i]);
        button->setText(text);
        button->setToolTip(text);
        m_pGroup->addButton(button);
        *buttons[i] = button;
    }

    // The 10 px gaps keep the three buttons apart inside the 360 px strip HoverButton sets.
    m_pLayout->addWidget(m_pBtnFirst);
    m_pLayout->addSpacing(10);
    m_pLayout->addWidget(m_pBtnSecond);
    m_pLayout->addSpacing(10);
    m_pLayout->addWidget(m_pBtnThird);

    connect(m_pBtnFirst, &QPushButton::clicked, this, &HoverDialog::HoverFirstRequest);
    connect(m_pBtnSecond, &QPushButton::clicked, this, &HoverDialog::HoverSecondRequest);
    connect(m_pBtnThird, &QPushButton::clicked, this, &HoverDialog::HoverThirdRequest);
}

HoverDialog::~HoverDialog() = default;

int HoverDialog::CheckedIndex() const
{
    if (m_pBtnFirst->isChecked())
        return 0;
    if (m_pBtnSecond->isChecked())
        return 1;
    if (m_pBtnThird->isChecked())
        return 2;
    // -1 means no button is checked, for example right after ResetButtons.
    return -1;
}

QPushButton* HoverDialog::button(int index) const
{
    switch (index) {
    case 0: return m_pBtnFirst;
    case 1: return m_pBtnSecond;
    case 2: return m_pBtnThird;
    // Any other index gives null; callers must pass 0, 1 or 2.
    default: return nullptr;
    }
}

void HoverDialog::ResetButtons()
{
    // An exclusive group keeps its checked button checked; take each one out
    // to clear it.
    for (QPushButton* button : {m_pBtnFirst, m_pBtnSecond, m_pBtnThird}) {
        button->setChecked(false);
        m_pGroup->removeButton(button);
        button->setChecked(false);
        m_pGroup->addButton(button);
    }
}

void HoverDialog::enterEvent(QEvent* event)
{
    QDialog::enterEvent(event);
}

void HoverDialog::leaveEvent(QEvent* event)
{
    // The strip hides before it signals, so receivers already see it closed.
    hide();
    emit ClickedAnyBtn(CheckedIndex() >= 0);
    QDialog::leaveEvent(event);
}
