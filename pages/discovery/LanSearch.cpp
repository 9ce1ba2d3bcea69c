/*
 * Builds the JSON requests of the SDK wrapper's searches, turns each reply text into a
 * SearchDevRsp, and orders found devices by address. The edition tables at the top drive the
 * search method, the type byte, the maker filter and the vendor code; each lookup scans its table
 * and falls back to a default when the edition is absent. Both reply readers go through readAnswer
 * and then small typed readers, which turn a missing or mistyped member into 0 or an empty text.
 * Numbers are written with memcpy, so no field alignment is assumed, and nothing here keeps state
 * between calls.
 */
#include "LanSearch.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include <QPair>
#include <QVector>

#include "DeviceInfo.h"
#include "KTTypes.h"
#include "RecordText.h"
#include "TableSortKey.h"

namespace {

struct EditionByte {
    int edition;
    uint8_t type;
};

// Search request type byte per edition; every edition not listed sends 0.
const EditionByte kProtocolTypes[] = {
    {24, 1}, {8, 2}, {1, 3}, {9, 4}, {21, 4}, {11, 6}, {20, 7}, {42, 7},
    {28, 8}, {43, 11}, {44, 11}, {53, 15}, {56, 16},
};

struct EditionText {
    int edition;
    const char* text;
};

// Vendor code ("oem type") of the point-to-point request; "default" elsewhere.
const EditionText kPointSearchVendors[] = {
    {43, "B52"}, {44, "B52"}, {8, "B09"}, {42, "B07"}, {53, "B06"},
};

// Editions whose point-to-point search always takes the SDK wrapper.
const int kPointSearchWrapperEditions[] = {42, 43, 44};

// makers holds up to three codes with unused slots null; secondPlainSearch adds an unfiltered
// request after the filtered one.
struct EditionMakers {
    int edition;
    const char* makers[3];
    bool secondPlainSearch;
};

// Editions whose multi-search asks only for their makers' devices.
const EditionMakers kSearchMakers[] = {
    {43, {"B52", "B52-2", "310"}, false},
    {44, {"B52", "B52-2", "310"}, false},
    {11, {"B25", nullptr, nullptr}, false},
    {53, {"B06", nullptr, nullptr}, false},
    {56, {"378", nullptr, nullptr}, false},
    {42, {"B07", "298", nullptr}, true},
};

// Serialises with tab indentation and returns the UTF-8 bytes jsoncpp writes.
QByteArray writeRequest(const Json::Value& request)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return QByteArray::fromStdString(Json::writeString(builder, request));
}

// The base of every multi-search request; the filtered form adds its members on top of its own
// copy.
Json::Value plainRequest()
{
    Json::Value request(Json::objectValue);
    request["delay"] = 200;
    request["timeout"] = 3000;
    return request;
}

// Copies a text member into a fixed field: cut to at most width - 1 bytes and always
// terminated. A missing member or one of another type leaves the field empty.
void copyText(const Json::Value& object, const char* key, char* field, std::size_t width)
{
    // On a const value, operator[] yields a null value for a missing key, so the isString test
    // covers both a missing and a mistyped member.
    const Json::Value& value = object[key];
    if (!value.isString())
        return;
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString hands back pointers into the stored text, so the length comes from end - begin and
    // bytes after an embedded NUL count too.
    if (!value.getString(&begin, &end) || !begin)
        return;
    // A text longer than the field is cut at a character boundary, so that
    // the record still reads as the UTF-8 the reply carried.
    const std::size_t length = static_cast<std::size_t>(
        RecordText::cutLength(begin, int(std::min<std::ptrdiff_t>(end - begin, INT_MAX)), int(width - 1)));
    std::memcpy(field, begin, length);
    field[length] = '\0';
}

// An integer member; 0 when it is missing, of another type or out of range.
int64_t readInteger(const Json::Value& object, const char* key)
{
    const Json::Value& value = object[key];
    // isInt64 is tried first, so every value that fits int64 comes back as is; only a value above
    // INT64_MAX reaches the next branch, where just its low 32 bits are kept.
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64())
        return static_cast<int64_t>(value.asUInt64() & 0xffffffffu);
    return 0;
}

uint64_t readUInt64(const Json::Value& object, const char* key)
{
    const Json::Value& value = object[key];
    // Unsigned is tried first, then signed; a negative number wraps, so -1 becomes
    // 0xffffffffffffffff.
    if (value.isUInt64())
        return value.asUInt64();
    if (value.isInt64())
        return static_cast<uint64_t>(value.asInt64());
    return 0;
}

