/*
 * Runs the protocol, health, call and projects commands in-process through runTool and checks exit
 * status, output and error text. The connection tests start a local HTTP server that gives every
 * request one canned answer, then write a project configuration holding its port, so --project
 * leads the tool to it. The server has to start first, because its port is needed for the
 * configuration. Where the sent request matters, the test reads it back from the server's
 * recordings. The projects tests need no server; their runs share one preferences file in a
 * temporary folder, named by an environment variable.
 */
#include "../support/temp_dir.h"
#include "../support/working_directory.h"
#include "app/business/project.h"
#include "cli/cli.h"
#include "run_tool.h"
#include "preferences/preference_store.h"
#include "http_test_server.h"

#include "serialization/encode.h"
#include "serialization/value_kinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quorvane::cli {
namespace {

using serialization::DateTime;

// Gives each test its own project directory. Nothing is configured until the test calls
// writeProject, so a test can start its server first.
class ConnectionCommands : public ::testing::Test {
protected:
    // A project whose insights service is the test server.
    void writeProject(int port) {
        // The same number goes into port and publicPort, so the tool reaches the test server
        // whichever of the two it uses.
        const std::string p = std::to_string(port);
        project.write("config/development.yaml",
                      "apiServer:\n  port: 8080\n  publicHost: localhost\n  publicPort: 8080\n  publicScheme: http\n"
                      "insightsServer:\n  port: " + p + "\n  publicHost: 127.0.0.1\n  publicPort: " + p +
                          "\n  publicScheme: http\n");
        // This secret belongs to the development section, and the call test expects it back as the
        // password in the Authorization header.
        project.write("config/passwords.yaml", "development:\n  serviceSecret: abc\n");
    }

