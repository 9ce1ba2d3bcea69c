#ifndef DEVICEINFOFRAME_H
#define DEVICEINFOFRAME_H

#include "DevicePageFrame.h"

// The device information page (it works with the toolbar open). Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class DeviceInfoFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit DeviceInfoFrame(QWidget* parent = nullptr);
};

#endif // DEVICEINFOFRAME_H
