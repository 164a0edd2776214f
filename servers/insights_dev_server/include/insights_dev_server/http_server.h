#pragma once

// Serves the insights endpoint over HTTP: POST /insights on a background thread pool. Everything
// else is 404; a body larger than the configured maximum is refused with 413.

#include "insights_dev_server/insights_service.h"

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace quorvane::dev_server {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::size_t maxRequestSize = 524288;
    // Each idle keep-alive connection holds a worker until it times out, so keep plenty.
    std::size_t threads = 32;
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
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace quorvane::dev_server
