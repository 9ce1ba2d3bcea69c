#ifndef CAPTURESERVER_H
#define CAPTURESERVER_H

// A loopback HTTP server for the HTTP client's tests: it records each request
// and answers it with a fixed status, extra header lines and body, then
// closes the connection. It serves from the thread that created it.

#include <atomic>
#include <functional>
#include <thread>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include "HttpClient.h"

namespace testsupport {

class CaptureServer : public QObject
{
public:
    CaptureServer()
    {
        // Another 127.x address than the fleets of other tests use.
        QRandomGenerator* random = QRandomGenerator::global();
        for (int attempt = 0; attempt < 20 && !m_server.isListening(); ++attempt) {
            const QString host = QStringLiteral("127.%1.%2.%3")
                                     .arg(200 + random->bounded(50))
                                     .arg(random->bounded(250))
                                     .arg(1 + random->bounded(250));
            m_server.listen(QHostAddress(host), 0);
        }
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            ++connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_pending += socket->readAll();
                const int end = m_pending.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = m_pending.left(end);
                int length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                }
                if (m_pending.size() < end + 4 + length)
                    return;
                requests.append(m_pending.left(end + 4 + length));
                m_pending.clear();
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"
                              + extraHeaders + "Connection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
    }
    QString host() const { return m_server.serverAddress().toString(); }
    int port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }

    QByteArray status = "200 OK";
    QByteArray extraHeaders;
    QByteArray body = "{\"result\":\"success\"}";
    QList<QByteArray> requests;
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_pending;
};

// Runs call on a worker thread while this thread's event loop serves (at
// most 30 s); its result.
inline bool runWhileServing(const std::function<bool()>& call)
{
    std::atomic<bool> finished{false};
    bool result = false;
    std::thread worker([&] {
        result = call();
        finished.store(true);
    });
    QElapsedTimer timer;
    timer.start();
    while (!finished.load() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return result;
}

inline bool postOnThread(HttpClient& client, const QByteArray& request)
{
    return runWhileServing([&] { return client.postJson(request); });
}

} // namespace testsupport

#endif // CAPTURESERVER_H
