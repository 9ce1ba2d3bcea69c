#ifndef DEVICEINFOFRAME_H
#define DEVICEINFOFRAME_H

#include <QFrame>
#include <QString>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

// Page of the main window's stack; its own work is not built yet, it keeps
// the page contract (texts, filter, device list reload).
class DeviceInfoFrame : public QFrame
{
    Q_OBJECT
public:
    explicit DeviceInfoFrame(QWidget* parent = nullptr);

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void Retranslate();
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);
    void reloadDeviceList();

private:
    ToolBarFrame* m_pToolBar = nullptr;
};

#endif // DEVICEINFOFRAME_H
