#ifndef APPFONT_H
#define APPFONT_H

#include <QFont>
#include <QMap>
#include <QString>

// The application font: Open Sans (from the resources) in edition 57, Arial
// in every other edition, without hinting; where Arial is not installed, the
// compiled-in Open Sans stands in for it. One instance, created on first use
// and deleted at process exit.
class AppFont
{
public:
    static AppFont* GetInstance();
    static void DestroyInstance();

    QFont GetFont() const { return font; }
    // Family registered for a font weight (57 medium, 50 regular, 75 bold).
    QString GetFamily(int weight) const { return families.value(weight); }

    QFont font;
    QMap<int, QString> families;

private:
    AppFont();
    Q_DISABLE_COPY(AppFont)
};

#endif // APPFONT_H
