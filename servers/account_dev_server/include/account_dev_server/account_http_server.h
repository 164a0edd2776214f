#pragma once

// The local account service's HTTP front: the same wire form as the maker's service (one POST per
// call to <base>/<endpoint>, a JSON object of the named arguments plus "method", an optional
// "authorization: Basic base64(<key id>:<key>)" header, the JSON result with status 200).
// Malformed requests get 400 with a short reason; the service never crashes on them.

#include "account_dev_server/account_service.h"
#include "server_common/server_limits.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quorvane::server_common {
class GuardedHttpServer;
}

namespace quorvane::account_server {

struct Reply {
    int status = 200;
    std::string body;
};

// Handles one call: the endpoint name (path without the leading "/"), the request body, the
// "authorization" header value (empty when absent) and the caller's address.
Reply handleCall(AccountService& service, std::string_view endpoint, std::string_view body,
                 std::string_view authorization, std::string_view clientAddress);

class AccountHttpServer {
public:
    static constexpr size_t kMaxBodyBytes = 64 * 1024;

    // Bodies up to kMaxBodyBytes; a body declared larger is refused with 413 before it is read.
    static server_common::ServerLimits defaultLimits();

    AccountHttpServer(AccountService& service, std::function<void(const std::string&)> log = {},
                      server_common::ServerLimits limits = defaultLimits());
    ~AccountHttpServer();
    AccountHttpServer(const AccountHttpServer&) = delete;
    AccountHttpServer& operator=(const AccountHttpServer&) = delete;

    // Binds to the host and port (0: any free port); returns the port. Throws when it cannot bind.
    int bind(const std::string& host, int port);
    // Serves until stop(); blocks the calling thread. stop() may then be called from a signal handler.
    void serve();
    // Serves on background threads.
    void start();
    void stop();

    // "http://<host>:<port>/"
    std::string baseUrl() const;

private:
    AccountService& m_service;
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<server_common::GuardedHttpServer> m_server;
    std::atomic<bool> m_inServe{false};
    std::atomic<bool> m_stopRequested{false};
    std::string m_host;
    int m_port = 0;
};

} // namespace quorvane::account_server
