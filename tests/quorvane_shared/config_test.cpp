/*
 * Checks how a QuorvaneConfig is built from a run mode's YAML file, a map of variables and a map
 * of passwords, and which error a bad input raises. Tests of values and precedence pass YAML text
 * straight to loadFromYaml through loadYaml, while tests of file handling build a temporary
 * project directory and call load. Errors are compared as one string of kind and message by way of
 * errorOf, so exception type and wording are pinned together. Tables of cases run through a loop
 * or through expectErrors. The text fragments declared between the tests are shared and joined
 * with extra lines, which makes their indentation and final newline part of the contract.
 */
#include "../support/temp_dir.h"
#include "../support/working_directory.h"
#include "quorvane_shared/config.h"
#include "quorvane_shared/errors.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>
#include <typeinfo>

namespace quorvane::shared {
namespace {

using namespace std::chrono_literals;

// Loads a configuration file's text; an empty text stands for an empty mapping here.
QuorvaneConfig loadYaml(const std::string& yaml, const Environment& env = {}, const Passwords& passwords = {},
                        const std::string& runMode = "development") {
    // The swap to "{}" is needed because empty YAML parses to null, and a null document is refused
    // with a TypeError instead of giving the defaults.
    return QuorvaneConfig::loadFromYaml(runMode, passwords, yaml.empty() ? "{}" : yaml, env);
}

// Runs `action` and returns the error it raised as "<kind>: <message>", or "no error".
std::string errorOf(const std::function<void()>& action) {
    // The handlers cover the six kinds of error the tests expect. An exception of another type
    // passes through and fails the running test, so it can't be mistaken for an expected message.
    try {
        // The lambdas passed in drop the value they load, since the interest here is in whether
        // the call throws. Callers that need the result assign it to a captured variable.
        action();
    } catch (const ConfigurationError& e) {
        return std::string("ConfigurationError: ") + e.what();
    } catch (const InvalidArgumentError& e) {
        return std::string("InvalidArgumentError: ") + e.what();
    } catch (const StateError& e) {
        return std::string("StateError: ") + e.what();
    } catch (const TypeError& e) {
        return std::string("TypeError: ") + e.what();
    } catch (const YamlError& e) {
        return std::string("YamlError: ") + e.what();
    } catch (const FileReadError& e) {
        return std::string("FileReadError: ") + e.what();
    }
    // Reached when the action returns normally. A load that should have failed then shows up as
    // "no error" against the expected message in the test output.
    return "no error";
}

// Takes the same arguments and defaults as loadYaml, so a case can move between the two. Capturing
// by reference is sound because errorOf runs the lambda before this function returns.
std::string loadError(const std::string& yaml, const Environment& env = {}, const Passwords& passwords = {},
                      const std::string& runMode = "development") {
    // The loaded configuration is discarded; a successful load yields "no error".
    return errorOf([&] { loadYaml(yaml, env, passwords, runMode); });
}

// A complete server section with the four required keys. It ends in a newline so that another
// top-level section can be appended directly, as the test of the server sections does with
// apiServer.
const std::string kInsights = "insightsServer:\n"
                              "  port: 8081\n"
                              "  publicHost: insights.example.com\n"
                              "  publicPort: 8081\n"
                              "  publicScheme: https\n";

// The whole toString text of a configuration with no file values, variables or passwords, run in
// development. The insights, web, database and redis sections add no lines when absent, and the
// scan interval is printed in milliseconds, so 5 s reads 5000ms.
const std::string kDefaultsText = "api port: 8080\n"
                                  "api public host: localhost\n"
                                  "api public port: 8080\n"
                                  "api public scheme: http\n"
                                  "session persistent log enabled: false\n"
                                  "session console log enabled: true\n"
                                  "future call concurrency limit: 1\n"
                                  "future call scan interval: 5000ms\n"
                                  "future call execution enabled: true\n";

// Role, logging mode, request size and the migration flags don't appear in the toString text, so
// they are checked field by field before the text is compared.
TEST(QuorvaneConfigDefaults, NoFileAndNoVariablesGiveTheDefaults) {
    test::TempDir project("quorvane-config");
    // Guards the premise: if the fresh directory already held a development file, the values below
    // would say nothing about defaults.
    ASSERT_FALSE(QuorvaneConfig::isConfigAvailable("development", project.path()));
    const QuorvaneConfig config = QuorvaneConfig::load("development", {}, project.path(), {});
    // The api server is a plain member with default values, whereas the other servers, the
    // database and redis are optional and stay unset until something configures them.
    EXPECT_EQ(config.apiServer.name, "api");
    EXPECT_EQ(config.apiServer.port, 8080);
    EXPECT_FALSE(config.insightsServer);
    EXPECT_FALSE(config.webServer);
    EXPECT_FALSE(config.database);
    EXPECT_FALSE(config.redis);
    EXPECT_FALSE(config.serviceSecret);
    EXPECT_EQ(config.futureCall.concurrencyLimit, 1);
    EXPECT_EQ(config.futureCall.scanInterval, 5s);
    EXPECT_TRUE(config.futureCallExecutionEnabled);
    EXPECT_FALSE(config.applyRepairMigration);
    EXPECT_FALSE(config.applyMigrations);
    EXPECT_EQ(config.role, QuorvaneRole::monolith);
    EXPECT_EQ(config.loggingMode, QuorvaneLoggingMode::normal);
    // 524288 is 512 * 1024. The same number comes back when a given size can't be parsed as an
    // integer.
    EXPECT_EQ(config.maxRequestSize, 524288);
    EXPECT_EQ(config.toString(), kDefaultsText);
}

// A file that exists must hold a mapping. Empty and comment-only files both parse to null and are
// refused, while a run mode without a file gets the defaults, so truncating a file is not the same
// as deleting it.
TEST(QuorvaneConfigDefaults, AnEmptyFileIsATypeErrorUnlikeAMissingOne) {
    test::TempDir project("quorvane-config");
    project.write("config/development.yaml", "");
    project.write("config/staging.yaml", "# only a comment\n");
    project.write("config/production.yaml", "- a list\n");
    // Confirms that the empty file counts as available, so the errors below come from its content
    // and not from a failed lookup.
    ASSERT_TRUE(QuorvaneConfig::isConfigAvailable("development", project.path()));
    // The messages contain the full path under the temporary directory, which differs between
    // runs, so the expected strings are put together at run time.
    const std::string dir = project.path().string();
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("development", {}, project.path(), {}); }),
              "TypeError: Invalid type for " + dir + "/config/development.yaml: expected Map, got Null.");
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("staging", {}, project.path(), {}); }),
              "TypeError: Invalid type for " + dir + "/config/staging.yaml: expected Map, got Null.");
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("production", {}, project.path(), {}); }),
              "TypeError: Invalid type for " + dir + "/config/production.yaml: expected Map, got List.");
    // The run mode "test" has no file in this project, which gives the contrast: same directory,
    // no error, default text.
    EXPECT_EQ(QuorvaneConfig::load("test", {}, project.path(), {}).toString(), kDefaultsText);
}

