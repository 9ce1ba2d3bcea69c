// Every toolbar page button and every column title of the search page, in
// edition 0 in English and Chinese and in every edition's first language,
// fits the width its widget has; so do the labels, buttons and lists of the
// pages each edition shows and of the restore selection dialog; and the
// language menu names every language with
// glyphs the installed fonts really have (CJK texts need fonts-noto-cjk).
// Measured with the program's font (AppFont, Open Sans from the resources
// where Arial is missing) and the program's style sheet, as the program
// starts.
// The device tables' status columns show every ending of a batch whole,
// and their MAC columns "not a MAC address", in every edition's languages;
// a batch on the fleet brings its status column into view.
// Every edition's texts also stand out from what they are drawn on: the
// main window's pages, the toolbar, the device table's rows and the message
// boxes are rendered with the edition's style sheet, and each text's
// strongest ink is compared with the colour around it (WCAG 2 contrast).

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QRawFont>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTextStream>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "../common/FaultTable.h"
#include "../common/TestConfig.h"
#include "../table/TableTestSupport.h"
#include "AppFont.h"
#include "AppStyleSheet.h"
#include "AutoUpgrade.h"
#include "BaseDialog.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "CheckBoxHeaderView.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "Default.h"
#include "DefaultSelection.h"
#include "DeveloperPage.h"
#include "DeviceColumns.h"
#include "DeviceConfig.h"
#include "DeviceInfoFrame.h"
#include "DeviceInfoMng.h"
#include "ExportExcel.h"
#include "ExtranetsearchFrame.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "LoginFrame.h"
#include "MacAddress.h"
#include "MainFrame.h"
#include "NetworkChange.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "TableViewSortProxy.h"
#include "TextColumnFit.h"
#include "TitleBarFrame.h"
#include "ToolBarFrame.h"
#include "UpgradeFrame.h"
#include "ZNAppSetting.h"
#include "ZNMessageBox.h"

namespace {

// Pages and windows stay registered with the settings for the program's
// life; a check that builds them drops the ones it added when it ends.
class NewReceiversDropped
{
public:
    NewReceiversDropped() : m_before(ZNAppSetting::GetInstance()->Receivers()) {}
    ~NewReceiversDropped()
    {
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        for (QObject* receiver : settings->Receivers()) {
            if (!m_before.contains(receiver))
                settings->UnregisterReceiver(receiver);
        }
    }
    NewReceiversDropped(const NewReceiversDropped&) = delete;
    NewReceiversDropped& operator=(const NewReceiversDropped&) = delete;

private:
    const QVector<QObject*> m_before;
};

// The closing flag that an earlier main window's end set is cleared, so the
// next main window starts as in a fresh run.
void clearClosingFlag()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
}

// Room a page tab keeps free on each side of its text: the tab image's
// rounded edge.
constexpr int kTabTextMargin = 8;
// The check-all box in front of the first column's title: 12 px box, 5 px gap.
constexpr int kCheckBoxRoom = 17;
// Room a push button keeps around its text (frame and padding), a check box
// or radio button for its indicator and gap, a list for its arrow.
constexpr int kButtonTextMargin = 8;
constexpr int kIndicatorRoom = 20;
constexpr int kComboArrowRoom = 24;
// The page area of the program's window as it opens on a 1600 x 1000
// screen (the screen scripts/run.sh gives it), under the title bar and the
// toolbar: the whole screen, except in editions 20 and 40, which open at
// the window's minimum size. A window dragged down to that size in another
// edition squeezes some labels of the busier pages (activation, streams)
// to the minimum widths their forms give them.
QSize pageArea(int company)
{
    return company == 20 || company == 40 ? QSize(1030, 480) : QSize(1580, 780);
}

using Key = ToolBarFrame::PageKey;

// The widest line of a text.
int textWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Characters of text that no installed font draws: the text is laid out
// with font fallback, as a widget draws it, and a glyph index 0 is the
// missing-glyph box.
QString missingGlyphs(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (run.glyphIndexes().contains(0))
            return text;
    }
    return QString();
}

// The file names config.xml lists beside the test, in order.
QStringList shippedLanguageFiles()
{
    QStringList names;
    QFile config(QCoreApplication::applicationDirPath() + QStringLiteral("/config.xml"));
    if (!config.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader reader(&config);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.attributes().hasAttribute(QLatin1String("name")))
            names << reader.attributes().value(QLatin1String("name")).toString();
    }
    return names;
}

// The width a list needs to show its longest item (*longest) whole: the
// item beside the arrow (the style's and its sheet's padding and arrow, at
// least the plain arrow room). *fieldShort: by how much the text field that
// the list draws its item in, clipped to it, is narrower than the longest
// item (0 or less: none is cut).
int listWidthNeeded(QComboBox* combo, QString* longest, int* fieldShort = nullptr)
{
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        const int width = metrics.horizontalAdvance(combo->itemText(i));
        if (width >= widest) {
            widest = width;
            if (longest)
                *longest = combo->itemText(i);
        }
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    const int styled =
        combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), combo).width();
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    if (fieldShort)
        *fieldShort = widest - field.width();
    return qMax(widest + kComboArrowRoom, styled);
}

// Widgets whose text does not fit the width they were given.
void findClipped(QWidget* root, const QString& where, QStringList* clipped)
{
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root) || qobject_cast<QHeaderView*>(widget->parentWidget()))
            continue;
        const QFontMetrics metrics(widget->font());
        QString text;
        int needed = 0;
        int room = widget->contentsRect().width();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (label->wordWrap() || text.contains(QLatin1Char(0x3c)))
                continue;
            needed = textWidth(metrics, text) + 2 * label->margin();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->isEditable())
                continue;
            int fieldShort = 0;
            needed = listWidthNeeded(combo, &text, &fieldShort);
            room = widget->width();
            // A list whose text field cuts an item is too narrow, whatever
            // its tooltip holds: an item not chosen has no tooltip.
            if (fieldShort > 0) {
                needed = qMax(needed, room + fieldShort);
            } else if (needed > room && !combo->currentText().isEmpty()
                       && combo->toolTip() == combo->currentText()) {
                // A list that cannot grow in the narrowest window (its bar
                // would overlap) shows its whole current text as its tooltip
                // there.
                qInfo("%s: \"%s\" needs %d px of %d (%s), whole in its tooltip", qPrintable(where),
                      qPrintable(text), needed, room, qPrintable(combo->objectName()));
                continue;
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            // A table's column titles, each in the width its section is drawn
            // with (the header's own measure: title, font and padding of the
            // style sheet, and the check-all box in front of its column).
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            auto* boxes = qobject_cast<CheckBoxHeaderView*>(header);
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
                const int titleNeeds = header->sectionSizeHint(column)
                                       + (boxes && column == boxes->checkColumn() ? kCheckBoxRoom : 0);
                if (title.isEmpty() || titleNeeds <= header->sectionSize(column))
                    continue;
                *clipped << QStringLiteral("%1: column title \"%2\" needs %3 px of %4 (column %5)")
                                .arg(where, title)
                                .arg(titleNeeds)
                                .arg(header->sectionSize(column))
                                .arg(column);
            }
            continue;
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            const bool indicator = !qobject_cast<QPushButton*>(widget);
            needed = textWidth(metrics, text) + (indicator ? kIndicatorRoom : 2 * kButtonTextMargin)
                     + (button->icon().isNull() ? 0 : button->iconSize().width());
            room = widget->width();
        } else {
            continue;
        }
        if (text.isEmpty() || needed <= room)
            continue;
        *clipped << QStringLiteral("%1: \"%2\" needs %3 px of %4 (%5)")
                        .arg(where, text)
                        .arg(needed)
                        .arg(room)
                        .arg(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName());
    }
}

// The lists under root that are too narrow for an item in the layout they
// were given and do not hold their whole current text in their tooltip.
void findClippedLists(QWidget* root, const QString& where, QStringList* clipped)
{
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(root) || combo->isEditable())
            continue;
        const int needed = listWidthNeeded(combo, nullptr);
        if (needed <= combo->width())
            continue;
        if (!combo->currentText().isEmpty() && combo->toolTip() == combo->currentText()) {
            qInfo("%s: \"%s\" needs %d px of %d (%s), whole in its tooltip", qPrintable(where),
                  qPrintable(combo->currentText()), needed, combo->width(), qPrintable(combo->objectName()));
            continue;
        }
        *clipped << QStringLiteral("%1: \"%2\" needs %3 px of %4 (%5), tooltip \"%6\"")
                        .arg(where, combo->currentText())
                        .arg(needed)
                        .arg(combo->width())
                        .arg(combo->objectName(), combo->toolTip());
    }
}

// The page area of the narrowest window the program allows (960 x 600 on
// the 1600 x 1000 screen), under the title bar and the toolbar.
constexpr QSize kNarrowestPageArea(940, 400);

