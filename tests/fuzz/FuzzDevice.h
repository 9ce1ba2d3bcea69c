// A search record as the program takes it in: into a device object, and out
// again through every text and number the tables show of it.
#pragma once

#include "FuzzSupport.h"

#include "DeviceColumns.h"
#include "DeviceInfo.h"

namespace fuzz {

// Editions whose columns or cells differ, besides edition 0.
const int kTableEditions[] = {0, 7, 20, 31, 34, 40, 41, 42, 43, 51, 57, 60};

// Every cell of the device's row in the table of one page kind.
inline void showRecord(const SearchDevRsp& record, bool foundByOnvif, int edition, int pageKind)
{
    DeviceInfo device;
    device.setSearchRecord(&record, foundByOnvif);
    const QVector<int> titles = DeviceColumns::titles(pageKind, edition);
    for (int title : titles)
        DeviceColumns::cellValue(device, title, 0, pageKind, edition);
    device.deviceIdText();
    device.deviceKeyText();
    device.ipv6Text.size();
}

} // namespace fuzz