// Two failures at different stages, parsing and reading, must both carry the path so that the user
// can tell which run mode's file is meant.
TEST(QuorvaneConfigDefaults, MalformedOrUnreadableFilesNameTheFile) {
    test::TempDir project("quorvane-config");
    // The flow list is opened and not closed, which makes the text invalid YAML and not merely a
    // value of an unexpected type.
    project.write("config/development.yaml", "insightsServer: [1,\n");
    // A directory takes the place of the file. Its name exists, so it doesn't fall back to
    // defaults, yet it has no text to read.
    std::filesystem::create_directories(project.path() / "config/staging.yaml");
    const std::string dir = project.path().string();
    const std::string yamlError =
        errorOf([&] { QuorvaneConfig::load("development", {}, project.path(), {}); });
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the
    // message starts with this prefix. The line number and the parser's detail are left open.
    EXPECT_EQ(yamlError.rfind("YamlError: " + dir + "/config/development.yaml: Invalid YAML at line ", 0), 0u)
        << yamlError;
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("staging", {}, project.path(), {}); }),
              "FileReadError: Cannot read " + dir + "/config/staging.yaml: it is a directory.");
}

// The loader has to look at the kind and size of a file before reading it. A reader that merely
// opened the path would hang or fill memory on these entries instead of returning an error.
TEST(QuorvaneConfigFile, AnythingButARegularFileWithinTheLimitIsRefusedWithoutReadingIt) {
    test::TempDir project("quorvane-config");
    const auto config = project.path() / "config";
    std::filesystem::create_directories(config);
    const std::string dir = config.string();
    // Endless, blocking and oversized: each must fail at once, naming the file.
    std::filesystem::create_symlink("/dev/zero", config / "zero.yaml");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // loader that opened it in the ordinary way would hang the test.
    ASSERT_EQ(::mkfifo((config / "fifo.yaml").c_str(), 0600), 0);
    // The comma operator runs the write first, so the file exists by the time resize_file extends
    // it. The size is 200 MiB, well over the 64 MiB named in the expected error.
    std::filesystem::resize_file((project.write("config/huge.yaml", "a: 1\n"), config / "huge.yaml"),
                                 200 * 1024 * 1024); // sparse: no disk is spent
    // The run mode doubles as the file's base name: "zero" leads to config/zero.yaml. The error is
    // a std::string because it includes the temporary path.
    struct Case {
        const char* runMode;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"zero", "FileReadError: Cannot read " + dir + "/zero.yaml: it is not a regular file."},
        {"fifo", "FileReadError: Cannot read " + dir + "/fifo.yaml: it is not a regular file."},
        {"huge", "FileReadError: Cannot read " + dir + "/huge.yaml: the file is larger than 64 MiB."},
    };
    // The run mode is streamed as a label, since a failure would otherwise point to the same
    // source line for all three cases.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { QuorvaneConfig::load(c.runMode, {}, project.path(), {}); }), c.error) << c.runMode;
}

// A directory entry that can't be opened is an error; defaults apply when there is no entry at
// all. Otherwise a broken link or a permission mistake would silently start a server with default
// settings.
TEST(QuorvaneConfigFile, OnlyAMissingFileMeansDefaults) {
    test::TempDir project("quorvane-config");
    const auto config = project.path() / "config";
    std::filesystem::create_directories(config);
    const std::string dir = config.string();
    // The two links point at each other, so resolving either one goes round until the system gives
    // up. Relative targets are resolved from the directory that holds the link.
    std::filesystem::create_symlink("loop-b.yaml", config / "development.yaml");
    std::filesystem::create_symlink("development.yaml", config / "loop-b.yaml");
    // This link exists but its target doesn't. The system reports "No such file", the same as for
    // a missing file, so the loader must tell the two apart by looking at the link itself.
    std::filesystem::create_symlink("nowhere.yaml", config / "staging.yaml");
    // Availability is about the entry, not about whether it can be read: a looping link counts as
    // available, and the load then reports the reason.
    EXPECT_TRUE(QuorvaneConfig::isConfigAvailable("development", project.path()));
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("development", {}, project.path(), {}); }),
              "FileReadError: Cannot read " + dir + "/development.yaml: Too many levels of symbolic links.");
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("staging", {}, project.path(), {}); }),
              "FileReadError: Cannot read " + dir + "/staging.yaml: No such file or directory.");
    // With root rights the file would load in spite of its mode, and the expected error would not
    // occur.
    if (::geteuid() != 0) { // permissions do not hold back the super-user
        // The content has to be written before the permissions are removed. It is also an
        // incomplete apiServer section, so a load that did get through would fail with a different
        // message.
        project.write("config/production.yaml", "apiServer:\n  port: 1\n");
        std::filesystem::permissions(config / "production.yaml", std::filesystem::perms::none);
        EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("production", {}, project.path(), {}); }),
                  "FileReadError: Cannot read " + dir + "/production.yaml: Permission denied.");
    }
    // No entry of this name was created, neither file nor link, so this run mode is the one that
    // yields the defaults.
    EXPECT_FALSE(QuorvaneConfig::isConfigAvailable("test", project.path()));
    EXPECT_EQ(QuorvaneConfig::load("test", {}, project.path(), {}).toString(), kDefaultsText);
}