// The page a toolbar key opens (the hover button opens three).
QList<std::function<QWidget*()>> pagesOf(Key key)
{
    switch (key) {
    case Key::Search: return {[] { return new SearchFrame; }};
    case Key::Upgrade: return {[] { return new UpgradeFrame; }};
    case Key::Config: return {[] { return new LoginFrame; }};
    case Key::DeviceInfo: return {[] { return new DeviceInfoFrame; }};
    case Key::ImportExport: return {[] { return new ImportExportFrame; }};
    case Key::ChangePassword: return {[] { return new ChangePassword; }};
    case Key::ExportExcel: return {[] { return new ExportExcel; }};
    case Key::ExtranetSearch: return {[] { return new ExtranetsearchFrame; }};
    case Key::StreamConfig: return {[] { return new StreamConfigFrame; }};
    case Key::OSDConfig: return {[] { return new OSDConfig; }};
    case Key::RecoveryDevice: return {[] { return new RecoveryDevice; }};
    case Key::InitialDevice: return {[] { return new InitialDevice; }};
    case Key::RebootDevice: return {[] { return new RebootDevice; }};
    case Key::ChangeDevice: return {[] { return new ChangeDevice; }};
    case Key::DeveloperPage: return {[] { return new DeveloperPage; }};
    case Key::AutoUpgradePage: return {[] { return new AutoUpgrade; }};
    case Key::Hover:
        return {[] { return new LoginFrame; }, [] { return new StreamConfigFrame; }, [] { return new OSDConfig; }};
    default: return {};
    }
}

// Every page the edition's toolbar offers, shown alone in an area of the
// given size; check(page) looks at it before the next one is built.
void forEachPageShownIn(int company, QSize area, const std::function<void(QWidget*)>& check)
{
    for (Key key : ToolBarFrame::EditionButtons(company)) {
        for (const auto& make : pagesOf(key)) {
            const NewReceiversDropped dropped;
            QWidget holder;
            auto* layout = new QVBoxLayout(&holder);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* page = make();
            layout->addWidget(page);
            holder.resize(area);
            holder.show();
            QCoreApplication::processEvents();
            check(page);
        }
    }
}

// WCAG 2 relative luminance of an sRGB colour.
double luminance(QRgb colour)
{
    // The linear value of each of the 256 channel values, worked out once:
    // every pixel of every edition's shots is weighed with them.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> values{};
        for (int value = 0; value < 256; ++value) {
            const double c = value / 255.0;
            values[size_t(value)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return 0.2126 * linear[size_t(qRed(colour))] + 0.7152 * linear[size_t(qGreen(colour))]
        + 0.0722 * linear[size_t(qBlue(colour))];
}

// WCAG 2 contrast ratio of two colours, 1 to 21.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Contrast that body text needs (WCAG 2, level AA).
constexpr double kMinContrast = 4.5;
// Contrast below which no text is readable enough, whatever the design.
constexpr double kLeastContrast = 3.0;

QString rgbText(QRgb colour)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// A text as drawn: its strongest ink and the colour around it, both read
// from a rendering of the window.
struct DrawnText
{
    QString where;
    QRgb ink;
    QRgb background;
};

// How many pixels have each colour (opaque), listed in ascending order of
// colour: where two colours cover as much, the lower one comes first. A
// shot has many pixels but few colours, and neighbours mostly share theirs.
class ColourTally
{
public:
    void add(QRgb pixel)
    {
        pixel |= 0xff000000u;
        if (m_last >= m_counts.size() || m_counts[m_last].first != pixel) {
            m_last = 0;
            while (m_last < m_counts.size() && m_counts[m_last].first != pixel)
                ++m_last;
            if (m_last == m_counts.size())
                m_counts.emplace_back(pixel, 0);
        }
        ++m_counts[m_last].second;
    }
    std::vector<std::pair<QRgb, int>> counts() const
    {
        std::vector<std::pair<QRgb, int>> sorted = m_counts;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::vector<std::pair<QRgb, int>> m_counts;
    size_t m_last = 0;
};

// The colours of an area of an image, counted.
std::vector<std::pair<QRgb, int>> colourCounts(const QImage& image, QRect area)
{
    area &= image.rect();
    ColourTally tally;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            tally.add(image.pixel(x, y));
    }
    return tally.counts();
}

// Reads the text drawn in an area of a rendering: the colour that covers
// most of the area is what the text is drawn on. False for an empty area.
bool readText(const QImage& shot, QRect area, const QString& where, DrawnText* out)
{
    area &= shot.rect();
    if (area.width() < 2 || area.height() < 2)
        return false;
    const std::vector<std::pair<QRgb, int>> counts = colourCounts(shot, area);
    QRgb background = 0;
    int most = -1;
    for (const auto& entry : counts) {
        if (entry.second > most) {
            most = entry.second;
            background = entry.first;
        }
    }
    // The glyphs' cores are the pixels that differ most from it; their
    // antialiased edges only lie between the two.
    QRgb ink = background;
    for (const auto& entry : counts) {
        if (contrast(entry.first, background) > contrast(ink, background))
            ink = entry.first;
    }
    *out = {where, ink, background};
    return true;
}

// The area of a widget, in the coordinates of the window it is part of.
QRect inWindow(QWidget* widget, const QRect& rect, QWidget* window)
{
    return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
}

// Where a push button draws its text: inside its frame and padding (a
// toolbar tab keeps its lower part for the pointer under the chosen tab).
QRect buttonTextArea(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return (contents.isValid() ? contents : button->rect()).adjusted(2, 2, -2, -2) & button->rect();
}

// Every text the widgets under root draw: labels, check box and radio
// button texts, group box titles, the text of line edits and lists, push
// buttons in whatever state they are (the toolbar's and the panel's page
// buttons, disabled ones) and the column titles of the tables.
void readTexts(QWidget* root, QWidget* window, const QImage& shot, QList<DrawnText>* texts)
{
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->width() <= 0)
            continue;
        QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        DrawnText text;
        QRect area;
        QString content;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            content = label->text();
            area = label->contentsRect();
        } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            auto* button = static_cast<QAbstractButton*>(widget);
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            content = button->text();
            area = button->style()->subElementRect(qobject_cast<QCheckBox*>(widget) ? QStyle::SE_CheckBoxContents
                                                                                  : QStyle::SE_RadioButtonContents,
                                                   &option, button);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.lineWidth = 1;
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            content = group->title();
            area = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            content = edit->text();
            area = edit->rect().adjusted(3, 3, -3, -3);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->isEditable())
                continue;  // its line edit is read
            content = combo->currentText();
            area = combo->rect().adjusted(3, 3, -kComboArrowRoom, -3);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            content = button->text();
            if (!button->icon().isNull())
                continue;
            area = buttonTextArea(button);
            if (!button->isEnabled())
                name += QStringLiteral(" (disabled)");
            else if (button->isChecked())
                name += QStringLiteral(" (chosen)");
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            auto* boxes = qobject_cast<CheckBoxHeaderView*>(header);
            QWidget* port = header->viewport();
            for (int column = 0; column < header->count(); ++column) {
                const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
                if (header->isSectionHidden(column) || title.trimmed().isEmpty())
                    continue;
                QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                              port->height());
                if (boxes && column == boxes->checkColumn())
                    section.setLeft(section.left() + kCheckBoxRoom + 4);
                // A title scrolled (partly) out of sight is not drawn whole there.
                section = section.adjusted(2, 2, -2, -2);
                if (!port->rect().contains(section))
                    continue;
                if (readText(shot, inWindow(port, section, window),
                             QStringLiteral("%1 column title \"%2\"").arg(name, title), &text))
                    *texts << text;
            }
            continue;
        } else {
            continue;
        }
        if (content.trimmed().isEmpty())
            continue;
        if (readText(shot, inWindow(widget, area, window), QStringLiteral("%1 \"%2\"").arg(name, content), &text))
            *texts << text;
    }
}

// The mouse as the user moves it: every move and press goes through the
// window, so Qt tells the widget under the pointer that it is hovered and
// pressed, as it does for the real pointer.
class Pointer
{
public:
    explicit Pointer(QWidget* window)
        : m_window(window)
    {
    }
    ~Pointer()
    {
        if (m_pressed)
            leave(m_pressed);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // Over the middle of target.
    void hover(QWidget* target)
    {
        // Qt sends the Enter when the pointer comes from another widget: a
        // first move elsewhere gives it one (two moves, so that at least one
        // of them goes somewhere new).
        const QPoint away = awayFrom(target);
        move(away);
        move(away + QPoint(1, 0));
        move(centreOf(target));
    }
    // Held down on target.
    void press(QWidget* target)
    {
        hover(target);
        m_focusBefore = QApplication::focusWidget();
        QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
        QCoreApplication::processEvents();
        m_pressed = target;
    }
    // Off target; a button held down is let go out there, so nothing is
    // clicked.
    void leave(QWidget* target)
    {
        const QPoint away = awayFrom(target);
        move(away);
        if (m_pressed) {
            QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, away);
            QCoreApplication::processEvents();
            m_pressed = nullptr;
            // The press took the keyboard focus: it goes back where it was,
            // or a later lock of the pressed button would pass it on to an
            // edit, which then shows its text selected.
            if (m_focusBefore)
                m_focusBefore->setFocus(Qt::OtherFocusReason);
            else if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
        }
    }

private:
    QPoint centreOf(QWidget* target) const { return target->mapTo(m_window, target->rect().center()); }
    QPoint awayFrom(QWidget* target) const
    {
        const QRect place(target->mapTo(m_window, QPoint(0, 0)), target->size());
        const QPoint corner(1, 1);
        return place.contains(corner) ? QPoint(m_window->width() - 2, m_window->height() - 2) : corner;
    }
    void move(QPoint position)
    {
        QTest::mouseMove(m_window->windowHandle(), position);
        QCoreApplication::processEvents();
    }

