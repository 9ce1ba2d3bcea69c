/*
 * Writes a device's custom name and type either as a JSON post to the device API or as a fixed
 * 1032-byte identity record sent through KTNetSetParamEx, picking the road from renamingUsesHttp
 * on the current edition and protocol. setCustomFactory is the worker entry point: it writes,
 * stores the resulting status, tells the watcher and then closes the session. recordText is the
 * gate for the SDK record: the text must survive the locale encoding unchanged and fit in 31
 * bytes. roadCarries answers the same question ahead of a write, and statusOfReply turns an API
 * reply into written, refused or unreadable.
 */
#include "CustomFactoryJobs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <QTextCodec>

#include "DeviceInfo.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"

namespace {

constexpr int kIdentityCommand = 216;
constexpr int kIdentitySubCommand = 700;
// Also the first four bytes of the block, so the record carries its own length.
constexpr uint32_t kIdentitySize = 1032;
constexpr int kTypeOffset = 136;
constexpr int kNameOffset = 168;
constexpr int kTextField = 32;              // 31 bytes and the terminator
// Flag bits stored at byte offset 4 that mark which of the two text fields hold a value.
constexpr uint32_t kTypePresent = 0x10;
constexpr uint32_t kNamePresent = 0x20;

constexpr int kStatusRefused = 35;
constexpr int kStatusUnreadable = 36;
constexpr int kStatusWritten = 37;

// Copies at most 31 bytes and writes no terminator itself; it relies on fillIdentityBlock having
// zeroed the block first.
void putText(unsigned char* block, int offset, const std::string& text)
{
    std::memcpy(block + offset, text.data(), std::min(text.size(), size_t(kTextField - 1)));
}

int writeOnNetSdk(DeviceInfo* device)
{
    // The values are kept as UTF-8; the record takes them in its own
    // encoding, and what it cannot hold whole is refused, never sent changed.
    std::string name, type;
    // If either value fails, the whole write is refused. An empty value encodes to empty and
    // passes, and fillIdentityBlock then leaves that field and its flag out.
    if (!CustomFactoryJobs::recordText(QString::fromStdString(device->customDeviceName), &name)
        || !CustomFactoryJobs::recordText(QString::fromStdString(device->customDeviceType), &type))
        return kStatusRefused;
    CustomFactoryJobs::fillIdentityBlock(device->identityBlock, name, type);
    KTNetParamExReq request;
    std::memset(&request, 0, sizeof request);
    request.command = kIdentityCommand;
    request.subCommand = kIdentitySubCommand;
    // Points into the device's own identityBlock, so the buffer lives as long as the device and
    // not just this frame.
    request.data = device->identityBlock;
    request.size = int(kIdentitySize);
    request.flag = 1;
    // Any nonzero return from the SDK call counts as written.
    return KTNetSetParamEx(device->sessionHandle(), &request) != 0 ? kStatusWritten : kStatusRefused;
}

int writeOnApi(DeviceInfo* device)
{
    Json::Value body(Json::objectValue);
    body["version"] = "1.0";
    // Empty values are left out of data; with both empty the body carries only the version.
    if (!device->customDeviceName.empty())
        body["data"]["device_name"] = device->customDeviceName;
    if (!device->customDeviceType.empty())
        body["data"]["device_type"] = device->customDeviceType;
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    client->postJson(device->apiBase() + "/API/Maintenance/Customfactory/Set"
                     + QByteArray::fromStdString(writeCompactJson(body)));
    return CustomFactoryJobs::statusOfReply(client->lastResponse().toStdString());
}

} // namespace

bool CustomFactoryJobs::recordText(const QString& text, std::string* bytes)
{
    // An embedded NUL would cut the text short in the fixed record, so it is refused outright.
    if (text.contains(QChar(0)))
        return false;
    QTextCodec* codec = QTextCodec::codecForLocale();
    const QByteArray encoded = codec->fromUnicode(text);
    // The round trip catches characters the codec replaced; the size check counts encoded bytes.
    // For example, under a UTF-8 locale eleven three-byte characters make 33 bytes and are
    // refused.
    if (codec->toUnicode(encoded) != text || encoded.size() > kTextField - 1)
        return false;
    *bytes = encoded.toStdString();
    return true;
}

bool CustomFactoryJobs::roadCarries(const QString& text, bool httpRoad)
{
    // The HTTP road only rejects an embedded NUL and has no length limit here.
    if (httpRoad)
        return !text.contains(QChar(0));
    std::string bytes;
    return recordText(text, &bytes);
}

int CustomFactoryJobs::statusOfReply(const std::string& reply)
{
    Json::Value parsed;
    if (!parseJson(reply, &parsed))
        return kStatusUnreadable;
    // Only a result of exactly "success" counts as written; any other parsed reply is refused.
    return jsonString(parsed, "result") == "success" ? kStatusWritten : kStatusRefused;
}

void CustomFactoryJobs::fillIdentityBlock(unsigned char block[1032], const std::string& name, const std::string& type)
{
    // Zeroing the whole block terminates every text and clears unused fields. Layout: size at
    // bytes 0 to 3, flags at 4 to 7, type at 136 and name at 168, 32 bytes each, integers in host
    // byte order.
    std::memset(block, 0, kIdentitySize);
    std::memcpy(block, &kIdentitySize, 4);
    uint32_t flags = 0;
    if (!name.empty()) {
        putText(block, kNameOffset, name);
        flags |= kNamePresent;
    }
    if (!type.empty()) {
        putText(block, kTypeOffset, type);
        flags |= kTypePresent;
    }
    std::memcpy(block + 4, &flags, 4);
}

void CustomFactoryJobs::setCustomFactory(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    // The road is chosen on every job from the current settings, not fixed when the device was
    // listed.
    const bool http = renamingUsesHttp(currentEdition(), currentProtocol());
    device->setStatus(http ? writeOnApi(device) : writeOnNetSdk(device));
    // The status is stored before the watcher is told, and the watcher is told before the session
    // closes.
    device->notifyWatcher(PageChangeDevice, false);
    device->disconnectDevice();
}
