/*
 * Makes the window frameless, keeps system-menu, minimise and maximise hints and sets a minimum
 * size.
 */
#include "MainFrame.h"

MainFrame::MainFrame(QWidget* parent)
    : QFrame(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(1048, 636);
}

MainFrame::~MainFrame() = default;
