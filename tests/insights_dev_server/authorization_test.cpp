/*
 * Pins down the one header value the authorizer takes, the Basic scheme over the Base64 of "GUI:"
 * and the secret, and shows that near misses in scheme, user, secret or spacing are refused.
 */
#include "insights_dev_server/authorization.h"

#include <gtest/gtest.h>

namespace quorvane::dev_server {
namespace {

TEST(ServiceAuthorizer, AcceptsOnlyBasicOfGuiAndTheSecret) {
    ServiceAuthorizer auth("s3cret");
    // Base64 of "GUI:s3cret".
    EXPECT_EQ(serviceAuthorizationHeader("s3cret"), "Basic R1VJOnMzY3JldA==");
    EXPECT_TRUE(auth.isAuthorized(std::string_view("Basic R1VJOnMzY3JldA==")));

    const struct {
        const char* name;
        // nullopt is a request without the header, kept apart from a header that is there but
        // empty.
        std::optional<std::string_view> header;
    } refused[] = {
        {"absent", std::nullopt},
        {"empty", std::string_view("")},
        {"wrong secret", serviceAuthorizationHeader("s3cret!")},
        {"wrong secret, same length", std::string_view("Basic R1VJOnMzY3JldB==")},
        {"other user", std::string_view("Basic QVBQOnMzY3JldA==")},
        {"no scheme", std::string_view("R1VJOnMzY3JldA==")},
        {"bearer", std::string_view("Bearer R1VJOnMzY3JldA==")},
        {"lower-case scheme", std::string_view("basic R1VJOnMzY3JldA==")},
        {"trailing space", std::string_view("Basic R1VJOnMzY3JldA== ")},
        {"the missing-secret key", serviceAuthorizationHeader("null")},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(auth.isAuthorized(c.header)) << c.name;
}

// Refusing at construction means no authorizer can exist that would accept a header with nothing
// after "GUI:".
TEST(ServiceAuthorizer, RefusesAnEmptySecret) {
    EXPECT_THROW(ServiceAuthorizer(""), std::invalid_argument);
}

TEST(ServiceAuthorizer, HandlesNonAsciiSecrets) {
    ServiceAuthorizer auth("päss");
    // The accented and the plain spelling must remain two different secrets, so neither side may
    // fold letters to ASCII.
    EXPECT_TRUE(auth.isAuthorized(serviceAuthorizationHeader("päss")));
    EXPECT_FALSE(auth.isAuthorized(serviceAuthorizationHeader("pass")));
}

} // namespace
} // namespace quorvane::dev_server
