#ifndef OSDCONFIG_H
#define OSDCONFIG_H

#include "DevicePageFrame.h"

class QSlider;

// The on-screen display page. Its own form and actions are not built yet; it
// keeps the page frame: device table, filter, reload and done reports.
class OSDConfig : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit OSDConfig(QWidget* parent = nullptr);

    // The position sliders the main window turns into jump sliders; null
    // until the page's form exists.
    QSlider* GetSldX() const;
    QSlider* GetSldY() const;
    QSlider* GetSldDateX() const;
    QSlider* GetSldDateY() const;
};

#endif // OSDCONFIG_H
