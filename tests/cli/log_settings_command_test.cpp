/*
 * Checks that log-settings detail turns on detailed logging for a limited time and puts the old
 * settings back. The command blocks while it waits, so a second thread polls the server's store
 * until the override shows up and then raises SIGINT to end it. What still has to be undone is
 * kept in a preferences file, which lets a later run finish what an earlier one left. The tests
 * compare the stored settings before and after and check that nothing is left pending.
 */
#include "../support/temp_dir.h"
#include "../support/demo_server.h"
#include "../support/working_directory.h"
#include "run_tool.h"

#include "app/business/detailed_logging.h"
#include "app/business/runtime_settings.h"
#include "insights_dev_server/demo_project.h"
#include "insights_dev_server/dev_server.h"
#include "preferences/preference_store.h"
#include "quorvane_client/wait.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

namespace quorvane::cli {
namespace {

using namespace service_client;

// The development server of a demo project, in-process, and preferences of the test's own.
class LogSettingsCommand : public ::testing::Test {
protected:
    // The preferences path must be in the environment before the tool runs, and it is also kept in
    // a member so that pending can open the same file.
    void SetUp() override {
        m_prefsFile = (m_dir.path() / "prefs.ini").string();
        qputenv("QUORVANE_PREFERENCES_FILE", QByteArray::fromStdString(m_prefsFile));
        m_demo = dev_server::createDemoProject(m_dir.path());
        m_server = test::startDemoServer(m_demo, m_dir.path());
    }

    // Stops the server before its folder disappears, then clears the variable for later tests.
    void TearDown() override {
        m_server->stop();
        qunsetenv("QUORVANE_PREFERENCES_FILE");
    }

    // Adds the demo project to the words and returns to the original working directory after the
    // run.
    ToolRun tool(std::vector<std::string> words) {
        words.insert(words.end(), {"--project", m_demo.directory.string()});
        const ToolRun r = runTool(words);
        m_cwd.restore();
        return r;
    }

    // Clears the id, so that comparing two results looks at the settings alone and not at the
    // identity of the stored record.
    RuntimeSettings stored() {
        RuntimeSettings s = m_server->store().runtimeSettings();
        s.id.reset();
        return s;
    }

    // Opens a new store on each call, so it reads what the command has saved to the file rather
    // than an older state in memory.
    std::vector<app::DetailedLoggingRestore> pending() {
        prefs::SettingsPreferenceStore preferences(QString::fromStdString(m_prefsFile));
        return client::waitForTask(app::pendingDetailedLogging(preferences), std::chrono::seconds(10));
    }

