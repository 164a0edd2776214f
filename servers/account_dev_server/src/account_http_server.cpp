#include "account_dev_server/account_http_server.h"

#include "crypto.h"
#include "serialization/encode.h"
#include "serialization/json_read.h"
#include "wire.h"

#include <chrono>
#include <httplib.h>
#include <stdexcept>

namespace quorvane::account_server {

namespace {

// A request that does not fit the call form: answered with 400 and the reason.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Arguments {
public:
    explicit Arguments(const serialization::JsonElement& root) {
        if (root.get_object().get(m_object) != simdjson::SUCCESS)
            throw BadRequest("the body must be a JSON object");
    }

    std::string_view text(const char* name) const {
        serialization::JsonElement value;
        if (m_object.at_key(name).get(value) != simdjson::SUCCESS)
            throw BadRequest(std::string("missing argument \"") + name + "\"");
        std::string_view out;
        if (value.get_string().get(out) != simdjson::SUCCESS)
            throw BadRequest(std::string("argument \"") + name + "\" must be text");
        return out;
    }

private:
    simdjson::dom::object m_object;
};

std::string keyTextFrom(std::string_view authorization) {
    constexpr std::string_view scheme = "basic ";
    if (authorization.size() <= scheme.size())
        return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(authorization[i]))) != scheme[i])
            return {};
    return crypto::decodeBase64(authorization.substr(scheme.size())).value_or(std::string());
}

template <class T> Reply ok(const T& value) {
    return {200, serialization::encode(value)};
}

Reply unknownMethod(std::string_view endpoint, std::string_view method) {
    return {400,
            "unknown method \"" + std::string(method) + "\" of endpoint \"" + std::string(endpoint) + "\""};
}

} // namespace

Reply handleCall(AccountService& service, std::string_view endpoint, std::string_view body,
                 std::string_view authorization, std::string_view clientAddress) {
    try {
        const serialization::ParsedJson document(body);
        const Arguments args(document.root());
        const std::string method(args.text("method"));
        const std::string key = keyTextFrom(authorization);

        if (endpoint == "quorvane_auth.email") {
            if (method == "authenticate")
                return ok(toAuthenticationResponse(
                    service.authenticate(args.text("email"), args.text("password"), clientAddress)));
            if (method == "createAccountRequest")
                return ok(service.createAccountRequest(args.text("userName"), args.text("email"),
                                                       args.text("password")));
            if (method == "createAccount")
                return ok(
                    toUserInfo(service.createAccount(args.text("email"), args.text("verificationCode"))));
            if (method == "initiatePasswordReset")
                return ok(service.initiatePasswordReset(args.text("email")));
            if (method == "resetPassword")
                return ok(service.resetPassword(args.text("verificationCode"), args.text("password"),
                                                clientAddress));
            return unknownMethod(endpoint, method);
        }
        if (endpoint == "quorvane_auth.status") {
            if (method == "getUserInfo")
                return ok(toUserInfo(service.accountForKey(key)));
            if (method == "signOutDevice") {
                service.signOutDevice(key);
                return {200, "null"};
            }
            return unknownMethod(endpoint, method);
        }
        if (endpoint == "mailingList") {
            if (method == "join") {
                if (!service.joinMailingList(key))
                    return {401, ""};
                return {200, "null"};
            }
            return unknownMethod(endpoint, method);
        }
        return {404, ""};
    } catch (const BadRequest& e) {
        return {400, e.what()};
    } catch (const serialization::SerializationError&) {
        return {400, "the body is not JSON"};
    }
}

AccountHttpServer::AccountHttpServer(AccountService& service, std::function<void(const std::string&)> log)
    : m_service(service), m_log(std::move(log)), m_server(std::make_unique<httplib::Server>()) {
    m_server->set_payload_max_length(kMaxBodyBytes);
    m_server->set_read_timeout(20, 0);
    m_server->set_write_timeout(20, 0);
    // Idle connections are let go soon, so that stopping the server does not wait on them long.
    m_server->set_keep_alive_timeout(1);
    // Route patterns are regular expressions: the dots are escaped.
    const std::pair<const char*, const char*> routes[] = {
        {"quorvane_auth.email", R"(/quorvane_auth\.email)"},
        {"quorvane_auth.status", R"(/quorvane_auth\.status)"},
        {"mailingList", "/mailingList"}};
    for (const auto& [name, pattern] : routes) {
        const std::string endpoint = name;
        m_server->Post(pattern, [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            const Reply reply = handleCall(m_service, endpoint, req.body,
                                           req.get_header_value("authorization"), req.remote_addr);
            res.status = reply.status;
            res.set_content(reply.body, reply.status == 200 ? "application/json; charset=utf-8"
                                                            : "text/plain; charset=utf-8");
        });
    }
    m_server->set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            if (m_log)
                m_log("Internal error on " + req.path + ": " + what);
            res.status = 500;
            res.set_content("", "text/plain");
        });
}

AccountHttpServer::~AccountHttpServer() {
    // The listening socket of a server that was bound but never served is closed only by its accept
    // loop ending: run the loop briefly so that the port is released.
    if (m_port > 0 && !m_served)
        start();
    stop();
}

int AccountHttpServer::bind(const std::string& host, int port) {
    m_host = host;
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    return m_port;
}

void AccountHttpServer::serve() {
    m_served = true;
    m_server->listen_after_bind();
}

void AccountHttpServer::start() {
    m_serving = true;
    m_served = true;
    m_thread = std::thread([this] {
        serve();
        m_serving = false;
    });
    // Connections queue from bind() on; waiting for the accept loop makes an early stop() effective.
    while (!m_server->is_running() && m_serving)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void AccountHttpServer::stop() {
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string AccountHttpServer::baseUrl() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/";
}

} // namespace quorvane::account_server
