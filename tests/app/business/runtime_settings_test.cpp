/*
 * Checks the functions that look up, split, add, delete and select log setting overrides, and the
 * conversion between seconds and millisecond text. They work directly on the override vector of a
 * RuntimeSettings value: lookups return pointers into it, while adding and selecting use
 * positions. Both go stale once an addition or deletion moves elements, so the tests fetch them
 * again after a change. No server is involved.
 */
#include "app/business/runtime_settings.h"

#include <gtest/gtest.h>

namespace quorvane::app::testing {
namespace {

using service_client::LogLevel;

// The module comes last so that it can be left out, although it is the first member of the struct;
// the initializer puts the arguments back in member order.
LogSettingsOverride makeOverride(std::optional<std::string> endpoint, std::optional<std::string> method,
                                 std::optional<std::string> module = std::nullopt) {
    return LogSettingsOverride{std::move(module), std::move(endpoint), std::move(method), createDefaultLogSettings()};
}

// The pointers refer to elements of the settings the list was made from, so those must still exist
// and be unchanged here.
QStringList names(const std::vector<LogSettingsOverride*>& list) {
    QStringList result;
    for (const auto* o : list)
        result << displayName(*o);
    return result;
}

TEST(RuntimeSettingsExtension, GetOverrideMatchesEndpointAndMethodExactly) {
    RuntimeSettings settings;
    settings.logSettingsOverrides = {makeOverride("a", "m"), makeOverride("a", std::nullopt),
                                     makeOverride("a", std::nullopt, "other module"), makeOverride(std::nullopt, "m")};
    struct Case {
        std::optional<std::string> endpoint, method;
        int expected; // position, or -1 for none
    } cases[] = {
        {"a", std::nullopt, 1}, // the endpoint-only override, not the method override of a
        {"a", "m", 0},          // the method override, not the endpoint-only one
        {"a", "x", -1},
        {std::nullopt, "m", 3},
        {std::nullopt, std::nullopt, -1},
        {"b", std::nullopt, -1},
    };
    for (const auto& c : cases) {
        const LogSettingsOverride* found = getOverride(settings, c.endpoint, c.method);
        // The result points into the vector, so subtracting its data pointer gives the position.
        // This tells apart overrides with equal names, such as the two for endpoint a.
        const int position = found ? static_cast<int>(found - settings.logSettingsOverrides.data()) : -1;
        EXPECT_EQ(position, c.expected) << c.endpoint.value_or("-") << "." << c.method.value_or("-");
    }
}

TEST(RuntimeSettingsExtension, SplitsOverridesKeepingOrderAndLeavingOutThoseWithoutEndpoint) {
    RuntimeSettings settings;
    // The names are deliberately out of order, so a split that sorted would fail. The override
    // with only a method belongs to neither list.
    settings.logSettingsOverrides = {makeOverride("z", std::nullopt), makeOverride("a", "m"),
                                     makeOverride(std::nullopt, "lonely"), makeOverride("b", std::nullopt),
                                     makeOverride("a", "c")};
    EXPECT_EQ(names(logSettingsEndpointOverrides(settings)), (QStringList{"z", "b"}));
    EXPECT_EQ(names(logSettingsMethodOverrides(settings)), (QStringList{"a.m", "a.c"}));
}

TEST(RuntimeSettingsExtension, DisplayName) {
    EXPECT_EQ(displayName(makeOverride("insights", std::nullopt)), "insights");
    EXPECT_EQ(displayName(makeOverride("insights", "getSessionLog")), "insights.getSessionLog");
    EXPECT_EQ(displayName(makeOverride(std::nullopt, std::nullopt)), "");
}

TEST(LogSettingsEditing, AddingSortsByDisplayNameOnceAndOnlySelectsAnExistingOverride) {
    RuntimeSettings settings;
    // The server's order stays until the first addition.
    settings.logSettingsOverrides = {makeOverride("zeta", std::nullopt), makeOverride("alpha", std::nullopt)};
    EXPECT_EQ(names(logSettingsEndpointOverrides(settings)), (QStringList{"zeta", "alpha"}));

    // The first addition sorts the whole list into alpha, b, zeta, and the returned position is
    // that of the new entry after sorting, here 1.
    EXPECT_EQ(addOverride(settings, "b", std::nullopt), 1u);
    EXPECT_EQ(addOverride(settings, "a", std::string("x")), 0u);
    // "a" is a prefix of "a.x" and goes before it, so the list is now a, a.x, alpha, b, zeta and
    // alpha stands at position 2.
    EXPECT_EQ(addOverride(settings, "a", std::nullopt), 0u);
    EXPECT_EQ(names(logSettingsEndpointOverrides(settings)), (QStringList{"a", "alpha", "b", "zeta"}));
    EXPECT_EQ(names(logSettingsMethodOverrides(settings)), QStringList{"a.x"});

    // Upper case sorts before lower case (code units), and an existing pair is only selected.
    settings.logSettingsOverrides[2].logSettings.logAllSessions = true;
    const auto size = settings.logSettingsOverrides.size();
    EXPECT_EQ(addOverride(settings, "alpha", std::nullopt), 2u);
    EXPECT_EQ(settings.logSettingsOverrides.size(), size);
    EXPECT_TRUE(settings.logSettingsOverrides[2].logSettings.logAllSessions);
    // 'Z' is 90 and 'a' is 97, so the new entry moves to the front and the others shift by one.
    EXPECT_EQ(addOverride(settings, "Z", std::nullopt), 0u);

    const LogSettingsOverride& added = settings.logSettingsOverrides[0];
    EXPECT_FALSE(added.module.has_value());
    EXPECT_EQ(added.logSettings, createDefaultLogSettings());
}

TEST(LogSettingsEditing, DefaultsOfANewOverride) {
    const LogSettings s = createDefaultLogSettings();
    EXPECT_EQ(s.logLevel, LogLevel::info);
    EXPECT_FALSE(s.logAllSessions);
    EXPECT_FALSE(s.logAllQueries);
    EXPECT_TRUE(s.logSlowSessions && s.logStreamingSessionsContinuously && s.logSlowQueries &&
                s.logFailedSessions && s.logFailedQueries);
    // Durations are held in seconds, so both thresholds start at 1000 milliseconds as shown in the
    // edit fields.
    EXPECT_EQ(s.slowSessionDuration, 1.0);
    EXPECT_EQ(s.slowQueryDuration, 1.0);
}

TEST(LogSettingsEditing, DeleteAndSelectionOutOfRange) {
    RuntimeSettings settings;
    settings.logSettingsOverrides = {makeOverride("a", std::nullopt), makeOverride("b", std::nullopt)};
    deleteOverride(settings, 0);
    // One entry is left at this point, and a position beyond the end is ignored without an error.
    deleteOverride(settings, 5);
    ASSERT_EQ(settings.logSettingsOverrides.size(), 1u);
    EXPECT_EQ(displayName(settings.logSettingsOverrides[0]), "b");
    EXPECT_EQ(selectedOverride(settings, std::nullopt), nullptr);
    // Position 1 was valid before the deletion. A selection that has outlived its entry gives null
    // and not a pointer past the end.
    EXPECT_EQ(selectedOverride(settings, 1u), nullptr);
    EXPECT_EQ(selectedOverride(settings, 0u), &settings.logSettingsOverrides[0]);
}

TEST(LogSettingsEditing, MillisecondFields) {
    struct Case {
        double seconds;
        // Fractions of a millisecond are cut off, not rounded: 0.0019 seconds are 1.9 milliseconds
        // and show as 1.
        const char* shown;
    } shownCases[] = {{0.25, "250"}, {1.0, "1000"}, {1.5, "1500"}, {0.0019, "1"}, {0.0, "0"}};
    for (const auto& c : shownCases)
        EXPECT_EQ(millisecondsText(c.seconds), QString::fromLatin1(c.shown)) << c.seconds;

    EXPECT_EQ(secondsFromMilliseconds(QStringLiteral("1500")), 1.5);
    EXPECT_EQ(secondsFromMilliseconds(QStringLiteral("0")), 0.0);
    // Text that is not a whole number of zero or more gives no value, which keeps it distinct from
    // a valid "0".
    for (const char* text : {"", "12a", "-5", " "})
        EXPECT_EQ(secondsFromMilliseconds(QString::fromLatin1(text)), std::nullopt) << text;
}

} // namespace
} // namespace quorvane::app::testing