    QWidget* m_window;
    QWidget* m_pressed = nullptr;
    QPointer<QWidget> m_focusBefore;
};

// A widget as the window draws it now.
QImage shotOf(QWidget* widget, QWidget* window)
{
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

// A mark or an edge that tells a state (ticked, chosen, where a box is), as
// drawn: its colour and the colour it must stand out from.
struct DrawnMark
{
    QString where;
    QRgb ink;
    QRgb background;
    double ratio;
};

// A mark counts as strong as its kMarkPixels-th strongest pixel: a stray
// pixel of an outline is no mark.
constexpr int kMarkPixels = 4;

struct PixelPair
{
    QRgb ink;
    QRgb background;
};

// The kMarkPixels-th strongest of the pairs (the weakest when there are
// fewer); false when there are none.
bool strongestMark(const QVector<PixelPair>& pairs, const QString& where, DrawnMark* out)
{
    if (pairs.isEmpty())
        return false;
    // Each pair's ratio once, then only as much order as the pick needs.
    std::vector<std::pair<double, int>> ratios;
    ratios.reserve(size_t(pairs.size()));
    for (int i = 0; i < pairs.size(); ++i)
        ratios.emplace_back(contrast(pairs.at(i).ink, pairs.at(i).background), i);
    const auto nth = ratios.begin() + (qMin(kMarkPixels, int(ratios.size())) - 1);
    std::nth_element(ratios.begin(), nth, ratios.end(), std::greater<std::pair<double, int>>());
    const PixelPair& pair = pairs.at(nth->second);
    *out = {where, pair.ink, pair.background, nth->first};
    return true;
}

// The box or circle of a check box or radio button, in its own coordinates.
QRect indicatorOf(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
    return button->style()->subElementRect(box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                           &option, button);
}

// Where the indicator is, against what lies around it: the colour that
// covers most of a 2 px ring around it, and the indicator's pixels.
bool readEdge(const QImage& shot, QRect indicator, const QString& where, DrawnMark* out)
{
    const QRect ring = indicator.adjusted(-2, -2, 2, 2) & shot.rect();
    ColourTally tally;
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        for (int x = ring.left(); x <= ring.right(); ++x) {
            if (!indicator.contains(x, y))
                tally.add(shot.pixel(x, y));
        }
    }
    const std::vector<std::pair<QRgb, int>> counts = tally.counts();
    if (counts.empty())
        return false;
    const auto around = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    QVector<PixelPair> pairs;
    const QRect inside = indicator & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            pairs.append({shot.pixel(x, y) | 0xff000000u, around->first});
    }
    return strongestMark(pairs, where, out);
}

// The tick or dot: what the indicator shows checked against what it shows
// unchecked, pixel by pixel.
bool readTick(const QImage& unchecked, const QImage& checked, QRect indicator, const QString& where,
              DrawnMark* out)
{
    QVector<PixelPair> pairs;
    const QRect inside = indicator & unchecked.rect() & checked.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            pairs.append({checked.pixel(x, y) | 0xff000000u, unchecked.pixel(x, y) | 0xff000000u});
    }
    return strongestMark(pairs, where, out);
}

// Ticks or clears a check box or radio button for a look only: no signal,
// and its radio partners keep their state.
void setCheckedQuietly(QAbstractButton* button, bool checked)
{
    const QSignalBlocker blocker(button);
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

// The states a control is read in: as it stands, under the pointer and held
// down; a disabled control only as it stands.
enum class ControlState { AsItStands, Hovered, Pressed };

QString stateName(ControlState state, QWidget* widget)
{
    switch (state) {
    case ControlState::Hovered: return QStringLiteral(" (hovered)");
    case ControlState::Pressed: return QStringLiteral(" (pressed)");
    default: return widget->isEnabled() ? QString() : QStringLiteral(" (disabled)");
    }
}

// Every push button, check box and radio button under root, read in each
// state the user can put it in: push button texts under the pointer and held
// down; check boxes and radio buttons unchecked and checked, where their box
// or circle stands out from what is around it, their tick or dot from the
// unchecked look, and their text under the pointer and held down.
void readControls(QWidget* root, QWidget* window, QList<DrawnText>* texts, QList<DrawnMark>* marks)
{
    Pointer pointer(window);
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        // Only what the window shows whole (a page's lowest buttons can lie
        // below a small window's edge).
        if (!button->isVisibleTo(window) || button->width() <= 0
            || !window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
            continue;
        const QString name = button->objectName().isEmpty() ? QString::fromLatin1(button->metaObject()->className())
                                                            : button->objectName();
        auto* push = qobject_cast<QPushButton*>(button);
        const bool choice = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        if (!choice && (!push || !push->icon().isNull() || push->text().trimmed().isEmpty()))
            continue;
        const QList<ControlState> states = button->isEnabled()
            ? QList<ControlState>{ControlState::AsItStands, ControlState::Hovered, ControlState::Pressed}
            : QList<ControlState>{ControlState::AsItStands};
        for (ControlState state : states) {
            if (push && state == ControlState::AsItStands)
                continue;  // readTexts reads it as it stands
            if (state == ControlState::Hovered)
                pointer.hover(button);
            else if (state == ControlState::Pressed)
                pointer.press(button);
            const QString where = QStringLiteral("%1 \"%2\"%3").arg(name, button->text(), stateName(state, button));
            DrawnText text;
            if (push) {
                if (readText(shotOf(button, window), buttonTextArea(push), where, &text))
                    *texts << text;
            } else {
                const bool wasChecked = button->isChecked();
                setCheckedQuietly(button, false);
                const QImage unchecked = shotOf(button, window);
                setCheckedQuietly(button, true);
                const QImage checked = shotOf(button, window);
                setCheckedQuietly(button, wasChecked);
                const QRect indicator = indicatorOf(button);
                DrawnMark mark;
                if (readEdge(unchecked, indicator, where + QStringLiteral(" box, unchecked"), &mark))
                    *marks << mark;
                if (readEdge(checked, indicator, where + QStringLiteral(" box, checked"), &mark))
                    *marks << mark;
                if (readTick(unchecked, checked, indicator, where + QStringLiteral(" tick or dot"), &mark))
                    *marks << mark;
                if (state != ControlState::AsItStands) {
                    QStyleOptionButton option;
                    option.initFrom(button);
                    option.text = button->text();
                    const QRect area = button->style()->subElementRect(
                        qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                         : QStyle::SE_RadioButtonContents,
                        &option, button);
                    if (!button->text().trimmed().isEmpty()
                        && readText(wasChecked ? checked : unchecked, area, where, &text))
                        *texts << text;
                }
            }
            if (state != ControlState::AsItStands)
                pointer.leave(button);
        }
    }
}

// The colour that covers most of an image.
QRgb mostCommonColour(const QImage& image)
{
    const std::vector<std::pair<QRgb, int>> counts = colourCounts(image, image.rect());
    QRgb colour = 0;
    int most = -1;
    for (const auto& entry : counts) {
        if (entry.second > most) {
            most = entry.second;
            colour = entry.first;
        }
    }
    return colour;
}

// Pairs of text and background colour that are both the editions' own
// design and stay below the bar: kept as designed and listed here, so that
// every other text is held to it. No text, listed or not, may stand out by
// less than kLeastContrast.
struct GivenPair
{
    int company;
    QRgb ink;
    QRgb background;
};

// The shared sheet's light surfaces: the page, the table rows and edits,
// the hovered row of most editions.
constexpr QRgb kPage = 0xffe8ebeeu;
constexpr QRgb kRows = 0xfff3f4f5u;
constexpr QRgb kHover = 0xfffffffeu;

const GivenPair kGivenPairs[] = {
    // The shared sheet's white on blue of the push buttons, the chosen page
    // button of the panel and the chosen toolbar tab, 3.9:1, and on the
    // grey-blue of the table headers and the other tabs, 4.1:1: in every
    // edition (-1).
    {-1, qRgb(255, 255, 255), qRgb(46, 136, 196)},
    {-1, qRgb(255, 255, 255), qRgb(113, 126, 150)},
    // The hovered table row's grey under the address column's blue, 4.37:1.
    {34, qRgb(0, 82, 198), qRgb(205, 205, 205)},
    {53, qRgb(0, 82, 198), qRgb(205, 205, 205)},
    // The hovered table row's grey under the edition's light text, 4.47:1.
    {54, qRgb(240, 240, 240), qRgb(109, 110, 113)},
    // Brand colours of labels and of the address column on the light
    // surfaces, the orange, cyan and grey darkened to stand out by 3:1 or
    // more: orange 3.6 to 4.3:1, cyan 3.5 to 3.9:1, grey 3.7 to 4.1:1, red
    // 3.9 to 4.4:1; and white on the brand colours of the restore
    // selection's buttons, 3:1.
    {45, qRgb(198, 90, 36), kRows},
    {45, qRgb(198, 90, 36), kHover},
    {57, qRgb(118, 118, 118), kPage},
    {57, qRgb(118, 118, 118), kRows},
    {57, qRgb(118, 118, 118), qRgb(229, 232, 235)},
    {57, qRgb(8, 140, 176), kRows},
    {57, qRgb(8, 140, 176), kHover},
    {57, qRgb(255, 255, 255), qRgb(12, 160, 199)},
    {58, qRgb(222, 31, 38), kPage},
    {58, qRgb(222, 31, 38), kRows},
    {58, qRgb(200, 84, 18), kPage},
    {59, qRgb(200, 84, 18), kPage},
    {59, qRgb(200, 84, 18), kRows},
    {59, qRgb(200, 84, 18), qRgb(229, 232, 235)},
    {59, qRgb(200, 84, 18), qRgb(251, 251, 194)},
    {59, qRgb(222, 31, 38), kPage},
    {59, qRgb(255, 255, 255), qRgb(243, 108, 33)},
};

bool isGivenPair(int company, const DrawnText& text)
{
    auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 6 && qAbs(qGreen(a) - qGreen(b)) <= 6 && qAbs(qBlue(a) - qBlue(b)) <= 6;
    };
    for (const GivenPair& pair : kGivenPairs) {
        if ((pair.company == company || pair.company == -1) && near(pair.ink, text.ink)
            && near(pair.background, text.background))
            return true;
    }
    return false;
}

