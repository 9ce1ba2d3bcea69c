/*
 * A page button that owns a HoverDialog strip and relays the strip's three item signals and its
 * closing signal. It shows the strip when the mouse enters while the button is checked and
 * enabled, and hides it on leaving unless the cursor moved into the strip.
 */
#include "HoverButton.h"

#include <QCursor>
#include <QPushButton>

#include "HoverDialog.h"

HoverButton::HoverButton(QWidget* parent)
    : QPushButton(parent)
{
    m_pDialog = new HoverDialog(this);
    connect(m_pDialog, &HoverDialog::HoverFirstRequest, this, &HoverButton::ClickHoverFirstRequest);
    connect(m_pDialog, &HoverDialog::HoverSecondRequest, this, &HoverButton::ClickHoverSecondRequest);
    connect(m_pDialog, &HoverDialog::HoverThirdRequest, this, &HoverButton::ClickHoverThirdRequest);
    connect(m_pDialog, &HoverDialog::ClickedAnyBtn, this, &HoverButton::HoverHasClickedBtn);
}

HoverButton::~HoverButton() = default;

int HoverButton::CurrentHoverIndex() const
{
    // An unchecked or disabled button reports 0, the same value as the strip's first item.
    if (isChecked() && isEnabled())
        return m_pDialog->CheckedIndex();
    return 0;
}

void HoverButton::SelectFirstItem(int index)
{
    // Only index 0 is acted on; any other index leaves the strip as it is.
    if (isChecked() && isEnabled() && index == 0)
        m_pDialog->button(0)->setChecked(true);
}

void HoverButton::ResetHoverItems(bool keep)
{
    if (!keep)
        m_pDialog->ResetButtons();
}

void HoverButton::enterEvent(QEvent* event)
{
    if (isChecked() && isEnabled()) {
        // Centred just below the button.
        m_pDialog->setFixedSize(360, 50);
        // The x is half the button's width less half of 360. A 100 px button puts the strip's left
        // edge 130 px left of its own.
        m_pDialog->move(mapToGlobal(QPoint(width() / 2 - 180, height())));
        m_pDialog->show();
    }
    // A null event skips the base handler, so a direct call can open the strip.
    if (event)
        QPushButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    if (m_pDialog->isVisible()) {
        const QRect stripRect(m_pDialog->mapToGlobal(QPoint(0, 0)), m_pDialog->size());
        // Moving from the button into the strip keeps the strip open.
        if (!stripRect.contains(QCursor::pos())) {
            m_pDialog->hide();
            // This emits the same report the strip gives when the mouse leaves it.
            emit HoverHasClickedBtn(m_pDialog->CheckedIndex() >= 0);
        }
    }
    QPushButton::leaveEvent(event);
}
