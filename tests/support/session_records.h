#pragma once

// Session records for tests.

#include "service_client/session_log_records.h"

#include <string>

namespace quorvane::test {

// A closed session of `endpoint`.`method` as server "default" records it, begun and last touched at
// `time` (ISO 8601 text).
inline service_client::SessionLogInfo recordedSession(const std::string& endpoint, const std::string& method,
                                                      const std::string& time) {
    service_client::SessionLogInfo info;
    info.sessionLogEntry.serverId = "default";
    info.sessionLogEntry.endpoint = endpoint;
    info.sessionLogEntry.method = method;
    info.sessionLogEntry.time = service_client::DateTime::parse(time);
    info.sessionLogEntry.touched = info.sessionLogEntry.time;
    return info;
}

} // namespace quorvane::test
