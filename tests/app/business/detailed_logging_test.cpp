/*
 * Turns detailed logging on for an endpoint or method for a limited time and checks that the
 * server's settings come back afterwards. Starting writes an override to the server and a pending
 * restore to the preference store; restoring takes the entries that are due and puts back, removes
 * or leaves alone the override. The test clock decides what is due, and the server keeps its
 * settings in a database file that survives a restart. Several preference stores on one INI file
 * stand for separate runs or programs.
 */
#include "dev_server_fixture.h"

#include "app/business/detailed_logging.h"
#include "app/business/runtime_settings.h"

#include "service_client/client.h"

#include <QDateTime>

#include <algorithm>

namespace quorvane::app::testing {
namespace {

using serialization::DateTime;
using serialization::Duration;
using service_client::LogLevel;

class DetailedLogging : public DevServerFixture {
protected:
    // Asks the server each time, so a check after a change sees what was really stored there.
    RuntimeSettings settings() { return await(client().insights.getRuntimeSettings()); }
    void save(const RuntimeSettings& s) { await(client().insights.setRuntimeSettings(s)); }

    QString projectPath() const { return QString::fromStdString(m_demo.directory.string()); }

    DetailedLoggingRestore start(const char* endpoint, std::optional<std::string> method, int minutes) {
        return start(preferences(), endpoint, method, minutes);
    }
    DetailedLoggingRestore start(prefs::PreferenceStore& prefs, const char* endpoint, std::optional<std::string> method,
                                 int minutes) {
        // The end is counted from the test clock, which starts at 12:00 UTC: 15 minutes means
        // 12:15.
        return await(startDetailedLogging(client(), prefs, projectPath(), QStringLiteral("development"), endpoint,
                                          method, m_clock->time + Duration::fromSeconds(60 * (minutes))));
    }
    std::vector<QString> pendingNames() {
        std::vector<QString> names;
        for (const auto& restore : pending())
            names.push_back(restore.name());
        // Sorted so that the checks do not depend on the order in which the restores are stored.
        std::sort(names.begin(), names.end());
        return names;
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
        // The old server is destroyed first, so that the two never have the database open
        // together.
        m_server.reset();
        dev_server::DevServerOptions options;
        options.projectDir = m_demo.directory;
        // The same database file as before, so the settings saved earlier are there again.
        options.database = std::filesystem::path(m_dir.path().toStdString()) / "insights.sqlite";
        options.environment = shared::Environment{};
        options.simulate = false;
        options.simulationThread = false;
        options.clock = &m_serverClock;
        m_server = std::make_unique<dev_server::DevServer>(options);
        m_server->start();
    }

    // Moves only the clock that decides when a restore is due; the server has its own clock, which
    // stays as it is.
    void moveClock(int minutes) { m_clock->time = m_clock->time + Duration::fromSeconds(60 * (minutes)); }
};

TEST_F(DetailedLogging, AnOverrideThatWasNotThereIsAddedThenRemovedAtTheEnd) {
    const RuntimeSettings before = stored();
    RuntimeSettings copy = before;
    // getOverride returns a pointer through which the settings can be changed, so it is asked on a
    // copy and the original stays constant for the comparison at the end.
    ASSERT_FALSE(getOverride(copy, std::string("orders"), std::string("getOrder")));

    const DetailedLoggingRestore restore = start("orders", "getOrder", 15);
    // An empty previous value records that there was no override, which is why the end removes the
    // entry instead of writing one back.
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

    // 14 and 1 make exactly the 15 minutes asked for, so a restore is due at its end time and not
    // only after it.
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
    // Taken before detailed logging starts: level warning and a slow session limit of 2.5 are what
    // has to come back.
    const LogSettingsOverride original = s.logSettingsOverrides[at];

    start("orders", std::nullopt, 5);
    // Asked again while it runs: extended, and what came before is still the original.
    const DetailedLoggingRestore extended = start("orders", std::nullopt, 60);
    ASSERT_TRUE(extended.previous);
    // The second start finds the debug override of the first one on the server. Had it recorded
    // that as the previous value, detailed logging would never end.
    EXPECT_EQ(*extended.previous, original);
    EXPECT_EQ(pending().size(), 1u);

    // Someone changes other settings meanwhile; they stay.
    RuntimeSettings other = settings();
    // Both changes lie outside the orders override, so the restore must write back that one entry
    // and not a whole saved copy of the settings.
    other.logServiceCalls = !other.logServiceCalls;
    other.logSettings.slowQueryDuration = 7;
    save(other);

    moveClock(5);
    EXPECT_TRUE(restoreDue().empty()); // the end moved to 60 minutes
    // 5 and 55 minutes reach the extended end at 60.
    moveClock(55);
    const auto attempts = restoreDue();
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome);
    EXPECT_EQ(attempts[0].outcome->kind, DetailedLoggingOutcome::Restored);
    // These settings were read while detailed logging was on, so they hold the debug override.
    // Only that entry is replaced by the original to get the expected result.
    RuntimeSettings expected = other;
    *getOverride(expected, std::string("orders"), std::nullopt) = original;
    EXPECT_EQ(settings(), expected);
}

TEST_F(DetailedLogging, AnOverrideChangedMeanwhileIsNotOverwritten) {
    start("orders", "getOrder", 5);
    RuntimeSettings s = settings();
    // The level is now error instead of the debug that was set, so the override no longer matches
    // what the start wrote. It counts as someone else's and stays, and the restore is dropped from
    // the pending ones.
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
    // deleteOverride takes an index. getOverride points into the override list, so the distance
    // from the list's first element is that index.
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
    // 30 minutes is well past the end at 5, so the restore is overdue at the first attempt.
    moveClock(30); // the application was closed past the end

    // The server is down: the attempt fails and the restore stays pending.
    m_server->stop();
    {
        auto reopened = reopenedPreferences();
        // A new store on the same file stands for the next run, so the restore has to be found in
        // what was written to disk.
        const auto attempts = restoreDue(reopened);
        ASSERT_EQ(attempts.size(), 1u);
        EXPECT_FALSE(attempts[0].outcome);
        EXPECT_TRUE(attempts[0].error.startsWith(QStringLiteral("Detailed logging for orders.getOrder could not be turned off: ")))
            << attempts[0].error.toStdString();
    }
    // The failed attempt must keep its entry, as it is the only record of what has to be undone on
    // the server.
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

// The window keeps its preference store open for hours while the command-line tool writes the same
// preferences: neither may drop the other's pending restores.
TEST_F(DetailedLogging, TwoWritersKeepEachOthersPendingRestores) {
    const RuntimeSettings before = stored();
    prefs::PreferenceStore& window = preferences();
    // This read comes before the tool writes anything. A store that went on using its first answer
    // would miss the tool's entry and drop it with the next write.
    EXPECT_TRUE(await(pendingDetailedLogging(window)).empty()); // the window has looked once
    auto tool = reopenedPreferences();
    start(tool, "orders", std::nullopt, 1);

    // The window starts another one: the tool's stays.
    start(window, "greeting", "hello", 5);
    EXPECT_EQ(pendingNames(), (std::vector<QString>{QStringLiteral("greeting.hello"), QStringLiteral("orders")}));

    // The tool ends its own; the window's stays. Then the window ends its own.
    moveClock(1);
    ASSERT_EQ(restoreDue(tool).size(), 1u);
    EXPECT_EQ(pendingNames(), std::vector<QString>{QStringLiteral("greeting.hello")});
    start(tool, "users", std::nullopt, 60);
    // The clock is now at minute 5. The window's restore is due then, while users, started at
    // minute 1 for 60 minutes, runs until minute 61, so only one attempt is made.
    moveClock(4);
    const auto attempts = restoreDue(window);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].restore.name(), QStringLiteral("greeting.hello"));
    EXPECT_EQ(pendingNames(), std::vector<QString>{QStringLiteral("users")});

