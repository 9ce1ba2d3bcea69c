/*
 * Builds the three result event classes posted to devices, gives each class a checked cast, and
 * reads the code from whichever class an event turns out to be. It also turns a refused login
 * check into a session result code.
 */
#include "DeviceEvents.h"

#include <cstdint>
#include <cstring>

#include "HttpClient.h"

QConnectEvent::QConnectEvent(int type, int code, unsigned connection)
    : QEvent(QEvent::Type(type)), m_code(code), m_connection(connection)
{
}

QConnectEvent::~QConnectEvent() = default;

QMultiEvent::QMultiEvent(int type, int code)
    : QEvent(QEvent::Type(type)), m_code(code)
{
}

QMultiEvent::~QMultiEvent() = default;

QUpgradeEvent::QUpgradeEvent(int type, int code)
    : QEvent(QEvent::Type(type)), m_code(code)
{
}

QUpgradeEvent::QUpgradeEvent(int type, int code, const void* data)
    : QEvent(QEvent::Type(type)), m_code(code)
{
    // For code 402 the pointer is a record. Code and value are single signed bytes, so a byte of
    // 0xFF becomes -1. Extra is copied with memcpy, so the record's alignment does not matter.
    // Null data keeps code 402, value 0 and extra -1.
    if (code == 402) {
        if (data) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            m_code = static_cast<int8_t>(bytes[8]);
            m_value = static_cast<int8_t>(bytes[9]);
            int32_t extra = 0;
            std::memcpy(&extra, bytes + 4, sizeof extra);
            m_extra = extra;
        }
        return;
    }
    // Any other code carries the number in the pointer itself; it is cut to int.
    m_value = static_cast<int>(reinterpret_cast<intptr_t>(data));
}

QUpgradeEvent::~QUpgradeEvent() = default;

// Each class has a virtual destructor of its own, so dynamic_cast tells them
// apart reliably whatever the event type says.
const QConnectEvent* asConnectEvent(const QEvent* event)
{
    return dynamic_cast<const QConnectEvent*>(event);
}

const QMultiEvent* asMultiEvent(const QEvent* event)
{
    return dynamic_cast<const QMultiEvent*>(event);
}

const QUpgradeEvent* asUpgradeEvent(const QEvent* event)
{
    return dynamic_cast<const QUpgradeEvent*>(event);
}

int deviceEventCode(const QEvent* event, int fallback)
{
    // Each class derives directly from QEvent, so at most one cast succeeds. A null event fails
    // all three casts and yields fallback.
    if (const auto* c = asConnectEvent(event))
        return c->code();
    if (const auto* m = asMultiEvent(event))
        return m->code();
    if (const auto* u = asUpgradeEvent(event))
        return u->code();
    return fallback;
}

int connectCodeOfLoginCheck(int check)
{
    // Any check value not listed below becomes ConnectOtherFailure.
    switch (check) {
    case HttpClient::LoginKeyMismatch: return ConnectKeyMismatch;
    case HttpClient::LoginNoHttpsAnswer: return ConnectNoHttpsAnswer;
    case HttpClient::LoginStoreUnusable: return ConnectPinStoreUnusable;
    default: return ConnectOtherFailure;
    }
}
