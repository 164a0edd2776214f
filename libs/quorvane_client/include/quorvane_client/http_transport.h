#pragma once

// One HTTP client for JSON POST requests, with a connection time-out, a response time-out, a deadline
// for the whole response and a cap on its size. Every request ends: with a response, or with a
// ConnectionException, TimeoutException, MalformedResponseException, ResponseTooLargeException or
// CallAbortedException (exceptions.h).
//
// Each request has a connection of its own, closed after the response. At most kConnectionsPerHost
// requests to one server run at a time; later ones wait for a free place without their connection
// timer running, and a call abandoned through its CallCanceller while waiting is never sent.
//
// The response is read as it arrives, a bounded piece at a time: its body framed by its length, by
// chunks or by the end of the connection, and inflated when it came compressed (gzip or deflate,
// which the request offers). However it is framed, the body is refused as soon as it passes the
// limit, so it never costs more memory than the limit and a small constant.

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
    PaddedBuffer body; // as received; not checked for UTF-8
};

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
    struct Pending;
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
};

} // namespace quorvane::client
