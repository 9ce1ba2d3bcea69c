/*
 * Implements the shared restart helpers. Knobs and counters are read from the device's params
 * JSON. A restart takes the device offline, may move it while it is offline, and then asks the
 * fleet to bring it back after a delay.
 */
#include "DeviceRestart.h"

#include "ApiRoutes.h"
#include "Fleet.h"

#include <algorithm>

namespace sim {

int restartOfflineMs(const DeviceState& state)
{
    const Json::Value& value = jsonMember(state.params, "rebootOfflineMs");
    // A negative integer is clamped to 0, so the device returns on the fleet's next timer. An
    // absent or non-integer value gives 20000.
    return value.isIntegral() ? std::max(0, value.asInt()) : 20000;
}

bool paramFlag(const DeviceState& state, const char* name)
{
    const Json::Value& value = jsonMember(state.params, name);
    return value.isBool() && value.asBool();
}

void countParam(DeviceState& state, const char* name)
{
    const Json::Value& value = jsonMember(state.params, name);
    const int count = value.isIntegral() ? value.asInt() : 0;
    state.params[name] = count + 1;
}

void restartDevice(const DevicePtr& device, int offlineMs, const std::string& ip, int webPort, int mediaPort)
{
    if (!device)
        return;
    device->goOffline(-1);
    if (!ip.empty() || webPort > 0 || mediaPort > 0)
        device->changeAddress(ip, webPort, mediaPort);   // offline: the state alone changes
    const FleetPtr fleet = device->fleet();
    // Without a fleet nothing is scheduled, and the device stays offline.
    if (!fleet)
        return;
    std::weak_ptr<Device> weak = device;
    // The timer holds only a weak pointer, so a device released during the wait is not revived.
    fleet->runAfter(offlineMs, [weak] {
        if (const DevicePtr back = weak.lock())
            back->comeOnline();
    });
}

} // namespace sim
