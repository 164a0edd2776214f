#include "quorvane_client/http_transport.h"

#include "quorvane_client/exceptions.h"
#include "quorvane_client/utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace quorvane::client {

namespace {

enum class Phase { Connecting, AwaitingResponse, ReadingBody };

std::string seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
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

} // namespace

struct HttpTransport::Pending {
    QNetworkReply* reply = nullptr;
    Phase phase = Phase::Connecting;
    std::optional<Phase> timedOutIn;
    bool closed = false;
};

HttpTransport::HttpTransport(ClientTimeouts timeouts)
    : m_timeouts(timeouts), m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpTransport::~HttpTransport() {
    // Aborting resumes each request's coroutine at once; seeing `closed`, it touches nothing of this
    // object and finishes from the event loop.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& p : pending) {
        p->closed = true;
        p->reply->abort();
    }
}

QCoro::Task<HttpResponse> HttpTransport::post(QUrl url, std::string body,
                                              std::optional<std::string> authorization) {
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw std::invalid_argument("Invalid server URL: \"" + url.toString().toStdString() + "\"");

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(body.size()));
    if (authorization)
        request.setRawHeader(QByteArrayLiteral("authorization"), QByteArray::fromStdString(*authorization));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto pending = std::make_shared<Pending>();
    QNetworkReply* reply =
        m_manager->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    pending->reply = reply;
    m_pending.insert(pending);

    // One timer per request: the connection time-out first, then the response time-out, restarted
    // whenever part of the response arrives.
    const ClientTimeouts timeouts = m_timeouts;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    Pending* state = pending.get();
    QObject::connect(timer, &QTimer::timeout, reply, [state, reply] {
        state->timedOutIn = state->phase;
        reply->abort();
    });
    auto enter = [state, timer, timeouts](Phase phase) {
        state->phase = phase;
        timer->start(timeouts.response);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [state, enter](qint64 sent, qint64) {
        if (sent > 0 && state->phase == Phase::Connecting)
            enter(Phase::AwaitingResponse);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [state, enter] {
        if (state->phase != Phase::ReadingBody)
            enter(Phase::AwaitingResponse);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, [enter] { enter(Phase::ReadingBody); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, [enter] { enter(Phase::ReadingBody); });
    timer->start(timeouts.connect);

    co_await reply;

    if (pending->closed) {
        // This transport is being destroyed: leave its reply alone and report from the event loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throw CallAbortedException("The client was closed before the call to " + endpointOf(url) +
                                   " completed");
    }
    m_pending.erase(pending);
    timer->stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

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

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || isTransportError(reply->error())))
        throwTransportError(*reply, url, status.isValid());
    if (!status.isValid())
        throw MalformedResponseException("No HTTP status in the response from " + endpointOf(url));

    const QByteArray bytes = reply->readAll();
    if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
        throw MalformedResponseException("The response from " + endpointOf(url) + " is not valid UTF-8");
    co_return HttpResponse{status.toInt(), bytes.toStdString()};
}

} // namespace quorvane::client
