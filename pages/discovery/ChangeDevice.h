#ifndef CHANGEDEVICE_H
#define CHANGEDEVICE_H

#include "DevicePageFrame.h"

// The renaming page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class ChangeDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ChangeDevice(QWidget* parent = nullptr);
};

#endif // CHANGEDEVICE_H
