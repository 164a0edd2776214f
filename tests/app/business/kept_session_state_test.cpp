/*
 * Runs the kept-session and detailed-logging functions against a development server, a cell store
 * and a clock the test controls. Sessions are put into the server, kept through the client as
 * local files, and then read back through providers that follow the selected project and run mode.
 * The same session list can come from the server or from the kept files, and the tests compare the
 * two. Restoring detailed logging depends on the clock, so a test moves it forward instead of
 * waiting. The last test destroys the store while calls are still running.
 */
#include "dev_server_fixture.h"

#include "app/business/app_state.h"
#include "app/business/kept_session_state.h"
#include "app/business/runtime_settings.h"

#include "service_client/client.h"

#include <QFile>

#include <algorithm>

namespace quorvane::app::testing {
namespace {

using serialization::DateTime;
using serialization::Duration;
using service_client::SessionLogInfo;

// Sessions are written straight into the server's store, without going through the client, so each
// test decides exactly what the server holds.
class KeptSessionState : public DevServerFixture {
protected:
    // Returns the id the server assigned. All sessions get the same fixed time, which leaves the
    // id as the only thing to tell their age by.
    std::int64_t record(const char* endpoint) {
        SessionLogInfo info;
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = endpoint;
        info.sessionLogEntry.method = "get";
        info.sessionLogEntry.time = DateTime::parse("2026-03-05T07:00:00Z");
        info.sessionLogEntry.touched = info.sessionLogEntry.time;
        return m_server->store().addSession(info);
    }
    // Reads the provider afresh on each call, so the answer belongs to whichever run mode is
    // selected at that moment.
    std::vector<std::int64_t> keptIds() {
        std::vector<std::int64_t> ids;
        for (const auto& s : m_store->read(keptSessionsProvider)->sessions)
            ids.push_back(s.id);
        return ids;
    }
};

TEST_F(KeptSessionState, KeepingAndRemovingFollowTheSelectedProjectAndRunMode) {
    const std::int64_t a = record("orders");
    const std::int64_t b = record("users");
    auto watching = m_store->listen(keptSessionsProvider, [] {});
    EXPECT_TRUE(keptIds().empty());

    const KeptSession kept = await(keepSession(*m_store, a));
    // The time of keeping is taken from the controlled clock, which is what makes an exact
    // comparison possible.
    EXPECT_EQ(kept.keptAt, m_clock->time);
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});
    // Empties the server of both sessions. Keeping b then has nothing to fetch and throws, while a
    // no longer depends on the server.
    await(client().insights.clearAllLogs());
    // A session the server no longer holds cannot be kept; the kept one stays.
    EXPECT_THROW(await(keepSession(*m_store, b)), KeptSessionError);
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});
    EXPECT_TRUE(QDir(m_services->dataFolder).exists());

    // Kept sessions are separate for each run mode: the list is empty in staging, and a is back
    // once development is selected again.
    m_store->set(runModeProvider, QStringLiteral("staging"));
    EXPECT_TRUE(keptIds().empty());
    m_store->set(runModeProvider, QStringLiteral("development"));
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});

    // The result tells whether something was removed, so a second removal of the same id answers
    // false instead of throwing.
    EXPECT_TRUE(removeKeptSession(*m_store, a));
    EXPECT_FALSE(removeKeptSession(*m_store, a));
    EXPECT_TRUE(keptIds().empty());
}

