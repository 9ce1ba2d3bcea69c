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
// request. No redirect is followed (a redirect is a failed request), no proxy
// of the environment is used and libcurl's verbose output stays off. Nothing
// secret is ever printed.
//
// A reply is bounded: its body (counted after gzip or deflate were undone) and
// its header lines each have a limit, and a reply that passes one fails the
// request (lastReplyTooLarge()) without holding more than the limit.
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

    // Reply limits in bytes. API replies are small; a parameter export over
    // the JSON API may be as large as the network SDK's export allows; an
    // upload answers with a short status.
    static constexpr qint64 kApiReplyLimit = 1024 * 1024;
    static constexpr qint64 kParamExportReplyLimit = 64 * 1024 * 1024;
    static constexpr qint64 kUploadReplyLimit = 64 * 1024;
    static constexpr qint64 kHeaderLimit = 64 * 1024;
    // The body limit of the following requests (default kApiReplyLimit;
    // uploadFile always uses kUploadReplyLimit).
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes > 0 ? bytes : kApiReplyLimit; }
    qint64 replyLimit() const { return m_replyLimit; }

    // True when the reply's HTTP status is 200.
    bool postJson(const QByteArray& request);
    QByteArray lastResponse() const { return m_lastResponse; }
    int lastHttpStatus() const { return m_lastHttpStatus; }
    int lastCurlCode() const { return m_lastCurlCode; }
    // The last request failed because the device's key no longer matched its pin.
    bool lastPinMismatch() const { return m_pinMismatch; }
    // The last request failed because the reply's body or headers passed their limit.
    bool lastReplyTooLarge() const { return m_body.overflow || m_headers.overflow; }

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

    // Where a callback appends what libcurl delivers, up to a limit.
    struct Receiver {
        QByteArray bytes;
        qint64 limit = kApiReplyLimit;
        bool overflow = false;
        void reset(qint64 newLimit)
        {
            bytes.clear();
            limit = newLimit;
            overflow = false;
        }
    };

    // libcurl callbacks (internal). appendReceived takes a Receiver and
    // stops the transfer once the limit would be passed.
    static size_t appendReceived(char* data, size_t size, size_t count, void* userData);
    static int onUploadProgress(void* client, double dlTotal, double dlNow, double ulTotal, double ulNow);

private:
    bool perform(CURL* curl, const UrlParts& parts, bool upload);
    void startReply(qint64 bodyLimit);
    void reportTooLarge() const;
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
    Receiver m_body;
    Receiver m_headers;
    qint64 m_replyLimit = kApiReplyLimit;
    CURL* m_curl = nullptr;
    int m_lastCurlCode = 0;
    QObject* m_progressReceiver = nullptr;
    bool m_autoMode = false;
    bool m_pinMismatch = false;
    bool m_pinFirstUse = false;
};

#endif // HTTPCLIENT_H
