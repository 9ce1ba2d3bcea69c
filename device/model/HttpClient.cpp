#include "HttpClient.h"

#include <atomic>


#include <QDebug>

#include <curl/curl.h>

#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "Diagnostics.h"
#include "DeviceInfoMng.h"
#include "JsonUtil.h"
#include "KeyPinStore.h"
#include "MacAddress.h"

namespace {

std::atomic<int> gConnectTimeoutMs{10000};
std::atomic<int> gTotalTimeoutMs{60000};
std::atomic<int> gUploadConnectTimeoutMs{30000};
std::atomic<int> gUploadTotalTimeoutMs{360000};

const char kUserAgent[] = "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

struct HeaderList {
    curl_slist* list = nullptr;
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
    ~HeaderList() { curl_slist_free_all(list); }
};

// The PEM text of the first certificate of the peer's chain, if libcurl kept it.
QByteArray peerCertificatePem(CURL* curl)
{
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
        return QByteArray();
    for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
        const QByteArray line(item->data);
        if (line.startsWith("Cert:"))
            return line.mid(5);
    }
    return QByteArray();
}

int xferInfo(void* client, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    return HttpClient::onUploadProgress(client, double(dlTotal), double(dlNow), double(ulTotal), double(ulNow));
}

// A reply since the thread's last mark that came with HTTP 200 and could
// not be read as a JSON object.
thread_local bool tUnreadableSinceMark = false;

bool readsAsJsonObject(const QByteArray& body)
{
    Json::Value parsed;
    return parseJson(std::string(body.constData(), size_t(body.size())), &parsed) && parsed.isObject();
}

} // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

void HttpClient::setTimeouts(int connectMs, int totalMs)
{
    gConnectTimeoutMs.store(connectMs > 0 ? connectMs : 10000);
    gTotalTimeoutMs.store(totalMs > 0 ? totalMs : 60000);
}

int HttpClient::connectTimeoutMs()
{
    return gConnectTimeoutMs.load();
}

int HttpClient::totalTimeoutMs()
{
    return gTotalTimeoutMs.load();
}

void HttpClient::setUploadTimeouts(int connectMs, int totalMs)
{
    gUploadConnectTimeoutMs.store(connectMs > 0 ? connectMs : 30000);
    gUploadTotalTimeoutMs.store(totalMs > 0 ? totalMs : 360000);
}

HttpClient::UrlParts HttpClient::splitUrl(const QByteArray& request, bool https)
{
    UrlParts parts;
    QByteArray address = request;
    const int open = request.indexOf('{');
    if (open >= 0) {
        address = request.left(open);
        const int close = request.lastIndexOf('}');
        parts.body = close > open ? request.mid(open, close - open + 1) : request.mid(open);
    }
    QByteArray rest;
    if (address.startsWith("http://"))
        rest = address.mid(7);
    else if (address.startsWith("https://"))
        rest = address.mid(8);
    else
        return parts;
    const int slash = rest.indexOf('/');
    const QByteArray hostPort = slash >= 0 ? rest.left(slash) : rest;
    parts.path = slash >= 0 ? rest.mid(slash) : QByteArray("/");
    const int colon = hostPort.indexOf(':');
    if (colon >= 0) {
        parts.host = hostPort.left(colon);
        parts.port = hostPort.mid(colon + 1);
    } else {
        parts.host = hostPort;
        parts.port = https ? "443" : "80";
    }
    return parts;
}

size_t HttpClient::appendReceived(char* data, size_t size, size_t count, void* userData)
{
    auto* receiver = static_cast<Receiver*>(userData);
    if (!receiver)
        return 0;
    const size_t bytes = size * count;
    // libcurl hands over the inflated bytes: the limit holds whatever the
    // reply's encoding. A short return makes libcurl end the transfer.
    if (receiver->overflow || qint64(bytes) > receiver->limit - qint64(receiver->bytes.size())) {
        receiver->overflow = true;
        return 0;
    }
    receiver->bytes.append(data, int(bytes));
    return bytes;
}

void HttpClient::startReply(qint64 bodyLimit)
{
    m_body.reset(bodyLimit);
    m_headers.reset(kHeaderLimit);
    m_lastHttpStatus = 0;
}

