/*
 * Keeps the process-wide searched and extranet device lists under one mutex, along with a retired
 * list of devices that are no longer listed but not yet deleted. Replacing a list retires each old
 * device that is in neither the new list nor the other list. Retired devices are deleted only once
 * isInUse is false, always on the manager's thread, and a 50 ms timer rechecks them while any
 * remain. Lookups by address and MAC compare MACs in canonicalMac form across both lists, searched
 * first. setSearched and setExtranet swap a list without retiring anything.
 */
#include "DeviceInfoMng.h"

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "DeviceInfo.h"
#include "MacAddress.h"

namespace {

QMutex gInstanceMutex;
DeviceInfoMng* gInstance = nullptr;

// How often retired devices that are still in use are looked at again.
const int kCollectIntervalMs = 50;

} // namespace

DeviceInfoMng* DeviceInfoMng::GetInstance()
{
    // An unlocked first read skips the mutex once the instance exists; the locked second check
    // keeps two first callers from each creating one.
    DeviceInfoMng* instance = gInstance;
    if (!instance) {
        QMutexLocker lock(&gInstanceMutex);
        if (!gInstance) {
            gInstance = new DeviceInfoMng;
            // The devices live in the GUI thread, so the owner that destroys
            // them does too, whoever asked first.
            if (QCoreApplication* app = QCoreApplication::instance())
                gInstance->moveToThread(app->thread());
            // The destructor is default, so destroying the manager at exit deletes none of the
            // devices still listed or retired.
            std::atexit(&DeviceInfoMng::DestroyInstance);
        }
        instance = gInstance;
    }
    return instance;
}

void DeviceInfoMng::DestroyInstance()
{
    QMutexLocker lock(&gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

DeviceInfoMng::DeviceInfoMng(QObject* parent)
    : QObject(parent)
{
}

DeviceInfoMng::~DeviceInfoMng() = default;

// Removes from the old list every device that is also in the new one, so a device kept across a
// replacement is not retired. The set keeps this linear for large lists; an empty new list leaves
// the old list whole.
void DeviceInfoMng::dropListed(QList<DeviceInfo*>* old, const QList<DeviceInfo*>& devices)
{
    if (devices.isEmpty())
        return;
    QSet<DeviceInfo*> listed;
    listed.reserve(devices.size());
    for (DeviceInfo* device : devices)
        listed.insert(device);
    old->erase(std::remove_if(old->begin(), old->end(), [&listed](DeviceInfo* d) { return listed.contains(d); }),
               old->end());
}

// The swap happens under the lock, and retiring happens after it, because retire takes the lock
// itself. For example, an old list of A and B replaced by B and C retires only A.
void DeviceInfoMng::replaceSearched(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> old;
    {
        QMutexLocker lock(&m_mutex);
        old.swap(m_searched);
        m_searched = devices;
    }
    dropListed(&old, devices);
    retire(old);
}

// Nothing is retired here, so devices dropped from the list are neither tracked nor deleted by the
// manager.
void DeviceInfoMng::setSearched(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_searched = devices;
}

void DeviceInfoMng::replaceExtranet(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> old;
    {
        QMutexLocker lock(&m_mutex);
        old.swap(m_extranet);
        m_extranet = devices;
    }
    dropListed(&old, devices);
    retire(old);
}

void DeviceInfoMng::setExtranet(const QList<DeviceInfo*>& devices)
{
    QMutexLocker lock(&m_mutex);
    m_extranet = devices;
}

// Addresses must match the text exactly. MACs are deduplicated by canonical form but returned as
// first spelled, and rows whose MAC has no canonical form are skipped.
QStringList DeviceInfoMng::macsAtAddress(const QString& ip) const
{
    QMutexLocker lock(&m_mutex);
    QStringList macs;
    QStringList seen;   // in the form MACs are compared in
    for (const QList<DeviceInfo*>* list : {&m_searched, &m_extranet}) {
        for (DeviceInfo* device : *list) {
            if (!device || device->ipText() != ip)
                continue;
            const QString mac = device->macAddress();
            const QString canonical = canonicalMac(mac);
            if (canonical.isEmpty() || seen.contains(canonical))
                continue;
            seen.append(canonical);
            macs.append(mac);
        }
    }
    return macs;
}

// Returns the first listed MAC at the address that differs canonically from mac, or empty if there
// is none. When mac itself has no canonical form, any listed MAC with one counts as other.
QString DeviceInfoMng::otherMacAtAddress(const QString& ip, const QString& mac) const
{
    QMutexLocker lock(&m_mutex);
    const QString own = canonicalMac(mac);
    for (const QList<DeviceInfo*>* list : {&m_searched, &m_extranet}) {
        for (DeviceInfo* device : *list) {
            if (!device || device->ipText() != ip)
                continue;
            const QString listed = device->macAddress();
            const QString canonical = canonicalMac(listed);
            if (!canonical.isEmpty() && canonical != own)
                return listed;
        }
    }
    return QString();
}

// Returns the distinct non-empty addresses of rows whose MAC is canonically the wanted one; a MAC
// with no canonical form matches nothing.
QStringList DeviceInfoMng::addressesOfMac(const QString& mac) const
{
    QMutexLocker lock(&m_mutex);
    QStringList addresses;
    const QString wanted = canonicalMac(mac);
    if (wanted.isEmpty())
        return addresses;
    for (const QList<DeviceInfo*>* list : {&m_searched, &m_extranet}) {
        for (DeviceInfo* device : *list) {
            if (!device || canonicalMac(device->macAddress()) != wanted)
                continue;
            const QString ip = device->ipText();
            if (!ip.isEmpty() && !addresses.contains(ip))
                addresses.append(ip);
        }
    }
    return addresses;
}

// Without own, the addresses are returned only when the MAC appears at two or more. With own, the
// others follow own at the front, or the result is empty when there are no others. For example,
// addresses A and B with own B give B, A; with own C they give C, A, B.
QStringList DeviceInfoMng::addressesInDoubt(const QString& mac, const QString& own) const
{
    QStringList addresses = addressesOfMac(mac);
    if (own.isEmpty())
        return addresses.size() > 1 ? addresses : QStringList();
    addresses.removeAll(own);
    if (addresses.isEmpty())
        return addresses;
    addresses.prepend(own);
    return addresses;
}

QList<DeviceInfo*> DeviceInfoMng::searchedDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_searched;
}

QList<DeviceInfo*> DeviceInfoMng::extranetDevices() const
{
    QMutexLocker lock(&m_mutex);
    return m_extranet;
}

void DeviceInfoMng::resetAllStatus()
{
    // Works on a copy taken under the lock, so setStatus runs unlocked; only searched devices are
    // reset.
    const QList<DeviceInfo*> devices = searchedDevices();
    for (DeviceInfo* device : devices)
        device->setStatus(-1);
}

int DeviceInfoMng::pendingDeletionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_retired.size();
}

