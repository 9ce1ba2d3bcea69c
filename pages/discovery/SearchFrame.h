#ifndef SEARCHFRAME_H
#define SEARCHFRAME_H

#include <QFrame>
#include <QString>

class DeviceInfo;
class QSlider;
class ToolBarFrame;

// Page of the main window's stack; its own work is not built yet, it keeps
// the page contract (texts, filter, device list reload).
class SearchFrame : public QFrame
{
    Q_OBJECT
public:
    explicit SearchFrame(QWidget* parent = nullptr);

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    void Retranslate();
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);
    void reloadDeviceList();
    void setPageFrames(QWidget* upgrade, QWidget* deviceInfo, QWidget* importExport,
                       QWidget* password, QWidget* excel, QWidget* stream, QWidget* osd,
                       QWidget* recovery, QWidget* initial, QWidget* reboot, QWidget* rename,
                       QWidget* developer, QWidget* autoUpgrade);
    void startSearch();
    void switchSearchView(int position);
    DeviceInfo* currentDevice() const;
    void getUserPassword(QString& user, QString& password) const;

signals:
    void SearchFrameDoubleClick();

private:
    ToolBarFrame* m_pToolBar = nullptr;
};

#endif // SEARCHFRAME_H