void HttpClient::reportTooLarge() const
{
    qWarning().noquote() << QStringLiteral("The reply of device %1 (%2) passed its size limit; the request was "
                                           "refused.")
                                .arg(QString::fromLatin1(m_deviceIp.isEmpty() ? "unknown address" : m_deviceIp),
                                     QString::fromLatin1(m_deviceMac.isEmpty() ? "unknown MAC" : m_deviceMac));
}

void HttpClient::setDeviceMac(const QByteArray& mac)
{
    m_deviceMac = macOfField(mac);
}

HttpClient::PinChoice HttpClient::choosePin(const QByteArray& mac, const QByteArray& ip)
{
    PinChoice choice;
    // The MAC in its one form, the form the store compares its keys in (a
    // line written with the MAC in another case or with dashes still names
    // it).
    choice.key = macOfField(mac);
    if (!choice.key.isEmpty())
        return choice;
    // A MAC text that does not read as a MAC (nothing, spaces, control
    // bytes, a word after the MAC, look-alikes outside ASCII) names no
    // device: the host at the address is held to the key last seen there.
    // Only where the store can say that none was seen is the address the
    // key (a first use).
    choice.key = ip;
    QVector<QByteArray> seen;
    if (ip.isEmpty())
        return choice;
    if (!KeyPinStore::keysSeenAt(ip, &seen, &choice.unsure)) {
        // A store that cannot be read refuses the address's own lookup too.
        // A line that does not tell where its key was last seen leaves any
        // key possible here: nothing is sent.
        if (choice.unsure.line)
            choice.key.clear();
        return choice;
    }
    if (seen.isEmpty())
        return choice;
    if (seen.size() == 1) {
        choice.key = seen.front();
        return choice;
    }
    // More than one pinned key was last seen there: which of them the host
    // should show cannot be told.
    choice.key.clear();
    choice.doubtful = seen;
    return choice;
}

QByteArray HttpClient::pinKeyFor(const QByteArray& mac, const QByteArray& ip)
{
    return choosePin(mac, ip).key;
}

QByteArray HttpClient::pinKey() const
{
    return m_pinKey.isEmpty() ? pinKeyFor(m_deviceMac, m_deviceIp) : m_pinKey;
}

QString HttpClient::deviceName() const
{
    const QString name = QStringLiteral("%1 (%2)").arg(
        QString::fromLatin1(m_deviceMac.isEmpty() ? "unknown MAC" : m_deviceMac), QString::fromLatin1(m_deviceIp));
    if (!m_deviceMac.isEmpty() || m_pinKey.isEmpty() || m_pinKey == m_deviceIp)
        return name;
    return QStringLiteral("%1, held to the pinned key of %2, last seen at that address")
        .arg(name, QString::fromLatin1(m_pinKey));
}

bool HttpClient::prepareTls(CURL* curl)
{
    m_pinMismatch = false;
    m_pinStoreFailed = false;
    m_pinUnset = false;
    m_pinInUse.clear();
    m_sentWhole = false;
    // The key is chosen once per request: what follows the handshake (the
    // pin kept, a renewal marked) is about the key it was checked against.
    const PinChoice choice = choosePin(m_deviceMac, m_deviceIp);
    m_pinKey = choice.key;
    if (!choice.doubtful.isEmpty()) {
        m_checkedPin.clear();
        m_pinMismatch = true;
        warnDoubtful(choice);
        return false;
    }
    if (choice.unsure.line) {
        // Which key the host must show cannot be told: nothing goes to it on
        // either scheme.
        m_checkedPin.clear();
        m_pinStoreFailed = true;
        warnUnsure(choice);
        return false;
    }
    KeyPinStore::Entry entry;
    const bool readable = KeyPinStore::lookup(m_pinKey, &entry);
    if (entry.closed) {
        // Its line in the store cannot be read: which key it holds is not
        // known, so nothing goes to the device on either scheme.
        m_checkedPin.clear();
        m_pinStoreFailed = true;
        if (heldToAnotherKey()) {
            qWarning().noquote() << heldClosedWarning(entry.line);
            return false;
        }
        qWarning().noquote() << QStringLiteral("The pinned HTTPS key of device %1 cannot be read (line %2 of %3); "
                                               "the request was refused. Mend or remove that line.")
                                    .arg(deviceName())
                                    .arg(entry.line)
                                    .arg(KeyPinStore::filePath());
        return false;
    }
    // A renewal expected opens the pin only at the address where the old key
    // was last seen checked: anywhere else the old pin holds, and a device
    // with another key never gets the request.
    // And only for the look before a new login: a request that carries a
    // session (its logout included) belongs to the key that session was
    // opened with, and may come once another host holds the address.
    if (!entry.renewalOpensAt(m_host) || !m_takesUpRenewal)
        entry.renewalExpected = false;
    if (!m_https) {
        m_checkedPin.clear();
        // A device that has a pin speaks HTTPS: a plain session to it is
        // refused, as a key that no longer matches is.
        if (readable && !entry.pin.isEmpty()) {
            m_pinMismatch = true;
            qWarning().noquote() << QStringLiteral("Device %1 has a pinned HTTPS key, but its session is not HTTPS; "
                                                   "the request was refused.")
                                        .arg(deviceName());
            return false;
        }
        return true;
    }
    if (!readable || (entry.pin.isEmpty() && !KeyPinStore::isWritable())) {
        m_pinStoreFailed = true;
        return false;
    }
    // Devices carry self-signed certificates: no chain or name checks, but
    // the public key seen first is the one accepted afterwards.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    if (!entry.pin.isEmpty() && !entry.renewalExpected) {
        m_pinInUse = entry.pin;
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, entry.pin.constData());
        curl_easy_setopt(curl, CURLOPT_CERTINFO, 0L);
    } else {
        // First use, or a renewal this program caused: the key presented is
        // checked against the store once the handshake is over.
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, nullptr);
        curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
        m_pinUnset = true;
    }
    return true;
}

