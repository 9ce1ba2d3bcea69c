// Shared set-up of the device information and developer page tests: the
// libraries started as the program starts them, a fleet published as the
// LAN search list, widget look-up by object name and a read-back of device
// records over a network SDK connection of the test's own.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "../common/FaultTable.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "ZNAppSetting.h"

namespace devinfotest {

// The libraries' start-up, as the program does it.
inline void initSdks()
{
    curl_global_init(CURL_GLOBAL_ALL);
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    KTOnvifSetSearchTimeout(2, 2, 2);
}

inline void releaseSdks()
{
    KTNetRelease();
    KTOnvifRelease();
}

// Destroying a toolbar marks the application as closing, for good; a test
// that builds its own toolbar clears the flag again afterwards.
inline void reopenAfterToolBar()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
}

// A started fleet of the given devices, made the LAN search list.
struct PublishedFleet {
    sim::FleetPtr fleet;
    std::vector<sim::DevicePtr> devices;
    QList<DeviceInfo*> listed;

    bool start(const std::vector<sim::DeviceSpec>& specs, std::string* error)
    {
        sim::Fleet::Options options;
        options.bindPort80 = false;
        options.ioThreads = 2;
        fleet = sim::Fleet::create(options);
        for (const sim::DeviceSpec& spec : specs)
            devices.push_back(fleet->addDevice(spec));
        if (!fleet->start(error))
            return false;
        listed = faulttable::publish(devices);
        return true;
    }

    ~PublishedFleet()
    {
        if (fleet)
            fleet->stop();
    }
};

template <class T>
T* child(QWidget* page, const char* name)
{
    T* widget = page->findChild<T*>(QLatin1String(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// Reads a record of a parameter command from a device over a network SDK
// connection of its own: what the device holds now. Empty when the
// connection or the query fails.
inline QByteArray queryRecord(const sim::DevicePtr& device, int command, int subCommand, int size)
{
    struct Status {
        std::atomic<int> code{0};
    } status;
    const sim::DeviceState state = device->snapshot();
    KTNetConnectReq request;
    std::memset(&request, 0, sizeof request);
    request.ip = state.ip.c_str();
    request.port = state.mediaPort;
    request.user = "admin";
    request.password = "vemol";
    request.context = &status;
    request.statusCallback = [](int code, void* context) {
        static_cast<Status*>(context)->code.store(code);
    };
    int handle = KTNetConnectionStartEx(&request);
    if (!handle)
        return QByteArray();
    QElapsedTimer timer;
    timer.start();
    while (status.code.load() == 0 && timer.elapsed() < 10000)
        QTest::qWait(10);
    QByteArray record;
    if (status.code.load() == 101) {
        record = QByteArray(size, '\0');
        const qint32 declared = size;
        std::memcpy(record.data(), &declared, sizeof declared);
        KTNetParamExReq query;
        std::memset(&query, 0, sizeof query);
        query.command = command;
        query.subCommand = subCommand;
        query.data = record.data();
        query.size = size;
        if (KTNetQueryParamEx(handle, &query) == 0)
            record.clear();
    }
    // No callback comes after the stop, so the status may go.
    KTNetConnectionStop(&handle);
    return record;
}

inline Json::Value param(const sim::DevicePtr& device, const char* key)
{
    return device->withState([key](sim::DeviceState& s) { return s.params.get(key, Json::Value()); });
}

inline void setParam(const sim::DevicePtr& device, const char* key, const Json::Value& value)
{
    device->withState([key, value](sim::DeviceState& s) {
        s.params[key] = value;
        return 0;
    });
}

} // namespace devinfotest
