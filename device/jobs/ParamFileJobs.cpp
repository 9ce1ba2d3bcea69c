// Parameter files: the export (operation 5) and import (operation 6) jobs.
//
// Export: the job on the worker pool fetches the parameters (network SDK
// export with its callback, or the JSON API's Get), closes the session and
// hands the bytes to the GUI thread, which asks for the file and writes it.
// Only then is the device reported done, so the page stays busy - and the
// toolbar locked - until the file is written or the export failed; no save
// dialog comes up after the page went idle, and the GUI thread never waits
// on the device.
//
// Import: the job reads the file (refusing one larger than the SDK's import
// record before anything is sent), sends it and reports the device done.
#include "ParamFileJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <QFile>
#include <QFileInfo>

#include "DeviceCrypto.h"
#include "DeviceInfo.h"
#include "FileChooser.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "KTNet.h"
#include "LanguageTable.h"
#include "PrivateFile.h"

namespace {

enum ParamStatus {
    StatusExported = 16,
    StatusExportFailed = 17,
    StatusImported = 18,
    StatusImportFailed = 19,
};

constexpr int kDefaultExportReplyTimeoutMs = 30000;
// A block larger than this is not a parameter file; the callback refuses it.
constexpr int kMaxExportBytes = int(HttpClient::kParamExportReplyLimit);
// The network SDK's export block carries its data behind a 40-byte header.
constexpr int kExportBlockHeader = 40;

std::atomic<int> g_exportReplyTimeoutMs{kDefaultExportReplyTimeoutMs};

// An export job waiting for the network SDK's callback.
struct ExportWait {
    bool delivered = false;
    bool usable = false;
    QByteArray data;
};

// Waiting jobs by device: the callback finds its job here, and a callback
// that comes after the job gave up finds nothing.
struct ExportWaits {
    std::mutex mutex;
    std::condition_variable delivered;
    std::map<const void*, ExportWait*> byDevice;
};

ExportWaits& exportWaits()
{
    static ExportWaits* waits = new ExportWaits;   // never destroyed: SDK threads may call back at exit
    return *waits;
}

// The JSON API's maintenance request: TransKey, then path with
// data.base_secondary_authentication added. True when the reply came with
// HTTP 200, parses and says "success"; the reply is then in reply. The reply
// to path may be up to replyLimit bytes.
bool postAuthenticated(DeviceInfo* device, HttpClient* client, const char* path, Json::Value data, Json::Value* reply,
                       qint64 replyLimit = HttpClient::kApiReplyLimit)
{
    const QByteArray base = device->apiBase();
    TransKey key;
    Json::Value auth;
    if (!queryTransKey(client, base, false, &key) || !makeSecondaryAuthentication(device->loginPassword, key, &auth))
        return false;
    data["base_secondary_authentication"] = auth;
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    client->setReplyLimit(replyLimit);
    const bool posted = client->postJson(base + path + QByteArray::fromStdString(writeCompactJson(body)));
    client->setReplyLimit(HttpClient::kApiReplyLimit);
    if (!posted)
        return false;
    return parseJson(client->lastResponse().toStdString(), reply) && reply->isObject()
        && jsonString(*reply, "result") == "success";
}

bool fetchOverNetSdk(DeviceInfo* device, QByteArray* data)
{
    ExportWaits& waits = exportWaits();
    ExportWait wait;
    {
        std::lock_guard<std::mutex> lock(waits.mutex);
        waits.byDevice[device] = &wait;
    }
    KTNetExportReq request;
    request.context = device;
    request.callback = &DeviceInfo::exportParamsToFile;
    const int accepted = KTNetExportBackupNew(device->sessionHandle(), &request);

    std::unique_lock<std::mutex> lock(waits.mutex);
    if (accepted) {
        waits.delivered.wait_for(lock, std::chrono::milliseconds(g_exportReplyTimeoutMs.load()),
                                 [&wait] { return wait.delivered; });
    }
    waits.byDevice.erase(device);
    if (!wait.usable)
        return false;
    *data = wait.data;
    return true;
}

bool fetchOverApi(DeviceInfo* device, QByteArray* data)
{
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    Json::Value reply;
    // The export over the JSON API may be as large as over the network SDK.
    return postAuthenticated(device, client.get(), "/API/Maintenance/ParamManagement/Get",
                             Json::Value(Json::objectValue), &reply, HttpClient::kParamExportReplyLimit)
        && ParamFileJobs::readExportReply(reply, device->paramEncodeFlag, data);
}

int importOverNetSdk(DeviceInfo* device, const QByteArray& data)
{
    std::unique_ptr<KTNetParamImportRecord> record(new KTNetParamImportRecord());
    if (!ParamFileJobs::fillImportRecord(device->importPath, data, record.get()))
        return StatusImportFailed;
    return KTNetRemoteParamImportNew(device->sessionHandle(), record.get()) == 1 ? StatusImported : StatusImportFailed;
}

int importOverApi(DeviceInfo* device, const QByteArray& data)
{
    std::unique_ptr<HttpClient> client = device->makeHttpClient();
    Json::Value request(Json::objectValue);
    request["param"] = ParamFileJobs::importParamText(data, device->paramEncodeFlag);
    Json::Value reply;
    return postAuthenticated(device, client.get(), "/API/Maintenance/ParamManagement/Set", request, &reply)
        ? StatusImported : StatusImportFailed;
}

} // namespace

