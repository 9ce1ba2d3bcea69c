#ifndef DEVICEPAGE_H
#define DEVICEPAGE_H

#include <memory>

class DeviceInfo;
class WatcherLink;

// What a device's event handler and its jobs need of a page that works on
// the device. Every batch page implements it (through the page frame base
// class) and stores itself as the device's watcher for its page kind
// (DeviceInfo::watchIfUnset) before it queues work.
//
// onDeviceTaskDone is called on the GUI thread by the event handler and on
// worker threads by the jobs: the page changes its working list under its own
// mutex and carries the row refresh to the GUI thread as a queued call.
//
// A device holds the page's link (WatcherLink), not the page: once the page
// has stopped watching, which its destruction does, no device reports to it,
// whatever thread a late report comes on.
class DevicePage
{
public:
    DevicePage();
    DevicePage(const DevicePage&) = delete;
    DevicePage& operator=(const DevicePage&) = delete;
    virtual ~DevicePage();

    // The page kind (PageKind, 0..14) whose per-device fields the page uses.
    virtual int devicePageKind() const = 0;

    // done true: the device's work for this page has ended (the page drops it
    // from its working list and, when that list became empty through this
    // call, posts itself its work-finished event); false: refresh the row only.
    virtual void onDeviceTaskDone(DeviceInfo* device, bool done) = 0;

    // The search page's form: refresh the whole row when wholeRow is true,
    // else the status cell alone. The event handler calls it on the search
    // page watcher with (device, its own done flag, the same flag). By
    // default it is onDeviceTaskDone(device, done).
    virtual void onDeviceTaskDone(DeviceInfo* device, bool wholeRow, bool done);

    // What a device keeps of the page as its watcher.
    const std::shared_ptr<WatcherLink>& watcherLink() const { return m_link; }

protected:
    // From its return on, no device reports to the page, and no report runs
    // in it on another thread. The destructor calls it, but only after the
    // derived parts of the page are gone: a page class whose reports use its
    // own members (it overrides onDeviceTaskDone, or what that calls) calls
    // it first thing in its own destructor. Repeating it does nothing.
    void stopWatching();

private:
    std::shared_ptr<WatcherLink> m_link;
};

#endif // DEVICEPAGE_H
