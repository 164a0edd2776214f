#include "quorvane_client/http_transport.h"

#include "quorvane_client/exceptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>
#include <utility>
#include <zlib.h>

namespace quorvane::client {

namespace {

enum class Phase { Connecting, AwaitingResponse, ReadingBody };

// Where a request waits for a place to run. Opening it resumes the waiting coroutine from the event
// loop, never from inside the code that opened it.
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

std::string hostOf(const QUrl& url) {
    return url.host().toStdString() + ":" +
           std::to_string(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Errors that mean the exchange did not complete even when a status line had arrived. The others
// only restate a failure status (Qt reports status 400, for one, as ProtocolInvalidOperationError).
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 99) || error == QNetworkReply::ProtocolFailure;
}

[[noreturn]] void throwTransportError(const QNetworkReply& reply, const QUrl& url, bool hadStatus) {
    const std::string detail = reply.errorString().toStdString();
    using Kind = ConnectionException::Kind;
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        throw ConnectionException(Kind::Refused, "Connection refused by " + hostOf(url));
    case QNetworkReply::HostNotFoundError:
        throw ConnectionException(Kind::HostNotFound, "Host not found: " + url.host().toStdString());
    case QNetworkReply::RemoteHostClosedError:
        throw ConnectionException(
            Kind::Closed,
            hadStatus ? "The connection to " + hostOf(url) + " was closed before the whole response arrived"
                      : "The connection to " + hostOf(url) + " was closed before a response arrived");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        throw MalformedResponseException("Invalid HTTP response from " + endpointOf(url) + " (" + detail +
                                         ")");
    default:
        throw ConnectionException(hadStatus ? Kind::Closed : Kind::Other,
                                  "Network error talking to " + hostOf(url) + ": " + detail);
    }
}

// The most a declared length reserves for the body before any of it arrives.
constexpr std::size_t kMaxReserveBytes = std::size_t{64} << 20;
// The most the network layer holds of a response before this side has read it: past that it stops
// reading from the connection, so an answer of unknown length costs at most the limit and this.
constexpr qint64 kReadBufferBytes = qint64{1} << 20;

// Aborts a reply from the event loop, ahead of the data already queued for it. Called from inside
// the reply's own signals, an abort would end it while Qt is still delivering data to it, and Qt
// would then report a second error; queued behind that data, it would come only after all of it.
class ReplyAborter : public QObject {
public:
    explicit ReplyAborter(QNetworkReply* reply) : QObject(reply), m_reply(reply) {}
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_reply->abort();
        return true;
    }

private:
    QNetworkReply* m_reply;
};

void abortSoon(QNetworkReply* reply) {
    QCoreApplication::postEvent(new ReplyAborter(reply), new QEvent(QEvent::User), Qt::HighEventPriority);
}

