#ifndef SEARCHINTAKE_H
#define SEARCHINTAKE_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

struct SearchDevRsp;

// What one search takes of the answers it receives. A device on the network
// decides what it answers, and how often: the rows a search keeps are
// bounded, and so are the rows one answering address can add.
//
// - A record whose address is no plain dotted IPv4 address is dropped (the
//   address goes into URLs and SDK calls).
// - Duplicates are dropped: on the LAN search a second answer with the same
//   address and MAC text, on the point-to-point search an answer equal byte
//   for byte to an earlier one.
// - Each answering address keeps at most addressLimit() distinct MACs (a
//   real site has one device per address; a few show an address conflict).
// - The search keeps at most rowCap() rows.
//
// These limits bound what the table shows, not what the job gate knows: the
// pages give every answer to DeviceInfoMng (hearAnswer) before they judge it.
//
// Not thread-safe: the pages call it under their page mutex.
class SearchIntake
{
public:
    enum DuplicateRule { SameAddressAndMac, SameRecord };
    enum Verdict { Taken, NotIpv4, Duplicate, OverAddressLimit, OverCap };

    explicit SearchIntake(DuplicateRule rule);

    // Forgets everything taken: a new search begins.
    void reset();
    // Judges one record; a taken record counts towards the limits. The
    // address value (host order) is set when the record is taken.
    Verdict admit(const SearchDevRsp& record, quint32* address);

    int taken() const { return m_taken; }
    // Answers dropped by the limits (not the duplicates or bad addresses).
    int droppedOverLimits() const { return m_droppedOverLimits; }
    bool capReached() const { return m_capReached; }
    // The addresses whose answers went over the per-address limit.
    QList<quint32> floodingAddresses() const { return m_flooding.values(); }
    // Lines for the user and the log, in the current language, when limits
    // dropped answers or the search heard more answers than the job gate
    // can weigh (heardTooMuch, DeviceInfoMng::heardLimit); empty otherwise.
    // Any thread.
    QString limitMessage(bool heardTooMuch = false) const;

    // The rows one search may keep (50,000 unless a test changes it).
    static void setRowCap(int rows);
    static int rowCap();
    // Distinct MACs one address may add to one search (16).
    static int addressLimit();

private:
    const DuplicateRule m_rule;
    QSet<QByteArray> m_keys;
    QHash<quint32, int> m_rowsAt;
    QSet<quint32> m_flooding;
    int m_taken = 0;
    int m_droppedOverLimits = 0;
    bool m_capReached = false;
};

#endif // SEARCHINTAKE_H
