#ifndef ADDRESSMOVEORDER_H
#define ADDRESSMOVEORDER_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include "DeviceInfo.h"

// The order of a batch address change in which devices move onto addresses
// that other devices of the same batch hold now (a shift: A onto B's
// address, B onto C's, C onto a free one). Two devices on one address cut
// each other off, so a device may move only once every batch device that
// holds its new address has moved away: C first, then B, then A. The jobs
// still run on the worker pool; the page queues a device's job when this
// order releases it.
//
// A holder whose change fails (or is never made) still holds the address:
// the device waiting for it is not moved, and nor is any device waiting for
// that one in turn. Waits that close a circle (A onto B's address and B onto
// A's) cannot be ordered without a spare address: plan refuses them.
//
// Used on the GUI thread only: the addresses compared are the search
// records', which change there.
class AddressMoveOrder
{
public:
    // movers[i] is to take addresses[i] (an empty address: it keeps its
    // own). False when the waits close a circle; cycle then holds its
    // devices, each followed by the one whose address it was to take, and
    // the order stays empty.
    bool plan(const QList<DeviceInfo*>& movers, const QStringList& addresses, QList<DeviceInfo*>* cycle = nullptr);
    void clear();

    // Whether any device of the plan waits for another.
    bool hasWaits() const { return m_waiting > 0; }
    // Whether device waits for a holder to move first (its job is not to be queued yet).
    bool waits(const DeviceInfo* device) const;

    struct Step {
        // Every holder has moved away: queue their jobs now.
        QList<DeviceInfo*> released;
        // Devices that cannot move, each with the device that still holds
        // its new address: they end as failed.
        QList<QPair<DeviceInfo*, DeviceInfo*>> blocked;
    };
    // device's change has ended, whatever the outcome: it has moved away
    // when its search record no longer shows the address it held. A device
    // reported twice, or not of the plan, changes nothing.
    Step ended(DeviceInfo* device);

private:
    struct Entry {
        DeviceRef device;
        QString heldAddress;      // where it was when the plan was made
        QList<int> holders;       // the movers holding its new address
        QList<int> dependants;    // the movers waiting for it to leave
        int waitingFor = 0;       // holders not yet moved away
        bool ended = false;
        bool settled = false;     // released or blocked
    };

    QVector<Entry> m_entries;
    QHash<const DeviceInfo*, int> m_index;
    int m_waiting = 0;
};

#endif // ADDRESSMOVEORDER_H
