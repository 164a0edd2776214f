/*
 * Turns a YAML mapping, environment variables and passwords into a validated QuorvaneConfig. Both
 * load overloads and loadFromYaml end in loadFromMap, which lays the variables over each section
 * with buildConfigMap and passes the merged section to that struct's fromMap, so overridden and
 * written values meet the same checks. Top-level settings have their own readers, which look at
 * the variable first and then at the file. The first failed check throws, so a partly filled
 * configuration is not returned. The toString methods build the diagnostic text from the finished
 * values.
 */
#include "quorvane_shared/config.h"

#include "file_text.h"
#include "quorvane_shared/errors.h"
#include "utf8/utf8.h"

#include <charconv>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace quorvane::shared {

namespace {

using Kind = YamlValue::Kind;

// Equals the initializer of maxRequestSize in the header, so change both together.
constexpr std::int64_t kDefaultMaxRequestSize = 524288;
// The length is fixed, so the mask does not show how long a password is.
constexpr std::string_view kPasswordMask = "********";

// The message names the type that was found but not the value. Because it is marked noreturn,
// readers such as readMaxRequestSize can end with this call and need no return value after it.
[[noreturn]] void throwTypeError(std::string_view what, std::string_view expected, const YamlValue& got) {
    throw TypeError("Invalid type for " + std::string(what) + ": expected " + std::string(expected) +
                    ", got " + got.typeName() + ".");
}

std::string dotted(std::string_view section, std::string_view key) {
    return std::string(section) + "." + std::string(key);
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// A decimal integer with an optional sign and nothing else around it.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // Empty text and a sign on its own both end here.
    if (digits.empty())
        return std::nullopt;
    // Checking each character by hand rejects a second sign. Without this, "+-5" would lose its
    // plus and from_chars would accept the remaining "-5".
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars takes a leading minus but not a plus, so "-42" is passed whole and "+42" as "42".
    // Keeping the minus also lets the lowest 64-bit value parse, since its magnitude does not fit
    // as a positive number.
    const std::string_view number = negative ? text : digits;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number outside the 64-bit range, such as 9223372036854775808, sets ec and gives no value
    // rather than a clamped one.
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// The match is exact, so "True" and "1" give no value. Each caller decides whether that is an
// error or means the default.
std::optional<bool> parseBooleanText(std::string_view text) {
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

// The result points into env and is valid only while that entry exists. A variable present with
// empty text is still found, so it counts as set.
const std::string* findVariable(const Environment& env, std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? nullptr : &it->second;
}

// A key that is absent or written without a value counts as not given.
const YamlValue* findGiven(const YamlValue& map, std::string_view key) {
    const YamlValue* value = map.find(key);
    return value && !value->isNull() ? value : nullptr;
}

// Gives the raw text the type a YAML value would have, so that overrides pass the same kind
// checks: for an integer member "5432" becomes an Int. Text that does not fit throws, unlike in
// the readers for maxRequestSize and futureCallExecutionEnabled, which use their default.
YamlValue parseVariable(const QuorvaneEnvInfo& member, const std::string& raw) {
    auto invalid = [&] {
        return ConfigurationError("Invalid value (" + raw + ") for " + std::string(member.variable) + ".");
    };
    switch (member.kind) {
    case EnvValueKind::integer:
        if (auto value = parseInteger(raw))
            return YamlValue::integer(*value);
        throw invalid();
    case EnvValueKind::boolean:
        if (auto value = parseBooleanText(raw))
            return YamlValue::boolean(*value);
        throw invalid();
    // Every other kind stays text even when it looks like a number, so "123" for a text member is
    // a String.
    default:
        return YamlValue::string(raw);
    }
}

// The file's section with every listed member's variable, when set, replacing the key's value. An
// empty result means the section is absent.
YamlValue buildConfigMap(const YamlValue& config, std::string_view section,
                         std::initializer_list<QuorvaneEnv> members, const Environment& env) {
    // Starting from an empty mapping lets a section that the file lacks be built from variables
    // alone.
    YamlValue merged = YamlValue::map();
    if (const YamlValue* fromFile = findGiven(config, section)) {
        if (!fromFile->isMap())
            throwTypeError(section, "Map", *fromFile);
        // This is a copy, so the overrides below leave the caller's configuration unchanged. Keys
        // without a listed member are carried over as written.
        merged = *fromFile;
    }
    for (QuorvaneEnv member : members) {
        const QuorvaneEnvInfo& memberInfo = info(member);
        if (const std::string* raw = findVariable(env, memberInfo.variable))
            merged.set(memberInfo.configKey, parseVariable(memberInfo, *raw));
    }
    return merged;
}

// True when no variable was set and the section is absent, null or written as {}, so callers treat
// these alike. The argument must be a mapping, which buildConfigMap ensures.
bool isEmptySection(const YamlValue& merged) {
    return merged.asMap().empty();
}

// A key that must be present with exactly this kind; kinds are not converted, so a port written as
// "8080" in quotes fails.
struct RequiredKey {
    std::string_view key;
    Kind kind;
};

// Covers the two kinds used in the required lists. A required key of another kind needs its own
// name here.
std::string_view requiredTypeName(Kind kind) {
    return kind == Kind::Int ? "int" : "String";
}

// Checks the keys in list order and throws at the first problem. Once it returns, callers may
// dereference find and use the typed accessor for these keys without testing again.
void validateJsonConfig(std::string_view displayName, const YamlValue& map,
                        std::initializer_list<RequiredKey> required) {
    for (const RequiredKey& r : required) {
        // Uses find rather than findGiven, so a required key written without a value is reported
        // as the wrong type, got Null, and not as missing.
        const YamlValue* value = map.find(r.key);
        if (!value) {
            throw ConfigurationError(std::string(displayName) + " is missing required configuration for " +
                                     std::string(r.key) + ".");
        }
        if (value->kind() != r.kind) {
            throw ConfigurationError(
                std::string(displayName) + " configuration has invalid type for " + std::string(r.key) +
                ". Expected " + std::string(requiredTypeName(r.kind)) + ", got " + value->typeName() + ".");
        }
    }
}

// Absent and null give the fallback, while any other kind throws. Text is not converted, so a
// quoted "true" in the file is an error.
bool optionalBool(const YamlValue& map, std::string_view section, std::string_view key, bool fallback) {
    const YamlValue* value = findGiven(map, key);
    if (!value)
        return fallback;
    if (!value->isBool())
        throwTypeError(dotted(section, key), "bool", *value);
    return value->asBool();
}

// No value means absent or null. A number is not turned into text: an unquoted user of 123 is an
// Int and throws.
std::optional<std::string> optionalString(const YamlValue& map, std::string_view section,
                                          std::string_view key) {
    const YamlValue* value = findGiven(map, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throwTypeError(dotted(section, key), "String", *value);
    return value->asString();
}

// A password that is present but empty is returned as empty text, which differs from no value.
std::optional<std::string> findPassword(const Passwords& passwords, const std::string& name) {
    auto it = passwords.find(name);
    return it == passwords.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool isTrimmedSpace(char32_t c) {
    switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    // The byte order mark does not have the Unicode white space property but is trimmed here as
    // well.
    case 0xFEFF:
        return true;
    default:
        // The spaces U+2000 to U+200A are consecutive, so one range test replaces eleven cases.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The UTF-8 code point at `i` and its length; a malformed byte counts as itself.
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t& length) {
    // The loops in trimmed advance by this length, so it must be at least one byte for them to
    // finish.
    const utf8::CodePoint cp = utf8::decodeAt(s, i);
    length = cp.length;
    return cp.value;
}

// Removes white space, including the Unicode spaces, from both ends.
std::string trimmed(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t length = 1;
        if (!isTrimmedSpace(codePointAt(s, start, length)))
            break;
        start += length;
    }
    // Walks forward again, because UTF-8 is decoded from the first byte of a code point. The end
    // moves only past code points that are not spaces, so inner spaces stay: for " a b " start is
    // 1 and end becomes 4, giving "a b". Text made only of spaces leaves end equal to start and
    // gives an empty result.
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        std::size_t length = 1;
        const bool space = isTrimmedSpace(codePointAt(s, i, length));
        i += length;
        if (!space)
            end = i;
    }
    return std::string(s.substr(start, end - start));
}

// Splits at every comma and trims each part, so "public, app" gives "public" and "app". Empty
// parts are kept: "a,,b" gives three entries, and empty text gives one empty entry.
std::vector<std::string> splitSearchPaths(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Without another comma, npos is passed on as the count, which takes the rest of the text.
        paths.push_back(trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            return paths;
        // After a trailing comma, start equals the text's size. substr allows that position, so
        // "a," ends with an empty entry.
        start = comma + 1;
    }
}

// Enum settings: the variable wins; otherwise the file's top-level key; otherwise the default.
template <typename E>
E readEnumSetting(const YamlValue& config, const Environment& env, QuorvaneEnv member, E fallback) {
    const QuorvaneEnvInfo& memberInfo = info(member);
    const std::string tail = ". Valid values are: " + enumNamesJoined<E>();
    // A variable that is set decides the outcome: an unknown name throws even if the file holds a
    // valid one.
    if (const std::string* raw = findVariable(env, memberInfo.variable)) {
        if (auto value = enumFromName<E>(*raw))
            return *value;
        throw InvalidArgumentError("Invalid " + std::string(memberInfo.variable) +
                                   " from environment variable: " + *raw + tail);
    }
    if (const YamlValue* fromFile = findGiven(config, memberInfo.configKey)) {
        // The text form is made for every kind so that the message can show what was written, but
        // only a String is accepted as a name.
        const std::string text = fromFile->toText();
        if (auto value = enumFromName<E>(text); value && fromFile->isString())
            return *value;
        throw InvalidArgumentError("Invalid " + std::string(memberInfo.configKey) +
                                   " from configuration: " + text + tail);
    }
    return fallback;
}

// The migration flags: "true" or "false" from the variable; a boolean, or text reading so, from the file.
bool readMigrationFlag(const YamlValue& config, const Environment& env, QuorvaneEnv member) {
    const QuorvaneEnvInfo& memberInfo = info(member);
    const std::string tail = ". Valid values are: true, false";
    // Stricter than the readers for request size and future call execution: text other than true
    // or false throws instead of giving the default, so a mistyped migration flag stops the load.
    if (const std::string* raw = findVariable(env, memberInfo.variable)) {
        if (auto value = parseBooleanText(*raw))
            return *value;
        throw InvalidArgumentError("Invalid " + std::string(memberInfo.variable) +
                                   " from environment variable: " + *raw + tail);
    }
    if (const YamlValue* fromFile = findGiven(config, memberInfo.configKey)) {
        if (fromFile->isBool())
            return fromFile->asBool();
        // Reaches here only for values that are not booleans. A quoted "true" is accepted, while 1
        // or yes throws with its text in the message.
        const std::string text = fromFile->toText();
        if (auto value = parseBooleanText(text))
            return *value;
        throw InvalidArgumentError("Invalid " + std::string(memberInfo.configKey) +
                                   " from configuration: " + text + tail);
    }
    return false;
}

std::int64_t readMaxRequestSize(const YamlValue& config, const Environment& env) {
    const QuorvaneEnvInfo& memberInfo = info(QuorvaneEnv::maxRequestSize);
    // Text that is not an integer gives the default and does not fall back to the file. With the
    // variable at "1MB" and the file at 1000, the result is 524288.
    if (const std::string* raw = findVariable(env, memberInfo.variable))
        return parseInteger(*raw).value_or(kDefaultMaxRequestSize);
    const YamlValue* fromFile = findGiven(config, memberInfo.configKey);
    if (!fromFile)
        return kDefaultMaxRequestSize;
    if (fromFile->isInt())
        return fromFile->asInt();
    // Quoted numbers count too: "2048" gives 2048, and text that does not parse gives the default.
    if (fromFile->isString())
        return parseInteger(fromFile->asString()).value_or(kDefaultMaxRequestSize);
    throwTypeError(memberInfo.configKey, "int", *fromFile);
}

// Follows the pattern of readMaxRequestSize: the variable hides the file, and unreadable text
// gives the default. Since only lowercase true and false are recognised, "False" gives true.
bool readFutureCallExecutionEnabled(const YamlValue& config, const Environment& env) {
    constexpr bool fallback = true;
    const QuorvaneEnvInfo& memberInfo = info(QuorvaneEnv::futureCallExecutionEnabled);
    if (const std::string* raw = findVariable(env, memberInfo.variable))
        return parseBooleanText(*raw).value_or(fallback);
    const YamlValue* fromFile = findGiven(config, memberInfo.configKey);
    if (!fromFile)
        return fallback;
    if (fromFile->isBool())
        return fromFile->asBool();
    if (fromFile->isString())
        return parseBooleanText(fromFile->asString()).value_or(fallback);
    // Numbers, lists and mappings throw, whereas unrecognised text above gives the default.
    throwTypeError(memberInfo.configKey, "bool", *fromFile);
}

// Used only when the apiServer section is empty after merging. The name stays empty here, as in
// fromMap, and loadFromMap fills it in.
ServerConfig defaultApiServer() {
    return ServerConfig{"", 8080, "localhost", 8080, "http"};
}

// An empty projectDir leaves the path relative to the process's current directory.
std::filesystem::path inProject(const std::filesystem::path& projectDir,
                                const std::filesystem::path& relative) {
    return projectDir.empty() ? relative : projectDir / relative;
}

} // namespace

ServerConfig ServerConfig::fromMap(std::string_view displayName, const YamlValue& map) {
    validateJsonConfig(displayName, map,
                       {{"port", Kind::Int},
                        {"publicHost", Kind::String},
                        {"publicPort", Kind::Int},
                        {"publicScheme", Kind::String}});
    // The validation above proved presence and kind, so find cannot return null and the accessors
    // cannot throw. The values are positional and must follow the order of the members in
    // ServerConfig.
    return ServerConfig{"", map.find("port")->asInt(), map.find("publicHost")->asString(),
                        map.find("publicPort")->asInt(), map.find("publicScheme")->asString()};
}

// The name prefixes each line, so it has to be set first; straight after fromMap the lines would
// begin with a space.
std::string ServerConfig::toString() const {
    return name + " port: " + std::to_string(port) + "\n" + name + " public host: " + publicHost + "\n" +
           name + " public port: " + std::to_string(publicPort) + "\n" + name +
           " public scheme: " + publicScheme + "\n";
}

DatabaseConfig DatabaseConfig::fromMap(const YamlValue& map, const Passwords& passwords) {
    validateJsonConfig(
        "database", map,
        {{"host", Kind::String}, {"port", Kind::Int}, {"name", Kind::String}, {"user", Kind::String}});
    // Only presence is tested, so an empty password passes. This comes after the key checks, so a
    // missing host is reported before a missing password.
    if (!passwords.count("database"))
        throw ConfigurationError("Missing database password.");
    DatabaseConfig config;
    config.host = map.find("host")->asString();
    config.port = map.find("port")->asInt();
    config.name = map.find("name")->asString();
    config.user = map.find("user")->asString();
    config.requireSsl = optionalBool(map, "database", "requireSsl", false);
    config.isUnixSocket = optionalBool(map, "database", "isUnixSocket", false);
    // Stays without a value when the key is not given, which differs from a list holding one empty
    // entry, the result of empty text.
    if (auto searchPaths = optionalString(map, "database", "searchPaths"))
        config.searchPaths = splitSearchPaths(*searchPaths);
    return config;
}

// The mask line does not depend on a stored password, as this struct has none; fromMap refuses to
// build it when the password is missing.
std::string DatabaseConfig::toString() const {
    std::string text = "database host: " + host + "\n" + "database port: " + std::to_string(port) + "\n" +
                       "database name: " + name + "\n" + "database user: " + user + "\n" +
                       "database require SSL: " + boolText(requireSsl) + "\n" +
                       "database unix socket: " + boolText(isUnixSocket) + "\n" +
                       "database pass: " + std::string(kPasswordMask) + "\n";
    // With paths public and app the line ends in [public, app]; without overrides it is left out.
    if (searchPaths) {
        text += "database search path overrides: [";
        for (std::size_t i = 0; i < searchPaths->size(); ++i)
            text += (i ? ", " : "") + (*searchPaths)[i];
        text += "]\n";
    }
    return text;
}

RedisConfig RedisConfig::fromMap(const YamlValue& map, const Passwords& passwords) {
    validateJsonConfig("redis", map, {{"host", Kind::String}, {"port", Kind::Int}});
    RedisConfig config;
    config.host = map.find("host")->asString();
    config.port = map.find("port")->asInt();
    // Called for its type check alone. Without it, a value that is not a boolean would be accepted
    // unnoticed.
    optionalBool(map, "redis", "enabled", false); // checked, not kept
    config.user = optionalString(map, "redis", "user");
    // Unlike the database password, this one may be missing; the mask line in toString then
    // disappears.
    config.password = findPassword(passwords, "redis");
    config.requireSsl = optionalBool(map, "redis", "requireSsl", false);
    return config;
}

std::string RedisConfig::toString() const {
    std::string text = "redis host: " + host + "\n" + "redis port: " + std::to_string(port) + "\n";
    if (user)
        text += "redis user: " + *user + "\n";
    if (password)
        text += "redis pass: " + std::string(kPasswordMask) + "\n";
    text += "redis require SSL: " + boolText(requireSsl) + "\n";
    return text;
}

// Cannot see whether there is a database, so loadFromMap must check persistentEnabled against it
// afterwards. Keys that are not given become false here, not the values from buildDefault.
SessionLogConfig SessionLogConfig::fromMap(const YamlValue& map) {
    if (auto format = optionalString(map, "sessionLogs", "consoleLogFormat"))
        parseConsoleLogFormat(*format); // checked, not kept
    SessionLogConfig config;
    config.persistentEnabled = optionalBool(map, "sessionLogs", "persistentEnabled", false);
    config.consoleEnabled = optionalBool(map, "sessionLogs", "consoleEnabled", false);
    return config;
}

// With a database, persistent logging is on and console logging is added only for "development",
// so "production" gives persistent alone. Without a database, console logging is on in every run
// mode. At least one of the two is therefore enabled.
SessionLogConfig SessionLogConfig::buildDefault(bool databaseEnabled, std::string_view runMode) {
    return SessionLogConfig{databaseEnabled, databaseEnabled ? runMode == "development" : true};
}

std::string SessionLogConfig::toString() const {
    return "session persistent log enabled: " + boolText(persistentEnabled) + "\n" +
           "session console log enabled: " + boolText(consoleEnabled) + "\n";
}

FutureCallConfig FutureCallConfig::fromMap(const YamlValue& map) {
    FutureCallConfig config;
    // A null interval counts as not given and keeps the initial 5000 ms. An integer is taken as
    // milliseconds, so 2000 means two seconds.
    if (const YamlValue* interval = findGiven(map, "scanInterval")) {
        if (!interval->isInt())
            throwTypeError("futureCall.scanInterval", "int", *interval);
        config.scanInterval = std::chrono::milliseconds(interval->asInt());
    }
    // Uses find because null has a meaning here: an absent key keeps the initial limit of 1, while
    // null removes the limit. Values below 1 remove it too, so 0 and -1 give no limit and 4 gives
    // 4.
    if (const YamlValue* limit = map.find("concurrencyLimit")) {
        if (limit->isNull())
            config.concurrencyLimit = std::nullopt;
        else if (!limit->isInt())
            throwTypeError("futureCall.concurrencyLimit", "int", *limit);
        else
            config.concurrencyLimit =
                limit->asInt() < 1 ? std::nullopt : std::optional<std::int64_t>(limit->asInt());
    }
    return config;
}

std::string FutureCallConfig::toString() const {
    return "future call concurrency limit: " +
           (concurrencyLimit ? std::to_string(*concurrencyLimit) : "null") + "\n" +
           "future call scan interval: " + std::to_string(scanInterval.count()) + "ms\n";
}

// The order of the steps decides which error is reported when several settings are wrong. Session
// logs are parsed in sequence but applied last, because both their defaults and their check need
// the finished database setting.
QuorvaneConfig QuorvaneConfig::loadFromMap(const std::string& runMode, const std::string& /*serverId*/,
                                           const Passwords& passwords, const YamlValue& config,
                                           const Environment& env) {
    // loadFromYaml has already tested this under the name of its source; the test here serves
    // direct callers, since the merging below relies on a mapping.
    if (!config.isMap())
        throwTypeError("the configuration", "Map", config);
    using E = QuorvaneEnv;
    QuorvaneConfig result;
    result.role = readEnumSetting(config, env, E::serverRole, QuorvaneRole::monolith);
    result.loggingMode = readEnumSetting(config, env, E::loggingMode, QuorvaneLoggingMode::normal);
    result.applyMigrations = readMigrationFlag(config, env, E::applyMigrations);
    result.applyRepairMigration = readMigrationFlag(config, env, E::applyRepairMigration);

    const YamlValue api = buildConfigMap(
        config, "apiServer", {E::apiPort, E::apiPublicHost, E::apiPublicPort, E::apiPublicScheme}, env);
    // The defaults replace the section only as a whole. Setting just the port, by variable or in
    // the file, makes it non-empty, and fromMap then requires all four keys.
    result.apiServer = isEmptySection(api) ? defaultApiServer() : ServerConfig::fromMap("apiServer", api);

    const YamlValue insights = buildConfigMap(
        config, "insightsServer",
        {E::insightsPort, E::insightsPublicHost, E::insightsPublicPort, E::insightsPublicScheme}, env);
    // An empty section leaves the optional without a value, which means the server is not
    // configured.
    if (!isEmptySection(insights))
        result.insightsServer = ServerConfig::fromMap("insightsServer", insights);

    const YamlValue web = buildConfigMap(
        config, "webServer", {E::webPort, E::webPublicHost, E::webPublicPort, E::webPublicScheme}, env);
    if (!isEmptySection(web))
        result.webServer = ServerConfig::fromMap("webServer", web);

    result.maxRequestSize = readMaxRequestSize(config, env);
    // Comes from the passwords alone, and its absence is not an error.
    result.serviceSecret = findPassword(passwords, "serviceSecret");

    const YamlValue database =
        buildConfigMap(config, "database",
                       {E::databaseHost, E::databasePort, E::databaseName, E::databaseUser,
                        E::databaseRequireSsl, E::databaseIsUnixSocket, E::databaseSearchPaths},
                       env);
    // A single database variable is enough to make this section count as given, and then its
    // required keys and the password must be there too.
    if (!isEmptySection(database))
        result.database = DatabaseConfig::fromMap(database, passwords);

    const YamlValue redis =
        buildConfigMap(config, "redis",
                       {E::redisHost, E::redisPort, E::redisUser, E::redisEnabled, E::redisRequireSsl}, env);
    // The presence of any redis setting decides whether this is filled, not the value of enabled.
    if (!isEmptySection(redis))
        result.redis = RedisConfig::fromMap(redis, passwords);

    const YamlValue sessionLogs = buildConfigMap(
        config, "sessionLogs",
        {E::sessionPersistentLogEnabled, E::sessionConsoleLogEnabled, E::sessionConsoleLogFormat}, env);
    // Kept apart from the result so that a section that was given can be told from one that was
    // not.
    std::optional<SessionLogConfig> givenSessionLogs;
    if (!isEmptySection(sessionLogs))
        givenSessionLogs = SessionLogConfig::fromMap(sessionLogs);

    const YamlValue futureCall =
        buildConfigMap(config, "futureCall", {E::futureCallConcurrencyLimit, E::futureCallScanInterval}, env);
    // When skipped, the member initializers stand: a limit of 1 and a 5000 ms interval.
    if (!isEmptySection(futureCall))
        result.futureCall = FutureCallConfig::fromMap(futureCall);

    result.futureCallExecutionEnabled = readFutureCallExecutionEnabled(config, env);

    // fromMap and defaultApiServer leave the names empty, and toString needs them as line
    // prefixes.
    result.apiServer.name = "api";
    if (result.insightsServer)
        result.insightsServer->name = "insights";
    if (result.webServer)
        result.webServer->name = "web";
    if (!givenSessionLogs) {
        result.sessionLogs = SessionLogConfig::buildDefault(result.database.has_value(), runMode);
    } else {
        // Only given settings need this check, because buildDefault turns persistent logging on
        // solely when there is a database.
        if (givenSessionLogs->persistentEnabled && !result.database) {
            throw StateError(
                "The `persistentEnabled` setting was enabled in the configuration, but this project "
                "was created without database support. Persistent logging is only available when "
                "the database is enabled.");
        }
        result.sessionLogs = *givenSessionLogs;
    }
    return result;
}

QuorvaneConfig QuorvaneConfig::loadFromYaml(const std::string& runMode, const Passwords& passwords,
                                            std::string_view yamlText, const Environment& env,
                                            std::string_view sourceName) {
    YamlValue document;
    // Rethrown with the source name in front, since the parser knows only line and column. Just
    // parsing is covered; errors from loadFromMap pass through unchanged.
    try {
        document = parseYaml(yamlText);
    } catch (const YamlError& e) {
        throw YamlError(std::string(sourceName) + ": " + e.what());
    }
    // Tested before loadFromMap so that the message names the source. Empty text parses to a null
    // document and ends here, unlike a missing file, which load treats as an empty mapping.
    if (!document.isMap())
        throwTypeError(sourceName, "Map", document);
    return loadFromMap(runMode, "", passwords, document, env);
}

std::filesystem::path QuorvaneConfig::configPath(const std::string& runMode) {
#ifdef _WIN32
    // A drive letter ("C:name") would make the name relative to that drive, outside config.
    constexpr std::string_view separators("/\\\0:", 4);
#else
    // The explicit length of 3 keeps the null character in the set; without it the view would stop
    // after the backslash. A null inside a run mode would cut the path short in system calls that
    // take C strings.
    constexpr std::string_view separators("/\\\0", 3);
#endif
    // With separators refused, dots can do no more than form a file name: a run mode of ".." gives
    // "...yaml" inside config.
    if (runMode.find_first_of(separators) != std::string::npos) {
        throw InvalidArgumentError("Invalid run mode: \"" + runMode +
                                   "\". A run mode must not contain path separators.");
    }
    // Building the path from char8_t text marks the bytes as UTF-8. From a plain std::string,
    // Windows would read them in its narrow code page and could open a differently named file.
    const std::u8string fileName(reinterpret_cast<const char8_t*>(runMode.data()), runMode.size());
    return std::filesystem::path("config") / std::filesystem::path(fileName + u8".yaml");
}

bool QuorvaneConfig::isConfigAvailable(const std::string& runMode) {
    return isConfigAvailable(runMode, {});
}

bool QuorvaneConfig::isConfigAvailable(const std::string& runMode, const std::filesystem::path& projectDir) {
    std::filesystem::path relative;
    // A run mode that cannot name a file in config has no configuration, so the answer is false,
    // whereas load throws for the same run mode.
    try {
        relative = configPath(runMode);
    } catch (const InvalidArgumentError&) {
        return false;
    }
    // The same test as in load, so true means that load would go on to read the file instead of
    // starting from an empty mapping.
    return !isMissingFile(inProject(projectDir, relative));
}

QuorvaneConfig QuorvaneConfig::load(const std::string& runMode, const Passwords& passwords) {
    // The empty path stands for the current directory, and the environment is read anew on each
    // call.
    return load(runMode, passwords, {}, processEnvironment());
}

QuorvaneConfig QuorvaneConfig::load(const std::string& runMode, const Passwords& passwords,
                                    const std::filesystem::path& projectDir, const Environment& env) {
    // configPath throws for an invalid run mode before the file system is touched.
    const std::filesystem::path path = inProject(projectDir, configPath(runMode));
    // Only a missing file means defaults; one that is there but cannot be read is an error.
    if (isMissingFile(path))
        return loadFromMap(runMode, "", passwords, YamlValue::map(), env);
    // loadFromYaml takes views of the text and the path name; temporaries made here live until the
    // whole call has returned.
    return loadFromYaml(runMode, passwords, readTextFile(path), env, pathText(path));
}

// Sections that are not configured add no lines. The service secret is left out altogether rather
// than masked, so keep it out when adding settings here.
std::string QuorvaneConfig::toString() const {
    std::string text = apiServer.toString();
    if (insightsServer)
        text += insightsServer->toString();
    if (webServer)
        text += webServer->toString();
    if (database)
        text += database->toString();
    if (redis)
        text += redis->toString();
    text += sessionLogs.toString();
    text += futureCall.toString();
    text += "future call execution enabled: " + boolText(futureCallExecutionEnabled) + "\n";
    return text;
}

} // namespace quorvane::shared
