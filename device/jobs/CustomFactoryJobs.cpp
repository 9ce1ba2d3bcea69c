#include "CustomFactoryJobs.h"

#include <cstring>
#include <memory>
#include <string>

#include <QMetaObject>

#include "DeviceInfo.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "IdentityBlock.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "RecordText.h"

namespace {

constexpr int kStatusRefused = 35;
constexpr int kStatusUnreadable = 36;
constexpr int kStatusWritten = 37;

int writeOnNetSdk(DeviceInfo* device)
{
    // The values are kept as UTF-8 and the record takes them as UTF-8, as the
    // device information page writes the same fields; what the record cannot
    // hold whole is refused, never sent cut.
    const QString name = QString::fromStdString(device->customDeviceName);
    const QString type = QString::fromStdString(device->customDeviceType);
    if (!CustomFactoryJobs::roadCarries(name, false) || !CustomFactoryJobs::roadCarries(type, false))
        return kStatusRefused;
    CustomFactoryJobs::fillIdentityBlock(device->identityBlock, name, type);
    KTNetParamExReq request;
    std::memset(&request, 0, sizeof request);
    request.command = IdentityBlock::kCommand;
    request.subCommand = IdentityBlock::kSubCommand;
    request.data = device->identityBlock;
    request.size = IdentityBlock::kSize;
    request.flag = 1;
    return KTNetSetParamEx(device->sessionHandle(), &request) != 0 ? kStatusWritten : kStatusRefused;
}

int writeOnApi(DeviceInfo* device)
{
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    if (!device->customDeviceName.empty())
        body["data"]["device_name"] = device->customDeviceName;
    if (!device->customDeviceType.empty())
        body["data"]["device_type"] = device->customDeviceType;
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    client->postJson(device->apiBase() + "/API/Maintenance/Customfactory/Set"
                     + QByteArray::fromStdString(writeCompactJson(body)));
    return CustomFactoryJobs::statusOfReply(client->lastResponse().toStdString());
}

template <std::size_t N>
void putRecordText(char (&field)[N], const std::string& utf8)
{
    const QByteArray bytes = RecordText::utf8Prefix(QString::fromStdString(utf8), int(N) - 1);
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// The device holds the values it took: its search record takes them too, on
// the device's (GUI) thread, which owns the record and the tables, and the
// renaming page repaints the row. Values left empty were not sent and stay.
void takeWrittenValues(DeviceInfo* device)
{
    const std::string name = device->customDeviceName;
    const std::string type = device->customDeviceType;
    device->retain();
    QMetaObject::invokeMethod(device, [device, name, type] {
        device->editRecord([&name, &type](SearchDevRsp& record) {
            if (!name.empty())
                putRecordText(record.szDevName, name);
            if (!type.empty())
                putRecordText(record.szDevType, type);
        });
        device->notifyWatcher(PageChangeDevice, false);
        device->release();
    }, Qt::QueuedConnection);
}

} // namespace

bool CustomFactoryJobs::roadCarries(const QString& text, bool httpRoad)
{
    if (httpRoad)
        return !text.contains(QChar(0));
    // The name and type fields of the record have the same width.
    return IdentityBlock::carries(IdentityBlock::DeviceName, text);
}

int CustomFactoryJobs::statusOfReply(const std::string& reply)
{
    Json::Value parsed;
    if (!parseJson(reply, &parsed))
        return kStatusUnreadable;
    return jsonString(parsed, "result") == "success" ? kStatusWritten : kStatusRefused;
}

void CustomFactoryJobs::fillIdentityBlock(unsigned char block[1032], const QString& name, const QString& type)
{
    IdentityBlock identity;
    if (!name.isEmpty())
        identity.setText(IdentityBlock::DeviceName, name);
    if (!type.isEmpty())
        identity.setText(IdentityBlock::DeviceType, type);
    std::memcpy(block, identity.data(), IdentityBlock::kSize);
}

void CustomFactoryJobs::setCustomFactory(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    const bool http = renamingUsesHttp(currentEdition(), currentProtocol());
    const int status = http ? writeOnApi(device) : writeOnNetSdk(device);
    device->setStatus(status);
    device->notifyWatcher(PageChangeDevice, false);
    if (status == kStatusWritten)
        takeWrittenValues(device);
    device->disconnectDevice();
}