// The stack page(s) of the main window a toolbar key shows.
QList<int> stackPagesOf(Key key)
{
    switch (key) {
    case Key::Search: return {MainFrame::PageSearch};
    case Key::Upgrade: return {MainFrame::PageUpgrade};
    case Key::Config: return {MainFrame::PageLogin};
    case Key::DeviceInfo: return {MainFrame::PageDeviceInfo};
    case Key::ImportExport: return {MainFrame::PageImportExport};
    case Key::ChangePassword: return {MainFrame::PageChangePassword};
    case Key::ExportExcel: return {MainFrame::PageExportExcel};
    case Key::ExtranetSearch: return {MainFrame::PageExtranetSearch};
    case Key::StreamConfig: return {MainFrame::PageStreamConfig};
    case Key::OSDConfig: return {MainFrame::PageOSDConfig};
    case Key::RecoveryDevice: return {MainFrame::PageRecoveryDevice};
    case Key::InitialDevice: return {MainFrame::PageInitialDevice};
    case Key::RebootDevice: return {MainFrame::PageRebootDevice};
    case Key::ChangeDevice: return {MainFrame::PageChangeDevice};
    case Key::DeveloperPage: return {MainFrame::PageDeveloper};
    case Key::AutoUpgradePage: return {MainFrame::PageAutoUpgrade};
    case Key::Hover: return {MainFrame::PageLogin, MainFrame::PageStreamConfig, MainFrame::PageOSDConfig};
    default: return {};
    }
}

// The endings of a batch whose text the status column shows: how a login did
// not come about, a reply that cannot be read, and doubts of the gate, whose
// text names what the lists hold (its note).
struct Ending
{
    int code;
    QString note;
};

QList<Ending> batchEndings()
{
    return {
        {DevStatusWaiting, QString()},
        {DevStatusLoginRefused, QString()},
        {DevStatusNoAnswer, QString()},
        {DevStatusDeviceClosed, QString()},
        {DevStatusKeyMismatch, QString()},
        {DevStatusReplyUnreadable, QString()},
        {DevStatusOtherMacAtAddress, DeviceInfo::addressListNote({canonicalMac(QStringLiteral("02:4B:F1:16:00:0F"))})},
        {DevStatusMacHeardAtSeveralAddresses,
         DeviceInfo::addressListNote({QStringLiteral("192.168.100.200"), QStringLiteral("192.168.100.201")})},
    };
}

// Whether a cell of the view shows its text whole: the text's widest line,
// in the cell's font, and the margins the style keeps on both sides of a
// cell's text, within the column's width. Empty when it does; what is cut
// otherwise.
QString cutCell(QTableView* view, const QModelIndex& index, const QString& where)
{
    const QString content = index.data().toString();
    if (content.isEmpty() || view->isColumnHidden(index.column()))
        return QString();
    QFont font = view->font();
    const QVariant own = index.data(Qt::FontRole);
    if (own.canConvert<QFont>())
        font = qvariant_cast<QFont>(own).resolve(font);
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : content.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int needed = int(std::ceil(widest)) + 2 * margin;
    if (needed <= view->columnWidth(index.column()))
        return QString();
    return QStringLiteral("%1: \"%2\" needs %3 px of the %4 px of column %5")
        .arg(where, content)
        .arg(needed)
        .arg(view->columnWidth(index.column()))
        .arg(index.column());
}

// Whether the page sets the column's width: a hidden column has none, and
// the stretched last column takes the table's room.
bool pageSetsWidth(QTableView* view, int column)
{
    QHeaderView* header = view->horizontalHeader();
    if (header->isSectionHidden(column))
        return false;
    if (!header->stretchLastSection())
        return true;
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return header->logicalIndex(visual) != column;
    }
    return true;
}

// Whether the whole column lies within the table's visible width.
bool columnInView(QTableView* view, int column)
{
    const int left = view->columnViewportPosition(column);
    return left >= 0 && left + view->columnWidth(column) <= view->viewport()->width();
}

// The proxy row of a device in a page's table.
QModelIndex cellOf(QTableView* view, CheckBoxTableModel* model, const DeviceInfo* device, int column)
{
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    const QModelIndex source = model->index(model->rowOf(device), column);
    return proxy ? proxy->mapFromSource(source) : source;
}

// Devices a check made, deleted when it ends.
struct OwnedDevices
{
    QList<DeviceInfo*> list;
    ~OwnedDevices() { qDeleteAll(list); }
};

// The rows of the status check, which the caller deletes: one for each
// ending of a batch (activated: no, the activation page lists only those),
// and last one whose MAC field holds a MAC with a word after it.
QList<DeviceInfo*> endingRows(int endings)
{
    QList<DeviceInfo*> devices;
    for (int i = 0; i <= endings; ++i) {
        DeviceFields fields;
        fields.ip = "10.0.0." + QByteArray::number(10 + i);
        fields.activated = false;
        fields.mac = i == endings ? QByteArray("00:11:22:33:44:66 x") : "00:11:22:33:44:" + QByteArray::number(10 + i);
        devices << makeDevice(fields);
    }
    return devices;
}

// A page's device table with a status column, its rows being the given
// devices: once their statuses change to the endings of a batch, the
// status column shows each whole and lies in view, the row whose MAC field
// names no MAC shows "not a MAC address" whole, and the columns whose widths
// the page sets keep them. False for a page without such a table.
bool readStatusColumn(QWidget* widget, const QList<DeviceInfo*>& devices, const QList<Ending>& endings,
                      QStringList* problems)
{
    auto* page = qobject_cast<DevicePageFrame*>(widget);
    CheckBoxTableModel* model = page ? page->tableModel() : nullptr;
    CheckBoxTableView* view = page ? page->tableView() : nullptr;
    const int statusColumn = model ? model->columnTitles().indexOf(44) : -1;
    if (!view || statusColumn < 0)
        return false;
    const QString where = QString::fromLatin1(page->metaObject()->className());
    int macColumn = model->columnTitles().indexOf(39);
    if (macColumn < 0)
        macColumn = model->columnTitles().indexOf(190);
    // The rows come without a status, as after a search.
    for (DeviceInfo* device : devices) {
        for (int kind = 0; kind <= StatusSlotCount; ++kind)
            device->setSlotStatus(kind, -1);
    }
    model->setDeviceList(devices);
    QCoreApplication::processEvents();
    QVector<int> widths;
    for (int column = 0; column < model->columnCount(); ++column)
        widths << view->columnWidth(column);

    const int kind = page->statusKind();
    for (int i = 0; i < endings.size(); ++i) {
        DeviceInfo* device = devices.at(i);
        if (!endings.at(i).note.isEmpty()) {
            // A doubt's note goes with the status it explains.
            device->setAddressNote(endings.at(i).note);
            device->setStatus(endings.at(i).code);
        }
        device->setSlotStatus(kind, endings.at(i).code);
        model->refreshDevice(device);
    }
    model->flushRefreshes();
    QCoreApplication::processEvents();

    for (int i = 0; i < devices.size(); ++i) {
        if (model->rowOf(devices.at(i)) < 0) {
            *problems << QStringLiteral("%1: row %2 is not listed").arg(where).arg(i);
            continue;
        }
        const QModelIndex status = cellOf(view, model, devices.at(i), statusColumn);
        if (i < endings.size() && status.data().toString().isEmpty())
            *problems << QStringLiteral("%1: status %2 shows nothing").arg(where).arg(endings.at(i).code);
        const QString cut = cutCell(view, status, where);
        if (!cut.isEmpty())
            *problems << cut;
        if (macColumn >= 0) {
            const QString macCut = cutCell(view, cellOf(view, model, devices.at(i), macColumn), where);
            if (!macCut.isEmpty())
                *problems << macCut;
        }
    }
    if (view->columnWidth(statusColumn) <= view->viewport()->width() && !columnInView(view, statusColumn))
        *problems << QStringLiteral("%1: the status column (%2 px from %3) is out of the %4 px in view")
                         .arg(where)
                         .arg(view->columnWidth(statusColumn))
                         .arg(view->columnViewportPosition(statusColumn))
                         .arg(view->viewport()->width());
    for (int column = 0; column < widths.size(); ++column) {
        if (column != statusColumn && column != macColumn && pageSetsWidth(view, column)
            && view->columnWidth(column) != widths.at(column))
            *problems << QStringLiteral("%1: column %2 went from %3 to %4 px")
                             .arg(where)
                             .arg(column)
                             .arg(widths.at(column))
                             .arg(view->columnWidth(column));
    }
    model->clearRows();
    return true;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toolbarButtons_data();
    void toolbarButtons();
    void searchTableHeaders_data();
    void searchTableHeaders();
    void editionFirstLanguage_data();
    void editionFirstLanguage();
    void toolbarListsAfterLanguageSwitch_data();
    void toolbarListsAfterLanguageSwitch();
    void narrowestWindowLists_data();
    void narrowestWindowLists();
    void statusAfterBatch();
    void editionContrast_data();
    void editionContrast();
    void cleanupTestCase();

private:
    bool useLanguage(int cursel);
    bool useEditionLanguage(int company, int position);
    QStringList toolbarTooWide(int company);
    QStringList headersTooWide(bool onvif);
    bool useFleetWithoutLatency();
    QTemporaryDir m_appData;
};

