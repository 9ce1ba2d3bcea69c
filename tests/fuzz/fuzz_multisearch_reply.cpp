// The SDK wrapper's multi-search replies: JSON texts from anyone on the LAN,
// turned into a search record as the search page does, then taken into a
// device and shown in the search page's table.
#include "FuzzDevice.h"

#include "LanSearch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    fuzz::useSettings(0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The wrapper hands over a C string: it ends at the first NUL.
    const std::string reply = fuzz::Input(data, size).restAsCString();
    SearchDevRsp record;
    if (LanSearch::replyToRecord(reply.c_str(), &record))
        fuzz::showRecord(record, false, 0, 0);
    return 0;
}
