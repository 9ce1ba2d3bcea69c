#ifndef IMPORTEXPORTFRAME_H
#define IMPORTEXPORTFRAME_H

#include "DevicePageFrame.h"

// The parameter files page. Its own form and actions are not built yet; it keeps
// the page frame: device table, filter, reload and done reports.
class ImportExportFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ImportExportFrame(QWidget* parent = nullptr);
};

#endif // IMPORTEXPORTFRAME_H
