#ifndef REBOOTDEVICE_H
#define REBOOTDEVICE_H

#include "DevicePageFrame.h"

namespace Ui {
class RebootDevice;
}

// The reboot page: reboots every checked device with the user and password
// of the page, on either protocol. The devices' rows show the login and the
// reboot command's outcome; the page comes back once every device's session
// has closed (poll) or every login failed (its done event).
class RebootDevice : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit RebootDevice(QWidget* parent = nullptr);
    ~RebootDevice() override;

    void Retranslate() override;

public slots:
    void OnClickReboot();

protected:
    void enablePageControls(bool enabled) override;

private:
    Ui::RebootDevice* ui;
};

#endif // REBOOTDEVICE_H