bool TestTextFit::useLanguage(int cursel)
{
    TestConfig config;
    config.company = 0;
    config.curpro = 1;
    config.languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    config.cursel = cursel;
    return config.apply() && !GetText(10).isEmpty();
}

// CTest runs the program as several shares (DCT_TEXT_FIT_SHARD="k/n"): the
// editions whose number leaves k over n, and in share 0 also the checks that
// are not per edition. Every edition opens a main window and waits for its
// search, so the shares run side by side. Unset: everything.
namespace {

struct Share
{
    int index = 0;
    int count = 1;
};

Share textFitShare()
{
    const QList<QByteArray> parts = qgetenv("DCT_TEXT_FIT_SHARD").split('/');
    Share share;
    if (parts.size() == 2) {
        bool indexOk = false;
        bool countOk = false;
        const int index = parts.at(0).toInt(&indexOk);
        const int count = parts.at(1).toInt(&countOk);
        if (indexOk && countOk && count > 0 && index >= 0 && index < count)
            share = Share{index, count};
    }
    return share;
}

bool editionInShare(int company)
{
    const Share share = textFitShare();
    return company % share.count == share.index;
}

bool firstShare()
{
    return textFitShare().index == 0;
}

} // namespace

void TestTextFit::initTestCase()
{
    QVERIFY(m_appData.isValid());
    qputenv("APPDATA", QFile::encodeName(m_appData.path()));
    QVERIFY(useLanguage(0));
    // As the program starts: its style sheet, then its font.
    QFile style(QStringLiteral(":/qss/Resource/Vorlan.qss"));
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QTextStream(&style).readAll());
    QApplication::setFont(AppFont::GetInstance()->GetFont());
    qInfo("Arial is drawn with %s", qPrintable(QFontInfo(QFont(QStringLiteral("Arial"))).family()));
    // The main window searches at once, through the stand-ins, as at start-up:
    // the default fleet's devices, each answering at once. A device's reply
    // latency only holds every search open that long, and every edition's
    // window waits for its search.
    QVERIFY(useFleetWithoutLatency());
    KTNetInit();
    KTOnvifInit();
}

// The shipped fleet file, its devices' reply latencies left out, is the one
// the stand-ins start (DCT_FLEET).
bool TestTextFit::useFleetWithoutLatency()
{
    QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/fleet.json"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    QJsonObject fleet = QJsonDocument::fromJson(shipped.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError || !fleet.value(QStringLiteral("devices")).isArray())
        return false;
    QJsonArray devices = fleet.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        QJsonObject device = devices.at(i).toObject();
        QJsonObject behaviour = device.value(QStringLiteral("behaviour")).toObject();
        if (!behaviour.contains(QStringLiteral("latency_ms")))
            continue;
        behaviour.remove(QStringLiteral("latency_ms"));
        device.insert(QStringLiteral("behaviour"), behaviour);
        devices.replace(i, device);
    }
    fleet.insert(QStringLiteral("devices"), devices);
    QFile quick(m_appData.filePath(QStringLiteral("fleet.json")));
    if (!quick.open(QIODevice::WriteOnly) || quick.write(QJsonDocument(fleet).toJson()) <= 0)
        return false;
    quick.close();
    return qputenv("DCT_FLEET", QFile::encodeName(quick.fileName()));
}

void TestTextFit::cleanupTestCase()
{
    KTOnvifRelease();
    KTNetRelease();
    // The last search's devices, as the program lets them go at its end.
    DeviceInfoMng::GetInstance()->releaseAll();
}

void TestTextFit::toolbarButtons_data()
{
    QTest::addColumn<int>("cursel");
    QTest::newRow("English") << 0;
    QTest::newRow("Chinese") << 1;
}

void TestTextFit::toolbarButtons()
{
    if (!firstShare())
        QSKIP("checked in share 0");
    QFETCH(int, cursel);
    QVERIFY(useLanguage(cursel));
    const QStringList tooWide = toolbarTooWide(0);
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
}

QStringList TestTextFit::toolbarTooWide(int company)
{
    ToolBarFrame bar(nullptr);
    bar.ensurePolished();
    QStringList tooWide;
    for (ToolBarFrame::PageKey key : ToolBarFrame::EditionButtons(company)) {
        QPushButton* button = bar.pageButton(key);
        button->ensurePolished();
        // A tab is as wide as its text within its minimum and maximum width:
        // a text longer than the minimum leaves no room beside it.
        const int width = qBound(button->minimumWidth(), button->sizeHint().width(), button->maximumWidth());
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) + 2 * kTabTextMargin;
        if (needed > width) {
            tooWide << QStringLiteral("\"%1\" takes %2 px of a %3 px tab")
                           .arg(button->text())
                           .arg(needed)
                           .arg(width);
        }
        const QString missing = missingGlyphs(button->font(), button->text());
        if (!missing.isEmpty())
            tooWide << QStringLiteral("\"%1\" has characters no installed font draws").arg(missing);
    }
    return tooWide;
}

void TestTextFit::searchTableHeaders_data()
{
    QTest::addColumn<int>("cursel");
    QTest::addColumn<bool>("onvif");
    QTest::newRow("English") << 0 << false;
    QTest::newRow("English, ONVIF table") << 0 << true;
    QTest::newRow("Chinese") << 1 << false;
    QTest::newRow("Chinese, ONVIF table") << 1 << true;
}

void TestTextFit::searchTableHeaders()
{
    if (!firstShare())
        QSKIP("checked in share 0");
    QFETCH(int, cursel);
    QFETCH(bool, onvif);
    QVERIFY(useLanguage(cursel));
    const QStringList tooWide = headersTooWide(onvif);
    QVERIFY2(tooWide.isEmpty(), qPrintable(tooWide.join(QStringLiteral("; "))));
}

QStringList TestTextFit::headersTooWide(bool onvif)
{
    SearchFrame page;
    CheckBoxTableView* view = onvif ? page.onvifView() : page.normalView();
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    header->ensurePolished();
    const int checkColumn = onvif ? -1 : 0;
    const int last = header->count() - 1;
    QStringList tooWide;
    if (last <= 0)
        return {QStringLiteral("the table has no columns")};
    for (int column = 0; column < header->count(); ++column) {
        // The last section stretches over whatever room is left.
        if (header->isSectionHidden(column) || (column == last && header->stretchLastSection()))
            continue;
        const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
        // The header's own measure: the title in the section font and
        // padding of the style sheet.
        const int needed = header->sectionSizeHint(column) + (column == checkColumn ? kCheckBoxRoom : 0);
        if (needed > view->columnWidth(column)) {
            tooWide << QStringLiteral("\"%1\" needs %2 px of the %3 px of column %4")
                           .arg(title)
                           .arg(needed)
                           .arg(view->columnWidth(column))
                           .arg(column);
        }
    }
    return tooWide;
}

// The shipped config.xml's list, in the edition, with the language at the
// given position of the edition's offer current from the start.
bool TestTextFit::useEditionLanguage(int company, int position)
{
    TestConfig config;
    config.company = company;
    config.curpro = 0;
    config.languages = shippedLanguageFiles();
    config.loadLanguage = false;
    if (!config.apply() || ZNAppSetting::GetInstance()->GetLanguages().size() <= position)
        return false;
    config.cursel = ZNAppSetting::GetInstance()->GetLanguages().at(position);
    config.loadLanguage = true;
    if (!config.apply() || ZNAppSetting::GetInstance()->GetCurLanguage() != position || GetText(10).isEmpty())
        return false;
    // The edition's style sheet, as the program applies it at start-up.
    const QString sheet = AppStyleSheet::ForEdition(company);
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
    return true;
}

// Every edition in its first language, and in each other language it
// offers as the language it starts in.
void TestTextFit::editionFirstLanguage_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("position");
    for (int company = 0; company <= 61; ++company) {
        if (!editionInShare(company))
            continue;
        QVERIFY(useEditionLanguage(company, 0));
        const QStringList names = shippedLanguageFiles();
        const QVector<int> offered = ZNAppSetting::GetInstance()->GetLanguages();
        for (int position = 0; position < offered.size(); ++position) {
            QTest::newRow(qPrintable(QStringLiteral("edition %1, %2").arg(company).arg(names.value(offered.at(position)))))
                << company << position;
        }
    }
}

