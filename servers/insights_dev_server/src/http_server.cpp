#include "insights_dev_server/http_server.h"

#include "server_common/guarded_http_server.h"

#include <memory>
#include <stdexcept>

namespace quorvane::dev_server {

namespace {

server_common::ServerLimits limitsOf(const HttpServerOptions& options) {
    server_common::ServerLimits limits;
    limits.maxBodyBytes = options.maxRequestSize;
    limits.workers = options.threads == 0 ? 1 : options.threads;
    limits.headerDeadline = options.headerDeadline;
    limits.bodyDeadline = options.bodyDeadline;
    limits.idleTimeout = options.idleTimeout;
    return limits;
}

} // namespace

HttpServer::HttpServer(InsightsService& service, HttpServerOptions options)
    : m_service(service), m_options(std::move(options)),
      m_server(std::make_unique<server_common::GuardedHttpServer>(limitsOf(m_options))) {
    httplib::Server& routes = m_server->routes();
    routes.Post("/insights", [this](const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> authorization;
        if (request.has_header("authorization"))
            authorization = request.get_header_value("authorization");
        const ServiceResponse answer = m_service.handle(
            request.body, authorization ? std::optional<std::string_view>(*authorization) : std::nullopt);
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
    });
    routes.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("Internal server error", "text/plain; charset=utf-8");
    });
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::start() {
    if (m_server->running())
        return m_port;
    if (m_port == 0) {
        try {
            m_port = m_server->bind(m_options.host, m_options.port);
        } catch (const std::exception&) {
            throw std::runtime_error("Cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                                     " (is another server using the port?)");
        }
    }
    m_server->start();
    return m_port;
}

void HttpServer::stop() {
    m_server->stop();
}

} // namespace quorvane::dev_server
