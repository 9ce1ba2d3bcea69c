#ifndef RECOVERYDEVICE_H
#define RECOVERYDEVICE_H

#include "DevicePageFrame.h"

namespace Ui {
class RecoveryDevice;
}

// The restore defaults page: restores the checked devices' defaults by the
// parameter groups or reset categories chosen in DefaultSelection (fixed in
// edition 40), or resets them by a factory reset type; in edition 33 it also
// reboots them. The restore mode follows the edition, the protocol and the
// device-type combo at each click.
class RecoveryDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit RecoveryDevice(QWidget* parent = nullptr);
    ~RecoveryDevice() override;

    void Retranslate() override;

    // The restore mode of a click: 0 network SDK groups, 1 device API
    // categories, 2 factory reset type.
    int restoreMode() const;

public slots:
    void OnClickRecovery();
    void OnClickReboot();

protected:
    void enablePageControls(bool enabled) override;

private:
    Ui::RecoveryDevice* ui;
};

#endif // RECOVERYDEVICE_H
