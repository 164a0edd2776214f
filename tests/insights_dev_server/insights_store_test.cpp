#include "insights_dev_server/insights_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvane::dev_server {
namespace {

sc::DateTime at(std::int64_t seconds) {
    return sc::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + seconds * 1'000'000, true);
}

struct SessionRow {
    const char* endpoint;
    const char* method;
    bool slow = false;
    bool error = false;
    bool open = false;
    bool messageError = false;
    const char* futureCall = nullptr;
};

sc::SessionLogInfo session(const SessionRow& s, std::int64_t when) {
    sc::SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.serverId = "default";
    e.time = at(when);
    e.endpoint = s.endpoint;
    e.method = s.method;
    e.duration = s.slow ? 2.0 : 0.01;
    e.numQueries = 1;
    e.slow = s.slow;
    if (s.error)
        e.error = "StateError: Bad state";
    e.isOpen = s.open;
    e.touched = at(when + 1);
    sc::QueryLogEntry q;
    q.serverId = "default";
    q.query = "SELECT 1";
    q.duration = 0.001;
    q.order = 2;
    sc::LogEntry first, second;
    first.serverId = second.serverId = "default";
    first.time = second.time = at(when);
    first.message = "first";
    first.order = 0;
    second.message = "second";
    second.logLevel = sc::LogLevel::warning;
    second.order = 1;
    info.logs = {first, second};
    info.queries = {q};
    if (s.messageError) {
        sc::MessageLogEntry m;
        m.serverId = "default";
        m.messageId = 1;
        m.endpoint = s.endpoint;
        m.messageName = "ChatMessage";
        m.error = "FormatException: too long";
        m.order = 3;
        info.messages = {m};
    }
    return info;
}

class StoreWithSessions : public ::testing::Test {
protected:
    void SetUp() override {
        const SessionRow rows[] = {
            {"shop", "buy"},                                                  // 1
            {"shop", "buy", true},                                            // 2 slow
            {"shop", "list", false, true},                                    // 3 failed
            {"chat", "stream", false, false, true},                           // 4 open
            {"chat", "stream", false, false, false, true},                    // 5 failed message
            {"FutureCall", "cleanup", false, false, false, false, "cleanup"}, // 6 future call
            {"shop", "list", true, true},                                     // 7 slow and failed
        };
        std::int64_t when = 0;
        for (const auto& s : rows)
            ids.push_back(
                store.addSession(session(s, when += 10),
                                 s.futureCall ? std::optional<std::string>(s.futureCall) : std::nullopt));
    }

    std::vector<std::int64_t> idsOf(const std::optional<sc::SessionLogFilter>& filter, std::int64_t n = 100) {
        std::vector<std::int64_t> out;
        for (const auto& info : store.sessionLog(n, filter).sessionLog)
            out.push_back(*info.sessionLogEntry.id);
        return out;
    }
    std::vector<std::int64_t> expect(std::initializer_list<int> positions) {
        std::vector<std::int64_t> out;
        for (int p : positions)
            out.push_back(ids[p - 1]);
        return out;
    }

    InsightsStore store{":memory:", defaultRuntimeSettings("development")};
    std::vector<std::int64_t> ids;
};

TEST_F(StoreWithSessions, FiltersSelectSessionsNewestFirst) {
    auto filter = [](auto&& configure) {
        sc::SessionLogFilter f;
        configure(f);
        return std::optional(f);
    };
    const struct {
        const char* name;
        std::optional<sc::SessionLogFilter> filter;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"none", std::nullopt, expect({7, 6, 5, 4, 3, 2, 1})},
        {"all false", filter([](auto&) {}), expect({7, 6, 5, 4, 3, 2, 1})},
        {"endpoint", filter([](auto& f) { f.endpoint = "shop"; }), expect({7, 3, 2, 1})},
        {"endpoint and method", filter([](auto& f) { f.endpoint = "shop", f.method = "buy"; }),
         expect({2, 1})},
        {"method alone", filter([](auto& f) { f.method = "list"; }), expect({7, 3})},
        {"unknown endpoint", filter([](auto& f) { f.endpoint = "nope"; }), {}},
        {"slow", filter([](auto& f) { f.slow = true; }), expect({7, 2})},
        {"error counts failed messages", filter([](auto& f) { f.error = true; }), expect({7, 5, 3})},
        {"slow and error", filter([](auto& f) { f.slow = f.error = true; }), expect({7})},
        {"open", filter([](auto& f) { f.open = true; }), expect({4})},
        {"future call", filter([](auto& f) { f.futureCall = "cleanup"; }), expect({6})},
        {"older than", filter([&](auto& f) { f.lastSessionLogId = ids[4]; }), expect({4, 3, 2, 1})},
        {"older than, with endpoint",
         filter([&](auto& f) { f.lastSessionLogId = ids[4], f.endpoint = "shop"; }), expect({3, 2, 1})},
        {"hostile text is a value", filter([](auto& f) { f.endpoint = "shop' OR '1'='1"; }), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(c.filter), c.expected) << c.name;
}

