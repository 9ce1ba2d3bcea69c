#ifndef REBOOTDEVICE_H
#define REBOOTDEVICE_H

#include "DevicePageFrame.h"

// The reboot page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class RebootDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit RebootDevice(QWidget* parent = nullptr);
};

#endif // REBOOTDEVICE_H
