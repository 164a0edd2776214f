/*
 * Copies the process environment into an Environment map and holds two constant tables that tie
 * settings and passwords to their variable names. Each platform has its own way to walk the
 * environment, but both pass every entry to addEntry, which splits it into name and value. The
 * tables are compile-time constants, and the two info() functions use an enum member's value
 * directly as the row index. Row order is therefore part of the contract: it has to match the
 * declaration order of the enums.
 */
#include "quorvane_shared/environment_variables.h"

#include <algorithm>

#ifdef _WIN32
#include <cwchar>
#include <stdlib.h>
#include <windows.h>
#else
extern char** environ;
#endif

namespace quorvane::shared {

// On Windows, names that differ only in ASCII case are equivalent, so "Path" and "PATH" are one
// variable. Elsewhere the comparison is exact and they are two.
bool EnvironmentNameLess::operator()(const std::string& a, const std::string& b) const {
#ifdef _WIN32
    // Works on unsigned bytes so that UTF-8 bytes above 127 do not turn negative and change the
    // order. Only A to Z are folded ('A' is 65, plus 32 gives 97, 'a'); other letters keep their
    // case.
    auto lower = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
    });
#else
    return a < b;
#endif
}

namespace {

// Splits "NAME=value" at the first '=' after the first character (Windows keeps hidden entries
// such as "=C:=C:\\" whose names start with '=').
void addEntry(Environment& env, const std::string& entry) {
    // For "=C:=C:\" the search starts at index 1 and stops at index 3, giving the name "=C:" and
    // the value "C:\". For "A=b=c" the value is "b=c", since later '=' signs belong to it.
    const auto eq = entry.find('=', 1);
    if (eq == std::string::npos)
        return;
    // An existing name is not overwritten, so the first of several equal names wins.
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
}

#ifdef _WIN32
std::string toUtf8(const wchar_t* text) {
    // With an input length of -1 the result counts the terminating null, and the null buffer makes
    // this call only measure.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed and 1 means there is only a terminator; both give an empty
    // string.
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length - 1), '\0');
    // Writes the terminator as well, which lands on the string's own closing null. A lone "é"
    // measures 3, so the string holds 2 bytes.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}
#endif

} // namespace

Environment processEnvironment() {
    Environment env;
#ifdef _WIN32
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings closed by an empty one, so each step skips
        // the text and its terminator.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            addEntry(env, toUtf8(p));
        FreeEnvironmentStringsW(block);
    }
#else
    // The array ends with a null pointer, and environ itself can be null when the environment has
    // been cleared.
    for (char** p = environ; p && *p; ++p)
        addEntry(env, *p);
#endif
    return env;
}

