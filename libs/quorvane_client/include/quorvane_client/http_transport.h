#pragma once

// One HTTP client for JSON POST requests, with a connection time-out and a response time-out.
// Every request ends: with a response, or with a ConnectionException, TimeoutException,
// MalformedResponseException or CallAbortedException (exceptions.h).

#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <unordered_set>

class QNetworkAccessManager;

namespace quorvane::client {

struct ClientTimeouts {
    // From the start of a request until the connection stands and the request is being written.
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // From the request being written until the response headers arrive; also the longest pause
    // allowed between two parts of the response body.
    std::chrono::milliseconds response{std::chrono::seconds(20)};
};

struct HttpResponse {
    int statusCode = 0;
    std::string body; // well-formed UTF-8
};

class HttpTransport {
public:
    explicit HttpTransport(ClientTimeouts timeouts = {});
    // Outstanding requests fail with CallAbortedException; their callers resume from the event loop.
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const ClientTimeouts& timeouts() const noexcept { return m_timeouts; }

    // POSTs `body` with content type "application/json; charset=utf-8", its byte length, and
    // "authorization" when a value is given. Redirects are not followed and no cookies are kept.
    // Throws std::invalid_argument when the URL is not an absolute http or https URL.
    QCoro::Task<HttpResponse> post(QUrl url, std::string body, std::optional<std::string> authorization);

private:
    struct Pending;

    ClientTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Requests still running, so that the destructor can end them.
    std::unordered_set<std::shared_ptr<Pending>> m_pending;
};

} // namespace quorvane::client