// The run mode becomes part of a path, so a separator in it could point outside config. The
// availability query answers false for such a name, while load raises an error that quotes it.
TEST(QuorvaneConfigDefaults, TheRunModeCannotLeaveTheConfigDirectory) {
    test::TempDir project("quorvane-config");
    // The file sits exactly where config/../secret.yaml leads. Without the check on the run mode
    // it would be found, so the refusal below isn't just the result of a missing file.
    project.write("secret.yaml", "a: 1\n");
    EXPECT_FALSE(QuorvaneConfig::isConfigAvailable("../secret", project.path()));
    EXPECT_EQ(errorOf([&] { QuorvaneConfig::load("../secret", {}, project.path(), {}); }),
              "InvalidArgumentError: Invalid run mode: \"../secret\". A run mode must not contain path "
              "separators.");
    // Without a project directory the path is relative, and building it doesn't require the file
    // to exist.
    EXPECT_EQ(QuorvaneConfig::configPath("staging"), std::filesystem::path("config") / "staging.yaml");
}

// The name of a server isn't read from the YAML; it follows from the section, so insightsServer
// yields "insights".
TEST(QuorvaneConfigFromFile, ReadsEveryServerSectionWithItsName) {
    // Block and flow notation are mixed on purpose of coverage, and insightsServer comes first in
    // the text, although the output lists api, insights and web in that order.
    const QuorvaneConfig config = loadYaml(kInsights + "apiServer:\n"
                                                       "  port: 9000\n"
                                                       "  publicHost: api.example.com\n"
                                                       "  publicPort: 443\n"
                                                       "  publicScheme: https\n"
                                                       "webServer: {port: 9002, publicHost: web.example.com, "
                                                       "publicPort: 80, publicScheme: http}\n");
    // The asserts stop the test before the optional sections are dereferenced; with EXPECT the
    // test would go on and read through an empty optional.
    ASSERT_TRUE(config.insightsServer);
    ASSERT_TRUE(config.webServer);
    EXPECT_EQ(config.insightsServer->name, "insights");
    EXPECT_EQ(config.insightsServer->publicHost, "insights.example.com");
    EXPECT_EQ(config.insightsServer->publicPort, 8081);
    EXPECT_EQ(config.insightsServer->publicScheme, "https");
    const std::string expected = "api port: 9000\n"
                                 "api public host: api.example.com\n"
                                 "api public port: 443\n"
                                 "api public scheme: https\n"
                                 "insights port: 8081\n"
                                 "insights public host: insights.example.com\n"
                                 "insights public port: 8081\n"
                                 "insights public scheme: https\n"
                                 "web port: 9002\n"
                                 "web public host: web.example.com\n"
                                 "web public port: 80\n"
                                 "web public scheme: http\n"
                                 "session persistent log enabled: false\n";
    // Compares just the opening part, up to the first session log line. The remaining lines are
    // covered by the default text and by the tests of the later sections.
    EXPECT_EQ(config.toString().substr(0, expected.size()), expected);
}

// One failing load: the YAML text, the variables set for it, and the expected result in the "kind:
// message" form of errorOf. The name serves as a label in the test output.
struct ErrorCase {
    std::string name;
    std::string yaml;
    Environment env;
    std::string expected;
};

// The password map is shared by the whole table, and the run mode stays "development". EXPECT_EQ
// lets the remaining cases run after a mismatch, and the streamed name tells which one failed.
void expectErrors(const std::vector<ErrorCase>& cases, const Passwords& passwords = {}) {
    for (const auto& c : cases)
        EXPECT_EQ(loadError(c.yaml, c.env, passwords), c.expected) << c.name;
}

// Required keys report a ConfigurationError both when missing and when of another type, while a
// section that isn't a mapping is a TypeError. The first missing key is the one named: with
// publicScheme alone, three keys are absent and the error says port.
TEST(QuorvaneConfigValidation, ServerSections) {
    // A key without a value is present with type Null, so it gives a type error and not "missing".
    // Port variables must be whole integers: "80a", an empty text and " 80" are refused, even if
    // the file has no such section or already has a valid port.
    expectErrors({
        {"missing scheme",
         "insightsServer: {port: 8081, publicHost: h, publicPort: 8081}",
         {},
         "ConfigurationError: insightsServer is missing required configuration for publicScheme."},
        {"missing everything but one key",
         "webServer: {publicScheme: http}",
         {},
         "ConfigurationError: webServer is missing required configuration for port."},
        {"quoted port",
         "insightsServer: {port: '8081', publicHost: h, publicPort: 8081, publicScheme: http}",
         {},
         "ConfigurationError: insightsServer configuration has invalid type for port. Expected int, got "
         "String."},
        {"numeric host",
         "apiServer: {port: 1, publicHost: 127, publicPort: 1, publicScheme: http}",
         {},
         "ConfigurationError: apiServer configuration has invalid type for publicHost. Expected String, got "
         "int."},
        {"empty port",
         "apiServer: {port: , publicHost: h, publicPort: 1, publicScheme: http}",
         {},
         "ConfigurationError: apiServer configuration has invalid type for port. Expected int, got Null."},
        {"fractional port",
         "apiServer: {port: 80.5, publicHost: h, publicPort: 1, publicScheme: http}",
         {},
         "ConfigurationError: apiServer configuration has invalid type for port. Expected int, got double."},
        {"boolean scheme",
         "apiServer: {port: 1, publicHost: h, publicPort: 1, publicScheme: true}",
         {},
         "ConfigurationError: apiServer configuration has invalid type for publicScheme. Expected String, "
         "got "
         "bool."},
        {"list port",
         "webServer: {port: [1], publicHost: h, publicPort: 1, publicScheme: http}",
         {},
         "ConfigurationError: webServer configuration has invalid type for port. Expected int, got List."},
        {"section is text",
         "insightsServer: localhost",
         {},
         "TypeError: Invalid type for insightsServer: expected Map, got String."},
        {"only the port variable",
         "",
         {{"QUORVANE_INSIGHTS_SERVER_PORT", "8081"}},
         "ConfigurationError: insightsServer is missing required configuration for publicHost."},
        {"port variable not a number",
         kInsights,
         {{"QUORVANE_INSIGHTS_SERVER_PORT", "80a"}},
         "ConfigurationError: Invalid value (80a) for QUORVANE_INSIGHTS_SERVER_PORT."},
        {"empty port variable",
         kInsights,
         {{"QUORVANE_API_SERVER_PUBLIC_PORT", ""}},
         "ConfigurationError: Invalid value () for QUORVANE_API_SERVER_PUBLIC_PORT."},
        {"port variable with spaces",
         kInsights,
         {{"QUORVANE_WEB_SERVER_PORT", " 80"}},
         "ConfigurationError: Invalid value ( 80) for QUORVANE_WEB_SERVER_PORT."},
    });
}

