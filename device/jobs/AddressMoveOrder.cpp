/*
 * Orders a batch address change: plan links each mover to the movers that now hold the address it
 * is to take, refuses the batch if those waits close a circle, and otherwise keeps one entry per
 * mover with its count of holders still in place and the movers waiting on it. After plan, ended
 * settles the waiting movers of a device whose change is over, and waits answers from the same
 * entries; clear empties them, and plan calls it first.
 */
#include "AddressMoveOrder.h"

namespace {

// The circle through start, if the waits from it lead back to a device
// already on the path: found by a depth-first walk over the holders.
bool findCircle(const QVector<QList<int>>& holders, QList<int>* circle)
{
    // OnPath marks the devices on the current walk, so meeting one closes a circle; Done devices
    // were fully walked without finding one and are skipped.
    enum Mark { Unseen, OnPath, Done };
    QVector<Mark> marks(holders.size(), Unseen);
    for (int root = 0; root < holders.size(); ++root) {
        if (marks[root] != Unseen)
            continue;
        // Each frame: a device and the next of its holders to look at.
        QVector<QPair<int, int>> path{{root, 0}};
        marks[root] = OnPath;
        while (!path.isEmpty()) {
            QPair<int, int>& top = path.last();
            const QList<int>& next = holders.at(top.first);
            if (top.second >= next.size()) {
                marks[top.first] = Done;
                path.removeLast();
                continue;
            }
            const int holder = next.at(top.second++);
            // The circle is the path from the holder's frame to the top: with path 0, 1, 2 and
            // device 2 held up by 1, from is 1 and the circle is 1, 2.
            if (marks[holder] == OnPath) {
                int from = 0;
                while (path.at(from).first != holder)
                    ++from;
                for (int i = from; i < path.size(); ++i)
                    circle->append(path.at(i).first);
                return true;
            }
            if (marks[holder] == Unseen) {
                marks[holder] = OnPath;
                path.append({holder, 0});
            }
        }
    }
    return false;
}

} // namespace

bool AddressMoveOrder::plan(const QList<DeviceInfo*>& movers, const QStringList& addresses,
                            QList<DeviceInfo*>* cycle)
{
    clear();
    const int count = movers.size();
    // Batches run to hundreds of devices: each address is looked up once.
    QHash<QString, QList<int>> heldBy;
    for (int j = 0; j < count; ++j)
        heldBy[movers.at(j)->ipText()].append(j);
    QVector<QList<int>> holders(count);
    for (int i = 0; i < count && i < addresses.size(); ++i) {
        const QString& address = addresses.at(i);
        if (address.isEmpty())
            continue;
        for (int j : heldBy.value(address)) {
            // A mover keeping its own address, or the same device listed at two indexes, does not
            // wait for itself.
            if (j != i && movers.at(j) != movers.at(i))
                holders[i].append(j);
        }
    }
    QList<int> circle;
    if (findCircle(holders, &circle)) {
        if (cycle) {
            cycle->clear();
            for (int i : circle)
                cycle->append(movers.at(i));
        }
        return false;
    }
    // Every entry exists before the loop, so a holder with a higher index can already take its
    // dependants.
    m_entries.resize(count);
    for (int i = 0; i < count; ++i) {
        Entry& entry = m_entries[i];
        entry.device = DeviceRef(movers.at(i));
        entry.heldAddress = movers.at(i)->ipText();
        entry.holders = holders.at(i);
        entry.waitingFor = holders.at(i).size();
        for (int holder : holders.at(i))
            m_entries[holder].dependants.append(i);
        if (entry.waitingFor > 0)
            ++m_waiting;
        m_index.insert(movers.at(i), i);
    }
    return true;
}

void AddressMoveOrder::clear()
{
    m_entries.clear();
    m_index.clear();
    m_waiting = 0;
}

bool AddressMoveOrder::waits(const DeviceInfo* device) const
{
    const int i = m_index.value(device, -1);
    return i >= 0 && m_entries.at(i).waitingFor > 0 && !m_entries.at(i).settled;
}

AddressMoveOrder::Step AddressMoveOrder::ended(DeviceInfo* device)
{
    Step step;
    const int i = m_index.value(device, -1);
    if (i < 0 || m_entries.at(i).ended)
        return step;
    Entry& entry = m_entries[i];
    entry.ended = true;
    // Moving away is judged from the record's address now against the one held when the plan was
    // made.
    const bool movedAway = entry.device->ipText() != entry.heldAddress;
    for (int d : qAsConst(entry.dependants)) {
        Entry& dependant = m_entries[d];
        if (dependant.settled)
            continue;
        if (!movedAway) {
            dependant.settled = true;
            --m_waiting;
            step.blocked.append(qMakePair(dependant.device.get(), device));
        } else if (--dependant.waitingFor == 0) {
            dependant.settled = true;
            --m_waiting;
            step.released.append(dependant.device.get());
        }
    }
    return step;
}