uint8_t readLowByte(const Json::Value& object, const char* key)
{
    // Keeps the low byte: 300 reads as 44 and -1 as 255.
    return static_cast<uint8_t>(readInteger(object, key) & 0xff);
}

int32_t readInt32(const Json::Value& object, const char* key)
{
    // Values outside int32 become 0 rather than a clamped bound: 3000000000 reads as 0.
    const int64_t number = readInteger(object, key);
    if (number < INT32_MIN || number > INT32_MAX)
        return 0;
    return static_cast<int32_t>(number);
}

// Where each member of a point-to-point answer goes in the record; the
// network mode is read apart (a word to a number).
struct PointField {
    enum Kind { Text, Int32, UInt64, UInt16, Byte };
    const char* key;
    Kind kind;
    std::size_t offset;
    std::size_t width;   // texts: the field's width
};

// Text entries take their width from the field itself, so resizing a field needs no edit here;
// number entries carry a width of 0 that is not used.
#define POINT_TEXT(key, field) {key, PointField::Text, offsetof(SearchDevRsp, field), sizeof(SearchDevRsp::field)}
#define POINT_NUMBER(key, kind, field) {key, PointField::kind, offsetof(SearchDevRsp, field), 0}
// pointReplyToRecord walks this table in order. Members not listed here, such as the serial
// number, device id and key, IPv6 and date, stay zero in a point-to-point record.
const PointField kPointFields[] = {
    POINT_TEXT("ip", szIp),
    POINT_TEXT("host name", szHostName),
    POINT_TEXT("netmask", szMask),
    POINT_TEXT("gateway", szGateway),
    POINT_TEXT("dns1", szDns1),
    POINT_TEXT("dns2", szDns2),
    POINT_NUMBER("media port", Int32, nMediaPort),
    POINT_NUMBER("web port", Int32, nWebPort),
    POINT_TEXT("device type", szDevType),
    POINT_NUMBER("device type ull", UInt64, ullDevType),
    POINT_TEXT("device version", szSoftVer),
    POINT_NUMBER("device id", Int32, nDevNo),
    POINT_TEXT("device name", szDevName),
    POINT_TEXT("mac addr", szMac),
    POINT_NUMBER("channel number", Int32, nChannelNum),
    POINT_NUMBER("version", Byte, ucProtocolVer),
    POINT_NUMBER("net interface", Byte, ucNetInterface),
    POINT_TEXT("p2p id", szP2PId),
    POINT_TEXT("manufacture", szManufacturer),
    POINT_NUMBER("rtsp port", UInt16, usRtspPort),
    POINT_NUMBER("is first login", Byte, ucNotActivated),
    POINT_NUMBER("input pin count", Byte, ucAlarmInNum),
    POINT_NUMBER("output pin count", Byte, ucAlarmOutNum),
    POINT_NUMBER("support two way talk", Byte, ucTalk),
    POINT_NUMBER("sys_channel_num", Int32, nSysChannelNum),
    POINT_NUMBER("analogy channel number", Int32, nAnalogChnNum),
};
#undef POINT_TEXT
#undef POINT_NUMBER

template <typename T>
void storeUnaligned(void* field, T value)
{
    // Copying through memcpy writes the field byte by byte, so neither the record nor the field
    // has to meet T's alignment.
    std::memcpy(field, &value, sizeof value);
}

// One "%d" of scanf: optional white space, optional sign, at least one digit.
// Values beyond int are clamped instead of overflowing.
bool scanInt(const char*& p, int* out)
{
    // These are the C-locale white space characters: space, and tab through carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop accumulating once the value passes INT_MAX but are still consumed, so the
        // pointer lands after the whole number and the long long never overflows.
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative)
        value = -value;
    // Example: "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN, while "-2147483648"
    // reads exactly.
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

LanSearch::Method LanSearch::methodFor(int edition, int protocol, bool onvifMode)
{
    // ONVIF mode is tested first, so it wins over the edition and protocol checks.
    if (onvifMode)
        return OnvifSearch;
    if (edition == 22 || edition == 47 || protocol == 0)
        return MultiSearch;
    return NetSdkSearch;
}

uint8_t LanSearch::protocolTypeFor(int edition)
{
    // The first match wins; an edition absent from the table gets 0.
    for (const EditionByte& entry : kProtocolTypes) {
        if (entry.edition == edition)
            return entry.type;
    }
    return 0;
}

