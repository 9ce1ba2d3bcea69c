#ifndef PAGESTESTENV_H
#define PAGESTESTENV_H

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "../common/TestConfig.h"
#include "DeviceInfo.h"
#include "KTTypes.h"
#include "ZNAppSetting.h"

// Settings in a temporary application-data folder: writes a config.xml of
// the wanted edition and protocol and loads it (with the shipped English
// texts beside the test program).
class PagesTestEnv
{
public:
    PagesTestEnv()
    {
        qputenv("APPDATA", m_dir.path().toLocal8Bit());
    }

    bool use(int edition, int protocol = 0)
    {
        TestConfig config;
        config.company = edition;
        config.curpro = protocol;
        return config.apply() && ZNAppSetting::GetInstance()->GetCurProtocol() == protocol;
    }

private:
    QTemporaryDir m_dir;
};

// Destroying a toolbar marks the application as closing, for good; a test
// that builds its own toolbars clears the flag again afterwards.
inline void reopenAfterToolBar()
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    settings->SetClosing(false);
    settings->UnlockClosingFlag();
}

// A search record as a device would report it.
inline SearchDevRsp makeRecord(const char* ip, const char* mac, int webPort = 80)
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.szIp, ip, sizeof record.szIp - 1);
    std::strncpy(record.szMac, mac, sizeof record.szMac - 1);
    std::strncpy(record.szDevName, "IPCamera", sizeof record.szDevName - 1);
    record.nWebPort = webPort;
    record.nMediaPort = 9000;
    record.nChannelNum = 1;
    record.nNetMode = 2;
    return record;
}

inline DeviceInfo* makeDevice(const char* ip, const char* mac, int webPort = 80)
{
    const SearchDevRsp record = makeRecord(ip, mac, webPort);
    auto* device = new DeviceInfo(nullptr);
    device->setSearchRecord(&record, false);
    return device;
}

#endif // PAGESTESTENV_H
