#ifndef TABLETESTSUPPORT_H
#define TABLETESTSUPPORT_H

// Shared set-up of the device table tests: a settings folder in a temporary
// directory whose config.xml names the edition under test, a language file
// whose text n reads "t<n>" (so a header or status text tells its number),
// and devices built from search records.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstring>
#include <memory>

#include "DeviceInfo.h"
#include "LanguageTable.h"
#include "ZNAppSetting.h"

class TableTestEnv
{
public:
    TableTestEnv()
    {
        qputenv("APPDATA", QFile::encodeName(m_dir.path()));
        const QString language = m_dir.filePath(QStringLiteral("texts.xml"));
        QFile file(language);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language>\n";
            for (int n = 0; n < 400; ++n)
                xml += "<string>t" + QByteArray::number(n) + "</string>\n";
            xml += "</Language>\n";
            file.write(xml);
        }
        file.close();
        LanguageTable::Destroy();
        LanguageTable::Create(language);
        setEdition(0);
    }

    // Reloads the settings with config.xml naming the edition (protocol 0:
    // search records are taken whole).
    void setEdition(int edition)
    {
        QDir().mkpath(ZNAppSetting::ConfigFolder());
        QFile file(ZNAppSetting::ConfigFilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write("<Config><Company>" + QByteArray::number(edition)
                       + "</Company><Languages cursel=\"0\"><Language name=\"ENU.xml\"/>"
                         "</Languages><Protocol curpro=\"0\"/></Config>\n");
        }
        file.close();
        ZNAppSetting::GetInstance()->LoadConfig();
    }

    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

inline QString text(int n)
{
    return QStringLiteral("t%1").arg(n);
}

// The fields a test device differs by; the rest are fixed below.
struct DeviceFields
{
    QByteArray ip = "10.0.0.5";
    QByteArray name = "cam-a";
    int channels = 1;
    bool activated = true;
    int mediaPort = 8000;
    QByteArray mask = "255.255.255.0";
    QByteArray mac = "00:11:22:33:44:55";
};

inline void copyField(char* field, size_t size, const QByteArray& value)
{
    std::memset(field, 0, size);
    std::memcpy(field, value.constData(), qMin(size - 1, size_t(value.size())));
}

inline DeviceInfo* makeDevice(const DeviceFields& fields = DeviceFields())
{
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    copyField(record.szIp, sizeof record.szIp, fields.ip);
    copyField(record.szMask, sizeof record.szMask, fields.mask);
    copyField(record.szGateway, sizeof record.szGateway, "10.0.0.1");
    record.nMediaPort = fields.mediaPort;
    record.nWebPort = 80;
    record.nNetMode = 2;
    copyField(record.szDevType, sizeof record.szDevType, "IPC-X");
    copyField(record.szSoftVer, sizeof record.szSoftVer, "V1.2");
    copyField(record.szDevName, sizeof record.szDevName, fields.name);
    copyField(record.szMac, sizeof record.szMac, fields.mac);
    record.nChannelNum = fields.channels;
    copyField(record.szP2PId, sizeof record.szP2PId, "P2PID1");
    copyField(record.szManufacturer, sizeof record.szManufacturer, "Maker");
    record.usYear = 2021;
    record.ucMonth = 3;
    record.ucDay = 7;
    record.ucNotActivated = fields.activated ? 0 : 1;
    copyField(record.szSerialNo, sizeof record.szSerialNo, "SN123");
    copyField(record.szIpv6, sizeof record.szIpv6, "fe80::1");
    auto* device = new DeviceInfo;
    device->setSearchRecord(&record, false);
    return device;
}

#endif // TABLETESTSUPPORT_H
