#ifndef CUSTOMLINEEDIT_H
#define CUSTOMLINEEDIT_H

#include <QLineEdit>

// The read-only copy editor that one edition opens over a table cell; its
// context menu is the standard one with black text, whatever the style sheet
// of the table says.
class CustomLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CustomLineEdit(QWidget* parent = nullptr);
    ~CustomLineEdit() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

#endif // CUSTOMLINEEDIT_H
