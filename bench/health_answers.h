#pragma once

// Health answers of the service shaped like the worst the benchmarks meet.

#include "app/business/health_data.h"

#include <string>

namespace quorvane::bench {

inline const char* const kHealthChecks[] = {"quorvane_cpu", "quorvane_memory", "quorvane_database"};

// 3 servers x 3 checks: 364 days of daily records plus one day of minute records, and the same for
// connections; the shape of the largest answer to a "1 year" request.
inline app::ServerHealthResult yearAnswer(app::DateTime end) {
    using serialization::Duration;
    app::ServerHealthResult r;
    const app::DateTime lastDay = end - Duration::fromSeconds(86400);
    for (int s = 0; s < 3; ++s) {
        const std::string server = "server-" + std::to_string(s);
        for (int d = 364; d >= 1; --d) {
            const app::DateTime day = lastDay - Duration::fromSeconds(std::int64_t{d} * 86400);
            for (const char* check : kHealthChecks)
                r.metrics.push_back({std::nullopt, check, server, day, true, 0.01 + 0.001 * (d % 37), 1440});
            r.connectionInfos.push_back({std::nullopt, server, day, 4 + d % 9, d % 3, 1 + d % 5, 1440});
        }
        for (int m = 0; m < 1440; ++m) {
            const app::DateTime minute = lastDay + Duration::fromSeconds(std::int64_t{m} * 60);
            for (const char* check : kHealthChecks)
                r.metrics.push_back({std::nullopt, check, server, minute, m % 7 != 0, 0.01 * (m % 10), 1});
            r.connectionInfos.push_back({std::nullopt, server, minute, m % 13, m % 3, m % 5, 1});
        }
    }
    return r;
}

} // namespace quorvane::bench
