/*
 * Defines the log settings and health data in the same form as the session log records, from whose
 * header it takes LogLevel, DateTime, field and the standard library includes. RuntimeSettings
 * combines one base LogSettings with a list of overrides, each carrying a complete LogSettings of
 * its own. ServerHealthResult holds two separate lists, one of metrics and one of connection
 * counts. The structs only carry values: they check no ranges and do not work out which override
 * applies.
 */
#pragma once

// Records of the server's runtime log settings and of its health data. Durations of the slow thresholds
// are in seconds. Fields are plain and assignable; lists may be changed after decoding.

#include "service_client/session_log_records.h"

namespace quorvane::service_client {

// One set of log settings; every field is required.
struct LogSettings {
    // LogSettings{} starts at debug, the lowest level, with every switch off and both durations 0.
    // Set each member on purpose when building settings from nothing.
    LogLevel logLevel{};
    bool logAllSessions{};
    bool logAllQueries{};
    bool logSlowSessions{};
    bool logStreamingSessionsContinuously{};
    bool logSlowQueries{};
    bool logFailedSessions{};
    bool logFailedQueries{};
    // Fractions are allowed: a threshold of half a second is 0.5, not 500.
    double slowSessionDuration{};
    double slowQueryDuration{};

    static constexpr std::string_view className = "LogSettings";
    static constexpr auto fields() {
        using T = LogSettings;
        return std::tuple{field("logLevel", &T::logLevel),
                          field("logAllSessions", &T::logAllSessions),
                          field("logAllQueries", &T::logAllQueries),
                          field("logSlowSessions", &T::logSlowSessions),
                          field("logStreamingSessionsContinuously", &T::logStreamingSessionsContinuously),
                          field("logSlowQueries", &T::logSlowQueries),
                          field("logFailedSessions", &T::logFailedSessions),
                          field("logFailedQueries", &T::logFailedQueries),
                          field("slowSessionDuration", &T::slowSessionDuration),
                          field("slowQueryDuration", &T::slowQueryDuration)};
    }
    bool operator==(const LogSettings&) const = default;
};

// Settings that replace the defaults for a module, endpoint or method.
struct LogSettingsOverride {
    // The three parts of the target are independent optionals, and the struct accepts any
    // combination, including all three empty.
    std::optional<std::string> module;
    std::optional<std::string> endpoint;
    std::optional<std::string> method;
    // A full set and not a list of differences: LogSettings has no optional members, so an
    // override cannot leave a value open. To change one value, copy the base settings and edit the
    // copy; starting from LogSettings{} would also turn every switch off and set the durations to
    // 0.
    LogSettings logSettings;

    static constexpr std::string_view className = "LogSettingsOverride";
    static constexpr auto fields() {
        using T = LogSettingsOverride;
        return std::tuple{field("module", &T::module), field("endpoint", &T::endpoint),
                          field("method", &T::method), field("logSettings", &T::logSettings)};
    }
    bool operator==(const LogSettingsOverride&) const = default;
};

// All log settings of a server.
struct RuntimeSettings {
    std::optional<std::int64_t> id;
    LogSettings logSettings;
    // The order of the overrides is kept and counts in operator==. Nothing here stops two
    // overrides from naming the same target.
    std::vector<LogSettingsOverride> logSettingsOverrides;
    bool logServiceCalls{};
    bool logMalformedCalls{};

    static constexpr std::string_view className = "RuntimeSettings";
    static constexpr auto fields() {
        using T = RuntimeSettings;
        return std::tuple{field("id", &T::id), field("logSettings", &T::logSettings),
                          field("logSettingsOverrides", &T::logSettingsOverrides),
                          field("logServiceCalls", &T::logServiceCalls),
                          field("logMalformedCalls", &T::logMalformedCalls)};
    }
    // Includes id, so settings built locally without an id are unequal to the same settings
    // carrying one.
    bool operator==(const RuntimeSettings&) const = default;
};

// One health check result for one server and one period of `granularity` minutes (1, 60 or 1440).
struct ServerHealthMetric {
    std::optional<std::int64_t> id;
    std::string name;
    std::string serverId;
    DateTime timestamp;
    // False unless set, so a default-constructed metric reads as unhealthy.
    bool isHealthy{};
    double value{};
    // Starts at 0, which is none of the listed periods, so it must be set. The value 1440 is 24
    // times 60, one day.
    std::int64_t granularity{};

    static constexpr std::string_view className = "ServerHealthMetric";
    static constexpr auto fields() {
        using T = ServerHealthMetric;
        return std::tuple{field("id", &T::id),
                          field("name", &T::name),
                          field("serverId", &T::serverId),
                          field("timestamp", &T::timestamp),
                          field("isHealthy", &T::isHealthy),
                          field("value", &T::value),
                          field("granularity", &T::granularity)};
    }
    // Compares value exactly, without tolerance: a metric holding 0.1 + 0.2 does not equal one
    // holding 0.3.
    bool operator==(const ServerHealthMetric&) const = default;
};

// Connection counts of one server for one period of `granularity` minutes.
struct ServerHealthConnectionInfo {
    std::optional<std::int64_t> id;
    std::string serverId;
    DateTime timestamp;
    // The three counts are stored separately and no total is kept; code that needs one has to add
    // them up.
    std::int64_t active{};
    std::int64_t closing{};
    std::int64_t idle{};
    std::int64_t granularity{};

    static constexpr std::string_view className = "ServerHealthConnectionInfo";
    static constexpr auto fields() {
        using T = ServerHealthConnectionInfo;
        return std::tuple{field("id", &T::id),
                          field("serverId", &T::serverId),
                          field("timestamp", &T::timestamp),
                          field("active", &T::active),
                          field("closing", &T::closing),
                          field("idle", &T::idle),
                          field("granularity", &T::granularity)};
    }
    bool operator==(const ServerHealthConnectionInfo&) const = default;
};

// The answer to getHealthData.
struct ServerHealthResult {
    // Nothing ties the two lists together by length or position. To relate a metric to connection
    // counts, compare serverId, timestamp and granularity, not the index.
    std::vector<ServerHealthMetric> metrics;
    std::vector<ServerHealthConnectionInfo> connectionInfos;

    static constexpr std::string_view className = "ServerHealthResult";
    static constexpr auto fields() {
        return std::tuple{field("metrics", &ServerHealthResult::metrics),
                          field("connectionInfos", &ServerHealthResult::connectionInfos)};
    }
    bool operator==(const ServerHealthResult&) const = default;
};

} // namespace quorvane::service_client
