/*
 * Follows the session log from filter to list: the bar values become a filter, the filter goes
 * into the request, the lists in the answer are sorted, and entries are grouped under their
 * messages. The plain tests call these functions on records built by hand. The SessionLogCellTest
 * cases run cells in a store against a local HTTP server, whose port is written into the
 * configuration of a generated project. They call provide and then connectTo before they load,
 * because a load without a configuration ends in an error. The number and date formatters are
 * checked here too, the session times under a temporary TZ value.
 */
#include "app_fixture.h"

#include "app/business/config_handler.h"
#include "app/business/session_log.h"
#include "app/business/session_log_info.h"
#include "app/business/formatters.h"

#include "http_test_server.h"
#include "quorvane_client/wait.h"
#include "serialization/encode.h"

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace quorvane::app::testing {
namespace {

using namespace std::chrono_literals;
using service_client::LogEntry;
using service_client::MessageLogEntry;
using service_client::QueryLogEntry;
using service_client::SessionLogResult;

TEST(SessionLogFilter, BuiltFromTheBarValues) {
    struct Case {
        const char* name;
        QString endpoint, method;
        bool open, slow, error;
        // An expected nullopt means no filter at all, which is not the same as a filter with its
        // three flags false: the first goes out as "filter":null in the request.
        std::optional<SessionLogFilter> expected;
    };
    // The order here is slow, error, open, while Case and buildSessionLogFilter put open first. In
    // the row "open overrides slow and error" the inputs are true, true, true and the expected
    // filter has only its last flag set.
    auto filter = [](std::optional<std::string> endpoint, std::optional<std::string> method, bool slow, bool error,
                     bool open) {
        SessionLogFilter f;
        f.endpoint = std::move(endpoint);
        f.method = std::move(method);
        f.slow = slow;
        f.error = error;
        f.open = open;
        return std::optional<SessionLogFilter>(f);
    };
    const std::vector<Case> cases = {
        {"initial values filter nothing", "", "", false, false, false, std::nullopt},
        {"slow alone", "", "", false, true, false, filter({}, {}, true, false, false)},
        {"error alone", "", "", false, false, true, filter({}, {}, false, true, false)},
        {"open overrides slow and error", "", "", true, true, true, filter({}, {}, false, false, true)},
        {"endpoint only", "orders", "", false, false, false, filter("orders", {}, false, false, false)},
        {"endpoint and method", "orders", "placeOrder", false, true, false,
         filter("orders", "placeOrder", true, false, false)},
        {"a method without an endpoint still filters", "", "hello", false, false, false,
         filter({}, "hello", false, false, false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildSessionLogFilter(c.endpoint, c.method, c.open, c.slow, c.error), c.expected) << c.name;
    }
    // The filter leaves futureCall and lastSessionLogId out of the request.
    const auto json = serialization::encode(*buildSessionLogFilter({}, {}, false, true, false));
    // An endpoint and a method that are not set are left out of the JSON rather than written as
    // null, while the three flags are written even when they are false.
    EXPECT_EQ(json, R"({"slow":true,"error":false,"open":false})");
}

TEST(SessionLogFilter, CellFollowsTheFiveValues) {
    using namespace session_log_filter;
    cells::Store store;
    // With the five value cells at their defaults the derived cell holds no filter, which agrees
    // with the first row of the table above.
    EXPECT_EQ(store.read(sessionLogFilterProvider), std::nullopt);
    store.set(slowProvider, true);
    store.set(errorProvider, true);
    store.set(openProvider, true);
    // The slow and error cells are still true at this point. Only the derived filter reports them
    // as false while open is set, and that is why they can come back once open is cleared.
    auto filter = store.read(sessionLogFilterProvider);
    ASSERT_TRUE(filter);
    EXPECT_FALSE(filter->slow);
    EXPECT_FALSE(filter->error);
    EXPECT_TRUE(filter->open);
    // Clearing "Open" sends the kept values again.
    store.set(openProvider, false);
    filter = store.read(sessionLogFilterProvider);
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->slow);
    EXPECT_TRUE(filter->error);
    EXPECT_FALSE(filter->open);
}

// Builds a log entry whose text follows from its order, so a test can tell from the text where an
// entry ended up. The session defaults to 1, as in the query and message helpers, so entries
// belong together unless a test says otherwise.
LogEntry log(std::int64_t order, std::optional<std::int64_t> messageId = {}, std::int64_t session = 1) {
    LogEntry e;
    e.sessionLogId = session;
    e.messageId = messageId;
    e.order = order;
    e.message = "log " + std::to_string(order);
    return e;
}
QueryLogEntry query(std::int64_t order, std::optional<std::int64_t> messageId = {}, std::int64_t session = 1) {
    QueryLogEntry q;
    q.sessionLogId = session;
    q.messageId = messageId;
    q.order = order;
    q.query = "SELECT " + std::to_string(order);
    return q;
}
// Unlike the other two helpers this one requires a message id, since the grouping matches logs and
// queries to messages by it. The failed flag fills in an error text, which is what the status
// looks for.
MessageLogEntry message(std::int64_t order, std::int64_t messageId, bool failed = false, std::int64_t session = 1) {
    MessageLogEntry m;
    m.sessionLogId = session;
    m.messageId = messageId;
    m.order = order;
    m.endpoint = "chat";
    m.messageName = "Message" + std::to_string(messageId);
    if (failed)
        m.error = "boom";
    return m;
}

TEST(SessionLogSort, ListsSortedByOrderAndEqualOrdersKeepTheirPlace) {
    SessionLogInfo info;
    info.logs = {log(5), log(1), log(3)};
    // Two entries get order 5, so their texts have to differ or a swap would go unnoticed. The
    // input orders 5, 1, 3, 5 must come out as 1, 3, first five, second five; a sort that is not
    // stable could exchange the last two.
    info.logs[0].message = "first five";
    info.logs.push_back(log(5));
    info.logs.back().message = "second five";
    info.queries = {query(9), query(2)};
    info.messages = {message(7, 2), message(0, 1)};
    sortSessionLogLists(info);
    std::vector<std::string> logs;
    for (const auto& e : info.logs)
        logs.push_back(e.message);
    EXPECT_EQ(logs, (std::vector<std::string>{"log 1", "log 3", "first five", "second five"}));
    EXPECT_EQ(info.queries[0].order, 2);
    EXPECT_EQ(info.messages[0].messageId, 1);
}

TEST(SessionLogInfoExtension, ErrorCountsTheSessionAndItsMessagesOnly) {
    struct Case {
        const char* name;
        bool sessionError, messageError, logError, queryError, slow, open;
        // The expected values are in the order error, slow, open, whereas the inputs before them
        // end in slow, open. The row "open and slow" therefore reads true, true on the left and
        // false, true, true on the right.
        SessionStatus expected;
    };
    const std::vector<Case> cases = {
        {"error and slow", true, false, false, false, true, false, {true, true, false}},
        {"message error only", false, true, false, false, false, false, {true, false, false}},
        {"log entry error only", false, false, true, false, false, false, {false, false, false}},
        {"query error only", false, false, false, true, false, false, {false, false, false}},
        {"open and slow", false, false, false, false, true, true, {false, true, true}},
        {"open", false, false, false, false, false, true, {false, false, true}},
    };
    for (const auto& c : cases) {
        SessionLogInfo info;
        if (c.sessionError)
            info.sessionLogEntry.error = "failed";
        // Each case has one message, one log and one query, so a row differs from the next only in
        // which of them carries an error and in the two flags.
        info.messages = {message(1, 1, c.messageError)};
        info.logs = {log(2, 1)};
        if (c.logError)
            info.logs[0].error = "bad";
        info.queries = {query(3, 1)};
        if (c.queryError)
            info.queries[0].error = "bad";
        info.sessionLogEntry.slow = c.slow;
        info.sessionLogEntry.isOpen = c.open;
        EXPECT_EQ(sessionStatus(info), c.expected) << c.name;
        EXPECT_EQ(hasError(info), c.expected.error) << c.name;
    }
    SessionLogInfo absent; // slow and isOpen absent count as false
    EXPECT_EQ(sessionStatus(absent), (SessionStatus{false, false, false}));
    // A status with nothing set shows the dot. The open mark needs a session that is open and not
    // slow as well, so false, true, true does not show it.
    EXPECT_TRUE(sessionStatus(absent).showsDot());
    EXPECT_TRUE((SessionStatus{false, false, true}).showsOpenMark());
    EXPECT_FALSE((SessionStatus{false, true, true}).showsOpenMark());
}

TEST(SessionLogInfoExtension, GroupsEntriesUnderTheirMessages) {
    SessionLogInfo info;
    info.messages = {message(0, 1), message(4, 2), message(8, 1)}; // two messages share id 1
    // Three of these entries end up in no group: log 2 has no message id, log 5 names message 7,
    // which does not exist, and log 6 names message 1 but belongs to session 9. Both the session
    // and the message id have to match.
    info.logs = {log(1, 1), log(2), log(3, 2), log(5, 7), log(6, 1, /*session*/ 9), log(7, 1)};
    info.queries = {query(2, 2), query(9, 1)};
    const auto groups = extendedMessageLog(info);
    ASSERT_EQ(groups.size(), 3u);
    auto orders = [](const auto& list) {
        std::vector<std::int64_t> out;
        for (const auto* e : list)
            out.push_back(e->order);
        return out;
    };
    // The group holds a pointer to the message inside info, not a copy. The info must outlive its
    // groups, and its messages must not be moved by a resize while the groups are in use.
    EXPECT_EQ(groups[0].message, &info.messages[0]);
    EXPECT_EQ(orders(groups[0].logs), (std::vector<std::int64_t>{1, 7}));
    EXPECT_EQ(orders(groups[0].queries), (std::vector<std::int64_t>{9}));
    EXPECT_EQ(orders(groups[1].logs), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(orders(groups[1].queries), (std::vector<std::int64_t>{2}));
    // An entry that matches several messages is listed under each.
    EXPECT_EQ(orders(groups[2].logs), (std::vector<std::int64_t>{1, 7}));
    EXPECT_TRUE(extendedMessageLog(SessionLogInfo{}).empty());
}

TEST(Formatters, DurationsWithTwoFractionDigitsAndHealthValuesWithThree) {
    // There is no thousands separator, and a value that rounds to zero loses its sign: -0.001
    // becomes 0.00 and not -0.00.
    const std::vector<std::pair<double, QString>> cases = {
        {0.5, QStringLiteral("0.50")},   {12, QStringLiteral("12.00")},      {0, QStringLiteral("0.00")},
        {0.004, QStringLiteral("0.00")}, {1234.567, QStringLiteral("1234.57")}, {-0.001, QStringLiteral("0.00")},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(durationFormat().format(value), text) << value;
    // The third digit is rounded, not cut off: 1234.5678 gives 1234.568 and 0.0005 gives 0.001.
    // The value 0.004, which shows as 0.00 in a duration, stays visible here.
    const std::vector<std::pair<double, QString>> healthCases = {
        {0.004, QStringLiteral("0.004")},  {0.125, QStringLiteral("0.125")},        {0, QStringLiteral("0.000")},
        {12.5, QStringLiteral("12.500")}, {1234.5678, QStringLiteral("1234.568")}, {0.0005, QStringLiteral("0.001")},
    };
    for (const auto& [value, text] : healthCases)
        EXPECT_EQ(healthMetricValueFormat().format(value), text) << value;
}

// Runs a test body with the process in a given time zone.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) {
        // The old value is copied into a string before TZ is changed, because the pointer from
        // getenv may no longer be valid after the environment is written.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        qputenv("TZ", zone);
        // The C library keeps the zone rules it has worked out, so it has to be told to read TZ
        // again. The destructor does the same after putting the old value back.
        tzset();
    }
    ~TimeZoneScope() {
        // A variable that was not set before is removed again rather than set to an empty text,
        // since the two are different states for the C library.
        if (m_old)
            qputenv("TZ", QByteArray::fromStdString(*m_old));
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(Formatters, SessionTimesInLocalTime) {
    const auto noon = serialization::DateTime::utc(2024, 3, 5, 12, 0, 0);
    {
        TimeZoneScope zone("UTC-2"); // POSIX: two hours ahead of UTC
        EXPECT_EQ(dateFormat().format(noon), QStringLiteral("2024-03-05 14:00:00"));
    }
    {
        // The POSIX sign counts westwards, so this zone is five hours behind UTC. 03:04:05 on 1
        // January 2024 falls back over midnight to 22:04:05 on 31 December 2023, which also checks
        // the change of day and year.
        TimeZoneScope zone("UTC+5");
        EXPECT_EQ(dateFormat().format(serialization::DateTime::utc(2024, 1, 1, 3, 4, 5)),
                  QStringLiteral("2023-12-31 22:04:05"));
        // To the minute, for the health checks; a local time stays as it is.
        EXPECT_EQ(dateFormatMinutes().format(QDateTime(QDate(2024, 1, 1), QTime(3, 4, 59), Qt::UTC)),
                  QStringLiteral("2023-12-31 22:04"));
        // A QDateTime built without a time specification is local time, so the five hours are not
        // applied. Its 59 seconds are dropped and not rounded up to 09:06.
        EXPECT_EQ(dateFormatMinutes().format(QDateTime(QDate(2026, 1, 31), QTime(9, 5, 59))),
                  QStringLiteral("2026-01-31 09:05"));
    }
}

// The session log cell against a real HTTP server standing in for the insights service.
class SessionLogCellTest : public AppFixture {
protected:
    // Makes a project whose configuration points at the test server and selects it as the current
    // one. It returns void because ASSERT_TRUE can only be used in such a function; a failure
    // there leaves this helper but not the calling test.
    void connectTo(cells::Store& store, int port) {
        const QString path = makeServer(QStringLiteral("shop_server"), QStringLiteral("shop"));
        // Only the insights section gets the port of the test server. The API section keeps a
        // fixed port that no server in these tests listens on, so a request sent there would not
        // be recorded.
        const QByteArray p = QByteArray::number(port);
        writeFile(QStringLiteral("shop_server/config/development.yaml"),
                  "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n"
                  "insightsServer:\n  port: " + p + "\n  publicHost: 127.0.0.1\n  publicPort: " + p +
                      "\n  publicScheme: http\n");
        writeFile(QStringLiteral("shop_server/config/passwords.yaml"), "development:\n  serviceSecret: s3cret\n");
        auto project = store.notifier(projectListProvider).addProject(path);
        ASSERT_TRUE(project);
        store.set(projectProvider, project);
    }

    // Waits for the current load and returns its list. The subscription lasts until the wait is
    // over, so the cell has a listener for as long as its future is awaited.
    static SessionLogList load(cells::Store& store) {
        cells::Subscription keep = store.listen(sessionLogProvider, [] {});
        return client::waitForTask(sessionLogProvider.future(store), 20s);
    }
};

// The canned answers go through the same encoder as the request filter checked above, so the tests
// need no JSON written by hand for the session records.
std::string resultJson(const std::vector<SessionLogInfo>& sessions) {
    SessionLogResult result;
    result.sessionLog = sessions;
    return serialization::encode(result);
}

// No project is selected here, so there is no configuration to connect with. The future has to end
// with an error, and the five seconds bound the wait if it does not.
TEST_F(SessionLogCellTest, WithoutAConnectionFailsWithConfigIsNotSet) {
    cells::Store store;
    provide(store);
    cells::Subscription keep = store.listen(sessionLogProvider, [] {});
    try {
        client::waitForTask(sessionLogProvider.future(store), 5s);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Config is not set");
    }
}

TEST_F(SessionLogCellTest, AsksForOneHundredSessionsAndSortsTheirLists) {
    SessionLogInfo info;
    info.sessionLogEntry.id = 42;
    info.logs = {log(3), log(1)};
    info.queries = {query(5), query(2)};
    info.messages = {message(4, 2), message(0, 1)};
    // The server has to exist before connectTo, which writes its port into the configuration. The
    // handler refers to info, which is declared earlier and therefore outlives the server.
    quorvane::testing::HttpTestServer server(
        [&](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{200, resultJson({info})}; });
    cells::Store store;
    provide(store);
    connectTo(store, server.port());

    SessionLogList list = load(store);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].logs[0].order, 1);
    EXPECT_EQ((*list)[0].queries[0].order, 2);
    EXPECT_EQ((*list)[0].messages[0].order, 0);
    auto requests = server.requests();
    // One load must make exactly one request. The second count below depends on this one, as the
    // server records requests over the whole test.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/insights");
    EXPECT_EQ(requests[0].body, R"({"numEntries":100,"filter":null,"method":"getSessionLog"})");

    // A filter change loads again with the filter.
    store.set(session_log_filter::endpointProvider, QStringLiteral("orders"));
    store.set(session_log_filter::openProvider, true);
    // Two cells were changed but the count below allows just one further request, so both changes
    // have to be in the same filter.
    load(store);
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body,
              R"({"numEntries":100,"filter":{"endpoint":"orders","slow":false,"error":false,"open":true},"method":"getSessionLog"})");
}

// Holds the first answer until the test lets it go.
class HeldAnswer {
public:
    // The predicate covers a release that came before the wait, which then returns at once. The
    // limit of ten seconds keeps a server handler from blocking for good.
    void waitForRelease() {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, 10s, [this] { return m_released; });
    }
    void release() {
        {
            // The flag changes under the mutex, so a waiter cannot miss it between checking the
            // predicate and going to sleep. Notifying after the block lets the woken thread take
            // the mutex straight away.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Nothing sets this back to false, so a second release does no harm. The test below relies on
    // that, as it releases once itself and once more on its way out.
    bool m_released = false;
};

TEST_F(SessionLogCellTest, ANewerLoadWinsAndTheStaleOneIsNotAwaited) {
    SessionLogInfo lateAnswer, newAnswer;
    lateAnswer.sessionLogEntry.id = 1;
    newAnswer.sessionLogEntry.id = 2;
    std::atomic<int> calls{0};
    HeldAnswer held;
    std::atomic<bool> lateSent{false};
    quorvane::testing::HttpTestServer server([&](const quorvane::testing::RecordedRequest&) {
        // The increment yields the old count, so only the first request sees 0 and is held. Every
        // later one is answered at once with session 2.
        if (calls++ == 0) {
            held.waitForRelease();
            lateSent = true;
            return quorvane::testing::CannedResponse{200, resultJson({lateAnswer})};
        }
        return quorvane::testing::CannedResponse{200, resultJson({newAnswer})};
    });
    // Declared after the server and so destroyed before it. When an assertion ends the test early,
    // the held handler is let go before the server shuts down.
    struct ReleaseOnExit {
        HeldAnswer& held;
        ~ReleaseOnExit() { held.release(); }
    } releaseOnExit{held};
    cells::Store store;
    provide(store);
    connectTo(store, server.port());

    // A cell that loads like the session log cell and tells when each computation stops waiting.
    std::vector<QString> ended;
    const cells::FutureProvider<SessionLogList> probe([&](cells::Ref ref) -> QCoro::Task<SessionLogList> {
        ConfigHandlerPtr handler = ref.watch(projectConfigProvider);
        // Each computation notes how it ended before the outcome reaches the cell, since a
        // superseded one is not visible from the store. The error is thrown on so that the cell
        // still takes it as a failure.
        try {
            auto list = co_await loadSessionLog(ref, handler, std::nullopt);
            ended.push_back(QStringLiteral("data"));
            co_return list;
        } catch (const std::exception& e) {
            ended.push_back(QString::fromUtf8(e.what()));
            throw;
        }
    });
    std::vector<std::int64_t> seen;
    cells::Subscription keep = store.listen(probe, [&] {
        const auto& state = store.read(probe);
        // The listener is also called for states without data, such as loading, so only states
        // with a value are recorded, by the id of their first session.
        if (state.hasData())
            seen.push_back(*(*state.value())[0].sessionLogEntry.id);
    });
    // The refresh must come while the first load is under way. Waiting until its request has
    // reached the server makes sure there is something to supersede.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.load() == 1; }, 5000));
    store.refresh(probe);
    // The superseded computation gives up while the server still holds its answer, and the newer one
    // completes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 10000));
    EXPECT_EQ(ended[0], QStringLiteral("Superseded by a newer load"));
    EXPECT_EQ(ended[1], QStringLiteral("data"));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2}));
    // The late answer, once it comes, changes nothing: a load asked for after it was sent ends after
    // it arrived, and only that load's data is seen.
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateSent.load(); }, 5000));
    store.refresh(probe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 3; }, 10000));
    EXPECT_EQ(ended[2], QStringLiteral("data"));
    // Session 2 appears twice, once for the second load and once for the third. An id of 1 in this
    // list would mean that the late answer had got through.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 2}));
}

TEST_F(SessionLogCellTest, RefreshClearsTheSelection) {
    quorvane::testing::HttpTestServer server(
        [&](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{200, resultJson({SessionLogInfo{}})}; });
    cells::Store store;
    provide(store);
    connectTo(store, server.port());
    SessionLogList list = load(store);
    cells::Subscription keep = store.listen(selectedLogEntryProvider, [] {});
    // This pointer shares ownership of the whole list while pointing at its first session, so the
    // selected session stays alive even after the cell has moved on to another list.
    store.set(selectedLogEntryProvider, SessionLogInfoPtr(list, &(*list)[0]));
    ASSERT_TRUE(store.read(selectedLogEntryProvider));
    refreshSessionLog(store);
    EXPECT_FALSE(store.read(selectedLogEntryProvider));
    // The refresh takes effect at once, with the cell loading before any answer arrives. The load
    // that follows must not bring the selection back either.
    EXPECT_TRUE(store.read(sessionLogProvider).isLoading());
    load(store);
    EXPECT_FALSE(store.read(selectedLogEntryProvider));
}

} // namespace
} // namespace quorvane::app::testing
