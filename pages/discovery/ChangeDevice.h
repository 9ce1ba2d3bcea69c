#ifndef CHANGEDEVICE_H
#define CHANGEDEVICE_H

#include "DevicePageFrame.h"

class QModelIndex;

namespace Ui {
class ChangeDevice;
}

// The renaming page: gives the checked devices a custom device name and/or
// device type (operation 23). A value whose box is not checked is sent
// empty and so stays as the device has it; a checked box needs a value.
class ChangeDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ChangeDevice(QWidget* parent = nullptr);
    ~ChangeDevice() override;

    void Retranslate() override;

public slots:
    void OnClickChange();

protected:
    void enablePageControls(bool enabled) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::ChangeDevice* ui;
};

#endif // CHANGEDEVICE_H
