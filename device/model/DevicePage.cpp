/*
 * Gives each page its own WatcherLink, closed by stopWatching, and forwards the three-argument
 * report while ignoring wholeRow.
 */
#include "DevicePage.h"

#include "WatcherLink.h"

DevicePage::DevicePage()
    : m_link(std::make_shared<WatcherLink>(this))
{
}

DevicePage::~DevicePage()
{
    stopWatching();
}

void DevicePage::stopWatching()
{
    m_link->close();
}

void DevicePage::onDeviceTaskDone(DeviceInfo* device, bool /*wholeRow*/, bool done)
{
    onDeviceTaskDone(device, done);
}
