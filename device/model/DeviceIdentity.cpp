// The identity of a DeviceInfo: which device its row is (DeviceIdentity),
// computed from its record whenever the record changes, and read by the gate,
// the pin key, the pages and every job.
#include "DeviceInfo.h"

#include <mutex>

#include "DeviceInfoMng.h"
#include "MacAddress.h"

DeviceInfo::Identity DeviceInfo::ownIdentity() const
{
    // Copies of their own: the GUI thread replaces these texts while
    // workers hold what they read.
    std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_identity.detached();
}

DeviceInfo::Identity DeviceInfo::identity() const
{
    // What the record names, and nothing taken from another row: a row
    // whose answer names no MAC has none (the gate then weighs what else is
    // at its address, and its pin is the key last seen there).
    return ownIdentity();
}

DeviceInfo::Identity DeviceInfo::jobIdentity() const
{
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        if (m_hasJobIdentity)
            return m_jobIdentity.detached();
    }
    return identity();
}

void DeviceInfo::keepJobIdentity(const Identity& id)
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    m_jobIdentity = id.detached();
    m_hasJobIdentity = true;
}

void DeviceInfo::editRecord(const std::function<void(SearchDevRsp&)>& change)
{
    if (change)
        change(m_record);
    refreshIdentity();
}

void DeviceInfo::refreshIdentity()
{
    Identity now;
    now.mac = macOfField(macAddress());
    now.ip = ipText();
    now.deviceId = canonicalMac(deviceIdText());
    now.deviceIdWriting = QByteArray(m_record.szDevId, int(qstrnlen(m_record.szDevId, sizeof m_record.szDevId))).trimmed();
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_identity = now;
    }
    DeviceInfoMng::GetInstance()->noteIdentityChanged();
}

QByteArray DeviceIdentity::deviceIdToSend() const
{
    if (deviceId.isEmpty() || canonicalMac(deviceIdWriting) != deviceId.toLatin1())
        return QByteArray();
    return deviceIdWriting;
}
