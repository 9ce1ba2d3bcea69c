#include "ProgramServices.h"

#include <curl/curl.h>

#include "DeviceInfoMng.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KeyPinStore.h"
#include "MainFrame.h"
#include "PoolTask.h"
#include "ThreadLatency.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

void startDeviceServices()
{
    // Runs on the GUI thread: a batch keeps the processors busy, and the
    // window's events and repaints should not wait behind it.
    platform::preferPromptWakeUps();

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    KTNetInit();
    KTNetSetEncription(1);
    KTOnvifInit();
    settings->SetOnvifQueryEx(false);
    if (KTOnvifSetSearchTimeout(2, 2, 2))
        settings->SetOnvifQueryEx(true);

    // Once for the process, before any thread that could use libcurl.
    curl_global_init(CURL_GLOBAL_ALL);

    WorkThreadPool::instance();
    // The pinned HTTPS keys go into memory on a worker: the GUI thread's
    // reads of them then find them there.
    runPoolTask(&KeyPinStore::preload);
}

void endProgram(MainFrame* mainFrame)
{
    // No task may still run when the pages, devices and SDKs go.
    WorkThreadPool* pool = WorkThreadPool::instance();
    pool->shutdown();
    pool->waitForDone();
    delete mainFrame;
    KTNetRelease();
    KTOnvifRelease();
    // No callback can reach a device from here on.
    DeviceInfoMng::GetInstance()->releaseAll();
    curl_global_cleanup();
    ZNAppSetting::GetInstance()->FreeLanguageTable();
}
