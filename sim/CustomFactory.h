// Device side of the custom device name and type (the renaming).
#pragma once

#include <cstdint>

namespace sim {

struct DeviceState;

// Takes the device name and type that a 1032-byte identity block carries
// (flag 0x20: name at 168, flag 0x10: type at 136, at most 31 bytes each).
void applyIdentityNames(DeviceState& state, const uint8_t* block);

} // namespace sim
