#ifndef DEVICEIDENTITY_H
#define DEVICEIDENTITY_H

#include <QString>

// Which device a row is, as the job gate, the pin key, the pages and every
// job read it: the MAC in its one form (macOfField; empty when the row names
// none), the IPv4 address text and the SDK wrapper's device ID in the one
// form of MACs (canonicalMac; empty: none). A row's is computed in one place,
// DeviceInfo::identity, from its record.
struct DeviceIdentity {
    QString mac;
    QString ip;
    QString deviceId;
};

#endif // DEVICEIDENTITY_H
