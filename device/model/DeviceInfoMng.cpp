#include "DeviceInfoMng.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "DeviceDefs.h"
#include "DeviceInfo.h"
#include "Ipv4.h"
#include "MacAddress.h"

namespace {

QMutex gInstanceMutex;
DeviceInfoMng* gInstance = nullptr;

// How often retired devices that are still in use are looked at again.
const int kCollectIntervalMs = 50;

// Far above any real site (and above the rows one search may list), far
// below what exhausts memory (an answer's identity takes a few hundred bytes).
constexpr int kDefaultHeardLimit = 100000;
std::atomic<int> g_heardLimit{kDefaultHeardLimit};

QString heardKey(const DeviceInfo::Identity& answer)
{
    return answer.mac + QLatin1Char('\n') + answer.ip + QLatin1Char('\n') + answer.deviceId;
}

} // namespace

DeviceInfoMng* DeviceInfoMng::GetInstance()
{
    DeviceInfoMng* instance = gInstance;
    if (!instance) {
        QMutexLocker lock(&gInstanceMutex);
        if (!gInstance) {
            gInstance = new DeviceInfoMng;
            // The devices live in the GUI thread, so the owner that destroys
            // them does too, whoever asked first.
            if (QCoreApplication* app = QCoreApplication::instance())
                gInstance->moveToThread(app->thread());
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

void DeviceInfoMng::replaceList(SearchList list, const QList<DeviceInfo*>& devices, bool forgetHeard)
{
    QList<DeviceInfo*> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<DeviceInfo*>& listed = list == LanList ? m_searched : m_extranet;
        old.swap(listed);
        listed = devices;
        Hearing& hearing = m_hearing[list];
        if (forgetHeard) {
            hearing = Hearing();
        } else {
            // A new search: what the last completed one heard stays until
            // this one completes.
            hearing.running = std::make_shared<Heard>();
        }
        m_generation.fetch_add(1);
    }
    dropListed(&old, devices);
    retire(old);
}

void DeviceInfoMng::replaceSearched(const QList<DeviceInfo*>& devices)
{
    replaceList(LanList, devices, true);
}

void DeviceInfoMng::setSearched(const QList<DeviceInfo*>& devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searched = devices;
    m_generation.fetch_add(1);
}

void DeviceInfoMng::replaceExtranet(const QList<DeviceInfo*>& devices)
{
    replaceList(PointList, devices, true);
}

void DeviceInfoMng::setExtranet(const QList<DeviceInfo*>& devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extranet = devices;
    m_generation.fetch_add(1);
}

void DeviceInfoMng::beginSearch(SearchList list)
{
    replaceList(list, QList<DeviceInfo*>(), false);
}

void DeviceInfoMng::Heard::add(const DeviceInfo::Identity& answer)
{
    if (overLimit)
        return;
    const QString key = heardKey(answer);
    if (keys.contains(key))
        return;
    if (answers.size() >= g_heardLimit.load()) {
        // Past the bound nothing more is kept: the search counts as
        // incomplete, whatever else it hears.
        overLimit = true;
        keys.clear();
        answers.clear();
        return;
    }
    keys.insert(key);
    answers.append(answer);
}

void DeviceInfoMng::hearAnswer(SearchList list, const DeviceInfo::Identity& answer)
{
    // An answer without a plain IPv4 address names nowhere a job could go
    // (the search pages list none such).
    quint32 address = 0;
    if (!ipv4Value(answer.ip, &address))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Hearing& hearing = m_hearing[list];
    if (!hearing.running)
        hearing.running = std::make_shared<Heard>();
    const int before = hearing.running->answers.size();
    const bool wasOver = hearing.running->overLimit;
    hearing.running->add(answer);
    if (hearing.running->answers.size() != before || hearing.running->overLimit != wasOver)
        m_generation.fetch_add(1);
}

void DeviceInfoMng::completeSearch(SearchList list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Hearing& hearing = m_hearing[list];
    if (!hearing.running)
        hearing.running = std::make_shared<Heard>();
    hearing.completed = hearing.running;
    m_generation.fetch_add(1);
}

bool DeviceInfoMng::heardTooMuch(SearchList list) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Hearing& hearing = m_hearing[list];
    return hearing.running && hearing.running->overLimit;
}

void DeviceInfoMng::setHeardLimit(int answers)
{
    g_heardLimit.store(answers > 0 ? answers : kDefaultHeardLimit);
}

int DeviceInfoMng::heardLimit()
{
    return g_heardLimit.load();
}

void DeviceInfoMng::noteDeviceMoved(DeviceInfo* moved, const DeviceInfo::Identity& sent, SentBy by)
{
    if (!moved)
        return;
    const DeviceInfo::Identity now = moved->identity();
    if (sent.ip.isEmpty() || now.ip == sent.ip)
        return;
    // What the change named, and only that: a row that shares the address
    // and one part of it but names another MAC or device ID is another
    // device (or another host's claim of one), which the change did not move.
    auto isMoved = [&sent, by](const DeviceInfo::Identity& id) {
        if (id.ip != sent.ip)
            return false;
        switch (by) {
        case SentByMac:
            return !sent.mac.isEmpty() && id.mac == sent.mac;
        case SentByDeviceId:
            if (sent.deviceId.isEmpty())
                return false;
            if (id.deviceId.isEmpty())
                return !sent.mac.isEmpty() && id.mac == sent.mac;
            return id.deviceId == sent.deviceId && (id.mac.isEmpty() || id.mac == sent.mac);
        case SentToAddress:
            if (sent.mac.isEmpty())
                return id.mac.isEmpty() && !sent.deviceId.isEmpty() && id.deviceId == sent.deviceId;
            return id.mac == sent.mac
                && (id.deviceId.isEmpty() || sent.deviceId.isEmpty() || id.deviceId == sent.deviceId);
        }
        return false;
    };
    QList<DeviceInfo*> rows;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QList<DeviceInfo*>* list : {&m_searched, &m_extranet}) {
            for (DeviceInfo* device : *list) {
                if (device && device != moved && !rows.contains(device) && isMoved(device->ownIdentity()))
                    rows.append(device);
            }
        }
        for (Hearing& hearing : m_hearing) {
            for (const std::shared_ptr<Heard>& heard : {hearing.completed, hearing.running}) {
                if (!heard || heard->overLimit)
                    continue;
                for (DeviceInfo::Identity& answer : heard->answers) {
                    if (isMoved(answer))
                        answer.ip = now.ip;
                }
                // The keys follow the answers (the same object may be both).
                heard->keys.clear();
                QVector<DeviceInfo::Identity> kept;
                kept.reserve(heard->answers.size());
                for (const DeviceInfo::Identity& answer : qAsConst(heard->answers)) {
                    const QString key = heardKey(answer);
                    if (!heard->keys.contains(key)) {
                        heard->keys.insert(key);
                        kept.append(answer);
                    }
                }
                heard->answers = kept;
            }
        }
        m_generation.fetch_add(1);
    }
    const SearchDevRsp& to = moved->record();
    for (DeviceInfo* row : qAsConst(rows)) {
        row->editRecord([&to](SearchDevRsp& record) {
            std::memcpy(record.szIp, to.szIp, sizeof record.szIp);
            std::memcpy(record.szMask, to.szMask, sizeof record.szMask);
            std::memcpy(record.szGateway, to.szGateway, sizeof record.szGateway);
        });
    }
    if (!rows.isEmpty())
        emit rowsMoved(rows);
}