// Each key is looked up on its own, so a variable replaces one value and leaves its neighbours
// from the file. Integers may carry a sign: "+9000" gives 9000 and "-2" gives -2.
TEST(QuorvaneConfigEnvironment, VariablesWinOverTheFileKeyByKey) {
    const QuorvaneConfig config =
        loadYaml(kInsights, {{"QUORVANE_INSIGHTS_SERVER_PUBLIC_HOST", "override.test"},
                             {"QUORVANE_INSIGHTS_SERVER_PORT", "+9000"},
                             {"QUORVANE_API_SERVER_PUBLIC_SCHEME", "https"},
                             {"QUORVANE_API_SERVER_PORT", "1"},
                             {"QUORVANE_API_SERVER_PUBLIC_PORT", "-2"},
                             {"QUORVANE_API_SERVER_PUBLIC_HOST", ""}});
    ASSERT_TRUE(config.insightsServer);
    EXPECT_EQ(config.insightsServer->publicHost, "override.test");
    EXPECT_EQ(config.insightsServer->port, 9000);
    EXPECT_EQ(config.insightsServer->publicPort, 8081) << "keys without a variable keep the file's value";
    // The file has no apiServer section here, so all four api values come from the variables.
    EXPECT_EQ(config.apiServer.port, 1);
    EXPECT_EQ(config.apiServer.publicPort, -2);
    // An empty variable counts as set. For a text key it yields an empty host and not the default
    // "localhost", whereas an empty port variable is an error.
    EXPECT_EQ(config.apiServer.publicHost, "");
    EXPECT_EQ(config.apiServer.publicScheme, "https");
}

// A section can exist without a file entry provided the variables supply its required keys: four
// for a server, host and port for redis. The port texts are converted to integers.
TEST(QuorvaneConfigEnvironment, VariablesAloneCreateASection) {
    const QuorvaneConfig config = loadYaml("", {{"QUORVANE_INSIGHTS_SERVER_PORT", "8081"},
                                                {"QUORVANE_INSIGHTS_SERVER_PUBLIC_HOST", "localhost"},
                                                {"QUORVANE_INSIGHTS_SERVER_PUBLIC_PORT", "8081"},
                                                {"QUORVANE_INSIGHTS_SERVER_PUBLIC_SCHEME", "http"},
                                                {"QUORVANE_REDIS_HOST", "cache"},
                                                {"QUORVANE_REDIS_PORT", "6379"}});
    ASSERT_TRUE(config.insightsServer);
    EXPECT_EQ(config.insightsServer->name, "insights");
    ASSERT_TRUE(config.redis);
    EXPECT_EQ(config.redis->host, "cache");
    EXPECT_EQ(config.redis->port, 6379);
}

// A key without a value and the explicit ~ both mean null in YAML. The load also succeeds without
// a database password, which shows that the null database section isn't checked for required keys.
TEST(QuorvaneConfigEnvironment, ANullSectionCountsAsAbsent) {
    EXPECT_FALSE(loadYaml("insightsServer:\ndatabase: ~\n").insightsServer);
}

// Passwords reach the loader in a map of their own, keyed by section, and not through the YAML
// text.
const Passwords kDatabasePassword{{"database", "db-secret"}};
// Holds the four required keys and no optional one. Tests append lines indented by two spaces to
// extend this section, or an unindented key to begin the next, so the indentation and the final
// newline matter.
const std::string kDatabase = "database:\n"
                              "  host: db\n"
                              "  port: 5432\n"
                              "  name: shop\n"
                              "  user: postgres\n";

// The password may be shown only as a fixed mask, both in the section's own text and in that of
// the whole configuration. A mask of fixed width also doesn't give away the length.
TEST(QuorvaneConfigDatabase, ReadsTheSectionAndMasksThePassword) {
    const QuorvaneConfig config = loadYaml(kDatabase, {}, kDatabasePassword);
    ASSERT_TRUE(config.database);
    // The two flags default to false, and the search paths stay unset, which also leaves their
    // line out of the text below.
    EXPECT_FALSE(config.database->requireSsl);
    EXPECT_FALSE(config.database->isUnixSocket);
    EXPECT_FALSE(config.database->searchPaths);
    EXPECT_EQ(config.database->toString(), "database host: db\n"
                                           "database port: 5432\n"
                                           "database name: shop\n"
                                           "database user: postgres\n"
                                           "database require SSL: false\n"
                                           "database unix socket: false\n"
                                           "database pass: ********\n");
    EXPECT_EQ(config.toString().find("db-secret"), std::string::npos);

    // Combines both sources in one section: requireSsl and searchPaths come from the file,
    // isUnixSocket from a variable.
    const QuorvaneConfig withFlags =
        loadYaml(kDatabase + "  requireSsl: true\n  searchPaths: public\n",
                 {{"QUORVANE_DATABASE_IS_UNIX_SOCKET", "true"}}, kDatabasePassword);
    EXPECT_TRUE(withFlags.database->requireSsl);
    EXPECT_TRUE(withFlags.database->isUnixSocket);
    // Cuts the text at the first "database require", so the comparison covers the flags and what
    // follows. The search path line comes last, after the masked password.
    EXPECT_EQ(withFlags.database->toString().substr(withFlags.database->toString().find("database require")),
              "database require SSL: true\n"
              "database unix socket: true\n"
              "database pass: ********\n"
              "database search path overrides: [public]\n");
}

// Splitting keeps empty pieces, so the result has one element more than there are commas. Each
// piece is trimmed at both ends, and spaces inside it stay.
TEST(QuorvaneConfigDatabase, SplitsSearchPathsAtEveryComma) {
    struct Case {
        std::string raw;
        std::vector<std::string> expected;
    };
    // "a,,b," has three commas and gives four pieces, the second and fourth empty; an empty text
    // gives one empty piece, not an unset value. In the last case the literal is split before "a"
    // because a hexadecimal escape takes in as many hex digits as follow, and "a" is one of them.
    const Case cases[] = {
        {" a , b,c ", {"a", "b", "c"}},
        {"", {""}},
        {"a,,b,", {"a", "", "b", ""}},
        {"\tschema one\n", {"schema one"}},
        {"\xC2\xA0"
         "a\xE3\x80\x80",
         {"a"}}, // no-break space and ideographic space
    };
    for (const auto& c : cases) {
        const QuorvaneConfig config =
            loadYaml(kDatabase, {{"QUORVANE_DATABASE_SEARCH_PATHS", c.raw}}, kDatabasePassword);
        // Must hold before the dereference below. Being an ASSERT, it ends the whole test at the
        // first case without search paths.
        ASSERT_TRUE(config.database->searchPaths) << c.raw;
        EXPECT_EQ(*config.database->searchPaths, c.expected) << c.raw;
    }
}

