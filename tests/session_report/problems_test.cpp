/*
 * Checks how failures in a window of sessions are turned into groups, and how the same window
 * yields figures per endpoint. The first tests cover the building blocks: splitting an error into
 * type and message, blanking the variable parts of the message, and choosing the stack frame that
 * stands for the failure. The grouping tests then combine them, since sessions belong together
 * when these three agree. Groups and rows refer back to sessions by their index in the window, so
 * a result is read against the same vector it was made from. The rest covers percentiles, endpoint
 * rows and the time span of a window.
 */
#include "session_report/problems.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane::session_report {
namespace {

namespace sc = service_client;

// Frames whose URI starts with this text count as the project's own; the rest count as foreign.
constexpr const char* kPrefix = "package:shop/";

// A trace in the server runtime's format, innermost frame first.
std::string trace(std::initializer_list<const char*> locations) {
    std::string text;
    // Numbers the frames in argument order, so the first location becomes frame #0, the innermost:
    // {"a", "b"} gives "#0      f (a)" and then "#1      f (b)".
    int n = 0;
    for (const char* location : locations)
        text += "#" + std::to_string(n++) + "      f (" + location + ")\n";
    return text;
}

// A session without any failure. The minute is the only part of the time a caller chooses, all
// within the same hour, so the tests can reason about order and distance in minutes.
sc::SessionLogInfo session(std::int64_t id, int minute, const char* endpoint = "orders", const char* method = "place") {
    sc::SessionLogInfo info;
    info.sessionLogEntry.id = id;
    info.sessionLogEntry.endpoint = endpoint;
    info.sessionLogEntry.method = method;
    info.sessionLogEntry.time = sc::DateTime::utc(2026, 12, 18, 9, minute);
    return info;
}

// Puts the error on the session itself, not on a query, message or log entry. The stack is
// optional because a missing trace and an empty one are both tested.
sc::SessionLogInfo failed(std::int64_t id, int minute, const char* error, std::optional<std::string> stack,
                          const char* endpoint = "orders") {
    sc::SessionLogInfo info = session(id, minute, endpoint);
    info.sessionLogEntry.error = error;
    info.sessionLogEntry.stackTrace = std::move(stack);
    return info;
}

TEST(SplitError, TakesTheLeadingTypeWord) {
    // A first word alone is not a type: "Something went wrong" has none. A colon after the word
    // makes it one, as in "ERROR:", and "TimeoutException after" and a bare "Exception" count
    // without a colon. Only the first separator is removed, so "Bad state:" stays in the message.
    const struct {
        const char* error;
        ErrorParts parts;
    } cases[] = {
        {"StateError: Bad state: Order 12 shipped", {"StateError", "Bad state: Order 12 shipped"}},
        {"TimeoutException after 0:00:05.000000: Future not completed",
         {"TimeoutException", "after 0:00:05.000000: Future not completed"}},
        {"ERROR: deadlock detected", {"ERROR", "deadlock detected"}},
        {"  PgException: connection closed \n", {"PgException", "connection closed"}},
        {"Something went wrong", {"", "Something went wrong"}},
        {"Invalid argument (name)", {"", "Invalid argument (name)"}},
        {"Exception", {"Exception", ""}},
        {": no type", {"", ": no type"}},
        {"", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitError(c.error), c.parts) << c.error;
}

TEST(NormalizeMessage, ReplacesNumbersQuotedTextsAndIds) {
    // The normalised text is what lets two occurrences match, so values must vanish while names
    // survive. A number goes with its sign, separators and colons as one "?", and "order_1234"
    // goes as a whole, but short names such as "v2", "utf8" and "x-1" stay. An apostrophe inside a
    // word opens no quotation, and a quote that is never closed is kept.
    const struct {
        const char* message;
        const char* normalized;
    } cases[] = {
        {"Order 1234 has already shipped", "Order ? has already shipped"},
        {"Invalid quantity: -1", "Invalid quantity: ?"},
        {"after 0:00:05.000000: Future not completed", "after ?: Future not completed"},
        {"total 1,250.75 over limit", "total ? over limit"},
        {"The getter 'price' was called on null.", "The getter ? was called on null."},
        {R"(constraint "orders_pkey" violated)", "constraint ? violated"},
        {"can't reach the host", "can't reach the host"},
        {"unclosed 'quote stays", "unclosed 'quote stays"},
        {"session f47ac10b-58cc-4372-a567-0e02b2c3d479 expired", "session ? expired"},
        {"hash deadbeef12 wrong", "hash ? wrong"},
        {"unknown order_1234 and user-42", "unknown ? and ?"},
        {"utf8 and v2 and a-b stay", "utf8 and v2 and a-b stay"},
        {"host smtp.example.com port 587", "host smtp.example.com port ?"},
        {"x-1 keeps its name", "x-1 keeps its name"},
        {"Grüße 42 times", "Grüße ? times"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeMessage(c.message), c.normalized) << c.message;
}

TEST(TopFrame, PrefersTheInnermostProjectFrame) {
    // Two foreign frames lie above two project frames. The expected choice is cart.dart, the
    // project frame nearest to the error, and not api.dart further out.
    const auto frames = stack_trace::parse(trace({"dart:async/zone.dart:10:3", "package:quorvane/src/x.dart:5:1",
                                                  "package:shop/src/cart.dart:12:7", "package:shop/src/api.dart:3:1"}));
    const auto top = topFrame(frames, kPrefix);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->project);
    EXPECT_EQ(top->frame.uri, "package:shop/src/cart.dart");

    // Without a project frame the innermost frame is used after all, marked as foreign, so such a
    // failure still has a place.
    const auto foreign = topFrame(stack_trace::parse(trace({"dart:async/zone.dart:10:3", "package:quorvane/a.dart:1"})), kPrefix);
    // Stops the test if there is no frame, because the next lines dereference the optional.
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->project);
    EXPECT_EQ(foreign->frame.uri, "dart:async/zone.dart");

    EXPECT_FALSE(topFrame(stack_trace::parse("not a frame\nnor this"), kPrefix));
    EXPECT_FALSE(topFrame({}, kPrefix));
}

TEST(GroupFailures, TheRulesOfAGroup) {
    // The foreign frame on top makes sure that grouping looks past it to cart.dart.
    const std::string cartTrace = trace({"dart:core/errors.dart:1:1", "package:shop/src/cart.dart:12:7"});
    const std::string payTrace = trace({"package:shop/src/pay.dart:40:3"});
    // Each case states how many groups its sessions make. Order 1001 and order 2002 both become
    // "Order ? has shipped" and merge. In the case without traces, connections 7 and 9 merge
    // although one trace is absent and the other empty, while "connection reset" stays apart: two
    // groups.
    const struct {
        const char* what;
        std::vector<sc::SessionLogInfo> sessions;
        std::size_t groups;
    } cases[] = {
        {"the same error with different ids is one group",
         {failed(1, 0, "StateError: Order 1001 has shipped", cartTrace),
          failed(2, 1, "StateError: Order 2002 has shipped", cartTrace)},
         1},
        {"the same message from two project frames is two groups",
         {failed(1, 0, "StateError: Order 1001 has shipped", cartTrace),
          failed(2, 1, "StateError: Order 1001 has shipped", payTrace)},
         2},
        {"framework frames above the project frame do not split a group",
         {failed(1, 0, "StateError: x", trace({"dart:core/a.dart:1:1", "package:shop/src/cart.dart:12:7"})),
          failed(2, 1, "StateError: x", trace({"dart:async/b.dart:9:9", "package:shop/src/cart.dart:12:7"}))},
         1},
        {"a different type is another group",
         {failed(1, 0, "StateError: x", cartTrace), failed(2, 1, "ArgumentError: x", cartTrace)},
         2},
        {"no stack trace groups by type and message",
         {failed(1, 0, "PgException: connection 7 closed", std::nullopt),
          failed(2, 1, "PgException: connection 9 closed", std::string()),
          failed(3, 2, "PgException: connection reset", std::nullopt)},
         2},
        {"sessions without failures make no group", {session(1, 0), session(2, 1)}, 0},
        {"an empty window has no groups", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupFailures(c.sessions, kPrefix).size(), c.groups) << c.what;
}

TEST(GroupFailures, CountsEveryKindOfFailureAndWhereItHappened) {
    const std::string cartTrace = trace({"package:shop/src/cart.dart:12:7"});
    std::vector<sc::SessionLogInfo> window;
    window.push_back(failed(10, 0, "StateError: Order 1 has shipped", cartTrace, "orders"));
    // The same failure as a query, a streaming message and a log entry, in one other session.
    sc::SessionLogInfo other = session(11, 30, "chat", "stream");
    sc::QueryLogEntry q;
    q.error = "StateError: Order 2 has shipped";
    q.stackTrace = cartTrace;
    // The failing query comes second, after one without an error, which must not be counted.
    other.queries = {sc::QueryLogEntry{}, q};
    sc::MessageLogEntry m;
    m.error = "StateError: Order 3 has shipped";
    m.stackTrace = cartTrace;
    other.messages = {m};
    sc::LogEntry l;
    l.error = "StateError: Order 4 has shipped";
    l.stackTrace = cartTrace;
    // Gives the log entry its own time, 29 minutes after its session started, which makes it the
    // newest occurrence.
    l.time = sc::DateTime::utc(2026, 12, 18, 9, 59);
    other.logs = {l};
    window.push_back(other);
    // A healthy session in the same window must add neither an occurrence nor an endpoint to the
    // group.
    window.push_back(session(12, 45, "health", "ping"));

    // The last argument is the number of sections in the strip.
    const auto groups = groupFailures(window, kPrefix, 4);
    ASSERT_EQ(groups.size(), 1u);
    const FailureGroup& g = groups.front();
    EXPECT_EQ(g.type, "StateError");
    EXPECT_EQ(g.message, "Order ? has shipped");
    EXPECT_EQ(g.where(), "package:shop/src/cart.dart:12");
    EXPECT_TRUE(g.projectFrame);
    // The package prefix is replaced by "lib/", which turns the URI into a path within the
    // project.
    EXPECT_EQ(g.file, "lib/src/cart.dart");
    EXPECT_EQ(g.occurrences, 4u);
    // Session 11 failed three times but is listed once. The first list holds positions in the
    // window, the second the sessions' own ids.
    EXPECT_EQ(g.sessions, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(g.sessionIds, (std::vector<std::int64_t>{10, 11}));
    EXPECT_EQ(g.endpoints, (std::vector<std::string>{"chat.stream", "orders.place"}));
    EXPECT_EQ(g.firstSeenUs, sc::DateTime::utc(2026, 12, 18, 9, 0).microsecondsSinceEpoch());
    // The log entry is the newest occurrence and stretches the strip to its own time.
    EXPECT_EQ(g.lastSeenUs, l.time.microsecondsSinceEpoch());
    EXPECT_EQ(g.newest.kind, FailureKind::log);
    EXPECT_EQ(g.newest.session, 1u);
    // The group keeps a reference to its newest failure, and failureText looks it up in the
    // window; the number that was blanked in the message is still present there.
    EXPECT_EQ(failureText(window, g.newest).error, "StateError: Order 4 has shipped");
    // The strip divides 9:00 to 9:59 into four sections of 14.75 minutes. The session error at
    // 9:00 falls into the first, the query and the message at their session's 9:30 into the third,
    // and the log entry at the very end into the last instead of one beyond it.
    EXPECT_EQ(g.strip, (std::vector<std::size_t>{1, 0, 2, 1}));
}

TEST(GroupFailures, SortsByLastSeenThenOccurrences) {
    // The minutes are 5, 9, 7, 7 and 1. The older D at minute 1 does not change when D was last
    // seen, but it gives D two occurrences against C's one, which settles their tie at minute 7.
    const std::vector<sc::SessionLogInfo> window = {
        failed(1, 5, "A: old", std::nullopt),  failed(2, 9, "B: newest", std::nullopt),
        failed(3, 7, "C: middle", std::nullopt), failed(4, 7, "D: middle", std::nullopt),
        failed(5, 1, "D: middle", std::nullopt),
    };
    const auto groups = groupFailures(window, kPrefix);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].type, "B");
    EXPECT_EQ(groups[1].type, "D"); // same last seen as C, more occurrences
    EXPECT_EQ(groups[2].type, "C");
    EXPECT_EQ(groups[3].type, "A");
    // A single instant still fills a strip.
    const auto one = groupFailures({failed(1, 5, "A: x", std::nullopt)}, kPrefix, 3);
    // First and last occurrence coincide, so the span to divide is zero. The occurrence goes into
    // the first section and the strip keeps its requested length.
    EXPECT_EQ(one.front().strip, (std::vector<std::size_t>{1, 0, 0}));
}

TEST(FailureText, OutOfRangeReferencesAreEmpty) {
    const std::vector<sc::SessionLogInfo> window = {failed(1, 0, "E: x", std::nullopt)};
    // The first reference names a sixth session in a window of one, the second a fourth query in a
    // session without queries. Both must give an empty text; the third is valid and shows that the
    // lookup itself works.
    EXPECT_EQ(failureText(window, {5, FailureKind::session, 0, 0}).error, "");
    EXPECT_EQ(failureText(window, {0, FailureKind::query, 3, 0}).error, "");
    EXPECT_EQ(failureText(window, {0, FailureKind::session, 0, 0}).error, "E: x");
}

TEST(Percentile, OneTwoAndManyValues) {
    // A value between two entries is interpolated at position p x (n - 1). For eleven values and p
    // = 0.95 that is 9.5, halfway between 10 and 11, so 10.5; for {1, 2} it is 0.95, so 1.95. No
    // values give no result, not zero.
    const struct {
        std::vector<double> values;
        double p;
        std::optional<double> expected;
    } cases[] = {
        {{}, 0.5, std::nullopt},
        {{3.0}, 0.5, 3.0},
        {{3.0}, 0.95, 3.0},
        {{1.0, 2.0}, 0.5, 1.5},
        {{1.0, 2.0}, 0.95, 1.95},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.5, 6.0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.95, 10.5},
        {{1, 2, 3}, 0.0, 1.0},
        {{1, 2, 3}, 1.0, 3.0},
        {{1, 2, 3}, 7.0, 3.0}, // clamped
    };
    for (const auto& c : cases) {
        const auto got = percentile(c.values, c.p);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.values.size() << " values, p " << c.p;
        }
    }
}

