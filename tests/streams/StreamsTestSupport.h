// Shared set-up of the stream, clock and on-screen display tests: the
// settings and the SDK stand-ins as the program starts them, device objects
// for fleet devices, an operation run to its end, and what the simulated
// device holds.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../device/DeviceTestSupport.h"
#include "DeviceMedia.h"
#include "Fleet.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"

namespace streamtest {

// The road of the jobs: the protocol setting in edition 0.
enum Road { NetSdkRoad = 1, ApiRoad = 0 };

inline const char* roadName(int road)
{
    return road == NetSdkRoad ? "network SDK" : "device API";
}

inline void useRoad(int road, int edition = 0)
{
    testsupport::configure(edition, road);
}

// The column "road" with a row per road.
inline void addRoadRows()
{
    QTest::addColumn<int>("road");
    QTest::newRow("network SDK") << int(NetSdkRoad);
    QTest::newRow("device API") << int(ApiRoad);
}

// Settings of one stream, the rest as the device's default for its kind.
inline sim::media::Stream makeStream(int kind, const std::string& resolution, int fps, const std::string& encode,
                                     bool userDefined, int level, int custom)
{
    sim::media::Stream s = sim::media::loadStream(sim::DeviceState(), 1, kind);
    s.resolution = resolution;
    s.fps = fps;
    s.encode = encode;
    s.userDefined = userDefined;
    s.bitrateLevel = level;
    s.customBitrate = custom;
    return s;
}

inline sim::media::Overlay makeOverlay(const std::string& name, int nameX, int nameY, int dateX, int dateY)
{
    sim::media::Overlay overlay;
    overlay.name = name;
    overlay.nameX = nameX;
    overlay.nameY = nameY;
    overlay.dateX = dateX;
    overlay.dateY = dateY;
    return overlay;
}

// Runs a task on the device to its end: a final status in the slot (not
// waiting) and nothing left that refers to the device. False on time-out.
inline bool runOperation(DeviceInfo* device, void (*task)(void*), int slot, int timeoutMs = 20000)
{
    device->setSlotStatus(slot, DevStatusWaiting);
    if (!DeviceInfo::submitTask(task, device))
        return false;
    // Between the rounds of events the thread sleeps: what the workers post
    // then wakes it through the event loop, an order the thread checker sees.
    return QTest::qWaitFor([&] {
        const int status = device->statusOf(slot);
        return status != DevStatusWaiting && status != DevStatusSessionOpen && !device->isInUse();
    }, timeoutMs);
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

// A fleet for a whole test program, with the settings (in a temporary folder,
// numbered texts "T<n>") and the SDK stand-ins as the program starts them.
// Each test begins from the devices' defaults; the device objects a test
// tracks are freed at its end, once nothing refers to them.
class FleetFixture
{
public:
    void start(const std::vector<sim::DeviceSpec>& specs, int road = NetSdkRoad)
    {
        QVERIFY(m_dir.isValid());
        testsupport::useTemporarySettings(m_dir);
        useRoad(road);
        m_fleet = sim::Fleet::create();
        for (const sim::DeviceSpec& spec : specs)
            m_devices.push_back(m_fleet->addDevice(spec));
        std::string error;
        QVERIFY2(m_fleet->start(&error), error.c_str());
        testsupport::initSdks();
        WorkThreadPool::instance();
    }

    void stop()
    {
        testsupport::stopPoolAndReleaseSdks();
        if (m_fleet)
            m_fleet->stop();
    }

    void resetDevices()
    {
        for (const sim::DevicePtr& device : m_devices) {
            device->withState([](sim::DeviceState& s) {
                s.params = Json::Value(Json::objectValue);
                s.behaviour.latencyMs = 0;
                return 0;
            });
        }
    }

    DeviceInfo* track(DeviceInfo* device)
    {
        m_tracked.append(device);
        return device;
    }

    bool freeTracked()
    {
        bool idle = true;
        for (DeviceInfo* device : qAsConst(m_tracked)) {
            idle = testsupport::waitIdle(device) && idle;
            delete device;
        }
        m_tracked.clear();
        return idle;
    }

    const std::vector<sim::DevicePtr>& devices() const { return m_devices; }
    const sim::DevicePtr& device(int index) const { return m_devices.at(size_t(index)); }

    // The numbered texts this fixture loads; a test that read the shipped
    // texts for a while loads these again.
    QString numberedTexts() const { return m_dir.filePath(QStringLiteral("texts.xml")); }

private:
    QTemporaryDir m_dir;
    sim::FleetPtr m_fleet;
    std::vector<sim::DevicePtr> m_devices;
    QList<DeviceInfo*> m_tracked;
};

// A page of the fleet's devices with its toolbar, and a closer that answers
// its message boxes and keeps their texts.
//
// A device reports to the pages it ever worked for (every page kind's
// watcher hears its session results), so no page may go while a job of its
// devices can still report: the pages go only once the devices are quiet.
// A test that failed halfway, with work still running, therefore ends
// soundly and the next test runs.
template <class Page>
class PageFixture
{
public:
    void begin()
    {
        toolBar = new ToolBarFrame(nullptr);
        closer = new faulttable::ModalCloser;
    }

    // The fleet as the LAN search list, and a new page showing it.
    void makePage(const std::vector<sim::DevicePtr>& fleet)
    {
        if (!releasePages())
            return;
        devices = faulttable::publish(fleet);
        page = new Page(nullptr);
        page->setToolBar(toolBar);
        page->reloadDeviceList();
    }

    // Another page on the same devices and toolbar; it goes with the page.
    template <class Other>
    Other* addPage()
    {
        auto* other = new Other(nullptr);
        other->setToolBar(toolBar);
        other->reloadDeviceList();
        others.append(other);
        return other;
    }

    bool end()
    {
        // Pages that may still hear from a device are kept alive, with the
        // closer and the toolbar they use, so that a late report finds them.
        const bool released = releasePages();
        if (released)
            delete closer;
        closer = nullptr;
        const bool retired = released && faulttable::retireAll();
        devices.clear();
        if (released)
            delete toolBar;
        toolBar = nullptr;
        return retired;
    }

    // True once no job of the devices runs, none holds a session and what
    // they posted has been handled: nothing can report to a page any more.
    bool waitQuiet(int boundMs = 30000)
    {
        const auto quiet = [this] {
            for (DeviceInfo* device : qAsConst(devices)) {
                if (device->isWorking() || device->isBusy() || device->sessionHandle() || device->wrapperHandle())
                    return false;
            }
            return true;
        };
        QElapsedTimer timer;
        timer.start();
        while (!quiet() && timer.elapsed() < boundMs)
            QTest::qWait(20);
        // Results handed to the GUI thread before the end are delivered now.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return quiet();
    }

    void click(const char* button) { page->template findChild<QPushButton*>(QLatin1String(button))->click(); }
    QLineEdit* edit(const char* name) const { return page->template findChild<QLineEdit*>(QLatin1String(name)); }

    // The end of the last action: its devices final, page and toolbar free,
    // no session left on any fleet device.
    bool waitEnd(const std::vector<sim::DevicePtr>& fleet, QString* why)
    {
        static const QSet<int> pending = {DevStatusWaiting, DevStatusSessionOpen};
        return faulttable::waitSoundEnd(page, toolBar, page->pollList(), fleet, pending, 30000, why);
    }

    ToolBarFrame* toolBar = nullptr;
    faulttable::ModalCloser* closer = nullptr;
    Page* page = nullptr;
    QList<DevicePageFrame*> others;
    QList<DeviceInfo*> devices;

private:
    // The pages go once the devices are quiet; false (and the pages kept)
    // when they did not become quiet within the bound.
    bool releasePages()
    {
        if (!page && others.isEmpty())
            return true;
        if (!waitQuiet()) {
            qWarning("the devices are still at work: the pages stay");
            page = nullptr;
            others.clear();
            return false;
        }
        delete page;
        page = nullptr;
        qDeleteAll(others);
        others.clear();
        return true;
    }
};

} // namespace streamtest
