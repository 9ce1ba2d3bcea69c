#include "TextRoom.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace TextRoom {

namespace {

int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

int widestItem(const QComboBox* combo, const QFontMetrics& metrics)
{
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(combo->itemText(i)));
    return widest;
}

// The list's current text as its tooltip, now and whenever it changes.
void showWholeTextAsToolTip(QComboBox* combo)
{
    combo->setToolTip(combo->currentText());
    static const char* const kFollowing = "dctToolTipFollowsText";
    if (combo->property(kFollowing).toBool())
        return;
    combo->setProperty(kFollowing, true);
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, &QWidget::setToolTip);
}

} // namespace

int listWidthForItems(QComboBox* combo)
{
    combo->ensurePolished();
    const int widest = widestItem(combo, QFontMetrics(combo->font()));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return widest + (option.rect.width() - field.width());
}

int neededWidth(QWidget* widget)
{
    widget->ensurePolished();
    const QFontMetrics metrics(widget->font());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text) || label->textFormat() == Qt::RichText)
            return 0;
        // Frame and contents margins stay around the text.
        const int around = label->width() - label->contentsRect().width();
        return widestLine(metrics, text) + 2 * label->margin() + around;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable() || combo->count() == 0)
            return 0;
        const int widest = widestItem(combo, metrics);
        // The style adds its padding and the arrow; a style sheet's can be
        // wider than the plain arrow room.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        const QSize styled = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                              QSize(widest, metrics.height()), combo);
        return qMax(widest + kComboArrowRoom, styled.width());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return 0;
        const bool indicator = !qobject_cast<QPushButton*>(widget);
        return widestLine(metrics, button->text()) + (indicator ? kIndicatorRoom : 2 * kButtonMargin)
            + (button->icon().isNull() ? 0 : button->iconSize().width());
    }
    return 0;
}

void growToTexts(QWidget* root)
{
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Header sections and page tabs size themselves.
        if (qobject_cast<QHeaderView*>(widget->parentWidget())
            || widget->objectName() == QLatin1String("PageTabButton"))
            continue;
        const int needed = neededWidth(widget);
        if (needed <= 0)
            continue;
        // Only a widget whose form limits its width is widened; one a layout
        // sizes freely takes its size hint.
        if (widget->maximumWidth() < needed)
            widget->setMaximumWidth(needed);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // A list keeps the form's minimum: a bar of fields, labels and a
            // long list would otherwise need more than the narrowest window
            // and its widgets would be drawn over each other. Where the
            // window is that narrow, the list's tooltip holds its whole text.
            showWholeTextAsToolTip(combo);
            continue;
        }
        if (widget->minimumWidth() > 0 && widget->minimumWidth() < needed)
            widget->setMinimumWidth(needed);
    }
}

} // namespace TextRoom
