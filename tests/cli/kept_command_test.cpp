/*
 * Checks that sessions saved with sessions keep stay available through the kept command after the
 * server has cleared its log. Each test runs the tool against a real development server in the
 * same process, and kept files land in a temporary data folder chosen by an environment variable.
 * Helpers read the service's raw answer and clear its log, so the test can compare kept text with
 * what the service sent. Further tests damage a kept file by hand and go through the usage errors.
 */
#include "../support/temp_dir.h"
#include "../support/demo_server.h"
#include "../support/session_records.h"
#include "../support/working_directory.h"
#include "run_tool.h"

#include "app/business/config_handler.h"
#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"
#include "quorvane_client/wait.h"
#include "service_client/client.h"
#include "service_client/protocol.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace quorvane::cli {
namespace {

using namespace service_client;
using serialization::DateTime;

// The development server of a demo project, in-process, with two recorded sessions (1 orders.place,
// 2 users.get), and a data folder of the test's own.
class KeptCommand : public ::testing::Test {
protected:
    // The order matters: the server needs the demo project, and the sessions need the server's
    // store. The tests rely on the sessions getting the IDs 1 and 2 in the order they are added
    // here.
    void SetUp() override {
        qputenv("QUORVANE_DATA_DIR", QByteArray::fromStdString((m_dir.path() / "data").string()));
        m_demo = dev_server::createDemoProject(m_dir.path());
        m_server = test::startDemoServer(m_demo, m_dir.path());
        // The method name contains quotes and a two-byte UTF-8 letter, so a kept copy that was
        // escaped differently would no longer match the service's text.
        m_server->store().addSession(session("orders", "place \"\xC3\xA9\"", "2026-03-05T07:00:00Z"));
        m_server->store().addSession(session("users", "get", "2026-03-05T07:01:00Z"));
    }

    // Stops the server while its directory still exists, then clears the variable so that later
    // tests don't use this data folder.
    void TearDown() override {
        m_server->stop();
        qunsetenv("QUORVANE_DATA_DIR");
    }

    // Sets a fixed duration on top of the shared sample record, so both sessions carry the same
    // known value.
    static SessionLogInfo session(const char* endpoint, const char* method, const char* time) {
        SessionLogInfo info = test::recordedSession(endpoint, method, time);
        info.sessionLogEntry.duration = 0.5;
        return info;
    }

    // Appends the demo project to the words and puts the working directory back after the run, so
    // that each call starts from the same place.
    ToolRun tool(std::vector<std::string> words) {
        words.insert(words.end(), {"--project", m_demo.directory.string()});
        const ToolRun r = runTool(words);
        m_cwd.restore();
        return r;
    }

    // The service's answer for the latest sessions, as raw text.
    std::string rawLog() {
        app::ConfigHandler handler(QString::fromStdString(m_demo.directory.string()), QStringLiteral("development"));
        // The filter is sent as an empty optional, meaning no filter, and the limit of 100 is far
        // above the two sessions recorded.
        client::EndpointArgs args;
        args.insertOrAssign("numEntries", std::int64_t{100});
        args.insertOrAssign("filter", std::optional<SessionLogFilter>{});
        // Asks for the answer as undecoded text. Decoding and encoding it again could hide a
        // difference in key order or escaping.
        auto text = client::waitForTask(
            handler.client().insights.caller().callServerEndpointText("insights", "getSessionLog", std::move(args)),
            std::chrono::seconds(20));
        m_cwd.restore();
        return text;
    }

    // Clears the log through the service's own endpoint, as a client would, and waits for it to
    // finish before the test goes on.
    void clearServerLogs() {
        app::ConfigHandler handler(QString::fromStdString(m_demo.directory.string()), QStringLiteral("development"));
        client::waitForTask(handler.client().insights.clearAllLogs(), std::chrono::seconds(20));
        m_cwd.restore();
    }

