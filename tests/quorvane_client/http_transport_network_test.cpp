// The transport against real peers on loopback: connections kept and closed, forward proxies from
// the environment, TLS servers with certificates from a CA made by the test, IPv6.

#include "http_test_server.h"
#include "quorvane_client/call_canceller.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/http_transport.h"
#include "quorvane_client/http_transport_testing.h"
#include "quorvane_client/wait.h"
#include "raw_test_server.h"
#include "test_certificates.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvane::client {
namespace {

using namespace std::chrono_literals;
using namespace quorvane::testing; // the test servers
using Clock = std::chrono::steady_clock;

// Passed to waitForTask for a call made here. It is far above the transport time-outs of 2 s and 5
// s used in these tests, so a time-out inside the transport shows up as its own exception before
// this limit is reached.
constexpr auto kTestLimit = 15s; // a test that waits longer than this has hung

// Sends the two-byte body "{}" without an authorization value and blocks until the answer is
// there. A failure inside the coroutine comes out of this function as an exception.
HttpResponse post(HttpTransport& transport, const std::string& url) {
    return waitForTask(transport.post(QUrl(QString::fromStdString(url)), "{}", {}), kTestLimit);
}

// The exception's text, or "ok".
std::string outcome(HttpTransport& transport, const std::string& url) {
    // Turning the exception into text lets a test compare one string for success and failure
    // alike, and a failed comparison then prints the reason.
    try {
        post(transport, url);
        return "ok";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Runs the event loop until `done` holds or `limit` passes; whether it held.
template <typename F> bool spinUntil(F done, std::chrono::milliseconds limit = 5s) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true during the last round of
    // events counts even when the limit has passed.
    return done();
}

// Content-Length tells the client where the answer ends, so it need not wait for the connection to
// close and can use the connection again.
const std::string kKeptAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

TEST(HttpTransportConnections, SequentialCallsShareOneConnection) {
    // The script's values are: send an answer, these bytes, and whether to close afterwards. Here
    // the connection stays open.
    RawTestServer server({true, kKeptAnswer, false});
    // The first limit is for connecting, the second for waiting on the answer.
    HttpTransport transport({2000ms, 2000ms});
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(post(transport, server.baseUrl() + "insights").body.view(), "{}") << "call " << i;
    EXPECT_EQ(server.requests().size(), 20u);
    // All 20 requests must have come over the first connection; a transport that opened one per
    // call would make this 20.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST(HttpTransportConnections, AnAbandonedCallClosesItsConnection) {
    // Cancelled through its canceller, or its transport dropped: either way the call ends at once
    // and the server sees its connection closed, so nothing keeps reading an answer nobody wants.
    for (const bool dropTransport : {false, true}) {
        SCOPED_TRACE(dropTransport ? "transport dropped" : "cancelled");
        // The server reads the request but never answers, so the call is still waiting when it is
        // abandoned.
        RawTestServer server({false, "", false});
        // Five seconds for both limits leave time for the request to arrive and be dropped, so the
        // call ends by being abandoned and not by a time-out. It is held by pointer so that one
        // round can destroy it in the middle of the call.
        auto transport = std::make_unique<HttpTransport>(ClientTimeouts{5s, 5s});
        auto canceller = std::make_unique<CallCanceller>();
        // The lambda limits the canceller's scope to the start of the call. A QCoro task runs at
        // once up to its first suspension, so the call begins inside the scope, and the scope is
        // gone before cancel() is used. The call must therefore have tied itself to the canceller
        // when it began.
        QCoro::Task<HttpResponse> call = [&] {
            auto scope = canceller->scope();
            return transport->post(QUrl(QString::fromStdString(server.baseUrl() + "insights")), "{}", {});
        }();
        // Waiting for the request proves that a connection exists. Abandoning the call earlier
        // could end it before it had connected, and the check for a closed connection would then
        // prove nothing.
        ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
        ASSERT_EQ(server.connectionsOpen(), 1);
        if (dropTransport)
            transport.reset();
        else
            canceller->cancel();
        // The task outlives the transport in one of the two rounds, so awaiting it must still give
        // a clean exception of the same type as a cancelled call.
        EXPECT_THROW(waitForTask(std::move(call), kTestLimit), CallAbortedException);
        // The server learns of the closing through the event loop, so the count may drop a little
        // after the call has ended.
        EXPECT_TRUE(spinUntil([&] { return server.connectionsOpen() == 0; })) << "the connection stayed open";
    }
}

TEST(HttpTransportConnections, AKeptConnectionThatTheServerClosedIsNotAFailure) {
    // The server closes after every answer without saying so: the next call opens a new connection.
    RawTestServer server({true, kKeptAnswer, true});
    HttpTransport transport({2000ms, 2000ms});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome(transport, server.baseUrl() + "insights"), "ok") << "call " << i;
        // Gives the closing time to finish on the server's side before the next call, so that call
        // meets a connection that is already gone. The result is not checked, because the wait
        // only sets up the next round.
        spinUntil([&] { return server.connectionsOpen() == 0; }, 1s);
    }
}

