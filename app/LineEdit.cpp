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
    // One byte per character, as the devices count their fields.
    if (text().toLatin1().size() > m_nLimit) {
        cursorBackward(false, 1);
        del();
    }
}
