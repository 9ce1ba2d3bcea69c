#ifndef MACHINEPROBE_H
#define MACHINEPROBE_H

// The machine's own delays while a benchmark runs: a thread of its own that
// does nothing but sleep 10 ms at a time, and records the longest it took to
// come back. A GUI stall the probe saw as well (a virtual machine's processor
// not run on time, for one) is not the program's.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <poll.h>

#include "ThreadLatency.h"

class MachineProbe
{
public:
    ~MachineProbe() { stop(); }

    void start()
    {
        stop();
        m_stop = false;
        m_longestNs = 0;
        m_thread = std::thread([this] {
            platform::preferPromptWakeUps();   // scheduled as the GUI thread is
            auto last = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                poll(nullptr, 0, 10);
                const auto now = std::chrono::steady_clock::now();
                const long long gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
                m_longestNs.store(std::max(m_longestNs.load(), gap));
                last = now;
            }
        });
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    double longestMs() const { return m_longestNs.load() / 1e6; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop {true};
    std::atomic<long long> m_longestNs {0};
};

#endif // MACHINEPROBE_H
