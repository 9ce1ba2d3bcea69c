#ifndef STREAMCONFIGFRAME_H
#define STREAMCONFIGFRAME_H

#include <QList>
#include <QString>

#include "DevicePageFrame.h"
#include "SetRollback.h"

class QModelIndex;
namespace Ui {
class StreamConfigFrame;
}

// The streams and clock page: queries one stream of the checked devices,
// copies one device's settings of that stream to the checked devices and
// sets their clocks to the PC's time. The page has no inputs for stream
// values: a set sends the template, the values a device reported.
//
// Where the template comes from depends on the road. On the device API road
// every report of a device the page watches makes that device's values the
// template (the last report wins), and a click in a row groups the devices
// of the clicked device's type behind it; the clicked device's values are
// then the template. On the network SDK road the first
// checked device is the template. Either way a set is refused (text 193)
// unless the template holds values read from the device, of the stream the
// selector shows.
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
    // A report on the GUI thread: a failed set's row gets its old values
    // back, then the template adopts what the device shows.
    void takeReport(DeviceInfo* device, bool done);
    void undoGrouping(const QList<DeviceInfo*>& rows);

    Ui::StreamConfigFrame* ui;
    Template m_template;
    QString m_referenceType;
    SetRollback m_rollback;
};

#endif // STREAMCONFIGFRAME_H