TEST(HttpTransportConnections, IPv6LoopbackHostsWork) {
    RawTestServer server({true, kKeptAnswer, false}, QHostAddress::LocalHostIPv6);
    // The address must stand in brackets, or its colons could not be told from the one before the
    // port. This also confirms that the call below really uses IPv6.
    ASSERT_EQ(server.baseUrl().rfind("http://[::1]:", 0), 0u);
    HttpTransport transport({2000ms, 2000ms});
    EXPECT_EQ(outcome(transport, server.baseUrl() + "insights"), "ok");
}

// Sets environment variables for its lifetime and removes them afterwards.
class Environment {
public:
    // Clears seven proxy variables before setting its own, so a proxy configured on the machine
    // that runs the tests does not change which route a call takes. The environment belongs to the
    // whole process, so an object of this class affects every transport in it.
    Environment(std::initializer_list<std::pair<const char*, std::string>> variables) {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "NO_PROXY"})
            qunsetenv(name);
        for (const auto& [name, value] : variables) {
            qputenv(name, QByteArray::fromStdString(value));
            // Keeps the pointer and not a copy, so a name must live as long as this object. The
            // callers pass string literals.
            m_names.push_back(name);
        }
    }
    ~Environment() {
        for (const char* name : m_names)
            qunsetenv(name);
    }

private:
    std::vector<const char*> m_names;
};

// A forward proxy on loopback, on the test's event loop: a request in absolute form is passed on to
// its server, CONNECT opens a tunnel. It keeps each request line it was sent, and can demand a
// password ("user:password") first.
class TestProxy {
public:
    // Empty credentials mean that no password is asked for. Port 0 lets the system pick a free
    // port, which url() reads back from the server.
    explicit TestProxy(std::string credentials = {}) : m_credentials(std::move(credentials)) {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("test proxy could not listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* client = m_server.nextPendingConnection())
                serve(client);
        });
    }
    std::string url(const std::string& userInfo = {}) const {
        return "http://" + (userInfo.empty() ? "" : userInfo + "@") + "127.0.0.1:" +
               std::to_string(m_server.serverPort());
    }
    const std::vector<std::string>& requestLines() const { return m_lines; }

