#ifndef IDENTITYJOBS_H
#define IDENTITYJOBS_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The jobs of the device information page that run once the device's
// network SDK session is open (operations 2, 4 and 7): the identity writes,
// the PTZ default and the time-server switch. Each runs on a worker thread,
// sets status 5 or 6, closes the session and tells every watcher done, so
// the GUI thread never waits on a device call.
class IdentityJobs
{
public:
    // Pool task functions; the argument is the DeviceInfo.
    static void setIdentity(void* device);
    static void ptzDefault(void* device);
    static void enableTimeServer(void* device);

    // A KeyID text ("0x" prefix allowed, "0x" alone is 0) as a 32-bit value;
    // false for an empty text, a text that is not hexadecimal or a value
    // beyond 32 bits.
    static bool parseKeyId(const QString& text, quint32* value);

    // The 32-byte board record of sub-command 582: size, KeyID, the BoardID
    // as at most 16 UTF-8 bytes (cut at a character boundary, no terminator
    // when it fills the field) and the 0xFF byte at offset 24.
    static QByteArray boardRecord(quint32 keyId, const QByteArray& boardId);
    static QByteArray boardRecord(quint32 keyId, const QString& boardId);
    // KeyID and BoardID bytes of a board record read from a device.
    static quint32 boardKeyId(const QByteArray& record);
    static QByteArray boardIdBytes(const QByteArray& record);
};

#endif // IDENTITYJOBS_H