// ---- ParamFileJobs -----------------------------------------------------------------

QByteArray ParamFileJobs::cleanParamText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7F)
            out.append(c);
    }
    return out;
}

bool ParamFileJobs::readExportReply(const Json::Value& reply, bool keepText, QByteArray* data)
{
    // A reply without data or without param is an empty parameter text;
    // members of other types are an unreadable reply.
    if (!reply.isObject())
        return false;
    const Json::Value& replyData = reply["data"];
    if (!replyData.isNull() && !replyData.isObject())
        return false;
    const Json::Value& param = replyData.isObject() ? replyData["param"] : Json::Value::nullSingleton();
    if (!param.isNull() && !param.isString())
        return false;
    const QByteArray text = cleanParamText(QByteArray::fromStdString(param.isString() ? param.asString()
                                                                                      : std::string()));
    if (keepText || text.isEmpty()) {
        *data = text;
        return true;
    }
    const std::string decoded = base64Decode(text.constData(), text.size());
    if (decoded.empty())
        return false;   // not base64: nothing sound to write
    *data = QByteArray::fromStdString(decoded);
    return true;
}

std::string ParamFileJobs::importParamText(const QByteArray& data, bool keepText)
{
    return keepText ? data.toStdString()
                    : base64Encode(reinterpret_cast<const unsigned char*>(data.constData()), data.size());
}

namespace {

// Characters that have no place in a file name: the controls (C0, DEL and
// C1), the format characters (among them the bidirectional overrides and
// isolates, which make a name read otherwise than it is, and the invisible
// ones), line and paragraph separators, and a surrogate without its pair.
bool refusedInFileName(uint code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ParamFileJobs::safeFileBaseName(const QString& text)
{
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    QString name;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // One character of the name: a surrogate pair is taken whole.
        uint code = c.unicode();
        int length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            length = 2;
        }
        if (refusedInFileName(code) || (length == 1 && kRefused.contains(c)))
            name.append(QLatin1Char('_'));
        else
            name.append(text.mid(i, length));
        i += length - 1;
    }
    // No hidden file, no "." or ".." and nothing a file system trims away.
    int first = 0;
    while (first < name.size() && (name.at(first) == QLatin1Char('.') || name.at(first).isSpace()))
        ++first;
    name = name.mid(first);
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.at(name.size() - 1).isSpace()))
        name.chop(1);
    return name;
}

QString ParamFileJobs::proposedFileName(const QString& deviceName, const QString& fallback)
{
    QString base = safeFileBaseName(deviceName);
    if (base.isEmpty())
        base = safeFileBaseName(fallback);
    if (base.isEmpty())
        base = QStringLiteral("parameters");
    return base + QStringLiteral(".txt");
}

