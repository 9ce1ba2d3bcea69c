// The SDK wrapper's search replies: JSON texts from anyone on the LAN (the
// multi-search) or from any address of a range (the point-to-point search),
// turned into a search record as the search pages do, then taken into a
// device and shown in that page's table. The first byte picks the search;
// the rest is the reply, which ends at its first NUL as the wrapper hands
// over a C string.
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
    fuzz::Input input(data, size);
    const bool pointSearch = input.byte() & 1;
    const std::string reply = input.restAsCString();
    SearchDevRsp record;
    const bool read = pointSearch ? LanSearch::pointReplyToRecord(reply.c_str(), &record)
                                  : LanSearch::replyToRecord(reply.c_str(), &record);
    if (read)
        fuzz::showRecord(record, false, 0, pointSearch ? 6 : 0);
    return 0;
}
