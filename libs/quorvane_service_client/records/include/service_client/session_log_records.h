/*
 * Defines the session log data as plain structs, each with a className and a static fields() list
 * that pairs every JSON key with a pointer to the member holding its value. Code that works on
 * records can go through that list without knowing the struct. The types nest: a SessionLogResult
 * holds SessionLogInfo values, and each of these bundles one SessionLogEntry with its query, log
 * and message entries. Nested records are held by value, so copying an outer record copies
 * everything below it.
 */
#pragma once

// Records of the session log: the filter sent with getSessionLog, the result and its entries.
// Fields are plain and assignable; lists may be changed after decoding. JSON keys equal the field names.

#include "serialization/record.h"
#include "serialization/value_kinds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::service_client {

using serialization::DateTime;
using serialization::field;

// Log level of a log entry and of log settings; written by index.
enum class LogLevel { debug, info, warning, error, fatal };
// The parameter has no name because only its type matters, to pick this overload. The names must
// stay in enumerator order, since the index is what gets written: warning is 2 and fatal is 4. A
// level inserted in the middle would shift the later ones, so that a 3 written earlier would no
// longer mean error.
constexpr auto describeEnum(LogLevel) {
    return serialization::enumInfo("LogLevel", serialization::EnumForm::byIndex, "debug", "info", "warning",
                                   "error", "fatal");
}

// The selection the client asks for.
struct SessionLogFilter {
    // An empty optional means that no value was given, which is not the same as a present but
    // empty string.
    std::optional<std::string> endpoint;
    std::optional<std::string> method;
    std::optional<std::string> futureCall;
    // The braces matter: without them the flags of a default-initialised filter would be
    // indeterminate. SessionLogFilter{} therefore has every flag false and every optional empty.
    bool slow{};
    bool error{};
    bool open{};
    std::optional<std::int64_t> lastSessionLogId;

    static constexpr std::string_view className = "SessionLogFilter";
    // Pointers to members need no object, so the list can be built at compile time. A new member
    // has to be added here as well: code that goes by this list would not see it otherwise,
    // although operator== would already compare it.
    static constexpr auto fields() {
        using T = SessionLogFilter;
        return std::tuple{field("endpoint", &T::endpoint),
                          field("method", &T::method),
                          field("futureCall", &T::futureCall),
                          field("slow", &T::slow),
                          field("error", &T::error),
                          field("open", &T::open),
                          field("lastSessionLogId", &T::lastSessionLogId)};
    }
    // Compares the members themselves and does not use fields(). Two empty optionals are equal; an
    // empty one never equals one with a value.
    bool operator==(const SessionLogFilter&) const = default;
};

// One session as the server recorded it. `duration` is in seconds.
struct SessionLogEntry {
    // Optional, so an entry can exist without an id. Because id takes part in operator==, an entry
    // without one differs from an otherwise identical entry that has one.
    std::optional<std::int64_t> id;
    std::string serverId;
    DateTime time;
    std::optional<std::string> module;
    std::optional<std::string> endpoint;
    std::optional<std::string> method;
    // Empty when no duration is present, which differs from 0.0. A NaN here would make an entry
    // unequal even to its own copy.
    std::optional<double> duration;
    std::optional<std::int64_t> numQueries;
    // This has three states: empty, false and true. Writing if (entry.slow) only asks whether a
    // value is present and also succeeds for a present false, so read the value itself.
    std::optional<bool> slow;
    std::optional<std::string> error;
    std::optional<std::string> stackTrace;
    std::optional<std::int64_t> authenticatedUserId;
    std::optional<bool> isOpen;
    DateTime touched;

    static constexpr std::string_view className = "SessionLogEntry";
    static constexpr auto fields() {
        using T = SessionLogEntry;
        // The tuple type is deduced from the entries, hence the auto return type: members of
        // different types give entries that need not share one type.
        return std::tuple{field("id", &T::id),
                          field("serverId", &T::serverId),
                          field("time", &T::time),
                          field("module", &T::module),
                          field("endpoint", &T::endpoint),
                          field("method", &T::method),
                          field("duration", &T::duration),
                          field("numQueries", &T::numQueries),
                          field("slow", &T::slow),
                          field("error", &T::error),
                          field("stackTrace", &T::stackTrace),
                          field("authenticatedUserId", &T::authenticatedUserId),
                          field("isOpen", &T::isOpen),
                          field("touched", &T::touched)};
    }
    bool operator==(const SessionLogEntry&) const = default;
};

// One database query of a session. `duration` is in seconds.
struct QueryLogEntry {
    std::optional<std::int64_t> id;
    std::string serverId;
    // A plain integer, while SessionLogEntry::id is optional. Comparing the two with == works and
    // gives false when that id is empty.
    std::int64_t sessionLogId{};
    // Optional here and in LogEntry, but required in MessageLogEntry, so a query or log line may
    // stand without a message.
    std::optional<std::int64_t> messageId;
    std::string query;
    double duration{};
    std::optional<std::int64_t> numRows;
    std::optional<std::string> error;
    std::optional<std::string> stackTrace;
    bool slow{};
    // Starts at 0, so entries built by hand all share the same order until it is set.
    std::int64_t order{};

