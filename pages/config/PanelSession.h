#ifndef PANELSESSION_H
#define PANELSESSION_H

#include <QByteArray>
#include <QString>

#include <json/value.h>

class HttpClient;
class ZNDevice;

// What the configuration panel's requests need of the login page's session,
// copied on the GUI thread when the panel starts a piece of work. The work
// runs on the worker pool and reads only this copy, never the live session,
// which a new login may change meanwhile.
struct PanelSession {
    QString ip;
    QByteArray mac;                 // the login's identity's MAC, the key of the pinned HTTPS key; empty: by address
    QString deviceId;               // the SDK wrapper's device ID its search reported; empty: none
    int port = 0;
    QString user;
    QString password;
    bool https = false;
    QByteArray cookie;
    QByteArray csrfToken;
    int connectionHandle = 0;       // network SDK connection, 0 none
    QByteArray deviceInfo;          // the session's 1232-byte device information block
    int edition = 0;
    int protocol = 0;
    int serial = 0;                 // the session's login serial when copied

    static PanelSession of(const ZNDevice& session);

    // The device's JSON API over the SDK wrapper, by the settings of the copy.
    bool httpRoad() const;
    // "http(s)://ip:port", the start of every request text.
    QByteArray apiBase() const;
    // Gives a client the session's cookie, token, scheme, address and MAC.
    void configure(HttpClient* client) const;
    // Byte of the device information block (0 past its end).
    unsigned char infoByte(int offset) const;

    // The secondary authentication {cipher, seq} of a fresh key request with
    // the session's password; false when the keys cannot be had or used.
    bool authenticate(HttpClient* client, Json::Value* auth) const;
    // The client's last reply was HTTP 200 with "result" "success".
    static bool succeeded(const HttpClient& client);
};

#endif // PANELSESSION_H
