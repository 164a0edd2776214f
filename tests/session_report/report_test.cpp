/*
 * Pins the exact text and JSON that a session record is rendered to. Small builders fill log,
 * query and message records with the same session id and server, and streamingSession() joins them
 * into one failed session that both the full text test and the JSON round trip use. The quiet
 * session test fills a sparse record instead, to reach the lines shown when values are missing.
 * Both full reports are compared as whole strings, so a change in spacing, rounding or section
 * order fails here.
 */
#include "session_report/report.h"

#include "service_client/protocol.h"

#include <gtest/gtest.h>

namespace quorvane::session_report {
namespace {

using namespace service_client;
using serialization::DateTime;

DateTime at(const char* text) {
    return DateTime::parse(text);
}

// The time is the same for each entry, so only `order` and the place in the vector set entries
// apart in sequence. A null messageId stands for an entry written outside any message.
LogEntry log(std::int64_t order, LogLevel level, std::string message, std::optional<std::int64_t> messageId) {
    LogEntry e;
    e.sessionLogId = 42;
    e.serverId = "default";
    e.time = at("2026-03-05T07:00:01.250Z");
    e.logLevel = level;
    e.message = std::move(message);
    e.messageId = messageId;
    e.order = order;
    return e;
}

// The duration is in seconds while the report prints whole milliseconds, so 1.2 appears as "1200
// ms".
QueryLogEntry query(std::int64_t order, std::string sql, double duration) {
    QueryLogEntry q;
    q.sessionLogId = 42;
    q.serverId = "default";
    q.query = std::move(sql);
    q.duration = duration;
    q.order = order;
    return q;
}

MessageLogEntry message(std::int64_t messageId, std::string name) {
    MessageLogEntry m;
    m.sessionLogId = 42;
    m.serverId = "default";
    m.messageId = messageId;
    m.endpoint = "chat";
    m.messageName = std::move(name);
    // 12.5 ms, printed as "13 ms" in the expected text: a half is rounded up.
    m.duration = 0.0125;
    return m;
}

// A failed streaming session: two messages (the second failed), a log entry of each, one written
// outside both, a repeated lookup and a failed insert.
SessionLogInfo streamingSession() {
    SessionLogInfo info;
    auto& e = info.sessionLogEntry;
    e.id = 42;
    e.serverId = "default";
    e.time = at("2026-03-05T07:00:00Z");
    e.touched = at("2026-03-05T07:00:02.5Z");
    e.endpoint = "chat";
    e.method = "join";
    e.duration = 2.5;
    // Set by hand to agree with the five queries below; the builders do not count them.
    e.numQueries = 5;
    e.slow = true;
    e.error = "StateError: room closed";
    // The blank line between the frames and the final line break are deliberate: the report drops
    // both and indents each frame by two spaces.
    e.stackTrace = "#0      Room.post (package:shop/src/room.dart:12:5)\n\n#1      main (file:///srv/bin/main.dart:3)\n";
    info.messages = {message(1, "hello"), message(2, "post")};
    info.messages[1].error = "Room is full";
    info.messages[1].slow = true;
    // The line break in the first message checks that the continuation is aligned under the
    // message text, 36 columns in: 4 of indentation, 7 for "[INFO] " and 25 for the time and its
    // space.
    info.logs = {log(1, LogLevel::info, "joined\nas guest", 1), log(2, LogLevel::error, "rejected", 2),
                 log(3, LogLevel::warning, "outside", std::nullopt)};
    info.logs[1].error = "FullError";
    // The first three differ only in the id, letter case and spacing, so they count as one shape
    // and give "3x", shown in the spelling of the first. The other two occur once each and stay
    // out of that section. The durations also test rounding: 0.0004 gives 0 ms and 0.0015 gives 2
    // ms.
    info.queries = {query(1, "SELECT * FROM users WHERE id = 1", 0.0004),
                    query(2, "SELECT * FROM users WHERE id = 2", 0.0015),
                    query(3, "select * from users where id=3", 0.002),
                    query(4, "INSERT INTO posts (text) VALUES ('hi')", 1.2),
                    query(5, "SELECT 1", 0.001)};
    info.queries[0].numRows = 1;
    info.queries[3].error = "unique violation";
    info.queries[3].slow = true;
    return info;
}

TEST(SessionReport, TextOfAFailedSessionWithMessagesAndQueries) {
    // Module and user are unset, so their header lines are left out, not shown as "-". The session
    // status reads "failed, slow", while message and query headings put "slow" before "failed".
    const std::string expected =
        "Session 42\n"
        "  Call:       chat.join\n"
        "  Server:     default\n"
        "  Started:    2026-03-05T07:00:00.000Z\n"
        "  Last seen:  2026-03-05T07:00:02.500Z\n"
        "  Duration:   2.50 s\n"
        "  Queries:    5\n"
        "  Status:     failed, slow\n"
        "\n"
        "Error: StateError: room closed\n"
        "Stack trace:\n"
        "  #0      Room.post (package:shop/src/room.dart:12:5)\n"
        "  #1      main (file:///srv/bin/main.dart:3)\n"
        "\n"
        "Log entries\n"
        "  Message 1: chat.hello (13 ms)\n"
        "    [INFO] 2026-03-05T07:00:01.250Z joined\n"
        "                                    as guest\n"
        "  Message 2: chat.post (13 ms, slow, failed)\n"
        "    Error: Room is full\n"
        "    [ERROR] 2026-03-05T07:00:01.250Z rejected\n"
        "      Error: FullError\n"
        "  Not tied to a message:\n"
        "    [WARNING] 2026-03-05T07:00:01.250Z outside\n"
        "\n"
        "Queries\n"
        "  1. 0 ms, 1 row\n"
        "     SELECT * FROM users WHERE id = 1\n"
        "  2. 2 ms\n"
        "     SELECT * FROM users WHERE id = 2\n"
        "  3. 2 ms\n"
        "     select * from users where id=3\n"
        "  4. 1200 ms, slow, failed\n"
        "     INSERT INTO posts (text) VALUES ('hi')\n"
        "     Error: unique violation\n"
        "  5. 1 ms\n"
        "     SELECT 1\n"
        "\n"
        "Repeated queries\n"
        "  3x  SELECT * FROM users WHERE id = ?\n";
    EXPECT_EQ(sessionText(streamingSession()), expected);
}

TEST(SessionReport, TextOfAQuietSession) {
    SessionLogInfo info;
    info.sessionLogEntry.id = 7;
    info.sessionLogEntry.serverId = "s1";
    info.sessionLogEntry.time = at("2026-01-01T00:00:00Z");
    info.sessionLogEntry.touched = at("2026-01-01T00:00:00Z");
    info.sessionLogEntry.module = "auth";
    info.sessionLogEntry.isOpen = true;
    info.sessionLogEntry.authenticatedUserId = 3;
    // Message id 5 has no matching record. With no messages at all, the entry is listed straight
    // under the heading, without a "Not tied to a message" group.
    info.logs = {log(1, LogLevel::debug, "no messages, so listed directly", 5)};
    EXPECT_EQ(sessionText(info),
              "Session 7\n"
              "  Call:       -\n"
              "  Module:     auth\n"
              "  Server:     s1\n"
              "  Started:    2026-01-01T00:00:00.000Z\n"
              "  Last seen:  2026-01-01T00:00:00.000Z\n"
              "  Duration:   -\n"
              "  Queries:    -\n"
              "  User:       3\n"
              "  Status:     open\n"
              "\n"
              "Log entries\n"
              "  [DEBUG] 2026-03-05T07:00:01.250Z no messages, so listed directly\n"
              "\n"
              "Queries\n"
              "  No queries were captured for this session.\n");

    // The same record is rendered again without logs and without the open flag; with no error set
    // either, the status falls back to "ok". Only the two affected passages are searched for, as
    // the rest was compared above.
    info.logs.clear();
    info.sessionLogEntry.isOpen.reset();
    const std::string text = sessionText(info);
    EXPECT_NE(text.find("  Status:     ok\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Log entries\n  No log entries were captured for this session.\n"), std::string::npos) << text;
}

TEST(SessionReport, JsonIsTheWireForm) {
    const SessionLogInfo info = streamingSession();
    const std::string json = sessionJson(info);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that fixes the order of the leading fields.
    EXPECT_EQ(json.rfind(R"({"sessionLogEntry":{"id":42,"serverId":"default","time":"2026-03-05T07:00:00.000Z",)", 0), 0u)
        << json;
    EXPECT_EQ(Protocol::instance().decode<SessionLogInfo>(json), info);
}

// One entry is changed step by step through the four combinations of endpoint and method, so the
// order of the assignments matters. The dot appears only when both are set.
TEST(SessionReport, CallName) {
    SessionLogEntry e;
    EXPECT_EQ(callName(e), "");
    e.method = "m";
    EXPECT_EQ(callName(e), "m");
    e.endpoint = "ep";
    EXPECT_EQ(callName(e), "ep.m");
    e.method.reset();
    EXPECT_EQ(callName(e), "ep");
}

} // namespace
} // namespace quorvane::session_report