    // A restore that cannot be made stays pending, beside the others, and says why.
    m_server->stop();
    auto third = reopenedPreferences();
    // Without a time the restores are made whether due or not: users would otherwise have to wait
    // until minute 61.
    const auto failed = await(restoreDueDetailedLogging(client(), third, projectPath(), QStringLiteral("development"),
                                                        std::nullopt));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].outcome);
    EXPECT_TRUE(failed[0].error.startsWith(QStringLiteral("Detailed logging for users could not be turned off: ")));
    EXPECT_EQ(pendingNames(), std::vector<QString>{QStringLiteral("users")});
    restartServer();
    // The long-open window store ends an entry that the tool wrote, so it has to see what was
    // added after its own last write.
    ASSERT_EQ(await(restoreDueDetailedLogging(client(), window, projectPath(), QStringLiteral("development"),
                                              std::nullopt))
                  .size(),
              1u);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(stored(), before);
}

TEST_F(DetailedLogging, AFailedStartLeavesNothingPending) {
    m_server->stop();
    EXPECT_ANY_THROW(start("orders", "getOrder", 5));
    // The settings could not be changed on the server, so there is nothing to undo later and no
    // entry may remain.
    EXPECT_TRUE(pending().empty());
    EXPECT_ANY_THROW(start("", std::nullopt, 5));
}

// A started second is rounded up, so the time shown is never before the real end: 25:58.000 stays
// at 58, but 25:58.001 already shows 59. The carry goes through minutes and hours, and
// 23:59:59.200 becomes midnight.
TEST(DetailedLoggingEndText, TellsTheEndToTheSecondNeverEarly) {
    struct Case {
        const char* local; // the end, local time
        const char* shown;
    };
    const Case cases[] = {
        {"2026-12-18T08:25:58.000", "08:25:58"},
        {"2026-12-18T08:25:58.001", "08:25:59"},
        {"2026-12-18T08:25:58.999", "08:25:59"},
        {"2026-12-18T08:59:59.500", "09:00:00"},
        {"2026-12-18T23:59:59.200", "00:00:00"},
    };
    for (const auto& c : cases) {
        // The text has no offset, so Qt reads it as local time. Going through the milliseconds
        // since the epoch gives the matching instant, and the expected texts hold in the time zone
        // of the machine that runs the test.
        const QDateTime local = QDateTime::fromString(QString::fromLatin1(c.local), Qt::ISODateWithMs);
        ASSERT_TRUE(local.isValid()) << c.local;
        const auto end = DateTime::fromMillisecondsSinceEpoch(local.toMSecsSinceEpoch(), true);
        EXPECT_EQ(detailedLoggingEndText(end), QString::fromLatin1(c.shown)) << c.local;
    }
}

} // namespace
} // namespace quorvane::app::testing