// Required keys of another type give a ConfigurationError, optional ones a TypeError naming the
// section and key. Flag variables accept lowercase "true" but not "True", "1" or "0".
TEST(QuorvaneConfigDatabase, Validation) {
    // The last two rows contain two bad variables each and so pin the order of checks: port before
    // the flags, requireSsl before isUnixSocket. The password is supplied so that its absence
    // can't be the reported error.
    expectErrors(
        {
            {"no host",
             "database: {port: 5432, name: n, user: u}",
             {},
             "ConfigurationError: database is missing required configuration for host."},
            {"user is a number",
             "database: {host: h, port: 5432, name: n, user: 7}",
             {},
             "ConfigurationError: database configuration has invalid type for user. Expected String, got "
             "int."},
            {"requireSsl is text",
             kDatabase + "  requireSsl: 'yes'\n",
             {},
             "TypeError: Invalid type for database.requireSsl: expected bool, got String."},
            {"isUnixSocket is a number",
             kDatabase + "  isUnixSocket: 1\n",
             {},
             "TypeError: Invalid type for database.isUnixSocket: expected bool, got int."},
            {"searchPaths is a list",
             kDatabase + "  searchPaths: [a, b]\n",
             {},
             "TypeError: Invalid type for database.searchPaths: expected String, got List."},
            {"requireSsl variable not a boolean",
             kDatabase,
             {{"QUORVANE_DATABASE_REQUIRE_SSL", "True"}},
             "ConfigurationError: Invalid value (True) for QUORVANE_DATABASE_REQUIRE_SSL."},
            {"port variable before the flag variables",
             kDatabase,
             {{"QUORVANE_DATABASE_IS_UNIX_SOCKET", "1"}, {"QUORVANE_DATABASE_PORT", "x"}},
             "ConfigurationError: Invalid value (x) for QUORVANE_DATABASE_PORT."},
            {"requireSsl variable before isUnixSocket",
             kDatabase,
             {{"QUORVANE_DATABASE_IS_UNIX_SOCKET", "1"}, {"QUORVANE_DATABASE_REQUIRE_SSL", "0"}},
             "ConfigurationError: Invalid value (0) for QUORVANE_DATABASE_REQUIRE_SSL."},
        },
        kDatabasePassword);
    // The section is complete, so the missing password is the one thing left to complain about.
    EXPECT_EQ(loadError(kDatabase), "ConfigurationError: Missing database password.");
    // Lacks host, name, user and the password. The error names host, the first of the required
    // keys.
    EXPECT_EQ(loadError("database: {port: 5432}"),
              "ConfigurationError: database is missing required configuration for host.")
        << "required keys are checked before the password";
}

// Host and port are the required keys. As with the database text, further indented lines can be
// appended to the section.
const std::string kRedis = "redis:\n  host: cache\n  port: 6379\n";

// Unlike the database, redis loads without a password. User and password lines appear in the text
// when those values are given, and the enabled flag isn't printed in either case.
TEST(QuorvaneConfigRedis, ReadsTheSectionWithOptionalUserAndPassword) {
    const QuorvaneConfig bare = loadYaml(kRedis);
    ASSERT_TRUE(bare.redis);
    EXPECT_EQ(bare.redis->toString(), "redis host: cache\nredis port: 6379\nredis require SSL: false\n");

    // One value from each source: the user from the file, the SSL flag from a variable, the
    // password from the map under "redis".
    const QuorvaneConfig full = loadYaml(kRedis + "  user: admin\n  enabled: true\n",
                                         {{"QUORVANE_REDIS_REQUIRE_SSL", "true"}}, {{"redis", "r-secret"}});
    EXPECT_EQ(full.redis->user, "admin");
    EXPECT_EQ(full.redis->password, "r-secret");
    EXPECT_EQ(full.redis->toString(), "redis host: cache\n"
                                      "redis port: 6379\n"
                                      "redis user: admin\n"
                                      "redis pass: ********\n"
                                      "redis require SSL: true\n");
    // The section's text masks the password, and this makes sure that the enclosing text doesn't
    // add it in another place.
    EXPECT_EQ(full.toString().find("r-secret"), std::string::npos);
}

// The file must hold a real YAML boolean for enabled, so a quoted 'true' is a String and refused.
// Any redis variable brings the section into being: even enabled set to "false" makes host
// required.
TEST(QuorvaneConfigRedis, Validation) {
    expectErrors({
        {"no port",
         "redis: {host: cache}",
         {},
         "ConfigurationError: redis is missing required configuration for port."},
        {"enabled is text",
         kRedis + "  enabled: 'true'\n",
         {},
         "TypeError: Invalid type for redis.enabled: expected bool, got String."},
        {"user is a number",
         kRedis + "  user: 12\n",
         {},
         "TypeError: Invalid type for redis.user: expected String, got int."},
        {"enabled variable",
         kRedis,
         {{"QUORVANE_REDIS_ENABLED", "on"}},
         "ConfigurationError: Invalid value (on) for QUORVANE_REDIS_ENABLED."},
        {"only the enabled variable",
         "",
         {{"QUORVANE_REDIS_ENABLED", "false"}},
         "ConfigurationError: redis is missing required configuration for host."},
    });
}