    test::TempDir m_dir{"log-settings-command"};
    test::WorkingDirectoryGuard m_cwd;
    std::string m_prefsFile;
    dev_server::DemoProject m_demo;
    // Last member, so it is destroyed first, while the demo project and the temporary folder still
    // exist.
    std::unique_ptr<dev_server::DevServer> m_server;
};

TEST_F(LogSettingsCommand, DetailWaitsAndCtrlCRestoresAtOnce) {
    const RuntimeSettings before = stored();
    // Presses Ctrl+C once the detailed override has reached the server, and tells what it saw then.
    auto watcher = std::async(std::launch::async, [&] {
        // Polls up to 200 times with 50 ms between tries, about ten seconds in all, instead of
        // relying on one fixed delay.
        for (int i = 0; i < 200; ++i) {
            RuntimeSettings s = m_server->store().runtimeSettings();
            if (const auto* o = app::getOverride(s, std::string("orders"), std::string("getOrder"))) {
                const bool detailed = o->logSettings.logLevel == LogLevel::debug && o->logSettings.logAllSessions &&
                                      o->logSettings.logAllQueries;
                // The restore must already be on record when the override becomes visible;
                // otherwise a run killed at this moment would leave detailed logging on with no
                // trace of it.
                const bool remembered = pending().size() == 1;
                // The tool runs inside this process, so a signal raised here reaches the waiting
                // command.
                std::raise(SIGINT);
                return detailed && remembered;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Ends the command even if the override never showed up. Without this the test would sit
        // through the full 60 minutes; the false result then makes it fail.
        std::raise(SIGINT);
        return false;
    });
    const ToolRun r = tool({"log-settings", "detail", "--endpoint", "orders", "--method", "getOrder", "--minutes", "60"});
    // Waits for the thread before the assertion below can leave the test, and reports what it saw
    // at the moment of the interrupt.
    EXPECT_TRUE(watcher.get());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Detailed logging for orders.getOrder until ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(". Press Ctrl+C to stop now.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Detailed logging for orders.getOrder ended; its log settings override was removed.\n"),
              std::string::npos)
        << r.out;
    // The override is gone and everything else is as it was before the run.
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pending().empty());
}

TEST_F(LogSettingsCommand, ADueRestoreLeftByAnEarlierRunIsMadeFirst) {
    // An earlier run set orders in detail and was killed; its end has passed.
    RuntimeSettings s = m_server->store().runtimeSettings();
    // A copy without the id, to match what stored returns; s itself stays unchanged.
    const RuntimeSettings before = [&] { RuntimeSettings b = s; b.id.reset(); return b; }();
    {
        prefs::SettingsPreferenceStore preferences(QString::fromStdString(m_prefsFile));
        app::ConfigHandler handler(QString::fromStdString(m_demo.directory.string()), QStringLiteral("development"));
        // The end time is one second in the past, so the restore is due at once. No method is
        // given, so the override covers the whole orders endpoint.
        client::waitForTask(app::startDetailedLogging(handler.client(), preferences,
                                                      QString::fromStdString(m_demo.directory.string()),
                                                      QStringLiteral("development"), "orders", std::nullopt,
                                                      serialization::DateTime::now() - serialization::Duration::fromSeconds(1)),
                            std::chrono::seconds(10));
        m_cwd.restore();
    }
    // show must only report: the override for orders is still active and still listed as pending
    // after its end has passed.
    ToolRun r = tool({"log-settings", "show"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("orders: log level debug, all sessions on, all queries on"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Detailed logging for orders until "), std::string::npos) << r.out;

    // Waits for the override of users, the sign that the command has got past the overdue restore
    // and begun its own work. The signal is raised after a timeout as well, so the command cannot
    // hang.
    auto watcher = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i) {
            RuntimeSettings now = m_server->store().runtimeSettings();
            if (app::getOverride(now, std::string("users"), std::nullopt))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::raise(SIGINT);
    });
    r = tool({"log-settings", "detail", "--endpoint", "users", "--minutes", "5"});
    watcher.get();
    ASSERT_EQ(r.status, 0) << r.err;
    // The message about orders has to be the very first output, which shows that the old restore
    // was made before the new override.
    EXPECT_EQ(r.out.rfind("Detailed logging for orders ended; its log settings override was removed.\n", 0), 0u) << r.out;
    // Both overrides are gone now, the overdue one for orders and the interrupted one for users.
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(pending().empty());

    r = tool({"log-settings", "show", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.front(), '{');
}

TEST_F(LogSettingsCommand, ErrorsAreClearAndExitWithOne) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Minutes accept whole numbers from 1 to 1440, so 0 and 5m fail. An endpoint given as empty
    // text gets another message than one left out.
    const std::vector<Case> cases = {
        {{"log-settings"}, "'log-settings' needs 'show' or 'detail'"},
        {{"log-settings", "edit"}, "unknown subcommand 'edit'"},
        {{"log-settings", "detail", "--minutes", "5"}, "missing required option --endpoint"},
        {{"log-settings", "detail", "--endpoint", "orders"}, "missing required option --minutes"},
        {{"log-settings", "detail", "--endpoint", "orders", "--minutes", "0"}, "--minutes must be a whole number from 1 to 1440, not '0'"},
        {{"log-settings", "detail", "--endpoint", "orders", "--minutes", "5m"}, "not '5m'"},
        {{"log-settings", "detail", "--endpoint", "", "--minutes", "5"}, "the endpoint must not be empty"},
        {{"log-settings", "show", "--endpoint", "orders"}, "'log-settings show' has no --endpoint"},
        {{"log-settings", "show", "extra"}, "unexpected argument 'extra'"},
    };
    for (const auto& c : cases) {
        const ToolRun r = tool(c.words);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " / " << r.err;
    }
    // None of the failed commands may have recorded a restore, as none of them changed any
    // settings.
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(runTool({"log-settings", "--help"}).status, 0);
}

} // namespace
} // namespace quorvane::cli
