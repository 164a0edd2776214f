#pragma once

// The log settings a server starts with, shared by the application (a new override's settings) and
// the development server (its global settings).

#include "service_client/settings_health_records.h"

namespace quorvane::service_client {

// Info level; slow, failed and streaming sessions and slow and failed queries logged; both
// thresholds at one second.
inline LogSettings defaultLogSettings() {
    return {.logLevel = LogLevel::info,
            .logAllSessions = false,
            .logAllQueries = false,
            .logSlowSessions = true,
            .logStreamingSessionsContinuously = true,
            .logSlowQueries = true,
            .logFailedSessions = true,
            .logFailedQueries = true,
            .slowSessionDuration = 1.0,
            .slowQueryDuration = 1.0};
}

} // namespace quorvane::service_client
