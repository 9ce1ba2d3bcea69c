#ifndef DEVICEEVENTS_H
#define DEVICEEVENTS_H

#include <QEvent>

#include "DeviceDefs.h"

// Result events posted to a DeviceInfo (and to ZNDevice and the login page).
// Event 1023 arrives as a QMultiEvent, or as a QUpgradeEvent for a reply that
// names another device: receivers tell the classes apart with the helpers
// below and never cast blindly.

// A session result (type 1000). A result that a network SDK or ONVIF
// connection called back carries the number the device gave that connection,
// so that the device can drop results of a connection it no longer holds; 0
// for any other result.
class QConnectEvent : public QEvent
{
public:
    QConnectEvent(int type, int code, unsigned connection = 0);
    ~QConnectEvent() override;
    int code() const { return m_code; }
    unsigned connection() const { return m_connection; }

private:
    int m_code;
    unsigned m_connection;
};

// A multi-device activation or network update result (types 1022, 1023, 1027).
class QMultiEvent : public QEvent
{
public:
    QMultiEvent(int type, int code);
    ~QMultiEvent() override;
    int code() const { return m_code; }

private:
    int m_code;
};

// An upgrade, automatic-upgrade or upgrade-search result (types 1001, 1023,
// 1024, 1025).
class QUpgradeEvent : public QEvent
{
public:
    // value 0, extra -1.
    QUpgradeEvent(int type, int code);
    // Form used by the network SDK's upgrade progress callbacks: for code 402
    // data points to the SDK's record (code at offset 8, value at 9, extra at
    // 4); otherwise data carries a plain number that becomes the value.
    QUpgradeEvent(int type, int code, const void* data);
    ~QUpgradeEvent() override;

    int code() const { return m_code; }
    int value() const { return m_value; }
    int extra() const { return m_extra; }

private:
    int m_code;
    int m_value = 0;
    int m_extra = -1;
};

// The session result of a look at a device's pinned key that refused the
// login (HttpClient::LoginCheck): why the login did not go out.
int connectCodeOfLoginCheck(int check);

// The code carried by an event of any of the three classes, or fallback when
// the event is of none of them.
int deviceEventCode(const QEvent* event, int fallback = -1);
// The class-checked views of an event; null when the event is of another class.
const QConnectEvent* asConnectEvent(const QEvent* event);
const QMultiEvent* asMultiEvent(const QEvent* event);
const QUpgradeEvent* asUpgradeEvent(const QEvent* event);

#endif // DEVICEEVENTS_H
