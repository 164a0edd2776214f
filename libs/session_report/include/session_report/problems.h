#pragma once

// What is failing and how each endpoint behaves, over a window of recent sessions: the Problems page
// and the command-line tool share these functions.
//
// Failures are failed sessions, failed queries, failed streaming messages and log entries that carry
// an error. Failures with the same cause form one group. The cause (the fingerprint) is the error's
// type, its message with numbers, quoted texts and ids replaced by "?", and the top frame of its stack
// trace in the project's own code, or the top frame when no frame is the project's (none without a
// stack trace).
//
// Endpoint statistics are per endpoint and method: calls, failures, duration percentiles over the
// sessions that have a duration, mean queries per call, calls with repeated queries and slow calls.

#include "service_client/session_log_records.h"
#include "stack_trace/stack_trace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session_report {

// An error text split into its type and its message. The type is a leading word followed directly by
// ':' ("StateError: Bad state" -> "StateError", "Bad state"), or a leading word ending in "Exception"
// or "Error" ("TimeoutException after 0:00:05" -> "TimeoutException", "after 0:00:05"); otherwise the
// type is empty and the whole text is the message. Both are trimmed.
struct ErrorParts {
    std::string type;
    std::string message;
    bool operator==(const ErrorParts&) const = default;
};
ErrorParts splitError(std::string_view error);

// The message with its variable parts replaced by "?":
//   - a text in single or double quotes (the quote not preceded by a letter or digit, so "can't" stays);
//   - a number, with a sign when no word precedes it, and with its '.', ':' or ',' groups ("0:00:05.5");
//   - an id: a word holding a digit that is a run of at least 8 hexadecimal digits and dashes (UUIDs,
//     hashes), or whose last '-' or '_' part is two or more digits ("order_1234").
// Other words stay ("utf8", "v2"), and so does the rest of the text. Bytes outside ASCII are copied.
std::string normalizeMessage(std::string_view message);

enum class FailureKind { session, query, message, log };
// "session", "query", "message", "log".
std::string_view failureKindName(FailureKind kind);

// One failure inside the window: which session (its position in the window), which record.
struct FailureRef {
    std::size_t session = 0;
    FailureKind kind = FailureKind::session;
    std::size_t index = 0; // in the session's queries, messages or logs; 0 for the session itself
    std::int64_t timeUs = 0;
};

// The error text and stack trace a failure refers to; empty when the reference is out of range.
struct FailureText {
    std::string error;
    std::string stackTrace;
};
FailureText failureText(const std::vector<service_client::SessionLogInfo>& sessions, const FailureRef& ref);

inline constexpr std::size_t kStripBuckets = 24;

struct FailureGroup {
    std::string fingerprint; // type, message and frame location, one per line
    std::string type;
    std::string message; // normalised
    std::optional<stack_trace::Frame> frame;
    bool projectFrame = false;
    std::optional<std::string> file; // the project file the frame opens ("lib/..."), project frames only
    std::size_t occurrences = 0;
    std::vector<std::size_t> sessions;   // positions in the window, ascending, distinct
    std::vector<std::int64_t> sessionIds; // the ids of those sessions that have one, ascending
    std::vector<std::string> endpoints;   // "endpoint.method", sorted, distinct
    std::int64_t firstSeenUs = 0;
    std::int64_t lastSeenUs = 0;
    std::vector<std::size_t> strip; // occurrences per equal slice of the window, oldest first
    FailureRef newest;

    // "file:line" of the frame ("package:shop/src/cart.dart:12"), or empty without a frame.
    std::string where() const;
};

// The window's extent: how many sessions and the times of the oldest and newest.
struct WindowExtent {
    std::size_t sessions = 0;
    std::int64_t fromUs = 0;
    std::int64_t toUs = 0;
};
WindowExtent windowExtent(const std::vector<service_client::SessionLogInfo>& sessions);

// The top frame that names the failure: the innermost project frame, else the innermost parsed frame.
struct TopFrame {
    stack_trace::Frame frame;
    bool project = false;
};
std::optional<TopFrame> topFrame(const std::vector<stack_trace::Frame>& frames, std::string_view projectPrefix);

// The failure groups of the window, newest last-seen first (then more occurrences first, then by
// fingerprint). `projectPrefix` comes from stack_trace::serverPackagePrefix. `buckets` slices of the
// window's extent make each group's strip (at least one).
std::vector<FailureGroup> groupFailures(const std::vector<service_client::SessionLogInfo>& sessions,
                                        std::string_view projectPrefix, std::size_t buckets = kStripBuckets);

// The p-quantile (0..1) of ascending values, interpolating linearly between the two nearest ranks
// (the median of {1, 2} is 1.5); none for no values.
std::optional<double> percentile(const std::vector<double>& ascending, double p);

struct EndpointStats {
    std::string endpoint;
    std::string method;
    std::size_t calls = 0;
    std::size_t failures = 0; // sessions with an error or a failed message
    std::optional<double> medianSeconds;
    std::optional<double> p95Seconds;
    std::optional<double> slowestSeconds;
    double meanQueries = 0;
    std::size_t repeatedQueryCalls = 0; // sessions where some query shape repeats
    std::size_t slowCalls = 0;
    std::vector<std::size_t> sessions; // positions in the window, ascending

    // Failures as a percentage of calls.
    double failurePercent() const;
};

// Whether a session failed: an error of its own or of one of its messages.
bool sessionFailed(const service_client::SessionLogInfo& info);

// One row per endpoint and method, most calls first, then by endpoint and method.
std::vector<EndpointStats> endpointStatistics(const std::vector<service_client::SessionLogInfo>& sessions);

} // namespace quorvane::session_report