// Two sets of defaults apply. Without a section, persistent logging follows the presence of a
// database, and console logging is on in development or when there is no database. Once a section
// is given, a flag it leaves out is off.
TEST(QuorvaneConfigSessionLogs, DefaultDependsOnDatabaseAndRunModeWhileAGivenSectionDefaultsToOff) {
    struct Case {
        std::string name;
        std::string yaml;
        std::string runMode;
        bool persistent;
        bool console;
    };
    // Compare the first row with the sixth: same run mode and no database, but the mere presence
    // of a section turns the console from on to off. Staging behaves like production here.
    const Case cases[] = {
        {"no database, development", "", "development", false, true},
        {"no database, production", "", "production", false, true},
        {"database, development", kDatabase, "development", true, true},
        {"database, staging", kDatabase, "staging", true, false},
        {"database, production", kDatabase, "production", true, false},
        {"section with persistent off only", "sessionLogs: {persistentEnabled: false}\n", "development",
         false, false},
        {"section with console on", "sessionLogs: {consoleEnabled: true, consoleLogFormat: json}\n",
         "production", false, true},
        {"section with a database", kDatabase + "sessionLogs: {persistentEnabled: true}\n", "development",
         true, false},
    };
    for (const auto& c : cases) {
        // The password is passed for the whole table because the rows with a database need it; the
        // others load unaffected by it.
        const QuorvaneConfig config = loadYaml(c.yaml, {}, kDatabasePassword, c.runMode);
        EXPECT_EQ(config.sessionLogs.persistentEnabled, c.persistent) << c.name;
        EXPECT_EQ(config.sessionLogs.consoleEnabled, c.console) << c.name;
    }
    // The format variable sets neither flag, yet it replaces the development default of console on
    // with the section default of off.
    const QuorvaneConfig fromEnv =
        loadYaml("", {{"QUORVANE_SESSION_CONSOLE_LOG_FORMAT", "text"}}, {}, "development");
    EXPECT_FALSE(fromEnv.sessionLogs.consoleEnabled) << "a variable alone makes the section given";
    // The first argument takes the place of "has a database", so the result matches the row for a
    // database in development.
    EXPECT_EQ(SessionLogConfig::buildDefault(true, "development").toString(),
              "session persistent log enabled: true\nsession console log enabled: true\n");
}

// The same text is expected whether the setting comes from the file or from a variable, so it is
// held once.
const std::string kPersistentWithoutDatabase =
    "StateError: The `persistentEnabled` setting was enabled in the configuration, but this project was "
    "created "
    "without database support. Persistent logging is only available when the database is enabled.";

// Format names are matched by exact case, so "JSON" is refused although json is valid. A value
// that is no string at all fails earlier as a TypeError, without the list of valid names.
TEST(QuorvaneConfigSessionLogs, Validation) {
    expectErrors({
        {"unknown format",
         "sessionLogs: {consoleLogFormat: xml}",
         {},
         "InvalidArgumentError: Invalid console log format: \"xml\". Valid values are: json, text"},
        {"format with other case",
         "sessionLogs: {}",
         {{"QUORVANE_SESSION_CONSOLE_LOG_FORMAT", "JSON"}},
         "InvalidArgumentError: Invalid console log format: \"JSON\". Valid values are: json, text"},
        {"format is a number",
         "sessionLogs: {consoleLogFormat: 1}",
         {},
         "TypeError: Invalid type for sessionLogs.consoleLogFormat: expected String, got int."},
        {"persistent is text",
         "sessionLogs: {persistentEnabled: 'false'}",
         {},
         "TypeError: Invalid type for sessionLogs.persistentEnabled: expected bool, got String."},
        {"persistent without database",
         "sessionLogs: {persistentEnabled: true}",
         {},
         kPersistentWithoutDatabase},
        {"persistent variable without database",
         "",
         {{"QUORVANE_SESSION_PERSISTENT_LOG_ENABLED", "true"}},
         kPersistentWithoutDatabase},
    });
    EXPECT_EQ(parseConsoleLogFormat("text"), ConsoleLogFormat::text);
}

// Each row enables persistent logging without a database, which by itself raises the StateError,
// and adds a second mistake. The second one is reported, so the database requirement is checked
// after the sections and the execution flag have been read.
TEST(QuorvaneConfigSessionLogs, PersistentWithoutDatabaseIsReportedOnlyAfterEverySection) {
    const std::string persistent = "sessionLogs: {persistentEnabled: true}\n";
    expectErrors({
        {"future call section",
         persistent + "futureCall: {scanInterval: soon}\n",
         {},
         "TypeError: Invalid type for futureCall.scanInterval: expected int, got String."},
        {"execution flag",
         persistent + "futureCallExecutionEnabled: 1\n",
         {},
         "TypeError: Invalid type for futureCallExecutionEnabled: expected bool, got int."},
        {"redis after session logs in the file",
         "redis: {host: x}\n" + persistent,
         {},
         "ConfigurationError: redis is missing required configuration for port."},
    });
}

// An unset limit is how "no limit" is represented, which is why the expected value is an optional.
TEST(QuorvaneConfigFutureCall, LimitsAndInterval) {
    struct Case {
        std::string name;
        std::string yaml;
        Environment env;
        std::optional<std::int64_t> limit;
        std::chrono::milliseconds interval;
    };
    // Leaving the key out gives a limit of 1, but 0, a negative number or a key without a value
    // gives none at all. In the last row the variable's 20 replaces the file's 10, while the limit
    // keeps its default.
    const Case cases[] = {
        {"no section", "", {}, 1, 5000ms},
        {"interval only", "futureCall: {scanInterval: 250}", {}, 1, 250ms},
        {"limit 4", "futureCall: {concurrencyLimit: 4}", {}, 4, 5000ms},
        {"limit 0", "futureCall: {concurrencyLimit: 0}", {}, std::nullopt, 5000ms},
        {"negative limit", "futureCall: {concurrencyLimit: -3}", {}, std::nullopt, 5000ms},
        {"empty limit", "futureCall:\n  concurrencyLimit:\n", {}, std::nullopt, 5000ms},
        {"limit from variable", "", {{"QUORVANE_FUTURE_CALL_CONCURRENCY_LIMIT", "0"}}, std::nullopt, 5000ms},
        {"interval from variable",
         "futureCall: {scanInterval: 10}",
         {{"QUORVANE_FUTURE_CALL_SCAN_INTERVAL", "20"}},
         1,
         20ms},
    };
    for (const auto& c : cases) {
        const QuorvaneConfig config = loadYaml(c.yaml, c.env);
        EXPECT_EQ(config.futureCall.concurrencyLimit, c.limit) << c.name;
        EXPECT_EQ(config.futureCall.scanInterval, c.interval) << c.name;
    }
    // The unset limit is printed as "null", not as the 0 that was written in the file.
    EXPECT_EQ(loadYaml("futureCall: {concurrencyLimit: 0, scanInterval: 100}").futureCall.toString(),
              "future call concurrency limit: null\nfuture call scan interval: 100ms\n");
    // A fractional interval is refused and not rounded. The word "none" in the limit variable
    // isn't a way to lift the limit, because the text must parse as an integer.
    expectErrors({
        {"limit is text",
         "futureCall: {concurrencyLimit: many}",
         {},
         "TypeError: Invalid type for futureCall.concurrencyLimit: expected int, got String."},
        {"interval is fractional",
         "futureCall: {scanInterval: 1.5}",
         {},
         "TypeError: Invalid type for futureCall.scanInterval: expected int, got double."},
        {"limit variable",
         "",
         {{"QUORVANE_FUTURE_CALL_CONCURRENCY_LIMIT", "none"}},
         "ConfigurationError: Invalid value (none) for QUORVANE_FUTURE_CALL_CONCURRENCY_LIMIT."},
    });
}

