#ifndef INITIALDEVICE_H
#define INITIALDEVICE_H

#include "DevicePageFrame.h"

// The activation page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class InitialDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit InitialDevice(QWidget* parent = nullptr);
};

#endif // INITIALDEVICE_H
