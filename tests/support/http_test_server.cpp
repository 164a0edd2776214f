/*
 * Answers every GET and POST on a loopback port from a background thread, recording each request
 * before the current handler produces its reply. The handler and the request log are shared
 * between the serving side and the test under one mutex, so a test may replace the handler or read
 * the log while requests arrive.
 */
#include "http_test_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <httplib.h>
#include <stdexcept>

namespace quorvane::testing {

// The lookup is exact, so the name must be given in lower case. A missing header and an empty one
// both give an empty string; hasHeader() tells them apart.
std::string RecordedRequest::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer(Handler handler)
    : m_server(std::make_unique<httplib::Server>()), m_handler(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded{req.method, req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            recorded.headers[lower] = value;
        }
        // The handler is copied under the lock but called after its release, so it may itself call
        // setHandler() or requests() without deadlock.
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(recorded);
            handler = m_handler;
        }
        const CannedResponse canned = handler ? handler(recorded) : CannedResponse{200, "null"};
        res.status = canned.status;
        if (!canned.body.empty())
            res.set_content(canned.body, canned.contentType.c_str());
    };
    m_server->Post(".*", serve);
    m_server->Get(".*", serve);
    // Binding before the thread starts fixes m_port, so baseUrl() is usable as soon as the
    // constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("test server could not bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works once the accept loop runs; wait for it so the destructor cannot miss it.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() {
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string HttpTestServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void HttpTestServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace quorvane::testing
