/*
 * Runs the health command on a saved result instead of a live server, with --now fixing the clock
 * so that time ranges and output can be compared exactly. The fixture writes the saved JSON to a
 * temporary file, and the tests pass it with --input. They cover the hour range, which keeps
 * minute records as they are, the wider ranges, which merge them into larger slots, reading from
 * standard input, and the errors for bad files and options.
 */
#include "../support/temp_dir.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::cli {
namespace {

// Server "b" reports connections and two checks in the last minute of the hour before 10:30; "z"
// only ever reported a database check, an hour ago. "a" was last seen at 10:27, three minutes ago.
constexpr const char* kSaved =
    R"({"metrics":[)"
    R"({"id":1,"name":"quorvane_memory","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":true,"value":0.5,"granularity":1},)"
    R"({"id":2,"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:28:00.000Z","isHealthy":true,"value":0.125,"granularity":1},)"
    R"({"id":3,"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":false,"value":0.875,"granularity":1},)"
    R"({"id":4,"name":"quorvane_database","serverId":"z","timestamp":"2026-01-01T09:31:00.000Z","isHealthy":true,"value":0.004,"granularity":1}],)"
    R"("connectionInfos":[)"
    R"({"id":5,"serverId":"b","timestamp":"2026-01-01T10:28:00.000Z","active":1,"closing":0,"idle":3,"granularity":1},)"
    R"({"id":6,"serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","active":2,"closing":1,"idle":0,"granularity":1},)"
    R"({"id":7,"serverId":"a","timestamp":"2026-01-01T10:27:00.000Z","active":4,"closing":0,"idle":0,"granularity":1}]})";

// Every test gets a fresh copy of the saved result and may put further files beside it.
class HealthCommand : public ::testing::Test {
protected:
    void SetUp() override { dir.write("saved.json", kSaved); }
    std::string saved() const { return (dir.path() / "saved.json").string(); }

