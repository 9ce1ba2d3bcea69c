#ifndef EXPORTEXCEL_H
#define EXPORTEXCEL_H

#include "DevicePageFrame.h"
#include "DeviceWorkbook.h"

namespace Ui {
class ExportExcel;
}

// The workbook export page: writes one row per checked device to an .xlsx
// workbook the user names. The page and the toolbar are locked from before
// the file dialog opens until the workbook is written, so the device list
// cannot change meanwhile; every value and text is read on the GUI thread
// and the file is written on the program's worker pool.
class ExportExcel : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ExportExcel(QWidget* parent = nullptr);
    ~ExportExcel() override;

    void Retranslate() override;

    // Whether a workbook is being written.
    bool isExporting() const { return m_bWriting; }

public slots:
    void on_m_pBtnExcel_clicked();

protected:
    int filterKeyColumn(int filterCode) const override;
    void enablePageControls(bool enabled) override;

private:
    void onWorkbookWritten(const DeviceWorkbook::Result& result);
    // Each device leaves the working list with its status shown; the last
    // one ends the work.
    void endRows(bool saved);

    Ui::ExportExcel* ui;
    bool m_bWriting = false;
};

#endif // EXPORTEXCEL_H
