#ifndef LOGINFRAME_H
#define LOGINFRAME_H

#include <QFrame>
#include <QString>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

// Page of the main window's stack; its own work is not built yet, it keeps
// the page contract (texts, filter, device list reload).
class LoginFrame : public QFrame
{
    Q_OBJECT
public:
    explicit LoginFrame(QWidget* parent = nullptr);

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void Retranslate();
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);
    void reloadDeviceList();
    void SetDeviceAddress(DeviceInfo* device);
    void SetUserPassword(const QString& user, const QString& password);

signals:
    void IsLoginFrame();

private:
    ToolBarFrame* m_pToolBar = nullptr;
};

#endif // LOGINFRAME_H