    test::TempDir dir{"health-command"};
};

TEST_F(HealthCommand, JsonOfASavedResultAtAFixedClock) {
    // The clock's 20 seconds are dropped: the range ends at 10:30:00 and starts 60 minutes
    // earlier, at 09:30:00.
    const auto r = runTool({"health", "--input", saved(), "--now", "2026-01-01T10:30:20Z", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Server b has records at 10:29, the last minute of the range, and is active. Server a stopped
    // at 10:27 and z at 09:31, so both are inactive and their latestMetrics are empty, though z's
    // old check still appears under metrics. b alone has both CPU and memory readings.
    const std::string expected =
        R"({"start":"2026-01-01T09:30:00.000Z","end":"2026-01-01T10:30:00.000Z","granularity":1,"servers":[)"
        // Connection servers first, in the order met; equal granularity keeps the records as received.
        R"({"serverId":"b","active":true,"hasCpuAndMemory":true,"connectionInfos":[)"
        R"({"id":5,"serverId":"b","timestamp":"2026-01-01T10:28:00.000Z","active":1,"closing":0,"idle":3,"granularity":1},)"
        R"({"id":6,"serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","active":2,"closing":1,"idle":0,"granularity":1}],)"
        R"("metrics":{"quorvane_memory":[)"
        R"({"id":1,"name":"quorvane_memory","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":true,"value":0.5,"granularity":1}],)"
        R"("quorvane_cpu":[)"
        R"({"id":2,"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:28:00.000Z","isHealthy":true,"value":0.125,"granularity":1},)"
        R"({"id":3,"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":false,"value":0.875,"granularity":1}]},)"
        // Latest results sorted by check name.
        R"("latestMetrics":[)"
        R"({"id":3,"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":false,"value":0.875,"granularity":1},)"
        R"({"id":1,"name":"quorvane_memory","serverId":"b","timestamp":"2026-01-01T10:29:00.000Z","isHealthy":true,"value":0.5,"granularity":1}]},)"
        R"({"serverId":"a","active":false,"hasCpuAndMemory":false,"connectionInfos":[)"
        R"({"id":7,"serverId":"a","timestamp":"2026-01-01T10:27:00.000Z","active":4,"closing":0,"idle":0,"granularity":1}],)"
        R"("metrics":{},"latestMetrics":[]},)"
        R"({"serverId":"z","active":false,"hasCpuAndMemory":false,"connectionInfos":[],)"
        R"("metrics":{"quorvane_database":[)"
        R"({"id":4,"name":"quorvane_database","serverId":"z","timestamp":"2026-01-01T09:31:00.000Z","isHealthy":true,"value":0.004,"granularity":1}]},)"
        R"("latestMetrics":[]}]})"
        "\n";
    // Compares the whole text, so key order, number format and the final newline are all fixed by
    // this test.
    EXPECT_EQ(r.out, expected);
}

TEST_F(HealthCommand, OtherRangesAggregateIntoTheirSlots) {
    // Minute records become hourly records without an id: mean and unhealthy flag for checks, maxima
    // for connections.
    const auto days = runTool({"health", "--input", saved(), "--now", "2026-01-01T10:30:20Z", "--range", "days", "--json"});
    ASSERT_EQ(days.status, 0) << days.err;
    // With hourly slots the end is rounded up, from 10:30:20 to 11:00, so the current hour is
    // included. The start lies five days before that, on 27 December.
    EXPECT_NE(days.out.find(R"("start":"2025-12-27T11:00:00.000Z","end":"2026-01-01T11:00:00.000Z","granularity":60,)"),
              std::string::npos)
        << days.out;
    // Each maximum is taken on its own: active max(1, 2) = 2, closing max(0, 1) = 1, idle max(3,
    // 0) = 3. The result is a combination that no single minute had.
    EXPECT_NE(days.out.find(R"("connectionInfos":[{"serverId":"b","timestamp":"2026-01-01T10:00:00.000Z","active":2,"closing":1,"idle":3,"granularity":60}])"),
              std::string::npos)
        << days.out;
    // The mean of the two readings is (0.125 + 0.875) / 2 = 0.5, and one unhealthy minute makes
    // the whole hour unhealthy.
    EXPECT_NE(days.out.find(R"("quorvane_cpu":[{"name":"quorvane_cpu","serverId":"b","timestamp":"2026-01-01T10:00:00.000Z","isHealthy":false,"value":0.5,"granularity":60}])"),
              std::string::npos)
        << days.out;

    // Without --json the same input gives the summary text; a local --now counts in UTC.
    const auto year = runTool({"health", "--input", saved(), "--now", "2026-01-01T11:30:20+01:00", "--range", "year"});
    ASSERT_EQ(year.status, 0) << year.err;
    // 11:30:20+01:00 is 10:30:20 UTC, and daily slots round the end up to the next midnight, 2
    // January. Going back 365 days of 1440 minutes gives the start. Just the first line is
    // compared here.
    EXPECT_EQ(year.out.substr(0, year.out.find('\n')),
              "1 year: 2025-01-02T00:00:00.000Z to 2026-01-02T00:00:00.000Z, 365 slots of 1440 minutes");
    // The value shown is the day's mean of 0.5, not the last reading of 0.875, because the checks
    // were merged before the latest one was picked.
    EXPECT_NE(year.out.find("Server b: active\n  Latest checks:\n    CPU usage: 0.5 (unhealthy)\n"), std::string::npos)
        << year.out;

    // A single dash as the file name means standard input, which runTool fills from its second
    // argument. The output must equal that of reading the same text from a file.
    const auto fromStdin = runTool({"health", "--input", "-", "--now", "2026-01-01T10:30:20Z", "--json"}, kSaved);
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, runTool({"health", "--input", saved(), "--now", "2026-01-01T10:30:20Z", "--json"}).out);
}

TEST_F(HealthCommand, BadInputIsAClearError) {
    // Valid JSON of the wrong shape: the name is a number and the other keys are missing. It must
    // be reported as a bad saved result, not as bad syntax.
    dir.write("broken.json", R"({"metrics":[{"name":1}]})");
    // A complete record except for its granularity of 15, so that nothing else can cause the
    // error.
    dir.write("odd.json", R"({"metrics":[],"connectionInfos":[{"serverId":"b","timestamp":"2026-01-01T10:29:00Z","active":1,"closing":0,"idle":0,"granularity":15}]})");
    const std::string missing = (dir.path() / "missing.json").string();
    // Holds the start of the expected error rather than all of it, because some messages go on
    // with details that the test leaves open.
    struct Case {
        std::vector<std::string> words;
        std::string errStart;
    };
    // Option errors begin with the command's name, while errors about the file or its contents do
    // not. The row for odd.json fixes the clock at 10:30 so that its 10:29 record lies inside the
    // range.
    const std::vector<Case> cases = {
        {{"health", "--input", missing}, "Cannot read " + missing},
        {{"health", "--input", (dir.path() / "broken.json").string()},
         (dir.path() / "broken.json").string() + " is not a saved ServerHealthResult: "},
        {{"health", "--input", (dir.path() / "odd.json").string(), "--now", "2026-01-01T10:30:00Z"},
         "Unknown granularity: 15"},
        {{"health", "--input", saved(), "--now", "yesterday"}, "quorvane-insights health: --now must be an ISO 8601"},
        {{"health", "--input", saved(), "--project", dir.path().string()},
         "quorvane-insights health: give either --input FILE or --project DIR, not both"},
        {{"health", "--input", saved(), "--range", "week"}, "quorvane-insights health: --range must be hour, days or year"},
    };
    for (const auto& c : cases) {
        const auto r = runTool(c.words);
        EXPECT_EQ(r.status, 1) << c.errStart;
        // substr shortens the count when the message is shorter than expected, so a missing
        // message fails the comparison instead of throwing.
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

} // namespace
} // namespace quorvane::cli
