#ifndef DEVICECOLUMNS_H
#define DEVICECOLUMNS_H

#include <QVariant>
#include <QVector>

class DeviceInfo;

// What a device table shows, as data: the column titles (language text
// numbers) of each page kind and edition, the status slot each page kind's
// status column reads, and the value each title stands for. The model reads
// everything through these functions; nothing else in the table branches on
// the edition for its columns or cells.
class DeviceColumns
{
public:
    static constexpr int PageKindCount = 15;
    // The language text that titles a page's status column.
    static constexpr int StatusTitle = 44;
    // A page kind of 0 to PageKindCount - 1.
    static bool validPageKind(int pageKind) { return pageKind >= 0 && pageKind < PageKindCount; }

    // Column titles in column order; an empty list for a page kind outside
    // 0 to 14. Editions without a row of their own take the page kind's
    // default row.
    static QVector<int> titles(int pageKind, int edition);

    // The StatusKind that the status column (title 44) reads on a page kind.
    static int statusKind(int pageKind, int edition);
    // The StatusKind that a page kind's actions mark "waiting", in every
    // edition (the column may read another one in some editions).
    static int actionStatusKind(int pageKind);

    // The display value of the column titled `title` for the device shown in
    // model row `row`. An unknown title gives an invalid value.
    static QVariant cellValue(const DeviceInfo& device, int title, int row,
                              int pageKind, int edition);

    // The device's MAC as the tables and the pages' messages show it: the
    // field as the device wrote it when it reads as a MAC, "not a MAC
    // address" when it holds text that names none (a word after a MAC,
    // look-alike characters outside ASCII), which shown as it is would pass
    // for the MAC it imitates, and nothing for an empty field.
    static QString macText(const DeviceInfo& device);
};

// The address with each of its four parts written as three digits
// (192.168.1.10 gives 192.168.001.010). A text of exactly 15 characters, or
// one that is not four decimal parts of 0 to 255, comes back unchanged (the
// latter after a debug warning).
QString padIpv4(const QString& address);

#endif // DEVICECOLUMNS_H
