#ifndef BASEDIALOG_H
#define BASEDIALOG_H

#include <QDialog>
#include <QPoint>
#include <QString>

#include "BaseDialogFrame.h"

class TitleBarFrame;

// The frameless modal frame of every message and small dialog: a
// dialog-mode title bar above a content widget, movable by its title.
// exec() gives 0 for OK and -1 for Cancel, the close button or Escape.
class BaseDialog : public QDialog
{
    Q_OBJECT
public:
    // The content becomes a child of the dialog's frame; the caller deletes
    // it after exec(), before the dialog goes.
    BaseDialog(QWidget* content, const QString& title, QWidget* parent = nullptr);
    ~BaseDialog() override;

    TitleBarFrame* titleBar() const { return m_pTitleBar; }
    QWidget* frameWidget() const { return m_pFrame; }
    QString title() const { return m_strTitle; }

    // A style sheet that applies declarations to the dialog itself only.
    static QString BorderStyleSheet(const QString& declarations);
    // The title bar's style sheet of an edition.
    static QString TitleStyleSheet(int edition);

public slots:
    void OnCloseReponse(int r);
    void OnDoneResponse(ResultType r, QObject* out);
    void OnTitleMoveReponse(QPoint p);
    // Escape and the window system's close give the Cancel answer (-1), never
    // the OK answer.
    void reject() override;

private:
    QWidget* m_pFrame = nullptr;
    TitleBarFrame* m_pTitleBar = nullptr;
    QWidget* m_pContent = nullptr;
    QString m_strTitle;
};

#endif // BASEDIALOG_H
