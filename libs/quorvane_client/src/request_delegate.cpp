#include "quorvane_client/request_delegate.h"

#include "quorvane_client/exception_from_response.h"

namespace quorvane::client {

QuorvaneClientRequestDelegateImpl::QuorvaneClientRequestDelegateImpl(
    const serialization::SerializationManager& serializationManager, ClientTimeouts timeouts)
    : m_serializationManager(&serializationManager), m_transport(timeouts) {}

QCoro::Task<std::string>
QuorvaneClientRequestDelegateImpl::serverRequest(QUrl url, std::string body,
                                                 std::optional<std::string> authorization) {
    // Taken before waiting: the serializer lives for the process, this delegate may not.
    const serialization::SerializationManager* serializer = m_serializationManager;
    HttpResponse response =
        co_await m_transport.post(std::move(url), std::move(body), std::move(authorization));
    if (response.statusCode == 200)
        co_return std::move(response.body);
    std::rethrow_exception(getExceptionFrom(response.body, *serializer, response.statusCode));
}

} // namespace quorvane::client
