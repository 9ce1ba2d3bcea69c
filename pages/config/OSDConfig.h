#ifndef OSDCONFIG_H
#define OSDCONFIG_H

#include <QString>

#include "DevicePageFrame.h"
#include "SetRollback.h"

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QModelIndex;
class QSlider;
namespace Ui {
class OSDConfig;
}

// The on-screen display page: reads the channel name and the positions of
// the name and date overlays of the checked single-channel devices into the
// table, and sets a name and both positions on all of them at once. Each
// position is a slider paired with a numeric edit that mirrors it.
//
// The channel name edit sends nothing when left empty: the overlays move
// and every device keeps its own name. The positions and the name stay what
// the user entered, also across a language change.
class OSDConfig : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit OSDConfig(QWidget* parent = nullptr);
    ~OSDConfig() override;

    void Retranslate() override;
    using DevicePageFrame::onDeviceTaskDone;
    // Also gives the row of a failed set its old channel name back (on the
    // GUI thread; a call from a worker hands it over).
    void onDeviceTaskDone(DeviceInfo* device, bool done) override;

    // The position sliders the main window turns into jump sliders.
    QSlider* GetSldX() const;
    QSlider* GetSldY() const;
    QSlider* GetSldDateX() const;
    QSlider* GetSldDateY() const;

    // The text itself when it is all ASCII digits, else its ASCII digits.
    static QString digitsOnly(const QString& text);
    // A channel name cut to what the devices take: at most 31 characters
    // and 31 units, an ideograph of U+4E00 to U+9FA5 counting 3, any other
    // character 1. Characters are never split (a surrogate pair is one).
    static QString limitChannelName(const QString& name);

    // Both groups in one row each (wide page), or as grids (narrow).
    void SetOneRowLayout();
    void SetGridLayout();
    // 0 one row, 1 grid, 2 none yet.
    int layoutMode() const { return m_layoutMode; }

public slots:
    void OnClickSet();
    void OnClickQuery();
    void OnSetXValue();
    void OnSetYValue();
    void OnSetSldX();
    void OnSetSldY();
    void OnSetDateXValue();
    void OnSetDateYValue();
    void OnSetDateSldX();
    void OnSetDateSldY();
    void CheckChannelName();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enablePageControls(bool enabled) override;

private:
    // The mirroring of one position pair.
    static void sliderToEdit(QSlider* slider, QLineEdit* edit);
    static void editToSlider(QLineEdit* edit, QSlider* slider);
    void applyEditionLook();
    void takeReport(DeviceInfo* device, bool done);

    Ui::OSDConfig* ui;
    int m_layoutMode = 2;
    SetRollback m_rollback;
    QHBoxLayout* m_userRow = nullptr;
    QGridLayout* m_userGrid = nullptr;
    QHBoxLayout* m_osdRow = nullptr;
    QGridLayout* m_osdGrid = nullptr;
};

#endif // OSDCONFIG_H
