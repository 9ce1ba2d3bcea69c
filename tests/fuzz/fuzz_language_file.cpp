// Language files: every string element's text, in document order.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray xml(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    QStringList strings;
    LanguageTable::ReadStrings(&buffer, &strings);
    return 0;
}
