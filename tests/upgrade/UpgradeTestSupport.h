// Shared pieces of the upgrade tests: firmware files, a receiver of upload
// progress, and an upload session (login, TransKey, upgrade token) on a
// simulated device, made the way the upgrade job makes it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>
#include <mutex>
#include <string>

#include "../device/DeviceTestSupport.h"
#include "DeviceCrypto.h"
#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "Device.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "UpgradeJobs.h"
#include "httpRequest.h"

namespace upgradetest {

// A firmware file of size bytes that installs version (when it is not
// empty and fits): "FWVER=<version>\n", then a byte pattern.
inline QString writeFirmware(const QDir& dir, const QString& name, int size, const QByteArray& version = "V9.9.9")
{
    QByteArray bytes;
    if (!version.isEmpty())
        bytes = "FWVER=" + version + "\n";
    bytes = bytes.left(size);
    bytes.reserve(size);
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 31 + 7) & 0xff));
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Receives an upload's progress as the program does: a device running the
// one-by-one upgrade, whose event handler keeps the percentage and tells its
// upgrade page; this page records the percentage at every report.
class ProgressReceiver : public DevicePage
{
public:
    ProgressReceiver()
        : m_device(new DeviceInfo(nullptr))
    {
        m_device->setOperation(OpUpgrade);
        m_device->watchIfUnset(PageUpgrade, this);
    }
    ~ProgressReceiver() override
    {
        testsupport::waitIdle(m_device);
        delete m_device;
    }
    ProgressReceiver(const ProgressReceiver&) = delete;
    ProgressReceiver& operator=(const ProgressReceiver&) = delete;

    DeviceInfo* device() const { return m_device; }
    QVector<int> progressValues() const { return m_values; }

    int devicePageKind() const override { return PageUpgrade; }
    // The handler tells the page on the GUI thread.
    void onDeviceTaskDone(DeviceInfo* device, bool) override { m_values.append(device->upgradePercent.load()); }

private:
    DeviceInfo* m_device;
    QVector<int> m_values;
};

// A logged-in API session on a simulated device and an upgrade token for a file.
struct UploadSession {
    testsupport::WrapperSession login;
    std::string ip;
    std::string mac;
    int webPort = 0;
    bool https = false;
    QByteArray token;

    QByteArray apiBase() const
    {
        return QByteArray(https ? "https://" : "http://") + QByteArray::fromStdString(ip) + ':'
            + QByteArray::number(webPort);
    }
    QByteArray uploadAddress() const { return apiBase() + "/API/Maintenance/SystemUpgrade/Upgrade"; }

    std::unique_ptr<HttpClient> client() const
    {
        std::unique_ptr<HttpClient> c(new HttpClient);
        c->setCookie(QByteArray::fromStdString(login.cookie));
        c->setCsrfToken(QByteArray::fromStdString(login.token));
        c->setHttps(https);
        c->setDeviceIp(QByteArray::fromStdString(ip));
        c->setDeviceMac(QByteArray::fromStdString(mac));
        return c;
    }

    // Logs in; false when the device refused.
    bool open(const sim::DevicePtr& device, const std::string& password = "vemol")
    {
        const sim::DeviceState s = device->snapshot();
        ip = s.ip;
        mac = s.mac;
        webPort = s.webPort;
        https = s.https;
        login = testsupport::wrapperLogin(ip, webPort, "admin", password);
        return login.ok;
    }

    // Asks for a token for a file of fileSize bytes starting with head.
    bool requestToken(const QByteArray& fileName, qint64 fileSize, const QByteArray& head,
                      const QString& password = QStringLiteral("vemol"))
    {
        std::unique_ptr<HttpClient> c = client();
        TransKey key;
        Json::Value auth;
        if (!queryTransKey(c.get(), apiBase(), false, &key) || !makeSecondaryAuthentication(password, key, &auth))
            return false;
        const Json::Value body = UpgradeJobs::tokenRequest(auth, fileName, fileSize, head);
        if (!c->postJson(apiBase() + "/API/Maintenance/SystemUpgrade/Token"
                         + QByteArray::fromStdString(writeCompactJson(body))))
            return false;
        Json::Value reply;
        if (!parseJson(c->lastResponse().toStdString(), &reply))
            return false;
        token = QByteArray::fromStdString(jsonString(jsonObject(reply, "data"), "upgrade_token"));
        return !token.isEmpty();
    }

    bool requestTokenFor(const QString& path, qint64 announcedSize = -1)
    {
        const UpgradeJobs::FirmwareHead firmware = UpgradeJobs::readFirmwareHead(path);
        const qint64 size = announcedSize >= 0 ? announcedSize : firmware.size;
        return firmware.opened && requestToken(QFileInfo(path).fileName().toUtf8(), size, firmware.head.left(int(size)));
    }

    // Gives an upload thread this session and the upload of size bytes of path.
    void prepare(httpRequest* upload, const QString& path, int size, int speedFactor = UpgradeJobs::kSpeedFactor) const
    {
        upload->setSession(QByteArray::fromStdString(login.cookie), QByteArray::fromStdString(login.token),
                           QByteArray::fromStdString(ip), QByteArray::fromStdString(mac), https, webPort);
        upload->setUploadTask(uploadAddress(), token, path, size, speedFactor);
    }

    void close() { testsupport::wrapperLogout(login); }
};

// The device's bookkeeping of upgrades it took.
inline int upgradeCount(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.params.get("upgradeCount", 0).asInt(); });
}

// The road of the device's last upgrade: "http" or "netsdk".
inline QString lastUpgradeRoad(const sim::DevicePtr& device)
{
    return QString::fromStdString(
        device->withState([](sim::DeviceState& s) { return s.params["lastUpgradeRoad"].asString(); }));
}

inline std::string software(const sim::DevicePtr& device)
{
    return device->withState([](sim::DeviceState& s) { return s.software; });
}

inline void setParam(const sim::DevicePtr& device, const char* name, const Json::Value& value)
{
    device->withState([&](sim::DeviceState& s) {
        s.params[name] = value;
        return 0;
    });
}

} // namespace upgradetest
