#ifndef EXTRANETSEARCHFRAME_H
#define EXTRANETSEARCHFRAME_H

#include "DevicePageFrame.h"

// The point-to-point search page. Its own search is not built yet; it keeps
// the page frame: device table, filter and done reports. It keeps its own
// device list, so the end of a LAN search does not reload it.
class ExtranetsearchFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ExtranetsearchFrame(QWidget* parent = nullptr);

    void reloadDeviceList() override {}

protected:
    int premapFilterCode(int filterCode) const override;
};

#endif // EXTRANETSEARCHFRAME_H