TEST_F(StoreWithSessions, CountLimitsTheNewestAndChildrenComeWithTheirSession) {
    EXPECT_EQ(idsOf(std::nullopt, 2), expect({7, 6}));
    EXPECT_TRUE(idsOf(std::nullopt, 0).empty());
    EXPECT_THROW(store.sessionLog(-1, std::nullopt), std::invalid_argument);

    sc::SessionLogFilter f;
    f.error = true;
    const auto result = store.sessionLog(1, f);
    ASSERT_EQ(result.sessionLog.size(), 1u);
    const auto& info = result.sessionLog[0];
    ASSERT_EQ(info.logs.size(), 2u);
    EXPECT_EQ(info.logs[0].message, "first");
    EXPECT_EQ(info.logs[1].logLevel, sc::LogLevel::warning);
    EXPECT_EQ(info.logs[0].sessionLogId, ids[6]);
    ASSERT_EQ(info.queries.size(), 1u);
    EXPECT_EQ(info.queries[0].sessionLogId, ids[6]);
    EXPECT_EQ(info.sessionLogEntry.time, at(70));
    EXPECT_TRUE(info.sessionLogEntry.time.isUtc());
    EXPECT_EQ(info.sessionLogEntry.error, "StateError: Bad state");

    const auto withMessage = store.sessionLog(3, f).sessionLog[1];
    ASSERT_EQ(withMessage.messages.size(), 1u);
    EXPECT_EQ(withMessage.messages[0].messageName, "ChatMessage");
}

TEST_F(StoreWithSessions, ClearingRemovesEverySessionAndIdsAreNotReused) {
    store.clearAllLogs();
    EXPECT_EQ(store.sessionCount(), 0);
    EXPECT_TRUE(idsOf(std::nullopt).empty());
    const auto next = store.addSession(session({"shop", "buy"}, 100));
    EXPECT_GT(next, ids.back());
    const auto result = store.sessionLog(10, std::nullopt);
    ASSERT_EQ(result.sessionLog.size(), 1u);
    EXPECT_EQ(result.sessionLog[0].logs.size(), 2u); // only the new session's entries
}

TEST_F(StoreWithSessions, UpdatingAnOpenSessionAppendsAndClosesIt) {
    auto entry = store
                     .sessionLog(1,
                                 [] {
                                     sc::SessionLogFilter f;
                                     f.open = true;
                                     return std::optional(f);
                                 }())
                     .sessionLog.at(0)
                     .sessionLogEntry;
    entry.isOpen = false;
    entry.duration = 12.5;
    sc::LogEntry extra;
    extra.serverId = "default";
    extra.time = at(99);
    extra.message = "later";
    extra.order = 9;
    EXPECT_TRUE(store.updateSession(entry, {extra}));
    sc::SessionLogFilter open;
    open.open = true;
    EXPECT_TRUE(store.sessionLog(10, open).sessionLog.empty());
    store.clearAllLogs();
    EXPECT_FALSE(store.updateSession(entry, {extra}));
    EXPECT_EQ(store.sessionCount(), 0);

    store.addSession(session({"chat", "stream", false, false, true}, 200));
    EXPECT_EQ(store.closeOpenSessions(at(260)), 1);
    const auto closed = store.sessionLog(1, std::nullopt).sessionLog.at(0).sessionLogEntry;
    EXPECT_EQ(closed.isOpen, false);
    EXPECT_DOUBLE_EQ(*closed.duration, 60.0);
}

TEST(StoreSessions, EveryFieldOfASessionAndItsChildrenRoundTrips) {
    InsightsStore store(":memory:", defaultRuntimeSettings("development"));
    sc::SessionLogInfo info;
    info.sessionLogEntry = {std::nullopt, "server-2", at(5), "auth", "shop", "buy", 1.5, 3, true, "StateError: x",
                            "#0 main (package:shop/main.dart:1:2)", 42, false, at(7)};
    info.logs = {{std::nullopt, 999, 4, "ref-1", "server-2", at(6), sc::LogLevel::fatal, "boom", "E", "#0 f", 2}};
    info.queries = {{std::nullopt, "server-2", 999, 4, "SELECT 1", 0.25, 7, "bad", "#0 q", true, 1}};
    info.messages = {{std::nullopt, 999, "server-2", 4, "chat", "Hello", 0.5, "oops", "#0 m", true, 0}};
    const std::int64_t id = store.addSession(info, std::nullopt);

    const auto result = store.sessionLog(10, std::nullopt);
    ASSERT_EQ(result.sessionLog.size(), 1u);
    sc::SessionLogInfo expected = info;
    expected.sessionLogEntry.id = id;
    // The children belong to the session they were stored with, and get ids of their own.
    const auto& read = result.sessionLog[0];
    ASSERT_EQ(read.logs.size(), 1u);
    ASSERT_EQ(read.queries.size(), 1u);
    ASSERT_EQ(read.messages.size(), 1u);
    expected.logs[0].sessionLogId = expected.queries[0].sessionLogId = expected.messages[0].sessionLogId = id;
    expected.logs[0].id = read.logs[0].id;
    expected.queries[0].id = read.queries[0].id;
    expected.messages[0].id = read.messages[0].id;
    EXPECT_TRUE(read.logs[0].id && read.queries[0].id && read.messages[0].id);
    EXPECT_EQ(read, expected);

    // Absent optional fields stay absent.
    sc::SessionLogInfo bare;
    bare.sessionLogEntry.serverId = "default";
    bare.sessionLogEntry.time = bare.sessionLogEntry.touched = at(9);
    const std::int64_t bareId = store.addSession(bare, std::nullopt);
    sc::SessionLogInfo bareExpected = bare;
    bareExpected.sessionLogEntry.id = bareId;
    EXPECT_EQ(store.sessionLog(1, std::nullopt).sessionLog.at(0), bareExpected);
}

