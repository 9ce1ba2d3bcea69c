// Search records of the network SDK and the ONVIF SDK (and the SDK wrapper's
// record form): fixed-size records whose texts need not be terminated and
// whose numbers may be anything, taken into a device and shown in the tables.
// The first byte picks the search road and the protocol setting, the second
// the edition, the third the page whose table shows the device; the rest is
// the record.
#include "FuzzDevice.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t road = input.byte();
    const int edition = input.pick(fuzz::kTableEditions);
    const int pageKind = input.byte() % DeviceColumns::PageKindCount;
    const bool onvif = road & 1;              // found by ONVIF discovery
    const int protocol = (road >> 1) & 1;     // 1: the network SDK's record, 0: the wrapper's
    fuzz::useSettings(edition, protocol);
    SearchDevRsp record;
    input.fill(&record, sizeof record);
    fuzz::showRecord(record, onvif, edition, pageKind);
    return 0;
}
