// Shared set-up of the stream, clock and on-screen display tests: the
// settings and the SDK stand-ins as the program starts them, device objects
// for fleet devices, an operation run to its end, and what the simulated
// device holds.
#pragma once

#include <QElapsedTimer>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../device/DeviceTestSupport.h"
#include "DeviceMedia.h"
#include "Fleet.h"

namespace streamtest {

// The road of the jobs: the protocol setting in edition 0.
enum Road { NetSdkRoad = 1, ApiRoad = 0 };

inline const char* roadName(int road)
{
    return road == NetSdkRoad ? "network SDK" : "device API";
}

// Runs a task on the device to its end: a final status in the slot (not
// waiting) and nothing left that refers to the device. False on time-out.
inline bool runOperation(DeviceInfo* device, void (*task)(void*), int slot, int timeoutMs = 20000)
{
    device->setSlotStatus(slot, DevStatusWaiting);
    if (!DeviceInfo::submitTask(task, device))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const int status = device->statusOf(slot);
        if (status != DevStatusWaiting && status != DevStatusSessionOpen && !device->isInUse())
            return true;
        QTest::qWait(5);
    }
    return false;
}

inline sim::media::Stream simStream(const sim::DevicePtr& device, int channel, int kind)
{
    return device->withState([&](sim::DeviceState& s) { return sim::media::loadStream(s, channel, kind); });
}

inline void presetStream(const sim::DevicePtr& device, int channel, int kind, const sim::media::Stream& stream)
{
    device->withState([&](sim::DeviceState& s) {
        sim::media::storeStream(s, channel, kind, stream);
        return 0;
    });
}

inline sim::media::Overlay simOverlay(const sim::DevicePtr& device, int channel)
{
    return device->withState([&](sim::DeviceState& s) { return sim::media::loadOverlay(s, channel); });
}

inline void presetOverlay(const sim::DevicePtr& device, int channel, const sim::media::Overlay& overlay)
{
    device->withState([&](sim::DeviceState& s) {
        sim::media::storeOverlay(s, channel, overlay);
        return 0;
    });
}

inline void setKnob(const sim::DevicePtr& device, const char* name, bool on)
{
    device->withState([&](sim::DeviceState& s) {
        s.params[name] = on;
        return 0;
    });
}

inline Json::Value simParam(const sim::DevicePtr& device, const char* name)
{
    return device->withState([&](sim::DeviceState& s) { return s.params.get(name, Json::Value()); });
}

// The device as the LAN search found it, with the default credentials.
inline DeviceInfo* deviceFor(const sim::DevicePtr& device)
{
    DeviceInfo* info = faulttable::deviceFrom(device);
    info->loginUser = QStringLiteral("admin");
    info->loginPassword = QStringLiteral("vemol");
    return info;
}

} // namespace streamtest
