#pragma once

// The environment variables that override a server's configuration and supply its passwords, and the
// environment itself as a map that callers can replace (tests pass their own).

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace quorvane::shared {

// Compares environment variable names as the platform does: case-insensitively on Windows,
// case-sensitively elsewhere.
struct EnvironmentNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Environment variables by name.
using Environment = std::map<std::string, std::string, EnvironmentNameLess>;

// A snapshot of the process environment (UTF-8 names and values).
Environment processEnvironment();

// How the value of a setting's variable is read.
enum class EnvValueKind {
    text,      // taken unchanged
    integer,   // a decimal integer
    boolean,   // exactly "true" or "false"
    ownReader, // read by a dedicated top-level reader of the configuration loader
    notRead,   // not read by the configuration loader
};

// The settings that an environment variable can override, in their fixed order.
enum class QuorvaneEnv {
    databaseHost,
    databasePort,
    databaseName,
    databaseUser,
    databaseSearchPaths,
    databaseRequireSsl,
    databaseIsUnixSocket,
    redisHost,
    redisPort,
    redisUser,
    redisEnabled,
    redisRequireSsl,
    apiPort,
    apiPublicHost,
    apiPublicPort,
    apiPublicScheme,
    insightsPort,
    insightsPublicHost,
    insightsPublicPort,
    insightsPublicScheme,
    webPort,
    webPublicHost,
    webPublicPort,
    webPublicScheme,
    maxRequestSize,
    futureCallConcurrencyLimit,
    futureCallScanInterval,
    futureCallExecutionEnabled,
    sessionPersistentLogEnabled,
    sessionConsoleLogEnabled,
    sessionConsoleLogFormat,
    runMode,
    serverRole,
    loggingMode,
    serverId,
    applyMigrations,
    applyRepairMigration,
};

inline constexpr std::size_t kQuorvaneEnvCount = 37;

struct QuorvaneEnvInfo {
    QuorvaneEnv member;
    std::string_view memberName; // e.g. "databaseHost"
    std::string_view variable;   // e.g. "QUORVANE_DATABASE_HOST"
    std::string_view configKey;  // the key inside its section, or at the top level
    std::string_view section;    // e.g. "database"; empty for top-level keys
    EnvValueKind kind;
};

// Every member with its variable and key, in member order.
const std::array<QuorvaneEnvInfo, kQuorvaneEnvCount>& allQuorvaneEnvs();
const QuorvaneEnvInfo& info(QuorvaneEnv member);
inline std::string_view envVariable(QuorvaneEnv member) {
    return info(member).variable;
}
inline std::string_view configKey(QuorvaneEnv member) {
    return info(member).configKey;
}

// The passwords that have a dedicated environment variable, in their fixed order.
enum class QuorvanePassword { databasePassword, serviceSecret, redisPassword };

struct QuorvanePasswordInfo {
    QuorvanePassword member;
    std::string_view variable;     // e.g. "QUORVANE_DATABASE_PASSWORD"
    std::string_view passwordName; // e.g. "database"
};

const std::array<QuorvanePasswordInfo, 3>& allQuorvanePasswords();
const QuorvanePasswordInfo& info(QuorvanePassword member);

// Any other password comes from a variable named with this prefix followed by the password's name.
inline constexpr std::string_view kUserPasswordPrefix = "QUORVANE_PASSWORD_";

} // namespace quorvane::shared
