/*
 * Answers account calls over HTTP. The constructor registers a POST route for each endpoint; its
 * handler passes the body, the authorization header and the caller's address to handleCall, which
 * checks the JSON, calls the AccountService and encodes the result. Unfit requests travel as
 * exceptions to the end of handleCall and become 400, while other exceptions reach the server's
 * exception handler and become 500. bind comes first, then either serve or start; serve and stop
 * work together through two atomic flags.
 */
#include "account_dev_server/account_http_server.h"

#include "crypto.h"
#include "server_common/guarded_http_server.h"
#include "serialization/encode.h"
#include "serialization/json_read.h"
#include "wire.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvane::account_server {

namespace {

// A request that does not fit the call form: answered with 400 and the reason.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed access to the body's top-level members. It holds a reference into the parsed document, as
// do the views that text returns, so the document must outlive both.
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
        // A JSON null or a number is present but not a string, so it gets this reason and not the
        // missing one.
        if (value.get_string().get(out) != simdjson::SUCCESS)
            throw BadRequest(std::string("argument \"") + name + "\" must be text");
        return out;
    }

private:
    simdjson::dom::object m_object;
};

// Gives the decoded "id:key" text: "Basic MTph" yields "1:a". A missing header, another scheme or
// bad base64 all yield an empty text, so the call goes on without a key instead of failing here.
std::string keyTextFrom(std::string_view authorization) {
    constexpr std::string_view scheme = "basic ";
    if (authorization.size() <= scheme.size())
        return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(authorization[i]))) != scheme[i])
            return {};
    return crypto::decodeBase64(authorization.substr(scheme.size())).value_or(std::string());
}

// A false from the service is a result like any other and is sent with status 200.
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
        // Declared first so that it outlives args and the views handed to the service below.
        const serialization::ParsedJson document(body);
        // Of a repeated key, readers disagree on which one counts: refuse the request instead of guessing.
        if (const auto repeated = serialization::findRepeatedKey(document.root()))
            throw BadRequest("the body has the key \"" + repeated->key + "\" more than once" +
                             (repeated->where.empty() ? std::string() : " in \"" + repeated->where + "\""));
        const Arguments args(document.root());
        // Read before the endpoint is looked at, so a body without "method" gets 400 even for an
        // unknown endpoint.
        const std::string method(args.text("method"));
        const std::string key = keyTextFrom(authorization);

        if (endpoint == "quorvane_auth.email") {
            // C++ does not fix the order in which the arguments are evaluated, so with several
            // missing, the reason may name either one.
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
                // The method has no result, so the reply is a JSON null whatever the key was.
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
        // The registered routes pass only the three names above; this answers direct callers that
        // use another.
        return {404, ""};
    } catch (const BadRequest& e) {
        return {400, e.what()};
    } catch (const serialization::SerializationError&) {
        return {400, "the body is not JSON"};
    }
}

server_common::ServerLimits AccountHttpServer::defaultLimits() {
    server_common::ServerLimits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.headerDeadline = std::chrono::seconds(10);
    limits.bodyDeadline = std::chrono::seconds(20);
    limits.idleTimeout = std::chrono::seconds(1);
    return limits;
}

AccountHttpServer::AccountHttpServer(AccountService& service, std::function<void(const std::string&)> log,
                                     server_common::ServerLimits limits)
    : m_service(service), m_log(std::move(log)),
      m_server(std::make_unique<server_common::GuardedHttpServer>(limits)) {
    // The handlers below capture this, so the object must stay at its address while the server can
    // call them; copying is deleted.
    httplib::Server& http = m_server->routes();
    // Route patterns are regular expressions: the dots are escaped.
    const std::pair<const char*, const char*> routes[] = {
        {"quorvane_auth.email", R"(/quorvane_auth\.email)"},
        {"quorvane_auth.status", R"(/quorvane_auth\.status)"},
        {"mailingList", "/mailingList"}};
    for (const auto& [name, pattern] : routes) {
        const std::string endpoint = name;
        http.Post(pattern, [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            const Reply reply = handleCall(m_service, endpoint, req.body,
                                           req.get_header_value("authorization"), req.remote_addr);
            // Only status 200 carries JSON; the reasons for a refusal are plain text.
            res.status = reply.status;
            res.set_content(reply.body, reply.status == 200 ? "application/json; charset=utf-8"
                                                            : "text/plain; charset=utf-8");
        });
    }
    http.set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown error";
            try {
                // Rethrowing is how the type behind an exception_ptr is reached. The text goes to
                // the log alone, and the client gets an empty 500.
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            // Calling an empty std::function would throw, and the log is optional.
            if (m_log)
                m_log("Internal error on " + req.path + ": " + what);
            res.status = 500;
            res.set_content("", "text/plain");
        });
}

AccountHttpServer::~AccountHttpServer() {
    stop();
}

int AccountHttpServer::bind(const std::string& host, int port) {
    m_host = host;
    try {
        // With port 0 this stores the port actually chosen, which baseUrl then reports.
        m_port = m_server->bind(host, port);
    } catch (const std::exception&) {
        // Replaces the cause with one uniform message that names the port as requested, so 0
        // appears as 0.
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return m_port;
}

void AccountHttpServer::serve() {
    // Set before the server starts, so that a stop() from here on only raises the flag and leaves
    // the real shutdown to this thread.
    m_inServe = true;
    m_server->start();
    // A stop request is noticed after about 50 ms at most. The flag is never cleared, so a serve()
    // after stop() starts the server and ends it at once.
    while (!m_stopRequested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_server->stop();
    m_inServe = false;
}

void AccountHttpServer::start() {
    m_server->start();
}

void AccountHttpServer::stop() {
    // Only a flag while serve() runs, so that a signal handler may call this.
    m_stopRequested = true;
    // Also reached from the destructor, even when the server never started or serve() has already
    // stopped it, so the inner stop() must accept repeated calls.
    if (!m_inServe.load())
        m_server->stop();
}

std::string AccountHttpServer::baseUrl() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/";
}

} // namespace quorvane::account_server