TEST_F(KeptSessionState, TheKeptViewFiltersLikeTheServer) {
    using service_client::MessageLogEntry;
    // Builds a session with any mix of slow, failed and open. A failed message is a separate
    // matter from a failed session: it sets an error on the message and leaves the session's own
    // error unset.
    auto add = [&](const char* endpoint, const char* method, bool slow, bool failed, bool open, bool messageFailed) {
        SessionLogInfo info;
        auto& e = info.sessionLogEntry;
        e.serverId = "default";
        e.endpoint = endpoint;
        e.method = method;
        e.slow = slow;
        e.isOpen = open;
        e.time = DateTime::parse("2026-03-05T07:00:00Z");
        e.touched = e.time;
        if (failed)
            e.error = "failed";
        if (messageFailed) {
            MessageLogEntry message;
            message.serverId = "default";
            message.endpoint = endpoint;
            message.messageName = "Ping";
            message.messageId = 1;
            message.error = "message failed";
            info.messages.push_back(message);
        }
        return m_server->store().addSession(info);
    };
    // The mix includes an open session whose only error is in a message, one that is slow and
    // failed at once, and calls that share an endpoint but not a method, so that filters which
    // differ in one condition give different results.
    std::vector<std::int64_t> all = {
        add("orders", "getOrder", false, false, false, false), add("orders", "getOrder", true, false, false, false),
        add("orders", "placeOrder", false, true, false, false), add("chat", "stream", false, false, true, true),
        add("chat", "stream", true, false, true, false),        add("users", "get", true, true, false, false),
    };
    for (const auto id : all)
        await(keepSession(*m_store, id));
    const KeptSessionListing listing = *m_store->read(keptSessionsProvider);
    ASSERT_EQ(listing.sessions.size(), all.size());

    struct Case {
        const char* endpoint;
        const char* method;
        bool open, slow, error;
    };
    // No expected ids are written down: the server's answer to the same filter is the expectation.
    // A change to the server's filter rules therefore fails here until the kept view follows.
    const Case cases[] = {
        {"", "", false, false, false},       {"orders", "", false, false, false}, {"orders", "getOrder", false, false, false},
        {"", "stream", false, false, false}, {"", "", false, true, false},        {"", "", false, false, true},
        {"", "", false, true, true},         {"", "", true, false, false},        {"", "", true, true, true},
        {"chat", "", false, false, true},    {"nothing", "", false, false, false},
    };
    for (const Case& c : cases) {
        const auto filter = buildSessionLogFilter(QString::fromLatin1(c.endpoint), QString::fromLatin1(c.method), c.open,
                                                  c.slow, c.error);
        std::vector<std::int64_t> server;
        // The limit of 100 is far above the six sessions, so a difference can come only from the
        // filter and not from a cut-off list.
        const auto answer = await(client().insights.getSessionLog(100, filter));
        for (const auto& info : answer.sessionLog)
            server.push_back(*info.sessionLogEntry.id);
        std::vector<std::int64_t> kept;
        const SessionLogList shown = keptSessionLog(listing, filter);
        for (const auto& info : *shown)
            kept.push_back(*info.sessionLogEntry.id);
        // Only membership is compared here; sorting both sides removes any difference in order.
        std::sort(server.begin(), server.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, server) << c.endpoint << " " << c.method << " open " << c.open << " slow " << c.slow
                                << " error " << c.error;
    }
}

TEST_F(KeptSessionState, TheKeptViewShowsTheKeptSessionsWithoutTheServer) {
    const std::int64_t a = record("orders");
    const std::int64_t b = record("users");
    await(keepSession(*m_store, a));
    await(keepSession(*m_store, b));
    // Taken while the server still runs, as the reference for the kept list. After the stop below,
    // whatever the page shows must come from the kept files.
    const auto fromServer = await(client().insights.getSessionLog(100, std::nullopt)).sessionLog;
    m_server->stop();

    auto watching = m_store->listen(sessionLogProvider, [] {});
    setKeptView(*m_store, true);
    // The list loads asynchronously after the switch, so its value may be read only once data has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return m_store->read(sessionLogProvider).hasData(); }));
    const SessionLogList list = m_store->read(sessionLogProvider).value();
    ASSERT_EQ(list->size(), 2u);
    // Newest kept first; the clock stood still, so by id.
    EXPECT_EQ((*list)[0], fromServer[0]);
    EXPECT_EQ((*list)[1], fromServer[1]);

    // Removing one reads the kept sessions again.
    EXPECT_TRUE(removeKeptSession(*m_store, b));
    // Waiting for data alone would not do, since the earlier list of two may still be there; the
    // size shows that the reload has happened.
    ASSERT_TRUE(waitUntil([&] {
        const auto& state = m_store->read(sessionLogProvider);
        return state.hasData() && state.value()->size() == 1;
    }));
    EXPECT_EQ(m_store->read(sessionLogProvider).value()->front().sessionLogEntry.id, a);

    // Off again, the page asks the server, which is down.
    setKeptView(*m_store, false);
    ASSERT_TRUE(waitUntil([&] { return m_store->read(sessionLogProvider).hasError(); }));
}

