// Device side of the custom device name and type: the JSON API's
// custom-factory request and the name and type fields of the network SDK's
// identity block. The new values show in the device's search answers.
//
//   /API/Maintenance/Customfactory/Set  data.device_name, data.device_type
//                                        (texts of at most 63 bytes; each one
//                                        left out stays as it is)
//
// Kept in params: "customName", "customType" (the last values written).
// Knob in params: "failCustomFactory" refuses the request.
#include "CustomFactory.h"

#include "ApiRoutes.h"
#include "DeviceState.h"

#include <cstring>
#include <string>

namespace sim {
namespace {

constexpr std::size_t kMaxApiText = 63;
constexpr std::size_t kTypeOffset = 136;
constexpr std::size_t kNameOffset = 168;
constexpr std::size_t kBlockText = 31;
constexpr uint32_t kTypePresent = 0x10;
constexpr uint32_t kNamePresent = 0x20;

void setName(DeviceState& s, const std::string& name)
{
    s.deviceName = name;
    s.params["customName"] = name;
}

void setType(DeviceState& s, const std::string& type)
{
    s.typeText = type;
    s.params["customType"] = type;
}

// A member that is absent (empty name) or a text the device can keep.
bool readText(const Json::Value& data, const char* key, std::string* text)
{
    const Json::Value& value = jsonMember(data, key);
    if (value.isNull())
        return true;
    if (!value.isString() || value.asString().size() > kMaxApiText)
        return false;
    *text = value.asString();
    return true;
}

ApiRegistrar customFactory("/API/Maintenance/Customfactory/Set", [](ApiContext& c) {
    DeviceState& s = c.state;
    if (s.params.isMember("failCustomFactory") && s.params["failCustomFactory"].asBool())
        return ApiReply::error("not_supported");
    const Json::Value& data = jsonMember(c.request.json, "data");
    std::string name, type;
    if (!c.request.jsonOk || !readText(data, "device_name", &name) || !readText(data, "device_type", &type))
        return ApiReply::error("invalid_param");
    if (!name.empty())
        setName(s, name);
    if (!type.empty())
        setType(s, type);
    return ApiReply::success();
});

std::string blockText(const uint8_t* block, std::size_t offset)
{
    const char* field = reinterpret_cast<const char*>(block + offset);
    return std::string(field, strnlen(field, kBlockText));
}

} // namespace

void applyIdentityNames(DeviceState& s, const uint8_t* block)
{
    uint32_t flags = 0;
    std::memcpy(&flags, block + 4, 4);
    if (flags & kNamePresent)
        setName(s, blockText(block, kNameOffset));
    if (flags & kTypePresent)
        setType(s, blockText(block, kTypeOffset));
}

} // namespace sim
