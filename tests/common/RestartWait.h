#ifndef RESTARTWAIT_H
#define RESTARTWAIT_H

// Waiting for a fleet device to be back after a restart the test caused (a
// reboot, a reset). A device restarts once its reply has been sent: the
// program may hold the answer while the device still reads as up, and a
// device reads as up a moment before its listener is bound. Back means: the
// restart has begun, the device is up again and its web port takes
// connections.

#include <QTcpSocket>
#include <QtTest>

#include "Device.h"

namespace fleetwait {

inline bool backAfterRestart(const sim::DevicePtr& device, int boundMs = 10000)
{
    return QTest::qWaitFor(
        [&] {
            if (device->stepAfterReplyPending() || !device->isOnline())
                return false;
            QTcpSocket socket;
            socket.connectToHost(QString::fromStdString(device->ip()), quint16(device->snapshot().webPort));
            return socket.waitForConnected(200);
        },
        boundMs);
}

} // namespace fleetwait

#endif
