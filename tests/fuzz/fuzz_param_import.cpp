// Parameter file import: the file a user picks is read as it stands (with
// the size bound of the network SDK's import record) and handed on in the
// form of the device's road: the SDK's import record, or the param text of
// the JSON API's request body. The first byte picks the road and the encode
// choice; the rest is the file.
#include "FuzzSupport.h"

#include <memory>

#include <QFile>

#include "DeviceCrypto.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "ParamFileJobs.h"

namespace {

QString g_path;
// The SDK's import record is 384 KiB: one for the whole run.
std::unique_ptr<KTNetParamImportRecord> g_record;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    g_path = ZNAppSetting::ConfigFolder() + QStringLiteral("/parameters.txt");
    g_record.reset(new KTNetParamImportRecord());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(input.restBytes());
    }
    QByteArray bytes;
    if (!ParamFileJobs::readImportFile(g_path, &bytes))
        return 0;
    if (bytes != input.restBytes())
        std::abort();   // the file must reach the device byte for byte
    if (choice & 1) {
        if (!ParamFileJobs::fillImportRecord(g_path, bytes, g_record.get()))
            std::abort();   // readImportFile let through a file the record cannot hold
        return 0;
    }
    Json::Value request(Json::objectValue);
    request["param"] = ParamFileJobs::importParamText(bytes, choice & 2);
    writeCompactJson(request);
    return 0;
}
