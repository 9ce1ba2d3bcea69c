#ifndef INITIALDEVICE_H
#define INITIALDEVICE_H

#include <QFrame>
#include <QString>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

// Page of the main window's stack; its own work is not built yet, it keeps
// the page contract (texts, filter, device list reload).
class InitialDevice : public QFrame
{
    Q_OBJECT
public:
    explicit InitialDevice(QWidget* parent = nullptr);

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void Retranslate();
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);
    void reloadDeviceList();

private:
    ToolBarFrame* m_pToolBar = nullptr;
};

#endif // INITIALDEVICE_H
