#ifndef OSDCONFIG_H
#define OSDCONFIG_H

#include <QFrame>
#include <QString>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

// Page of the main window's stack; its own work is not built yet, it keeps
// the page contract (texts, filter, device list reload).
class OSDConfig : public QFrame
{
    Q_OBJECT
public:
    explicit OSDConfig(QWidget* parent = nullptr);

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void Retranslate();
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);
    void reloadDeviceList();
    QSlider* GetSldX() const;
    QSlider* GetSldY() const;
    QSlider* GetSldDateX() const;
    QSlider* GetSldDateY() const;

private:
    ToolBarFrame* m_pToolBar = nullptr;
};

#endif // OSDCONFIG_H