void HttpClient::afterTls(CURL* curl, int curlCode, qint64 bodySize)
{
    if (!m_https)
        return;
    if (curlCode == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        m_pinMismatch = true;
        m_checkedPin.clear();
        qWarning().noquote() << mismatchWarning(true);
        return;
    }
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    curl_off_t handshakeUs = 0;
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshakeUs);
    if (connects > 0) {
        // A new connection: what it was checked against, if its handshake ended.
        m_checkedPin.clear();
        m_checkedAt = m_host;
        if (handshakeUs > 0) {
            if (!m_pinUnset) {
                m_checkedPin = m_pinInUse;
                KeyPinStore::noteCheckedAt(pinKey(), m_checkedPin, m_host);
            } else {
                const QByteArray seen = KeyPinStore::pinOfPemCertificate(peerCertificatePem(curl));
                if (seen.isEmpty()) {
                    m_pinMismatch = true;
                    qWarning().noquote() << QStringLiteral("The HTTPS key of device %1 could not be read; the request "
                                                           "was refused.")
                                                .arg(deviceName());
                    return;
                }
                switch (KeyPinStore::acceptSeen(pinKey(), seen, m_host)) {
                case KeyPinStore::Pinned:
                case KeyPinStore::Kept:
                    m_checkedPin = seen;
                    break;
                case KeyPinStore::Renewed:
                    m_checkedPin = seen;
                    qInfo().noquote() << QStringLiteral("Device %1 presents a new HTTPS key after this program made it "
                                                        "renew its key; the new key is pinned.")
                                             .arg(deviceName());
                    break;
                case KeyPinStore::Mismatch:
                    m_pinMismatch = true;
                    qWarning().noquote() << mismatchWarning(false);
                    break;
                case KeyPinStore::StoreFailed:
                    m_pinStoreFailed = true;
                    break;
                }
            }
        }
    }
    if (!m_checkedPin.isEmpty()) {
        curl_off_t sent = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
        m_sentWhole = qint64(sent) >= bodySize;
    }
}

bool HttpClient::hasPin(const QByteArray& mac, const QByteArray& ip)
{
    const PinChoice choice = choosePin(mac, ip);
    if (choice.refused())
        return true;   // pinned keys were or may have been seen there: only HTTPS, and only checked
    KeyPinStore::Entry entry;
    return KeyPinStore::lookup(choice.key, &entry) && !entry.pin.isEmpty();
}

void HttpClient::warnDoubtful(const PinChoice& choice) const
{
    QStringList keys;
    for (const QByteArray& key : choice.doubtful)
        keys.append(QString::fromLatin1(key));
    qWarning().noquote() << QStringLiteral("The request to %1 was refused: its row names no MAC, and the pinned HTTPS "
                                           "keys of more than one device (%2) were last seen at that address, so "
                                           "which key the host there must show cannot be told. Nothing was sent.")
                                .arg(QString::fromLatin1(m_deviceIp), keys.join(QStringLiteral(", ")));
}

