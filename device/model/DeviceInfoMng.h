#ifndef DEVICEINFOMNG_H
#define DEVICEINFOMNG_H

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QMutex>
#include <QVector>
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

    // Retires every device of the list, then the list := devices. A list set
    // so, not by a search, forgets what the searches of that list heard.
    void replaceSearched(const QList<DeviceInfo*>& devices);
    // The list := devices; nothing is retired.
    void setSearched(const QList<DeviceInfo*>& devices);
    void replaceExtranet(const QList<DeviceInfo*>& devices);
    void setExtranet(const QList<DeviceInfo*>& devices);

    // The two searches whose devices the lists hold.
    enum SearchList { LanList, PointList };

    // What the gate knows of a search is every answer it heard, also those
    // its table left out (a cap on the rows, on the answers of one address):
    // an answer that claims a device's MAC at another address stays a doubt
    // though the device's own answer was not listed. While a search runs,
    // the gate weighs what the last completed search of that list heard and
    // what this one heard so far, though the list itself is empty then.
    //
    // A new search of the list begins: the list's devices are retired, as by
    // the replace calls, but what the last completed search heard stays.
    void beginSearch(SearchList list);
    // The search heard an answer, with this identity (DeviceInfo::identity
    // of the answer's record). Any thread.
    void hearAnswer(SearchList list, const DeviceIdentity& answer);
    // The search of the list completed (its end, or its time ran out): what
    // it heard replaces what the search before it heard. Answers the same
    // search hears later still count.
    void completeSearch(SearchList list);
    // The running (or, once it completed, the last) search of the list heard
    // more than heardLimit() answers. Any thread.
    bool heardTooMuch(SearchList list) const;
    // The distinct answers one search may have heard for the gate to weigh
    // them (100,000 unless a test changes it). A search that heard more is
    // incomplete: every job ends with DevStatusSearchHeardTooMuch until a
    // search of that list completes within the bound.
    static void setHeardLimit(int answers);
    static int heardLimit();

    // How a network change reached its device: by the MAC it sent (the
    // network SDK's change), by the device ID it sent (the SDK wrapper's
    // multi-update), or over a session at the row's address (ONVIF).
    enum SentBy { SentByMac, SentByDeviceId, SentToAddress };
    // The program's own network change moved the device it was sent to from
    // the address in sent (the identity the change was sent by: the job's,
    // DeviceInfo::jobIdentity) to the record's address of moved: every row of
    // the lists that is that device takes its new address, mask and gateway,
    // and so does every answer the searches heard of it. That device is what
    // the change named, at the old address:
    //   - by MAC: every row and answer with sent's MAC;
    //   - by device ID: every row and answer with sent's device ID and no
    //     other MAC than sent's, and those with sent's MAC and no device ID
    //     (the same device, as the row's own record ties them);
    //   - at the address: sent's MAC and no other device ID than sent's,
    //     or, where sent names no MAC, no MAC and sent's device ID.
    // A row or answer that shares the address and one of them but names
    // another stays where it is. GUI thread (the rows' records are that
    // thread's). The rows that changed are announced by rowsMoved.
    void noteDeviceMoved(DeviceInfo* moved, const DeviceIdentity& sent, SentBy by);

    QList<DeviceInfo*> searchedDevices() const;
    QList<DeviceInfo*> extranetDevices() const;
    // The MACs the searches reported at the IPv4 address ip, each once
    // (letter case aside), the LAN search's devices first; empty when no
    // search reported that address. More than one: an address conflict.
    // Here and below, "the lists hold" takes in what the searches heard.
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
    // must not start: a search answer proves nothing, so while which host is
    // the device cannot be told from what the lists hold, nothing goes out.
    // status 0: no doubt. Otherwise the device status that ends the job,
    // note what its text names (the addresses, the row's own first and the
    // others by number, or the other MACs or device IDs), reason a line for
    // the log. In this order:
    //   - a search heard more than heardLimit() answers: no doubt is
    //     cleared (DevStatusSearchHeardTooMuch, the note the bound);
    //   - the MAC is held at another address too (DevStatusMacAtSeveralAddresses);
    //   - another MAC is held at ip (DevStatusOtherMacAtAddress);
    //   - mac names no MAC, and anything else is held at ip: a MAC, or a
    //     device ID other than devId (DevStatusNoMacOtherAtAddress, no
    //     note). A row without a MAC takes nothing from another row, so
    //     which of the devices there it is cannot be told;
    //   - the device ID is held at another address too
    //     (DevStatusDeviceIdAtSeveralAddresses);
    //   - another device ID is held at ip with the same MAC, or, for an
    //     identity with a MAC and no device ID, more than one is
    //     (DevStatusOtherDeviceIdAtAddress): two device IDs at one address
    //     are a doubt, as two MACs are. An answer without a MAC at ip is no
    //     doubt for a row with one: it names nothing the row's jobs go by.
    // An empty mac or devId names nothing; the same device listed by both
    // searches at one address is no doubt. Where what is named at one of
    // the other addresses (or the other MAC or device ID at ip) is known
    // only from a search's answer that no row shows, the status is the one
    // that says a search heard it (DevStatusMacHeardAtSeveralAddresses,
    // DevStatusOtherMacHeardAtAddress, DevStatusDeviceIdHeardAtSeveralAddresses,
    // DevStatusOtherDeviceIdHeardAtAddress). Any thread.
    struct Doubt {
        int status = 0;
        QString note;
        QString reason;
    };
    Doubt doubtAbout(const QString& mac, const QString& ip, const QString& devId = QString()) const;
    // Which device is meant by a MAC text, an address and a device ID text
    // (a row's record, the login page's clicked row): the MAC in its one form
    // when the text reads as a MAC, else none; the device ID in that form.
    // Nothing is taken from another row. Any thread.
    DeviceIdentity identityOf(const QString& mac, const QString& ip, const QString& devId = QString()) const;
    // The login page's device for an address typed by hand (or of a row
    // whose answer names no MAC): the one MAC the lists hold at ip (none when
    // they hold none or several), its pin is the one the login is checked
    // against; and the one device ID they hold at ip with that MAC (without
    // a MAC: the one held there by answers without one); empty when none or
    // several. Any thread.
    DeviceIdentity identityAtTypedAddress(const QString& ip) const;
    // A listed device's address, MAC or device ID changed (DeviceInfo::refreshIdentity).
    void noteIdentityChanged() { m_generation.fetch_add(1); }

    // Current status and the slot of each LAN device's operation := -1.
    void resetAllStatus();

