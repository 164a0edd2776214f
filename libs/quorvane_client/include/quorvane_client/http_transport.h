#pragma once

// One HTTP client for JSON POST requests, with a connection time-out, a response time-out, a deadline
// for the whole response and a cap on its size. Every request ends: with a response, or with a
// ConnectionException, TimeoutException, MalformedResponseException, ResponseTooLargeException or
// CallAbortedException (exceptions.h).
//
// The HTTP exchange itself is libcurl's, driven by its multi interface from the Qt event loop of the
// transport's thread (socket notifiers and one timer, no thread of its own). One multi handle per
// transport keeps connections, TLS sessions and the CA store for reuse: consecutive requests to a
// server share a connection (HTTP/2 over TLS where the server offers it). Certificates are checked
// against the system's store and the host name, always. Proxies come from the environment
// (http_proxy, https_proxy, all_proxy, no_proxy, as curl reads them); on Windows, when none is set,
// from the system's settings.
//
// At most kConnectionsPerHost requests to one server run at a time; later ones wait for a free place
// without their connection timer running, and a call abandoned through its CallCanceller while
// waiting is never sent. A running request that is abandoned is taken off its connection, which is
// closed.
//
// The response body is taken as it arrives and inflated when it came compressed (gzip or deflate,
// which the request offers). A declared length over the limit is refused before the body is read;
// otherwise the body is refused as soon as it passes the limit, so it never costs more memory than
// the limit and a small constant.

#include "quorvane_client/call_canceller.h"
#include "quorvane_client/padded_buffer.h"

#include <QUrl>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <unordered_set>

namespace quorvane::client {

struct ClientTimeouts {
    // From the request being given a connection until the connection stands and the request is being
    // written.
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // From the request being written until the response begins; also the longest pause allowed
    // between two parts of the response.
    std::chrono::milliseconds response{std::chrono::seconds(20)};
    // From the request being written until the whole response has arrived, however it trickles in.
    std::chrono::milliseconds total{std::chrono::minutes(2)};
    // The largest response body accepted; a larger one fails before more of it is read.
    std::size_t maxResponseBytes = 256 * 1024 * 1024;
};

struct HttpResponse {
    int statusCode = 0;
    PaddedBuffer body;         // as received; not checked for UTF-8
    std::string reasonPhrase;  // from the status line, as sent ("Moved Permanently"); may be empty
    std::string location;      // the Location header of a redirect, as sent
    std::string contentType;   // the Content-Type header, as sent
};

class HttpTransport;
void trustOnlyTestCa(HttpTransport& transport, const std::string& caFile);

class HttpTransport {
public:
    static constexpr int kConnectionsPerHost = 6;

    explicit HttpTransport(ClientTimeouts timeouts = {});
    // Outstanding requests fail with CallAbortedException; their callers resume from the event loop.
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const ClientTimeouts& timeouts() const noexcept { return m_timeouts; }

    // POSTs `body` with content type "application/json; charset=utf-8", its byte length, and
    // "authorization" when a value is given. Redirects are not followed and no cookies are kept.
    // The request belongs to the CallCanceller whose scope is open when post() is called, if any.
    // Throws std::invalid_argument when the URL is not an absolute http or https URL.
    QCoro::Task<HttpResponse> post(QUrl url, std::string body, std::optional<std::string> authorization);

private:
    friend void trustOnlyTestCa(HttpTransport& transport, const std::string& caFile);
    struct Pending;
    struct Engine;
    void setCaFile(std::string caFile);
    struct Host {
        int running = 0;
        std::deque<std::shared_ptr<Pending>> waiting;
    };

    // Gives a freed place to the next waiting request of that host.
    void release(const std::string& host);

    ClientTimeouts m_timeouts;
    // Requests still running or waiting, so that the destructor can end them.
    std::unordered_set<std::shared_ptr<Pending>> m_pending;
    std::map<std::string, Host> m_hosts;
    std::unique_ptr<Engine> m_engine;
};

} // namespace quorvane::client
