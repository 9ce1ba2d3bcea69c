#ifndef EXPORTEXCEL_H
#define EXPORTEXCEL_H

#include "DevicePageFrame.h"

// The workbook export page. Its own form and export are not built yet; it
// keeps the page frame: device table, filter, reload and done reports.
class ExportExcel : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ExportExcel(QWidget* parent = nullptr);

protected:
    int filterKeyColumn(int filterCode) const override;
};

#endif // EXPORTEXCEL_H
