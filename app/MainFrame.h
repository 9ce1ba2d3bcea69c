#ifndef MAINFRAME_H
#define MAINFRAME_H

#include <QFrame>

// The program's one top-level window (frameless); its title bar, toolbar and
// page stack are built by the shell.
class MainFrame : public QFrame
{
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;
};

#endif // MAINFRAME_H
