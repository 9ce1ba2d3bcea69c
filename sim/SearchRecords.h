// What a device reports about itself on each road: the network SDK's search record and
// device information block, and the SDK wrapper's search answers.
#pragma once

#include "DeviceState.h"

#include <json/value.h>

struct SearchDevRsp;
struct KTNetDevInfo;

namespace sim {

// The full 632-byte record; withWrapperPart false leaves bytes 452..631 zero (network SDK,
// ONVIF), true fills them as the wrapper's answers would.
void fillSearchRecord(const DeviceState& state, SearchDevRsp* record, bool withWrapperPart);
// ONVIF discovery knows only the first 282 bytes.
void fillOnvifSearchRecord(const DeviceState& state, SearchDevRsp* record);
void fillDeviceInfo(const DeviceState& state, KTNetDevInfo* info);

// One answer of the wrapper's multi-search ("wired ip", "mac", "dev id", ...).
Json::Value multiSearchAnswer(const DeviceState& state);
// One answer of the wrapper's point-to-point search ("ip", "mac addr", ...).
Json::Value pointSearchAnswer(const DeviceState& state);

} // namespace sim
