#include "quorvane_client/endpoint_caller.h"

#include "quorvane_client/exceptions.h"

#include <stdexcept>

namespace quorvane::client {

std::string formatArgs(EndpointArgs args, std::string_view method) {
    args.insertOrAssign("method", serialization::EncodedValue(method));
    std::string body;
    serialization::JsonWriter writer(body);
    writer.beginObject();
    for (const auto& [name, value] : args) {
        writer.key(name);
        writer.raw(value.json());
    }
    writer.endObject();
    return body;
}

QuorvaneClientShared::QuorvaneClientShared(std::string host,
                                           const serialization::SerializationManager& serializationManager,
                                           std::shared_ptr<AuthenticationKeyManager> keyManager,
                                           ClientTimeouts timeouts)
    : QuorvaneClientShared(
          std::move(host), serializationManager, std::move(keyManager),
          std::make_unique<QuorvaneClientRequestDelegateImpl>(serializationManager, timeouts)) {
    m_connectionTimeout = timeouts.connect;
}

QuorvaneClientShared::QuorvaneClientShared(std::string host,
                                           const serialization::SerializationManager& serializationManager,
                                           std::shared_ptr<AuthenticationKeyManager> keyManager,
                                           std::unique_ptr<QuorvaneClientRequestDelegate> requestDelegate)
    : m_host(std::move(host)), m_requestDelegate(std::move(requestDelegate)),
      m_serializationManager(&serializationManager), m_keyManager(std::move(keyManager)),
      m_connectionTimeout(ClientTimeouts{}.connect) {
    if (!m_requestDelegate)
        throw std::invalid_argument("QuorvaneClientShared needs a request delegate");
}

QuorvaneClientShared::~QuorvaneClientShared() = default;

QCoro::Task<> QuorvaneClientShared::updateStreamingConnectionAuthenticationKey(std::optional<std::string>) {
    co_return;
}

void throwEmptyAnswer(const std::string& call) {
    throw MalformedResponseException("The server answered the call " + call + " with an empty body");
}

QCoro::Task<std::string> EndpointCaller::callServerEndpointText(std::string endpoint, std::string method,
                                                                EndpointArgs args) {
    const PaddedBuffer body =
        co_await callServerEndpointBody(std::move(endpoint), std::move(method), std::move(args));
    co_return body.toString();
}

QCoro::Task<PaddedBuffer> QuorvaneClientShared::callServerEndpointBody(std::string endpoint,
                                                                       std::string method, EndpointArgs args) {
    std::optional<std::string> authorization;
    if (std::shared_ptr<AuthenticationKeyManager> keyManager = m_keyManager) {
        std::weak_ptr<bool> alive = m_alive;
        authorization = co_await keyManager->getHeaderValue();
        if (alive.expired())
            throw CallAbortedException("The client was closed before the call to " + endpoint + " was sent");
    }
    std::string body = formatArgs(std::move(args), method);
    const QUrl url(QString::fromStdString(m_host + endpoint), QUrl::StrictMode);
    if (!url.isValid()) // quoted as written: the parsed form of an invalid address is empty
        throw std::invalid_argument("Invalid server URL: \"" + m_host + endpoint + "\"");
    co_return co_await m_requestDelegate->serverRequest(url, std::move(body), std::move(authorization));
}

} // namespace quorvane::client
