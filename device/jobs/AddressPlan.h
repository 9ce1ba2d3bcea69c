#ifndef ADDRESSPLAN_H
#define ADDRESSPLAN_H

#include <QString>
#include <QStringList>

// Consecutive addresses for a batch network change: the start address for
// the first device, each next address for the next one, all inside the
// start's subnet under the mask in use. The plan never hands out the network
// or the broadcast address of that subnet (masks of /30 and shorter; /31 and
// /32 have none) and never runs past its end: it holds fewer addresses than
// devices when the subnet runs out.
class AddressPlan
{
public:
    AddressPlan(const QString& start, const QString& mask, int count);

    // The start parses and is a host address of its subnet, and the mask
    // is a subnet mask.
    bool isValid() const { return m_valid; }
    // Empty when the plan is not valid.
    QStringList addresses() const { return m_addresses; }

    // A dotted mask of contiguous ones from the top (0.0.0.0 and
    // 255.255.255.255 included); its prefix length in prefix when given.
    static bool isMask(const QString& text, int* prefix = nullptr);

private:
    bool m_valid = false;
    QStringList m_addresses;
};

#endif // ADDRESSPLAN_H
