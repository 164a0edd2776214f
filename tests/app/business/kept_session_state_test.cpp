#include "dev_server_fixture.h"

#include "app/business/app_state.h"
#include "app/business/kept_session_state.h"
#include "app/business/runtime_settings.h"

#include "service_client/client.h"

namespace quorvane::app::testing {
namespace {

using serialization::DateTime;
using serialization::Duration;
using service_client::SessionLogInfo;

class KeptSessionState : public DevServerFixture {
protected:
    std::int64_t record(const char* endpoint) {
        SessionLogInfo info;
        info.sessionLogEntry.serverId = "default";
        info.sessionLogEntry.endpoint = endpoint;
        info.sessionLogEntry.method = "get";
        info.sessionLogEntry.time = DateTime::parse("2026-03-05T07:00:00Z");
        info.sessionLogEntry.touched = info.sessionLogEntry.time;
        return m_server->store().addSession(info);
    }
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
    EXPECT_EQ(kept.keptAt, m_clock->time);
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});
    await(client().insights.clearAllLogs());
    // A session the server no longer holds cannot be kept; the kept one stays.
    EXPECT_THROW(await(keepSession(*m_store, b)), KeptSessionError);
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});
    EXPECT_TRUE(QDir(m_services->dataFolder).exists());

    m_store->set(runModeProvider, QStringLiteral("staging"));
    EXPECT_TRUE(keptIds().empty());
    m_store->set(runModeProvider, QStringLiteral("development"));
    EXPECT_EQ(keptIds(), std::vector<std::int64_t>{a});

    EXPECT_TRUE(removeKeptSession(*m_store, a));
    EXPECT_FALSE(removeKeptSession(*m_store, a));
    EXPECT_TRUE(keptIds().empty());
}

TEST_F(KeptSessionState, DetailedLoggingEndsByTheServicesClock) {
    const RuntimeSettings before = await(client().insights.getRuntimeSettings());
    await(startDetailedLogging(*m_store, "orders", std::string("getOrder"), 15));
    EXPECT_TRUE(await(restoreDueDetailedLogging(*m_store)).empty());
    m_clock->time = m_clock->time + Duration::fromSeconds(15 * 60);
    const auto attempts = await(restoreDueDetailedLogging(*m_store));
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].outcome) << attempts[0].error.toStdString();
    RuntimeSettings after = await(client().insights.getRuntimeSettings());
    after.id = before.id;
    EXPECT_EQ(after, before);

    // "Stop Now" restores before the end.
    await(startDetailedLogging(*m_store, "users", std::nullopt, 60));
    ASSERT_EQ(await(restoreDueDetailedLogging(*m_store, true)).size(), 1u);
    EXPECT_TRUE(await(pendingDetailedLogging(preferences())).empty());
}

} // namespace
} // namespace quorvane::app::testing
