#ifndef LANGUAGETABLE_H
#define LANGUAGETABLE_H

#include <QString>
#include <QStringList>

class QIODevice;

// The numbered texts of the current language file. Every string element of
// the file, in document order, is one text; text n is the n-th (from 0).
// One table per process, reached through static functions; reads may come
// from any thread, loads and the destroy come from the GUI thread.
class LanguageTable
{
public:
    // Allocates the table (replacing nothing if it exists) and loads path;
    // an empty path only creates the empty table.
    static void Create(const QString& path);
    // Loads path into the existing table. Returns false, keeping the texts
    // it had, when the file cannot be opened.
    static bool Reload(const QString& path);
    // Loads path only when it opens and reads to its end without an XML
    // error; otherwise the table keeps the texts it had and this is false.
    static bool ReloadWhole(const QString& path);
    static void Destroy();
    static bool Exists();

    // A copy of text n; empty for a number the file does not have, and
    // before Create or after Destroy.
    static QString GetText(int n);
    static int Count();

    // Reads the string elements of a language file; false when the file
    // cannot be opened. A malformed document gives the texts before the
    // first error; whole (when given) tells whether it read without one.
    static bool ReadStrings(const QString& path, QStringList* strings, bool* whole = nullptr);
    // The same from an open language file; true when it read without an
    // XML error.
    static bool ReadStrings(QIODevice* device, QStringList* strings);

    int count = 0;
    QStringList strings;

private:
    static bool Load(const QString& path, bool wholeOnly);
    bool LoadStrings(const QString& path, bool wholeOnly);
};

// Shorthand used all over the program: text number n of the current language.
inline QString GetText(int n)
{
    return LanguageTable::GetText(n);
}

#endif // LANGUAGETABLE_H
