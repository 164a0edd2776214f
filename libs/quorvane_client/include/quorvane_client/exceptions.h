#pragma once

// Failures of an endpoint call. Three families stay apart so that views can classify them:
// - QuorvaneClientException and its subclasses: the server answered with a status other than 200;
// - ConnectionException: the socket failed (refused, host not found, no connection in time,
//   connection lost before the whole answer arrived);
// - TimeoutException: the connection stood but no answer came in time.
// MalformedResponseException and CallAbortedException cover the remaining transport failures.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::client {

// A failure status from the server. `what()` gives the text form:
// "QuorvaneClientException: " + trimmed message + ", statusCode = " + status code.
class QuorvaneClientException : public std::exception {
public:
    QuorvaneClientException(std::string message, int statusCode);

    const std::string& message() const noexcept { return m_message; }
    int statusCode() const noexcept { return m_statusCode; }
    const std::string& toString() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_message;
    int m_statusCode;
    std::string m_text;
};

// 400: "Bad request", followed by ": " and the response body when the body is not empty.
class QuorvaneClientBadRequest : public QuorvaneClientException {
public:
    explicit QuorvaneClientBadRequest(std::string_view body = {});
};

// 401: "Unauthorized".
class QuorvaneClientUnauthorized : public QuorvaneClientException {
public:
    QuorvaneClientUnauthorized();
};

// 403: "Forbidden".
class QuorvaneClientForbidden : public QuorvaneClientException {
public:
    QuorvaneClientForbidden();
};

// 404: "Not found".
class QuorvaneClientNotFound : public QuorvaneClientException {
public:
    QuorvaneClientNotFound();
};

// 500: "Internal server error".
class QuorvaneClientInternalServerError : public QuorvaneClientException {
public:
    QuorvaneClientInternalServerError();
};

// Base of the failures below the HTTP status level.
class TransportException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A socket-level failure: the server could not be reached or the connection broke.
class ConnectionException : public TransportException {
public:
    enum class Kind {
        Refused,        // nothing listens at the address
        HostNotFound,   // the host name did not resolve
        ConnectTimeout, // no connection within the connection time-out
        Closed,         // the connection was closed or reset before the whole answer arrived
        Other,          // any other network failure (TLS, proxy, network down)
    };

    ConnectionException(Kind kind, const std::string& message) : TransportException(message), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The request was sent but no answer (or no further part of it) came within the time-out.
class TimeoutException : public TransportException {
public:
    using TransportException::TransportException;
};

// The answer could not be read as text: malformed UTF-8, or an HTTP exchange that broke the protocol.
class MalformedResponseException : public TransportException {
public:
    using TransportException::TransportException;
};

// The response is larger than the client accepts (ClientTimeouts::maxResponseBytes).
class ResponseTooLargeException : public TransportException {
public:
    using TransportException::TransportException;
};

// The client was dropped while the call was outstanding, or the call was cancelled (CallCanceller).
class CallAbortedException : public TransportException {
public:
    using TransportException::TransportException;
};

// How an error page presents a failure.
enum class FailureKind {
    ServerStatus, // a QuorvaneClientException
    Connection,   // a ConnectionException
    Other,        // everything else, time-outs included
};

FailureKind classifyFailure(const std::exception_ptr& error) noexcept;

// Text with leading and trailing white space (ASCII and Unicode White_Space in UTF-8) removed.
std::string trimWhiteSpace(std::string_view text);

} // namespace quorvane::client
