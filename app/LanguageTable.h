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

// Texts that say why an input is refused before anything is sent, shown with
// the field or the devices they concern.
namespace RefusalText {
constexpr int PasswordNotAscii = 309;  // after the password field's label and ": "
constexpr int RangeReversed = 310;     // the point-to-point search's start above its end
constexpr int AddressHeld = 311;       // a new address another device of the list holds
constexpr int AddressCircle = 312;     // moves that wait on each other in a circle
constexpr int GatewayAddress = 313;    // a new address that is a gateway's address
constexpr int AddressConflict = 317;   // a typed login address at which several devices answer
} // namespace RefusalText

// A search's notice that its limits left answers out; %1 and %2 are filled in.
namespace SearchLimitText {
constexpr int KeptAndLeftOut = 314;  // %1 devices kept, %2 answers left out
constexpr int RowCap = 315;          // %1: the most rows a search lists
constexpr int Flooding = 316;        // %1: the MACs one address may add, %2: the addresses
constexpr int HeardTooMuch = 338;    // %1: the answers one search may have heard for the job gate
} // namespace SearchLimitText

// The words a table cell shows for a yes/no value (the activated column).
namespace CellText {
constexpr int Yes = 321;
constexpr int No = 322;
} // namespace CellText

// Shorthand used all over the program: text number n of the current language.
inline QString GetText(int n)
{
    return LanguageTable::GetText(n);
}

// A refusal that concerns one field: "label: reason", with the full-width
// colon Chinese and Japanese text takes after a label in those scripts.
inline QString FieldRefusal(const QString& label, int reason)
{
    const ushort last = label.isEmpty() ? 0 : label.back().unicode();
    const bool wide = (last >= 0x3040 && last <= 0x30FF) || (last >= 0x4E00 && last <= 0x9FFF);
    return label + (wide ? QStringLiteral("\uFF1A") : QStringLiteral(": ")) + LanguageTable::GetText(reason);
}

// Text number n with a note (an address, a list of addresses) in the place
// the text keeps for it (%1); a text without that place (a language file of
// its own) is followed by the note.
inline QString TextWithNote(int n, const QString& note)
{
    const QString text = LanguageTable::GetText(n);
    if (text.contains(QLatin1String("%1")))
        return text.arg(note);
    if (note.isEmpty() || text.isEmpty())
        return text + note;
    return QStringLiteral("%1: %2").arg(text, note);
}

#endif // LANGUAGETABLE_H
