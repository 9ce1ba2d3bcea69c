// Device sides of the reboot: the network SDK's remote test command 303 and the device
// API's "/API/Maintenance/DeviceReboot/Set" (with the secondary authentication). An
// accepted reboot takes the device offline for params "rebootOfflineMs" (20000 ms by
// default); it comes back at the same address with the same MAC. Counted in params
// "reboots". Knobs: params "failReboot" (true) refuses every reboot; params
// "rebootResult" (a text) answers the API's request with that "result" and does not
// reboot; params "successStatus" (ApiRoutes.h) answers it "success" under another
// HTTP status, without a reboot.
#include "ApiRoutes.h"
#include "Device.h"
#include "DeviceRestart.h"
#include "SdkCommands.h"

namespace sim {
namespace {

SdkRegistrar remoteReboot(SdkCall::NetRemoteTest, 303, [](Device& device, DeviceState& s, const SdkRequest&) {
    SdkReply reply;
    if (paramFlag(s, "failReboot"))
        return reply;
    countParam(s, "reboots");
    reply.result = 1;
    reply.after = [dev = device.shared_from_this(), ms = restartOfflineMs(s)] { restartDevice(dev, ms); };
    return reply;
});

ApiRegistrar apiReboot("/API/Maintenance/DeviceReboot/Set", [](ApiContext& c) {
    if (!checkSecondaryAuth(c))
        return ApiReply::error("auth_failed");
    if (paramFlag(c.state, "failReboot"))
        return ApiReply::error("reboot_failed");
    ApiReply forcedStatus;
    if (forcedSuccessStatus(c.state, &forcedStatus))
        return forcedStatus;
    const Json::Value& forced = jsonMember(c.state.params, "rebootResult");
    if (forced.isString()) {
        Json::Value reply;
        reply["result"] = forced;
        return ApiReply::json(reply);
    }
    countParam(c.state, "reboots");
    ApiReply reply = ApiReply::success();
    reply.after = [dev = c.device.shared_from_this(), ms = restartOfflineMs(c.state)] { restartDevice(dev, ms); };
    return reply;
});

} // namespace
} // namespace sim
