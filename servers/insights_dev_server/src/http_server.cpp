#include "insights_dev_server/http_server.h"

#include <atomic>
#include <chrono>
#include <httplib.h>
#include <memory>
#include <stdexcept>

namespace quorvane::dev_server {

HttpServer::HttpServer(InsightsService& service, HttpServerOptions options)
    : m_service(service), m_options(std::move(options)), m_server(std::make_unique<httplib::Server>()) {
    const std::size_t threads = m_options.threads == 0 ? 1 : m_options.threads;
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_server->set_payload_max_length(m_options.maxRequestSize);
    // A client that stops sending (or reading) does not hold a worker for long.
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(10, 0);
    m_server->set_keep_alive_timeout(2);

    m_server->Post("/insights", [this](const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> authorization;
        if (request.has_header("authorization"))
            authorization = request.get_header_value("authorization");
        const ServiceResponse answer = m_service.handle(
            request.body, authorization ? std::optional<std::string_view>(*authorization) : std::nullopt);
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
    });
    m_server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content("Internal server error", "text/plain; charset=utf-8");
        });
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::start() {
    if (m_thread.joinable())
        return m_port;
    const int port = m_options.port == 0
                         ? m_server->bind_to_any_port(m_options.host)
                         : (m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (port <= 0)
        throw std::runtime_error("Cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                                 " (is another server using the port?)");
    m_port = port;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, finished] {
        m_server->listen_after_bind();
        finished->store(true);
    });
    // stop() only works once the server runs, so wait for that (or for a failure to start).
    while (!m_server->is_running() && !finished->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

void HttpServer::stop() {
    if (!m_thread.joinable())
        return;
    m_server->stop();
    m_thread.join();
}

} // namespace quorvane::dev_server