// A Content-Length header that is not one decimal number: negative, garbled, or several lengths.
bool isInvalidLength(const QByteArray& raw) {
    const QByteArray value = raw.trimmed();
    return value.isEmpty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads a response body as it arrives, inflating it when it came compressed (gzip, or deflate with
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
    bool setEncoding(const QByteArray& encoding) {
        if (encoding.isEmpty() || encoding == "identity")
            return true;
        if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
            return false;
        m_encoding = encoding;
        // 15 + 32: a zlib or a gzip wrapper, whichever the data has.
        return startInflating(15 + 32);
    }
    bool compressed() const { return !m_encoding.isEmpty(); }
    const QByteArray& encoding() const { return m_encoding; }
    // Bytes received as sent, before inflating.
    std::size_t receivedBytes() const { return m_received; }
    // Whether compressed data ended where its own format says it ends.
    bool complete() const { return !compressed() || m_ended; }

    // Moves what the reply has ready into `body`.
    Result readAvailable(QNetworkReply& reply, PaddedBuffer& body, std::size_t maxBytes) {
        for (qint64 available = reply.bytesAvailable(); available > 0; available = reply.bytesAvailable()) {
            if (!compressed()) {
                if (body.size() + static_cast<std::size_t>(available) > maxBytes)
                    return Result::TooLarge;
                const auto read = [&reply](char* to, std::size_t room) {
                    return reply.read(to, static_cast<qint64>(room));
                };
                const std::size_t got = body.appendFrom(static_cast<std::size_t>(available), read);
                m_received += got;
                if (got == 0)
                    break;
                continue;
            }
            char input[64 * 1024];
            const qint64 got = reply.read(input, std::min<qint64>(available, sizeof input));
            if (got <= 0)
                break;
            m_received += static_cast<std::size_t>(got);
            if (const Result result = inflateInto(input, static_cast<std::size_t>(got), body, maxBytes);
                result != Result::Ok)
                return result;
        }
        return Result::Ok;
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

    QByteArray m_encoding;
    z_stream m_stream{};
    bool m_inflating = false;
    bool m_triedRaw = false;
    bool m_ended = false;
    std::size_t m_received = 0;
};

} // namespace

struct HttpTransport::Pending {
    std::string host;
    QNetworkReply* reply = nullptr;
    // Opened when a place to run is free, or when the wait ends otherwise.
    Gate gate;
    bool queued = false;
    bool granted = false;
    bool holdsPlace = false;
    Phase phase = Phase::Connecting;
    std::optional<Phase> timedOutIn;
    bool totalExpired = false;
    bool tooLarge = false;
    bool corrupt = false;
    std::optional<QByteArray> invalidLength;
    std::optional<QByteArray> unknownEncoding;
    BodyReader reader;
    bool cancelled = false;
    bool closed = false;
    PaddedBuffer body;
};

HttpTransport::HttpTransport(ClientTimeouts timeouts)
    : m_timeouts(timeouts), m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpTransport::~HttpTransport() {
    // Aborting resumes each request's coroutine at once; seeing `closed`, it touches nothing of this
    // object and finishes from the event loop. Waiting requests are woken from the event loop.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& p : pending)
        p->closed = true;
    for (const auto& p : pending) {
        if (p->reply) {
            QNetworkReply* reply = std::exchange(p->reply, nullptr);
            reply->abort();
        } else if (p->queued) {
            p->gate.open();
        }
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

    const std::string cancelledText = "The call to " + endpointOf(url) + " was cancelled";
    const std::shared_ptr<CallCanceller::State> canceller = CallCanceller::current();
    if (canceller && canceller->cancelled)
        throw CallAbortedException(cancelledText);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(body.size()));
    if (authorization)
        request.setRawHeader(QByteArrayLiteral("authorization"), QByteArray::fromStdString(*authorization));
    // Named here, so that the network layer hands compressed bodies over as they came and this side
    // inflates them within the size limit.
    request.setRawHeader(QByteArrayLiteral("accept-encoding"), QByteArrayLiteral("gzip, deflate"));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto pending = std::make_shared<Pending>();
    pending->host = scheme.toStdString() + "://" + hostOf(url);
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
        canceller->listeners.emplace(registration.id, [state] {
            state->cancelled = true;
            if (state->reply)
                state->reply->abort();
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
        if (pending->closed) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            throw CallAbortedException("The client was closed before the call to " + endpointOf(url) +
                                       " completed");
        }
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

    QNetworkReply* reply =
        m_manager->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    pending->reply = reply;
    reply->setReadBufferSize(kReadBufferBytes);

    // The connection time-out from now, then the response time-out, restarted whenever part of the
    // response arrives; and a deadline for the whole response from the request being written.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [state, reply] {
        state->timedOutIn = state->phase;
        reply->abort();
    });
    QObject::connect(total, &QTimer::timeout, reply, [state, reply] {
        state->totalExpired = true;
        reply->abort();
    });
    auto enter = [state, timer, total, timeouts](Phase phase) {
        if (state->phase == Phase::Connecting)
            total->start(timeouts.total);
        state->phase = phase;
        timer->start(timeouts.response);
    };
    const std::size_t maxBytes = timeouts.maxResponseBytes;
    auto tooLarge = [state, reply] {
        state->tooLarge = true;
        abortSoon(reply);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [state, enter](qint64 sent, qint64) {
        if (sent > 0 && state->phase == Phase::Connecting)
            enter(Phase::AwaitingResponse);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [state, enter] {
        if (state->phase != Phase::ReadingBody)
            enter(Phase::AwaitingResponse);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, [state, reply, enter, tooLarge, maxBytes] {
        enter(Phase::ReadingBody);
        if (reply->hasRawHeader(QByteArrayLiteral("content-length"))) {
            const QByteArray raw = reply->rawHeader(QByteArrayLiteral("content-length"));
            if (isInvalidLength(raw)) {
                state->invalidLength = raw;
                abortSoon(reply);
                return;
            }
        }
        const QByteArray encoding = reply->rawHeader(QByteArrayLiteral("content-encoding")).trimmed().toLower();
        if (!state->reader.setEncoding(encoding)) {
            state->unknownEncoding = encoding;
            abortSoon(reply);
            return;
        }
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toULongLong() > maxBytes)
            return tooLarge();
        // One buffer of the declared size: growing by doubling would hold two copies at the end. Up to
        // a bound, so that a length the server never sends reserves little.
        if (declared.isValid() && !state->reader.compressed())
            state->body.reserve(std::min<std::size_t>(declared.toULongLong(), kMaxReserveBytes));
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, [enter] { enter(Phase::ReadingBody); });
    QObject::connect(reply, &QNetworkReply::readyRead, timer, [state, reply, tooLarge, maxBytes] {
        if (state->tooLarge || state->corrupt || state->invalidLength || state->unknownEncoding)
            return;
        switch (state->reader.readAvailable(*reply, state->body, maxBytes)) {
        case BodyReader::Result::Ok:
            break;
        case BodyReader::Result::TooLarge:
            tooLarge();
            break;
        case BodyReader::Result::Corrupt:
            state->corrupt = true;
            abortSoon(reply);
            break;
        }
    });
    timer->start(timeouts.connect);

    co_await reply;
    // The reply may still emit progress after it finished (an abort from inside one of its own
    // signals resumes this coroutine there): nothing of this call may be reached from it any more.
    QObject::disconnect(reply, nullptr, timer, nullptr);
    QObject::disconnect(reply, nullptr, total, nullptr);
    timer->stop();
    total->stop();

    if (pending->closed) {
        // This transport is being destroyed: leave its reply alone and report from the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw CallAbortedException("The client was closed before the call to " + endpointOf(url) +
                                   " completed");
    }
    pending->reply = nullptr;
    timer->stop();
    total->stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    if (pending->cancelled)
        throw CallAbortedException(cancelledText);
    if (pending->invalidLength)
        throw MalformedResponseException("The response from " + endpointOf(url) + " declares an invalid length (\"" +
                                         pending->invalidLength->trimmed().left(40).toStdString() + "\")");
    if (pending->unknownEncoding)
        throw MalformedResponseException("The response from " + endpointOf(url) + " uses the content encoding \"" +
                                         pending->unknownEncoding->left(40).toStdString() +
                                         "\", which was not asked for");
    const std::string compressedAs =
        pending->reader.compressed() ? " once decompressed (" + pending->reader.encoding().toStdString() + ")" : "";
    const auto tooLargeError = [&] {
        return ResponseTooLargeException("The response from " + endpointOf(url) + " is larger than the limit of " +
                                         byteSize(maxBytes) + compressedAs);
    };
    const auto corruptError = [&] {
        return MalformedResponseException("The response from " + endpointOf(url) + " is not valid " +
                                          pending->reader.encoding().toStdString() + " data");
    };
    if (pending->tooLarge)
        throw tooLargeError();
    if (pending->corrupt)
        throw corruptError();
    if (pending->timedOutIn) {
        if (*pending->timedOutIn == Phase::Connecting)
            throw ConnectionException(ConnectionException::Kind::ConnectTimeout,
                                      "Could not connect to " + hostOf(url) + " within " +
                                          seconds(timeouts.connect));
        if (*pending->timedOutIn == Phase::AwaitingResponse)
            throw TimeoutException("No response from " + endpointOf(url) + " within " +
                                   seconds(timeouts.response));
        throw TimeoutException("The response from " + endpointOf(url) + " stalled for " +
                               seconds(timeouts.response));
    }
    if (pending->totalExpired)
        throw TimeoutException("The response from " + endpointOf(url) + " did not arrive in full within " +
                               seconds(timeouts.total));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || isTransportError(reply->error())))
        throwTransportError(*reply, url, status.isValid());
    if (!status.isValid())
        throw MalformedResponseException("No HTTP status in the response from " + endpointOf(url));

    switch (pending->reader.readAvailable(*reply, pending->body, maxBytes)) {
    case BodyReader::Result::Ok:
        break;
    case BodyReader::Result::TooLarge:
        throw tooLargeError();
    case BodyReader::Result::Corrupt:
        throw corruptError();
    }

    // A body that ends before its declared length was cut, whatever the network layer made of it.
    // (The declared length counts the bytes as sent, compressed or not.)
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toULongLong() != pending->reader.receivedBytes())
        throw ConnectionException(ConnectionException::Kind::Closed,
                                  "The connection to " + hostOf(url) +
                                      " was closed before the whole response arrived (" +
                                      std::to_string(pending->reader.receivedBytes()) + " of " +
                                      std::to_string(declared.toULongLong()) + " bytes)");
    if (!pending->reader.complete())
        throw MalformedResponseException("The response from " + endpointOf(url) + " ends before its " +
                                         pending->reader.encoding().toStdString() + " data does");
    co_return HttpResponse{status.toInt(), std::move(pending->body)};
}

} // namespace quorvane::client