TEST(EndpointStatistics, OneRowPerEndpointAndMethod) {
    // The duration is optional so that a session can lack one, as the third and the fifth do.
    auto timed = [](std::int64_t id, const char* endpoint, const char* method, std::optional<double> duration) {
        sc::SessionLogInfo info = session(id, 0, endpoint, method);
        info.sessionLogEntry.duration = duration;
        return info;
    };
    std::vector<sc::SessionLogInfo> window = {
        timed(1, "orders", "place", 0.1), timed(2, "orders", "place", 0.3), timed(3, "orders", "place", std::nullopt),
        timed(4, "orders", "list", 2.0),  timed(5, "chat", "stream", std::nullopt),
    };
    window[0].sessionLogEntry.error = "E: x";
    window[1].sessionLogEntry.slow = true;
    window[1].sessionLogEntry.numQueries = 4;
    sc::QueryLogEntry q;
    q.query = "SELECT * FROM item WHERE id = 1";
    // Four queries of one shape make this call count as one with repeated queries.
    window[1].queries = {q, q, q, q};
    sc::MessageLogEntry m;
    m.error = "E: y";
    // The error is only on a message, not on the session, to show that this alone makes the call a
    // failure.
    window[4].messages = {m};

    const auto rows = endpointStatistics(window);
    ASSERT_EQ(rows.size(), 3u);
    const EndpointStats& place = rows[0];
    EXPECT_EQ(place.endpoint, "orders");
    EXPECT_EQ(place.method, "place");
    EXPECT_EQ(place.calls, 3u);
    EXPECT_EQ(place.failures, 1u);
    EXPECT_NEAR(place.failurePercent(), 100.0 / 3.0, 1e-9);
    // The session without a duration counts as a call but not in the durations.
    EXPECT_NEAR(*place.medianSeconds, 0.2, 1e-9);
    // Only 0.1 s and 0.3 s take part: 0.1 + 0.95 x 0.2 = 0.29.
    EXPECT_NEAR(*place.p95Seconds, 0.29, 1e-9);
    EXPECT_NEAR(*place.slowestSeconds, 0.3, 1e-9);
    // Four queries are spread over all three calls; the two sessions without a number count as
    // zero.
    EXPECT_NEAR(place.meanQueries, 4.0 / 3.0, 1e-9);
    EXPECT_EQ(place.repeatedQueryCalls, 1u);
    EXPECT_EQ(place.slowCalls, 1u);
    EXPECT_EQ(place.sessions, (std::vector<std::size_t>{0, 1, 2}));

    // Equal call counts sort by endpoint, then method.
    EXPECT_EQ(rows[1].endpoint, "chat");
    // Both remaining endpoints have one call, so "chat" precedes "orders", although orders.list
    // comes earlier in the window.
    EXPECT_EQ(rows[2].method, "list");
    // Only sessions without a duration: no duration figures; a failed message fails the call.
    EXPECT_FALSE(rows[1].medianSeconds);
    EXPECT_FALSE(rows[1].slowestSeconds);
    EXPECT_EQ(rows[1].failures, 1u);
    EXPECT_TRUE(endpointStatistics({}).empty());
}

TEST(WindowExtent, OldestAndNewestWhateverTheOrder) {
    // The oldest session is in the middle, so taking the first and last entries would give 9:40 to
    // 9:20 instead of 9:05 to 9:40.
    const std::vector<sc::SessionLogInfo> window = {session(3, 40), session(1, 5), session(2, 20)};
    const WindowExtent extent = windowExtent(window);
    EXPECT_EQ(extent.sessions, 3u);
    EXPECT_EQ(extent.fromUs, sc::DateTime::utc(2026, 12, 18, 9, 5).microsecondsSinceEpoch());
    EXPECT_EQ(extent.toUs, sc::DateTime::utc(2026, 12, 18, 9, 40).microsecondsSinceEpoch());
    EXPECT_EQ(windowExtent({}).sessions, 0u);
}

} // namespace
} // namespace quorvane::session_report