void HttpClient::warnUnsure(const PinChoice& choice) const
{
    const KeyPinStore::UnsureLine& unsure = choice.unsure;
    const QString key = unsure.key.isEmpty() ? QStringLiteral("no key that can be told")
                                             : QString::fromLatin1(unsure.key);
    QString why;
    switch (unsure.why) {
    case KeyPinStore::UnsureLine::DoesNotRead:
        why = unsure.key.isEmpty()
            ? QStringLiteral("cannot be read, and neither its key nor the address where that key was last seen can be "
                             "read from it")
            : QStringLiteral("cannot be read, and the address where the key it names (%1) was last seen cannot be "
                             "read from it either")
                  .arg(key);
        why += QStringLiteral(". Mend that line: its key, a tab, its pin, a tab, \"seen\", a tab and that address");
        break;
    case KeyPinStore::UnsureLine::KeyTwice:
        why = QStringLiteral("holds a key that has another line too (%1) and no address where that key was last "
                             "seen. Mend the lines of that key into one")
                  .arg(key);
        break;
    case KeyPinStore::UnsureLine::NoSeenAddress:
        why = QStringLiteral("does not say where the pinned key of %1 was last seen (an older copy wrote it "
                             "without its \"seen\" address). A checked HTTPS request to %1 by its MAC adds that "
                             "address, or mend the line by hand")
                  .arg(key);
        break;
    }
    qWarning().noquote() << QStringLiteral("The request to %1 was refused: its row names no MAC, so the host there is "
                                           "held to the pinned HTTPS key last seen at that address, and which key "
                                           "that is cannot be told: line %2 of the store of pinned HTTPS keys %3 %4. "
                                           "Nothing was sent.")
                                .arg(QString::fromLatin1(m_deviceIp))
                                .arg(unsure.line)
                                .arg(KeyPinStore::filePath(), why);
}

HttpClient::LoginCheck HttpClient::checkBeforeLogin(const QByteArray& mac, const QByteArray& ip, int port)
{
    HttpClient client;
    client.setHttps(true);
    client.setDeviceMac(mac);
    client.setDeviceIp(ip);
    // A login prepared after this program made the device renew its key is
    // where the renewal is taken up: the login that follows is a new session.
    client.m_takesUpRenewal = true;
    // Read here, on a worker: the store reads its file again when it changed
    // on disk, so a pin another running copy stored counts as well.
    const PinChoice choice = choosePin(client.m_deviceMac, ip);
    if (!choice.doubtful.isEmpty()) {
        client.warnDoubtful(choice);
        return LoginKeyMismatch;
    }
    if (choice.unsure.line) {
        // The store cannot say which key the host there must show.
        client.warnUnsure(choice);
        return LoginStoreUnusable;
    }
    KeyPinStore::Entry entry;
    if (!KeyPinStore::lookup(choice.key, &entry)) {
        // Whether this device has a pin is not known, and the wrapper's own
        // TLS would not check it: nothing goes out.
        if (entry.closed && client.heldToAnotherKey()) {
            qWarning().noquote() << client.heldClosedWarning(entry.line);
            return LoginStoreUnusable;
        }
        if (entry.closed) {
            qWarning().noquote() << QStringLiteral("The login to device %1 was refused: line %2 of %3, its pinned "
                                                   "HTTPS key, does not read.")
                                        .arg(client.deviceName())
                                        .arg(entry.line)
                                        .arg(KeyPinStore::filePath());
            return LoginStoreUnusable;
        }
        qWarning().noquote() << QStringLiteral("The login to device %1 was refused: the store of pinned HTTPS keys "
                                               "cannot be read.")
                                    .arg(client.deviceName());
        return LoginStoreUnusable;
    }
    if (entry.pin.isEmpty())
        return LoginUnpinned;
    // Without a session cookie the logout changes nothing on the device.
    client.postJson("https://" + ip + ':' + QByteArray::number(port) + "/API/Web/Logout");
    if (client.lastPinMismatch()) {
        qWarning().noquote() << QStringLiteral("The login to device %1 was refused: it did not present its pinned "
                                               "HTTPS key.")
                                    .arg(client.deviceName());
        return LoginKeyMismatch;
    }
    if (client.lastPinStoreFailed()) {
        qWarning().noquote() << QStringLiteral("The login to device %1 was refused: the store of pinned HTTPS keys "
                                               "cannot be used.")
                                    .arg(client.deviceName());
        return LoginStoreUnusable;
    }
    if (client.checkedPin().isEmpty()) {
        // No handshake came about: the device is away, or its port does not
        // speak HTTPS. Nothing says its key changed.
        qWarning().noquote() << QStringLiteral("The login to device %1 was refused: it did not answer over HTTPS.")
                                    .arg(client.deviceName());
        return LoginNoHttpsAnswer;
    }
    return LoginChecked;
}