namespace {

// A key of AddressIndex::shownByRows.
QString shownKey(char kind, const QString& identity, const QString& ip)
{
    return QStringLiteral("%1|%2|%3").arg(QLatin1Char(kind)).arg(identity, ip);
}

} // namespace

std::shared_ptr<const DeviceInfoMng::AddressIndex> DeviceInfoMng::index() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const quint64 generation = m_generation.load();
    if (m_index && m_indexGeneration == generation)
        return m_index;
    auto built = std::make_shared<AddressIndex>();
    auto addOnce = [](QStringList& list, const QString& value) {
        if (!list.contains(value))
            list.append(value);
    };
    auto add = [&](const DeviceInfo::Identity& id) {
        if (id.ip.isEmpty())
            return;
        if (!id.mac.isEmpty()) {
            addOnce(built->addressesOfMac[id.mac], id.ip);
            addOnce(built->macsAtAddress[id.ip], id.mac);
        }
        if (!id.deviceId.isEmpty()) {
            addOnce(built->addressesOfDeviceId[id.deviceId], id.ip);
            addOnce(built->deviceIdsAtAddress[id.ip], id.deviceId);
            addOnce(built->deviceIdsWithMac[id.ip + QLatin1Char('|') + id.mac], id.deviceId);
        }
    };
    for (const QList<DeviceInfo*>* list : {&m_searched, &m_extranet}) {
        for (DeviceInfo* device : *list) {
            if (!device)
                continue;
            const DeviceInfo::Identity id = device->ownIdentity();
            add(id);
            if (id.ip.isEmpty())
                continue;
            if (!id.mac.isEmpty())
                built->shownByRows.insert(shownKey('m', id.mac, id.ip));
            if (!id.deviceId.isEmpty())
                built->shownByRows.insert(shownKey('d', id.deviceId, id.ip));
        }
    }
    // Every answer the searches heard, also those their tables left out:
    // the last completed search's and the running one's.
    for (const Hearing& hearing : m_hearing) {
        const Heard* completed = hearing.completed.get();
        const Heard* running = hearing.running.get();
        for (const Heard* heard : {completed, running == completed ? nullptr : running}) {
            if (!heard)
                continue;
            if (heard->overLimit)
                built->overHeardLimit = true;
            for (const DeviceInfo::Identity& answer : heard->answers)
                add(answer);
        }
    }
    m_index = std::move(built);
    m_indexGeneration = generation;
    return m_index;
}

