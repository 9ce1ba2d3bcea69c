// Device side of the parameter files: export and import of the device's
// parameter text over the network SDK (KTNetExportBackupNew,
// KTNetRemoteParamImportNew) and over the JSON API
// ("/API/Maintenance/ParamManagement/Get" and ".../Set").
//
// A device's parameters are a text of "key=value" lines under the header line
// "[DeviceParameters]". Until something is imported the device describes
// itself (name, type, version, ports, channels); an import replaces the text,
// and a "DeviceName" line in it renames the device, so a later export and a
// later search both show what was imported. Over the JSON API the text travels
// as base64 broken into lines of 64 characters; over the network SDK as the
// raw bytes behind a 40-byte block header.
//
// State kept in the device's params:
//   "paramFile"        base64 of the imported parameter text (absent: the device's own)
//   "paramImports"     number of accepted imports
//   "lastImportName"   name field of the last network SDK import record
//   "lastImportParam"  the "param" text of the last JSON API import, as received
// Knobs in params: "failExport" and "failImport" (booleans) make the device
// refuse (network SDK result 0, JSON API "error"); "exportNoCallback" makes the
// network SDK accept the export but never deliver the block; "exportData"
// (any JSON value) is sent as the "data" of the JSON API's export reply in
// place of the parameters, as a device with other replies would.
#include "ApiRoutes.h"
#include "Crypto.h"
#include "Device.h"
#include "DeviceState.h"
#include "SdkCommands.h"

#include <cstring>
#include <sstream>
#include <string>

namespace sim {
namespace {

const char kHeaderLine[] = "[DeviceParameters]";
constexpr std::size_t kImportRecordSize = 393256;
constexpr std::size_t kImportDataSize = 393216;
constexpr std::size_t kImportNameSize = 32;
constexpr std::size_t kExportBlockHeader = 40;
constexpr std::size_t kDeviceNameLimit = 63;

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].asBool();
}

std::string ownParameters(const DeviceState& s)
{
    std::ostringstream text;
    text << kHeaderLine << "\r\n"
         << "DeviceName=" << s.deviceName << "\r\n"
         << "DeviceType=" << s.typeText << "\r\n"
         << "Software=" << s.software << "\r\n"
         << "Channels=" << s.channels << "\r\n"
         << "MediaPort=" << s.mediaPort << "\r\n"
         << "WebPort=" << s.webPort << "\r\n"
         << "RtspPort=" << s.rtspPort << "\r\n";
    return text.str();
}

std::string currentParameters(const DeviceState& s)
{
    crypto::Bytes stored;
    if (s.params.isMember("paramFile") && s.params["paramFile"].isString()
        && crypto::base64Decode(s.params["paramFile"].asString(), &stored))
        return std::string(stored.begin(), stored.end());
    return ownParameters(s);
}

// A parameter text the device takes: the header line first, printable
// "key=value" lines after it.
bool validParameters(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            if (line != kHeaderLine)
                return false;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        if (line.find('=') == std::string::npos)
            return false;
        for (unsigned char c : line) {
            if (c < 0x20 || c == 0x7F)
                return false;
        }
    }
    return !first;
}

void applyParameters(DeviceState& s, const std::string& text)
{
    s.params["paramFile"] = crypto::base64Encode(text);
    s.params["paramImports"] = s.params.get("paramImports", 0).asInt() + 1;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 11, "DeviceName=") == 0)
            s.deviceName = line.substr(11, kDeviceNameLimit);
    }
}

std::string brokenIntoLines(const std::string& base64)
{
    std::string out;
    for (std::size_t pos = 0; pos < base64.size(); pos += 64) {
        out += base64.substr(pos, 64);
        out += '\n';
    }
    return out;
}

std::string withoutWhitespace(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            out += c;
    }
    return out;
}

SdkReply sdkExport(Device&, DeviceState& s, const SdkRequest&)
{
    SdkReply reply;
    if (knob(s, "failExport"))
        return reply;
    reply.result = 1;
    if (knob(s, "exportNoCallback"))
        return reply;
    const std::string text = currentParameters(s);
    reply.block.assign(kExportBlockHeader, 0);
    const uint32_t size = uint32_t(kExportBlockHeader + text.size());
    std::memcpy(reply.block.data(), &size, sizeof size);
    reply.block.insert(reply.block.end(), text.begin(), text.end());
    return reply;
}

SdkReply sdkImport(Device&, DeviceState& s, const SdkRequest& r)
{
    SdkReply reply;
    if (!r.in || r.inSize < kImportRecordSize || knob(s, "failImport"))
        return reply;
    const auto* record = static_cast<const uint8_t*>(r.in);
    uint32_t size = 0, length = 0;
    std::memcpy(&size, record, 4);
    std::memcpy(&length, record + 4, 4);
    if (size != kImportRecordSize || length > kImportDataSize)
        return reply;
    const char* name = reinterpret_cast<const char*>(record + 8);
    s.params["lastImportName"] = std::string(name, strnlen(name, kImportNameSize));
    const std::string text(reinterpret_cast<const char*>(record + 8 + kImportNameSize), length);
    if (!validParameters(text))
        return reply;
    applyParameters(s, text);
    reply.result = 1;
    return reply;
}

SdkRegistrar exportCommand(SdkCall::NetExport, -1, &sdkExport);
SdkRegistrar importCommand(SdkCall::NetImport, -1, &sdkImport);

ApiRegistrar apiExport("/API/Maintenance/ParamManagement/Get", [](ApiContext& c) {
    if (!checkSecondaryAuth(c))
        return ApiReply::error("secondary_authentication_failed");
    if (knob(c.state, "failExport"))
        return ApiReply::error("export_failed");
    if (c.state.params.isMember("exportData"))
        return ApiReply::success(c.state.params["exportData"]);
    Json::Value data(Json::objectValue);
    data["param"] = brokenIntoLines(crypto::base64Encode(currentParameters(c.state)));
    return ApiReply::success(data);
});

ApiRegistrar apiImport("/API/Maintenance/ParamManagement/Set", [](ApiContext& c) {
    if (!checkSecondaryAuth(c))
        return ApiReply::error("secondary_authentication_failed");
    const Json::Value& param = jsonMember(jsonMember(c.request.json, "data"), "param");
    if (!param.isString())
        return ApiReply::error("param_invalid");
    c.state.params["lastImportParam"] = param.asString();
    if (knob(c.state, "failImport"))
        return ApiReply::error("import_failed");
    crypto::Bytes bytes;
    if (!crypto::base64Decode(withoutWhitespace(param.asString()), &bytes) || bytes.size() > kImportDataSize)
        return ApiReply::error("param_invalid");
    const std::string text(bytes.begin(), bytes.end());
    if (!validParameters(text))
        return ApiReply::error("param_invalid");
    applyParameters(c.state, text);
    return ApiReply::success();
});

} // namespace
} // namespace sim
