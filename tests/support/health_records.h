#pragma once

// Health records for tests: one check result or one set of connection counts of a server, for a
// period of `granularity` minutes starting at `at`.

#include "service_client/settings_health_records.h"

#include <cstdint>
#include <string>

namespace quorvane::test {

inline service_client::ServerHealthMetric healthMetric(const std::string& server, const std::string& name,
                                                       service_client::DateTime at, double value,
                                                       bool healthy = true, std::int64_t granularity = 1) {
    return {std::nullopt, name, server, at, healthy, value, granularity};
}

inline service_client::ServerHealthConnectionInfo
connectionCounts(const std::string& server, service_client::DateTime at, std::int64_t active,
                 std::int64_t idle, std::int64_t closing, std::int64_t granularity = 1) {
    return {std::nullopt, server, at, active, closing, idle, granularity};
}

} // namespace quorvane::test