void DeviceInfoMng::retire(const QList<DeviceInfo*>& devices)
{
    if (devices.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Looked up in sets: a search of ten thousand devices retires as
        // many at its start.
        QSet<const DeviceInfo*> kept;
        kept.reserve(m_retired.size() + m_searched.size() + m_extranet.size());
        for (const QList<DeviceInfo*>* list : {&m_retired, &m_searched, &m_extranet}) {
            for (DeviceInfo* device : *list)
                kept.insert(device);
        }
        for (DeviceInfo* device : devices) {
            // A device still listed elsewhere (the other list) stays.
            if (!device || kept.contains(device))
                continue;
            kept.insert(device);
            device->markRetired();
            m_retired.append(device);
        }
    }
    // Deletion happens only on the manager's thread: at once when called there, otherwise through
    // a queued call.
    if (QThread::currentThread() == thread())
        collectRetired();
    else
        scheduleCollect();
}

void DeviceInfoMng::scheduleCollect()
{
    {
        QMutexLocker lock(&m_mutex);
        // The flag allows at most one queued collection at a time, however many threads retire
        // devices.
        if (m_collectQueued)
            return;
        m_collectQueued = true;
    }
    QMetaObject::invokeMethod(this, [this] {
        {
            QMutexLocker lock(&m_mutex);
            m_collectQueued = false;
        }
        collectRetired();
    }, Qt::QueuedConnection);
}

void DeviceInfoMng::releaseAll()
{
    replaceSearched({});
    replaceExtranet({});
}

void DeviceInfoMng::collectRetired()
{
    QList<DeviceInfo*> free;
    bool waiting = false;
    {
        QMutexLocker lock(&m_mutex);
        // Devices still in use stay in the retired list in their order; the rest are moved out for
        // deletion.
        for (auto it = m_retired.begin(); it != m_retired.end();) {
            if ((*it)->isInUse()) {
                ++it;
                continue;
            }
            free.append(*it);
            it = m_retired.erase(it);
        }
        waiting = !m_retired.isEmpty();
    }
    // Destroyed one after the other from the front, outside the lock: a
    // destructor may call back into the manager.
    for (DeviceInfo* device : free)
        delete device;
    // The flag keeps to one pending sweep timer at a time; the timer, tied to this object, runs on
    // its thread and repeats the sweep until nothing is left waiting.
    if (waiting && !m_sweepArmed) {
        m_sweepArmed = true;
        QTimer::singleShot(kCollectIntervalMs, this, [this] {
            m_sweepArmed = false;
            collectRetired();
        });
    }
}
