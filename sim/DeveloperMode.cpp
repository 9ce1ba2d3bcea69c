// Device side of the developer switches over the JSON API: the telnet switch
// and the log-export (export disk) switch, read by DeveloperMode/Get and
// written by DeveloperMode/Set, so a written value reads back.
//
//   POST /API/Maintenance/DeveloperMode/Get  -> data {telnet_switch, export_disk_switch} (booleans)
//   POST /API/Maintenance/DeveloperMode/Set  data {telnet_switch, export_disk_switch}: booleans;
//        a member left out keeps its switch, one of another type is refused ("invalid_param")
//
// State in params: "telnetSwitch", "exportDiskSwitch" (booleans, false when absent).
// Knobs in params: "failDeveloperQuery", "failDeveloperSet" (booleans) answer
// {"result":"error"}.
#include "ApiRoutes.h"
#include "Device.h"

namespace sim {
namespace {

struct Switch {
    const char* member;   // in the API's data object
    const char* param;    // in the device's params
};

const Switch kSwitches[] = {
    {"telnet_switch", "telnetSwitch"},
    {"export_disk_switch", "exportDiskSwitch"},
};

bool knob(const DeviceState& s, const char* name)
{
    return s.params.isMember(name) && s.params[name].asBool();
}

ApiRegistrar query("/API/Maintenance/DeveloperMode/Get", [](ApiContext& c) {
    if (knob(c.state, "failDeveloperQuery"))
        return ApiReply::error("not_supported");
    Json::Value data(Json::objectValue);
    for (const Switch& sw : kSwitches)
        data[sw.member] = c.state.params.get(sw.param, false).asBool();
    return ApiReply::success(data);
});

ApiRegistrar set("/API/Maintenance/DeveloperMode/Set", [](ApiContext& c) {
    if (knob(c.state, "failDeveloperSet"))
        return ApiReply::error("not_supported");
    const Json::Value& data = jsonMember(c.request.json, "data");
    if (!c.request.jsonOk || !data.isObject())
        return ApiReply::error("bad_request");
    for (const Switch& sw : kSwitches) {
        const Json::Value& value = jsonMember(data, sw.member);
        if (!value.isNull() && !value.isBool())
            return ApiReply::error("invalid_param");
    }
    for (const Switch& sw : kSwitches) {
        const Json::Value& value = jsonMember(data, sw.member);
        if (value.isBool())
            c.state.params[sw.param] = value.asBool();
    }
    return ApiReply::success();
});

} // namespace
} // namespace sim
