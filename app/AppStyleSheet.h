#ifndef APPSTYLESHEET_H
#define APPSTYLESHEET_H

#include <QString>

// The application style sheet of an edition: the shared sheet, followed by
// the edition's own sheet where it has one (its rules come later and so win
// over the shared ones). Both are compiled-in resources; a missing resource
// reads as an empty sheet.
class AppStyleSheet
{
public:
    static QString ForEdition(int company);
    // The edition's own sheet's resource path, empty when it has none.
    static QString EditionSheetPath(int company);
};

#endif // APPSTYLESHEET_H
