#ifndef BENCHDEVICES_H
#define BENCHDEVICES_H

// What the upgrade benchmarks share: a device object as the LAN search
// reports a fleet device, and a firmware file of a size and version.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

#include "DeviceInfo.h"
#include "Fleet.h"
#include "SearchRecords.h"

inline DeviceInfo* benchDeviceOf(const sim::DevicePtr& device)
{
    const sim::DeviceState state = device->snapshot();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    sim::fillSearchRecord(state, &record, true);
    auto* info = new DeviceInfo(nullptr);
    info->setSearchRecord(&record, false);
    return info;
}

// size bytes that install version: "FWVER=<version>\n", then a byte pattern.
inline bool writeBenchFirmware(const QString& path, int size, const QByteArray& version)
{
    QByteArray bytes = "FWVER=" + version + "\n";
    bytes.reserve(size);
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(char((i * 131 + 17) & 0xff));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

#endif // BENCHDEVICES_H