QList<QByteArray> LanSearch::multiSearchRequests(int edition)
{
    QList<QByteArray> requests;
    // The first entry for the edition decides. For the entry with secondPlainSearch set, the
    // result is the maker-filtered request followed by a plain one; an edition not in
    // kSearchMakers gets one plain request.
    for (const EditionMakers& entry : kSearchMakers) {
        if (entry.edition != edition)
            continue;
        Json::Value request = plainRequest();
        request["must understand"] = true;
        Json::Value makers(Json::arrayValue);
        // Null slots are skipped, so an entry with one code sends a one-element array.
        for (const char* maker : entry.makers) {
            if (maker)
                makers.append(maker);
        }
        request["manufactures"] = makers;
        requests << writeRequest(request);
        if (entry.secondPlainSearch)
            requests << writeRequest(plainRequest());
        return requests;
    }
    requests << writeRequest(plainRequest());
    return requests;
}

int32_t LanSearch::networkModeFromText(const char* text)
{
    // A null text reads like an unknown word, giving 5.
    if (!text)
        return 5;
    static const struct {
        const char* text;
        int32_t mode;
    } kModes[] = {{"static", 2}, {"dhcp", 0}, {"pppoe", 1}, {"3g", 3}, {"wifi", 4}};
    // strcmp is exact, so "DHCP" or "static " fall through to 5.
    for (const auto& entry : kModes) {
        if (std::strcmp(text, entry.text) == 0)
            return entry.mode;
    }
    return 5;
}

bool LanSearch::parseDeviceDate(const char* text, int* year, int* month, int* day)
{
    if (!text || !*text)
        return false;
    const char* p = text;
    int y = 0, m = 0, d = 0;
    // Each number may be preceded by white space and a sign, but the hyphen must follow it
    // directly. So "1 -2-3" fails, while "1- 2- 3" reads as 1, 2, 3. Text after the day is
    // ignored.
    if (!scanInt(p, &y) || *p++ != '-')
        return false;
    if (!scanInt(p, &m) || *p++ != '-')
        return false;
    if (!scanInt(p, &d))
        return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
}

namespace {

// One search answer as a JSON object; false when the text is none.
bool readAnswer(const char* json, Json::Value* object)
{
    if (!json)
        return false;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const char* end = json + std::strlen(json);
    // The end is found with strlen, so the text must be NUL-terminated; a valid document that is
    // not an object, such as [1], also gives false.
    return reader->parse(json, end, object, &errors) && object->isObject();
}

} // namespace

bool LanSearch::replyToRecord(const char* json, SearchDevRsp* record)
{
    // Zeroing before parsing means a failed parse, and every member that is missing, leaves zero
    // bytes behind.
    std::memset(record, 0, sizeof(SearchDevRsp));
    Json::Value object;
    if (!readAnswer(json, &object))
        return false;
    const Json::Value& reply = object;

    copyText(object, "wired ip", record->szIp, sizeof record->szIp);
    copyText(object, "wired mask", record->szMask, sizeof record->szMask);
    copyText(object, "wired gateway", record->szGateway, sizeof record->szGateway);
    copyText(object, "wired dns1", record->szDns1, sizeof record->szDns1);
    copyText(object, "wired dns2", record->szDns2, sizeof record->szDns2);
    storeUnaligned(&record->nMediaPort, readInt32(object, "media port"));
    storeUnaligned(&record->nWebPort, readInt32(object, "web port"));

    // The network mode comes from the "dhcp" member's word, not from a boolean; a missing or
    // non-text member gives 5.
    const Json::Value& mode = reply["dhcp"];
    storeUnaligned(&record->nNetMode,
                   mode.isString() ? networkModeFromText(mode.asCString()) : int32_t(5));

    copyText(object, "dev type", record->szDevType, sizeof record->szDevType);
    copyText(object, "software", record->szSoftVer, sizeof record->szSoftVer);
    copyText(object, "dev name", record->szDevName, sizeof record->szDevName);
    copyText(object, "mac", record->szMac, sizeof record->szMac);
    storeUnaligned(&record->nChannelNum, readInt32(object, "channel num"));
    copyText(object, "p2pid", record->szP2PId, sizeof record->szP2PId);
    copyText(object, "manufacture", record->szManufacturer, sizeof record->szManufacturer);
    // Only the low 16 bits are kept, so 70000 reads as 4464.
    storeUnaligned(&record->usRtspPort, static_cast<uint16_t>(readInteger(object, "rtsp port") & 0xffff));

    const Json::Value& date = reply["dev data"];
    int year = 0, month = 0, day = 0;
    // The date fields are written only when all three numbers were read; the year keeps its low 16
    // bits, and month and day keep their low byte.
    if (date.isString() && parseDeviceDate(date.asCString(), &year, &month, &day)) {
        storeUnaligned(&record->usYear, static_cast<uint16_t>(year));
        record->ucMonth = static_cast<uint8_t>(month);
        record->ucDay = static_cast<uint8_t>(day);
    }

    const Json::Value& activated = reply["activated"];
    // Only a true boolean marks the device activated; a missing member, false, or a value of
    // another type leaves ucNotActivated at 1.
    record->ucNotActivated = (activated.isBool() && activated.asBool()) ? 0 : 1;

    storeUnaligned(&record->nSysChannelNum, readInt32(object, "sys channel num"));
    copyText(object, "serial number", record->szSerialNo, sizeof record->szSerialNo);
    copyText(object, "dev id", record->szDevId, sizeof record->szDevId);
    copyText(object, "dev enc", record->szDevKey, sizeof record->szDevKey);
    copyText(object, "ipv6", record->szIpv6, sizeof record->szIpv6);
    storeUnaligned(&record->nAnalogChnNum, readInt32(object, "analog num"));
    return true;
}

