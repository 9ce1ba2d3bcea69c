#ifndef DEVICEINFOMNG_H
#define DEVICEINFOMNG_H

#include <QList>
#include <QStringList>
#include <QMutex>
#include <QObject>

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

    mutable QMutex m_mutex;
    QList<DeviceInfo*> m_searched;
    QList<DeviceInfo*> m_extranet;
    QList<DeviceInfo*> m_retired;
    bool m_collectQueued = false;
    bool m_sweepArmed = false;    // GUI thread only
};

#endif // DEVICEINFOMNG_H