namespace {

using K = EnvValueKind;
using E = QuorvaneEnv;

// A short key such as "port" occurs under several groups, so it identifies a setting only together
// with the group beside it. Variable names cannot be derived from member names either: apiPort is
// read from QUORVANE_API_SERVER_PORT.
constexpr std::array<QuorvaneEnvInfo, kQuorvaneEnvCount> kEnvs{{
    {E::databaseHost, "databaseHost", "QUORVANE_DATABASE_HOST", "host", "database", K::text},
    {E::databasePort, "databasePort", "QUORVANE_DATABASE_PORT", "port", "database", K::integer},
    {E::databaseName, "databaseName", "QUORVANE_DATABASE_NAME", "name", "database", K::text},
    {E::databaseUser, "databaseUser", "QUORVANE_DATABASE_USER", "user", "database", K::text},
    {E::databaseSearchPaths, "databaseSearchPaths", "QUORVANE_DATABASE_SEARCH_PATHS", "searchPaths",
     "database", K::text},
    {E::databaseRequireSsl, "databaseRequireSsl", "QUORVANE_DATABASE_REQUIRE_SSL", "requireSsl", "database",
     K::boolean},
    {E::databaseIsUnixSocket, "databaseIsUnixSocket", "QUORVANE_DATABASE_IS_UNIX_SOCKET", "isUnixSocket",
     "database", K::boolean},
    {E::redisHost, "redisHost", "QUORVANE_REDIS_HOST", "host", "redis", K::text},
    {E::redisPort, "redisPort", "QUORVANE_REDIS_PORT", "port", "redis", K::integer},
    {E::redisUser, "redisUser", "QUORVANE_REDIS_USER", "user", "redis", K::text},
    {E::redisEnabled, "redisEnabled", "QUORVANE_REDIS_ENABLED", "enabled", "redis", K::boolean},
    {E::redisRequireSsl, "redisRequireSsl", "QUORVANE_REDIS_REQUIRE_SSL", "requireSsl", "redis", K::boolean},
    {E::apiPort, "apiPort", "QUORVANE_API_SERVER_PORT", "port", "apiServer", K::integer},
    {E::apiPublicHost, "apiPublicHost", "QUORVANE_API_SERVER_PUBLIC_HOST", "publicHost", "apiServer",
     K::text},
    {E::apiPublicPort, "apiPublicPort", "QUORVANE_API_SERVER_PUBLIC_PORT", "publicPort", "apiServer",
     K::integer},
    {E::apiPublicScheme, "apiPublicScheme", "QUORVANE_API_SERVER_PUBLIC_SCHEME", "publicScheme", "apiServer",
     K::text},
    {E::insightsPort, "insightsPort", "QUORVANE_INSIGHTS_SERVER_PORT", "port", "insightsServer", K::integer},
    {E::insightsPublicHost, "insightsPublicHost", "QUORVANE_INSIGHTS_SERVER_PUBLIC_HOST", "publicHost",
     "insightsServer", K::text},
    {E::insightsPublicPort, "insightsPublicPort", "QUORVANE_INSIGHTS_SERVER_PUBLIC_PORT", "publicPort",
     "insightsServer", K::integer},
    {E::insightsPublicScheme, "insightsPublicScheme", "QUORVANE_INSIGHTS_SERVER_PUBLIC_SCHEME",
     "publicScheme", "insightsServer", K::text},
    {E::webPort, "webPort", "QUORVANE_WEB_SERVER_PORT", "port", "webServer", K::integer},
    {E::webPublicHost, "webPublicHost", "QUORVANE_WEB_SERVER_PUBLIC_HOST", "publicHost", "webServer",
     K::text},
    {E::webPublicPort, "webPublicPort", "QUORVANE_WEB_SERVER_PUBLIC_PORT", "publicPort", "webServer",
     K::integer},
    {E::webPublicScheme, "webPublicScheme", "QUORVANE_WEB_SERVER_PUBLIC_SCHEME", "publicScheme", "webServer",
     K::text},
    {E::maxRequestSize, "maxRequestSize", "QUORVANE_MAX_REQUEST_SIZE", "maxRequestSize", "", K::ownReader},
    {E::futureCallConcurrencyLimit, "futureCallConcurrencyLimit", "QUORVANE_FUTURE_CALL_CONCURRENCY_LIMIT",
     "concurrencyLimit", "futureCall", K::integer},
    {E::futureCallScanInterval, "futureCallScanInterval", "QUORVANE_FUTURE_CALL_SCAN_INTERVAL",
     "scanInterval", "futureCall", K::integer},
    {E::futureCallExecutionEnabled, "futureCallExecutionEnabled", "QUORVANE_FUTURE_CALL_EXECUTION_ENABLED",
     "futureCallExecutionEnabled", "", K::ownReader},
    {E::sessionPersistentLogEnabled, "sessionPersistentLogEnabled", "QUORVANE_SESSION_PERSISTENT_LOG_ENABLED",
     "persistentEnabled", "sessionLogs", K::boolean},
    {E::sessionConsoleLogEnabled, "sessionConsoleLogEnabled", "QUORVANE_SESSION_CONSOLE_LOG_ENABLED",
     "consoleEnabled", "sessionLogs", K::boolean},
    {E::sessionConsoleLogFormat, "sessionConsoleLogFormat", "QUORVANE_SESSION_CONSOLE_LOG_FORMAT",
     "consoleLogFormat", "sessionLogs", K::text},
    {E::runMode, "runMode", "QUORVANE_RUN_MODE", "mode", "", K::notRead},
    {E::serverRole, "serverRole", "QUORVANE_SERVER_ROLE", "role", "", K::ownReader},
    {E::loggingMode, "loggingMode", "QUORVANE_LOGGING_MODE", "logging", "", K::ownReader},
    {E::serverId, "serverId", "QUORVANE_SERVER_ID", "serverId", "", K::notRead},
    {E::applyMigrations, "applyMigrations", "QUORVANE_APPLY_MIGRATIONS", "applyMigrations", "", K::ownReader},
    {E::applyRepairMigration, "applyRepairMigration", "QUORVANE_APPLY_REPAIR_MIGRATION",
     "applyRepairMigration", "", K::ownReader},
}};

// Evaluated at compile time by the assertion below. Swapping two rows, or leaving one out of the
// middle so that the rest shift, makes a member differ from its index and stops the build.
constexpr bool envsInMemberOrder() {
    for (std::size_t i = 0; i < kEnvs.size(); ++i) {
        if (static_cast<std::size_t>(kEnvs[i].member) != i)
            return false;
    }
    return true;
}
static_assert(envsInMemberOrder(), "the table must list every member in declaration order");

// Rows must stay in the enum's order, because info(QuorvanePassword) indexes by member value. The
// last column is the name under which the password manager files the value.
constexpr std::array<QuorvanePasswordInfo, 3> kPasswords{{
    {QuorvanePassword::databasePassword, "QUORVANE_DATABASE_PASSWORD", "database"},
    {QuorvanePassword::serviceSecret, "QUORVANE_SERVICE_SECRET", "serviceSecret"},
    {QuorvanePassword::redisPassword, "QUORVANE_REDIS_PASSWORD", "redis"},
}};

} // namespace

const std::array<QuorvaneEnvInfo, kQuorvaneEnvCount>& allQuorvaneEnvs() {
    return kEnvs;
}

// There is no range check: the member must be a declared enumerator. The reference points into the
// constant table and stays valid for the whole run.
const QuorvaneEnvInfo& info(QuorvaneEnv member) {
    return kEnvs[static_cast<std::size_t>(member)];
}

const std::array<QuorvanePasswordInfo, 3>& allQuorvanePasswords() {
    return kPasswords;
}

const QuorvanePasswordInfo& info(QuorvanePassword member) {
    return kPasswords[static_cast<std::size_t>(member)];
}

} // namespace quorvane::shared
