#include "LineEdit.h"

LineEdit::LineEdit(QWidget* parent, int limit)
    : QLineEdit(parent)
    , m_nLimit(limit)
{
    connect(this, &QLineEdit::textEdited, this, &LineEdit::doTextChanged);
}

LineEdit::~LineEdit() = default;

void LineEdit::doTextChanged()
{
    // One byte per character, as the devices count their fields. The
    // deletion is an edit too and comes back here, so a paste beyond the
    // limit is cut back to it character by character.
    if (text().toLatin1().size() > m_nLimit) {
        cursorBackward(false, 1);
        del();
    }
}
