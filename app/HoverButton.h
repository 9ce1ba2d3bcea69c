#ifndef HOVERBUTTON_H
#define HOVERBUTTON_H

#include <QPushButton>

class HoverDialog;

// A checkable page button that, while it is the checked page and the mouse is
// over it, pops up a strip of three sub-page buttons below itself.
class HoverButton : public QPushButton
{
    Q_OBJECT
public:
    explicit HoverButton(QWidget* parent = nullptr);
    ~HoverButton() override;

    // The strip's checked item when this button is checked and enabled, else 0.
    int CurrentHoverIndex() const;
    void SelectFirstItem(int index);
    void ResetHoverItems(bool keep);
    HoverDialog* hoverDialog() const { return m_pDialog; }

    // Also called with a null event to pop the strip up without a mouse.
    void enterEvent(QEvent* event) override;

signals:
    void ClickHoverFirstRequest();
    void ClickHoverSecondRequest();
    void ClickHoverThirdRequest();
    void HoverHasClickedBtn(bool anyChecked);

protected:
    void leaveEvent(QEvent* event) override;

private:
    HoverDialog* m_pDialog = nullptr;
};

#endif // HOVERBUTTON_H