QStringList DeviceInfoMng::macsAtAddress(const QString& ip) const
{
    return index()->macsAtAddress.value(ip);
}

DeviceIdentity DeviceInfoMng::identityOf(const QString& mac, const QString& ip, const QString& devId) const
{
    DeviceIdentity identity;
    identity.mac = macOfField(mac);
    identity.ip = ip;
    identity.deviceId = canonicalMac(devId);
    return identity;
}

DeviceIdentity DeviceInfoMng::identityAtTypedAddress(const QString& ip) const
{
    const std::shared_ptr<const AddressIndex> listed = index();
    DeviceIdentity identity;
    identity.ip = ip;
    const QStringList macs = listed->macsAtAddress.value(ip);
    if (macs.size() == 1)
        identity.mac = DeviceIdentity::ownText(macs.front());
    if (macs.size() <= 1) {
        const QStringList ids = listed->deviceIdsWithMac.value(ip + QLatin1Char('|') + identity.mac);
        if (ids.size() == 1)
            identity.deviceId = DeviceIdentity::ownText(ids.front());
    }
    return identity;
}

QString DeviceInfoMng::otherMacAtAddress(const QString& ip, const QString& mac) const
{
    const QString own = macOfField(mac);
    for (const QString& listed : index()->macsAtAddress.value(ip)) {
        if (listed != own)
            return listed;
    }
    return QString();
}

QStringList DeviceInfoMng::addressesOfMac(const QString& mac) const
{
    const QString wanted = macOfField(mac);
    return wanted.isEmpty() ? QStringList() : index()->addressesOfMac.value(wanted);
}

namespace {

// The addresses as a row is read: its own first, then the others by number.
QStringList ownFirstByNumber(QStringList addresses, const QString& own)
{
    std::sort(addresses.begin(), addresses.end(), [&own](const QString& a, const QString& b) {
        if ((a == own) != (b == own))
            return a == own;
        quint32 x = 0, y = 0;
        const bool xv = ipv4Value(a, &x);
        const bool yv = ipv4Value(b, &y);
        if (xv != yv)
            return xv;
        return xv ? x < y : a < b;
    });
    return addresses;
}

} // namespace

