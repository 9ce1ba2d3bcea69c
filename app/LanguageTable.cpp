#include "LanguageTable.h"

#include <QFile>
#include <QXmlStreamReader>

#include <mutex>

namespace {
// Guards the table pointer and the swap of its texts: the workbook export
// and SDK callback code read texts on their own threads.
std::mutex g_tableMutex;
LanguageTable* g_table = nullptr;
} // namespace

bool LanguageTable::ReadStrings(const QString& path, QStringList* strings, bool* whole)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool read = ReadStrings(&file, strings);
    if (whole)
        *whole = read;
    return true;
}

bool LanguageTable::ReadStrings(QIODevice* device, QStringList* strings)
{
    QStringList read;
    QXmlStreamReader reader(device);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String("string"))
            continue;
        // A child element stops the text there; the reader then reports an
        // error and the rest of the file is not read.
        read.append(reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
    }
    *strings = read;
    return !reader.hasError();
}

bool LanguageTable::LoadStrings(const QString& path, bool wholeOnly)
{
    QStringList read;
    bool whole = false;
    if (!ReadStrings(path, &read, &whole) || (wholeOnly && !whole))
        return false;
    std::lock_guard<std::mutex> locker(g_tableMutex);
    strings.swap(read);
    count = strings.size();
    return true;
}

void LanguageTable::Create(const QString& path)
{
    {
        std::lock_guard<std::mutex> locker(g_tableMutex);
        if (!g_table)
            g_table = new LanguageTable;
    }
    if (!path.isEmpty())
        Reload(path);
}

bool LanguageTable::Reload(const QString& path)
{
    return Load(path, false);
}

bool LanguageTable::ReloadWhole(const QString& path)
{
    return Load(path, true);
}

bool LanguageTable::Load(const QString& path, bool wholeOnly)
{
    // The table is created and destroyed on the GUI thread, as is a reload,
    // so the pointer cannot go away under us here.
    LanguageTable* table = nullptr;
    {
        std::lock_guard<std::mutex> locker(g_tableMutex);
        table = g_table;
    }
    if (!table)
        return false;
    return table->LoadStrings(path, wholeOnly);
}

void LanguageTable::Destroy()
{
    LanguageTable* table = nullptr;
    {
        std::lock_guard<std::mutex> locker(g_tableMutex);
        table = g_table;
        g_table = nullptr;
    }
    delete table;
}

bool LanguageTable::Exists()
{
    std::lock_guard<std::mutex> locker(g_tableMutex);
    return g_table != nullptr;
}

QString LanguageTable::GetText(int n)
{
    std::lock_guard<std::mutex> locker(g_tableMutex);
    if (!g_table || n < 0 || n >= g_table->count)
        return QString();
    return g_table->strings.at(n);
}

int LanguageTable::Count()
{
    std::lock_guard<std::mutex> locker(g_tableMutex);
    return g_table ? g_table->count : 0;
}
