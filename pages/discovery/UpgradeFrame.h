#ifndef UPGRADEFRAME_H
#define UPGRADEFRAME_H

#include "DevicePageFrame.h"

class QModelIndex;

namespace Ui {
class UpgradeFrame;
}

// The firmware upgrade page: upgrades the checked devices one by one, each in
// its own task, with the firmware file, user name and password given on the
// page, and shows each device's progress and result in its row. Edition 13
// also queries the devices' versions and compares them with a target version
// (Query, Match); edition 36 also restores their defaults (Default).
class UpgradeFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit UpgradeFrame(QWidget* parent = nullptr);
    ~UpgradeFrame() override;

    void Retranslate() override;

    // Query, Match and Default report their outcome in the device's current
    // status; the page shows it in its own status column as well.
    void onDeviceTaskDone(DeviceInfo* device, bool done) override;
    using DevicePageFrame::onDeviceTaskDone;

public slots:
    void OnClickOpenFile();
    void OnClickUpgrade();
    void onClickTableView(const QModelIndex& index);
    void OnClickDefault();
    void on_m_pBtnQuery_clicked();
    void on_m_pBtnMatch_clicked();

protected:
    void enablePageControls(bool enabled) override;

private:
    void applyEditionLayout();
    // Stores the page's user name and password in a device.
    void storeLogin(DeviceInfo* device) const;

    Ui::UpgradeFrame* ui;
};

#endif // UPGRADEFRAME_H