bool HttpClient::answersAtAll(const QByteArray& mac, const QByteArray& ip, int port)
{
    HttpClient client;
    const bool https = hasPin(mac, ip);
    client.setHttps(https);
    client.setDeviceMac(mac);
    client.setDeviceIp(ip);
    // A look, no login: like every request but the look before a new login,
    // it takes up no renewal of the device's key.
    // Without a session cookie the logout changes nothing on the device.
    client.postJson((https ? "https://" : "http://") + ip + ':' + QByteArray::number(port) + "/API/Web/Logout");
    if (client.lastHttpStatus() > 0)
        return true;
    if (https)
        return false;
    // A device without a pin may speak HTTPS only: a TLS handshake at its
    // port, with nothing sent after it and no key taken, tells that it is
    // there (its key is pinned by a request that carries something).
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray url = "https://" + ip + ':' + QByteArray::number(port) + '/';
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(totalTimeoutMs()));
    const bool handshake = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    return handshake;
}

bool HttpClient::expectKeyRenewal() const
{
    if (!m_https || m_checkedPin.isEmpty())
        return false;
    return KeyPinStore::expectRenewal(pinKey(), m_checkedPin, m_checkedAt);
}

bool HttpClient::expectKeyRenewalOf(const QByteArray& mac, const QByteArray& ip)
{
    // A row without a MAC: the key last seen at the address it was sent to.
    const QByteArray key = pinKeyFor(mac, ip);
    if (key.isEmpty() || ip.isEmpty())
        return false;
    // A MAC that the lists hold at more than one address: which of them is
    // the device cannot be told, and none is opened.
    const QByteArray ownMac = macOfField(mac);
    if (!ownMac.isEmpty()) {
        const QStringList addresses = DeviceInfoMng::GetInstance()->addressesOfMac(QString::fromLatin1(ownMac));
        if (addresses.size() > 1) {
            qWarning().noquote() << QStringLiteral("Device %1 is listed at more than one address (%2); its pinned "
                                                   "HTTPS key is not opened for a renewal.")
                                        .arg(QString::fromLatin1(ownMac), addresses.join(QStringLiteral(", ")));
            return false;
        }
    }
    if (KeyPinStore::expectRenewalAt(key, ip))
        return true;
    KeyPinStore::Entry entry;
    if (KeyPinStore::lookup(key, &entry) && !entry.pin.isEmpty())
        qWarning().noquote() << QStringLiteral("The pinned HTTPS key of device %1 (%2) was last seen at %3, not at "
                                               "the address sent to; it is not opened for a renewal.")
                                    .arg(QString::fromLatin1(key), QString::fromLatin1(ip),
                                         entry.seenAt.isEmpty() ? QStringLiteral("no known address")
                                                                : QString::fromLatin1(entry.seenAt));
    return false;
}

bool HttpClient::heldToAnotherKey() const
{
    const QByteArray key = pinKey();
    return m_deviceMac.isEmpty() && !key.isEmpty() && key != canonicalMac(m_deviceIp);
}

QString HttpClient::heldClosedWarning(int line) const
{
    // Removing that line would open a first use for whatever host is there.
    return QStringLiteral("The request to %1 was refused: its row names no MAC, so the host there is held to the "
                          "pinned HTTPS key of device %2, last seen at that address, and line %3 of the store of "
                          "pinned HTTPS keys %4, that key's line, does not read. Nothing was sent. Mend that line.")
        .arg(QString::fromLatin1(m_deviceIp), QString::fromLatin1(pinKey()))
        .arg(line)
        .arg(KeyPinStore::filePath());
}

