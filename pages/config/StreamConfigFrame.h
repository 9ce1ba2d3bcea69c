#ifndef STREAMCONFIGFRAME_H
#define STREAMCONFIGFRAME_H

#include "DevicePageFrame.h"

// The streams and clock page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class StreamConfigFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit StreamConfigFrame(QWidget* parent = nullptr);
};

#endif // STREAMCONFIGFRAME_H