QStringList DeviceInfoMng::addressesInDoubt(const QString& mac, const QString& own) const
{
    QStringList addresses = addressesOfMac(mac);
    if (own.isEmpty())
        return addresses.size() > 1 ? ownFirstByNumber(addresses, own) : QStringList();
    addresses.removeAll(own);
    if (addresses.isEmpty())
        return addresses;
    addresses.append(own);
    return ownFirstByNumber(addresses, own);
}

DeviceInfoMng::Doubt DeviceInfoMng::doubtAbout(const QString& mac, const QString& ip, const QString& devId) const
{
    Doubt doubt;
    const std::shared_ptr<const AddressIndex> listed = index();
    if (listed->overHeardLimit) {
        doubt.status = DevStatusSearchHeardTooMuch;
        doubt.note = QString::number(heardLimit());
        doubt.reason = QStringLiteral("a search heard more than %1 answers, more than can be weighed").arg(doubt.note);
        return doubt;
    }
    // The addresses at which an identity is listed when one of them is not
    // ip: ip first, the others by number (as many as a row's note names);
    // empty when it is listed at ip only.
    auto elsewhereToo = [&ip](const QHash<QString, QStringList>& addressesOf, const QString& identity) {
        QStringList addresses = addressesOf.value(identity);
        addresses.removeAll(ip);
        if (identity.isEmpty() || addresses.isEmpty())
            return QString();
        addresses.append(ip);
        return DeviceInfo::addressListNote(ownFirstByNumber(addresses, ip), false);
    };
    // Whether one of those other addresses holds the identity only by a
    // search answer that no row shows: the text then says a search heard it.
    auto heardOnlyElsewhere = [&ip, &listed](const QHash<QString, QStringList>& addressesOf, char kind,
                                             const QString& identity) {
        for (const QString& address : addressesOf.value(identity)) {
            if (address != ip && !listed->shownByRows.contains(shownKey(kind, identity, address)))
                return true;
        }
        return false;
    };
    // Whether one of the MACs or device IDs named at ip is known only from a
    // search answer that no row shows.
    auto heardOnlyHere = [&ip, &listed](char kind, const QStringList& identities) {
        for (const QString& identity : identities) {
            if (!listed->shownByRows.contains(shownKey(kind, identity, ip)))
                return true;
        }
        return false;
    };
    auto listedOrHeard = [](bool heard) { return heard ? QStringLiteral("listed or heard") : QStringLiteral("listed"); };
    // A MAC text that does not read as a MAC names no device. The log names
    // a device ID in its one form, never the answer's text as it came
    // (control bytes and all).
    const QString ownMac = macOfField(mac);
    const QString ownDeviceId = canonicalMac(devId);
    doubt.note = elsewhereToo(listed->addressesOfMac, ownMac);
    if (!doubt.note.isEmpty()) {
        const bool heard = heardOnlyElsewhere(listed->addressesOfMac, 'm', ownMac);
        doubt.status = heard ? DevStatusMacHeardAtSeveralAddresses : DevStatusMacAtSeveralAddresses;
        doubt.reason = QStringLiteral("MAC %1 is %2 at %3").arg(ownMac, listedOrHeard(heard), doubt.note);
        return doubt;
    }
    QStringList others = listed->macsAtAddress.value(ip);
    others.removeAll(ownMac);
    others.sort();
    if (!ownMac.isEmpty() && !others.isEmpty()) {
        const bool heard = heardOnlyHere('m', others);
        doubt.status = heard ? DevStatusOtherMacHeardAtAddress : DevStatusOtherMacAtAddress;
        doubt.note = DeviceInfo::addressListNote(others, false);
        doubt.reason = QStringLiteral("address %1 is %2 with MAC %3").arg(ip, listedOrHeard(heard), doubt.note);
        return doubt;
    }
    if (ownMac.isEmpty()) {
        // A row without a MAC takes nothing from another row: where anything
        // else is listed or heard at its address, which of them it is cannot
        // be told, and neither a pin nor a device ID of another may stand
        // for it.
        QStringList otherIds = listed->deviceIdsAtAddress.value(ip);
        if (!ownDeviceId.isEmpty())
            otherIds.removeAll(ownDeviceId);
        otherIds.sort();
        if (!others.isEmpty() || !otherIds.isEmpty()) {
            doubt.status = DevStatusNoMacOtherAtAddress;
            QStringList named;
            if (!others.isEmpty())
                named << QStringLiteral("MAC %1").arg(DeviceInfo::addressListNote(others, false));
            if (!otherIds.isEmpty())
                named << QStringLiteral("device ID %1").arg(DeviceInfo::addressListNote(otherIds, false));
            doubt.reason = QStringLiteral("its answer names no MAC, and address %1 is listed or heard with %2")
                               .arg(ip, named.join(QStringLiteral(" and ")));
            return doubt;
        }
    }
    doubt.note = elsewhereToo(listed->addressesOfDeviceId, ownDeviceId);
    if (!doubt.note.isEmpty()) {
        const bool heard = heardOnlyElsewhere(listed->addressesOfDeviceId, 'd', ownDeviceId);
        doubt.status = heard ? DevStatusDeviceIdHeardAtSeveralAddresses : DevStatusDeviceIdAtSeveralAddresses;
        doubt.reason = QStringLiteral("device ID %1 is %2 at %3").arg(ownDeviceId, listedOrHeard(heard), doubt.note);
        return doubt;
    }
    // Two device IDs with one MAC at one address are two devices, as two
    // MACs are: a row with that MAC may be neither (with a device ID of
    // its own, another one is there; without one, it may be either).
    // Answers without a MAC are no doubt here: they name nothing this
    // row's jobs go by.
    if (!ownMac.isEmpty()) {
        QStringList otherIds = listed->deviceIdsWithMac.value(ip + QLatin1Char('|') + ownMac);
        if (!ownDeviceId.isEmpty())
            otherIds.removeAll(ownDeviceId);
        otherIds.sort();
        if (!otherIds.isEmpty() && (!ownDeviceId.isEmpty() || otherIds.size() > 1)) {
            const bool heard = heardOnlyHere('d', otherIds);
            doubt.status = heard ? DevStatusOtherDeviceIdHeardAtAddress : DevStatusOtherDeviceIdAtAddress;
            doubt.note = DeviceInfo::addressListNote(otherIds, false);
            doubt.reason = QStringLiteral("address %1 is %2 with MAC %3 and device ID %4")
                               .arg(ip, listedOrHeard(heard), ownMac, doubt.note);
            return doubt;
        }
    }
    doubt.note.clear();
    return doubt;
}

QList<DeviceInfo*> DeviceInfoMng::searchedDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searched;
}

QList<DeviceInfo*> DeviceInfoMng::extranetDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_extranet;
}

void DeviceInfoMng::resetAllStatus()
{
    const QList<DeviceInfo*> devices = searchedDevices();
    for (DeviceInfo* device : devices)
        device->setStatus(-1);
}

int DeviceInfoMng::pendingDeletionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_retired.size();
}

void DeviceInfoMng::retire(const QList<DeviceInfo*>& devices)
{
    if (devices.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    if (QThread::currentThread() == thread())
        collectRetired();
    else
        scheduleCollect();
}

void DeviceInfoMng::scheduleCollect()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_collectQueued)
            return;
        m_collectQueued = true;
    }
    QMetaObject::invokeMethod(this, [this] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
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
        std::lock_guard<std::mutex> lock(m_mutex);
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
    if (waiting && !m_sweepArmed) {
        m_sweepArmed = true;
        QTimer::singleShot(kCollectIntervalMs, this, [this] {
            m_sweepArmed = false;
            collectRetired();
        });
    }
}
