// Shared set-up of the device information and developer page tests: the
// libraries started as the program starts them, a fleet published as the
// LAN search list, widget look-up by object name and a read-back of device
// records over a network SDK connection of the test's own.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <functional>

#include <QAbstractButton>

#include "../common/FaultTable.h"
#include "../device/DeviceTestSupport.h"
#include "../pages/PagesTestEnv.h"
#include "Fleet.h"
#include "KTNet.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace devinfotest {

using testsupport::initSdks;
using testsupport::stopPoolAndReleaseSdks;

// A started fleet of the given devices, made the LAN search list.
struct PublishedFleet {
    sim::FleetPtr fleet;
    std::vector<sim::DevicePtr> devices;
    QList<DeviceInfo*> listed;
    // The fleet lets a device take an address another one holds (and records it).
    bool takeHeldAddresses = false;

    bool start(const std::vector<sim::DeviceSpec>& specs, std::string* error)
    {
        sim::Fleet::Options options;
        options.bindPort80 = false;
        options.ioThreads = 2;
        options.takeHeldAddresses = takeHeldAddresses;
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


// What the page tests here share: the program's start-up (settings of an
// edition and protocol, the libraries, the worker pool, a toolbar) and per
// test one page on a published fleet; the page goes before its devices and
// the devices before the fleet.
template <class Page>
class PageBench
{
public:
    bool startProgram(int edition, int protocol)
    {
        if (!env.use(edition, protocol))
            return false;
        initSdks();
        WorkThreadPool::instance();
        toolBar = new ToolBarFrame(nullptr);
        return true;
    }

    void stopProgram()
    {
        delete toolBar;
        toolBar = nullptr;
        reopenAfterToolBar();
        stopPoolAndReleaseSdks();
    }

    bool startFleet(const std::vector<sim::DeviceSpec>& specs, bool takeHeldAddresses = false)
    {
        fleet = new PublishedFleet;
        fleet->takeHeldAddresses = takeHeldAddresses;
        std::string error;
        if (fleet->start(specs, &error))
            return true;
        qWarning("%s", error.c_str());
        return false;
    }

    // The page with the toolbar, the search list and every row checked.
    Page* makePage()
    {
        page = new Page(nullptr);
        page->setToolBar(toolBar);
        page->reloadDeviceList();
        faulttable::checkAllRows(page);
        return page;
    }

    // False when a retired device was not freed in time.
    bool endTest()
    {
        delete page;
        page = nullptr;
        const bool freed = faulttable::retireAll();
        delete fleet;
        fleet = nullptr;
        return freed;
    }

    // The page's work has ended: nothing in its lists, no poll, no device
    // busy, the toolbar released and the page's button usable again.
    bool waitIdle(const char* button, int boundMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < boundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            bool busy = !page->workingList().isEmpty() || page->isPolling() || toolBar->IsLocked()
                || !child<QAbstractButton>(page, button)->isEnabled();
            for (DeviceInfo* device : fleet->listed)
                busy = busy || device->isBusy();
            if (!busy)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Nothing of an action reached the devices: no status, no session, the
    // page idle and the toolbar free.
    bool nothingQueued(const char* button) const
    {
        for (DeviceInfo* device : fleet->listed) {
            if (device->status() != DevStatusNone || device->isBusy())
                return false;
        }
        return page->workingList().isEmpty() && !page->isPolling() && !toolBar->IsLocked()
            && child<QAbstractButton>(page, button)->isEnabled();
    }

    PagesTestEnv env;
    ToolBarFrame* toolBar = nullptr;
    Page* page = nullptr;
    PublishedFleet* fleet = nullptr;
};

// One row of an operation's fault table: three devices carrying the fault,
// the page's button clicked after prepare, then the sound end within the
// bound (pending: the statuses that are not final) and check on each device.
template <class Page>
void runFaultRow(int fault, const char* button, const QSet<int>& pending, int boundMs,
                 const std::function<void(Page&)>& prepare, const std::function<void(DeviceInfo*)>& check)
{
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, 3), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);
    {
        ToolBarFrame toolBar;
        Page page;   // goes before the toolbar
        page.setToolBar(&toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        if (prepare)
            prepare(page);
        faulttable::ModalCloser closer;
        child<QAbstractButton>(&page, button)->click();
        QVERIFY2(closer.texts().isEmpty(), qPrintable(closer.texts().join('|')));
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices, pending, boundMs, &why),
                 qPrintable(why));
        for (DeviceInfo* device : devices)
            check(device);
    }
    reopenAfterToolBar();
}

} // namespace devinfotest
