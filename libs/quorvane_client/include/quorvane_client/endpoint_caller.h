#pragma once

// The call runtime shared by every generated service client: a call is one POST of the named
// arguments and the method name as a JSON object to host + endpoint name, and its answer is decoded
// into the type the caller expects.

#include "quorvane_client/authentication_key_manager.h"
#include "quorvane_client/http_transport.h"
#include "quorvane_client/request_delegate.h"

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <serialization/encode.h>
#include <serialization/ordered_map.h>
#include <serialization/serialization_manager.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvane::client {

// The named arguments of one call in parameter order, each encoded when it is set:
//   EndpointArgs args;
//   args.insertOrAssign("numEntries", 100);
//   args.insertOrAssign("filter", std::optional<SessionLogFilter>{});
using EndpointArgs = serialization::OrderedMap<std::string, serialization::EncodedValue>;

// The request body: the arguments, then "method" with the method name (an argument that is itself
// named "method" keeps its place and takes the method name), as one compact JSON object.
std::string formatArgs(EndpointArgs args, std::string_view method);

class QuorvaneClientShared;

// Throws MalformedResponseException for a successful answer to `call` that has no body.
[[noreturn]] void throwEmptyAnswer(const std::string& call);

// Anything that can perform a call.
class EndpointCaller {
public:
    virtual ~EndpointCaller() = default;

    // Performs the call and gives the body of the successful answer, undecoded, padded for the parser.
    virtual QCoro::Task<PaddedBuffer> callServerEndpointBody(std::string endpoint, std::string method,
                                                             EndpointArgs args) = 0;

    // The same as text.
    QCoro::Task<std::string> callServerEndpointText(std::string endpoint, std::string method, EndpointArgs args);

    // The serializer that decodes answers; a process-wide instance.
    virtual const serialization::SerializationManager& serializationManager() const = 0;

    // Performs the call and decodes the answer as T; for T = void the answer is not examined.
    template <typename T>
    QCoro::Task<T> callServerEndpoint(std::string endpoint, std::string method, EndpointArgs args) {
        // Taken before the call: the serializer outlives this caller, which may be gone afterwards.
        const serialization::SerializationManager& serializer = serializationManager();
        const std::string call = endpoint + "." + method;
        PaddedBuffer body =
            co_await callServerEndpointBody(std::move(endpoint), std::move(method), std::move(args));
        if constexpr (std::is_void_v<T>) {
            co_return;
        } else {
            // Every answer is JSON (null included): an empty body is a broken HTTP exchange.
            if (body.empty())
                throwEmptyAnswer(call);
            co_return serializer.decodeAs(body.view(), serialization::typeName<T>(), body.readable())
                .template take<T>();
        }
    }
};

// The base of every generated Client.
class QuorvaneClientShared : public EndpointCaller {
public:
    // `host` is the server's base address ending in "/"; endpoint names are appended to it.
    // `keyManager` may be null: calls then carry no authorization header.
    QuorvaneClientShared(std::string host, const serialization::SerializationManager& serializationManager,
                         std::shared_ptr<AuthenticationKeyManager> keyManager, ClientTimeouts timeouts = {});
    // With a request delegate of the caller's choosing instead of the HTTP one.
    QuorvaneClientShared(std::string host, const serialization::SerializationManager& serializationManager,
                         std::shared_ptr<AuthenticationKeyManager> keyManager,
                         std::unique_ptr<QuorvaneClientRequestDelegate> requestDelegate);
    ~QuorvaneClientShared() override;
    QuorvaneClientShared(const QuorvaneClientShared&) = delete;
    QuorvaneClientShared& operator=(const QuorvaneClientShared&) = delete;

    const std::string& host() const noexcept { return m_host; }
    QuorvaneClientRequestDelegate& requestDelegate() const noexcept { return *m_requestDelegate; }
    const serialization::SerializationManager& serializationManager() const override {
        return *m_serializationManager;
    }
    const std::shared_ptr<AuthenticationKeyManager>& authenticationKeyManager() const noexcept {
        return m_keyManager;
    }
    std::chrono::milliseconds connectionTimeout() const noexcept { return m_connectionTimeout; }

    // Completes at once and changes nothing: this client keeps no streaming connection.
    QCoro::Task<> updateStreamingConnectionAuthenticationKey(std::optional<std::string> authKey);

    QCoro::Task<PaddedBuffer> callServerEndpointBody(std::string endpoint, std::string method,
                                                     EndpointArgs args) override;

private:
    std::string m_host;
    std::unique_ptr<QuorvaneClientRequestDelegate> m_requestDelegate;
    const serialization::SerializationManager* m_serializationManager;
    std::shared_ptr<AuthenticationKeyManager> m_keyManager;
    std::chrono::milliseconds m_connectionTimeout;
    // Expires with the client, so that a call resuming afterwards can tell.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The base of a module's generated Caller: its calls go to the main client.
class ModuleEndpointCaller : public EndpointCaller {
public:
    explicit ModuleEndpointCaller(QuorvaneClientShared& client) : m_client(&client) {}

    QuorvaneClientShared& client() const noexcept { return *m_client; }
    const serialization::SerializationManager& serializationManager() const override {
        return m_client->serializationManager();
    }
    QCoro::Task<PaddedBuffer> callServerEndpointBody(std::string endpoint, std::string method,
                                                     EndpointArgs args) override {
        return m_client->callServerEndpointBody(std::move(endpoint), std::move(method), std::move(args));
    }

private:
    QuorvaneClientShared* m_client;
};

// The base of every generated endpoint caller.
class EndpointRef {
public:
    explicit EndpointRef(QuorvaneClientShared& client) : m_caller(&client), m_client(&client) {}
    explicit EndpointRef(ModuleEndpointCaller& module) : m_caller(&module), m_client(&module.client()) {}
    virtual ~EndpointRef() = default;
    EndpointRef(const EndpointRef&) = delete;
    EndpointRef& operator=(const EndpointRef&) = delete;

    // The endpoint's name as the server knows it ("insights", "quorvane_auth.email").
    virtual std::string name() const = 0;

    EndpointCaller& caller() const noexcept { return *m_caller; }
    QuorvaneClientShared& client() const noexcept { return *m_client; }

protected:
    template <typename T> QCoro::Task<T> call(std::string method, EndpointArgs args = {}) const {
        return m_caller->callServerEndpoint<T>(name(), std::move(method), std::move(args));
    }

private:
    EndpointCaller* m_caller;
    QuorvaneClientShared* m_client;
};

} // namespace quorvane::client