// Both settings are matched by exact name, and the message tells whether the value came from the
// configuration or from a variable.
TEST(QuorvaneConfigTopLevel, RoleAndLoggingMode) {
    EXPECT_EQ(loadYaml("role: serverless\n").role, QuorvaneRole::serverless);
    // The variable replaces the file's role even though both are valid.
    EXPECT_EQ(loadYaml("role: serverless\n", {{"QUORVANE_SERVER_ROLE", "maintenance"}}).role,
              QuorvaneRole::maintenance);
    EXPECT_EQ(loadYaml("logging: verbose\n").loggingMode, QuorvaneLoggingMode::verbose);
    // A key without a value falls back to the default role instead of failing as an unknown name.
    EXPECT_EQ(loadYaml("role:\n").role, QuorvaneRole::monolith);
    // A number isn't a type error here: 3 is turned into text and refused as an unknown role. An
    // empty logging variable counts as set, hence the blank before the full stop. The last two
    // rows fix the order: role, then logging, then the sections, whatever their order in the file.
    expectErrors({
        {"role in file",
         "role: worker\n",
         {},
         "InvalidArgumentError: Invalid role from configuration: worker. Valid values are: monolith, "
         "serverless, "
         "maintenance"},
        {"role variable",
         "",
         {{"QUORVANE_SERVER_ROLE", "worker"}},
         "InvalidArgumentError: Invalid QUORVANE_SERVER_ROLE from environment variable: worker. Valid values "
         "are: "
         "monolith, serverless, maintenance"},
        {"role variable over a valid file",
         "role: monolith\n",
         {{"QUORVANE_SERVER_ROLE", "Monolith"}},
         "InvalidArgumentError: Invalid QUORVANE_SERVER_ROLE from environment variable: Monolith. Valid "
         "values "
         "are: monolith, serverless, maintenance"},
        {"role is a number",
         "role: 3\n",
         {},
         "InvalidArgumentError: Invalid role from configuration: 3. Valid values are: monolith, serverless, "
         "maintenance"},
        {"logging in file",
         "logging: debug\n",
         {},
         "InvalidArgumentError: Invalid logging from configuration: debug. Valid values are: normal, "
         "verbose"},
        {"logging variable",
         "",
         {{"QUORVANE_LOGGING_MODE", ""}},
         "InvalidArgumentError: Invalid QUORVANE_LOGGING_MODE from environment variable: . Valid values are: "
         "normal, verbose"},
        {"role is read first",
         "logging: debug\nrole: worker\n",
         {},
         "InvalidArgumentError: Invalid role from configuration: worker. Valid values are: monolith, "
         "serverless, "
         "maintenance"},
        {"readers before sections",
         "insightsServer: {port: 1}\nlogging: x\n",
         {},
         "InvalidArgumentError: Invalid logging from configuration: x. Valid values are: normal, verbose"},
    });
}

// These two flags accept a YAML boolean as well as the quoted texts "true" and "false", unlike the
// flags inside the sections, which refuse quoted text.
TEST(QuorvaneConfigTopLevel, MigrationFlags) {
    struct Case {
        std::string yaml;
        Environment env;
        bool applyMigrations;
        bool applyRepairMigration;
    };
    // Unquoted True is read as a YAML boolean and passes, while the same spelling in a variable
    // would be plain text and isn't accepted. The fourth row shows a variable turning on what the
    // file turned off.
    const Case cases[] = {
        {"", {}, false, false},
        {"applyMigrations: true\napplyRepairMigration: True\n", {}, true, true},
        {"applyMigrations: 'true'\napplyRepairMigration: \"false\"\n", {}, true, false},
        {"applyMigrations: false\n", {{"QUORVANE_APPLY_MIGRATIONS", "true"}}, true, false},
        {"", {{"QUORVANE_APPLY_REPAIR_MIGRATION", "true"}}, false, true},
    };
    for (const auto& c : cases) {
        const QuorvaneConfig config = loadYaml(c.yaml, c.env);
        EXPECT_EQ(config.applyMigrations, c.applyMigrations) << c.yaml;
        EXPECT_EQ(config.applyRepairMigration, c.applyRepairMigration) << c.yaml;
    }
    // The parser leaves an unquoted yes as text, so it is refused and not taken for true. A 1
    // isn't converted either, from the file or from a variable.
    expectErrors({
        {"file text",
         "applyMigrations: yes\n",
         {},
         "InvalidArgumentError: Invalid applyMigrations from configuration: yes. Valid values are: true, "
         "false"},
        {"file number",
         "applyRepairMigration: 1\n",
         {},
         "InvalidArgumentError: Invalid applyRepairMigration from configuration: 1. Valid values are: true, "
         "false"},
        {"variable",
         "",
         {{"QUORVANE_APPLY_MIGRATIONS", "TRUE"}},
         "InvalidArgumentError: Invalid QUORVANE_APPLY_MIGRATIONS from environment variable: TRUE. Valid "
         "values "
         "are: true, false"},
        {"repair variable",
         "",
         {{"QUORVANE_APPLY_REPAIR_MIGRATION", "1"}},
         "InvalidArgumentError: Invalid QUORVANE_APPLY_REPAIR_MIGRATION from environment variable: 1. Valid "
         "values are: true, false"},
    });
}

