#ifndef ZNMESSAGEBOX_H
#define ZNMESSAGEBOX_H

#include <QString>

#include "BaseDialogFrame.h"

class QLabel;
class QPushButton;

// The content of a message dialog: an optional icon, the message and an OK
// or OK-and-Cancel button bar. Shown inside a BaseDialog:
//
//     auto* box = new ZNMessageBox(GetText(51), this, 0, 2);
//     BaseDialog dialog(box, GetText(6), this);
//     dialog.exec();
//     delete box;
//
// Buttons: 0 OK only, 1 OK and Cancel, any other value none.
// Icons: 0 information, 1 about logo, 2 warning, any other value none.
class ZNMessageBox : public BaseDialogFrame
{
    Q_OBJECT
public:
    // Where the text comes from. A text that holds anything a device reported
    // (names, versions, addresses, replies) is DeviceText: it is always shown
    // as plain text and never opens links, also in editions whose messages
    // are rich text with external links.
    enum TextKind {
        ProgramText,
        DeviceText,
    };

    ZNMessageBox(const QString& text, QWidget* parent, int buttons, int icon,
                 TextKind kind = ProgramText);
    ~ZNMessageBox() override;

    void Retranslate();

    // Marks the text as untrusted (DeviceText) after construction.
    void SetTextKind(TextKind kind);
    TextKind textKind() const { return m_eTextKind; }

    // Builds the box and its BaseDialog, runs it and returns its answer
    // (0 OK, -1 Cancel or closed).
    static int Show(QWidget* parent, const QString& text, const QString& title,
                    int buttons = 0, int icon = 2, TextKind kind = ProgramText);

    QLabel* iconLabel() const { return m_pLabelIcon; }
    QLabel* textLabel() const { return m_pLabelText; }
    QPushButton* okButton() const { return m_pBtnOk; }
    QPushButton* cancelButton() const { return m_pBtnCancel; }
    QWidget* buttonBar() const { return m_pButtonBar; }
    QString text() const { return m_strText; }
    int buttonCode() const { return m_nButtons; }
    int iconCode() const { return m_nIcon; }

public slots:
    void OnClickCancel();

protected:
    void customEvent(QEvent* event) override;

private:
    void ApplyTextFormat();

    QLabel* m_pLabelIcon = nullptr;
    QLabel* m_pLabelText = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
    QWidget* m_pButtonBar = nullptr;
    QString m_strText;
    int m_nButtons = 0;
    int m_nIcon = 0;
    TextKind m_eTextKind = ProgramText;
};

#endif // ZNMESSAGEBOX_H
