/*
 * Checks how CPU and memory shares are worked out from the text of Linux's proc files, first with
 * fixed strings and then with a sampler reading the real ones. CPU use needs two readings, because
 * the counters only grow and a share exists only between them; memory use comes from a single
 * text. Input that cannot give a share yields no value rather than zero.
 */
#include "insights_dev_server/system_metrics.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvane::dev_server {
namespace {

TEST(ProcStat, ReadsTheAggregateCpuLine) {
    const char* text = "cpu  100 10 50 800 40 0 0 0 0 0\n"
                       "cpu0 50 5 25 400 20 0 0 0 0 0\n"
                       "intr 12345\n";
    auto t = parseProcStat(text);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->total, 1000u);
    EXPECT_EQ(t->busy, 160u); // everything except idle and iowait
}

TEST(ProcStat, RejectsTextWithoutAUsableCpuLine) {
    // In turn: no text, only a per-core line, a field that is not a number, and too few fields.
    for (const char* text : {"", "cpu0 1 2 3 4 5\n", "cpu 1 2 x 4 5\n", "cpu 1 2\n"})
        EXPECT_FALSE(parseProcStat(text)) << text;
}

TEST(ProcStat, UsageIsTheBusyShareBetweenReadings) {
    // 50 of the 100 ticks between the readings were busy.
    EXPECT_DOUBLE_EQ(*cpuUsageBetween({100, 1000}, {150, 1100}), 0.5);
    EXPECT_DOUBLE_EQ(*cpuUsageBetween({100, 1000}, {100, 1100}), 0.0);
    EXPECT_FALSE(cpuUsageBetween({100, 1000}, {100, 1000})); // no time passed
    EXPECT_FALSE(cpuUsageBetween({100, 1000}, {90, 1100}));  // counters went back
}

TEST(MemInfo, UsedShareFromAvailableOrFreeMemory) {
    EXPECT_DOUBLE_EQ(*parseMemInfoUsage("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\n"), 0.75);
    // Without MemAvailable, free memory plus buffers and cache stand in for it.
    EXPECT_DOUBLE_EQ(
        *parseMemInfoUsage("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 350 kB\n"), 0.5);
    EXPECT_FALSE(parseMemInfoUsage("MemFree: 100 kB\n"));
    // A total of zero would make the share a division by zero.
    EXPECT_FALSE(parseMemInfoUsage("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
    EXPECT_FALSE(parseMemInfoUsage("garbage"));
}

TEST(SystemSampler, ReadsThisMachine) {
    SystemSampler sampler;
    auto memory = sampler.memoryUsage();
    ASSERT_TRUE(memory);
    EXPECT_GT(*memory, 0.0);
    EXPECT_LE(*memory, 1.0);
    // Burn a little CPU so that time passes between the readings.
    volatile double x = 0;
    // x is volatile, so the compiler must keep the loop.
    for (int i = 0; i < 2000000; ++i)
        x = x + i * 0.5;
    // The counters may not have moved yet, which gives no value, so the bounds apply only to a
    // value that came.
    if (auto cpu = sampler.cpuUsage()) {
        EXPECT_GE(*cpu, 0.0);
        EXPECT_LE(*cpu, 1.0);
    }
}

TEST(SystemSampler, MissingProcFilesGiveNoValue) {
    QTemporaryDir tmp;
    SystemSampler sampler(tmp.path().toStdString());
    EXPECT_FALSE(sampler.cpuUsage());
    EXPECT_FALSE(sampler.memoryUsage());
}

} // namespace
} // namespace quorvane::dev_server
