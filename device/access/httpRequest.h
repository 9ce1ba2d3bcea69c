#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QByteArray>
#include <QString>
#include <QThread>

class HttpClient;

// The firmware upload of one device on the HTTP road, on a thread of its own
// (the transfer can take minutes). run() takes the file's bytes (shared with
// the other uploads of the same file), sends them in one POST with the
// upgrade token through its own pinned HttpClient, posts the percentage to
// the progress receiver as QUpgradeEvents while the bytes go out, and has
// taskFinished (one-by-one upgrade) or taskAutoFinished (automatic upgrade)
// emitted with the outcome: true only when the device took the whole file and
// answered "success". The signal is emitted on the thread this object belongs
// to (the device's), once run() has queued it there; an object deleted before
// then emits nothing.
//
// The job fills every member before start() and touches none afterwards; the
// receiving slot waits for run() to return and deletes the object. It is
// never terminated while it sends.
class httpRequest : public QThread
{
    Q_OBJECT
public:
    // receiver: the DeviceInfo that gets the progress events.
    explicit httpRequest(QObject* receiver);
    ~httpRequest() override;

    // The session values of the upload request; mac keys the pinned public key.
    void setSession(const QByteArray& cookie, const QByteArray& csrfToken, const QByteArray& ip,
                    const QByteArray& mac, bool https, int port);
    // The upload address (request text with the upload path), the upgrade
    // token, the firmware path, the size the job measured and the send-rate
    // limit in units of 512 KiB per second.
    void setUploadTask(const QByteArray& address, const QByteArray& token, const QString& filePath,
                       int fileSize, int speedFactor);
    void setAutoMode(bool autoMode) { m_autoMode = autoMode; }

    // The device answers an accepted upload with "result" "success"; anything
    // else (an error object, a reply that is no JSON) means it did not take it.
    static bool uploadAccepted(const QByteArray& reply);
    // Whether the device answered the upload (HTTP 200) with a reply that
    // is no JSON object. Read once run() has returned.
    bool replyUnreadable() const { return m_replyUnreadable; }

signals:
    void taskFinished(bool flag);
    void taskAutoFinished(bool flag);

protected:
    void run() override;

private:
    HttpClient* m_client;
    QObject* m_receiver;
    QByteArray m_address;
    QByteArray m_token;
    QString m_filePath;
    int m_fileSize = 0;
    int m_speedFactor = 16;
    bool m_autoMode = false;
    bool m_replyUnreadable = false;
};

#endif // HTTPREQUEST_H
