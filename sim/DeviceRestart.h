// What the device sides of reboots, restores and resets share: the device restarts, is
// offline for a while (params "rebootOfflineMs", 20000 ms by default) and comes back,
// possibly at another address.
#pragma once

#include "Device.h"

#include <string>

namespace sim {

// How long a restart of this device keeps it offline, in milliseconds.
int restartOfflineMs(const DeviceState& state);

// A boolean knob of the device's params (absent: false).
bool paramFlag(const DeviceState& state, const char* name);

// Adds one to the counter params[name].
void countParam(DeviceState& state, const char* name);

// Takes the device offline now and brings it back after offlineMs. A non-empty ip or
// a non-zero port moves it there while it is offline (refused, and left where it was,
// when the address is taken). Call without the device's lock (from an `after`).
void restartDevice(const DevicePtr& device, int offlineMs, const std::string& ip = std::string(), int webPort = 0,
                   int mediaPort = 0);

} // namespace sim
