#pragma once

// Serves the insights endpoint over HTTP: POST /insights on a background thread pool. Everything
// else is 404; a body declared larger than the configured maximum is refused with 413 before it is
// read. Slow or idle peers hold no worker (server_common/guarded_http_server.h).

#include "insights_dev_server/insights_service.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace quorvane::server_common {
class GuardedHttpServer;
}

namespace quorvane::dev_server {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::size_t maxRequestSize = 524288;
    // Workers run complete requests only; waiting for peers is done by one reader thread.
    std::size_t threads = 4;
    // From a request's first byte until its headers are in, and from there until its body is in.
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyDeadline{std::chrono::seconds(20)};
    // How long an idle keep-alive connection is kept.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(5)};
};

class HttpServer {
public:
    HttpServer(InsightsService& service, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving on a background thread; returns the port. Throws when the address
    // cannot be bound (in use, not local, no permission).
    int start();
    // Stops accepting, lets running requests finish and joins the thread. Safe to call twice.
    void stop();
    int port() const { return m_port; }

private:
    InsightsService& m_service;
    HttpServerOptions m_options;
    std::unique_ptr<server_common::GuardedHttpServer> m_server;
    int m_port = 0;
};

} // namespace quorvane::dev_server
