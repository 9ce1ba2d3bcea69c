// Shared set-up of the activation, reboot and restore tests: settings of a
// chosen edition and protocol in a temporary folder (with the shipped
// English texts), the SDK libraries started as the program starts them, a
// fleet of simulated devices published as the LAN search list, and a driver
// for the restore selection dialog that the page runs modally.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "../common/FaultTable.h"
#include "../common/RestartWait.h"
#include "../common/TestConfig.h"
#include "DefaultSelection.h"
#include "DeviceInfo.h"
#include "DeviceInfoMng.h"
#include "DevicePageFrame.h"
#include "Fleet.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KeyPinStore.h"
#include "ToolBarFrame.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

namespace maintenance {

// Settings, pins and the libraries for one test program.
class Environment
{
public:
    Environment()
    {
        qputenv("APPDATA", m_dir.path().toLocal8Bit());
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    }

    // Writes and loads config.xml; the first call also starts the libraries.
    bool use(int edition, int protocol, const QString& presetPassword = QString())
    {
        TestConfig config;
        config.company = edition;
        config.curpro = protocol;
        config.presetPassword = presetPassword;
        if (!config.apply() || ZNAppSetting::GetInstance()->GetCurProtocol() != protocol)
            return false;
        if (!m_started) {
            KeyPinStore::setFilePath(m_dir.filePath(QStringLiteral("pins.txt")));
            curl_global_init(CURL_GLOBAL_ALL);
            KTNetInit();
            KTNetSetEncription(1);
            KTOnvifInit();
            KTOnvifSetSearchTimeout(2, 2, 2);
            WorkThreadPool::instance();
            m_started = true;
        }
        return true;
    }

    // Each test builds a toolbar of its own ...
    ToolBarFrame* beginTest()
    {
        m_toolBar = new ToolBarFrame(nullptr);
        return m_toolBar;
    }
    // ... and ends with it gone and no device left.
    bool endTest();
    ToolBarFrame* toolBar() const { return m_toolBar; }

    // At the end of the program, after every device was retired.
    void finish()
    {
        WorkThreadPool::instance()->shutdown();
        WorkThreadPool::instance()->waitForDone();
        KTNetRelease();
        KTOnvifRelease();
        KeyPinStore::setFilePath(QString());
    }

private:
    QTemporaryDir m_dir;
    bool m_started = false;
    ToolBarFrame* m_toolBar = nullptr;
};

// Devices restart quickly in these tests: while one is offline its address
// is free, and a fleet that another test process starts meanwhile may take it.
inline sim::DeviceSpec quickDevice(int offlineMs = 100)
{
    sim::DeviceSpec spec;
    spec.params["rebootOfflineMs"] = offlineMs;
    return spec;
}

// A started fleet of devices described by specs; they are the LAN search
// list of the program (publish) once the test wants them.
struct TestFleet {
    sim::FleetPtr fleet;
    std::vector<sim::DevicePtr> devices;

    bool start(const std::vector<sim::DeviceSpec>& specs)
    {
        sim::Fleet::Options options;
        options.bindPort80 = false;
        options.ioThreads = 2;
        fleet = sim::Fleet::create(options);
        for (const sim::DeviceSpec& spec : specs)
            devices.push_back(fleet->addDevice(spec));
        std::string error;
        if (!fleet->start(&error)) {
            qWarning("fleet: %s", error.c_str());
            return false;
        }
        return true;
    }

    ~TestFleet()
    {
        if (fleet)
            fleet->stop();
    }
};

// Back from a restart within the bound (see RestartWait.h).
inline bool backOnline(const sim::DevicePtr& device, int boundMs = 10000)
{
    return fleetwait::backAfterRestart(device, boundMs);
}

inline Json::Value paramValue(const sim::DevicePtr& device, const char* name)
{
    return device->withState([&](sim::DeviceState& s) { return s.params.get(name, Json::Value()); });
}

inline void setParam(const sim::DevicePtr& device, const char* name, const Json::Value& value)
{
    device->withState([&](sim::DeviceState& s) {
        s.params[name] = value;
        return 0;
    });
}

// Answers the modal dialog of type T that the page opens: act gets it and
// decides (it clicks Confirm or Cancel, or closes it).
template <class T>
class DialogDriver
{
public:
    explicit DialogDriver(std::function<void(T*)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_last)
                return;
            m_last = dialog;
            ++m_shown;
            m_act(dialog);
        });
        m_timer.start();
    }
    int shown() const { return m_shown; }

private:
    std::function<void(T*)> m_act;
    QTimer m_timer;
    QPointer<T> m_last;
    int m_shown = 0;
};

// Clicks the page's button (its action on the checked rows) and waits for a
// sound end of the devices; a message box counts as unsound.
inline bool actAndWait(DevicePageFrame* page, ToolBarFrame* toolBar, const char* button,
                       const QList<DeviceInfo*>& devices, const std::vector<sim::DevicePtr>& simDevices,
                       const QSet<int>& pending, int boundMs, QString* why)
{
    faulttable::ModalCloser closer;
    page->findChild<QPushButton*>(QLatin1String(button))->click();
    if (!faulttable::waitSoundEnd(page, toolBar, devices, simDevices, pending, boundMs, why))
        return false;
    if (!closer.texts().isEmpty()) {
        *why = QStringLiteral("a message: ") + closer.texts().join(QLatin1Char('|'));
        return false;
    }
    return true;
}

// Ticks the named boxes of the restore selection dialog (and picks the reset
// type in its factory mode), then confirms.
inline void chooseAndConfirm(DefaultSelection* dialog, const QStringList& boxes, int resetType = 0)
{
    for (const QString& name : boxes)
        dialog->findChild<QAbstractButton*>(name)->click();
    if (dialog->mode() == DefaultSelection::FactoryResetType)
        dialog->findChild<QComboBox*>(QStringLiteral("m_pComCloudType"))->setCurrentIndex(resetType);
    dialog->findChild<QPushButton*>(QStringLiteral("m_bConfirm"))->click();
}

// Destroying a toolbar marks the application as closing; each test builds
// its own toolbar, so the flag is cleared again afterwards.
inline void reopenAfterToolBar()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
}

inline bool Environment::endTest()
{
    delete m_toolBar;
    m_toolBar = nullptr;
    reopenAfterToolBar();
    return faulttable::retireAll();
}

} // namespace maintenance
