#pragma once

// Two sessions side by side, shared by the compare view and `quorvane-insights sessions compare`:
//   - the calls, their timing and status;
//   - their queries grouped by query shape (query_shape.h), each shape with its count and total time
//     in both sessions, and what changed: a shape new in the second session or gone from it, a shape
//     whose mean time per query rose (or fell) by more than a ratio, a shape that repeats in one
//     session only (the N+1 pattern), a shape run a different number of times;
//   - their log entries aligned by message text, as a line diff aligns lines;
//   - their errors (of the session, its messages, log entries and queries) aligned by where they
//     happened and their text;
//   - a note when the sessions are of different calls: they still compare, but differences are then
//     expected.
// The comparison is a record, so its JSON form is derived like every wire record's.

#include "session_report/query_shape.h"

#include "service_client/session_log_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvane::session_report {

struct CompareOptions {
    // A shape (or the whole session) is slower when its mean time per query grew by more than this
    // factor, and faster when it shrank by more than it.
    double slowerRatio = 1.5;
    // ... and by at least this many seconds: a query of 0.1 ms that takes 0.3 ms is noise.
    double minimumChange = 0.001;
    std::size_t repeatedCount = kRepeatedQueryCount;
};

// One query shape in both sessions. A count of 0 means the shape is absent from that session.
struct ShapeComparison {
    std::string shape; // as the first query of the shape was written (see writtenShape)
    std::int64_t firstCount{};
    std::int64_t secondCount{};
    double firstDuration{};  // total, in seconds
    double secondDuration{}; // total, in seconds
    bool added{};            // only in the second session
    bool removed{};          // only in the first session
    bool slower{};           // mean time per query grew by more than the ratio
    bool faster{};           // ... or shrank by more than it
    bool repeated{};         // repeated in one session only (at least repeatedCount times)
    bool countChanged{};     // present in both, a different number of times

    bool differs() const { return added || removed || slower || faster || repeated || countChanged; }

    static constexpr std::string_view className = "ShapeComparison";
    static constexpr auto fields() {
        using T = ShapeComparison;
        using serialization::field;
        return std::tuple{field("shape", &T::shape),
                          field("firstCount", &T::firstCount),
                          field("secondCount", &T::secondCount),
                          field("firstDuration", &T::firstDuration),
                          field("secondDuration", &T::secondDuration),
                          field("added", &T::added),
                          field("removed", &T::removed),
                          field("slower", &T::slower),
                          field("faster", &T::faster),
                          field("repeated", &T::repeated),
                          field("countChanged", &T::countChanged)};
    }
    bool operator==(const ShapeComparison&) const = default;
};

// One row of the aligned log entries: an entry of either session or the same message in both.
// `first` and `second` are positions in the sessions' log lists. `message` is the entry's text where
// it is held in the sessions compared (no copy: a session's rows are many), so a comparison is read
// only while the sessions it compares are alive.
struct LogComparison {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> second;
    std::string_view message;
    std::optional<service_client::LogLevel> firstLevel;
    std::optional<service_client::LogLevel> secondLevel;

    bool differs() const { return !first || !second || firstLevel != secondLevel; }

    static constexpr std::string_view className = "LogComparison";
    static constexpr auto fields() {
        using T = LogComparison;
        using serialization::field;
        return std::tuple{field("first", &T::first), field("second", &T::second), field("message", &T::message),
                          field("firstLevel", &T::firstLevel), field("secondLevel", &T::secondLevel)};
    }
    bool operator==(const LogComparison&) const = default;
};

// An error of a session: where it happened ("Session", "Query 3", "Message orders.place",
// "Log entry 12": positions count from 1) and its text and stack trace.
struct SessionError {
    std::string source;
    std::string error;
    std::optional<std::string> stackTrace;

    static constexpr std::string_view className = "SessionError";
    static constexpr auto fields() {
        using T = SessionError;
        using serialization::field;
        return std::tuple{field("source", &T::source), field("error", &T::error),
                          field("stackTrace", &T::stackTrace)};
    }
    bool operator==(const SessionError&) const = default;
};

// Errors side by side: the same kind of source with the same text in both, or one session's alone.
struct ErrorComparison {
    std::optional<SessionError> first;
    std::optional<SessionError> second;

    bool differs() const { return !first || !second; }

    static constexpr std::string_view className = "ErrorComparison";
    static constexpr auto fields() {
        using T = ErrorComparison;
        using serialization::field;
        return std::tuple{field("first", &T::first), field("second", &T::second)};
    }
    bool operator==(const ErrorComparison&) const = default;
};

struct SessionComparison {
    service_client::SessionLogEntry first;
    service_client::SessionLogEntry second;
    std::string firstStatus;  // as sessionStatus() writes it
    std::string secondStatus;
    bool sameCall{};
    bool slower{};        // the second session took longer by more than the ratio
    bool faster{};        // ... or less
    bool statusChanged{};
    std::vector<std::string> notes;
    std::vector<ShapeComparison> queries;
    std::vector<LogComparison> logs;
    std::vector<ErrorComparison> errors;

    // Whether anything differs besides the sessions' identities and times.
    bool differs() const;
    // "No differences." or the differences counted, for example
    // "2 query shapes differ (1 new, 1 repeated), 3 log entries differ, 1 error differs."
    std::string summary() const;

    static constexpr std::string_view className = "SessionComparison";
    static constexpr auto fields() {
        using T = SessionComparison;
        using serialization::field;
        return std::tuple{field("first", &T::first),
                          field("second", &T::second),
                          field("firstStatus", &T::firstStatus),
                          field("secondStatus", &T::secondStatus),
                          field("sameCall", &T::sameCall),
                          field("slower", &T::slower),
                          field("faster", &T::faster),
                          field("statusChanged", &T::statusChanged),
                          field("notes", &T::notes),
                          field("queries", &T::queries),
                          field("logs", &T::logs),
                          field("errors", &T::errors)};
    }
    bool operator==(const SessionComparison&) const = default;
};

// The comparison reads the sessions' log texts where they are (see LogComparison): keep the sessions
// for as long as the comparison is read. Temporaries would be gone at once, so they are refused.
SessionComparison compareSessions(const service_client::SessionLogInfo& first,
                                  const service_client::SessionLogInfo& second, const CompareOptions& options = {});
SessionComparison compareSessions(service_client::SessionLogInfo&& first, const service_client::SessionLogInfo& second,
                                  const CompareOptions& options = {}) = delete;
SessionComparison compareSessions(const service_client::SessionLogInfo& first, service_client::SessionLogInfo&& second,
                                  const CompareOptions& options = {}) = delete;

// The order two sessions are compared in, in the window and in the command-line tool alike: the
// older first, by start time (then by id), so that the comparison reads as "before -> after" and
// "slower", "new" and "gone" mean the same however the two were picked. True when `a` goes first.
bool comparedFirst(const service_client::SessionLogEntry& a, const service_client::SessionLogEntry& b);

// The comparison as a readable report, ending with a newline; each side is named by its session's
// id, and the first line gives both start times.
std::string comparisonText(const SessionComparison& comparison);
// Its JSON form.
std::string comparisonJson(const SessionComparison& comparison);

// Aligns two sequences of texts as a line diff does: the pairs (i, j) of equal texts kept in order,
// as many as can be found cheaply (long sequences are anchored on the texts that occur once in each;
// short stretches get the fewest insertions and deletions), and every other item of either side
// alone, in an order that keeps both sides ascending.
using AlignedPair = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;
std::vector<AlignedPair> alignTexts(const std::vector<std::string_view>& first,
                                    const std::vector<std::string_view>& second);

} // namespace quorvane::session_report
