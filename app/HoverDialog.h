#ifndef HOVERDIALOG_H
#define HOVERDIALOG_H

#include <QDialog>

class HoverButton;
class QButtonGroup;
class QHBoxLayout;
class QPushButton;

// The frameless strip of three sub-page buttons (configuration, streams,
// on-screen display) that pops up below the toolbar's hover button.
class HoverDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HoverDialog(HoverButton* parent);
    ~HoverDialog() override;

    // 0, 1 or 2 for the first checked button, -1 when none is checked.
    int CheckedIndex() const;
    void ResetButtons();

    QPushButton* button(int index) const;

signals:
    void HoverFirstRequest();
    void HoverSecondRequest();
    void HoverThirdRequest();
    void ClickedAnyBtn(bool anyChecked);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* m_pLayout = nullptr;
    QPushButton* m_pBtnFirst = nullptr;
    QPushButton* m_pBtnSecond = nullptr;
    QPushButton* m_pBtnThird = nullptr;
    QButtonGroup* m_pGroup = nullptr;
};

#endif // HOVERDIALOG_H
