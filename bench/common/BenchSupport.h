// What the device benchmarks share: the settings of a protocol, device
// objects for fleet devices, as a search would have found them, firmware
// files and the libraries started as the program starts them.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <curl/curl.h>

#include "DeviceInfo.h"
#include "Fleet.h"
#include "SearchRecords.h"
#include "ThreadLatency.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "ZNAppSetting.h"

namespace bench {

// A monotonic clock reading in nanoseconds.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop until done() holds or boundMs passed; done() held.
template <class Done>
bool waitFor(Done done, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Writes and loads a config.xml of edition 0 with the protocol.
inline void configureProtocol(int protocol)
{
    QFile file(ZNAppSetting::ConfigFilePath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Config><Company>0</Company><Version>1</Version>"
                              "<Protocol curpro=\"%1\"/><DefaultUser>admin</DefaultUser>"
                              "<DefaultPassword>vemol</DefaultPassword></Config>\n")
                   .arg(protocol)
                   .toUtf8());
    file.close();
    ZNAppSetting::GetInstance()->LoadConfig();
}

// A device object with the fleet device's address, MAC and ports, logging in
// as admin with the fleet's default password.
inline std::unique_ptr<DeviceInfo> deviceFor(const sim::DevicePtr& simDevice, bool foundByOnvif = false)
{
    const sim::DeviceState s = simDevice->snapshot();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    qstrncpy(record.szIp, s.ip.c_str(), sizeof record.szIp);
    qstrncpy(record.szMac, s.mac.c_str(), sizeof record.szMac);
    record.nMediaPort = s.mediaPort;
    record.nWebPort = s.webPort;
    auto device = std::make_unique<DeviceInfo>();
    device->setSearchRecord(&record, foundByOnvif);
    device->editRecord([&s](SearchDevRsp& r) { r.nWebPort = s.webPort; });
    device->loginUser = QStringLiteral("admin");
    device->loginPassword = QStringLiteral("vemol");
    return device;
}

// A started fleet of count devices with the reply latency, each otherwise as
// the given device description; null, with a message, when it does not start.
inline sim::FleetPtr startFleet(int count, int latencyMs, sim::DeviceSpec spec = sim::DeviceSpec())
{
    auto fleet = sim::Fleet::create();
    spec.behaviour.latencyMs = latencyMs;
    for (int i = 0; i < count; ++i)
        fleet->addDevice(spec);
    std::string error;
    if (!fleet->start(&error)) {
        std::fprintf(stderr, "fleet did not start: %s\n", error.c_str());
        return nullptr;
    }
    return fleet;
}

// A device object as the LAN search reports the fleet device: its whole
// search record (identity, activation state, the wrapper's id and key).
inline DeviceInfo* searchedDevice(const sim::DevicePtr& simDevice)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    sim::fillSearchRecord(simDevice->snapshot(), &record, true);
    auto* device = new DeviceInfo(nullptr);
    device->setSearchRecord(&record, false);
    return device;
}

// A firmware file of size bytes that installs version: "FWVER=<version>\n",
// then a byte pattern.
inline bool writeFirmware(const QString& path, int size, const QByteArray& version)
{
    QByteArray bytes = "FWVER=" + version + "\n";
    bytes.reserve(size);
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 131 + 17) & 0xff));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The libraries, started as the program starts them.
inline void startLibraries()
{
    if (!qEnvironmentVariableIsSet("XNOSLICE")) platform::preferPromptWakeUps();   // on the GUI thread, as the program's start-up does
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    KTOnvifSetSearchTimeout(2, 2, 2);
}

} // namespace bench
