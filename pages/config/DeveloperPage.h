#ifndef DEVELOPERPAGE_H
#define DEVELOPERPAGE_H

#include "DevicePageFrame.h"

// The developer switches page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class DeveloperPage : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit DeveloperPage(QWidget* parent = nullptr);
};

#endif // DEVELOPERPAGE_H
