#include "DeviceWorkbook.h"

#include <algorithm>
#include <iterator>

#include "DeviceColumns.h"
#include "DeviceInfo.h"
#include "Ipv4.h"
#include "XlsxDocument.h"
#include "ZNAppSetting.h"

namespace {

enum class Field { Ip, MediaPort, WebPort, Channels, Name, Type, Version, Mask, Gateway, Mac, NetMode, P2pId };

struct Column {
    int title;   // language text number of the header
    Field field;
};

const Column kColumns[] = {
    {32, Field::Ip},     {33, Field::MediaPort}, {42, Field::WebPort}, {34, Field::Channels},
    {60, Field::Name},   {35, Field::Type},      {36, Field::Version}, {37, Field::Mask},
    {38, Field::Gateway}, {39, Field::Mac},      {43, Field::NetMode}, {127, Field::P2pId},
};

// Editions that leave the media port out when the network SDK serves the devices.
const int kNoMediaPortEditions[] = {43, 44};
// Editions that write "N/A" for a zero media port and the mask and gateway
// with three digits per part.
const int kPaddedEditions[] = {60};

template <std::size_t N>
bool listed(const int (&list)[N], int value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// A text field of the search record up to its NUL, read as UTF-8 (invalid
// bytes become U+FFFD).
template <std::size_t N>
QString utf8Field(const char (&field)[N])
{
    return QString::fromUtf8(bytesField(field, N));
}

DeviceWorkbook::Cell textCell(const QString& text)
{
    DeviceWorkbook::Cell cell;
    cell.text = text;
    return cell;
}

DeviceWorkbook::Cell numberCell(int number)
{
    DeviceWorkbook::Cell cell;
    cell.number = number;
    cell.isNumber = true;
    return cell;
}

DeviceWorkbook::Cell cellOf(const DeviceInfo& device, Field field, bool padded)
{
    const SearchDevRsp& record = device.record();
    switch (field) {
    case Field::Ip: return textCell(utf8Field(record.szIp));
    case Field::MediaPort:
        return padded && record.nMediaPort == 0 ? textCell(QStringLiteral("N/A")) : numberCell(record.nMediaPort);
    case Field::WebPort: return numberCell(record.nWebPort);
    case Field::Channels: return numberCell(device.channelCount());
    case Field::Name: return textCell(utf8Field(record.szDevName));
    case Field::Type: return textCell(utf8Field(record.szDevType));
    case Field::Version: return textCell(utf8Field(record.szSoftVer));
    case Field::Mask: {
        const QString mask = utf8Field(record.szMask);
        return textCell(padded ? padIpv4(mask) : mask);
    }
    case Field::Gateway: {
        const QString gateway = utf8Field(record.szGateway);
        return textCell(padded ? padIpv4(gateway) : gateway);
    }
    // As the tables show it: a field that names no MAC reads "not a MAC
    // address", so that the workbook's row cannot pass for the device whose
    // MAC it imitates either.
    case Field::Mac: return textCell(DeviceColumns::macText(device));
    case Field::NetMode: return textCell(device.networkModeText());
    case Field::P2pId: return textCell(device.p2pIdText());
    }
    return DeviceWorkbook::Cell();
}

} // namespace

const double DeviceWorkbook::kColumnWidths[12] = {15, 15, 15, 15, 30, 20, 30, 15, 15, 25, 15, 30};

DeviceWorkbook::Sheet DeviceWorkbook::snapshot(const QList<DeviceInfo*>& devices, int edition, int protocol)
{
    const bool noMediaPort = listed(kNoMediaPortEditions, edition) && protocol != 0;
    const bool padded = listed(kPaddedEditions, edition);
    QVector<Field> fields;
    Sheet sheet;
    for (const Column& column : kColumns) {
        if (noMediaPort && column.field == Field::MediaPort)
            continue;
        fields.append(column.field);
        sheet.header.append(textCell(ZNAppSetting::GetText(column.title)));
    }
    sheet.rows.reserve(devices.size());
    for (const DeviceInfo* device : devices) {
        Row row;
        row.reserve(fields.size());
        for (Field field : qAsConst(fields))
            row.append(cellOf(*device, field, padded));
        sheet.rows.append(row);
    }
    return sheet;
}

DeviceWorkbook::Result DeviceWorkbook::write(const Sheet& sheet, const QString& fileName)
{
    XlsxDocument document(fileName);
    for (int column = 1; column <= int(std::size(kColumnWidths)); ++column)
        document.setColumnWidth(column, kColumnWidths[column - 1]);
    auto writeRow = [&document](int rowNumber, const Row& row) {
        document.setRowCentred(rowNumber);
        for (int i = 0; i < row.size(); ++i) {
            const Cell& cell = row.at(i);
            if (cell.isNumber)
                document.writeNumber(rowNumber, i + 1, cell.number);
            else
                document.writeText(rowNumber, i + 1, cell.text);
        }
    };
    writeRow(1, sheet.header);
    for (int i = 0; i < sheet.rows.size(); ++i)
        writeRow(i + 2, sheet.rows.at(i));
    Result result;
    result.saved = document.save(&result.error);
    return result;
}
