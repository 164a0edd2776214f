/*
 * Runs the problems and endpoints commands in this process against a development server filled
 * with known sessions. The fixture creates a demo project, starts its server, builds four sessions
 * in m_sessions and then hands them to the server's store. The commands get the project directory
 * as an argument, and the tests compare the returned status, output and error text with literals.
 * The expected tables follow from the seeded times, durations and messages, so changing one
 * session can change several expectations.
 */
#include "../support/demo_server.h"
#include "../support/session_records.h"
#include "../support/temp_dir.h"
#include "../support/working_directory.h"
#include "run_tool.h"

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::cli {
namespace {

using namespace service_client;

// The development server of a demo project, in-process, with four recorded sessions:
//   1 orders.place  failed in the project's cart.dart: "Order 1001 has shipped"
//   2 orders.place  the same failure for another order, with a failed query
//   3 users.get     the same message thrown in the project's users.dart, 2 seconds
//   4 users.get     no failure, no duration
class ProblemsCommand : public ::testing::Test {
protected:
    // The order matters: the server starts on an existing project, and its store can be filled
    // only once it exists. Sessions are stored in the order they were added, which gives them the
    // IDs 1 to 4; the JSON test relies on 1 and 2 being the cart failures.
    void SetUp() override {
        m_demo = dev_server::createDemoProject(m_dir.path());
        m_server = test::startDemoServer(m_demo, m_dir.path());
        const std::string cart = "#0      Cart.check (package:demo_server/src/cart.dart:10:3)\n"
                                 "#1      Zone.run (dart:async/zone.dart:1:1)\n";
        // The top frame belongs to the runtime, so the failure is placed at the project frame
        // below it, users.dart:22. That place keeps it apart from the cart failures, although all
        // three messages reduce to "Order ? has shipped".
        const std::string users = "#0      List.first (dart:core/list.dart:3:3)\n"
                                  "#1      Users.get (package:demo_server/src/users.dart:22:5)\n";
        add("orders", "place", "2026-03-05T07:00:00Z", 0.5, "StateError: Order 1001 has shipped", cart);
        SessionLogInfo& second =
            add("orders", "place", "2026-03-05T07:01:00Z", 0.7, "StateError: Order 2002 has shipped", cart);
        // Session 2 now carries two failures, its own error and this query's, and they land in two
        // groups. The endpoints table still counts the session as one failed call.
        QueryLogEntry q;
        q.serverId = "default";
        q.query = "SELECT 1";
        q.error = "ERROR: deadlock detected";
        second.queries = {q};
        add("users", "get", "2026-03-05T07:02:00Z", 2.0, "StateError: Order 3 has shipped", users);
        // Without a duration this session counts as a call of users.get but adds nothing to its
        // median, 95th or slowest value.
        add("users", "get", "2026-03-05T07:03:00Z", std::nullopt, std::nullopt, std::nullopt);
        // Storing waits until the list is complete, because the query is attached to session 2
        // after add() has returned.
        for (auto& s : m_sessions)
            m_server->store().addSession(s);
    }

    void TearDown() override { m_server->stop(); }

    // Appends a session and returns the stored element so the caller can add to it. The reference
    // is good only until the next call, since push_back may move the elements; SetUp finishes with
    // session 2 before adding session 3.
    SessionLogInfo& add(const char* endpoint, const char* method, const char* time, std::optional<double> duration,
                        std::optional<std::string> error, std::optional<std::string> trace) {
        SessionLogInfo info = test::recordedSession(endpoint, method, time);
        info.sessionLogEntry.duration = duration;
        info.sessionLogEntry.error = std::move(error);
        info.sessionLogEntry.stackTrace = std::move(trace);
        m_sessions.push_back(std::move(info));
        return m_sessions.back();
    }

    ToolRun tool(const char* command, std::vector<std::string> words) {
        words.insert(words.begin(), {command, "--project", m_demo.directory.string()});
        return runTool(words);
    }

    // Members are destroyed in reverse order, so the server goes first and the directory it works
    // in goes last. Keep m_dir at the top.
    test::TempDir m_dir{"problems-command"};
    test::WorkingDirectoryGuard m_cwd;
    dev_server::DemoProject m_demo;
    std::unique_ptr<dev_server::DevServer> m_server;
    std::vector<SessionLogInfo> m_sessions;
};

// The last column divides the window into 24 cells. The window here is 180 seconds, so a failure
// after 120 seconds falls in cell 120 / 180 * 24 = 16, counted from 0, and one after 60 seconds in
// cell 8. The query error has no stack trace, so its place stays blank.
TEST_F(ProblemsCommand, PrintsTheGroupsNewestFirst) {
    const ToolRun r = tool("problems", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "4 sessions from 2026-03-05T07:00:00.000Z to 2026-03-05T07:03:00.000Z\n"
              "Type        Message              Where                                  Occurrences  Sessions  "
              "Endpoints     First seen                Last seen                 Over the window\n"
              "StateError  Order ? has shipped  package:demo_server/src/users.dart:22  1            1         "
              "users.get     2026-03-05T07:02:00.000Z  2026-03-05T07:02:00.000Z  ................\u2588.......\n"
              "StateError  Order ? has shipped  package:demo_server/src/cart.dart:10   2            2         "
              "orders.place  2026-03-05T07:00:00.000Z  2026-03-05T07:01:00.000Z  \u2588.......\u2588...............\n"
              "ERROR       deadlock detected                                           1            1         "
              "orders.place  2026-03-05T07:01:00.000Z  2026-03-05T07:01:00.000Z  ........\u2588...............\n");
}

TEST_F(ProblemsCommand, JsonHasTheGroupsAndTheirSessions) {
    const ToolRun r = tool("problems", {"--json", "--window", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(r.out.rfind("{\"window\":{\"sessions\":4,\"from\":\"2026-03-05T07:00:00.000Z\",", 0), 0u) << r.out;
    // The package path is mapped to a file under lib/, and "where" keeps the line but drops the
    // column.
    EXPECT_NE(r.out.find("\"where\":\"package:demo_server/src/cart.dart:10\",\"projectFrame\":true,"
                         "\"file\":\"lib/src/cart.dart\",\"occurrences\":2,\"sessions\":2,\"sessionIds\":[1,2],"),
              std::string::npos)
        << r.out;
    // The group's message has its numbers masked, but "newest" keeps the full text of the latest
    // occurrence, here session 2's.
    EXPECT_NE(r.out.find("\"newest\":{\"kind\":\"session\",\"error\":\"StateError: Order 2002 has shipped\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"newest\":{\"kind\":\"query\",\"error\":\"ERROR: deadlock detected\"}"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

// The orders row shows the interpolation: between 0.5 and 0.7 the median is 0.6 and the 95th
// percentile is 0.5 + 0.95 * 0.2 = 0.69. One query over two calls gives 0.5 per call.
TEST_F(ProblemsCommand, EndpointsTable) {
    const ToolRun r = tool("endpoints", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "4 sessions from 2026-03-05T07:00:00.000Z to 2026-03-05T07:03:00.000Z\n"
              "Endpoint  Method  Calls  Failures  Failed %  Median  95th   Slowest  Queries/call  Repeated queries  Slow\n"
              "orders    place   2      2         100.0     0.600   0.690  0.700    0.5           0                 0\n"
              "users     get     2      1         50.0      2.000   2.000  2.000    0.0           0                 0\n");
    const ToolRun json = tool("endpoints", {"--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"endpoint\":\"users\",\"method\":\"get\",\"calls\":2,\"failures\":1,"
                            "\"failurePercent\":50.0,\"median\":2.0,\"p95\":2.0,\"slowest\":2.0,"),
              std::string::npos)
        << json.out;
}

TEST_F(ProblemsCommand, ClearErrors) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {"problems", {"--window", "50"},
         "quorvane-insights problems: --window must be 100, 1000 or 5000, not '50'\n"
         "Run 'quorvane-insights problems --help' for usage.\n"},
        {"endpoints", {"--window", "ten"},
         "quorvane-insights endpoints: --window must be 100, 1000 or 5000, not 'ten'\n"
         "Run 'quorvane-insights endpoints --help' for usage.\n"},
        {"problems", {"extra"},
         "quorvane-insights problems: unexpected argument 'extra'\n"
         "Run 'quorvane-insights problems --help' for usage.\n"},
        {"endpoints", {"--slow"},
         "quorvane-insights endpoints: unknown option --slow\nRun 'quorvane-insights endpoints --help' for usage.\n"},
    };
    // The server is still running here, so these failures come from the arguments alone.
    for (const auto& c : cases) {
        const ToolRun r = tool(c.command, c.words);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(r.out, "") << c.command;
    }
    // A project whose server is gone fails with the client's message.
    m_server->stop();
    const ToolRun gone = tool("problems", {});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err, "");
    // Help needs neither a project nor a running server.
    EXPECT_EQ(runTool({"problems", "--help"}).status, 0);
    EXPECT_NE(runTool({"endpoints", "--help"}).out.find("--window N"), std::string::npos);
}

} // namespace
} // namespace quorvane::cli
