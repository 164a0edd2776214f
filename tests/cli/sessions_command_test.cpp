/*
 * Checks the sessions command, in its listing, show and compare forms, against a development
 * server running in this process. The fixture stores three sessions with different states, and the
 * helpers put the project directory in front of a test's words before running the tool. Text
 * output is compared with literals, while JSON output is either decoded through the client's
 * protocol or searched for fragments. The IDs in the expectations follow from the order in which
 * sessions are stored, so a new session belongs after the existing ones.
 */
#include "../support/temp_dir.h"
#include "../support/demo_server.h"
#include "../support/session_records.h"
#include "../support/working_directory.h"
#include "run_tool.h"

#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"
#include "service_client/protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace quorvane::cli {
namespace {

using namespace service_client;
using serialization::DateTime;

// The development server of a demo project, in-process, with three recorded sessions:
//   1 orders.place  failed, a log entry and four queries of which three share a shape
//   2 users.get     slow
//   3 orders.list   open
class SessionsCommand : public ::testing::Test {
protected:
    // Each session is completed before it is stored, and the order of the addSession calls decides
    // the IDs. Session 1 is the oldest, so the listing, which is newest first, shows it last.
    void SetUp() override {
        m_demo = dev_server::createDemoProject(m_dir.path());
        m_server = test::startDemoServer(m_demo, m_dir.path());

        SessionLogInfo placed = test::recordedSession("orders", "place", "2026-03-05T07:00:00Z");
        placed.sessionLogEntry.duration = 0.5;
        // Matches the four queries added below. The listing prints it in the Queries column.
        placed.sessionLogEntry.numQueries = 4;
        placed.sessionLogEntry.error = "StateError: cart is empty";
        placed.sessionLogEntry.stackTrace = "#0      Cart.check (package:demo_server/src/cart.dart:10:3)";
        LogEntry log;
        log.serverId = "default";
        log.time = DateTime::parse("2026-03-05T07:00:00.100Z");
        log.logLevel = LogLevel::warning;
        log.message = "Cart checked";
        placed.logs = {log};
        // Query shapes ignore literal values, letter case and spacing, so the first, second and
        // fourth statements all become "SELECT * FROM item WHERE id = ?". The cart query is a
        // shape of its own and occurs once, so it is not reported as repeated.
        for (const char* sql : {"SELECT * FROM item WHERE id = 1", "SELECT * FROM item WHERE id = 2",
                                "SELECT * FROM cart WHERE id = 9", "select * from item where id=3"}) {
            QueryLogEntry q;
            q.serverId = "default";
            q.query = sql;
            q.duration = 0.002;
            // The size before the push is the query's position, so the orders run from 0 to 3.
            q.order = static_cast<std::int64_t>(placed.queries.size());
            placed.queries.push_back(q);
        }
        m_server->store().addSession(placed);

        SessionLogInfo slow = test::recordedSession("users", "get", "2026-03-05T07:01:00Z");
        slow.sessionLogEntry.duration = 12;
        slow.sessionLogEntry.slow = true;
        m_server->store().addSession(slow);

        SessionLogInfo open = test::recordedSession("orders", "list", "2026-03-05T07:02:00Z");
        open.sessionLogEntry.isOpen = true;
        m_server->store().addSession(open);
    }

    void TearDown() override {
        m_server->stop();
    }

    // The project option comes before the test's words, so "show" and "compare" are read correctly
    // after an option as well.
    ToolRun sessions(std::vector<std::string> words) {
        words.insert(words.begin(), {"sessions", "--project", m_demo.directory.string()});
        return runTool(words);
    }

    // The ids of a --json answer, in order.
    std::vector<std::int64_t> ids(std::vector<std::string> words) {
        words.push_back("--json");
        const ToolRun r = sessions(words);
        // An ASSERT macro cannot be used in a function that returns a value, so the failure is
        // recorded here and the check below skips decoding output that is not a valid answer.
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::int64_t> out;
        if (r.status == 0)
            for (const auto& info : Protocol::instance().decode<SessionLogResult>(r.out).sessionLog)
                out.push_back(info.sessionLogEntry.id.value_or(-1));
        return out;
    }

