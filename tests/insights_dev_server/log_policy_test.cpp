#include "insights_dev_server/insights_store.h"
#include "insights_dev_server/log_policy.h"

#include <gtest/gtest.h>

namespace quorvane::dev_server {
namespace {

sc::LogSettings marked(double slowSession) {
    sc::LogSettings s = defaultRuntimeSettings("development").logSettings;
    s.slowSessionDuration = slowSession;
    return s;
}

TEST(LogPolicy, MethodOverrideBeatsEndpointOverrideBeatsGlobal) {
    sc::RuntimeSettings settings = defaultRuntimeSettings("development");
    settings.logSettings = marked(1);
    settings.logSettingsOverrides = {
        {std::nullopt, "shop", std::nullopt, marked(2)},
        {std::nullopt, "shop", "buy", marked(3)},
        {std::nullopt, "shop", "buy", marked(4)}, // a second match is never used
        {std::nullopt, std::nullopt, "buy", marked(5)},
    };
    const struct {
        std::optional<std::string> endpoint, method;
        double expected;
    } cases[] = {
        {"shop", "buy", 3}, {"shop", "list", 2},      {"shop", std::nullopt, 2},
        {"chat", "buy", 1}, {std::nullopt, "buy", 1}, {std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveLogSettings(settings, c.endpoint, c.method).slowSessionDuration, c.expected)
            << c.endpoint.value_or("-") << "." << c.method.value_or("-");
}

TEST(LogPolicy, WhatIsRecorded) {
    sc::LogSettings s{};
    s.slowSessionDuration = 1.0;
    s.slowQueryDuration = 0.5;
    s.logLevel = sc::LogLevel::warning;
    EXPECT_FALSE(isSlowSession(s, 1.0));
    EXPECT_TRUE(isSlowSession(s, 1.0001));
    EXPECT_TRUE(isSlowQuery(s, 0.6));
    EXPECT_FALSE(shouldLogSession(s, true, true));
    s.logSlowSessions = true;
    EXPECT_TRUE(shouldLogSession(s, true, false));
    EXPECT_FALSE(shouldLogSession(s, false, true));
    s.logFailedSessions = true;
    EXPECT_TRUE(shouldLogSession(s, false, true));
    EXPECT_FALSE(shouldLogSession(s, false, false));
    s.logAllSessions = true;
    EXPECT_TRUE(shouldLogSession(s, false, false));

    EXPECT_FALSE(shouldLogQuery(s, true, true));
    s.logFailedQueries = true;
    EXPECT_TRUE(shouldLogQuery(s, false, true));
    s.logSlowQueries = true;
    EXPECT_TRUE(shouldLogQuery(s, true, false));
    EXPECT_FALSE(shouldLogQuery(s, false, false));

    EXPECT_FALSE(shouldLogEntry(s, sc::LogLevel::info));
    EXPECT_TRUE(shouldLogEntry(s, sc::LogLevel::warning));
    EXPECT_TRUE(shouldLogEntry(s, sc::LogLevel::fatal));
}

} // namespace
} // namespace quorvane::dev_server
