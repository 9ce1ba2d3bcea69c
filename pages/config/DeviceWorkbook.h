#ifndef DEVICEWORKBOOK_H
#define DEVICEWORKBOOK_H

#include <QList>
#include <QString>
#include <QVector>

class DeviceInfo;

// The device list as a workbook: one header row of column titles and one row
// per device with its addresses, ports, channel count, name, type, version,
// MAC (as the device tables show it), network mode and P2P id.
//
// Built in two steps so that the slow one runs off the GUI thread and touches
// no device and no shared setting: snapshot (GUI thread) reads every value and
// text - language texts, the edition and protocol rules - into a Sheet, and
// write (any thread) turns a Sheet into an .xlsx file.
class DeviceWorkbook
{
public:
    struct Cell {
        QString text;
        double number = 0;
        bool isNumber = false;
    };
    using Row = QVector<Cell>;
    struct Sheet {
        Row header;
        QVector<Row> rows;
    };
    struct Result {
        bool saved = false;
        QString error;   // why it was not saved
    };

    static Sheet snapshot(const QList<DeviceInfo*>& devices, int edition, int protocol);
    static Result write(const Sheet& sheet, const QString& fileName);

    // Widths of columns 1 to 12, set whether or not a column is filled.
    static const double kColumnWidths[12];
};

#endif // DEVICEWORKBOOK_H
