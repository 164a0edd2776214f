/*
 * Checks the command line at two levels: whole runs through runTool, for the overview, the help
 * and unknown words, and the Args parser on its own.
 */
#include "cli/cli.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvane::cli {
namespace {

TEST(CliTool, OverviewListsCommandsAndNoCommandIsAnError) {
    auto help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("version"), std::string::npos);
    // The usage text goes to standard error with status 1 here, while an explicit --help prints to
    // standard output with status 0.
    auto none = runTool({});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("Usage:"), std::string::npos);
}

TEST(CliTool, UnknownCommandAndUnknownOptionFailWithStatusOne) {
    auto unknown = runTool({"frobnicate"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
    auto badOption = runTool({"version", "--bogus"});
    EXPECT_EQ(badOption.status, 1);
    EXPECT_NE(badOption.err.find("unknown option --bogus"), std::string::npos);
}

TEST(CliTool, EveryCommandHasHelp) {
    // Walks the tool's own command table, so a command added there is covered without changing
    // this test.
    for (const auto& c : commands()) {
        auto r = runTool({c.name, "--help"});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_NE(r.out.find("Usage: quorvane-insights " + c.name), std::string::npos) << c.name;
    }
}

TEST(CliArgs, ParsesValuesFlagsAndPositionals) {
    // The first list names options that take a value, the second plain flags. Only the first
    // equals sign splits, so --arg=a=1 gives a=1.
    Args args({"--project", "/p", "--arg=a=1", "--arg", "b=2", "--verbose", "METHOD"}, {"project", "arg"},
              {"verbose"});
    EXPECT_EQ(args.required("project"), "/p");
    EXPECT_EQ(args.values("arg"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_TRUE(args.has("verbose"));
    EXPECT_EQ(args.positional(), (std::vector<std::string>{"METHOD"}));
    // arg was given twice, so asking for a single value is an error.
    EXPECT_THROW(args.value("arg"), UsageError);
    EXPECT_THROW(args.required("missing"), UsageError);
    // The option needs a value, but the words end after it.
    EXPECT_THROW(Args({"--project"}, {"project"}, {}), UsageError);
}

} // namespace
} // namespace quorvane::cli