QByteArray ParamFileJobs::importRecordName(const QString& filePath)
{
    QString name = QFileInfo(filePath).fileName();
    if (name.size() >= 4)
        name.chop(4);
    return name.toLatin1().left(int(sizeof(KTNetParamImportRecord::name)));
}

bool ParamFileJobs::fillImportRecord(const QString& filePath, const QByteArray& data, KTNetParamImportRecord* record)
{
    if (!record || data.size() > int(sizeof record->data))
        return false;
    std::memset(record, 0, sizeof *record);
    record->size = sizeof *record;
    record->dataLength = uint32_t(data.size());
    const QByteArray name = importRecordName(filePath);
    std::memcpy(record->name, name.constData(), size_t(name.size()));
    std::memcpy(record->data, data.constData(), size_t(data.size()));
    return true;
}

bool ParamFileJobs::readImportFile(const QString& path, QByteArray* data)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxImportBytes)
        return false;
    // Bounded also for files whose size is not known in advance.
    const QByteArray bytes = file.read(kMaxImportBytes + 1);
    if (bytes.size() > kMaxImportBytes || file.error() != QFileDevice::NoError)
        return false;
    *data = bytes;
    return true;
}

void ParamFileJobs::setExportReplyTimeout(int ms)
{
    g_exportReplyTimeoutMs.store(ms > 0 ? ms : kDefaultExportReplyTimeoutMs);
}

int ParamFileJobs::exportReplyTimeout()
{
    return g_exportReplyTimeoutMs.load();
}

// ---- the jobs ------------------------------------------------------------------------

void DeviceInfo::exportParams(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    QByteArray data;
    bool delivered = false;
    switch (device->road()) {
    case RoadNetSdk:
        delivered = fetchOverNetSdk(device, &data);
        break;
    case RoadWrapper:
        delivered = fetchOverApi(device, &data);
        break;
    default:   // an ONVIF connection has no parameter export
        break;
    }
    device->disconnectDevice();
    // The save dialog and the file belong to the GUI thread; the device
    // stays alive until they are done.
    device->retain();
    QMetaObject::invokeMethod(
        device,
        [device, delivered, data] {
            device->saveExportedParams(delivered, data);
            device->release();
        },
        Qt::QueuedConnection);
}

void DeviceInfo::exportParamsToFile(const char* block, int length, void* context)
{
    if (!context)
        return;
    ExportWaits& waits = exportWaits();
    std::lock_guard<std::mutex> lock(waits.mutex);
    const auto it = waits.byDevice.find(context);
    if (it == waits.byDevice.end() || it->second->delivered)
        return;
    ExportWait& wait = *it->second;
    wait.delivered = true;
    wait.usable = block && length >= 0 && length <= kMaxExportBytes;
    if (wait.usable)
        wait.data = QByteArray(block + kExportBlockHeader, length);
    waits.delivered.notify_all();
}

void DeviceInfo::saveExportedParams(bool delivered, const QByteArray& data)
{
    int status = StatusExportFailed;
    if (delivered) {
        const QString path = FileChooser::saveFileName(
            nullptr, GetText(115), ParamFileJobs::proposedFileName(deviceNameText(), ipText()),
            QStringLiteral("Export File (*.txt)"));
        if (!path.isEmpty()) {
            // Written whole or not at all: a failed write leaves any earlier
            // file intact. A device's parameters are the user's alone.
            if (PrivateFile::write(path, data))
                status = StatusExported;
        }
    }
    setStatus(status);
    notifyWatchers(true);
}

void DeviceInfo::importParams(void* argument)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device)
        return;
    int status = StatusImportFailed;
    QByteArray data;
    if (ParamFileJobs::readImportFile(device->importPath, &data)) {
        switch (device->road()) {
        case RoadNetSdk:
            status = importOverNetSdk(device, data);
            break;
        case RoadWrapper:
            status = importOverApi(device, data);
            break;
        default:   // an ONVIF connection has no parameter import
            break;
        }
    }
    device->setStatus(status);
    device->disconnectDevice();
    device->notifyWatcher(PageImportExport, true);
}
