// The strict IPv4 reader (every form of it) and the table's padded form of an
// address. An accepted text must be exactly the dotted form of the bytes read
// from it: anything else would let a malformed address through.
#include "FuzzSupport.h"

#include "DeviceColumns.h"
#include "Ipv4.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Input input(data, size);
    const std::string cText = input.restAsCString();
    const QByteArray bytes = input.restBytes();
    const QString text = QString::fromUtf8(bytes);

    unsigned char parts[4];
    if (parseIpv4(cText.c_str(), parts)) {
        char back[16];
        if (!ipv4ToText(parts, back, sizeof back) || cText != back)
            std::abort();
    }
    const bool bytesAccepted = parseIpv4(bytes, parts) != 0;
    if (bytesAccepted && bytes != QByteArray(cText.c_str()))
        std::abort();   // a NUL inside must not shorten the text into an address
    const bool textAccepted = parseIpv4(text, parts) != 0;
    if (textAccepted != bytesAccepted && text.toUtf8() == bytes)
        std::abort();

    quint32 value = 0;
    if (ipv4Value(text, &value) != textAccepted || isValidIpv4(text) != textAccepted)
        std::abort();
    isLoopbackIpv4(text);
    const QString padded = padIpv4(text);
    if (textAccepted && padded.size() != 15)
        std::abort();
    latin1Field(bytes.constData(), size_t(bytes.size()));
    return 0;
}