private:
    // Handles one connection in two stages. First it gathers bytes until the request head is
    // complete and decides what to do with it; then it connects to the target and copies bytes
    // both ways without looking at them. That is why a tunnel adds only its CONNECT line to
    // m_lines: the request inside is encrypted and merely passes through.
    void serve(QTcpSocket* client) {
        // Shared with the handler below, which runs after serve() has returned and may need
        // several reads to complete the head.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The head is read once per connection. Without this, later bytes would be appended
            // and handled as a request again, and they would be taken away from the relay set up
            // further down.
            QObject::disconnect(client, &QTcpSocket::readyRead, client, nullptr);
            const QByteArray requestLine = head->left(head->indexOf("\r\n"));
            m_lines.push_back(requestLine.toStdString());
            // Basic authentication sends the credentials in base64: "user:pass" becomes
            // "dXNlcjpwYXNz".
            const QByteArray expected =
                "Proxy-Authorization: Basic " + QByteArray::fromStdString(m_credentials).toBase64();
            if (!m_credentials.empty() && !head->left(end).contains(expected)) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                              "realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Unlike abort(), this sends the bytes still waiting to be written before it
                // closes, so the client gets the whole 407 answer.
                client->disconnectFromHost();
                return;
            }
            // A request line has a method, a target and a version. Anything else cannot be passed
            // on, and the connection is dropped.
            const QList<QByteArray> parts = requestLine.split(' ');
            if (parts.size() != 3) {
                client->abort();
                return;
            }
            const bool tunnel = parts[0] == "CONNECT";
            const QUrl target(QString::fromLatin1(tunnel ? "http://" + parts[1] : parts[1]));
            QByteArray forward;
            if (!tunnel) {
                // The request in origin form, without the proxy's own header.
                QByteArray rest = head->mid(head->indexOf("\r\n"));
                // The match starts at the line break before the header, and the search for its end
                // starts two bytes later to skip that break. In "\r\nHost:
                // a\r\nProxy-Authorization: x\r\n\r\n{}" the match is at 9 and the next break at
                // 33, so 24 bytes go and "\r\nHost: a\r\n\r\n{}" stays, with the blank line
                // intact.
                const qsizetype auth = rest.indexOf("\r\nProxy-Authorization:");
                if (auth >= 0)
                    rest.remove(auth, rest.indexOf("\r\n", auth + 2) - auth);
                forward = parts[0] + " " + target.path(QUrl::FullyEncoded).toLatin1() + " " + parts[2] + rest;
            }
            // The client socket owns this one, so both are deleted together when the client
            // disconnects.
            auto* upstream = new QTcpSocket(client);
            // Nothing is relayed before the target is reached. In a tunnel the 200 answer has to
            // be the first thing the client reads, since the TLS handshake starts only after it.
            QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forward] {
                if (tunnel)
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                else
                    upstream->write(forward);
                QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
                // Passes the server's closing on to the client, which would otherwise hold a
                // connection with nothing behind it.
                QObject::connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            });
            upstream->connectToHost(target.host(), static_cast<quint16>(target.port()));
        });
    }

    std::string m_credentials;
    QTcpServer m_server;
    std::vector<std::string> m_lines;
};

// An HTTPS server on loopback (cpp-httplib, keep-alive) with one of the test certificates.
class TlsTestServer {
public:
    TlsTestServer(const TestCertificates& certificates, const std::string& name)
        : m_server(certificates.certFile(name).c_str(), certificates.keyFile(name).c_str()) {
        // Answers a POST to any path with the same body, so the tests can tell that an answer came
        // from here.
        m_server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json; charset=utf-8");
        });
        // Binding happens before the thread starts, so the port is known and fixed by the time
        // url() can be called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The constructor returns only when the server is running. This way the first call finds
        // it ready, and the stop() in the destructor meets a server that is already listening.
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~TlsTestServer() {
        // stop() makes listen_after_bind() return. Without it the join would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(m_port) + "/insights";
    }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
};