    test::TempDir m_dir{"kept-command"};
    test::WorkingDirectoryGuard m_cwd;
    dev_server::DemoProject m_demo;
    // Declared last and therefore destroyed first, before the project data and the temporary
    // folder it works in.
    std::unique_ptr<dev_server::DevServer> m_server;
};

TEST_F(KeptCommand, KeptSessionsOutliveTheServersLogExactly) {
    // Taken before the log is cleared, as this text is the reference for the byte comparison
    // further down.
    const std::string before = rawLog();
    ToolRun r = tool({"sessions", "keep", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Kept session 1 of demo_server (development) in "), std::string::npos) << r.out;
    ASSERT_EQ(tool({"sessions", "keep", "2"}).status, 0);

    clearServerLogs();
    // Shows that the session is really gone from the server, so what kept prints next cannot come
    // from there.
    EXPECT_EQ(tool({"sessions", "show", "1"}).status, 1);

    r = tool({"kept", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ID  Endpoint  Method"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("orders"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("users"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2026-03-05T07:00:00.000Z"), std::string::npos) << r.out;

    // The wire JSON is the service's own text, byte for byte.
    r = tool({"kept", "show", "1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    // Drops the newline that the tool adds after the JSON.
    const std::string wire = r.out.substr(0, r.out.size() - 1);
    // The kept text must be one unbroken piece of the service's answer; encoding it anew with
    // other spacing or key order would fail here.
    EXPECT_NE(before.find(wire), std::string::npos) << wire;
    EXPECT_EQ(Protocol::instance().decode<SessionLogInfo>(wire).sessionLogEntry.method, "place \"\xC3\xA9\"");

    r = tool({"kept", "show", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Kept ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("orders"), std::string::npos) << r.out;

    r = tool({"kept", "list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list embeds the same bytes under its session key.
    EXPECT_NE(r.out.find("\"session\":" + wire), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"unreadable\":[]"), std::string::npos) << r.out;

    // Another run mode has kept nothing.
    r = tool({"kept", "list", "--run-mode", "staging"});
    // Kept sessions are separated by run mode, and an empty list counts as success with a message
    // of its own.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "No kept sessions.\n");

    r = tool({"kept", "remove", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Removed kept session 1.\n");
    r = tool({"kept", "list"});
    // Removal must take out session 1 and leave session 2 in place.
    EXPECT_EQ(r.out.find("orders"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("users"), std::string::npos) << r.out;
}

TEST_F(KeptCommand, AnUnreadableFileIsListedBesideTheGoodOnes) {
    ASSERT_EQ(tool({"sessions", "keep", "2"}).status, 0);
    std::filesystem::path folder;
    // Searches the data folder for the file just written, so the test does not depend on how the
    // folders above it are named.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path() / "data"))
        if (entry.path().filename() == "session-2.json")
            folder = entry.path().parent_path();
    ASSERT_FALSE(folder.empty());
    // JSON cut off in the middle, as an interrupted write would leave it. The temporary stream
    // closes at the end of this statement, so the text is on disk before the tool runs.
    std::ofstream(folder / "session-7.json") << "{\"format\":1,\"sessionId\":7,\"sess";

    ToolRun r = tool({"kept", "list"});
    // One bad file must not make the list fail or hide the readable session.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("users"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unreadable files:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("session-7.json: is not valid JSON"), std::string::npos) << r.out;

    r = tool({"kept", "list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("session-7.json\",\"reason\":\"is not valid JSON"), std::string::npos) << r.out;

    r = tool({"kept", "show", "7"});
    // Asking for the damaged session itself is an error, unlike listing it.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The kept session 7 cannot be read"), std::string::npos) << r.err;
}

TEST_F(KeptCommand, ErrorsAreClearAndExitWithOne) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Sessions 1 and 2 exist on the server but none has been kept, so ID 5 is missing from the
    // kept files and ID 9 from the server's log.
    const std::vector<Case> cases = {
        {{"kept"}, "'kept' needs one of list, show or remove"},
        {{"kept", "tidy"}, "unknown subcommand 'tidy'"},
        {{"kept", "show"}, "'kept show' needs the ID of a session"},
        {{"kept", "show", "x1"}, "the session ID must be a whole number, not 'x1'"},
        {{"kept", "show", "5"}, "No kept session with ID 5"},
        {{"kept", "remove", "5"}, "No kept session with ID 5"},
        {{"kept", "show", "1", "2"}, "unexpected argument '2'"},
        {{"kept", "list", "extra"}, "unexpected argument 'extra'"},
        {{"sessions", "keep"}, "'sessions keep' needs the ID of a session"},
        {{"sessions", "keep", "9"}, "No session with ID 9 in the session log"},
        {{"sessions", "keep", "1", "--json"}, "unknown option --json"},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(c.words);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
    }
    // Calls runTool directly, because the helper would add the demo project as a second --project.
    const ToolRun r = runTool({"kept", "list", "--project", (m_dir.path() / "nowhere").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Project directory not found"), std::string::npos) << r.err;

    // Help works without a project and exits with 0.
    const ToolRun help = runTool({"kept", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("quorvane-insights kept list --project DIR"), std::string::npos);
}

} // namespace
} // namespace quorvane::cli
