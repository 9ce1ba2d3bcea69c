// The device reply parsers of the event handler: the first byte of an input
// picks the parser, the rest is what the library hands over. Parsers are only
// ever added at the end, so that the first byte of a corpus input keeps
// naming the same one.
#include "FuzzSupport.h"

#include "DeviceEvents.h"
#include "KTNet.h"

namespace {

// The network SDK's upgrade progress: for code 402 a progress record, read
// into the event's code, value and extra.
void readUpgradeProgress(fuzz::Input& input)
{
    KTNetUpgradeProgress record;
    input.fill(&record, sizeof record);
    const QUpgradeEvent event(UpgradeResult, 402, &record);
    deviceEventCode(&event);
}

using Reader = void (*)(fuzz::Input&);
const Reader kReaders[] = {
    readUpgradeProgress,   // 0
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    input.pick(kReaders)(input);
    return 0;
}
