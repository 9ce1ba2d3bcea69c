#ifndef AUTOUPGRADE_H
#define AUTOUPGRADE_H

#include "DevicePageFrame.h"

namespace Ui {
class AutoUpgrade;
}

// The automatic upgrade page: for every checked device one chain that the
// device side runs on its own - activate it when it still waits for its
// first password, upload the firmware, wait until the restarted device is
// found on the network again, restore its defaults. The page validates the
// input, stores the firmware path and the login in each device, queues the
// first step and shows the statuses the chain reports. It has no poll: the
// chain has stretches without a session (the wait for the restarted device),
// so the page comes back only once every device reported the end of its
// chain. While it works it disables the whole toolbar, the auto-refresh box
// included.
class AutoUpgrade : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit AutoUpgrade(QWidget* parent = nullptr);
    ~AutoUpgrade() override;

    void Retranslate() override;

public slots:
    void OnClickOpenFile();
    void OnClickUpgrade();

protected:
    void enablePageControls(bool enabled) override;

private:
    Ui::AutoUpgrade* ui;
};

#endif // AUTOUPGRADE_H
