#include "AppStyleSheet.h"

#include <QFile>
#include <QTextStream>

namespace {

const char* const kSharedSheet = ":/qss/Resource/Vorlan.qss";

struct EditionSheet
{
    int company;
    const char* path;
};

// Editions whose colours need surfaces of their own. Edition 54 draws its
// texts light (240,240,240) and names its filter, edit, combo and group
// widgets for a dark look.
const EditionSheet kEditionSheets[] = {
    {54, ":/qss/Resource/Vorlan54.qss"},
};

QString readSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return stream.readAll();
}

} // namespace

QString AppStyleSheet::EditionSheetPath(int company)
{
    for (const EditionSheet& sheet : kEditionSheets) {
        if (sheet.company == company)
            return QString::fromLatin1(sheet.path);
    }
    return QString();
}

QString AppStyleSheet::ForEdition(int company)
{
    QString sheet = readSheet(QString::fromLatin1(kSharedSheet));
    const QString own = EditionSheetPath(company);
    if (!own.isEmpty())
        sheet += QLatin1Char('\n') + readSheet(own);
    return sheet;
}
