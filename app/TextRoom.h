#ifndef TEXTROOM_H
#define TEXTROOM_H

class QComboBox;
class QWidget;

// Room a language's words need. The forms give widgets the widths their
// English and Chinese texts take; a language with longer natural words gets
// a wider widget rather than a cut or abbreviated text.
namespace TextRoom {

// Room a push button keeps around its text (frame and padding), a check box
// or radio button for its indicator, a list for its arrow.
constexpr int kButtonMargin = 8;
constexpr int kIndicatorRoom = 20;
constexpr int kComboArrowRoom = 24;
// Room a page tab keeps free on each side of its text (the tab image's edge).
constexpr int kTabMargin = 8;

// The width widget needs to show its text whole: a push button, check box,
// radio button, label (one line per line break; 0 for rich or wrapped text)
// or non-editable list (its longest item). 0 for anything else.
int neededWidth(QWidget* widget);

// The width a list needs for its longest item in the text field its style
// sheet (padding, border, arrow) leaves beside the arrow: the item is drawn
// in that field, clipped to it.
int listWidthForItems(QComboBox* combo);

// Raises the width limits of every such widget under root (not root itself)
// whose limits are too narrow for its text, so its layout gives it the room.
void growToTexts(QWidget* root);

} // namespace TextRoom

#endif // TEXTROOM_H
