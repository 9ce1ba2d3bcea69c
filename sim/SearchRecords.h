// What a device reports about itself on each road: the network SDK's search record and
// device information block, and the SDK wrapper's search answers.
#pragma once

#include "DeviceState.h"

#include <json/value.h>

#include <string>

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

// The MAC of a flooding device's extra answer number variant (1, 2, ...): a
// locally administered address that differs for every variant.
std::string floodMac(int variant);
// The dotted address n after ip (the last parts carried); ip itself when it
// is no dotted address.
std::string addressAfter(const std::string& ip, int n);
// Calls answer with the device's state, or for an extra answer of a flood
// (variant above 0) with a copy whose MAC is floodMac(variant); a forging
// device's answers claim the MAC, address, version and device ID it was told to
// (its extra answers, when it spreads its claim, each the next address).
template <class Answer>
auto answerAs(const DeviceState& state, int variant, Answer answer)
{
    const Behaviour& b = state.behaviour;
    const bool forging = !b.searchClaimMac.empty() || !b.searchClaimIp.empty() || !b.searchClaimSoftware.empty()
        || !b.searchClaimDevId.empty();
    if (variant <= 0 && !forging)
        return answer(state);
    DeviceState forged = state;
    if (variant > 0 && !(forging && b.searchClaimSpread > 0)) {
        forged.mac = floodMac(variant);
    } else {
        if (!b.searchClaimMac.empty())
            forged.mac = b.searchClaimMac;
        if (!b.searchClaimIp.empty())
            forged.ip = b.searchClaimIp;
        if (!b.searchClaimSoftware.empty())
            forged.software = b.searchClaimSoftware;
        if (!b.searchClaimDevId.empty())
            forged.devId = b.searchClaimDevId;
        if (variant > 0)
            forged.ip = addressAfter(forged.ip, variant);
    }
    return answer(static_cast<const DeviceState&>(forged));
}

} // namespace sim
