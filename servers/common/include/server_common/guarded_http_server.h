#pragma once

// The HTTP front of the development servers, built so that slow or hostile peers cannot take the
// server away from normal callers:
// - one thread reads every connection without blocking and holds each request to deadlines: the
//   headers must be complete within `headerDeadline` of their first byte and the body within
//   `bodyDeadline` of the end of the headers;
// - a body whose declared length exceeds `maxBodyBytes` is answered 413 at once, before any of it is
//   read; requests without a declared length are answered 411;
// - only a complete request reaches a worker, so workers never wait on a peer while reading, and an
//   idle keep-alive connection holds no worker;
// - writing a response is bounded by `writeDeadline`.
// The handlers are cpp-httplib routes (routes()); the library parses each buffered request.

#include "server_common/server_limits.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvane::server_common {

class GuardedHttpServer : private httplib::Server {
public:
    explicit GuardedHttpServer(ServerLimits limits = {});
    ~GuardedHttpServer() override;
    GuardedHttpServer(const GuardedHttpServer&) = delete;
    GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

    // Where handlers are registered (Post, set_exception_handler); set up before start().
    httplib::Server& routes() { return *this; }
    const ServerLimits& limits() const { return m_limits; }

    // Binds to a numeric address (0: any free port) and returns the port. Throws std::runtime_error
    // when the address cannot be bound (in use, not local, no permission).
    int bind(const std::string& host, int port);
    // Serves on background threads until stop().
    void start();
    // Stops accepting and reading, lets running requests finish, closes every connection and joins
    // the threads. Safe to call twice.
    void stop();

    int port() const { return m_port; }
    bool running() const { return m_running; }

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void ioLoop();
    void acceptAll();
    // Reads what the peer sent; false when the connection is finished with.
    bool readFrom(Connection& connection);
    // Moves a connection on with what it has buffered; false when it was closed or dispatched.
    bool advance(std::unique_ptr<Connection>& connection);
    // Answers a request that cannot be served with `status` and lets the connection drain briefly.
    void refuse(Connection& connection, int status);
    void dispatch(std::unique_ptr<Connection> connection);
    void workerLoop();
    void serve(std::unique_ptr<Connection> connection);
    void handBack(std::unique_ptr<Connection> connection);
    void wake();

    ServerLimits m_limits;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    int m_port = 0;
    bool m_running = false;
    bool m_stopping = false; // guarded by m_mutex

    std::thread m_ioThread;
    std::vector<std::thread> m_workers;
    // Owned by the I/O thread.
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::unique_ptr<Connection>> m_queue;    // complete requests for the workers
    std::vector<std::unique_ptr<Connection>> m_returned; // kept-alive connections back from workers
};

} // namespace quorvane::server_common
