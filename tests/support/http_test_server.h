#pragma once

// A real HTTP server on loopback for client tests: runs cpp-httplib on a background thread on a port
// chosen by the system and records every request as it crossed the socket.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvane::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    std::string header(const std::string& lowerName) const;
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

class HttpTestServer {
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    explicit HttpTestServer(Handler handler = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    int port() const { return m_port; }

    void setHandler(Handler handler);
    std::vector<RecordedRequest> requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<RecordedRequest> m_requests;
};

} // namespace quorvane::testing