TEST(HttpTransportProxy, CallsGoThroughTheProxyTheEnvironmentNames) {
    const TestCertificates certificates;
    TlsTestServer tls(certificates, "server");
    HttpTestServer plain;
    struct Case {
        const char* name;
        const char* variable; // set to the proxy's address
        bool secure;
        const char* requestLine; // what the proxy must see first; empty: the proxy is not used
    };
    // The port is chosen at run time, so the expected request lines stop just before it and are
    // compared as prefixes.
    const std::vector<Case> cases = {
        {"plain http as a normal request", "http_proxy", false, "POST http://127.0.0.1:"},
        {"https through a tunnel", "https_proxy", true, "CONNECT 127.0.0.1:"},
        {"https through a tunnel", "HTTPS_PROXY", true, "CONNECT 127.0.0.1:"},
        {"all_proxy for plain http", "all_proxy", false, "POST http://127.0.0.1:"},
        {"https_proxy is not for plain http", "https_proxy", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.variable + ")");
        TestProxy proxy;
        // Declared after the proxy whose address it holds and before the transport, so the
        // variables are in place when the transport is made and are removed before the proxy goes
        // away.
        Environment environment{{c.variable, proxy.url()}};
        HttpTransport transport({2000ms, 2000ms});
        // The TLS server's certificate comes from the test's own CA, which the system does not
        // trust. Without this the tunnel would open but the handshake inside it would fail.
        trustOnlyTestCa(transport, certificates.caFile());
        EXPECT_EQ(outcome(transport, c.secure ? tls.url("127.0.0.1") : plain.baseUrl() + "insights"), "ok");
        if (*c.requestLine == '\0') {
            EXPECT_TRUE(proxy.requestLines().empty());
        } else {
            // Stops the test if the count is wrong, since the next line reads the first element.
            ASSERT_EQ(proxy.requestLines().size(), 1u);
            EXPECT_EQ(proxy.requestLines()[0].rfind(c.requestLine, 0), 0u) << proxy.requestLines()[0];
        }
    }
}

