/*
 * Collects the bytes of each connection until a whole request is there, records it, and then plays
 * the script's answer, at once or byte by byte. Everything runs in Qt signal handlers without
 * locks, so nothing is accepted or answered unless the event loop runs.
 */
#include "raw_test_server.h"

#include <QHostAddress>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace quorvane::testing {

RawTestServer::RawTestServer(Script script, const QHostAddress& address) : m_script(std::move(script)) {
    if (!m_server.listen(address, 0))
        throw std::runtime_error("raw test server could not listen on loopback");
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { onConnection(); });
}

RawTestServer::~RawTestServer() {
    for (QTcpSocket* s : m_sockets)
        s->abort();
    m_server.close();
    for (QTcpSocket* s : m_sockets)
        delete s;
}

std::string RawTestServer::baseUrl() const {
    QString host = m_server.serverAddress().toString();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return "http://" + host.toStdString() + ":" + std::to_string(m_server.serverPort()) + "/";
}

int RawTestServer::connectionsOpen() const {
    int open = 0;
    for (const QTcpSocket* s : m_sockets)
        open += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

void RawTestServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Qt makes the socket a child of the server; without a parent it belongs to m_sockets
        // alone and is deleted once, by the destructor.
        socket->setParent(nullptr);
        m_sockets.push_back(socket);
        ++m_accepted;
        // Shared with the handler below, so a request split over several reads adds up here.
        auto buffer = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll().toStdString());
            const auto headerEnd = buffer->find("\r\n\r\n");
            if (headerEnd == std::string::npos)
                return;
            size_t contentLength = 0;
            for (const char* name : {"Content-Length:", "content-length:"}) {
                // Both spellings are 15 characters long, and stoul skips the space before the
                // number. Matches in the body are ignored.
                if (auto at = buffer->find(name); at != std::string::npos && at < headerEnd)
                    contentLength = std::stoul(buffer->substr(at + 15));
            }
            // With the blank line found at offset 60 and a length of 5, the request is complete at
            // 60 + 4 + 5 = 69 bytes.
            if (buffer->size() < headerEnd + 4 + contentLength)
                return;
            m_requests.push_back(*buffer);
            buffer->clear();
            // A silent script still records the request and leaves the connection open, whatever
            // closeAfterAnswer says.
            if (!m_script.answer)
                return;
            if (m_script.trickleIntervalMs > 0) {
                // One byte per tick; the timer dies with the socket, so the loop is bounded by it.
                auto* timer = new QTimer(socket);
                auto next = std::make_shared<std::size_t>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, next] {
                    // The end is noticed one tick after the last byte: a 3-byte answer closes on
                    // the fourth tick.
                    if (*next >= m_script.responseBytes.size()) {
                        timer->stop();
                        if (m_script.closeAfterAnswer)
                            socket->disconnectFromHost();
                        return;
                    }
                    socket->write(m_script.responseBytes.data() + (*next)++, 1);
                });
                timer->start(m_script.trickleIntervalMs);
                return;
            }
            socket->write(m_script.responseBytes.data(), static_cast<qint64>(m_script.responseBytes.size()));
            socket->flush();
            // disconnectFromHost() lets pending writes finish first, whereas abort() would drop
            // them.
            if (m_script.closeAfterAnswer)
                socket->disconnectFromHost();
        });
    }
}

} // namespace quorvane::testing