QString HttpClient::mismatchWarning(bool inHandshake) const
{
    if (heldToAnotherKey()) {
        // The host may be any host: removing that device's line would open a
        // first use for it under the address.
        return QStringLiteral("The request to %1 was refused: its row names no MAC, and a host answered at %1, where "
                              "the pinned HTTPS key of device %2 was last seen, with another key. %3, and the pin of "
                              "%2 stays as it is: it holds that address against every row that names no MAC.")
            .arg(QString::fromLatin1(m_deviceIp), QString::fromLatin1(pinKey()),
                 inHandshake ? QStringLiteral("Nothing was sent")
                             : QStringLiteral("Nothing more goes to it (the look without a secret went out)"));
    }
    KeyPinStore::Entry entry;
    if (m_deviceMac.isEmpty() && KeyPinStore::lookup(pinKey(), &entry) && entry.pin.isEmpty()) {
        // A first use keyed by the address met a key pinned there meanwhile
        // (by another worker or running copy).
        return QStringLiteral("The request to %1 was refused: its row names no MAC, and the pinned HTTPS key of "
                              "another device was last seen at that address meanwhile, so nothing is pinned under "
                              "it.")
            .arg(QString::fromLatin1(m_deviceIp));
    }
    return QStringLiteral("The HTTPS key of device %1 differs from the key pinned for it; the request was refused. "
                          "%2")
        .arg(deviceName(), forgetHint());
}

QString HttpClient::forgetHint() const
{
    KeyPinStore::Entry entry;
    KeyPinStore::lookup(pinKey(), &entry);
    // A device reset by hand (its button) comes back with a new key that this
    // program did not expect, and so does one that renewed its key and came
    // back at another address than the one where its key was last seen: the
    // user who knows that removes its one line.
    QString where;
    if (entry.renewalExpected && entry.seenAt != m_host)
        where = QStringLiteral("A renewal of its key is expected only at %1, where its pinned key was last seen, not "
                               "at %2. ")
                    .arg(QString::fromLatin1(entry.seenAt.isEmpty() ? QByteArray("no known address") : entry.seenAt),
                         QString::fromLatin1(m_host));
    return where
        + QStringLiteral("If the device was reset by hand, or renewed its key and came back at another address, "
                         "close the program and remove its line (line %1, the one that starts with %2) from %3: the "
                         "next connection pins the key it presents.")
              .arg(entry.line)
              .arg(QString::fromLatin1(canonicalMac(pinKey())), KeyPinStore::filePath());
}

bool HttpClient::perform(CURL* curl, const UrlParts& parts, qint64 bodySize)
{
    const QByteArray url = QByteArray(m_https ? "https://" : "http://") + parts.host + parts.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Devices are on the installer's own network: no proxy from the
    // environment ever sees a cookie or token.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::appendReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::appendReceived);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &m_headers);
    const long port = m_hasPortOverride ? long(m_portOverride) : parts.port.toLong();
    curl_easy_setopt(curl, CURLOPT_PORT, port);
    // The address the handshake is made with: where a key is seen.
    m_host = parts.host;
    if (!prepareTls(curl)) {
        // Refused before anything was sent.
        m_lastCurlCode = int(CURLE_SSL_PINNEDPUBKEYNOTMATCH);
        m_lastHttpStatus = 0;
        return false;
    }

    const CURLcode code = curl_easy_perform(curl);
    m_lastCurlCode = int(code);
    long status = 0;
    if (code == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    afterTls(curl, int(code), bodySize);
    // A reply over a connection whose key the store refused does not count.
    if (m_pinMismatch || m_pinStoreFailed)
        status = 0;
    m_lastHttpStatus = int(status);
    if (m_body.overflow || m_headers.overflow) {
        // Nothing of a reply cut short is handed on.
        m_body.bytes.clear();
        m_lastHttpStatus = 0;
        reportTooLarge();
        return false;
    }
    return code == CURLE_OK && !m_pinMismatch && !m_pinStoreFailed;
}

bool HttpClient::postJson(const QByteArray& request)
{
    const UrlParts parts = splitUrl(request, m_https);
    startReply(m_replyLimit);
    if (parts.host.isEmpty()) {
        m_lastResponse.clear();
        return false;
    }
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl) {
        qCWarning(lcHttp) << "libcurl could not start a transfer";
        return false;
    }
    HeaderList headers;
    headers.add("Accept: */*");
    headers.add(kUserAgent);
    headers.add("Host: " + parts.host);
    headers.add("Content-Length: " + QByteArray::number(parts.body.size()));
    headers.add("Connection: Keep-Alive");
    headers.add("Cache-Control: no-cache");
    headers.add("Content-Type: application/json");
    headers.add("X-Requested-With: XMLHttpRequest");
    // libcurl drops "Name:" lines without a value; "Name;" sends them empty.
    headers.add(m_csrfToken.isEmpty() ? QByteArray("X-csrftoken;") : "X-csrftoken: " + m_csrfToken);
    headers.add(m_cookie.isEmpty() ? QByteArray("Cookie;") : "Cookie: " + m_cookie);
    headers.add("Expect:");   // no "100-continue" round trip

    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, long(gConnectTimeoutMs.load()));
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(gTotalTimeoutMs.load()));
    curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, parts.body.constData());
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, long(parts.body.size()));
    perform(m_curl, parts, parts.body.size());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, nullptr);

    if (m_lastCurlCode == CURLE_OPERATION_TIMEDOUT)
        m_body.bytes = "Connection timed out";
    m_lastResponse = m_body.bytes;
    // Only API replies are read here: a parameter export's may be far larger.
    if (m_lastHttpStatus == 200 && m_replyLimit <= kApiReplyLimit && !readsAsJsonObject(m_lastResponse))
        tUnreadableSinceMark = true;
    return m_lastHttpStatus == 200;
}