    static constexpr std::string_view className = "QueryLogEntry";
    static constexpr auto fields() {
        using T = QueryLogEntry;
        return std::tuple{field("id", &T::id),
                          field("serverId", &T::serverId),
                          field("sessionLogId", &T::sessionLogId),
                          field("messageId", &T::messageId),
                          field("query", &T::query),
                          field("duration", &T::duration),
                          field("numRows", &T::numRows),
                          field("error", &T::error),
                          field("stackTrace", &T::stackTrace),
                          field("slow", &T::slow),
                          field("order", &T::order)};
    }
    bool operator==(const QueryLogEntry&) const = default;
};

// One log message written during a session.
struct LogEntry {
    std::optional<std::int64_t> id;
    std::int64_t sessionLogId{};
    std::optional<std::int64_t> messageId;
    std::optional<std::string> reference;
    std::string serverId;
    DateTime time;
    // Value initialisation gives the enumerator with value 0, which is debug, so a LogEntry built
    // without a level counts as the lowest one.
    LogLevel logLevel{};
    std::string message;
    std::optional<std::string> error;
    std::optional<std::string> stackTrace;
    std::int64_t order{};

    static constexpr std::string_view className = "LogEntry";
    static constexpr auto fields() {
        using T = LogEntry;
        return std::tuple{field("id", &T::id),
                          field("sessionLogId", &T::sessionLogId),
                          field("messageId", &T::messageId),
                          field("reference", &T::reference),
                          field("serverId", &T::serverId),
                          field("time", &T::time),
                          field("logLevel", &T::logLevel),
                          field("message", &T::message),
                          field("error", &T::error),
                          field("stackTrace", &T::stackTrace),
                          field("order", &T::order)};
    }
    bool operator==(const LogEntry&) const = default;
};

// One message handled on a streaming session. `duration` is in seconds.
struct MessageLogEntry {
    std::optional<std::int64_t> id;
    std::int64_t sessionLogId{};
    std::string serverId;
    // Required here, unlike in the query and log entries, and 0 when not set, so 0 alone does not
    // show whether an id was assigned.
    std::int64_t messageId{};
    std::string endpoint;
    std::string messageName;
    double duration{};
    std::optional<std::string> error;
    std::optional<std::string> stackTrace;
    bool slow{};
    std::int64_t order{};

    static constexpr std::string_view className = "MessageLogEntry";
    static constexpr auto fields() {
        using T = MessageLogEntry;
        return std::tuple{field("id", &T::id),
                          field("sessionLogId", &T::sessionLogId),
                          field("serverId", &T::serverId),
                          field("messageId", &T::messageId),
                          field("endpoint", &T::endpoint),
                          field("messageName", &T::messageName),
                          field("duration", &T::duration),
                          field("error", &T::error),
                          field("stackTrace", &T::stackTrace),
                          field("slow", &T::slow),
                          field("order", &T::order)};
    }
    bool operator==(const MessageLogEntry&) const = default;
};

// One session with everything recorded for it.
struct SessionLogInfo {
    // Held by value, so SessionLogEntry must be defined above this struct. The same order is kept
    // for the list elements.
    SessionLogEntry sessionLogEntry;
    std::vector<QueryLogEntry> queries;
    std::vector<LogEntry> logs;
    std::vector<MessageLogEntry> messages;

    static constexpr std::string_view className = "SessionLogInfo";
    static constexpr auto fields() {
        using T = SessionLogInfo;
        return std::tuple{field("sessionLogEntry", &T::sessionLogEntry), field("queries", &T::queries),
                          field("logs", &T::logs), field("messages", &T::messages)};
    }
    // Compares deeply: the lists must have the same length and equal elements at the same
    // positions. The same queries in another order make two infos unequal.
    bool operator==(const SessionLogInfo&) const = default;
};

// The answer to getSessionLog: the sessions in the order the server sent them.
struct SessionLogResult {
    std::vector<SessionLogInfo> sessionLog;

    static constexpr std::string_view className = "SessionLogResult";
    // Even a single field is wrapped in a tuple, so code that walks the fields can treat this
    // record like the larger ones.
    static constexpr auto fields() { return std::tuple{field("sessionLog", &SessionLogResult::sessionLog)}; }
    bool operator==(const SessionLogResult&) const = default;
};

// A list of log entries.
struct LogResult {
    std::vector<LogEntry> entries;

    static constexpr std::string_view className = "LogResult";
    static constexpr auto fields() { return std::tuple{field("entries", &LogResult::entries)}; }
    bool operator==(const LogResult&) const = default;
};

} // namespace quorvane::service_client
