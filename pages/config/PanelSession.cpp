/*
 * Copies from a live ZNDevice session the values the panel's requests need, and builds the request
 * pieces from that copy alone: the base URL, the client setup, the device information bytes and
 * the secondary authentication. Edition and protocol are also read when the copy is made, so
 * httpRoad answers by the settings in force when the work began.
 */
#include "PanelSession.h"

#include "DeviceCrypto.h"
#include "DeviceRoad.h"
#include "HttpClient.h"
#include "JsonUtil.h"
#include "ZNDevice.h"

PanelSession PanelSession::of(const ZNDevice& session)
{
    PanelSession copy;
    copy.ip = session.ip;
    copy.mac = session.mac;
    copy.deviceId = session.deviceId;
    copy.port = session.port;
    copy.user = session.userName;
    copy.password = session.password;
    copy.https = session.https == 1;
    copy.cookie = QByteArray::fromStdString(session.cookie);
    copy.csrfToken = QByteArray::fromStdString(session.csrfToken);
    // The handle is read once, atomically; later changes to the session do not reach the copy.
    copy.connectionHandle = session.connectionHandle.load();
    // The whole fixed device information array is copied as bytes, so infoByte bounds its reads by
    // the copy's size.
    copy.deviceInfo = QByteArray(reinterpret_cast<const char*>(session.deviceInfo), int(sizeof session.deviceInfo));
    copy.edition = currentEdition();
    copy.protocol = currentProtocol();
    copy.serial = session.loginSerial();
    return copy;
}

bool PanelSession::httpRoad() const
{
    return isHttpRoad(edition, protocol);
}

QByteArray PanelSession::apiBase() const
{
    return QByteArray(https ? "https://" : "http://") + ip.toLatin1() + ':' + QByteArray::number(port);
}

void PanelSession::configure(HttpClient* client) const
{
    client->setCookie(cookie);
    client->setCsrfToken(csrfToken);
    client->setHttps(https);
    client->setDeviceIp(ip.toLatin1());
    client->setDeviceMac(mac);
}

unsigned char PanelSession::infoByte(int offset) const
{
    return offset >= 0 && offset < deviceInfo.size() ? static_cast<unsigned char>(deviceInfo.at(offset)) : 0;
}

bool PanelSession::authenticate(HttpClient* client, Json::Value* auth) const
{
    TransKey key;
    // No secondary authentication is built when the key query fails.
    return queryTransKey(client, apiBase(), false, &key) && makeSecondaryAuthentication(password, key, auth);
}

bool PanelSession::succeeded(const HttpClient& client)
{
    Json::Value reply;
    // The status is checked before the body is parsed. A reply whose "result" is not "success"
    // counts as a failure.
    return client.lastHttpStatus() == 200 && parseJson(client.lastResponse().toStdString(), &reply)
        && jsonString(reply, "result") == "success";
}
