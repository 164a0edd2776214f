#pragma once

// A scripted TCP server on loopback, driven by the Qt event loop of the test thread: it reads each
// request up to the end of its body and then answers with fixed bytes, or never answers, and can
// close the connection afterwards. It makes the broken servers that an HTTP library will not.

#include <QTcpServer>
#include <QTcpSocket>
#include <string>
#include <vector>

namespace quorvane::testing {

class RawTestServer {
public:
    struct Script {
        bool answer = true;        // false: read the request and stay silent
        std::string responseBytes; // written verbatim once the request is complete
        bool closeAfterAnswer = true;
        // When set, the answer is written one byte per interval instead of at once.
        int trickleIntervalMs = 0;
    };

    // On 127.0.0.1, or on another loopback address such as QHostAddress::LocalHostIPv6.
    explicit RawTestServer(Script script, const QHostAddress& address = QHostAddress::LocalHost);
    ~RawTestServer();

    std::string baseUrl() const; // "http://127.0.0.1:PORT/" or "http://[::1]:PORT/"
    int connectionsAccepted() const { return m_accepted; }
    // Connections that the client has not closed (as far as the event loop has seen).
    int connectionsOpen() const;
    const std::vector<std::string>& requests() const { return m_requests; }

private:
    void onConnection();

    Script m_script;
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_sockets;
    std::vector<std::string> m_requests;
    int m_accepted = 0;
};

} // namespace quorvane::testing
