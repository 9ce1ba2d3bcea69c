#ifndef IMPORTEXPORTFRAME_H
#define IMPORTEXPORTFRAME_H

#include "DevicePageFrame.h"

class QModelIndex;

namespace Ui {
class ImportExportFrame;
}

// The parameter files page: exports the parameters of one checked device into
// a text file the user picks once the device has delivered them, and imports
// one file into every checked device. User, password and the encode choice
// (whether the file keeps the device's base64 text) go with each device; the
// page stays busy until every device's export or import has ended.
class ImportExportFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ImportExportFrame(QWidget* parent = nullptr);
    ~ImportExportFrame() override;

    void Retranslate() override;

public slots:
    void OnClickExport();
    void OnClickImport();
    void onClickTableView(const QModelIndex& index);

protected:
    void enablePageControls(bool enabled) override;

private:
    void applyEditionLook();
    // The checks both actions share after the rows were taken: user and
    // password given (else message 222).
    bool credentialsGiven();
    // The frame's per-device steps plus the values of the parameter jobs.
    void queueParamWork(void (*task)(void*), const QString& importPath);

    Ui::ImportExportFrame* ui;
};

#endif // IMPORTEXPORTFRAME_H
