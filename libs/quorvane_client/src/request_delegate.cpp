#include "quorvane_client/request_delegate.h"

#include "quorvane_client/exception_from_response.h"
#include "quorvane_client/exceptions.h"
#include "quorvane_client/utf8.h"

namespace quorvane::client {

QuorvaneClientRequestDelegateImpl::QuorvaneClientRequestDelegateImpl(
    const serialization::SerializationManager& serializationManager, ClientTimeouts timeouts)
    : m_serializationManager(&serializationManager), m_transport(timeouts) {}

QCoro::Task<PaddedBuffer>
QuorvaneClientRequestDelegateImpl::serverRequest(QUrl url, std::string body,
                                                 std::optional<std::string> authorization) {
    // Taken before waiting: the serializer lives for the process, this delegate may not.
    const serialization::SerializationManager* serializer = m_serializationManager;
    const std::string endpoint =
        url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
    HttpResponse response =
        co_await m_transport.post(std::move(url), std::move(body), std::move(authorization));
    const bool validText = isValidUtf8(response.body.view());
    if (response.statusCode != 200) {
        // The status says what happened; a body that is not text cannot add to it.
        std::rethrow_exception(getExceptionFrom(validText ? response.body.view() : std::string_view(),
                                                *serializer, response.statusCode));
    }
    if (!validText)
        throw MalformedResponseException("The response from " + endpoint + " is not valid UTF-8");
    co_return std::move(response.body);
}

} // namespace quorvane::client
