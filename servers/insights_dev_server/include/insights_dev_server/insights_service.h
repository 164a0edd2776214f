#pragma once

// The insights endpoint, independent of the HTTP transport: one request body and its authorization
// header in, one status and body out. Calls are the six operations of the endpoint; arguments are
// read with the project's serialization library and results written with it.

#include "insights_dev_server/authorization.h"
#include "insights_dev_server/clock.h"
#include "insights_dev_server/insights_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::dev_server {

struct ServiceResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

class InsightsService {
public:
    InsightsService(InsightsStore& store, std::filesystem::path projectDir, const std::string& serviceSecret,
                    const Clock& clock, std::string serverId);

    // Never throws: failures become 400 (bad request), 401 (key refused) or 500 (server side, with
    // the class-name wrapper of the exception record where one applies).
    ServiceResponse handle(std::string_view body, std::optional<std::string_view> authorization);

private:
    ServiceResponse dispatch(std::string_view body, std::string& method);
    void logCall(const std::string& method, double seconds, const std::optional<std::string>& error);

    InsightsStore& m_store;
    std::filesystem::path m_projectDir;
    ServiceAuthorizer m_authorizer;
    const Clock& m_clock;
    std::string m_serverId;
};

// A JSON string can only carry UTF-8: invalid byte sequences become U+FFFD.
std::string toValidUtf8(std::string_view bytes);

} // namespace quorvane::dev_server