TEST_F(KeptSessionState, ARemovalIsUndoneByteForByteWhereverTheSelectionWentMeanwhile) {
    const std::int64_t a = record("orders");
    await(keepSession(*m_store, a));
    // Obtained while development is selected and used for file paths to the end of the test. It
    // keeps pointing at that folder when the run mode changes, which lets the test look there from
    // staging.
    const auto kept = selectedKeptSessionStore(*m_store);
    ASSERT_TRUE(kept);
    QFile file(kept->filePath(a));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // With no removal before it, undo reports false and changes nothing.
    EXPECT_FALSE(undoRemoveKeptSession(*m_store));
    EXPECT_TRUE(removeKeptSession(*m_store, a));
    ASSERT_TRUE(m_store->read(lastRemovedKeptSessionProvider));
    EXPECT_EQ(m_store->read(lastRemovedKeptSessionProvider)->id, a);
    EXPECT_FALSE(QFile::exists(kept->filePath(a)));

    // The undo puts it back into the project and run mode it came from.
    m_store->set(runModeProvider, QStringLiteral("staging"));
    // Run while staging is selected: the file must return to the development folder, and the
    // staging list must stay empty.
    EXPECT_TRUE(undoRemoveKeptSession(*m_store));
    EXPECT_FALSE(m_store->read(lastRemovedKeptSessionProvider));
    EXPECT_TRUE(m_store->read(keptSessionsProvider)->sessions.empty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are compared, so an undo that parsed the session and wrote it out again with
    // other formatting would fail.
    EXPECT_EQ(file.readAll(), before);
    file.close();
    m_store->set(runModeProvider, QStringLiteral("development"));
    ASSERT_EQ(m_store->read(keptSessionsProvider)->sessions.size(), 1u);
    // The listing and a direct load must agree on the stored text after the undo, which shows the
    // provider has read the restored file.
    EXPECT_EQ(m_store->read(keptSessionsProvider)->sessions[0].wireJson,
              selectedKeptSessionStore(*m_store)->load(a)->wireJson);

    // Once forgotten, there is nothing to undo.
    EXPECT_TRUE(removeKeptSession(*m_store, a));
    // Forgetting drops the chance to undo but does not bring the file back; the removal becomes
    // final.
    forgetRemovedKeptSession(*m_store);
    EXPECT_FALSE(undoRemoveKeptSession(*m_store));
    EXPECT_FALSE(QFile::exists(kept->filePath(a)));
}

TEST_F(KeptSessionState, DetailedLoggingEndsByTheServicesClock) {
    const RuntimeSettings before = await(client().insights.getRuntimeSettings());
    await(startDetailedLogging(*m_store, "orders", std::string("getOrder"), 15));
    // The clock has not moved since the start, so nothing is due and no attempt is made.
    EXPECT_TRUE(await(restoreDueDetailedLogging(*m_store)).empty());
    // Moves the clock by exactly 15 minutes, 900 seconds: logging is already due at its end time,
    // not only after it.
    m_clock->time = m_clock->time + Duration::fromSeconds(15 * 60);
    const auto attempts = await(restoreDueDetailedLogging(*m_store));
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome) << attempts[0].error.toStdString();
    RuntimeSettings after = await(client().insights.getRuntimeSettings());
    // The id is made equal first, so the comparison covers the settings themselves and not which
    // stored row they came from.
    after.id = before.id;
    EXPECT_EQ(after, before);

    // "Stop Now" restores before the end.
    await(startDetailedLogging(*m_store, "users", std::nullopt, 60));
    ASSERT_EQ(await(restoreDueDetailedLogging(*m_store, true)).size(), 1u);
    EXPECT_TRUE(await(pendingDetailedLogging(preferences())).empty());
}

// The window (and its store) may close while the calls run: they end without touching the store, and
// the kept session and the restore are done all the same.
TEST_F(KeptSessionState, CallsThatOutliveTheStoreFinishWithoutIt) {
    const std::int64_t a = record("orders");
    // Must be fetched before the store goes, because the lookup needs it; the file check after the
    // reset relies on this pointer.
    const auto kept = selectedKeptSessionStore(*m_store);
    ASSERT_TRUE(kept);
    // Started but not awaited, so the store is destroyed with the call still under way. The call
    // must therefore take what it needs from the store before it first suspends.
    auto keeping = keepSession(*m_store, a);
    m_store.reset();
    EXPECT_EQ(await(std::move(keeping)).id, a);
    EXPECT_TRUE(QFile::exists(kept->filePath(a)));

    // The project selection went with the old store, so the new one needs its services and a
    // selected project before detailed logging can start.
    m_store = std::make_unique<cells::Store>();
    provide(*m_store);
    selectDemoProject();
    await(startDetailedLogging(*m_store, "orders", std::string("getOrder"), 15));
    // Same pattern for the restore: the outcome must be reported and the pending entry cleared,
    // although no store is left to update.
    auto restoring = restoreDueDetailedLogging(*m_store, true);
    m_store.reset();
    const auto attempts = await(std::move(restoring));
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_TRUE(attempts[0].outcome) << attempts[0].error.toStdString();
    EXPECT_TRUE(await(pendingDetailedLogging(preferences())).empty());
}

} // namespace
} // namespace quorvane::app::testing