bool LanSearch::pointSearchUsesNetSdk(int edition, int protocol)
{
    // Example: protocol 0 always takes the wrapper. With protocol 1, edition 43 takes the wrapper
    // and edition 8 takes the network SDK.
    return protocol != 0
        && std::find(std::begin(kPointSearchWrapperEditions), std::end(kPointSearchWrapperEditions), edition)
               == std::end(kPointSearchWrapperEditions);
}

QByteArray LanSearch::pointSearchRequest(int edition, const QString& startIp, const QString& stopIp)
{
    const char* vendor = "default";
    // The loop does not stop at a match, so the last matching entry would win; an absent edition
    // keeps "default".
    for (const EditionText& entry : kPointSearchVendors) {
        if (entry.edition == edition)
            vendor = entry.text;
    }
    Json::Value request(Json::objectValue);
    request["oem type"] = vendor;
    // toLatin1 replaces any character it cannot hold with '?'.
    request["start ip"] = startIp.toLatin1().toStdString();
    request["stop ip"] = stopIp.toLatin1().toStdString();
    return writeRequest(request);
}

bool LanSearch::pointReplyToRecord(const char* json, SearchDevRsp* record)
{
    std::memset(record, 0, sizeof(SearchDevRsp));
    Json::Value object;
    if (!readAnswer(json, &object))
        return false;
    // Each field is reached by its offset from the record's start, so the table alone decides
    // where a member lands.
    auto* bytes = reinterpret_cast<char*>(record);
    for (const PointField& field : kPointFields) {
        char* at = bytes + field.offset;
        switch (field.kind) {
        case PointField::Text:
            copyText(object, field.key, at, field.width);
            break;
        case PointField::Int32:
            storeUnaligned(at, readInt32(object, field.key));
            break;
        case PointField::UInt64:
            storeUnaligned(at, readUInt64(object, field.key));
            break;
        case PointField::UInt16:
            storeUnaligned(at, static_cast<uint16_t>(readInteger(object, field.key) & 0xffff));
            break;
        // A single byte is stored directly, since it needs no alignment.
        case PointField::Byte:
            *at = static_cast<char>(readLowByte(object, field.key));
            break;
        }
    }
    // Read after the table loop, from "network mode" rather than the "dhcp" member the LAN reply
    // uses; a missing or non-text member gives 5.
    const Json::Value& mode = object["network mode"];
    storeUnaligned(&record->nNetMode, mode.isString() ? networkModeFromText(mode.asCString()) : int32_t(5));
    return true;
}

QList<DeviceInfo*> LanSearch::sortedByAddress(const QList<DeviceInfo*>& devices)
{
    // Sort on keys made once per device: the comparator reads no address.
    const QCollator collator;
    QVector<QPair<TableSortKey, DeviceInfo*>> keyed;
    keyed.reserve(devices.size());
    for (DeviceInfo* device : devices)
        keyed.append(qMakePair(TableSortKey(device->ipText(), collator), device));
    // std::sort is not stable, so devices whose keys compare equal may come out in any order.
    std::sort(keyed.begin(), keyed.end(), [](const QPair<TableSortKey, DeviceInfo*>& a,
                                             const QPair<TableSortKey, DeviceInfo*>& b) {
        return TableSortKey::compare(a.first, b.first) < 0;
    });
    QList<DeviceInfo*> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : qAsConst(keyed))
        sorted.append(entry.second);
    return sorted;
}
