#ifndef HTTPCLIENT_H
#define HTTPCLIENT_H

#include <QByteArray>
#include <QString>

class QObject;
typedef void CURL;

// Speaks to a device's JSON API over HTTP or HTTPS with libcurl's easy
// interface. One client per job, used by one thread at a time. All requests
// are POSTs; the caller writes one request text: scheme, host, ":" port, API
// path and the JSON body directly behind the path.
//
// HTTPS devices carry self-signed certificates: chain and host-name checks
// stay off, but the device's public key is pinned on first use (keyed by its
// MAC, or by its address when no MAC is known) and a later mismatch fails the
// request. No redirect is followed (a redirect is a failed request) and
// libcurl's verbose output stays off. Nothing secret is ever printed.
class HttpClient
{
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setCookie(const QByteArray& cookie) { m_cookie = cookie; }
    void setCsrfToken(const QByteArray& token) { m_csrfToken = token; }
    void setDeviceIp(const QByteArray& ip) { m_deviceIp = ip; }
    // Key of the pinned public key of an HTTPS device.
    void setDeviceMac(const QByteArray& mac) { m_deviceMac = mac; }
    void setHttps(bool https) { m_https = https; }
    void setPortOverride(int port) { m_portOverride = port; m_hasPortOverride = true; }
    // The DeviceInfo that gets an upload's progress events.
    void setProgressReceiver(QObject* receiver) { m_progressReceiver = receiver; }
    void setAutoMode(bool autoMode) { m_autoMode = autoMode; }

    // True when the reply's HTTP status is 200.
    bool postJson(const QByteArray& request);
    QByteArray lastResponse() const { return m_lastResponse; }
    int lastHttpStatus() const { return m_lastHttpStatus; }
    int lastCurlCode() const { return m_lastCurlCode; }
    // The last request failed because the device's key no longer matched its pin.
    bool lastPinMismatch() const { return m_pinMismatch; }

    // Firmware upload (the upload thread): POST of the first length bytes of
    // data to the upload address with the upgrade token, at most speedFactor x
    // 512 KiB per second; progress goes to the receiver. True when the whole
    // transfer went through and the status is 200. A length beyond the bytes
    // held fails without sending anything.
    bool uploadFile(const QByteArray& address, const QByteArray& token, const QByteArray& data,
                    int length, int speedFactor);

    struct UrlParts {
        QByteArray host;
        QByteArray port;
        QByteArray path;
        QByteArray body;
    };
    // The key under which a device's public key is pinned: its MAC, or its
    // address when no MAC is known.
    static QByteArray pinKeyFor(const QByteArray& mac, const QByteArray& ip);

    // Splits a request text; an address without "http://" or "https://"
    // leaves host, port and path empty.
    static UrlParts splitUrl(const QByteArray& request, bool https);

    // Time-outs in milliseconds; tests shorten them, the defaults are
    // 10 s to connect and 60 s for a whole request.
    static void setTimeouts(int connectMs, int totalMs);
    static int connectTimeoutMs();
    static int totalTimeoutMs();
    // Upload time-outs (defaults 30 s and 360 s).
    static void setUploadTimeouts(int connectMs, int totalMs);

    // libcurl callbacks (internal).
    static size_t appendReceived(char* data, size_t size, size_t count, void* userData);
    static int onUploadProgress(void* client, double dlTotal, double dlNow, double ulTotal, double ulNow);

private:
    bool perform(CURL* curl, const UrlParts& parts, bool upload);
    bool prepareTls(CURL* curl);
    void afterTls(CURL* curl, int curlCode);
    QByteArray pinKey() const;

    QByteArray m_lastResponse;
    QByteArray m_csrfToken;
    QByteArray m_cookie;
    QByteArray m_deviceIp;
    QByteArray m_deviceMac;
    int m_portOverride = 0;
    bool m_hasPortOverride = false;
    int m_lastHttpStatus = 0;
    bool m_https = false;
    QByteArray m_buffer;
    QByteArray m_headerBuffer;
    CURL* m_curl = nullptr;
    int m_lastCurlCode = 0;
    QObject* m_progressReceiver = nullptr;
    bool m_autoMode = false;
    bool m_pinMismatch = false;
    bool m_pinFirstUse = false;
};

#endif // HTTPCLIENT_H
