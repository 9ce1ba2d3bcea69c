#ifndef DEVICEINFOFRAME_H
#define DEVICEINFOFRAME_H

#include <QPointer>
#include <QString>

#include "DevicePageFrame.h"

class IdentityBlock;
class QModelIndex;

namespace Ui {
class DeviceInfoFrame;
}

// The device information page: changes the network settings of the checked
// devices with consecutive addresses from a start address, writes identity
// fields (main board name, product type, device type, device name, function
// code, custom type, KeyID, BoardID), restores all defaults or the PTZ
// defaults and, in edition 22, switches the time server on. Its own Search
// has the main window start a new LAN search while the page stays shown.
//
// The page locks the toolbar while its work runs, so that no search can
// replace the devices its jobs use; it comes back on its work-finished event.
class DeviceInfoFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit DeviceInfoFrame(QWidget* parent = nullptr);
    ~DeviceInfoFrame() override;

    void Retranslate() override;

public slots:
    void onClickTableView(const QModelIndex& index);
    void on_m_pBtnSearch_clicked();
    void on_m_pBtnModify_clicked();
    void on_m_pBtnSet_clicked();
    void on_m_pBtnDefault_clicked();
    void on_m_pBtnPTZDefault_clicked();
    void on_m_pBtnEnableNTP_clicked();
    void on_m_pBtnSearch_2_clicked();

protected:
    void enablePageControls(bool enabled) override;

private:
    // Ends a check with a message titled text 110; false.
    bool refuse(int textNumber);
    // The checked devices become the working list; false (after a message)
    // when none is checked.
    bool takeCheckedRows();
    // The identity steps, as far as they are checked: false (after a
    // message) when an input is wrong.
    bool readIdentity(IdentityBlock* block, QString* keyId, QString* boardId);
    // The operation runs through the network SDK session: false (after a
    // message) with the SDK wrapper's protocol.
    bool networkSdkRoad();
    // Queues task for every checked device with the given login.
    void startDeviceTasks(void (*task)(void*), const QString& user, const QString& password);
    void startSearch();
    // The port box after a road switch: the port its label now names of the
    // device last clicked, or empty when no shown device was clicked.
    void showClickedPort();

    Ui::DeviceInfoFrame* ui;
    // The road whose port the box holds (true: the web port).
    bool m_portBoxWeb = false;
    // The device last clicked, whose network details the boxes show.
    QPointer<DeviceInfo> m_clickedDevice;
};

#endif // DEVICEINFOFRAME_H
