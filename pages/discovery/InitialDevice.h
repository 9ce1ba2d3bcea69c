#ifndef INITIALDEVICE_H
#define INITIALDEVICE_H

#include "DevicePageFrame.h"

namespace Ui {
class InitialDevice;
}

// The activation page: gives the checked devices that wait for their first
// password that password through the SDK wrapper's multi-activate, and says
// whether a recorder passes it on to its cameras or gives them another one.
// Its table lists only devices that are not activated. The password fields
// start empty: a device's first password is always one the user typed.
class InitialDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit InitialDevice(QWidget* parent = nullptr);
    ~InitialDevice() override;

    void Retranslate() override;

public slots:
    void OnClickInitialized();
    void OnInitialModeChanged();

protected:
    void enablePageControls(bool enabled) override;

private:
    Ui::InitialDevice* ui;
};

#endif // INITIALDEVICE_H
