/*
 * Replaces the line edit's context menu with the standard one, drawn with black text at the
 * event's screen position.
 */
#include "CustomLineEdit.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScopedPointer>

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

CustomLineEdit::~CustomLineEdit() = default;

void CustomLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The scoped pointer deletes the menu when this method returns, after exec has closed it.
    QScopedPointer<QMenu> menu(createStandardContextMenu());
    menu->setStyleSheet(QStringLiteral("QMenu {color: #000000;}"));
    menu->exec(event->globalPos());
}
