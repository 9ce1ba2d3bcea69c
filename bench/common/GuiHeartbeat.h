#ifndef GUIHEARTBEAT_H
#define GUIHEARTBEAT_H

// The longest the GUI thread went without handling its heartbeat timer while
// the heartbeat ran: what a user would feel as a stall. A stall reads as its
// own length plus at most one tick (10 ms unless the benchmark asks for a
// finer one).

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

class GuiHeartbeat
{
public:
    explicit GuiHeartbeat(int tickMs = 10)
    {
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }

    void start()
    {
        m_longestNs = 0;
        m_lastNs = nowNs();
        m_timer.start();
    }

    // Stops counting; a second stop changes nothing.
    void stop()
    {
        if (!m_timer.isActive())
            return;
        beat();
        m_timer.stop();
    }

    double longestMs() const { return m_longestNs / 1e6; }

    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    void beat()
    {
        const qint64 now = nowNs();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

#endif // GUIHEARTBEAT_H
