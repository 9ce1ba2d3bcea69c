#ifndef AUTOUPGRADE_H
#define AUTOUPGRADE_H

#include "DevicePageFrame.h"

// The automatic upgrade page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class AutoUpgrade : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit AutoUpgrade(QWidget* parent = nullptr);
};

#endif // AUTOUPGRADE_H
