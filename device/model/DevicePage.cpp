#include "DevicePage.h"

DevicePage::~DevicePage() = default;

void DevicePage::onDeviceTaskDone(DeviceInfo* device, bool /*wholeRow*/, bool done)
{
    onDeviceTaskDone(device, done);
}
