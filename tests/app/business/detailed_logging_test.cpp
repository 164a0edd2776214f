#include "dev_server_fixture.h"

#include "app/business/detailed_logging.h"
#include "app/business/runtime_settings.h"

#include "service_client/client.h"

namespace quorvane::app::testing {
namespace {

using serialization::DateTime;
using serialization::Duration;
using service_client::LogLevel;

class DetailedLogging : public DevServerFixture {
protected:
    RuntimeSettings settings() { return await(client().insights.getRuntimeSettings()); }
    void save(const RuntimeSettings& s) { await(client().insights.setRuntimeSettings(s)); }

    QString projectPath() const { return QString::fromStdString(m_demo.directory.string()); }

    DetailedLoggingRestore start(const char* endpoint, std::optional<std::string> method, int minutes) {
        return await(startDetailedLogging(client(), preferences(), projectPath(), QStringLiteral("development"),
                                          endpoint, method, m_clock->time + Duration::fromSeconds(60 * (minutes))));
    }

    std::vector<DetailedLoggingAttempt> restoreDue(prefs::PreferenceStore& prefs) {
        return await(restoreDueDetailedLogging(client(), prefs, projectPath(), QStringLiteral("development"),
                                               m_clock->time));
    }
    std::vector<DetailedLoggingAttempt> restoreDue() { return restoreDue(preferences()); }

    std::vector<DetailedLoggingRestore> pending() { return await(pendingDetailedLogging(preferences())); }

    // The server's settings without their row id, which the first save assigns.
    RuntimeSettings stored() {
        RuntimeSettings s = settings();
        s.id.reset();
        return s;
    }

    // A new server process on the same database, as after a restart.
    void restartServer() {
        m_server.reset();
        dev_server::DevServerOptions options;
        options.projectDir = m_demo.directory;
        options.database = std::filesystem::path(m_dir.path().toStdString()) / "insights.sqlite";
        options.environment = shared::Environment{};
        options.simulate = false;
        options.simulationThread = false;
        options.clock = &m_serverClock;
        m_server = std::make_unique<dev_server::DevServer>(options);
        m_server->start();
    }

    void moveClock(int minutes) { m_clock->time = m_clock->time + Duration::fromSeconds(60 * (minutes)); }
};

TEST_F(DetailedLogging, AnOverrideThatWasNotThereIsAddedThenRemovedAtTheEnd) {
    const RuntimeSettings before = stored();
    RuntimeSettings copy = before;
    ASSERT_FALSE(getOverride(copy, std::string("orders"), std::string("getOrder")));

    const DetailedLoggingRestore restore = start("orders", "getOrder", 15);
    EXPECT_FALSE(restore.previous);
    RuntimeSettings during = settings();
    const LogSettingsOverride* set = getOverride(during, std::string("orders"), std::string("getOrder"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->logSettings.logLevel, LogLevel::debug);
    EXPECT_TRUE(set->logSettings.logAllSessions);
    EXPECT_TRUE(set->logSettings.logAllQueries);
    EXPECT_EQ(during.logSettings, before.logSettings);
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0], restore);

    // Not yet due.
    moveClock(14);
    EXPECT_TRUE(restoreDue().empty());
    EXPECT_EQ(settings(), during);

    moveClock(1);
    const auto attempts = restoreDue();
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome);
    EXPECT_EQ(attempts[0].outcome->kind, DetailedLoggingOutcome::Removed);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pending().empty());
}

TEST_F(DetailedLogging, ThePreviousOverrideComesBackAndOtherChangesAreKept) {
    RuntimeSettings s = settings();
    const std::size_t at = addOverride(s, "orders", std::nullopt);
    s.logSettingsOverrides[at].logSettings.logLevel = LogLevel::warning;
    s.logSettingsOverrides[at].logSettings.slowSessionDuration = 2.5;
    save(s);
    const LogSettingsOverride original = s.logSettingsOverrides[at];

    start("orders", std::nullopt, 5);
    // Asked again while it runs: extended, and what came before is still the original.
    const DetailedLoggingRestore extended = start("orders", std::nullopt, 60);
    ASSERT_TRUE(extended.previous);
    EXPECT_EQ(*extended.previous, original);
    EXPECT_EQ(pending().size(), 1u);

    // Someone changes other settings meanwhile; they stay.
    RuntimeSettings other = settings();
    other.logServiceCalls = !other.logServiceCalls;
    other.logSettings.slowQueryDuration = 7;
    save(other);

    moveClock(5);
    EXPECT_TRUE(restoreDue().empty()); // the end moved to 60 minutes
    moveClock(55);
    const auto attempts = restoreDue();
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome);
    EXPECT_EQ(attempts[0].outcome->kind, DetailedLoggingOutcome::Restored);
    RuntimeSettings expected = other;
    *getOverride(expected, std::string("orders"), std::nullopt) = original;
    EXPECT_EQ(settings(), expected);
}

TEST_F(DetailedLogging, AnOverrideChangedMeanwhileIsNotOverwritten) {
    start("orders", "getOrder", 5);
    RuntimeSettings s = settings();
    getOverride(s, std::string("orders"), std::string("getOrder"))->logSettings.logLevel = LogLevel::error;
    save(s);

    moveClock(5);
    const auto attempts = restoreDue();
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome);
    EXPECT_EQ(attempts[0].outcome->kind, DetailedLoggingOutcome::ChangedMeanwhile);
    EXPECT_TRUE(attempts[0].outcome->message.contains(QStringLiteral("orders.getOrder")));
    EXPECT_EQ(settings(), s);
    EXPECT_TRUE(pending().empty());

    // Removed by someone else: also left alone.
    start("users", std::nullopt, 5);
    RuntimeSettings removed = settings();
    deleteOverride(removed, static_cast<std::size_t>(getOverride(removed, std::string("users"), std::nullopt) -
                                                     removed.logSettingsOverrides.data()));
    save(removed);
    moveClock(5);
    const auto again = restoreDue();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome->kind, DetailedLoggingOutcome::ChangedMeanwhile);
    EXPECT_EQ(settings(), removed);
}

TEST_F(DetailedLogging, APendingRestoreOutlivesARestartAndAFailedAttempt) {
    const RuntimeSettings before = stored();
    start("orders", "getOrder", 5);
    moveClock(30); // the application was closed past the end

    // The server is down: the attempt fails and the restore stays pending.
    m_server->stop();
    {
        auto reopened = reopenedPreferences();
        const auto attempts = restoreDue(reopened);
        ASSERT_EQ(attempts.size(), 1u);
        EXPECT_FALSE(attempts[0].outcome);
        EXPECT_TRUE(attempts[0].error.startsWith(QStringLiteral("Detailed logging for orders.getOrder could not be turned off: ")))
            << attempts[0].error.toStdString();
    }
    EXPECT_EQ(pending().size(), 1u);

    // The next connection restores it.
    restartServer();
    auto reopened = reopenedPreferences();
    const auto attempts = restoreDue(reopened);
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome) << attempts[0].error.toStdString();
    EXPECT_EQ(attempts[0].outcome->kind, DetailedLoggingOutcome::Removed);
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pending().empty());
}

TEST_F(DetailedLogging, AFailedStartLeavesNothingPending) {
    m_server->stop();
    EXPECT_ANY_THROW(start("orders", "getOrder", 5));
    EXPECT_TRUE(pending().empty());
    EXPECT_ANY_THROW(start("", std::nullopt, 5));
}

} // namespace
} // namespace quorvane::app::testing