signals:
    // Rows of the lists whose address noteDeviceMoved changed (GUI thread).
    void rowsMoved(const QList<DeviceInfo*>& rows);

public:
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
    void replaceList(SearchList list, const QList<DeviceInfo*>& devices, bool forgetHeard);
    // Takes out of old the devices that the new list still holds.
    static void dropListed(QList<DeviceInfo*>* old, const QList<DeviceInfo*>& devices);

    // Who is listed where, from the devices' identities; built anew on the
    // first question after a list or an identity changed.
    struct AddressIndex {
        QHash<QString, QStringList> addressesOfMac;       // MAC in its one form -> addresses
        QHash<QString, QStringList> macsAtAddress;        // address -> MACs in their one form
        QHash<QString, QStringList> addressesOfDeviceId;  // device ID in that form -> addresses
        QHash<QString, QStringList> deviceIdsAtAddress;   // address -> device IDs, with a MAC or not
        // address and MAC ("ip|mac"; no MAC: "ip|") -> the device IDs named with it
        QHash<QString, QStringList> deviceIdsWithMac;
        // The pairs a row of the lists shows ("m" or "d", the MAC or device
        // ID, the address): the others are known only from search answers
        // that the tables left out.
        QSet<QString> shownByRows;
        bool overHeardLimit = false;   // a search heard more than it can weigh
    };
    // The identities one search heard, each once, up to the bound.
    struct Heard {
        QSet<QString> keys;
        QVector<DeviceIdentity> answers;
        bool overLimit = false;
        void add(const DeviceIdentity& answer);
    };
    struct Hearing {
        std::shared_ptr<Heard> completed;   // the last completed search's
        std::shared_ptr<Heard> running;     // the running search's; completed once it completed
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
    Hearing m_hearing[2];   // by SearchList, guarded by m_mutex
    bool m_collectQueued = false;
    bool m_sweepArmed = false;    // GUI thread only
};

#endif // DEVICEINFOMNG_H
