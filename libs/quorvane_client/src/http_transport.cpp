#include "quorvane_client/http_transport.h"

#include "quorvane_client/exceptions.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace quorvane::client {

namespace {

enum class Phase { Connecting, AwaitingResponse, ReadingBody };

// Where a request waits for a place to run, or for its exchange to end. Opening it resumes the
// waiting coroutine from the event loop, never from inside the code that opened it.
struct Gate {
    std::coroutine_handle<> waiter;
    bool opened = false;

    void open() {
        if (opened)
            return;
        opened = true;
        if (const std::coroutine_handle<> h = std::exchange(waiter, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
};

struct GateAwaiter {
    Gate& gate;
    bool await_ready() const noexcept { return gate.opened; }
    void await_suspend(std::coroutine_handle<> h) noexcept { gate.waiter = h; }
    void await_resume() const noexcept {}
};

std::string seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

std::string byteSize(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string endpointOf(const QUrl& url) {
    // Scheme, host, port and path: never the query or user information.
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

std::string hostOf(const QUrl& url) { return url.host().toStdString() + ":" + std::to_string(portOf(url)); }

// A header value or other peer text quoted in a message: short, and printable ASCII only.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, 40))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + (text.size() > 40 ? "...\"" : "\"");
}

// The most a declared length reserves for the body before any of it arrives.
constexpr std::size_t kMaxReserveBytes = std::size_t{64} << 20;
// The most read from the connection at a time. The socket holds no more than this either, so a
// server that sends faster than the answer is read waits on the connection's own flow control.
constexpr std::size_t kReadBytes = 64 * 1024;
// Limits of the parts of a response that are not its body.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxLineBytes = 8 * 1024;

// Takes a response body as it arrives, inflating it when it came compressed (gzip, or deflate with
// or without its zlib wrapper), and stops at the size limit of the body as the caller sees it.
class BodyReader {
public:
    enum class Result { Ok, TooLarge, Corrupt };

    BodyReader() = default;
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;
    ~BodyReader() {
        if (m_inflating)
            inflateEnd(&m_stream);
    }

    // Sets the content encoding from the response head; false for one this reader cannot undo.
    bool setEncoding(const std::string& encoding) {
        if (encoding.empty() || encoding == "identity")
            return true;
        if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
            return false;
        m_encoding = encoding;
        // 15 + 32: a zlib or a gzip wrapper, whichever the data has.
        return startInflating(15 + 32);
    }
    bool compressed() const { return !m_encoding.empty(); }
    const std::string& encoding() const { return m_encoding; }
    // Bytes received as sent, before inflating.
    std::size_t receivedBytes() const { return m_received; }
    // Whether compressed data ended where its own format says it ends.
    bool complete() const { return !compressed() || m_ended; }

    Result feed(const char* data, std::size_t size, PaddedBuffer& body, std::size_t maxBytes) {
        m_received += size;
        if (!compressed()) {
            if (body.size() + size > maxBytes)
                return Result::TooLarge;
            body.append(data, size);
            return Result::Ok;
        }
        return inflateInto(data, size, body, maxBytes);
    }

private:
    bool startInflating(int windowBits) {
        if (m_inflating)
            inflateEnd(&m_stream);
        m_stream = z_stream{};
        m_inflating = inflateInit2(&m_stream, windowBits) == Z_OK;
        return m_inflating;
    }

    Result inflateInto(const char* data, std::size_t size, PaddedBuffer& body, std::size_t maxBytes) {
        if (m_ended)
            return Result::Ok; // bytes after the end of the compressed data are not part of the body
        if (!m_inflating)
            return Result::Corrupt;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = static_cast<uInt>(size);
        while (m_stream.avail_in > 0 && !m_ended) {
            // Room for one byte beyond the limit, so that passing it shows.
            const std::size_t room = std::min<std::size_t>(64 * 1024, maxBytes - body.size() + 1);
            int status = Z_OK;
            const std::size_t before = body.size();
            body.appendFrom(room, [this, &status](char* to, std::size_t space) {
                m_stream.next_out = reinterpret_cast<Bytef*>(to);
                m_stream.avail_out = static_cast<uInt>(space);
                status = inflate(&m_stream, Z_NO_FLUSH);
                return static_cast<std::ptrdiff_t>(space - m_stream.avail_out);
            });
            if (body.size() > maxBytes)
                return Result::TooLarge;
            if (status == Z_DATA_ERROR && m_encoding == "deflate" && !m_triedRaw && m_stream.total_out == 0 &&
                body.size() == before) {
                // "deflate" sent without its zlib wrapper: start again on the same bytes as raw data.
                m_triedRaw = true;
                if (!startInflating(-15))
                    return Result::Corrupt;
                m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                m_stream.avail_in = static_cast<uInt>(size);
                continue;
            }
            if (status == Z_STREAM_END)
                m_ended = true;
            else if (status != Z_OK && status != Z_BUF_ERROR)
                return Result::Corrupt;
            else if (status == Z_BUF_ERROR && body.size() == before)
                break; // needs more input
        }
        return Result::Ok;
    }

    std::string m_encoding;
    z_stream m_stream{};
    bool m_inflating = false;
    bool m_triedRaw = false;
    bool m_ended = false;
    std::size_t m_received = 0;
};

// One request on a connection of its own, and its response read as it arrives: the head, then the
// body framed by its length, by chunks, or by the end of the connection. It ends once, with a
// response or with an error, and then opens `done`.
class Exchange {
public:
    Exchange(QUrl url, QByteArray request, std::size_t maxBytes, std::function<void(Phase)> onPhase)
        : m_url(std::move(url)), m_request(std::move(request)), m_maxBytes(maxBytes), m_onPhase(std::move(onPhase)) {}
    ~Exchange() { closeSocket(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void start() {
        const bool secure = m_url.scheme() == QLatin1String("https");
        QTcpSocket* socket = secure ? new QSslSocket : new QTcpSocket;
        m_socket = socket;
        socket->setReadBufferSize(static_cast<qint64>(kReadBytes));
        const auto connected = [this] {
            m_onPhase(Phase::AwaitingResponse);
            m_socket->write(m_request);
        };
        if (secure)
            QObject::connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, socket, connected);
        else
            QObject::connect(socket, &QTcpSocket::connected, socket, connected);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { readAll(); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [this](QAbstractSocket::SocketError error) { onSocketEnd(error); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket,
                         [this] { onSocketEnd(QAbstractSocket::RemoteHostClosedError); });
        const QString host = m_url.host();
        const auto port = static_cast<quint16>(portOf(m_url));
        if (secure)
            static_cast<QSslSocket*>(socket)->connectToHostEncrypted(host, port);
        else
            socket->connectToHost(host, port);
    }

    // Ends the exchange with `error`, unless it already ended.
    void fail(std::exception_ptr error) {
        if (m_ended)
            return;
        m_error = std::move(error);
        end();
    }

    Gate done;
    const std::exception_ptr& error() const { return m_error; }
    int status() const { return m_status; }
    PaddedBuffer takeBody() { return std::move(m_body); }

private:
    enum class Stage { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose };

    void end() {
        m_ended = true;
        closeSocket();
        done.open();
    }

    void closeSocket() {
        if (!m_socket)
            return;
        QTcpSocket* socket = std::exchange(m_socket, nullptr);
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    void malformed(const std::string& what) {
        fail(std::make_exception_ptr(MalformedResponseException("The response from " + endpointOf(m_url) + " " + what)));
    }
    void tooLarge() {
        const std::string compressed =
            m_reader.compressed() ? " once decompressed (" + m_reader.encoding() + ")" : std::string();
        fail(std::make_exception_ptr(ResponseTooLargeException("The response from " + endpointOf(m_url) +
                                                               " is larger than the limit of " +
                                                               byteSize(m_maxBytes) + compressed)));
    }
    void closedEarly(const std::string& detail) {
        fail(std::make_exception_ptr(ConnectionException(ConnectionException::Kind::Closed,
                                                         "The connection to " + hostOf(m_url) + " was closed before " +
                                                             detail)));
    }

    void readAll() {
        char buffer[kReadBytes];
        while (!m_ended && m_socket && m_socket->bytesAvailable() > 0) {
            const qint64 got = m_socket->read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_onPhase(Phase::ReadingBody);
            consume(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }

    void onSocketEnd(QAbstractSocket::SocketError error) {
        if (m_ended)
            return;
        if (m_socket)
            readAll(); // what arrived before the end
        if (m_ended)
            return;
        using Kind = ConnectionException::Kind;
        const bool hadStatus = m_stage != Stage::Head;
        const std::string detail = m_socket ? m_socket->errorString().toStdString() : std::string();
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            switch (m_stage) {
            case Stage::Head:
                return closedEarly("a response arrived");
            case Stage::UntilClose:
                return finishBody();
            case Stage::Length:
                return closedEarly("the whole response arrived (" + std::to_string(m_reader.receivedBytes()) + " of " +
                                   std::to_string(m_reader.receivedBytes() + m_remaining) + " bytes)");
            default:
                return closedEarly("the whole response arrived");
            }
        case QAbstractSocket::ConnectionRefusedError:
            return fail(std::make_exception_ptr(ConnectionException(Kind::Refused, "Connection refused by " + hostOf(m_url))));
        case QAbstractSocket::HostNotFoundError:
            return fail(std::make_exception_ptr(
                ConnectionException(Kind::HostNotFound, "Host not found: " + m_url.host().toStdString())));
        default:
            return fail(std::make_exception_ptr(ConnectionException(
                hadStatus ? Kind::Closed : Kind::Other, "Network error talking to " + hostOf(m_url) + ": " + detail)));
        }
    }

    // Takes bytes of one line into m_line; true once the line is complete (without its line end).
    bool takeLine(std::string_view& in) {
        const auto end = in.find('\n');
        const std::size_t take = end == std::string_view::npos ? in.size() : end + 1;
        m_line.append(in.substr(0, take));
        in.remove_prefix(take);
        if (end == std::string_view::npos)
            return false;
        m_line.pop_back();
        if (!m_line.empty() && m_line.back() == '\r')
            m_line.pop_back();
        return true;
    }

    // Hands body bytes to the reader; false when the exchange ended on them.
    bool feed(std::string_view bytes) {
        switch (m_reader.feed(bytes.data(), bytes.size(), m_body, m_maxBytes)) {
        case BodyReader::Result::Ok:
            return true;
        case BodyReader::Result::TooLarge:
            tooLarge();
            return false;
        case BodyReader::Result::Corrupt:
            malformed("is not valid " + m_reader.encoding() + " data");
            return false;
        }
        return false;
    }

    void consume(std::string_view in) {
        while (!in.empty() && !m_ended) {
            switch (m_stage) {
            case Stage::Head: {
                const std::size_t before = in.size();
                const bool complete = takeLine(in);
                m_headBytes += before - in.size();
                if (m_headBytes > kMaxHeadBytes || m_line.size() > kMaxLineBytes)
                    return fail(std::make_exception_ptr(MalformedResponseException(
                        "Invalid HTTP response from " + endpointOf(m_url) + " (its head is too large)")));
                if (!complete)
                    break;
                if (m_line.empty()) {
                    if (m_headLines.empty())
                        break; // blank lines before the status line are tolerated
                    headEnded();
                } else {
                    m_headLines.push_back(std::move(m_line));
                }
                m_line.clear();
                break;
            }
            case Stage::Length:
            case Stage::ChunkData: {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, in.size()));
                if (!feed(in.substr(0, take)))
                    return;
                in.remove_prefix(take);
                m_remaining -= take;
                if (m_remaining == 0) {
                    if (m_stage == Stage::Length)
                        return finishBody();
                    m_stage = Stage::ChunkEnd;
                }
                break;
            }
            case Stage::ChunkSize:
            case Stage::ChunkEnd:
            case Stage::Trailers:
                if (!takeLine(in)) {
                    if (m_line.size() > kMaxLineBytes)
                        return malformed(m_stage == Stage::Trailers ? "has a trailer line that is too long"
                                                                    : "has a malformed chunk size");
                    break;
                }
                chunkLine();
                m_line.clear();
                break;
            case Stage::UntilClose:
                if (!feed(in))
                    return;
                in = {};
                break;
            }
        }
    }

    void chunkLine() {
        if (m_stage == Stage::ChunkEnd) {
            if (!m_line.empty())
                return malformed("has a chunk that is longer than its size says");
            m_stage = Stage::ChunkSize;
            return;
        }
        if (m_stage == Stage::Trailers) {
            m_trailerBytes += m_line.size() + 2;
            if (m_trailerBytes > kMaxHeadBytes)
                return malformed("has trailers that are too large");
            if (m_line.empty())
                finishBody();
            return;
        }
        // A chunk size: hexadecimal digits, then perhaps extensions after a semicolon.
        std::string_view size = m_line;
        if (const auto semicolon = size.find(';'); semicolon != std::string_view::npos)
            size = size.substr(0, semicolon);
        while (!size.empty() && (size.back() == ' ' || size.back() == '\t'))
            size.remove_suffix(1);
        std::uint64_t value = 0;
        const bool hex = !size.empty() && size.size() <= 15 &&
                         std::all_of(size.begin(), size.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (!hex)
            return malformed("has a malformed chunk size (" + quoted(m_line) + ")");
        for (const char c : size)
            value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        if (value == 0) {
            m_stage = Stage::Trailers;
            return;
        }
        m_remaining = value;
        m_stage = Stage::ChunkData;
    }

    void headEnded() {
        const std::string& statusLine = m_headLines.front();
        const bool valid = statusLine.size() >= 12 && statusLine.compare(0, 7, "HTTP/1.") == 0 &&
                           std::isdigit(static_cast<unsigned char>(statusLine[7])) && statusLine[8] == ' ' &&
                           std::all_of(statusLine.begin() + 9, statusLine.begin() + 12,
                                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
                           (statusLine.size() == 12 || statusLine[12] == ' ');
        if (!valid)
            return fail(std::make_exception_ptr(MalformedResponseException(
                "Invalid HTTP response from " + endpointOf(m_url) + " (the status line is " + quoted(statusLine) + ")")));
        const int status = std::stoi(statusLine.substr(9, 3));
        std::string length, transfer, encoding;
        bool hasLength = false;
        for (std::size_t i = 1; i < m_headLines.size(); ++i) {
            const std::string& line = m_headLines[i];
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
                return fail(std::make_exception_ptr(MalformedResponseException(
                    "Invalid HTTP response from " + endpointOf(m_url) + " (the header line " + quoted(line) + ")")));
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            const auto last = value.find_last_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
            const auto join = [](std::string& to, const std::string& more) { to += (to.empty() ? "" : ", ") + more; };
            if (name == "content-length") {
                hasLength = true;
                join(length, value);
            } else if (name == "transfer-encoding") {
                join(transfer, value);
            } else if (name == "content-encoding") {
                join(encoding, value);
            }
        }
        m_headLines.clear();
        m_headBytes = 0;
        if (status >= 100 && status < 200) {
            return; // an interim response: the real one follows
        }
        m_status = status;
        std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(transfer.begin(), transfer.end(), transfer.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!m_reader.setEncoding(encoding))
            return malformed("uses the content encoding " + quoted(encoding) + ", which was not asked for");
        m_stage = Stage::UntilClose; // anything but Head from here on: the status has arrived
        if (status == 204 || status == 304)
            return finishBody();
        if (!transfer.empty()) {
            if (transfer != "chunked")
                return malformed("uses the transfer encoding " + quoted(transfer) + ", which this client does not read");
            m_stage = Stage::ChunkSize;
            return;
        }
        if (hasLength) {
            if (length.empty() || length.size() > 19 ||
                !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                if (!length.empty() && length.size() > 19 &&
                    std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    return tooLarge();
                return malformed("declares an invalid length (" + quoted(length) + ")");
            }
            m_remaining = std::stoull(length);
            if (m_remaining > m_maxBytes)
                return tooLarge();
            // One buffer of the declared size: growing would move it. Up to a bound, so that a length
            // the server never sends reserves little.
            if (!m_reader.compressed())
                m_body.reserve(std::min<std::size_t>(m_remaining, kMaxReserveBytes));
            m_stage = Stage::Length;
            if (m_remaining == 0)
                finishBody();
        }
    }

    void finishBody() {
        if (!m_reader.complete())
            return malformed("ends before its " + m_reader.encoding() + " data does");
        end();
    }

    QUrl m_url;
    QByteArray m_request;
    std::size_t m_maxBytes;
    std::function<void(Phase)> m_onPhase;
    QTcpSocket* m_socket = nullptr;
    bool m_ended = false;
    std::exception_ptr m_error;

    Stage m_stage = Stage::Head;
    std::string m_line;
    std::vector<std::string> m_headLines;
    std::size_t m_headBytes = 0;
    std::size_t m_trailerBytes = 0;
    std::uint64_t m_remaining = 0;
    int m_status = 0;
    BodyReader m_reader;
    PaddedBuffer m_body;
};

// The bytes of a POST request for `url`, asking the server to close the connection after answering.
QByteArray requestBytes(const QUrl& url, const std::string& body, const std::optional<std::string>& authorization) {
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: " + host +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         QByteArray::number(static_cast<qulonglong>(body.size())) + "\r\n";
    if (authorization)
        request += "authorization: " + QByteArray::fromStdString(*authorization) + "\r\n";
    request += "Accept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
    request.append(body.data(), static_cast<qsizetype>(body.size()));
    return request;
}

} // namespace
struct HttpTransport::Pending {
    std::string host;
    Exchange* exchange = nullptr;
    // Opened when a place to run is free, or when the wait ends otherwise.
    Gate gate;
    bool queued = false;
    bool granted = false;
    bool holdsPlace = false;
    bool cancelled = false;
    bool closed = false;
    std::string closedText;
};

HttpTransport::HttpTransport(ClientTimeouts timeouts) : m_timeouts(timeouts) {}

HttpTransport::~HttpTransport() {
    // Each request's coroutine resumes from the event loop; seeing `closed`, it touches nothing of
    // this object.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& p : pending)
        p->closed = true;
    for (const auto& p : pending) {
        if (p->exchange)
            std::exchange(p->exchange, nullptr)->fail(std::make_exception_ptr(CallAbortedException(p->closedText)));
        else if (p->queued)
            p->gate.open();
    }
}

void HttpTransport::release(const std::string& hostKey) {
    const auto it = m_hosts.find(hostKey);
    if (it == m_hosts.end())
        return;
    Host& host = it->second;
    --host.running;
    while (host.running < kConnectionsPerHost && !host.waiting.empty()) {
        std::shared_ptr<Pending> next = std::move(host.waiting.front());
        host.waiting.pop_front();
        if (next->cancelled)
            continue;
        next->granted = true;
        ++host.running;
        next->gate.open();
    }
    if (host.running == 0 && host.waiting.empty())
        m_hosts.erase(it);
}

QCoro::Task<HttpResponse> HttpTransport::post(QUrl url, std::string body,
                                              std::optional<std::string> authorization) {
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::invalid_argument("Invalid server URL: \"" + url.toString().toStdString() + "\"");
    if (authorization && authorization->find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("An authorization value cannot hold a line break");

    const std::string cancelledText = "The call to " + endpointOf(url) + " was cancelled";
    const std::shared_ptr<CallCanceller::State> canceller = CallCanceller::current();
    if (canceller && canceller->cancelled)
        throw CallAbortedException(cancelledText);

    auto pending = std::make_shared<Pending>();
    pending->host = scheme.toStdString() + "://" + hostOf(url);
    pending->closedText = "The client was closed before the call to " + endpointOf(url) + " completed";
    Pending* state = pending.get();
    m_pending.insert(pending);

    // Leaves the canceller's list when the call ends, however it ends.
    struct ListenerRegistration {
        std::weak_ptr<CallCanceller::State> canceller;
        std::uint64_t id = 0;
        ~ListenerRegistration() {
            if (auto c = canceller.lock())
                c->listeners.erase(id);
        }
    } registration;
    if (canceller) {
        registration.canceller = canceller;
        registration.id = canceller->nextId++;
        canceller->listeners.emplace(registration.id, [state, cancelledText] {
            state->cancelled = true;
            if (state->exchange)
                state->exchange->fail(std::make_exception_ptr(CallAbortedException(cancelledText)));
            else if (state->queued)
                state->gate.open();
        });
    }
    // Gives back the place and forgets the request, unless this transport is gone.
    struct Finish {
        HttpTransport* transport;
        std::shared_ptr<Pending> pending;
        ~Finish() {
            if (pending->closed)
                return;
            transport->m_pending.erase(pending);
            if (pending->holdsPlace)
                transport->release(pending->host);
        }
    } finish{this, pending};

    const ClientTimeouts timeouts = m_timeouts;
    Host& host = m_hosts[pending->host];
    if (host.running < kConnectionsPerHost) {
        ++host.running;
    } else {
        pending->queued = true;
        host.waiting.push_back(pending);
        co_await GateAwaiter{pending->gate};
        if (pending->closed)
            throw CallAbortedException(pending->closedText);
        if (!pending->granted) {
            if (const auto it = m_hosts.find(pending->host); it != m_hosts.end()) {
                auto& waiting = it->second.waiting;
                waiting.erase(std::remove(waiting.begin(), waiting.end(), pending), waiting.end());
                if (it->second.running == 0 && waiting.empty())
                    m_hosts.erase(it);
            }
            throw CallAbortedException(cancelledText);
        }
    }
    pending->holdsPlace = true;
    if (pending->cancelled)
        throw CallAbortedException(cancelledText);

    // The connection time-out from now, then the response time-out, restarted whenever part of the
    // response arrives; and a deadline for the whole response from the request being written.
    QTimer timer;
    timer.setSingleShot(true);
    QTimer total;
    total.setSingleShot(true);
    Phase phase = Phase::Connecting;
    Exchange exchange(url, requestBytes(url, body, authorization), timeouts.maxResponseBytes,
                      [&phase, &timer, &total, timeouts](Phase next) {
                          if (phase == Phase::Connecting)
                              total.start(timeouts.total);
                          phase = next;
                          timer.start(timeouts.response);
                      });
    QObject::connect(&timer, &QTimer::timeout, [&exchange, &phase, &url, &timeouts] {
        std::exception_ptr error;
        if (phase == Phase::Connecting)
            error = std::make_exception_ptr(ConnectionException(ConnectionException::Kind::ConnectTimeout,
                                                                "Could not connect to " + hostOf(url) + " within " +
                                                                    seconds(timeouts.connect)));
        else if (phase == Phase::AwaitingResponse)
            error = std::make_exception_ptr(
                TimeoutException("No response from " + endpointOf(url) + " within " + seconds(timeouts.response)));
        else
            error = std::make_exception_ptr(
                TimeoutException("The response from " + endpointOf(url) + " stalled for " + seconds(timeouts.response)));
        exchange.fail(error);
    });
    QObject::connect(&total, &QTimer::timeout, [&exchange, &url, &timeouts] {
        exchange.fail(std::make_exception_ptr(TimeoutException(
            "The response from " + endpointOf(url) + " did not arrive in full within " + seconds(timeouts.total))));
    });
    pending->exchange = &exchange;
    timer.start(timeouts.connect);
    exchange.start();

    co_await GateAwaiter{exchange.done};
    timer.stop();
    total.stop();
    if (pending->closed)
        throw CallAbortedException(pending->closedText);
    pending->exchange = nullptr;
    if (exchange.error())
        std::rethrow_exception(exchange.error());
    co_return HttpResponse{exchange.status(), exchange.takeBody()};
}

} // namespace quorvane::client
