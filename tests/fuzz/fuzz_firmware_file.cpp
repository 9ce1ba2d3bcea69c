// Firmware files: the head the HTTP road's upgrade token request carries (the
// first 1024 bytes of the file a user picks) and the file's size, read as
// they stand. (The request's own building from the head does not depend on
// its bytes and costs a millisecond a run; it stays out.)
#include "FuzzSupport.h"

#include <QFile>

#include "UpgradeJobs.h"

namespace {

QString g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    g_path = ZNAppSetting::ConfigFolder() + QStringLiteral("/firmware.sw");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    const UpgradeJobs::FirmwareHead head = UpgradeJobs::readFirmwareHead(g_path);
    if (!head.opened || head.size != bytes.size() || head.head != bytes.left(1024))
        std::abort();
    return 0;
}
