#ifndef PAGEONFLEET_H
#define PAGEONFLEET_H

// A batch page set up on fleet devices as the program would have it after a
// search: its own toolbar, the devices published as the LAN search list and
// reloaded into the page, every row checked. The page goes before the
// toolbar; the closing flag that the toolbar's end sets is cleared again, so
// the next page of the test starts as in a fresh run.
//
//   faulttable::PageOnFleet<RebootDevice> run(fleet.devices);
//   run.child<QPushButton>("m_pBtnReboot")->click();
//   ... faulttable::waitSoundEnd(run.page, run.toolBar, run.devices, ...)

#include <QList>
#include <QObject>

#include <vector>

#include "FaultTable.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace faulttable {

template <class Page>
struct PageOnFleet {
    ToolBarFrame* toolBar = nullptr;
    Page* page = nullptr;
    QList<DeviceInfo*> devices;

    explicit PageOnFleet(const std::vector<sim::DevicePtr>& fleetDevices, bool checkAll = true)
        : toolBar(new ToolBarFrame(nullptr))
        , page(new Page(nullptr))
        , devices(publish(fleetDevices))
    {
        page->setToolBar(toolBar);
        page->reloadDeviceList();
        if (checkAll)
            checkAllRows(page);
    }

    ~PageOnFleet()
    {
        delete page;
        delete toolBar;
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LockClosingFlag();
        settings->SetClosing(false);
        settings->UnlockClosingFlag();
    }

    PageOnFleet(const PageOnFleet&) = delete;
    PageOnFleet& operator=(const PageOnFleet&) = delete;

    template <class T>
    T* child(const char* name) const
    {
        return page->template findChild<T*>(QLatin1String(name));
    }
};

} // namespace faulttable

#endif // PAGEONFLEET_H
