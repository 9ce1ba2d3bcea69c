// A batch page set up for a benchmark as the program would have it after a
// search: the fleet devices published as the LAN search list, the page shown
// with a toolbar of its own and every row checked. When it goes, the page,
// the toolbar and the devices go too (the closing flag that the toolbar's end
// sets is cleared again, so a later page starts as in a fresh run).
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>

#include <vector>

#include "BenchSupport.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace bench {

template <class Page>
class PageOnDevices
{
public:
    explicit PageOnDevices(const std::vector<sim::DevicePtr>& fleetDevices)
    {
        for (const sim::DevicePtr& device : fleetDevices)
            devices.append(searchedDevice(device));
        DeviceInfoMng::GetInstance()->replaceSearched(devices);
        toolBar = new ToolBarFrame(m_window);
        page = new Page(m_window);
        page->setToolBar(toolBar);
        page->reloadDeviceList();
        page->resize(1400, 800);
        page->show();
        QAbstractItemModel* rows = page->tableView()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            page->tableModel()->setRowCheckState(rows->index(row, 0), Qt::Checked);
        page->tableModel()->updateHeaderCheckState();
    }

    ~PageOnDevices()
    {
        delete m_window;
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LockClosingFlag();
        settings->SetClosing(false);
        settings->UnlockClosingFlag();
        DeviceInfoMng* manager = DeviceInfoMng::GetInstance();
        manager->replaceSearched({});
        QElapsedTimer settle;
        settle.start();
        while (manager->pendingDeletionCount() > 0 && settle.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            manager->collectRetired();
        }
    }

    PageOnDevices(const PageOnDevices&) = delete;
    PageOnDevices& operator=(const PageOnDevices&) = delete;

    QList<DeviceInfo*> devices;   // in fleet order
    ToolBarFrame* toolBar = nullptr;
    Page* page = nullptr;

private:
    QWidget* m_window = new QWidget;
};

} // namespace bench
