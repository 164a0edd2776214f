#pragma once

// One session written out for a person or for a program:
//   sessionJson  its wire form (the record's compact JSON), as the insights service sends it;
//   sessionText  a readable report: the call and its timing, the error with its stack trace, the log
//                entries under the messages they were written for, the queries, and the query shapes
//                that repeat (see query_shape.h).
// Times are written in UTC (ISO 8601), durations in seconds with two decimals or in whole
// milliseconds, as the sessions page shows them.

#include "service_client/session_log_records.h"

#include <string>

namespace quorvane::session_report {

// Throws serialization::EncodingError when a value has no JSON form (a non-finite duration).
std::string sessionJson(const service_client::SessionLogInfo& info);

// Ends with a newline. Lists are written in the order they are held (the page sorts them by `order`).
std::string sessionText(const service_client::SessionLogInfo& info);

// "endpoint.method", the part that is present, or "" without either.
std::string callName(const service_client::SessionLogEntry& entry);

// "failed", "slow", "open" joined by ", " as they apply (failed: the session or one of its messages
// has an error), or "ok".
std::string sessionStatus(const service_client::SessionLogInfo& info);

// Whole milliseconds, halves away from zero, as the query badge shows them ("3 ms"; "? ms" when
// not finite).
std::string milliseconds(double seconds);

// A log level as the report prints it: "DEBUG", "INFO", "WARNING", "ERROR", "FATAL".
std::string levelName(service_client::LogLevel level);

} // namespace quorvane::session_report