// These two settings tolerate text that can't be parsed and use the default instead, which sets
// them apart from the ports and the role.
TEST(QuorvaneConfigTopLevel, MaxRequestSizeAndFutureCallExecution) {
    struct Case {
        std::string yaml;
        Environment env;
        std::int64_t maxRequestSize;
        bool executionEnabled;
    };
    // In the last row the file gives 2048 and false, but the variables "lots" and "no" can't be
    // parsed. The result is 524288 and true: a set variable hides the file's value even when it is
    // unusable, so the fallback is the default.
    const Case cases[] = {
        {"maxRequestSize: 2048\nfutureCallExecutionEnabled: false\n", {}, 2048, false},
        {"maxRequestSize: '4096'\nfutureCallExecutionEnabled: 'false'\n", {}, 4096, false},
        {"maxRequestSize: big\nfutureCallExecutionEnabled: maybe\n", {}, 524288, true},
        {"maxRequestSize: 2048\n",
         {{"QUORVANE_MAX_REQUEST_SIZE", "1000"}, {"QUORVANE_FUTURE_CALL_EXECUTION_ENABLED", "false"}},
         1000,
         false},
        {"maxRequestSize: 2048\nfutureCallExecutionEnabled: false\n",
         {{"QUORVANE_MAX_REQUEST_SIZE", "lots"}, {"QUORVANE_FUTURE_CALL_EXECUTION_ENABLED", "no"}},
         524288,
         true},
    };
    for (const auto& c : cases) {
        const QuorvaneConfig config = loadYaml(c.yaml, c.env);
        EXPECT_EQ(config.maxRequestSize, c.maxRequestSize) << c.yaml;
        EXPECT_EQ(config.futureCallExecutionEnabled, c.executionEnabled) << c.yaml;
    }
    // Checks the ending because the execution flag is the last line of the text; printing it
    // together with the interval line also pins the order of the two.
    const std::string text = loadYaml("futureCallExecutionEnabled: false\n").toString();
    EXPECT_TRUE(text.ends_with("future call scan interval: 5000ms\nfuture call execution enabled: false\n"))
        << text;
    // The tolerance covers text alone. A boolean, a fraction or a list is a TypeError, so 1.5 is
    // neither rounded nor replaced by the default.
    expectErrors({
        {"size is a boolean",
         "maxRequestSize: true\n",
         {},
         "TypeError: Invalid type for maxRequestSize: expected int, got bool."},
        {"size is fractional",
         "maxRequestSize: 1.5\n",
         {},
         "TypeError: Invalid type for maxRequestSize: expected int, got double."},
        {"execution flag is a list",
         "futureCallExecutionEnabled: [true]\n",
         {},
         "TypeError: Invalid type for futureCallExecutionEnabled: expected bool, got List."},
    });
}

// A secret written in the YAML is ignored without an error, which keeps the value out of effect
// when it is put in the wrong place.
TEST(QuorvaneConfigTopLevel, ServiceSecretComesFromThePasswordsOnly) {
    EXPECT_FALSE(loadYaml("serviceSecret: in-the-file\n").serviceSecret);
    EXPECT_EQ(loadYaml("", {}, {{"serviceSecret", "s3cret"}}).serviceSecret, "s3cret");
}

// Two files with different content show that the run mode picks the file and that nothing from the
// other one leaks in.
TEST(QuorvaneConfigFromDisk, LoadsTheRunModesFileFromTheProjectDirectory) {
    test::TempDir project("quorvane-config");
    project.write("config/development.yaml",
                  "apiServer: {port: 1, publicHost: dev, publicPort: 1, publicScheme: http}\n");
    project.write("config/production.yaml", kInsights);
    EXPECT_EQ(QuorvaneConfig::load("development", {}, project.path(), {}).apiServer.publicHost, "dev");
    // The port in the file is 8081, so 443 proves that variables are applied to a file read from
    // disk just as to text passed in directly.
    const QuorvaneConfig production = QuorvaneConfig::load("production", {}, project.path(),
                                                           {{"QUORVANE_INSIGHTS_SERVER_PUBLIC_PORT", "443"}});
    ASSERT_TRUE(production.insightsServer);
    EXPECT_EQ(production.insightsServer->publicPort, 443);
    // The production file has no apiServer section, so the host is the default and not the "dev"
    // of the development file.
    EXPECT_EQ(production.apiServer.publicHost, "localhost");
}

// Leaving out the directory argument makes the lookup relative to the current directory, so the
// test has to change that for the whole process for a moment.
TEST(QuorvaneConfigFromDisk, TheDirectoryFreeFormsUseTheCurrentDirectory) {
    test::TempDir project("quorvane-config");
    project.write("config/staging.yaml", kInsights);
    // The results are declared outside the block so that they outlive the guard, and the checks
    // run after its scope has ended.
    bool available = false;
    std::optional<QuorvaneConfig> config;
    std::string error;
    {
        const test::WorkingDirectoryGuard inProject(project.path());
        available = QuorvaneConfig::isConfigAvailable("staging");
        // The assignment happens inside the lambda. If the load throws, config stays empty and the
        // reason is kept in error.
        error = errorOf([&] { config = QuorvaneConfig::load("staging", {}); });
    }
    EXPECT_TRUE(available);
    // This must come before config is dereferenced: with "no error" the assignment has taken
    // place, so the optional holds a value.
    ASSERT_EQ(error, "no error");
    ASSERT_TRUE(config->insightsServer);
    EXPECT_EQ(config->insightsServer->publicHost, "insights.example.com");
}

// Enters below the YAML parser with a ready-made value. There is no file to name, so the message
// speaks of "the configuration" where load gives a path.
TEST(QuorvaneConfigFromMap, RejectsADocumentThatIsNotAMapping) {
    EXPECT_EQ(errorOf([] { QuorvaneConfig::loadFromMap("development", "", {}, YamlValue::string("x"), {}); }),
              "TypeError: Invalid type for the configuration: expected Map, got String.");
    // An empty mapping is valid and gives the defaults. The second argument, "server-1", leaves no
    // trace in the text.
    EXPECT_EQ(QuorvaneConfig::loadFromMap("development", "server-1", {}, YamlValue::map(), {}).toString(),
              kDefaultsText);
}

} // namespace
} // namespace quorvane::shared
