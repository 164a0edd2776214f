#pragma once

// Sends one call's body to its URL and hands back the text of a successful answer.

#include "quorvane_client/http_transport.h"

#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace quorvane::serialization {
class SerializationManager;
}

namespace quorvane::client {

class QuorvaneClientRequestDelegate {
public:
    virtual ~QuorvaneClientRequestDelegate() = default;

    // The body of a status-200 answer, well-formed UTF-8 and padded for the JSON parser; any other
    // status throws what `getExceptionFrom` builds (whatever its body), except a redirect, which is
    // not followed and names the new address, and an error page that is not JSON (from a proxy or
    // gateway in front of the service), which gives its status line and a short excerpt of its text.
    // Transport failures throw the exceptions of exceptions.h.
    virtual QCoro::Task<PaddedBuffer> serverRequest(QUrl url, std::string body,
                                                    std::optional<std::string> authorization) = 0;
};

class QuorvaneClientRequestDelegateImpl : public QuorvaneClientRequestDelegate {
public:
    // `serializationManager` must outlive the delegate (package serializers live for the process).
    QuorvaneClientRequestDelegateImpl(const serialization::SerializationManager& serializationManager,
                                      ClientTimeouts timeouts = {});

    // How long to wait for the answer once the request is sent.
    std::chrono::milliseconds timeout() const noexcept { return m_transport.timeouts().response; }
    const serialization::SerializationManager& serializationManager() const noexcept {
        return *m_serializationManager;
    }
    HttpTransport& httpClient() noexcept { return m_transport; }

    QCoro::Task<PaddedBuffer> serverRequest(QUrl url, std::string body,
                                            std::optional<std::string> authorization) override;

private:
    const serialization::SerializationManager* m_serializationManager;
    HttpTransport m_transport;
};

} // namespace quorvane::client
