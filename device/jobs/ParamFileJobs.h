#ifndef PARAMFILEJOBS_H
#define PARAMFILEJOBS_H

#include <string>

#include <QByteArray>
#include <QString>

namespace Json {
class Value;
}

struct KTNetParamImportRecord;

// The pieces of the parameter file export and import (operations 5 and 6)
// that do not talk to a device. The jobs themselves are DeviceInfo's
// exportParams, exportParamsToFile, saveExportedParams and importParams
// (ParamFileJobs.cpp).
//
// A parameter file holds the device's parameter data as raw bytes: no header,
// no line-ending translation. Over the network SDK it is the block the SDK
// delivers; over the JSON API it is the device's parameter text, cleaned and,
// unless the page's encode choice keeps it, base64-decoded.
class ParamFileJobs
{
public:
    // The most data an import carries: the network SDK's import record holds
    // no more, and a larger file is refused before anything is sent.
    static constexpr int kMaxImportBytes = 393216;

    // Removes every byte outside 0x21..0x7F (blanks, line breaks, control
    // and non-ASCII bytes) from a parameter text of the JSON API.
    static QByteArray cleanParamText(const QByteArray& text);

    // The parameters in the JSON API's Get reply (an object that said
    // "success"): data.param, cleaned and, unless keepText, base64-decoded.
    // False for members of other types and for a text that is no base64.
    static bool readExportReply(const Json::Value& reply, bool keepText, QByteArray* data);
    // The param text of the JSON API's Set request for the file's bytes:
    // the bytes themselves when keepText, else their base64.
    static std::string importParamText(const QByteArray& data, bool keepText);

    // The file name the save dialog proposes: the device name reduced to a
    // safe base name (no folder parts, no characters a file system refuses,
    // no control or format character (C1 controls, bidirectional overrides,
    // invisible characters), no leading dots) followed by ".txt"; fallback
    // stands in for a name that reduces to nothing.
    static QString proposedFileName(const QString& deviceName, const QString& fallback);
    static QString safeFileBaseName(const QString& text);

    // The name field of the import record: the file's name without its last
    // four characters (its whole name when it is shorter), Latin-1, at most
    // 32 bytes.
    static QByteArray importRecordName(const QString& filePath);
    // Fills the (zeroed) record from the file's bytes; false when they do
    // not fit.
    static bool fillImportRecord(const QString& filePath, const QByteArray& data, KTNetParamImportRecord* record);

    // Reads an import file whole; false (with nothing read) when it cannot
    // be opened or holds more than kMaxImportBytes.
    static bool readImportFile(const QString& path, QByteArray* data);

    // How long the export waits for the network SDK to deliver the block
    // (default 30 s); tests shorten it, 0 restores the default.
    static void setExportReplyTimeout(int ms);
    static int exportReplyTimeout();
};

#endif // PARAMFILEJOBS_H
