#ifndef BASEDIALOGFRAME_H
#define BASEDIALOGFRAME_H

#include <QWidget>

class QObject;

// Result of a dialog: 0 OK, -1 Cancel or closed.
typedef int ResultType;

// Base of every content shown in a BaseDialog: the content ends its dialog
// by emitting doneRequest.
class BaseDialogFrame : public QWidget
{
    Q_OBJECT
public:
    explicit BaseDialogFrame(QWidget* parent = nullptr);
    ~BaseDialogFrame() override;

public slots:
    // Ends the dialog with 0 (OK).
    void OnClickOk();

signals:
    void doneRequest(ResultType r, QObject* result);
};

#endif // BASEDIALOGFRAME_H