// The toolbar, the search table's titles, the pages the toolbar opens (the
// status and MAC columns of their device tables with a batch's endings,
// readStatusColumn), the language menu.
void TestTextFit::editionFirstLanguage()
{
    QFETCH(int, company);
    QFETCH(int, position);
    QVERIFY(useEditionLanguage(company, position));
    const QString file = ZNAppSetting::GetInstance()->GetCurLanguageFile();

    QStringList problems = toolbarTooWide(company);
    problems << headersTooWide(false) << headersTooWide(true);
    {
        // The toolbar's own labels and lists (filter, search protocol), with
        // every item it can hold.
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new ToolBarFrame(nullptr);
        layout->addWidget(bar);
        holder.resize(pageArea(company).width(), 60);
        holder.show();
        QCoreApplication::processEvents();
        findClipped(bar, QStringLiteral("toolbar"), &problems);
        bar->RefillFilterItems(true);
        findClipped(bar, QStringLiteral("toolbar on the streams page"), &problems);
    }

    // The device tables' rows, for their status and MAC columns.
    const QList<Ending> endings = batchEndings();
    const OwnedDevices rows{endingRows(endings.size())};
    QCOMPARE(DeviceColumns::macText(*rows.list.last()), GetText(353));
    int statusTables = 0;
    forEachPageShownIn(company, pageArea(company), [&](QWidget* page) {
        findClipped(page, QString::fromLatin1(page->metaObject()->className()), &problems);
        // The search page's address fields, as a click on a row shows them.
        if (auto* search = qobject_cast<SearchFrame*>(page)) {
            search->showEditGroup(true);
            QCoreApplication::processEvents();
            findClipped(search, QStringLiteral("SearchFrame, a row chosen"), &problems);
        }
        if (readStatusColumn(page, rows.list, endings, &problems))
            ++statusTables;
    });
    QVERIFY(statusTables > 0);

    // The restore selection dialog of the restore defaults page, in each of
    // its kinds, with the network choices shown.
    if (ToolBarFrame::EditionButtons(company).contains(Key::RecoveryDevice)) {
        for (int mode : {DefaultSelection::NetSdkGroups, DefaultSelection::HttpCategories,
                         DefaultSelection::FactoryResetType}) {
            DefaultSelection dialog(nullptr, mode);
            for (const char* network : {"m_cNetwork", "m_cHttpNetwork"}) {
                auto* box = dialog.findChild<QCheckBox*>(QLatin1String(network));
                if (box && box->isVisibleTo(&dialog))
                    box->click();
            }
            dialog.show();
            QCoreApplication::processEvents();
            const QString where = QStringLiteral("restore selection (kind %1)").arg(mode);
            findClipped(&dialog, where, &problems);
            // Every block stays inside the dialog.
            for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (child->isVisibleTo(&dialog) && !dialog.rect().contains(child->geometry()))
                    problems << QStringLiteral("%1: %2 reaches out of the dialog").arg(where, child->objectName());
            }
        }
    }

    // The language menu: one entry per offered language, each named, in
    // glyphs the fonts have.
    TitleBarFrame bar(nullptr, true);
    QMenu* menu = bar.languageMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), ZNAppSetting::GetInstance()->GetLanguages().size());
    QStringList names;
    for (QAction* action : actions) {
        if (action->text().isEmpty())
            problems << QStringLiteral("an empty language menu entry");
        else if (names.contains(action->text()))
            problems << QStringLiteral("two language menu entries read \"%1\"").arg(action->text());
        names << action->text();
        const QString missing = missingGlyphs(menu->font(), action->text());
        if (!missing.isEmpty())
            problems << QStringLiteral("menu entry \"%1\" has characters no installed font draws").arg(missing);
    }
    ZNAppSetting::GetInstance()->UnregisterReceiver(&bar);
    QVERIFY2(problems.isEmpty(), qPrintable(file + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

void TestTextFit::toolbarListsAfterLanguageSwitch_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("edition 0, Chinese to English") << 0 << 1 << 0;
    QTest::newRow("edition 42, Korean to English") << 42 << 0 << 1;
    QTest::newRow("edition 54, English to French") << 54 << 0 << 1;
    QTest::newRow("edition 61, German to English") << 61 << 0 << 1;
}

// The toolbar's lists keep fitting their items when the user picks another
// language while the program runs.
void TestTextFit::toolbarListsAfterLanguageSwitch()
{
    if (!firstShare())
        QSKIP("checked in share 0");
    QFETCH(int, company);
    QFETCH(int, from);
    QFETCH(int, to);
    QVERIFY(useEditionLanguage(company, from));
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new ToolBarFrame(nullptr);
    layout->addWidget(bar);
    holder.resize(pageArea(company).width(), 60);
    holder.show();
    QCoreApplication::processEvents();

    ZNAppSetting::GetInstance()->SetLanguage(to);
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurLanguage(), to);
    QCoreApplication::sendPostedEvents(bar);
    QCoreApplication::processEvents();
    QStringList problems;
    findClipped(bar, QStringLiteral("toolbar"), &problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestTextFit::narrowestWindowLists_data()
{
    editionFirstLanguage_data();
}

// In the narrowest window the pages' lists are squeezed; a list too narrow
// for its text then shows the whole current text as its tooltip, after a
// change of its item too.
void TestTextFit::narrowestWindowLists()
{
    QFETCH(int, company);
    QFETCH(int, position);
    QVERIFY(useEditionLanguage(company, position));
    const QString file = ZNAppSetting::GetInstance()->GetCurLanguageFile();
    QStringList problems;
    forEachPageShownIn(company, kNarrowestPageArea, [&](QWidget* page) {
        const QString where = QString::fromLatin1(page->metaObject()->className());
        findClippedLists(page, where, &problems);
        for (QComboBox* combo : page->findChildren<QComboBox*>()) {
            if (combo->isVisibleTo(page) && combo->isEnabled() && combo->count() > 1)
                combo->setCurrentIndex(combo->count() - 1);
        }
        findClippedLists(page, where + QStringLiteral(" (last items)"), &problems);
    });
    // The activation page as the program shows it, in its window dragged
    // down to the narrowest size, after the first search.
    if (ToolBarFrame::EditionButtons(company).contains(Key::InitialDevice)) {
        clearClosingFlag();
        const NewReceiversDropped dropped;
        {
            MainFrame window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(!window.toolBar()->IsLocked(), 60000);
            window.setMinimumSize(960, 600);
            window.resize(960, 600);
            window.pageStack()->setCurrentIndex(MainFrame::PageInitialDevice);
            QCoreApplication::processEvents();
            QWidget* page = window.pageStack()->currentWidget();
            findClippedLists(page, QStringLiteral("main window: InitialDevice"), &problems);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(file + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

// A batch of the search page on fleet devices, in the main window at its size
// on a 1600 x 1000 screen: the rows end refused, unanswered, closed,
// unreadable, and in doubt (a forger claims another device's MAC). The status
// column then lies in view and shows each ending whole, and an answer whose
// MAC field names no MAC shows "not a MAC address" whole; in Russian, and
// again after the user picks English.
void TestTextFit::statusAfterBatch()
{
    if (!firstShare())
        QSKIP("checked in share 0");
    // Edition 4 starts in Russian and offers English too.
    QVERIFY(useEditionLanguage(4, 0));
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurLanguageFile(), QStringLiteral("RUS_GY.xml"));
    QCOMPARE(ZNAppSetting::GetInstance()->GetLanguages().size(), 2);
    faulttable::ShortTimeouts timeouts;
    NetworkChange::setMultiUpdateTimeout(2500);

    // The fleet the window searches (the newest fleet that runs), with each
    // device's ending.
    sim::FleetPtr fleet = sim::Fleet::create();
    struct Row {
        sim::DevicePtr device;
        QVector<int> endings;
    };
    QVector<Row> rows;
    auto add = [&](void (*knob)(sim::DeviceSpec&), QVector<int> endings) {
        sim::DeviceSpec spec;
        knob(spec);
        rows.append(Row{fleet->addDevice(spec), endings});
        return rows.last().device;
    };
    add([](sim::DeviceSpec& s) { s.behaviour.refuseLogin = true; }, {DevStatusLoginRefused});
    add([](sim::DeviceSpec& s) { s.behaviour.dropConnection = true; }, {DevStatusNoAnswer});
    add([](sim::DeviceSpec& s) { s.behaviour.closeLogin = true; }, {DevStatusDeviceClosed});
    add([](sim::DeviceSpec& s) { s.behaviour.malformedReply = true; }, {DevStatusReplyUnreadable});
    const sim::DevicePtr victim = add([](sim::DeviceSpec&) {}, {DevStatusMacAtSeveralAddresses});
    const sim::DevicePtr forger = add([](sim::DeviceSpec&) {}, {DevStatusMacAtSeveralAddresses});
    // Not checked: its row only shows its MAC field.
    const sim::DevicePtr notAMac = fleet->addDevice(sim::DeviceSpec());
    std::string error;
    QVERIFY2(fleet->start(&error), error.c_str());
    const std::string victimMac = victim->mac();
    forger->withState([&](sim::DeviceState& s) { return s.behaviour.searchClaimMac = victimMac, 0; });
    const std::string wordAfterMac = notAMac->mac() + " x";
    notAMac->withState([&](sim::DeviceState& s) { return s.behaviour.searchClaimMac = wordAfterMac, 0; });

    clearClosingFlag();
    const NewReceiversDropped dropped;
    {
        MainFrame window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window fills a 1600 x 1000 screen (it opens maximised on the
        // test's smaller screen).
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window.setGeometry(0, 0, 1600, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.toolBar()->IsLocked(), 60000);
        QCoreApplication::processEvents();
        QCOMPARE(window.size(), QSize(1600, 1000));
        auto* search = qobject_cast<SearchFrame*>(window.pageStack()->widget(MainFrame::PageSearch));
        QVERIFY(search);
        CheckBoxTableView* view = search->normalView();
        CheckBoxTableModel* model = search->tableModel();
        QCOMPARE(view->tableModel(), model);
        const int statusColumn = model->columnTitles().indexOf(44);
        const int macColumn = model->columnTitles().indexOf(39);
        QVERIFY(statusColumn >= 0 && macColumn >= 0);
        // The rows of the fleet's devices, by address.
        auto rowOf = [&](const sim::DevicePtr& device) -> DeviceInfo* {
            for (DeviceInfo* listed : model->allRows()) {
                if (listed->ipText() == QString::fromStdString(device->ip()))
                    return listed;
            }
            return nullptr;
        };
        QList<DeviceInfo*> checked;
        std::vector<sim::DevicePtr> checkedDevices;
        for (const Row& row : rows) {
            DeviceInfo* listed = rowOf(row.device);
            QVERIFY2(listed, row.device->ip().c_str());
            checked << listed;
            checkedDevices.push_back(row.device);
        }
        DeviceInfo* notAMacRow = rowOf(notAMac);
        QVERIFY(notAMacRow);
        const QModelIndex notAMacCell = cellOf(view, model, notAMacRow, macColumn);
        QCOMPARE(notAMacCell.data().toString(), GetText(353));
        QVector<int> widths;
        for (int column = 0; column < model->columnCount(); ++column)
            widths << view->columnWidth(column);
        // As the user does it: the boxes of the rows, a click on a checked
        // row (the address fields of a batch), a mode, the login, Modify.
        for (DeviceInfo* device : qAsConst(checked))
            model->setRowCheckState(cellOf(view, model, device, 0), Qt::Checked);
        model->updateHeaderCheckState();
        const QModelIndex first = cellOf(view, model, checked.first(), 2);
        view->setCurrentIndex(first);
        search->onClickTableView(first);
        const QString prefix = QString::fromStdString(fleet->addressPrefix());
        search->findChild<QComboBox*>(QStringLiteral("m_pComNetMode"))->setCurrentIndex(1);
        search->findChild<QLineEdit*>(QStringLiteral("m_pEditIP"))->setText(prefix + QStringLiteral("150.1"));
        search->findChild<QLineEdit*>(QStringLiteral("m_pEditUserName"))->setText(QStringLiteral("admin"));
        search->findChild<QLineEdit*>(QStringLiteral("m_pEditPassword"))->setText(QStringLiteral("vemol"));
        faulttable::ModalCloser closer;
        search->findChild<QPushButton*>(QStringLiteral("m_pBtnModify"))->click();
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(search, window.toolBar(), checked, checkedDevices,
                                          {DevStatusWaiting, DevStatusSessionOpen}, 40000, &why),
                 qPrintable(why));
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join(QStringLiteral("; "))));
        QCoreApplication::processEvents();

        const int kind = search->statusKind();
        for (int language : {0, 1}) {
            if (language != 0) {
                ZNAppSetting::GetInstance()->SetLanguage(language);
                QCOMPARE(ZNAppSetting::GetInstance()->GetCurLanguage(), language);
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            const QString file = ZNAppSetting::GetInstance()->GetCurLanguageFile();
            QStringList problems;
            for (int i = 0; i < rows.size(); ++i) {
                const int status = checked.at(i)->statusOf(kind);
                if (!rows.at(i).endings.contains(status))
                    problems << QStringLiteral("%1 ended with %2").arg(checked.at(i)->ipText()).arg(status);
                const QString cut = cutCell(view, cellOf(view, model, checked.at(i), statusColumn),
                                            QStringLiteral("search page"));
                if (!cut.isEmpty())
                    problems << cut;
            }
            const QString macCut = cutCell(view, cellOf(view, model, notAMacRow, macColumn), QStringLiteral("search page"));
            if (!macCut.isEmpty())
                problems << macCut;
            // The status column came into view when its statuses came; the
            // other columns keep the widths the page gave them.
            if (language == 0) {
                if (!columnInView(view, statusColumn))
                    problems << QStringLiteral("the status column (%1 px from %2) is out of the %3 px in view")
                                    .arg(view->columnWidth(statusColumn))
                                    .arg(view->columnViewportPosition(statusColumn))
                                    .arg(view->viewport()->width());
                for (int column = 0; column < widths.size(); ++column) {
                    if (column != statusColumn && column != macColumn && pageSetsWidth(view, column)
                        && view->columnWidth(column) != widths.at(column))
                        problems << QStringLiteral("column %1 went from %2 to %3 px")
                                        .arg(column)
                                        .arg(widths.at(column))
                                        .arg(view->columnWidth(column));
                }
            }
            QVERIFY2(problems.isEmpty(), qPrintable(file + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.toolBar()->IsLocked(), 10000);
    }
    fleet->stop();
    NetworkChange::setMultiUpdateTimeout(0);
}

// Every edition, as its first language shows it: each text stands out from
// what it is drawn on by at least 4.5:1, the pairs the editions' design
// gives by at least 3:1.
void TestTextFit::editionContrast_data()
{
    QTest::addColumn<int>("company");
    for (int company = 0; company <= 61; ++company) {
        if (editionInShare(company))
            QTest::newRow(qPrintable(QStringLiteral("edition %1").arg(company))) << company;
    }
}

void TestTextFit::editionContrast()
{
    QFETCH(int, company);
    QVERIFY(useEditionLanguage(company, 0));
    // Texts drawn without antialiasing: every glyph pixel is then the text's
    // own colour, however thin the glyph.
    struct SharpText
    {
        SharpText()
        {
            QFont font = AppFont::GetInstance()->GetFont();
            font.setStyleStrategy(QFont::NoAntialias);
            QApplication::setFont(font);
        }
        ~SharpText() { QApplication::setFont(AppFont::GetInstance()->GetFont()); }
    } sharp;
    QList<DrawnText> texts;
    QList<DrawnMark> marks;
    // Readings of one part of the program, named after it.
    auto addNamed = [&](const QString& part, QList<DrawnText> partTexts, QList<DrawnMark> partMarks) {
        for (DrawnText& text : partTexts)
            text.where.prepend(part + QStringLiteral(": "));
        for (DrawnMark& mark : partMarks)
            mark.where.prepend(part + QStringLiteral(": "));
        texts << partTexts;
        marks << partMarks;
    };
    // The main window's own surface, around the toolbar's tabs and lists:
    // what a dialog opens over.
    QRgb windowSurface = 0;

    // The main window: the toolbar and every page the toolbar offers, as
    // the first search left them, each button and box also under the
    // pointer and held down; the toolbar also locked, as while a page works.
    {
        clearClosingFlag();
        const NewReceiversDropped dropped;
        {
            MainFrame window;
            // As it opens on the screen scripts/run.sh gives it.
            window.resize(1600, 1000);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(!window.toolBar()->IsLocked(), 60000);
            // The search page's edit group, as a click on a row shows it.
            auto* search = qobject_cast<SearchFrame*>(window.page(MainFrame::PageSearch));
            QVERIFY(search);
            search->showEditGroup(true);
            ToolBarFrame* toolBar = window.toolBar();
            QImage shot = window.grab().toImage();
            windowSurface = mostCommonColour(shotOf(toolBar, &window));
            readTexts(toolBar, &window, shot, &texts);
            {
                QList<DrawnText> toolBarTexts;
                QList<DrawnMark> toolBarMarks;
                readControls(toolBar, &window, &toolBarTexts, &toolBarMarks);
                addNamed(QStringLiteral("toolbar"), toolBarTexts, toolBarMarks);
                const QObject lock;
                toolBar->SetToolBarEnabled(false, &lock);
                QCoreApplication::processEvents();
                toolBarTexts.clear();
                toolBarMarks.clear();
                readTexts(toolBar, &window, window.grab().toImage(), &toolBarTexts);
                readControls(toolBar, &window, &toolBarTexts, &toolBarMarks);
                addNamed(QStringLiteral("locked toolbar"), toolBarTexts, toolBarMarks);
                toolBar->SetToolBarEnabled(true, &lock);
                QVERIFY(!toolBar->IsLocked());
            }
            QList<int> shown;
            for (Key key : ToolBarFrame::EditionButtons(company)) {
                for (int index : stackPagesOf(key)) {
                    if (shown.contains(index))
                        continue;
                    shown << index;
                    window.pageStack()->setCurrentIndex(index);
                    QCoreApplication::processEvents();
                    QWidget* page = window.pageStack()->currentWidget();
                    shot = window.grab().toImage();
                    readTexts(page, &window, shot, &texts);
                    readControls(page, &window, &texts, &marks);
                    // The login page's panel as a login leaves it: enabled,
                    // its first page button chosen, the others not; then
                    // each of its pages, the defaults page with the network
                    // choice it offers a device of type 4.
                    auto* panel = page->findChild<DeviceConfig*>();
                    if (!panel || !panel->isVisibleTo(&window))
                        continue;
                    panel->setEnabled(true);
                    QCoreApplication::processEvents();
                    for (int panelPage : {DeviceConfig::RebootPage, DeviceConfig::UserPage,
                                          DeviceConfig::DefaultsPage}) {
                        if (panelPage == DeviceConfig::UserPage)
                            panel->OnUserPage();
                        else if (panelPage == DeviceConfig::DefaultsPage)
                            panel->OnDefaultPage();
                        if (panelPage == DeviceConfig::DefaultsPage) {
                            for (const char* radio : {"m_pChkNetWork_2", "m_pChkNetWork_3"})
                                panel->defaultPage()->findChild<QRadioButton*>(QLatin1String(radio))->show();
                        }
                        QCoreApplication::processEvents();
                        QList<DrawnText> panelTexts;
                        QList<DrawnMark> panelMarks;
                        readTexts(panel, &window, window.grab().toImage(), &panelTexts);
                        readControls(panel, &window, &panelTexts, &panelMarks);
                        addNamed(QStringLiteral("panel after a login, page %1").arg(panelPage), panelTexts,
                                 panelMarks);
                    }
                    panel->OnRebootPage();
                }
            }
        }
    }

    // The device table's cells: a plain row, the row under the mouse and a
    // selected row; and the unticked box of each of them and of a plain
    // alternate row, against its row.
    {
        QList<DeviceInfo*> devices;
        for (const QByteArray& ip : {QByteArray("10.0.0.5"), QByteArray("10.0.0.6"), QByteArray("10.0.0.7"),
                                     QByteArray("10.0.0.8")}) {
            DeviceFields fields;
            fields.ip = ip;
            devices << makeDevice(fields);
        }
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new CheckBoxTableView;
        layout->addWidget(view);
        auto* model = new CheckBoxTableModel(view, 0, 0);
        view->setCheckModel(model->sortProxy(), 0);
        model->setDeviceList(devices);
        // As wide as the screen: every column with a text is in view (the
        // MAC column keeps room for "not a MAC address").
        holder.resize(1600, 200);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QAbstractItemModel* rows = view->model();
        QCOMPARE(rows->rowCount(), 4);
        view->selectRow(2);
        QMouseEvent move(QEvent::MouseMove, view->visualRect(rows->index(1, 1)).center(), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QCOMPARE(model->hoverRow(), 1);
        QCoreApplication::processEvents();
        const QImage shot = holder.grab().toImage();
        auto rowName = [](int row) {
            return row == 1   ? QStringLiteral("hovered")
                   : row == 2 ? QStringLiteral("selected")
                              : QStringLiteral("plain");
        };
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex boxCell = rows->index(row, 0);
            QCOMPARE(model->rowCheckState(boxCell), 0);
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.rect = view->visualRect(boxCell);
            option.features |= QStyleOptionViewItem::HasCheckIndicator;
            option.checkState = Qt::Unchecked;
            option.index = boxCell;
            const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
            QVERIFY(!box.isEmpty());
            DrawnMark mark;
            if (readEdge(shot, inWindow(view->viewport(), box, &holder),
                         QStringLiteral("table row %1 (%2): unticked box").arg(row).arg(rowName(row)), &mark))
                marks << mark;
        }
        // The texts of the first three rows (the alternate plain row is there
        // for its box).
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < rows->columnCount(); ++column) {
                const QModelIndex index = rows->index(row, column);
                const QString content = index.data().toString();
                if (view->isColumnHidden(column) || content.trimmed().isEmpty())
                    continue;
                // A cell partly out of view may have its text past the edge.
                QVERIFY2(view->viewport()->rect().contains(view->visualRect(index)),
                         qPrintable(QStringLiteral("column %1 is not wholly in view").arg(column)));
                QRect area = view->visualRect(index).adjusted(1, 1, -1, -1) & view->viewport()->rect();
                if (column == 0)
                    area.setLeft(area.left() + kCheckBoxRoom + 4);
                DrawnText text;
                const QString where = QStringLiteral("table row %1 (%2) column %3 \"%4\"")
                                          .arg(row)
                                          .arg(rowName(row))
                                          .arg(column)
                                          .arg(content);
                if (readText(shot, inWindow(view->viewport(), area, &holder), where, &text))
                    texts << text;
            }
        }
        model->clearRows();
        delete view;
        qDeleteAll(devices);
    }

    // A message box, with and without its Cancel bar.
    for (int buttons : {0, 1}) {
        auto* box = new ZNMessageBox(GetText(104), nullptr, buttons, 2);
        {
            BaseDialog dialog(box, GetText(7));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QImage shot = dialog.grab().toImage();
            QList<DrawnText> boxTexts;
            QList<DrawnMark> boxMarks;
            readTexts(&dialog, &dialog, shot, &boxTexts);
            readControls(&dialog, &dialog, &boxTexts, &boxMarks);
            addNamed(QStringLiteral("message box"), boxTexts, boxMarks);
            dialog.hide();
            delete box;
        }
    }

    // The restore selection, in each of its three forms: as it opens
    // (Confirm waits, disabled, for a group), with the network box ticked
    // (the network choices show and Confirm waits for one of them), and with
    // the choice of all network parameters made.
    enum Choice { AsItOpens, NetworkTicked, AllNetworkChosen };
    for (int mode : {DefaultSelection::NetSdkGroups, DefaultSelection::HttpCategories,
                     DefaultSelection::FactoryResetType}) {
        for (Choice choice : {AsItOpens, NetworkTicked, AllNetworkChosen}) {
            DefaultSelection dialog(nullptr, mode);
            auto* box = dialog.findChild<QCheckBox*>(
                QLatin1String(mode == DefaultSelection::NetSdkGroups ? "m_cNetwork" : "m_cHttpNetwork"));
            if (choice != AsItOpens) {
                if (!box || !box->isVisibleTo(&dialog))
                    continue;
                box->click();
            }
            if (choice == AllNetworkChosen)
                dialog.findChild<QRadioButton*>(QStringLiteral("m_rAll"))->click();
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QImage shot = dialog.grab().toImage();
            QList<DrawnText> dialogTexts;
            QList<DrawnMark> dialogMarks;
            readTexts(&dialog, &dialog, shot, &dialogTexts);
            readControls(&dialog, &dialog, &dialogTexts, &dialogMarks);
            // The dialog's outer edge against the main window it opens over.
            QVector<PixelPair> edge;
            for (int x = 0; x < shot.width(); ++x)
                edge << PixelPair{shot.pixel(x, 0) | 0xff000000u, windowSurface}
                     << PixelPair{shot.pixel(x, shot.height() - 1) | 0xff000000u, windowSurface};
            for (int y = 0; y < shot.height(); ++y)
                edge << PixelPair{shot.pixel(0, y) | 0xff000000u, windowSurface}
                     << PixelPair{shot.pixel(shot.width() - 1, y) | 0xff000000u, windowSurface};
            // The edge holds all the way round: its weakest pixel counts.
            const PixelPair weakest = *std::min_element(edge.begin(), edge.end(),
                                                        [](const PixelPair& a, const PixelPair& b) {
                                                            return contrast(a.ink, a.background)
                                                                < contrast(b.ink, b.background);
                                                        });
            dialogMarks << DrawnMark{QStringLiteral("edge against the main window"), weakest.ink,
                                     weakest.background, contrast(weakest.ink, weakest.background)};
            const QString chosen[] = {QString(), QStringLiteral(", network ticked"),
                                      QStringLiteral(", all network parameters chosen")};
            addNamed(QStringLiteral("restore selection %1%2").arg(mode).arg(chosen[choice]), dialogTexts,
                     dialogMarks);
        }
    }

    QVERIFY(!texts.isEmpty());
    QStringList problems;
    QStringList given;
    for (const DrawnText& text : texts) {
        const double ratio = contrast(text.ink, text.background);
        if (ratio >= kMinContrast)
            continue;
        const QString line = QStringLiteral("%1: %2 on %3, %4:1")
                                 .arg(text.where, rgbText(text.ink), rgbText(text.background))
                                 .arg(ratio, 0, 'f', 2);
        (ratio >= kLeastContrast && isGivenPair(company, text) ? given : problems) << line;
    }
    // Boxes, circles, ticks and dots, and the dialog's edge: 3:1 at least
    // (they are no text, but a state the user must tell).
    QStringList faintMarks;
    for (const DrawnMark& mark : marks) {
        if (mark.ratio < kLeastContrast) {
            faintMarks << QStringLiteral("%1: %2 on %3, %4:1")
                              .arg(mark.where, rgbText(mark.ink), rgbText(mark.background))
                              .arg(mark.ratio, 0, 'f', 2);
        }
    }
    // One line each: a failure message would be cut short.
    for (const QString& line : given)
        qInfo("below the bar as designed: %s", qPrintable(line));
    for (const QString& line : problems)
        qWarning("too faint: %s", qPrintable(line));
    for (const QString& line : faintMarks)
        qWarning("mark too faint: %s", qPrintable(line));
    QVERIFY(!marks.isEmpty());
    QVERIFY2(problems.isEmpty() && faintMarks.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 texts stand out too little from what they are drawn on, "
                                       "%3 of %4 marks and edges")
                            .arg(problems.size())
                            .arg(texts.size())
                            .arg(faintMarks.size())
                            .arg(marks.size())));
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