void HttpClient::markReplies()
{
    tUnreadableSinceMark = false;
}

bool HttpClient::unreadableSinceMark()
{
    return tUnreadableSinceMark;
}

bool HttpClient::uploadFile(const QByteArray& address, const QByteArray& token, const QByteArray& data,
                            int length, int speedFactor)
{
    const UrlParts parts = splitUrl(address, m_https);
    startReply(kUploadReplyLimit);
    // Never read past the bytes held: a shorter buffer fails the upload.
    if (parts.host.isEmpty() || length < 0 || length > data.size())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl) {
        qCWarning(lcHttp) << "libcurl could not start a transfer";
        return false;
    }
    const int toSend = length;
    HeaderList headers;
    headers.add("Accept: application/json,text/plain,*/*");
    headers.add(kUserAgent);
    headers.add("Host: " + parts.host);
    headers.add("Content-Length: " + QByteArray::number(toSend));
    headers.add(QByteArray("Referer: ") + (m_https ? "https://" : "http://") + parts.host + "/");
    headers.add("Connection: Keep-Alive");
    headers.add("Cache-Control: no-cache");
    headers.add("Content-Type: application/x-www-form-urlencoded");
    headers.add(m_csrfToken.isEmpty() ? QByteArray("X-csrftoken;") : "X-csrftoken: " + m_csrfToken);
    headers.add(m_cookie.isEmpty() ? QByteArray("Cookie;") : "Cookie: " + m_cookie);
    headers.add(token.isEmpty() ? QByteArray("X-Upgrade-Token;") : "X-Upgrade-Token: " + token);

    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(toSend));
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(qMax(1, speedFactor)) * 524288);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &xferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(gUploadConnectTimeoutMs.load()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(gUploadTotalTimeoutMs.load()));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.constData());
    // A transfer that broke off (also after the status line) leaves the
    // status at 0: it never counts as uploaded.
    const bool transferred = perform(curl, parts, toSend);
    curl_easy_cleanup(curl);
    m_lastResponse = m_body.bytes;
    if (m_lastCurlCode == CURLE_OPERATION_TIMEDOUT)
        return false;
    if (m_lastCurlCode != CURLE_OK)
        qCDebug(lcHttp) << "upload failed:" << curl_easy_strerror(CURLcode(m_lastCurlCode));
    return transferred && m_lastHttpStatus == 200;
}

int HttpClient::onUploadProgress(void* clientPointer, double, double, double ulTotal, double ulNow)
{
    auto* client = static_cast<HttpClient*>(clientPointer);
    if (!client || !client->m_progressReceiver)
        return 0;
    if (!(ulTotal > 0))
        return 0;
    const double ratio = ulNow / ulTotal * 100.0;
    if (!(ratio >= 0.0 && ratio <= 100.0))
        return 0;
    const int percent = int(ratio);
    // The receiver is the device of the upload: it stays alive until it has
    // handled the event.
    auto* device = qobject_cast<DeviceInfo*>(client->m_progressReceiver);
    if (!device)
        return 0;
    const int type = client->m_autoMode ? AutoUpgradeResult : UpgradeResult;
    DeviceInfo::postToDevice(device, new QUpgradeEvent(type, UpgradeProgress, reinterpret_cast<void*>(intptr_t(percent))));
    return 0;
}
