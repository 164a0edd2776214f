#pragma once

// What the server writes to its session log, decided by the stored runtime settings: the settings
// that apply to a call (an override of its method, else of its endpoint, else the global ones), and
// whether a session, a query or a log entry is recorded under them.

#include "insights_dev_server/records.h"

#include <optional>
#include <string>

namespace quorvane::dev_server {

namespace sc = quorvane::service_client;

// The override whose endpoint and method both match, else the endpoint override (no method), else
// the global settings. The module of an override is not compared.
const sc::LogSettings& effectiveLogSettings(const sc::RuntimeSettings& settings,
                                            const std::optional<std::string>& endpoint,
                                            const std::optional<std::string>& method);

inline bool isSlowSession(const sc::LogSettings& s, double seconds) {
    return seconds > s.slowSessionDuration;
}
inline bool isSlowQuery(const sc::LogSettings& s, double seconds) {
    return seconds > s.slowQueryDuration;
}
inline bool shouldLogSession(const sc::LogSettings& s, bool slow, bool failed) {
    return s.logAllSessions || (slow && s.logSlowSessions) || (failed && s.logFailedSessions);
}
inline bool shouldLogQuery(const sc::LogSettings& s, bool slow, bool failed) {
    return s.logAllQueries || (slow && s.logSlowQueries) || (failed && s.logFailedQueries);
}
inline bool shouldLogEntry(const sc::LogSettings& s, sc::LogLevel level) {
    return static_cast<int>(level) >= static_cast<int>(s.logLevel);
}

} // namespace quorvane::dev_server
