#ifndef UPGRADEFRAME_H
#define UPGRADEFRAME_H

#include "DevicePageFrame.h"

// The firmware upgrade page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class UpgradeFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit UpgradeFrame(QWidget* parent = nullptr);
};

#endif // UPGRADEFRAME_H
