#pragma once

// The insights service accepts a request only when its "authorization" header is Basic
// authentication of the name "GUI" with the project's service secret as password.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::dev_server {

class ServiceAuthorizer {
public:
    // The secret must not be empty: a server without a secret would accept a guessable key.
    explicit ServiceAuthorizer(std::string serviceSecret);
    ~ServiceAuthorizer();
    ServiceAuthorizer(const ServiceAuthorizer&) = delete;
    ServiceAuthorizer& operator=(const ServiceAuthorizer&) = delete;

    // Compares in constant time (for a given header length). An absent header is refused.
    bool isAuthorized(const std::optional<std::string_view>& headerValue) const;

private:
    std::string m_expected; // the whole expected header value
};

// "Basic " + standard Base64 of "GUI:" + secret.
std::string serviceAuthorizationHeader(std::string_view serviceSecret);

} // namespace quorvane::dev_server