    test::TempDir project{"shop_server"};
    // Members are destroyed in reverse order, so this guard goes before the project directory
    // does.
    test::WorkingDirectoryGuard m_cwd;
};

TEST_F(ConnectionCommands, ProtocolListsEndpointsAndMethods) {
    // The YAML passes through encode, so the body is one serialized string with YAML inside it,
    // not bare YAML.
    quorvane::testing::HttpTestServer server([](const quorvane::testing::RecordedRequest&) {
        return quorvane::testing::CannedResponse{
            200, serialization::encode(std::string("insights:\n  - getSessionLog:\n  - clearAllLogs:\nempty:\n"))};
    });
    writeProject(server.port());
    const auto r = runTool({"protocol", "--project", project.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // An endpoint without methods still gets its line, ending right after the colon with no
    // trailing space.
    EXPECT_EQ(r.out, "insights: getSessionLog, clearAllLogs\nempty:\n");
}

TEST_F(ConnectionCommands, FailuresExitWithOneAndTheExceptionText) {
    quorvane::testing::HttpTestServer server(
        [](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{403, ""}; });
    writeProject(server.port());
    // Both commands must report a refused request in the same way: the exception's text alone on
    // the error stream, and status 1.
    for (const char* command : {"protocol", "health"}) {
        const auto r = runTool({command, "--project", project.path().string()});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "QuorvaneClientException: Forbidden, statusCode = 403\n") << command;
    }
    // Overwrites the configuration with one that has no insightsServer section. The error is then
    // a plain sentence without an exception class name, and the 403 of the running server plays no
    // part.
    project.write("config/development.yaml", "apiServer:\n  port: 8080\n  publicHost: h\n  publicPort: 8080\n  publicScheme: http\n");
    const auto missing = runTool({"health", "--project", project.path().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Project is missing insights server config\n");
}

TEST_F(ConnectionCommands, HealthAggregatesLikeTheApplication) {
    // Records stamped relative to now so that the last-hour range holds them.
    const DateTime now = DateTime::now().toUtc();
    // Start of the last complete minute: the integer division drops the seconds, then one more
    // minute is taken off. With 150,000,000 microseconds, 150/60 gives 2, so 120,000,000 -
    // 60,000,000 = 60,000,000.
    const DateTime minute = DateTime::fromMicrosecondsSinceEpoch(
        now.microsecondsSinceEpoch() / 60'000'000 * 60'000'000 - 60'000'000, true);
    // One minute before t1, so the two CPU readings fall into neighbouring slots and the later one
    // must win as the latest check.
    const std::string t0 = (minute - serialization::Duration::fromSeconds(60)).toIso8601String();
    const std::string t1 = minute.toIso8601String();
    const std::string body =
        R"({"metrics":[{"name":"quorvane_cpu","serverId":"0","timestamp":")" + t0 +
        R"(","isHealthy":true,"value":0.25,"granularity":1},{"name":"quorvane_cpu","serverId":"0","timestamp":")" + t1 +
        R"(","isHealthy":false,"value":0.5,"granularity":1}],"connectionInfos":[{"serverId":"0","timestamp":")" + t1 +
        R"(","active":2,"closing":0,"idle":1,"granularity":1}]})";
    // The handler captures body by reference, which works because body is declared before the
    // server and so outlives it.
    quorvane::testing::HttpTestServer server(
        [&](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{200, body}; });
    writeProject(server.port());
    const auto r = runTool({"health", "--project", project.path().string(), "--range", "hour"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Last hour: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("60 slots of 1 minute"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Server 0: active"), std::string::npos) << r.out;
    // The value of the t1 reading; 0.25 here would mean that the older reading was picked.
    EXPECT_NE(r.out.find("    CPU usage: 0.5 (unhealthy)\n"), std::string::npos) << r.out;
    // These two figures match the number of records sent, not their values: one connection record,
    // although its active count is 2, and two CPU readings.
    EXPECT_NE(r.out.find("    Connections: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    CPU usage: 2\n"), std::string::npos) << r.out;
    const auto requests = server.requests();
    // Stops the test on a wrong count, since the next line indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find(R"("method":"getHealthData")"), std::string::npos);
}

TEST_F(ConnectionCommands, CallByProjectUsesTheProjectsAddressAndSecret) {
    quorvane::testing::HttpTestServer server(
        [](const quorvane::testing::RecordedRequest&) { return quorvane::testing::CannedResponse{200, "\"text\""}; });
    writeProject(server.port());
    // The value after path= is JSON text, so its quotes make it a string; it arrives in the body
    // as "path":"a.txt", ahead of the method name.
    const auto r = runTool({"call", "--project", project.path().string(), "fetchFile", "--arg", "path=\"a.txt\""});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"text\"\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"path":"a.txt","method":"fetchFile"})");
    EXPECT_EQ(requests[0].header("authorization"), "Basic R1VJOmFiYw=="); // GUI:abc

    // Usage that must fail: --project together with --url, --project together with --secret-env,
    // and a call without a method name.
    EXPECT_EQ(runTool({"call", "--project", project.path().string(), "--url", "http://x/", "clearAllLogs"}).status, 1);
    EXPECT_EQ(runTool({"call", "--project", project.path().string(), "--secret-env", "X", "clearAllLogs"}).status, 1);
    EXPECT_EQ(runTool({"call", "--project", project.path().string()}).status, 1);
}

// Adds preferences of the test's own, so that adding and removing projects does not touch the
// user's real list.
class ProjectsCommand : public ConnectionCommands {
protected:
    // The variable must be set before the first runTool call of the test, as the command finds its
    // preferences through it.
    void SetUp() override {
        ConnectionCommands::SetUp();
        qputenv("QUORVANE_PREFERENCES_FILE", QByteArray::fromStdString((prefsDir.path() / "prefs.ini").string()));
    }
    // Undoes SetUp in reverse, so that later tests in this process don't inherit a path into a
    // deleted folder.
    void TearDown() override {
        qunsetenv("QUORVANE_PREFERENCES_FILE");
        ConnectionCommands::TearDown();
    }
    // A server directory named NAME_server below the temporary folder.
    std::string writeServer(const std::string& name) {
        // These three files are enough for projects add to accept the directory; the shop folder
        // below, with just a pubspec.yaml, is refused.
        const std::string dir = name + "_server/";
        prefsDir.write(dir + "pubspec.yaml", "name: " + name + "\n");
        prefsDir.write(dir + "config/generator.yaml", "type: server\n");
        prefsDir.write(dir + "config/development.yaml", "{}\n");
        return (prefsDir.path() / (name + "_server")).string();
    }
    // Holds both the preferences file and the server directories that the tests register.
    test::TempDir prefsDir{"prefs"};
};

TEST_F(ProjectsCommand, AddSelectListAndRemove) {
    const std::string beta = writeServer("beta"), alpha = writeServer("alpha");
    prefsDir.write("shop/pubspec.yaml", "name: shop\n");
    const std::string notAProject = (prefsDir.path() / "shop").string();
    // An empty list prints nothing at all, and the bare command is valid without a subcommand.
    EXPECT_EQ(runTool({"projects"}).out, "");
    EXPECT_EQ(runTool({"projects", "add", beta}).status, 0);
    const auto added = runTool({"projects", "add", alpha, "--select"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The star marks the selected project. alpha comes first although it was added second.
    EXPECT_EQ(added.out, "* alpha  " + alpha + "  (development)\n  beta  " + beta +
                             "  (development)\n");
    // Adding again replaces instead of listing twice.
    EXPECT_EQ(runTool({"projects", "add", alpha}).out, added.out);
    // The repeated add had no --select, yet alpha keeps its star.
    EXPECT_EQ(runTool({"projects", "list"}).out, added.out);

    const auto bad = runTool({"projects", "add", notAProject});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Not a project directory"), std::string::npos);

    EXPECT_EQ(runTool({"projects", "remove", beta}).status, 0);
    // Removing a project that is no longer listed is an error, not a silent success.
    EXPECT_EQ(runTool({"projects", "remove", beta}).status, 1);
    EXPECT_EQ(runTool({"projects", "list"}).out, "* alpha  " + alpha + "  (development)\n");
    // remove needs a directory, and --select does not go with list.
    EXPECT_EQ(runTool({"projects", "remove"}).status, 1);
    EXPECT_EQ(runTool({"projects", "list", "--select"}).status, 1);
}

} // namespace
} // namespace quorvane::cli