TEST(StoreSettings, DefaultsUntilStoredThenTheWholeRecordRoundTrips) {
    InsightsStore store(":memory:", defaultRuntimeSettings("staging"));
    EXPECT_EQ(store.runtimeSettings(), defaultRuntimeSettings("staging"));
    EXPECT_FALSE(defaultRuntimeSettings("staging").logSettings.logAllSessions);
    EXPECT_TRUE(defaultRuntimeSettings("development").logSettings.logAllSessions);

    sc::RuntimeSettings settings = defaultRuntimeSettings("staging");
    settings.id = 77; // the stored settings always have id 1
    settings.logServiceCalls = true;
    settings.logSettings.logLevel = sc::LogLevel::error;
    settings.logSettings.slowSessionDuration = 0.25;
    sc::LogSettingsOverride endpoint{std::nullopt, "shop", std::nullopt, settings.logSettings};
    endpoint.logSettings.logAllQueries = true;
    sc::LogSettingsOverride method{"auth", "shop", "buy", settings.logSettings};
    method.logSettings.slowQueryDuration = 0.125;
    settings.logSettingsOverrides = {method, endpoint};
    store.setRuntimeSettings(settings);

    sc::RuntimeSettings expected = settings;
    expected.id = 1;
    EXPECT_EQ(store.runtimeSettings(), expected);

    settings.logSettingsOverrides.clear();
    store.setRuntimeSettings(settings);
    EXPECT_TRUE(store.runtimeSettings().logSettingsOverrides.empty());
}

TEST(StoreHealth, IntervalIncludesItsStartAndExcludesItsEnd) {
    InsightsStore store(":memory:", defaultRuntimeSettings("development"));
    std::vector<sc::ServerHealthMetric> metrics;
    std::vector<sc::ServerHealthConnectionInfo> connections;
    const auto start = at(0), end = at(60);
    for (auto t : {start - serialization::Duration{1}, start, end - serialization::Duration{1}, end}) {
        metrics.push_back({std::nullopt, "quorvane_cpu", "default", t, true, 0.5, 1});
        connections.push_back({std::nullopt, "default", t, 1, 0, 2, 1});
    }
    store.addHealth(metrics, connections);
    const auto result = store.healthData(start, end);
    ASSERT_EQ(result.metrics.size(), 2u);
    EXPECT_EQ(result.metrics[0].timestamp, start);
    EXPECT_EQ(result.metrics[1].timestamp, end - serialization::Duration{1});
    ASSERT_EQ(result.connectionInfos.size(), 2u);
    EXPECT_TRUE(store.healthData(end, start).metrics.empty());

    // The same slot written again replaces the row instead of doubling it.
    metrics[1].value = 0.9;
    store.addHealth({metrics[1]}, {});
    const auto again = store.healthData(start, end);
    ASSERT_EQ(again.metrics.size(), 2u);
    EXPECT_DOUBLE_EQ(again.metrics[0].value, 0.9);
}

TEST(StoreFile, CommittedDataSurvivesReopening) {
    QTemporaryDir tmp;
    const std::string file = tmp.filePath("insights.sqlite").toStdString();
    sc::RuntimeSettings settings = defaultRuntimeSettings("development");
    settings.logMalformedCalls = true;
    {
        InsightsStore store(file, defaultRuntimeSettings("development"));
        store.addSession(session({"shop", "buy"}, 1));
        store.setRuntimeSettings(settings);
    }
    InsightsStore reopened(file, defaultRuntimeSettings("development"));
    EXPECT_EQ(reopened.sessionCount(), 1);
    EXPECT_TRUE(reopened.runtimeSettings().logMalformedCalls);
}

} // namespace
} // namespace quorvane::dev_server
