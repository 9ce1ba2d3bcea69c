#include "httpRequest.h"

#include <memory>

#include "FirmwareBuffer.h"
#include "HttpClient.h"
#include "JsonUtil.h"

namespace {

bool readsAsJsonObject(const QByteArray& reply, Json::Value* value)
{
    return parseJson(reply.toStdString(), value) && value->isObject();
}

} // namespace

bool httpRequest::uploadAccepted(const QByteArray& reply)
{
    Json::Value value;
    return readsAsJsonObject(reply, &value) && jsonString(value, "result") == "success";
}

httpRequest::httpRequest(QObject* receiver)
    : m_client(new HttpClient)
    , m_receiver(receiver)
{
}

httpRequest::~httpRequest()
{
    delete m_client;
}

void httpRequest::setSession(const QByteArray& cookie, const QByteArray& csrfToken, const QByteArray& ip,
                             const QByteArray& mac, bool https, int port)
{
    m_client->setCookie(cookie);
    m_client->setCsrfToken(csrfToken);
    m_client->setDeviceIp(ip);
    m_client->setDeviceMac(mac);
    m_client->setHttps(https);
    m_client->setPortOverride(port);
}

void httpRequest::setUploadTask(const QByteArray& address, const QByteArray& token, const QString& filePath,
                                int fileSize, int speedFactor)
{
    m_address = address;
    m_token = token;
    m_filePath = filePath;
    m_fileSize = fileSize;
    m_speedFactor = speedFactor;
}

void httpRequest::run()
{
    bool ok = false;
    {
        // A file that shrank since the job measured it fails here: the
        // transfer never reads past the bytes held.
        const std::shared_ptr<const QByteArray> bytes = FirmwareBuffer::acquire(m_filePath);
        if (bytes && m_fileSize >= 0 && bytes->size() >= m_fileSize) {
            m_client->setProgressReceiver(m_receiver);
            m_client->setAutoMode(m_autoMode);
            const bool answered = m_client->uploadFile(m_address, m_token, *bytes, m_fileSize, m_speedFactor);
            ok = answered && uploadAccepted(m_client->lastResponse());
            Json::Value reply;
            m_replyUnreadable = answered && !readsAsJsonObject(m_client->lastResponse(), &reply);
            // Once the whole firmware has gone out the device may install it
            // and come back with a new key, whatever its reply said: settled
            // before the result is reported.
            if (m_client->lastRequestSentWhole())
                m_client->expectKeyRenewal();
        }
    }
    // The result signal goes out on the thread this object belongs to (the
    // device's), not from here: the call object is built in invokeMethod and
    // run there, so the receiver's queued connection starts on its own thread.
    const bool autoMode = m_autoMode;
    QMetaObject::invokeMethod(
        this,
        [this, autoMode, ok] {
            if (autoMode)
                emit taskAutoFinished(ok);
            else
                emit taskFinished(ok);
        },
        Qt::QueuedConnection);
}
