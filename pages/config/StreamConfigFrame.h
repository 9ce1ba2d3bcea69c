#ifndef STREAMCONFIGFRAME_H
#define STREAMCONFIGFRAME_H

#include <QList>
#include <QString>

#include "DevicePageFrame.h"

class QModelIndex;
namespace Ui {
class StreamConfigFrame;
}

// The streams and clock page: queries one stream of the checked devices,
// copies one device's settings of that stream to the checked devices and
// sets their clocks to the PC's time. The page has no inputs for stream
// values: a set sends the template, the values a device reported.
//
// A row shows the stream values its device last reported (a query, or a set
// it took); a row whose set runs keeps them beside its waiting status.
//
// Where the template comes from depends on the road. On the device API road,
// until a row is clicked, the values a device reported last are the template.
// A click in a row groups the devices of the clicked device's type behind it
// and makes the clicked device the template: its row is drawn in bold, and a
// set sends what that row shows when Set is pressed (also when the device's
// own set is still under way: its row then shows its last reported values),
// until the table gets a list without it or the network SDK road is chosen.
// On the network SDK road the first checked device is the template. Either
// way a set is refused (text 193) unless the template holds values read from
// the device, of the stream the selector shows.
class StreamConfigFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit StreamConfigFrame(QWidget* parent = nullptr);
    ~StreamConfigFrame() override;

    void Retranslate() override;
    using DevicePageFrame::onDeviceTaskDone;
    // Also adopts the device's values as the template on the device API
    // road (on the GUI thread; a call from a worker hands it over).
    void onDeviceTaskDone(DeviceInfo* device, bool done) override;

    // Moves the device at position to the front of list, the devices of its
    // type right behind it, and shows the rows in that order. On the device
    // API road the clicked device's values become the template.
    void checkSameTypeRows(QList<DeviceInfo*>& list, int position);

    // The template a set sends (stream 0 main, 1 sub, 2 third; -1 none yet).
    using Template = DeviceInfo::StreamSettings;
    const Template& streamTemplate() const { return m_template; }
    QString referenceType() const { return m_referenceType; }

public slots:
    void onClickTableView(const QModelIndex& index);
    void OnClickQuery();
    void OnClickSet();
    void on_m_pBtnSetTime_clicked();

protected:
    void enablePageControls(bool enabled) override;

private:
    bool httpRoad() const;
    // The third stream is refused with the network SDK's protocol value.
    bool streamAllowed();
    // The notice for a device with more than one channel; the work goes on.
    void warnMultiChannel(DeviceInfo* device);
    // The template for a set of the selected stream; false (text 193 shown)
    // when there is none.
    bool takeTemplate();
    void adoptTemplate(DeviceInfo* device);
    // A report on the GUI thread: the template follows the clicked row, or
    // without a click the values a device reported last.
    void takeReport(DeviceInfo* device);
    void undoGrouping(const QList<DeviceInfo*>& rows);
    // The clicked device, its row marked; null forgets the click.
    void setTemplateDevice(DeviceInfo* device);
    // After the table's rows changed: a click on a device no longer shown is
    // forgotten.
    void keepTemplateDevice();

    Ui::StreamConfigFrame* ui;
    Template m_template;
    QString m_referenceType;
    // The place of the template's values in the order of the devices'
    // reports (DeviceInfo::streamReportOrder).
    quint64 m_templateOrder = 0;
    DeviceRef m_clicked;
};

#endif // STREAMCONFIGFRAME_H
