#ifndef HTTPCLIENT_H
#define HTTPCLIENT_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include "KeyPinStore.h"

class QObject;
typedef void CURL;

// Speaks to a device's JSON API over HTTP or HTTPS with libcurl's easy
// interface. One client per job, used by one thread at a time. All requests
// are POSTs; the caller writes one request text: scheme, host, ":" port, API
// path and the JSON body directly behind the path.
//
// HTTPS devices carry self-signed certificates: chain and host-name checks
// stay off, but the device's public key is pinned on first use (keyed by its
// MAC; a request whose MAC text names no MAC is held to the key last seen at
// its address, and only where the store can say that none was seen is the
// address the key; where it cannot, nothing is sent) and a later mismatch
// fails the request. While the pin is marked for a renewal that this program caused
// (expectKeyRenewal), only the look before a new login (checkBeforeLogin)
// may meet the device's new key and pin it: every other request (a logout,
// a session's closing request, any request of a session opened before the
// mark) is checked against the pin as it is, and a device that shows another
// key gets nothing of it. A device with a pin is spoken to over HTTPS only:
// a request of a session that is not HTTPS is refused as a mismatch is.
// While the pin store cannot be read (or, for a first use, written) HTTPS
// requests are refused. No redirect is followed (a redirect is a failed
// request), no proxy of the environment is used and libcurl's verbose output
// stays off. Nothing secret is ever printed.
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
    // Key of the pinned public key of an HTTPS device: kept in the one form
    // of MACs (and named so in diagnostics); a text that does not read as a
    // MAC is none, and the address keys the pin.
    void setDeviceMac(const QByteArray& mac);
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
    // The last request failed because the device's key no longer matched its
    // pin, or it was refused because a pinned device's session is not HTTPS.
    bool lastPinMismatch() const { return m_pinMismatch; }
    // The last request failed because the reply's body or headers passed their limit.
    bool lastReplyTooLarge() const { return m_body.overflow || m_headers.overflow; }
    // The last request was refused because the pin store cannot be used.
    bool lastPinStoreFailed() const { return m_pinStoreFailed; }
    // The pin this client's HTTPS connection was checked against (or pinned
    // at its first use); empty without a checked HTTPS handshake.
    QByteArray checkedPin() const { return m_checkedPin; }
    // The last request's body went out whole over a checked connection,
    // whatever came back (a reply that broke off, none at all).
    bool lastRequestSentWhole() const { return m_sentWhole; }
    // The device was made to renew its key by a request of this client: its
    // pin is marked for renewal, only when it is the pin this client's own
    // handshake was checked against. The mark opens the pin only at the
    // address of that handshake (a search answer may put the device's MAC
    // anywhere else). True when marked.
    bool expectKeyRenewal() const;
    // The same for a request that went out whole to ip on a road without an
    // HTTPS handshake of its own (the network SDK's upgrade and restore): the
    // pin stored for the device is marked only when its key was last seen in
    // a checked handshake at ip, and then holds only there; never while the
    // device lists hold the MAC at more than one address. True when marked.
    static bool expectKeyRenewalOf(const QByteArray& mac, const QByteArray& ip);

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
    // The key under which a device's public key is pinned: its MAC in the
    // one form (macOfField). Where mac does not read as a MAC, the key whose
    // pinned key was last seen in a checked handshake at ip (KeyPinStore::
    // keysSeenAt): the host there is held to it and nothing is pinned under
    // the address; ip itself only where the store can say that no pinned key
    // was seen (a first use keyed by the address). Empty when the keys of
    // more than one device were last seen at ip, or when a line of the store
    // leaves unknown where its key was last seen (a line that does not read,
    // a key on two lines, a MAC's line without its seen address): every
    // request there is refused. Jobs pass their
    // row's identity (DeviceInfo::identity), whose MAC a row without one of
    // its own takes from the lists.
    static QByteArray pinKeyFor(const QByteArray& mac, const QByteArray& ip);

    // The SDK wrapper logs in with TLS of its own, which knows nothing of the
    // pins. Before a password goes to it, a device with a pin gets a request
    // of this program over HTTPS (no secret in it): LoginUnpinned when no pin
    // is stored, LoginChecked when the device presented its pinned key;
    // otherwise the login is refused, and the result says why: the device
    // showed another key (LoginKeyMismatch), no HTTPS handshake came about
    // (LoginNoHttpsAnswer), or the store could not be used
    // (LoginStoreUnusable), which is also the answer while the store cannot
    // be read (whether the device has a pin is not known then). This request
    // is the one that takes up a renewal of the device's key: inside the
    // mark's window, at the address where the old key was last seen, it pins
    // the new key (LoginChecked). The store is read here, so a pin that
    // another running copy stored counts. Blocks: worker threads only.
    enum LoginCheck { LoginUnpinned, LoginChecked, LoginKeyMismatch, LoginNoHttpsAnswer, LoginStoreUnusable };
    static bool loginAllowed(LoginCheck check) { return check == LoginUnpinned || check == LoginChecked; }
    // Whether a pin is stored; on the GUI thread answered from memory.
    static bool hasPin(const QByteArray& mac, const QByteArray& ip);
    static LoginCheck checkBeforeLogin(const QByteArray& mac, const QByteArray& ip, int port);
    // Whether the device answers a request of this program (no secret in it)
    // at its web port at all, whatever the answer: over HTTPS with its pinned
    // key where it has one, else over HTTP or, failing that, by a TLS
    // handshake alone (no key taken). Blocks: worker threads only.
    static bool answersAtAll(const QByteArray& mac, const QByteArray& ip, int port);

    // Splits a request text; an address without "http://" or "https://"
    // leaves host, port and path empty.
    static UrlParts splitUrl(const QByteArray& request, bool https);

    // Whether a reply that the calling thread's clients received since its
    // last markReplies() came with HTTP 200 but was no JSON object: a job
    // that failed says with it that the device's reply could not be read.
    static void markReplies();
    static bool unreadableSinceMark();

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
    struct PinChoice {
        QByteArray key;                  // the key the request is held to
        QVector<QByteArray> doubtful;    // the keys of more than one device seen at the address: refused
        // A line of the pin file leaves unknown which key was last seen at
        // the address: refused (unsure.line is then not 0).
        KeyPinStore::UnsureLine unsure;
        bool refused() const { return !doubtful.isEmpty() || unsure.line; }
    };
    static PinChoice choosePin(const QByteArray& mac, const QByteArray& ip);
    void warnDoubtful(const PinChoice& choice) const;
    void warnUnsure(const PinChoice& choice) const;
    // The request was held to the key of another device, last seen at its
    // address, because its row names no MAC.
    bool heldToAnotherKey() const;
    // The warning of such a request whose key's line (line) does not read.
    QString heldClosedWarning(int line) const;
    // The warning of a key that differs from the pin the request was held to:
    // refused in the handshake (nothing sent), or once the handshake of a
    // request made without the pin was over.
    QString mismatchWarning(bool inHandshake) const;
    bool perform(CURL* curl, const UrlParts& parts, qint64 bodySize);
    void startReply(qint64 bodyLimit);
    void reportTooLarge() const;
    bool prepareTls(CURL* curl);
    void afterTls(CURL* curl, int curlCode, qint64 bodySize);
    QByteArray pinKey() const;
    QString deviceName() const;
    // How to forget this device's pin, for a mismatch diagnostic.
    QString forgetHint() const;

    QByteArray m_lastResponse;
    QByteArray m_csrfToken;
    QByteArray m_cookie;
    QByteArray m_deviceIp;
    QByteArray m_deviceMac;
    QByteArray m_pinKey;              // the key the last request was held to (choosePin)
    QByteArray m_host;                // the address of the request under way
    int m_portOverride = 0;
    bool m_hasPortOverride = false;
    int m_lastHttpStatus = 0;
    bool m_https = false;
    bool m_takesUpRenewal = false;    // the look before a new login (checkBeforeLogin)
    Receiver m_body;
    Receiver m_headers;
    qint64 m_replyLimit = kApiReplyLimit;
    CURL* m_curl = nullptr;
    int m_lastCurlCode = 0;
    QObject* m_progressReceiver = nullptr;
    bool m_autoMode = false;
    bool m_pinMismatch = false;
    bool m_pinStoreFailed = false;
    bool m_pinUnset = false;          // the request ran without a pin: first use or renewal
    QByteArray m_pinInUse;            // the pin the request ran with
    QByteArray m_checkedPin;
    QByteArray m_checkedAt;           // the address of that handshake
    bool m_sentWhole = false;
};

#endif // HTTPCLIENT_H
