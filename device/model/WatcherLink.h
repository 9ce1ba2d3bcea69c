#ifndef WATCHERLINK_H
#define WATCHERLINK_H

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class DevicePage;

// How devices reach a page that watches them. The page owns its link and
// closes it when it goes (DevicePage::stopWatching); a device keeps the link
// (DeviceInfo::watchIfUnset), never the bare page, and reports through it. A
// report reaches the page only while the link is open, and close() returns
// only once no report runs in the page on another thread: from then on
// nothing of the page is touched, whatever thread a late report comes on (a
// worker, or an SDK's callback thread after the worker pool has stopped).
class WatcherLink
{
public:
    explicit WatcherLink(DevicePage* page) : m_page(page) {}
    WatcherLink(const WatcherLink&) = delete;
    WatcherLink& operator=(const WatcherLink&) = delete;

    // The page while the link is open, else null. For comparisons only: a
    // report goes through reach().
    DevicePage* page() const;
    bool isOpen() const { return page() != nullptr; }

    // Runs report(page) while the link is open; false (report not run) once
    // it is closed. The page cannot be closed while report runs on another
    // thread than the one that closes it.
    template <class Report>
    bool reach(Report&& report)
    {
        DevicePage* page = enter();
        if (!page)
            return false;
        report(page);
        leave();
        return true;
    }

    // No report starts any more; waits until the reports running on other
    // threads have returned (a report is short: a page takes the device off
    // its list and queues its row's repaint). A report running on this very
    // thread (the page going while it is told) is not waited for. Repeating
    // it does nothing.
    void close();

private:
    DevicePage* enter();
    void leave();

    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    DevicePage* m_page;                      // null once closed
    std::vector<std::thread::id> m_running;  // the threads in a report
};

#endif // WATCHERLINK_H
