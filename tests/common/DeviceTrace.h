#ifndef DEVICETRACE_H
#define DEVICETRACE_H

// What a fleet device received and what it holds, for tests that check that
// a job sent a device nothing (or exactly what it should have):
//
//   const devicetrace::Received before = devicetrace::receivedBy(device);
//   ... the job ...
//   QVERIFY2(devicetrace::receivedBy(device) == before, qPrintable(...text()));

#include <QString>

#include <map>
#include <string>

#include "Fleet.h"

namespace devicetrace {

struct Received {
    int contacts = 0;          // requests, connections and commands of any kind (search answers aside)
    int logins = 0;            // logins it accepted ...
    int failedLogins = 0;      // ... and refused since the last accepted one
    int apiRequests = 0;
    std::map<std::string, int> byRoute;
    unsigned epoch = 0;        // grows at every restart
    bool online = true;
    bool activated = true;
    std::string ip;
    std::string name;
    std::string password;      // its first account's
    std::string key;           // its TLS key
    int reboots = 0;
    int upgrades = 0;
    int resets = 0;

    bool operator==(const Received& o) const
    {
        return contacts == o.contacts && logins == o.logins && failedLogins == o.failedLogins
            && apiRequests == o.apiRequests && byRoute == o.byRoute && epoch == o.epoch && online == o.online
            && activated == o.activated && ip == o.ip && name == o.name && password == o.password && key == o.key
            && reboots == o.reboots && upgrades == o.upgrades && resets == o.resets;
    }
    bool operator!=(const Received& o) const { return !(*this == o); }

    QString text() const
    {
        return QStringLiteral("contacts %1, logins %2 (%3 refused), %4 API requests, epoch %5, %6, at %7, name %8, "
                              "%9 reboots, %10 upgrades, %11 resets")
            .arg(contacts)
            .arg(logins)
            .arg(failedLogins)
            .arg(apiRequests)
            .arg(epoch)
            .arg(online ? QStringLiteral("online") : QStringLiteral("offline"))
            .arg(QString::fromStdString(ip), QString::fromStdString(name))
            .arg(reboots)
            .arg(upgrades)
            .arg(resets);
    }
};

inline Received receivedBy(const sim::DevicePtr& device)
{
    const sim::DeviceState s = device->snapshot();
    Received r;
    r.contacts = s.contacts;
    r.logins = s.loginsAccepted;
    r.failedLogins = s.failedLogins;
    r.apiRequests = s.apiRequests;
    r.byRoute = s.requestsByPath;
    r.epoch = s.epoch;
    r.online = s.online;
    r.activated = s.activated;
    r.ip = s.ip;
    r.name = s.deviceName;
    r.password = s.users.empty() ? std::string() : s.users.front().password;
    r.key = s.tlsKeyPem;
    r.reboots = s.params.get("reboots", 0).asInt();
    r.upgrades = s.params.get("upgradeCount", 0).asInt();
    r.resets = s.params.get("resets", 0).asInt();
    return r;
}

} // namespace devicetrace

#endif // DEVICETRACE_H
