/*
 * Checks that demo-project creates a project the development server's own loader accepts, and that
 * it fails with status 1 on an existing project, wrong arguments or an impossible path. Work
 * happens below a QTemporaryDir, which removes it afterwards.
 */
#include "cli/cli.h"
#include "run_tool.h"
#include "insights_dev_server/project.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

namespace quorvane::cli {
namespace {

TEST(DemoProjectCommand, CreatesAProjectThatLoadsAndNeverOverwritesIt) {
    QTemporaryDir tmp;
    // Names a folder that does not exist yet; the command has to create it.
    const std::string dir = tmp.filePath("demo").toStdString();
    const ToolRun created = runTool({"demo-project", dir});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("Created " + dir + "/demo_server"), std::string::npos);
    EXPECT_NE(created.out.find("http://localhost:"), std::string::npos);

    const auto project = dev_server::Project::load(dir + "/demo_server", "development", {});
    EXPECT_EQ(project.packageName, "demo_server");
    // The secret itself is never printed.
    EXPECT_EQ(created.out.find(*project.config.serviceSecret), std::string::npos);

    // The same arguments again: the first run's project is now in the way.
    const ToolRun again = runTool({"demo-project", dir});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);
}

TEST(DemoProjectCommand, NeedsExactlyOneDirectory) {
    // No directory, two directories, and an option the command does not have.
    for (const auto& words :
         {std::vector<std::string>{"demo-project"}, std::vector<std::string>{"demo-project", "a", "b"},
          std::vector<std::string>{"demo-project", "--force", "a"}}) {
        const ToolRun r = runTool(words);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
}

TEST(DemoProjectCommand, ReportsADirectoryThatCannotBeCreated) {
    QTemporaryDir tmp;
    const std::string file = tmp.filePath("plain-file").toStdString();
    // Puts an ordinary file where a parent directory is needed. Creating anything below it fails
    // whatever the user's permissions are.
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    const ToolRun r = runTool({"demo-project", file + "/sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot create"), std::string::npos) << r.err;
}

} // namespace
} // namespace quorvane::cli
