#ifndef DEVICEINFOMNG_H
#define DEVICEINFOMNG_H

#include <QHash>
#include <QList>
#include <QStringList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

#include "DeviceIdentity.h"

class DeviceInfo;

// The process-wide owner of the devices: the LAN search results and the
// point-to-point search results. Replacing a list removes the old devices
// from it at once; each is destroyed on the GUI thread as soon as nothing
// refers to it any more (DeviceInfo::isInUse), so jobs, SDK callbacks, timers
// and upload threads that still hold an old device never see it freed.
class DeviceInfoMng : public QObject
{
    Q_OBJECT
public:
    static DeviceInfoMng* GetInstance();
    static void DestroyInstance();

    // Retires every device of the list, then the list := devices.
    void replaceSearched(const QList<DeviceInfo*>& devices);
    // The list := devices; nothing is retired.
    void setSearched(const QList<DeviceInfo*>& devices);
    void replaceExtranet(const QList<DeviceInfo*>& devices);
    void setExtranet(const QList<DeviceInfo*>& devices);

    QList<DeviceInfo*> searchedDevices() const;
    QList<DeviceInfo*> extranetDevices() const;
    // The MACs the searches reported at the IPv4 address ip, each once
    // (letter case aside), the LAN search's devices first; empty when no
    // search reported that address. More than one: an address conflict.
    QStringList macsAtAddress(const QString& ip) const;
    // The MAC of a listed device (either list) at the IPv4 address ip whose
    // MAC is known and is not mac (any letter case); empty when there is none.
    QString otherMacAtAddress(const QString& ip, const QString& mac) const;
    // The IPv4 addresses at which the lists (either one) hold a device whose
    // MAC is mac (any letter case), each once. More than one: the MAC is in
    // doubt.
    QStringList addressesOfMac(const QString& mac) const;
    // The addresses at which the lists hold mac when they hold it at more
    // than one, the device's own address (own, when known) counted and
    // named first; empty otherwise.
    QStringList addressesInDoubt(const QString& mac, const QString& own) const;

    // Why a job for the device known by mac, address ip and device ID devId
    // must not start: a search answer proves nothing, so while the lists
    // hold that MAC at another address too, or another MAC at that address,
    // or that device ID at another address too, which host is the device
    // cannot be told. status 0: no doubt. Otherwise the device status that
    // ends the job (DevStatusMacAtSeveralAddresses, DevStatusOtherMacAtAddress,
    // DevStatusDeviceIdAtSeveralAddresses), note the addresses (the row's own
    // first, the others by number) or the other MACs, reason a line for the
    // log. An empty mac or devId names nothing; the same device listed by
    // both searches at one address is no doubt. Any thread.
    struct Doubt {
        int status = 0;
        QString note;
        QString reason;
    };
    Doubt doubtAbout(const QString& mac, const QString& ip, const QString& devId = QString()) const;
    // Which device is meant by a MAC text, an address and a device ID text
    // (a row's record, a typed address with the clicked row's fields): the
    // MAC in its one form when the text reads as a MAC, else the MAC the
    // lists hold at ip when they hold exactly one there (none when they hold
    // none or several); the device ID in that form. Any thread.
    DeviceIdentity identityOf(const QString& mac, const QString& ip, const QString& devId = QString()) const;
    DeviceIdentity identityOf(const DeviceIdentity& own) const;
    // A listed device's address, MAC or device ID changed (DeviceInfo::refreshIdentity).
    void noteIdentityChanged() { m_generation.fetch_add(1); }

    // Current status and the slot of each LAN device's operation := -1.
    void resetAllStatus();

    // Retired devices not yet destroyed (still in use).
    int pendingDeletionCount() const;
    // Destroys the retired devices that are no longer in use (GUI thread;
    // also runs by itself on a short timer while some are waiting).
    void collectRetired();
    // Asks for a collection from any thread.
    void scheduleCollect();
    // At the program's end, once the pool and the SDKs have stopped: empties
    // both lists and destroys their devices (none is in use any more).
    void releaseAll();

private:
    explicit DeviceInfoMng(QObject* parent = nullptr);
    ~DeviceInfoMng() override;
    Q_DISABLE_COPY(DeviceInfoMng)

    void retire(const QList<DeviceInfo*>& devices);
    // Takes out of old the devices that the new list still holds.
    static void dropListed(QList<DeviceInfo*>* old, const QList<DeviceInfo*>& devices);

    // Who is listed where, from the devices' identities; built anew on the
    // first question after a list or an identity changed.
    struct AddressIndex {
        QHash<QString, QStringList> addressesOfMac;       // MAC in its one form -> addresses
        QHash<QString, QStringList> macsAtAddress;        // address -> MACs in their one form
        QHash<QString, QStringList> addressesOfDeviceId;  // device ID in that form -> addresses
    };
    std::shared_ptr<const AddressIndex> index() const;

    // A standard mutex: the job gate asks from every worker at once, and
    // ThreadSanitizer sees this one's hand-over between them.
    mutable std::mutex m_mutex;
    std::atomic<quint64> m_generation{1};
    mutable quint64 m_indexGeneration = 0;                  // guarded by m_mutex
    mutable std::shared_ptr<const AddressIndex> m_index;    // guarded by m_mutex
    QList<DeviceInfo*> m_searched;
    QList<DeviceInfo*> m_extranet;
    QList<DeviceInfo*> m_retired;
    bool m_collectQueued = false;
    bool m_sweepArmed = false;    // GUI thread only
};

#endif // DEVICEINFOMNG_H
