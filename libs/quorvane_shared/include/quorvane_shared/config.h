#pragma once

// A server project's configuration for one run mode: config/<run mode>.yaml, overridden key by key by
// the QUORVANE_ environment variables, with the passwords merged in, validated as a whole.

#include "quorvane_shared/enums.h"
#include "quorvane_shared/environment_variables.h"
#include "quorvane_shared/yaml.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shared {

// Password name -> password.
using Passwords = std::map<std::string, std::string>;

struct ServerConfig {
    std::string name; // "api", "insights" or "web"
    std::int64_t port = 0;
    std::string publicHost;
    std::int64_t publicPort = 0;
    std::string publicScheme;

    // Validates the required keys under `displayName` ("apiServer", "insightsServer", "webServer").
    // The name is left empty; QuorvaneConfig sets it.
    static ServerConfig fromMap(std::string_view displayName, const YamlValue& map);
    std::string toString() const;
};

struct DatabaseConfig {
    std::string host;
    std::int64_t port = 0;
    std::string name;
    std::string user;
    bool requireSsl = false;
    bool isUnixSocket = false;
    std::optional<std::vector<std::string>> searchPaths;

    // Requires the password "database", which is checked but not kept.
    static DatabaseConfig fromMap(const YamlValue& map, const Passwords& passwords);
    std::string toString() const; // the password is always shown masked
};

struct RedisConfig {
    std::string host;
    std::int64_t port = 0;
    std::optional<std::string> user;
    std::optional<std::string> password; // the password "redis"
    bool requireSsl = false;

    static RedisConfig fromMap(const YamlValue& map, const Passwords& passwords);
    std::string toString() const; // the password is masked
};

struct SessionLogConfig {
    bool persistentEnabled = false;
    bool consoleEnabled = false;

    static SessionLogConfig fromMap(const YamlValue& map);
    // The settings used when the configuration has no sessionLogs section.
    static SessionLogConfig buildDefault(bool databaseEnabled, std::string_view runMode);
    std::string toString() const;
};

struct FutureCallConfig {
    std::optional<std::int64_t> concurrencyLimit = 1; // none: no limit
    std::chrono::milliseconds scanInterval{5000};

    static FutureCallConfig fromMap(const YamlValue& map);
    std::string toString() const;
};

struct QuorvaneConfig {
    ServerConfig apiServer;
    std::optional<ServerConfig> insightsServer;
    std::optional<ServerConfig> webServer;
    std::optional<DatabaseConfig> database;
    std::optional<RedisConfig> redis;
    std::optional<std::string> serviceSecret;
    SessionLogConfig sessionLogs;
    FutureCallConfig futureCall;
    bool futureCallExecutionEnabled = true;
    bool applyRepairMigration = false;

    // Also validated while loading; not part of the text form.
    QuorvaneRole role = QuorvaneRole::monolith;
    QuorvaneLoggingMode loggingMode = QuorvaneLoggingMode::normal;
    bool applyMigrations = false;
    std::int64_t maxRequestSize = 524288;

    // Loads config/<runMode>.yaml relative to the process's current directory, with the process
    // environment. A missing file is an empty configuration; an empty file is a TypeError.
    static QuorvaneConfig load(const std::string& runMode, const Passwords& passwords);
    // The same, with the project's server directory given explicitly and the environment injectable.
    static QuorvaneConfig load(const std::string& runMode, const Passwords& passwords,
                               const std::filesystem::path& projectDir, const Environment& env);
    // The same from the configuration file's text.
    static QuorvaneConfig loadFromYaml(const std::string& runMode, const Passwords& passwords,
                                       std::string_view yamlText, const Environment& env,
                                       std::string_view sourceName = "the configuration");
    // Validates a parsed configuration mapping. `serverId` is accepted but not used.
    static QuorvaneConfig loadFromMap(const std::string& runMode, const std::string& serverId,
                                      const Passwords& passwords, const YamlValue& config,
                                      const Environment& env);

    // Whether config/<runMode>.yaml exists (relative to the current directory, or in `projectDir`).
    static bool isConfigAvailable(const std::string& runMode);
    static bool isConfigAvailable(const std::string& runMode, const std::filesystem::path& projectDir);
    // "config" joined with "<runMode>.yaml". Raises InvalidArgumentError for a run mode that holds a
    // path separator, which would point outside the config directory.
    static std::filesystem::path configPath(const std::string& runMode);

    // Diagnostic text, one setting per line; passwords are masked.
    std::string toString() const;
};

} // namespace quorvane::shared
