// The login page's first-login query: the answer of a device's
// "/new-cgi-bin/mediaport.cgi" (anyone at the address may answer), read for
// its FirstLoginFlag. The page reads at most 4096 bytes of it.
#include "FuzzSupport.h"

#include "FirstLoginReply.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), int(std::min<size_t>(size, 4096)));
    if (FirstLoginReply::flag(reply) < 0)
        std::abort();   // a flag is never negative: at most nine digits
    return 0;
}
