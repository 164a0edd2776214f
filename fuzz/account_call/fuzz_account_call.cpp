// Feeds arbitrary request bodies (and authorization headers) to the local account service's call
// handler. The first byte picks the endpoint; the rest is split at the first newline into the
// authorization header and the body.

#include "account_dev_server/account_http_server.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace {
quorvane::account_server::AccountService& service() {
    static std::unique_ptr<quorvane::account_server::AccountService> instance = [] {
        quorvane::account_server::ServiceOptions o;
        o.databaseFile = ":memory:";
        // One folder for every run, so that the messages of earlier runs do not pile up.
        o.outboxDir = std::filesystem::temp_directory_path() / "fuzz-account-outbox";
        std::error_code ec;
        std::filesystem::remove_all(o.outboxDir, ec);
        o.hashOpsLimit = 1;
        o.hashMemLimit = 8192;
        auto s = std::make_unique<quorvane::account_server::AccountService>(o);
        s->createAccountDirectly("Ada", "ada@example.com", "password1");
        return s;
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static constexpr std::string_view endpoints[] = {"quorvane_auth.email", "quorvane_auth.status",
                                                     "mailingList", "other"};
    const std::string_view endpoint = endpoints[data[0] % 4];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view authorization;
    if (const auto newline = rest.find('\n'); newline != std::string_view::npos) {
        authorization = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
    }
    const auto reply =
        quorvane::account_server::handleCall(service(), endpoint, rest, authorization, "127.0.0.1");
    if (reply.status != 200 && reply.status != 400 && reply.status != 401 && reply.status != 404)
        __builtin_trap();
    return 0;
}
