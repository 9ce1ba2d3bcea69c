/*
 * Turns a page kind and an edition into the columns a device table shows and the value of each
 * cell. titles() searches columnSetTable for the page kind's row that names the edition, or else
 * uses that kind's default row. cellValue() tries editionRules first and then the plain
 * titleValues, and the first matching entry gives the value. The status column reads the slot that
 * statusKind() picks from kStatusKindByPage and its overrides, while actionStatusKind() ignores
 * the overrides. Every table is a function-local static, built once on first use.
 */
#include "DeviceColumns.h"

#include <QStringList>

#include <algorithm>

#include "DeviceInfo.h"
#include "Diagnostics.h"
#include "LanguageTable.h"
#include "MacAddress.h"

namespace {

// One row of the column-set table: the editions it serves (empty: the page
// kind's default row) and the column titles in column order.
struct ColumnSetRow
{
    int pageKind;
    // If an edition were listed in two rows of one page kind, the earlier row would win, since
    // titles() returns on the first match.
    QVector<int> editions;
    QVector<int> titles;
};

// Page kind 13 has only a default row, so every edition gets it. Page kind 14's row for editions
// 0, 33, 60 and 61 drops titles 142 and 145 from its default set.
const QVector<ColumnSetRow>& columnSetTable()
{
    static const QVector<ColumnSetRow> table = {
        // 0 search
        {0, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {0, {20, 42}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {31}, {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {0, {34, 53}, {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127}},
        {0, {40}, {31, 191, 33, 42, 60, 190, 36, 44}},
        {0, {41}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44}},
        {0, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {0, {51}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 285, 43, 127, 198, 44}},
        {0, {56}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 44}},
        {0, {57}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 308, 198, 44}},
        // 1 upgrade
        {1, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {1, {20, 42}, {31, 32, 33, 34, 60, 36, 39, 44, 142, 145}},
        {1, {31}, {31, 32, 34, 60, 36, 44, 142, 145}},
        {1, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 39, 142}},
        {1, {40}, {31, 191, 33, 60, 190, 36, 44}},
        {1, {43, 44}, {31, 191, 42, 34, 60, 190, 36, 44}},
        // 2 device information
        {2, {}, {31, 32, 33, 34, 39, 44}},
        {2, {43, 44}, {31, 32, 42, 34, 39, 44}},
        // 3 import/export
        {3, {}, {31, 32, 33, 34, 60, 36, 44}},
        {3, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {3, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        // 4 password change
        {4, {}, {31, 32, 33, 34, 60, 36, 44}},
        {4, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {4, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        // 5 workbook export
        {5, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {5, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        // 6 point-to-point search
        {6, {}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {23}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {6, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        // 7 streams
        {7, {}, {31, 32, 34, 60, 35, 175, 176, 177, 181, 44}},
        {7, {34, 53}, {31, 32, 44, 34, 60, 35, 175, 176, 177, 181}},
        {7, {43, 44}, {31, 32, 42, 34, 60, 35, 175, 176, 177, 181, 44}},
        // 8 on-screen display
        {8, {}, {31, 32, 33, 34, 60, 36, 182, 183, 184, 44}},
        {8, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 182, 183, 184}},
        {8, {43, 44}, {31, 32, 42, 34, 60, 36, 182, 183, 184, 44}},
        // 9 restore defaults
        {9, {}, {31, 32, 33, 34, 60, 36, 44}},
        {9, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {9, {40}, {31, 32, 33, 60, 36, 44}},
        // 10 activation
        {10, {}, {31, 32, 33, 34, 60, 36, 198, 44}},
        {10, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 198}},
        {10, {43, 44}, {31, 32, 42, 34, 60, 36, 198, 44}},
        {10, {46}, {31, 32, 42, 33, 34, 60, 36, 198, 44}},
        // 11 reboot
        {11, {}, {31, 32, 33, 34, 60, 36, 44}},
        {11, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {11, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},
        // 12 renaming
        {12, {}, {31, 32, 33, 34, 60, 35, 36, 44}},
        {12, {40}, {31, 32, 33, 60, 35, 36, 44}},
        // 13 developer: one set for every edition
        {13, {}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},
        // 14 automatic upgrade
        {14, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {14, {0, 33, 60, 61}, {31, 32, 33, 34, 60, 36, 44}},
    };
    return table;
}

// The StatusKind that each page kind's actions mark and its status column
// reads, by page kind, and the editions whose column reads another slot on a
// page kind.
const int kStatusKindByPage[DeviceColumns::PageKindCount] = {
    10, 12, 0, 5, 2, 3, 4, 11, 7, 9, 6, 8, 1, 0, 13};

struct StatusKindOverride
{
    int pageKind;
    QVector<int> editions;
    int statusKind;
};

// On page kind 14 in edition 33, for example, the column reads slot 0 from here, while
// kStatusKindByPage gives 13 and actionStatusKind still returns 13.
const QVector<StatusKindOverride>& statusKindOverrides()
{
    static const QVector<StatusKindOverride> table = {
        {14, {0, 33, 60, 61}, 0},
    };
    return table;
}

// What a cell getter sees.
struct Cell
{
    // Held by reference: a Cell lives only inside cellValue, for one getter call.
    const DeviceInfo& device;
    // The model row, which title 31 shows counted from 1.
    int row;
    int pageKind;
    int edition;
};

using Getter = QVariant (*)(const Cell&);

// The value under each column title.
struct TitleValue
{
    QVector<int> titles;
    // A plain function pointer, so the table's lambdas must capture nothing.
    Getter value;
};

const QVector<TitleValue>& titleValues()
{
    // Titles 32 and 191 share the IP getter, and titles 39 and 190 share the MAC getter. Entries
    // are searched in order, and the first one holding the title gives the value.
    static const QVector<TitleValue> table = {
        {{31}, [](const Cell& c) { return QVariant(c.row + 1); }},
        {{32, 191}, [](const Cell& c) { return QVariant(c.device.ipText()); }},
        {{33}, [](const Cell& c) { return QVariant(c.device.mediaPort()); }},
        {{42}, [](const Cell& c) { return QVariant(c.device.webPort()); }},
        {{34}, [](const Cell& c) { return QVariant(c.device.channelCount()); }},
        {{60}, [](const Cell& c) { return QVariant(c.device.deviceNameText()); }},
        {{35}, [](const Cell& c) { return QVariant(c.device.deviceType()); }},
        {{36}, [](const Cell& c) { return QVariant(c.device.softwareVersion()); }},
        {{37}, [](const Cell& c) { return QVariant(c.device.netmask()); }},
        {{38}, [](const Cell& c) { return QVariant(c.device.gateway()); }},
        {{39, 190}, [](const Cell& c) { return QVariant(DeviceColumns::macText(c.device)); }},
        {{43}, [](const Cell& c) { return QVariant(c.device.networkModeText()); }},
        {{127}, [](const Cell& c) { return QVariant(c.device.p2pIdText()); }},
        {{198}, [](const Cell& c) { return QVariant(c.device.isActivated()); }},
        {{44}, [](const Cell& c) {
             // The slot comes from statusKind, so the edition overrides of the page kind apply to
             // the status text.
             return QVariant(c.device.statusText(DeviceColumns::statusKind(c.pageKind, c.edition)));
         }},
        // The https box is drawn by the delegate; the cell holds an empty text.
        {{158}, [](const Cell&) { return QVariant(QString()); }},
        {{192}, [](const Cell& c) { return QVariant(c.device.deviceDateText()); }},
        {{285}, [](const Cell& c) { return QVariant(c.device.ipv6Text); }},
        {{308}, [](const Cell& c) { return QVariant(c.device.serialNumber()); }},
        {{142}, [](const Cell& c) { return QVariant(c.device.queriedVersion); }},
        {{145}, [](const Cell& c) { return QVariant(c.device.versionMatchText()); }},
        {{175}, [](const Cell& c) { return QVariant(c.device.streamResolutionText); }},
        {{176}, [](const Cell& c) { return QVariant(c.device.streamFrameRateText); }},
        {{177}, [](const Cell& c) { return QVariant(c.device.streamEncodeText); }},
        // Empty, as the other stream values are, until the device reported its stream.
        {{181}, [](const Cell& c) {
             return c.device.streamReportOrder ? QVariant(c.device.streamBitrate) : QVariant(QString());
         }},
        {{182}, [](const Cell& c) { return QVariant(c.device.osdChannelName); }},
        {{183}, [](const Cell& c) { return QVariant(c.device.osdNamePosText); }},
        {{184}, [](const Cell& c) { return QVariant(c.device.osdTimePosText); }},
        {{243}, [](const Cell& c) { return QVariant(c.device.telnetSwitchText); }},
        {{242}, [](const Cell& c) { return QVariant(c.device.logExportSwitchText); }},
    };
    return table;
}

// Edition rules that replace a title's value on some page kinds (empty page
// kinds: every page kind). They are looked up before the plain values.
struct EditionRule
{
    QVector<int> editions;
    QVector<int> pageKinds;
    QVector<int> titles;
    Getter value;
};

const QVector<EditionRule>& editionRules()
{
    // A rule with an empty editions list would match no edition, since cellValue requires
    // rule.editions to contain it.
    static const QVector<EditionRule> table = {
        // Edition 60 shows "N/A" for a media port of 0.
        {{60}, {}, {33}, [](const Cell& c) {
             const int port = c.device.mediaPort();
             // A port of 0 becomes the text N/A, and other ports stay numbers. By TableSortKey's
             // ranks, the N/A cells sort after every numeric port.
             return port == 0 ? QVariant(QStringLiteral("N/A")) : QVariant(port);
         }},
        // Edition 60 writes mask and gateway zero-padded on these pages.
        {{60}, {0, 5, 6}, {37}, [](const Cell& c) { return QVariant(padIpv4(c.device.netmask())); }},
        {{60}, {0, 5, 6}, {38}, [](const Cell& c) { return QVariant(padIpv4(c.device.gateway())); }},
        // Edition 7 names single-channel devices by their maker on these pages.
        {{7}, {0, 5}, {60}, [](const Cell& c) {
             // Edition 7 on the search page (0) or the workbook export (5): a device with one
             // channel shows manufacture(), and any other channel count shows the device name
             // text.
             return QVariant(c.device.channelCount() == 1 ? c.device.manufacture()
                                                          : c.device.deviceNameText());
         }},
    };
    return table;
}

} // namespace

QVector<int> DeviceColumns::titles(int pageKind, int edition)
{
    // The whole table is walked. The first row of the page kind that names the edition is returned
    // at once, and the first row without editions is kept as the fallback. Page kind 0 with
    // edition 31 gives its 12-title row, edition 99 gives the 15-title default row, and page kind
    // 15 finds no row and gives an empty list.
    const ColumnSetRow* fallback = nullptr;
    for (const ColumnSetRow& row : columnSetTable()) {
        if (row.pageKind != pageKind)
            continue;
        if (row.editions.isEmpty()) {
            if (!fallback)
                fallback = &row;
        } else if (row.editions.contains(edition)) {
            return row.titles;
        }
    }
    return fallback ? fallback->titles : QVector<int>();
}

int DeviceColumns::actionStatusKind(int pageKind)
{
    // A page kind outside 0 to 14 gives slot 0 instead of indexing past the array.
    return validPageKind(pageKind) ? kStatusKindByPage[pageKind] : 0;
}

int DeviceColumns::statusKind(int pageKind, int edition)
{
    // The range check comes first because the fallback below indexes kStatusKindByPage directly.
    if (!validPageKind(pageKind))
        return 0;
    for (const StatusKindOverride& o : statusKindOverrides()) {
        if (o.pageKind == pageKind && o.editions.contains(edition))
            return o.statusKind;
    }
    return kStatusKindByPage[pageKind];
}

QString padIpv4(const QString& address)
{
    // Four three-digit parts and three dots make exactly 15 characters, so any text of that length
    // is taken as already padded, without its parts being checked.
    if (address.size() == 15)
        return address;
    // Empty parts are kept, so a doubled dot, as in 1..2.3, still gives four parts and then fails
    // the number check on the empty one.
    const QStringList parts = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4) {
        qCWarning(lcTable) << "Invalid IP address";
        return address;
    }
    QStringList padded;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255) {
            qCWarning(lcTable) << "Invalid IP part:" << part;
            return address;
        }
        padded << QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
    }
    return padded.join(QLatin1Char('.'));
}

QVariant DeviceColumns::cellValue(const DeviceInfo& device, int title, int row, int pageKind,
                                  int edition)
{
    const Cell cell{device, row, pageKind, edition};
    // Edition rules are tried first, so an edition's replacement wins over the plain value. A rule
    // matches only when the title and the edition match and, if the rule lists page kinds, the
    // page kind matches too.
    for (const EditionRule& rule : editionRules()) {
        if (rule.titles.contains(title) && rule.editions.contains(edition)
            && (rule.pageKinds.isEmpty() || rule.pageKinds.contains(pageKind)))
            return rule.value(cell);
    }
    for (const TitleValue& entry : titleValues()) {
        if (entry.titles.contains(title))
            return entry.value(cell);
    }
    // An unknown title gives an invalid QVariant, which TableSortKey ranks after every other
    // value.
    return QVariant();
}

QString DeviceColumns::macText(const DeviceInfo& device)
{
    const QString field = device.macAddress();
    // A field that macOfField reads as a MAC is returned as the device wrote it, not in
    // macOfField's form.
    if (!macOfField(field).isEmpty())
        return field;
    // A field of only spaces counts as empty and shows nothing; any other text shows language text
    // 353.
    return field.trimmed().isEmpty() ? QString() : LanguageTable::GetText(353);
}
