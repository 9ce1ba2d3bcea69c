/*
 * enter records the calling thread while the page is set, and leave removes it and wakes close.
 * close clears the page before it waits, so no new report can start.
 */
#include "WatcherLink.h"

#include <algorithm>

DevicePage* WatcherLink::page() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_page;
}

DevicePage* WatcherLink::enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_page)
        m_running.push_back(std::this_thread::get_id());
    return m_page;
}

void WatcherLink::leave()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find(m_running.begin(), m_running.end(), std::this_thread::get_id());
        if (it != m_running.end())
            m_running.erase(it);
    }
    m_left.notify_all();
}

void WatcherLink::close()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_page = nullptr;
    // Entries equal to self are skipped, so a close made from inside a report does not wait on
    // itself.
    m_left.wait(lock, [this, self] {
        return std::all_of(m_running.begin(), m_running.end(), [self](std::thread::id id) { return id == self; });
    });
}