    // Destruction runs from the bottom up: the server is gone before the directory is, so m_dir
    // has to stay first.
    test::TempDir m_dir{"sessions-command"};
    test::WorkingDirectoryGuard m_cwd;
    dev_server::DemoProject m_demo;
    std::unique_ptr<dev_server::DevServer> m_server;
};

// The open session has no duration or query count yet, so both cells are blank. Durations are
// printed in seconds with two decimals.
TEST_F(SessionsCommand, PrintsTheLatestSessionsAsATable) {
    const ToolRun r = sessions({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Status  ID  Endpoint  Method  Duration  Queries  Time                      Server\n"
              "open    3   orders    list                       2026-03-05T07:02:00.000Z  default\n"
              "slow    2   users     get     12.00              2026-03-05T07:01:00.000Z  default\n"
              "error   1   orders    place   0.50      4        2026-03-05T07:00:00.000Z  default\n");
}

TEST_F(SessionsCommand, FiltersLikeThePage) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        {{}, {3, 2, 1}},
        {{"--endpoint", "orders"}, {3, 1}},
        {{"--endpoint", "orders", "--method", "place"}, {1}},
        {{"--error"}, {1}},
        {{"--slow"}, {2}},
        // "Open" overrides the other two flags.
        {{"--open", "--slow", "--error"}, {3}},
        // Search: the error, a log message and a query, ignoring case; then no match.
        {{"--search", "CART IS EMPTY"}, {1}},
        {{"--search", "cart checked"}, {1}},
        {{"--search", "from ITEM"}, {1}},
        {{"--search", "users"}, {2}},
        {{"--search", "ORDERS", "--method", "list"}, {3}},
        {{"--search", "nowhere"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(c.words), c.ids) << ::testing::PrintToString(c.words);
    // An empty result prints a sentence in place of a table with just a header.
    EXPECT_EQ(sessions({"--search", "nowhere"}).out, "No sessions.\n");
}

TEST_F(SessionsCommand, ShowsOneSessionsReport) {
    const ToolRun text = sessions({"show", "1"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Only the beginning and some sections are compared, so other parts of the report can change
    // without breaking this test.
    EXPECT_EQ(text.out.rfind("Session 1\n  Call:       orders.place\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nError: StateError: cart is empty\nStack trace:\n"
                            "  #0      Cart.check (package:demo_server/src/cart.dart:10:3)\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  [WARNING] 2026-03-05T07:00:00.100Z Cart checked\n"), std::string::npos) << text.out;
    // The three spellings of the item query are counted together and printed once as their shared
    // shape.
    EXPECT_NE(text.out.find("\nRepeated queries\n  3x  SELECT * FROM item WHERE id = ?\n"), std::string::npos)
        << text.out;

    // "show" may follow the options; --json gives the session's wire form.
    const ToolRun json = runTool({"sessions", "--project", m_demo.directory.string(), "show", "2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // This form decodes as a single session, unlike the listing, which decodes as a result holding
    // a list.
    const auto info = Protocol::instance().decode<SessionLogInfo>(json.out);
    EXPECT_EQ(info.sessionLogEntry.id, 2);
    EXPECT_EQ(info.sessionLogEntry.method, "get");
}

TEST_F(SessionsCommand, ComparesTwoSessions) {
    // Session 4 repeats session 1's call with one more lookup of an item and a new log entry.
    SessionLogInfo again = test::recordedSession("orders", "place", "2026-03-05T07:03:00Z");
    // This session has session 1's duration but no error and no log entry. It runs the item query
    // once, where session 1 runs that shape three times, and the cart query once, as session 1
    // does. That leaves one difference each in query shapes, log entries and errors.
    again.sessionLogEntry.duration = 0.5;
    for (const char* sql : {"SELECT * FROM item WHERE id = 1", "SELECT * FROM cart WHERE id = 9"}) {
        QueryLogEntry q;
        q.serverId = "default";
        q.query = sql;
        q.duration = 0.002;
        q.order = static_cast<std::int64_t>(again.queries.size());
        again.queries.push_back(q);
    }
    // Stored last, so it gets the ID 4.
    m_server->store().addSession(again);

    // The older session (1) is the first side, whichever order the IDs are given in, as in the window.
    const ToolRun text = sessions({"compare", "4", "1"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, sessions({"compare", "1", "4"}).out);
    EXPECT_EQ(text.out.rfind("Session 1 (started 2026-03-05T07:00:00.000Z) compared with session 4 (started "
                             "2026-03-05T07:03:00.000Z)\n"
                             "The status changed, 1 query shape differs (1 repeated), 1 log entry differs, "
                             "1 error differs.\n",
                             0),
              0u)
        << text.out;
    // The times are sums over the shape: three queries of 0.002 seconds make 6 ms, against 2 ms
    // for the single one.
    EXPECT_NE(text.out.find("  3x 6 ms    1x 2 ms    SELECT * FROM item WHERE id = ?  [repeated]\n"), std::string::npos)
        << text.out;
    // The minus sign marks an entry that the first side has and the second lacks.
    EXPECT_NE(text.out.find("  - [WARNING] Cart checked\n"), std::string::npos) << text.out;
    // Both sessions call orders.place, so the note about different calls must be absent.
    EXPECT_EQ(text.out.find("Note:"), std::string::npos) << text.out;

    // Different calls still compare, with a note; --json gives the comparison record.
    const ToolRun json = sessions({"compare", "1", "2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"first\":{\"id\":1,", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"sameCall\":false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("different calls (orders.place and users.get)"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.back(), '\n');

    // A session compared with itself has no differences.
    const ToolRun same = sessions({"compare", "1", "1"});
    EXPECT_NE(same.out.find("\nNo differences.\n"), std::string::npos) << same.out;
}

TEST_F(SessionsCommand, ClearErrors) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // Errors in the arguments end with this line. A well-formed ID that is not in the log gets the
    // message alone, as the cases with 99 show.
    const std::string usage = "Run 'quorvane-insights sessions --help' for usage.\n";
    const Case cases[] = {
        {{"show", "99"}, "No session with ID 99 in the session log\n"},
        {{"show"}, "quorvane-insights sessions: 'sessions show' needs the ID of a session\n" + usage},
        {{"show", "1x"}, "quorvane-insights sessions: the session ID must be a whole number, not '1x'\n" + usage},
        {{"show", "9223372036854775807"},
         "quorvane-insights sessions: the session ID must be a whole number, not '9223372036854775807'\n" + usage},
        {{"show", "1", "2"}, "quorvane-insights sessions: unexpected argument '2'\n" + usage},
        {{"show", "1", "--slow"}, "quorvane-insights sessions: unknown option --slow\n" + usage},
        {{"list"}, "quorvane-insights sessions: unexpected argument 'list'\n" + usage},
        {{"compare", "1"}, "quorvane-insights sessions: 'sessions compare' needs the IDs of two sessions\n" + usage},
        {{"compare", "1", "x"}, "quorvane-insights sessions: the session ID must be a whole number, not 'x'\n" + usage},
        {{"compare", "1", "2", "3"}, "quorvane-insights sessions: unexpected argument '3'\n" + usage},
        {{"compare", "1", "2", "--error"}, "quorvane-insights sessions: unknown option --error\n" + usage},
        {{"compare", "1", "99"}, "No session with ID 99 in the session log\n"},
        {{"--limit", "3"}, "quorvane-insights sessions: unknown option --limit\n" + usage},
    };
    for (const auto& c : cases) {
        const ToolRun r = sessions(c.words);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.words);
        EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.words);
        EXPECT_EQ(r.out, "");
    }

    // Calls runTool directly, because the sessions() helper would add the project option that has
    // to be missing here.
    const ToolRun noProject = runTool({"sessions"});
    EXPECT_EQ(noProject.status, 1);
    EXPECT_EQ(noProject.err.rfind("quorvane-insights sessions: missing required option --project\n", 0), 0u);

    const ToolRun help = runTool({"sessions", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quorvane-insights sessions --project DIR", 0), 0u);

    // A server that is not running is a failure with the call's exception.
    m_server->stop();
    const ToolRun down = sessions({});
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err, "");
    EXPECT_EQ(down.out, "");
}

} // namespace
} // namespace quorvane::cli