TEST(HttpTransportProxy, NoProxyNamesHostsThatAreReachedDirectly) {
    HttpTestServer server;
    TestProxy proxy;
    Environment environment{{"http_proxy", proxy.url()}, {"no_proxy", "localhost,127.0.0.1"}};
    HttpTransport transport({2000ms, 2000ms});
    EXPECT_EQ(outcome(transport, server.baseUrl() + "insights"), "ok");
    EXPECT_TRUE(proxy.requestLines().empty());
    // Together with the empty list above this shows that the request took the direct route and was
    // not lost.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpTransportProxy, AProxyThatWantsAPasswordSaysSo) {
    const TestCertificates certificates;
    TlsTestServer tls(certificates, "server");
    HttpTestServer plain;
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        TestProxy proxy("quorvane:s3cret");
        // Both variables are set, so the same steps cover both rounds. With http the 407 answers
        // the request itself, with https it answers the CONNECT, and both must lead to the same
        // exception.
        Environment environment{{"http_proxy", proxy.url()}, {"https_proxy", proxy.url()}};
        HttpTransport transport({2000ms, 2000ms});
        trustOnlyTestCa(transport, certificates.caFile());
        const std::string url = secure ? tls.url("127.0.0.1") : plain.baseUrl() + "insights";
        try {
            post(transport, url);
            ADD_FAILURE() << "no exception";
        } catch (const ConnectionException& e) {
            EXPECT_NE(std::string(e.what()).find("asks for a user name and password"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
        }
        // With the credentials in the proxy's address, the call goes through.
        Environment withPassword{{"http_proxy", proxy.url("quorvane:s3cret")},
                                 {"https_proxy", proxy.url("quorvane:s3cret")}};
        // The transport is older than the variables just set, so this succeeds only if it looks at
        // the environment again after its construction. It also shows that the refused call left
        // it usable.
        EXPECT_EQ(outcome(transport, url), "ok");
    }
}

TEST(HttpTransportTls, CertificatesAreCheckedAgainstTheTrustedCaAndTheName) {
    const TestCertificates certificates;
    struct Case {
        const char* certificate;
        const char* host;
        std::string expected; // "ok", or a part of the ConnectionException's text
    };
    // The first two rows use one certificate for both a name and an address. Each of the others
    // has a single defect, so the text must name exactly that one.
    const std::vector<Case> cases = {
        {"server", "localhost", "ok"},
        {"server", "127.0.0.1", "ok"},
        {"rogue", "localhost", " is not signed by an authority this system trusts"},
        {"elsewhere", "localhost", " is not valid for the name \"localhost\""},
        {"expired", "localhost", " has expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " as " + c.host);
        TlsTestServer server(certificates, c.certificate);
        HttpTransport transport({2000ms, 2000ms});
        trustOnlyTestCa(transport, certificates.caFile());
        try {
            const HttpResponse response = post(transport, server.url(c.host));
            // Reached only when the call succeeded, so a row that expects a refusal fails here.
            EXPECT_EQ("ok", c.expected);
            EXPECT_EQ(response.body.view(), R"({"ok":true})");
        } catch (const ConnectionException& e) {
            // A rejected certificate has no kind of its own; the text alone tells the reasons
            // apart, which is why it is checked in two parts.
            EXPECT_EQ(e.kind(), ConnectionException::Kind::Other);
            EXPECT_NE(std::string(e.what()).find("The certificate of " + std::string(c.host) + ":"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(HttpTransportTls, TheSystemStoreDoesNotTrustATestCa) {
    const TestCertificates certificates;
    TlsTestServer server(certificates, "server");
    HttpTransport transport({2000ms, 2000ms});
    // The server presents the certificate that the test above accepts. The only difference is that
    // trustOnlyTestCa() is not called, so the transport's default trust is what refuses it.
    EXPECT_NE(outcome(transport, server.url()).find("is not signed by an authority this system trusts"), std::string::npos);
}

// A TLS server for one connection that answers with a body ended by closing, with or without the
// TLS closing message first: without it, nobody can tell the whole body from a cut one.
class ClosingTlsServer {
public:
    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns, even if accept4() has not been reached yet.
    ClosingTlsServer(const TestCertificates& certificates, bool closeNotify) : m_closeNotify(closeNotify) {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_context, certificates.certFile("server").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, certificates.keyFile("server").c_str(), SSL_FILETYPE_PEM);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks one, and getsockname() writes it back into this
        // structure in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("TLS test server could not listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting the listener down wakes a thread that is still waiting in accept4() because no
    // client came. The descriptor is closed only after the join, so the thread cannot use a number
    // that has been given to something else.
    ~ClosingTlsServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }
    std::string url() const { return "https://localhost:" + std::to_string(m_port) + "/insights"; }

private:
    void serve() {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A client that goes quiet ends the read after five seconds. Otherwise this thread, and
        // the destructor that joins it, could wait forever.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            // The request is small: its head and its two-byte body.
            while (request.find("\r\n\r\n{}") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // There is no Content-Length, so only the end of the connection ends the body. The
            // JSON stops in the middle, as a cut answer would look.
            const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"sessions\":[1,2";
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            // Sends the closing message without waiting for the client's own. When it is skipped,
            // the client sees just the TCP connection end.
            if (m_closeNotify)
                SSL_shutdown(ssl);
        }
        // SSL_set_fd() does not hand over the descriptor, so it still has to be closed separately.
        SSL_free(ssl);
        ::close(fd);
    }

    bool m_closeNotify;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpTransportTls, ABodyEndedByClosingCountsOnlyWithTheTlsClosingMessage) {
    const TestCertificates certificates;
    {
        // Each server takes a single connection, so the two halves have a server and a transport
        // of their own.
        ClosingTlsServer server(certificates, true);
        HttpTransport transport({2000ms, 2000ms});
        trustOnlyTestCa(transport, certificates.caFile());
        // The transport does not judge the JSON: the closing message makes these 16 bytes a
        // complete body.
        EXPECT_EQ(post(transport, server.url()).body.view(), "{\"sessions\":[1,2");
    }
    {
        // The bytes of the answer are the same as before. Only the missing closing message turns
        // success into a failure.
        ClosingTlsServer server(certificates, false);
        HttpTransport transport({2000ms, 2000ms});
        trustOnlyTestCa(transport, certificates.caFile());
        try {
            post(transport, server.url());
            ADD_FAILURE() << "a cut answer was taken as whole";
        } catch (const ConnectionException& e) {
            EXPECT_EQ(e.kind(), ConnectionException::Kind::Closed) << e.what();
            EXPECT_NE(std::string(e.what()).find("closed before the whole response arrived"), std::string::npos)
                << e.what();
        }
    }
}

} // namespace
} // namespace quorvane::client
