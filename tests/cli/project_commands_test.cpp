/*
 * Checks the config and passwords commands against a small project written to a temporary
 * directory, without starting a server. The fixture writes one configuration file for each of
 * three run modes and a shared password file, and a test picks a mode, changes a file or sets an
 * environment variable before running the tool. Because the tool runs in this process, it sees
 * those variables directly. The development files load successfully, while the staging and
 * production ones each lead to a different loader error.
 */
#include "../support/temp_dir.h"
#include "cli/cli.h"
#include "run_tool.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

// Sets a process environment variable for the lifetime of the object.
class ScopedVariable {
public:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does. An
    // existing value is overwritten, and the destructor removes the variable instead of restoring
    // it.
    ScopedVariable(const char* name, const char* value) : m_name(name) { ::setenv(name, value, 1); }
    ~ScopedVariable() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

class ProjectCommands : public ::testing::Test {
protected:
    test::TempDir project{"shop_server"};

    // Runs before each test on a new directory, so a test may overwrite these files without
    // affecting the others.
    void SetUp() override {
        project.write("config/development.yaml", "apiServer:\n"
                                                 "  port: 8080\n"
                                                 "  publicHost: localhost\n"
                                                 "  publicPort: 8080\n"
                                                 "  publicScheme: http\n"
                                                 "insightsServer:\n"
                                                 "  port: 8081\n"
                                                 "  publicHost: localhost\n"
                                                 "  publicPort: 8081\n"
                                                 "  publicScheme: http\n"
                                                 "database:\n"
                                                 "  host: localhost\n"
                                                 "  port: 8090\n"
                                                 "  name: shop\n"
                                                 "  user: postgres\n"
                                                 "redis:\n"
                                                 "  host: localhost\n"
                                                 "  port: 8091\n");
        // The password file has no staging section and its shared part has no database entry, so
        // this database is left without a password.
        project.write("config/staging.yaml",
                      "database:\n  host: db\n  port: 5432\n  name: shop\n  user: app\n");
        project.write("config/production.yaml", "role: worker\n");
        // Each value contains "secret" in lower case, so one search of the output finds a leak of
        // any of them. The name serviceSecret does not match that search, because its S is a
        // capital.
        project.write("config/passwords.yaml", "shared:\n"
                                               "  mailKey: mail-secret-1\n"
                                               "development:\n"
                                               "  database: db-secret-2\n"
                                               "  redis: redis-secret-3\n"
                                               "  serviceSecret: service-secret-4\n");
    }

    std::string dir() const { return project.path().string(); }
};

// No run mode is given, so development is used. Settings absent from the file, such as the SSL
// flags and the future call limits, show their defaults. The mask is eight stars for both
// passwords, although one has 11 characters and the other 14, so it does not reveal the length.
TEST_F(ProjectCommands, ConfigPrintsTheLoadedConfigurationWithPasswordsMasked) {
    const ToolRun r = runTool({"config", "--project", dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "api port: 8080\n"
                     "api public host: localhost\n"
                     "api public port: 8080\n"
                     "api public scheme: http\n"
                     "insights port: 8081\n"
                     "insights public host: localhost\n"
                     "insights public port: 8081\n"
                     "insights public scheme: http\n"
                     "database host: localhost\n"
                     "database port: 8090\n"
                     "database name: shop\n"
                     "database user: postgres\n"
                     "database require SSL: false\n"
                     "database unix socket: false\n"
                     "database pass: ********\n"
                     "redis host: localhost\n"
                     "redis port: 8091\n"
                     "redis pass: ********\n"
                     "redis require SSL: false\n"
                     "session persistent log enabled: true\n"
                     "session console log enabled: true\n"
                     "future call concurrency limit: 1\n"
                     "future call scan interval: 5000ms\n"
                     "future call execution enabled: true\n");
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
}

TEST_F(ProjectCommands, ConfigReportsTheLoaderErrorWithStatusOne) {
    // The two runs also cover both ways to give an option its value, as the next word here and
    // after an equals sign below.
    const ToolRun staging = runTool({"config", "--project", dir(), "--run-mode", "staging"});
    EXPECT_EQ(staging.status, 1);
    EXPECT_EQ(staging.out, "");
    EXPECT_EQ(staging.err, "Missing database password.\n");

    const ToolRun production = runTool({"config", "--project", dir(), "--run-mode=production"});
    EXPECT_EQ(production.status, 1);
    EXPECT_EQ(
        production.err,
        "Invalid role from configuration: worker. Valid values are: monolith, serverless, maintenance\n");
}

TEST_F(ProjectCommands, ConfigAppliesTheProcessEnvironment) {
    // The file holds the valid port 8081, so this error shows that the variable takes precedence
    // over the file.
    ScopedVariable port("QUORVANE_INSIGHTS_SERVER_PUBLIC_PORT", "not-a-port");
    const ToolRun r = runTool({"config", "--project", dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Invalid value (not-a-port) for QUORVANE_INSIGHTS_SERVER_PUBLIC_PORT.\n");
}

TEST_F(ProjectCommands, PasswordsPrintsSortedNamesButNeverValues) {
    // The part after the prefix becomes the password's name with its case kept. The variable stays
    // set for both runs below, so apiKey appears in staging too.
    ScopedVariable extra("QUORVANE_PASSWORD_apiKey", "env-secret-5");
    const ToolRun r = runTool({"passwords", "--project", dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "apiKey\ndatabase\nmailKey\nredis\nserviceSecret\n");
    EXPECT_EQ(r.out.find("secret"), std::string::npos);

    // Staging gets the shared entry and the one from the environment, but not the three that
    // belong to development.
    const ToolRun staging = runTool({"passwords", "--project", dir(), "--run-mode", "staging"});
    EXPECT_EQ(staging.out, "apiKey\nmailKey\n");
}

TEST_F(ProjectCommands, PasswordsReportsInvalidEntries) {
    // YAML reads the unquoted 1234 as a number, not as text, which makes the entry invalid. Both
    // commands load the passwords, so both stop with the same message.
    project.write("config/passwords.yaml", "shared:\n  database: 1234\n");
    const ToolRun r = runTool({"passwords", "--project", dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Invalid password entries in shared: database\n");
    EXPECT_EQ(runTool({"config", "--project", dir()}).err, "Invalid password entries in shared: database\n");
}

TEST_F(ProjectCommands, BadUsageFailsWithStatusOne) {
    struct Case {
        std::vector<std::string> words;
        // Only a part of the error is compared, so a case states the reason and leaves out the
        // text around it.
        std::string errorPart;
    };
    const Case cases[] = {
        {{"config"}, "missing required option --project"},
        {{"passwords", "--run-mode", "staging"}, "missing required option --project"},
        {{"config", "--project", dir(), "extra"}, "unexpected argument 'extra'"},
        {{"config", "--project", dir() + "/missing"}, "Project directory not found: " + dir() + "/missing"},
        {{"passwords", "--project", dir(), "--run-mode", ""}, "the run mode must not be empty"},
        {{"config", "--project", dir(), "--run-mode", "../x"}, "Invalid run mode: \"../x\""},
    };
    for (const auto& c : cases) {
        const ToolRun r = runTool(c.words);
        EXPECT_EQ(r.status, 1) << c.errorPart;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace quorvane::cli
