#ifndef RECOVERYDEVICE_H
#define RECOVERYDEVICE_H

#include "DevicePageFrame.h"

// The restore defaults page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class RecoveryDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit RecoveryDevice(QWidget* parent = nullptr);
};

#endif // RECOVERYDEVICE_H
