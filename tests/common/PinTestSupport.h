// Helpers of the HTTPS key pin tests: a request of the program's own that
// pins (or checks) a fleet device's key, a key change the program did not
// cause, and the wait for a device back from a restart with a new key.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QTcpSocket>
#include <QtTest>

#include <string>

#include "Device.h"
#include "DeviceInfo.h"
#include "HttpClient.h"
#include "KeyPinStore.h"

namespace pintest {

inline QByteArray macOf(const sim::DevicePtr& device)
{
    return QByteArray::fromStdString(device->mac());
}

inline QByteArray baseOf(const sim::DevicePtr& device)
{
    return "https://" + QByteArray::fromStdString(device->ip()) + ':' + QByteArray::number(device->snapshot().webPort);
}

// One HTTPS request without a session, keyed by the device's MAC: it pins the
// key on first use and is checked against the pin afterwards. True when the
// handshake was checked (the reply itself does not matter).
inline bool probe(const sim::DevicePtr& device, HttpClient* used = nullptr)
{
    HttpClient own;
    HttpClient* client = used ? used : &own;
    client->setHttps(true);
    client->setDeviceMac(macOf(device));
    client->setDeviceIp(QByteArray::fromStdString(device->ip()));
    client->postJson(baseOf(device) + "/API/Web/Logout");
    return !client->checkedPin().isEmpty() && !client->lastPinMismatch();
}

// The look at the device's key that a new login of the program makes first
// (HttpClient::checkBeforeLogin): the one request that takes up a renewal of
// the key this program caused. True when the device showed its pinned key,
// or the key that then replaced the pin.
inline bool lookBeforeLogin(const sim::DevicePtr& device)
{
    return HttpClient::checkBeforeLogin(macOf(device), QByteArray::fromStdString(device->ip()),
                                        device->snapshot().webPort)
        == HttpClient::LoginChecked;
}

inline std::string tlsKeyOf(const sim::DevicePtr& device)
{
    return device->snapshot().tlsKeyPem;
}

// The device's key and restart count at one moment.
struct KeyMoment {
    std::string key;
    unsigned epoch = 0;
};

inline KeyMoment momentOf(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    return KeyMoment{s.tlsKeyPem, s.epoch};
}

// The device's web port takes connections (it may be marked online a moment
// before its listener is bound).
inline bool waitListening(const sim::DevicePtr& device, int ms = 10000)
{
    return QTest::qWaitFor(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QString::fromStdString(device->ip()), quint16(device->snapshot().webPort));
            return socket.waitForConnected(200);
        },
        ms);
}

// The device restarted since then and is online again with another TLS key.
inline bool waitBackWithNewKey(const sim::DevicePtr& device, const KeyMoment& before, int ms = 20000)
{
    return QTest::qWaitFor(
               [&] {
                   const sim::DeviceState s = device->snapshot();
                   return s.online && s.epoch != before.epoch && s.tlsKeyPem != before.key;
               },
               ms)
        && waitListening(device);
}

// A key change of which the program knows nothing (a replaced device, or a
// man in the middle at its address): a new key and a quick restart.
inline bool changeKeyBehindTheProgram(const sim::DevicePtr& device)
{
    const KeyMoment before = momentOf(device);
    device->renewTlsKey();
    device->goOffline(0);
    return waitBackWithNewKey(device, before);
}

inline bool renewalExpected(const sim::DevicePtr& device)
{
    KeyPinStore::Entry entry;
    return KeyPinStore::lookup(macOf(device), &entry) && entry.renewalExpected;
}

// Sets a device up for a restore of every category over the device API (the
// restore page's road there; the full restore of operation 3 goes through the
// network SDK only), network settings included but the pairing: the restore
// that makes an HTTPS device renew its key on that road.
inline void chooseEveryCategory(DeviceInfo* device)
{
    device->recoveryMode = 1;
    device->setHttpRecoveryGroups(true, true, true, true, true, true, true, true, false);
}

// Sets a device up for the restore page's restore of every group over the
// network SDK (its restore record, network settings included): the record
// that makes an HTTPS device renew its key on that road.
inline void chooseEveryGroup(DeviceInfo* device)
{
    device->recoveryMode = 0;
    device->setRecoveryGroups(true, true, true, true, true, true, true, false, false, true, true);
}

// A file's text as it is on disk (the pin file's, say); empty when it cannot
// be read.
inline QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes text as the file's whole content at once, as an editor saves it.
inline bool writeFile(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

// The pin file's line of key, as it is on disk.
inline QByteArray pinLineOf(const QByteArray& key)
{
    for (const QByteArray& line : fileText(KeyPinStore::filePath()).split('\n')) {
        if (line.startsWith(key + '\t'))
            return line;
    }
    return QByteArray();
}

} // namespace pintest
