#ifndef DEFAULTSELECTION_H
#define DEFAULTSELECTION_H

#include <QDialog>
#include <QList>

class QAbstractButton;
class QCheckBox;
class QRadioButton;

namespace Ui {
class DefaultSelection;
}

// The restore page's choice of what to restore: the network SDK's parameter
// groups (mode 0), the device API's reset categories (mode 1) or a factory
// reset type (mode 2). The page runs it modally, reads whether it was
// confirmed and the choices of its mode, and deletes it. A plain dialog with
// the system's frame; its texts are set once, in the language of the moment.
//
// Confirm is available only for a choice that can be sent: in the group
// modes once a group is ticked, and while "network" is ticked once the user
// has said whether all network parameters are restored or all but the
// network settings. The select-all box never says more than that choice: it
// is ticked only while every group is ticked and the network settings are not
// kept, and ticking it asks the network choice afresh.
class DefaultSelection : public QDialog
{
    Q_OBJECT
public:
    enum Mode { NetSdkGroups = 0, HttpCategories = 1, FactoryResetType = 2 };

    // The network SDK choices, in the order of DeviceInfo::setRecoveryGroups.
    enum NetSdkChoice {
        Display, Record, Advanced, Intelligent, Network, Device, System, ExceptNetwork, Pairing, Alarm,
        AllNetwork, NetSdkChoiceCount
    };
    // The reset category choices.
    enum HttpChoice {
        HttpChannel, HttpRecord, HttpAlarm, HttpNetwork, HttpDevice, HttpSystem, HttpAi, HttpEvent,
        HttpExceptNetwork, HttpAllNetwork, HttpChoiceCount
    };

    DefaultSelection(QWidget* parent, int mode);
    ~DefaultSelection() override;

    int mode() const { return m_mode; }
    bool isConfirmed() const { return m_confirmed; }
    bool netSdkChoice(int choice) const;
    bool httpChoice(int choice) const;
    // Any choice of the dialog's mode set.
    bool anyChosen() const;
    int resetType() const { return m_resetType; }

public slots:
    void OnClickConfirm();
    void OnClickExcept();
    void OnClickAll();
    void OnClickNetwork();
    void OnClickHttpNetwork();
    void OnClickCancel();
    void OnClickMediaSelectAll();
    void OnClickHttpSelectAll();

private:
    // The network rule: the two radio buttons are offered, unchecked, while
    // the network box is ticked, and hidden otherwise.
    void applyNetworkRule(QCheckBox* network);
    void clearRadios();
    void showGroup(const QList<QWidget*>& widgets, bool shown);
    // Widens the blocks of the form whose texts the language makes longer
    // than the form's, and the dialog with them.
    void fitToTexts();
    // Confirm is available unless no group is ticked or network is ticked
    // without a radio choice.
    void updateConfirm();
    // The select-all box ticked exactly while every group box is and the
    // network settings are not kept.
    void updateSelectAll();
    QCheckBox* networkBox() const;
    QCheckBox* selectAllBox() const;
    // The parameter group boxes of the dialog's mode (not the select-all box).
    QList<QCheckBox*> groupBoxes() const;

    Ui::DefaultSelection* ui;
    int m_mode;
    bool m_netSdk[NetSdkChoiceCount] = {};
    bool m_http[HttpChoiceCount] = {};
    int m_resetType = 0;
    bool m_confirmed = false;
};

#endif // DEFAULTSELECTION_H
