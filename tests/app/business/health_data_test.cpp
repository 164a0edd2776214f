/*
 * Checks how raw health records become evenly spaced display slots for a chosen time range. A
 * range and the current time give a window whose end is rounded to the granularity; the window and
 * the server's result then build a HealthData, which groups records by server and brings them to
 * that granularity. Finer records are merged, equal ones pass through and coarser ones are
 * repeated. The date rounding is tested first because the window and slot times depend on it.
 * Times are passed in explicitly, so no result depends on the real clock.
 */
#include "app/business/health_data.h"
#include "app/business/date_util.h"

#include "health_records.h"

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using serialization::Duration;

// Takes one microsecond count and splits it into the two parts DateTime expects: 123456 becomes
// 123 milliseconds and 456 microseconds.
DateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return DateTime::utc(y, mo, d, h, mi, s, us / 1000, us % 1000);
}

using quorvane::test::connectionCounts;
using quorvane::test::healthMetric;

TEST(DateUtil, RoundingKeepsTheFlagAndWholeValues) {
    const DateTime t = utc(2024, 3, 5, 14, 37, 42, 123456);
    EXPECT_EQ(floorMinute(t), utc(2024, 3, 5, 14, 37));
    EXPECT_EQ(floorHour(t), utc(2024, 3, 5, 14));
    EXPECT_EQ(floorDay(t), utc(2024, 3, 5));
    EXPECT_EQ(ceilHour(t), utc(2024, 3, 5, 15));
    EXPECT_EQ(ceilDay(t), utc(2024, 3, 6));
    // A time already on the boundary is its own ceiling; without this rule an exact hour or day
    // would gain an empty extra slot.
    EXPECT_EQ(ceilHour(utc(2024, 3, 5, 14)), utc(2024, 3, 5, 14));
    EXPECT_EQ(ceilDay(utc(2024, 3, 5)), utc(2024, 3, 5));
    // A single microsecond past the last second is enough to round up, here carrying through day,
    // month and year.
    EXPECT_EQ(ceilDay(utc(2024, 12, 31, 23, 59, 59, 1)), utc(2025, 1, 1));
    // Before the epoch, floors go down, not toward zero.
    EXPECT_EQ(floorHour(utc(1969, 12, 31, 23, 30)), utc(1969, 12, 31, 23));

    // Rounding a local time must work on local fields and return a local time, not slip into UTC.
    const DateTime local = DateTime::local(2024, 3, 5, 14, 37, 42);
    EXPECT_FALSE(floorHour(local).isUtc());
    EXPECT_EQ(floorHour(local), DateTime::local(2024, 3, 5, 14));
    EXPECT_EQ(floorDay(local), DateTime::local(2024, 3, 5));
}

TEST(DateUtil, SameHourAndDayNeedTheSameFlag) {
    const DateTime a = utc(2024, 3, 5, 14, 1), b = utc(2024, 3, 5, 14, 59);
    EXPECT_TRUE(isSameHour(a, b));
    EXPECT_FALSE(isSameHour(a, utc(2024, 3, 5, 15)));
    EXPECT_TRUE(isSameDay(a, utc(2024, 3, 5, 23, 59)));
    EXPECT_FALSE(isSameDay(a, utc(2024, 3, 6)));
    // Both values are the same instant, yet the answer is no: the UTC flag is compared too, even
    // where the local zone is UTC.
    EXPECT_FALSE(isSameHour(a, a.toLocal()));
    EXPECT_FALSE(isSameDay(a, a.toLocal()));
}

TEST(HealthRange, EndsAndStarts) {
    struct Case {
        HealthDateRange range;
        DateTime now;
        DateTime end;
    };
    // The rounding direction depends on the granularity. Minute windows end at the last full
    // minute (10:37:42 gives 10:37), while hour and day windows end at the next boundary, so the
    // running hour or day is included. One microsecond past 14:00 therefore moves the end to
    // 15:00, but exactly 14:00 stays.
    const std::vector<Case> cases = {
        {HealthDateRange::lastHour, utc(2024, 3, 5, 10, 37, 42), utc(2024, 3, 5, 10, 37)},
        {HealthDateRange::last5Days, utc(2024, 3, 5, 14), utc(2024, 3, 5, 14)},
        {HealthDateRange::last5Days, utc(2024, 3, 5, 14, 0, 0, 1), utc(2024, 3, 5, 15)},
        {HealthDateRange::oneYear, utc(2024, 3, 5, 0, 0, 0, 1), utc(2024, 3, 6)},
        {HealthDateRange::oneYear, utc(2024, 3, 5), utc(2024, 3, 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(healthRangeEnd(c.now, c.range.granularity), c.end) << c.range.label;
    }
    // The start is counted back from the rounded end, not from now: 10:37 minus 60 minutes is
    // 9:37, giving 60 minute slots.
    const HealthWindow hour = HealthWindow::of(HealthDateRange::lastHour, utc(2024, 3, 5, 10, 37, 42));
    EXPECT_EQ(hour.start, utc(2024, 3, 5, 9, 37));
    EXPECT_EQ(hour.end, utc(2024, 3, 5, 10, 37));
    EXPECT_EQ(hour.slotCount(), 60);
    // Five days of hour slots: 5 * 24 = 120.
    EXPECT_EQ(HealthWindow::of(HealthDateRange::last5Days, utc(2024, 3, 5, 10, 37)).slotCount(), 120);
    // The end rounds up to 6 March 2024, and 365 days before that is 7 March 2023.
    const HealthWindow year = HealthWindow::of(HealthDateRange::oneYear, utc(2024, 3, 5, 10, 37));
    EXPECT_EQ(year.slotCount(), 365);
    EXPECT_EQ(year.start, utc(2023, 3, 7)); // exactly 365 days, across the leap day
    // Local time is converted to UTC before anything is derived from it.
    const HealthWindow local = HealthWindow::of(HealthDateRange::lastHour, DateTime::local(2024, 3, 5, 10, 37, 42));
    EXPECT_TRUE(local.now.isUtc());
    EXPECT_TRUE(local.end.isUtc());
    EXPECT_EQ(HealthDateRange::all().size(), 3u);
    EXPECT_EQ(HealthDateRange::all()[0], HealthDateRange::lastHour);
}

TEST(HealthRange, GranularityFromMinutes) {
    EXPECT_EQ(healthGranularityFromMinutes(1), HealthGranularity::minute);
    EXPECT_EQ(healthGranularityFromMinutes(60), HealthGranularity::hour);
    EXPECT_EQ(healthGranularityFromMinutes(1440), HealthGranularity::day);
    // Only exact matches are accepted. Zero, a negative value, a value between two granularities
    // and one just above a day must all throw instead of being rounded to a neighbour.
    for (std::int64_t bad : {0, 15, -60, 1441}) {
        try {
            healthGranularityFromMinutes(bad);
            // Reached only when nothing was thrown; it ends the whole test, so the remaining
            // values are not tried.
            FAIL() << bad;
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown granularity: " + std::to_string(bad));
        }
    }
}

TEST(HealthData, EmptyResultHasNoServers) {
    HealthData data(HealthWindow::of(HealthDateRange::lastHour, utc(2024, 1, 1)), ServerHealthResult{});
    EXPECT_TRUE(data.serverIds.empty());
    EXPECT_TRUE(data.activeServerIds.empty());
}

TEST(HealthData, ServerOrderAndCheckOnlyServers) {
    const DateTime now = utc(2024, 1, 1, 10, 30);
    ServerHealthResult r;
    r.metrics = {healthMetric("m-only", "quorvane_cpu", utc(2024, 1, 1, 10, 29), 0.5),
                 healthMetric("b", "quorvane_cpu", utc(2024, 1, 1, 10, 29), 0.5)};
    r.connectionInfos = {connectionCounts("b", utc(2024, 1, 1, 10, 29), 1, 0, 0), connectionCounts("a", utc(2024, 1, 1, 10, 29), 1, 0, 0)};
    HealthData data(HealthWindow::of(HealthDateRange::lastHour, now), r);
    // Servers with connection records come first, in the order received and not sorted, followed
    // by those known from metrics alone. Server b occurs in both lists but is named once.
    EXPECT_EQ(data.serverIds, (std::vector<std::string>{"b", "a", "m-only"}));
    // A server without connection records still gets an entry, an empty one, so a lookup by any
    // listed server id succeeds.
    ASSERT_TRUE(data.connectionInfosByServer.find("m-only"));
    EXPECT_TRUE(data.connectionInfosByServer.find("m-only")->empty());
    EXPECT_FALSE(data.isActive("m-only"));
    EXPECT_TRUE(data.getLatestMetricsForServer("m-only").empty());
    // Both checks are required: b has a CPU record but none for memory, and a has no metrics at
    // all.
    EXPECT_FALSE(data.hasCpuAndMemoryDataForServer("b"));
    EXPECT_FALSE(data.hasCpuAndMemoryDataForServer("a"));
}

TEST(HealthData, ActiveServersByTheStrict120SecondRule) {
    const DateTime now = utc(2024, 1, 1, 10, 30, 0);
    struct Case {
        Duration age;
        bool active;
    };
    // The limit itself is excluded: at 119 seconds a server is active, at 120 it no longer is.
    for (const auto& c : std::vector<Case>{{Duration::fromSeconds(120), false},
                                           {Duration::fromSeconds(119), true},
                                           {Duration::fromSeconds(0), true},
                                           {Duration::fromSeconds(600), false}}) {
        ServerHealthResult r;
        // Only the last record as received counts.
        r.connectionInfos = {connectionCounts("s", now - Duration::fromSeconds(1), 1, 0, 0), connectionCounts("s", now - c.age, 1, 0, 0)};
        HealthData data(HealthWindow::of(HealthDateRange::lastHour, now), r);
        EXPECT_EQ(data.isActive("s"), c.active) << c.age.inSeconds();
    }
}

TEST(HealthData, MinuteRecordsMergeIntoHoursWithMeanAndUnhealthyFlag) {
    std::vector<ServerHealthMetric> records = {
        healthMetric("s", "quorvane_cpu", utc(2024, 1, 1, 10, 0), 0.2),
        healthMetric("s", "quorvane_cpu", utc(2024, 1, 1, 10, 1), 0.4, false),
        healthMetric("s", "quorvane_cpu", utc(2024, 1, 1, 11, 5), 0.9),
    };
    for (auto& r : records)
        r.id = 1; // stored rows; a merged slot is no stored row
    // The records at 10:00 and 10:01 share the 10:00 slot: its value is (0.2 + 0.4) / 2 = 0.3, and
    // one unhealthy record makes the whole slot unhealthy. The record at 11:05 falls into a slot
    // of its own and is not affected by that flag.
    const auto out = transformMetrics(records, HealthGranularity::hour, "s", "quorvane_cpu");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].timestamp, utc(2024, 1, 1, 10));
    EXPECT_DOUBLE_EQ(out[0].value, 0.3);
    EXPECT_FALSE(out[0].isHealthy);
    EXPECT_EQ(out[0].granularity, 60);
    EXPECT_FALSE(out[0].id.has_value());
    EXPECT_EQ(out[1].timestamp, utc(2024, 1, 1, 11));
    EXPECT_DOUBLE_EQ(out[1].value, 0.9);
    EXPECT_TRUE(out[1].isHealthy);
}

// A record that already has the display granularity is put out at once and does not close the hour
// being collected. The records at 10:00 and 10:30 therefore still meet in one slot, (1.0 + 3.0) /
// 2 = 2.0, although the 9:00 record stands between them. That slot is put out after the 9:00 one
// because it is completed later.
TEST(HealthData, EqualGranularityRecordsPassThroughWhileABucketStaysOpen) {
    std::vector<ServerHealthMetric> records = {
        healthMetric("s", "c", utc(2024, 1, 1, 10, 0), 1.0),
        healthMetric("s", "c", utc(2024, 1, 1, 9), 5.0, true, 60),
        healthMetric("s", "c", utc(2024, 1, 1, 10, 30), 3.0),
    };
    records[1].id = 7;
    const auto out = transformMetrics(records, HealthGranularity::hour, "s", "c");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].timestamp, utc(2024, 1, 1, 9));
    EXPECT_EQ(out[0].id, 7); // unchanged
    EXPECT_EQ(out[1].timestamp, utc(2024, 1, 1, 10));
    EXPECT_DOUBLE_EQ(out[1].value, 2.0);
}

TEST(HealthData, CoarserRecordsExpandIntoDisplaySlots) {
    struct Case {
        HealthGranularity display;
        int recordGranularity;
        size_t copies;
        Duration step;
        DateTime first;
    };
    // Deliberately off every boundary: expansion must begin at the start of the period the record
    // covers, 8:00 for an hour record and midnight for a day record, not at 8:17.
    const DateTime stamp = utc(2024, 1, 1, 8, 17);
    // The number of copies is the record granularity divided by the display granularity, for
    // example 1440 / 60 = 24 hour slots for one day record.
    const std::vector<Case> cases = {
        {HealthGranularity::minute, 60, 60, Duration::fromSeconds(60), utc(2024, 1, 1, 8)},
        {HealthGranularity::minute, 1440, 1440, Duration::fromSeconds(60), utc(2024, 1, 1)},
        {HealthGranularity::hour, 1440, 24, Duration::fromSeconds(3600), utc(2024, 1, 1)},
        {HealthGranularity::day, 1, 1, Duration{}, utc(2024, 1, 1)}, // finer: merged into its day
    };
    for (const auto& c : cases) {
        const auto out = transformMetrics({healthMetric("s", "c", stamp, 0.3, false, c.recordGranularity)}, c.display, "s", "c");
        ASSERT_EQ(out.size(), c.copies) << minutesOf(c.display) << "/" << c.recordGranularity;
        for (size_t i = 0; i < out.size(); ++i) {
            // Slots are contiguous: copy i starts i steps after the first. The zero step of the
            // day case does no harm because there is a single slot.
            EXPECT_EQ(out[i].timestamp, c.first + Duration{static_cast<std::int64_t>(i) * c.step.microseconds});
            EXPECT_DOUBLE_EQ(out[i].value, 0.3);
            EXPECT_FALSE(out[i].isHealthy);
            EXPECT_EQ(out[i].granularity, minutesOf(c.display));
        }
    }
}

TEST(HealthData, RecordsOfAnUnknownGranularityAreAnErrorNotDropped) {
    const DateTime now = utc(2024, 1, 1, 10, 30);
    for (const auto& range : HealthDateRange::all()) {
        SCOPED_TRACE(std::string(range.label));
        // Finer, coarser and in between: none of them may vanish silently.
        for (int bad : {7, 9999, 90}) {
            ServerHealthResult withMetric;
            withMetric.metrics = {healthMetric("s", "c", utc(2024, 1, 1, 10), 0.3, true, bad)};
            // The error comes out of the constructor, so no HealthData with part of the records
            // ever exists. Code that builds one from a server answer has to expect
            // std::domain_error.
            EXPECT_THROW(HealthData(HealthWindow::of(range, now), withMetric), std::domain_error);
            ServerHealthResult withConnection;
            withConnection.connectionInfos = {connectionCounts("s", utc(2024, 1, 1, 10), 1, 0, 0, bad)};
            EXPECT_THROW(HealthData(HealthWindow::of(range, now), withConnection), std::domain_error);
        }
    }
}

TEST(HealthData, ConnectionsMergeWithMaximaAndExpandWithCopies) {
    // Each count takes its own maximum: active max(3, 2) = 3, idle max(1, 4) = 4, closing max(0,
    // 1) = 1. The merged slot can thus show a combination that no single record had, and its sum
    // is not a real total.
    const auto merged = transformConnections(
        {connectionCounts("s", utc(2024, 1, 1, 10, 1), 3, 1, 0), connectionCounts("s", utc(2024, 1, 1, 10, 2), 2, 4, 1)}, HealthGranularity::hour, "s");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].timestamp, utc(2024, 1, 1, 10));
    EXPECT_EQ(merged[0].active, 3);
    EXPECT_EQ(merged[0].idle, 4);
    EXPECT_EQ(merged[0].closing, 1);

    // The day record stamped 5:00 is spread from midnight, so the last of the 24 copies lies at
    // 23:00. Counts are copied whole, not divided among the slots.
    const auto expanded = transformConnections({connectionCounts("s", utc(2024, 1, 2, 5), 7, 2, 1, 1440)}, HealthGranularity::hour, "s");
    ASSERT_EQ(expanded.size(), 24u);
    EXPECT_EQ(expanded[23].timestamp, utc(2024, 1, 2, 23));
    EXPECT_EQ(expanded[23].active, 7);
}

TEST(HealthData, LatestMetricsFollowTheLastConnectionSlotInNameOrder) {
    const DateTime now = utc(2024, 1, 1, 10, 30);
    const DateTime last = utc(2024, 1, 1, 10, 29), before = utc(2024, 1, 1, 10, 28);
    ServerHealthResult r;
    // The later of these two slots, 10:29, decides which metrics are the latest; "stale" at 10:28
    // must be left out although it is the only record of its name.
    r.connectionInfos = {connectionCounts("s", before, 1, 0, 0), connectionCounts("s", last, 1, 0, 0)};
    r.metrics = {healthMetric("s", "zeta", last, 1), healthMetric("s", "quorvane_memory", last, 2), healthMetric("s", "stale", before, 3),
                 healthMetric("s", "quorvane_cpu", last, 4), healthMetric("s", "quorvane_database", last, 5),
                 healthMetric("s", "Upper", last, 6)};
    HealthData data(HealthWindow::of(HealthDateRange::lastHour, now), r);
    std::vector<std::string> names;
    for (const auto& m : data.getLatestMetricsForServer("s"))
        names.push_back(m.name);
    // Names compare by character code, so the capital letter sorts ahead of all lower-case names.
    // The order of arrival has no influence.
    EXPECT_EQ(names, (std::vector<std::string>{"Upper", "quorvane_cpu", "quorvane_database", "quorvane_memory", "zeta"}));
    EXPECT_TRUE(data.hasCpuAndMemoryDataForServer("s"));
    EXPECT_TRUE(data.getLatestMetricsForServer("unknown").empty());
}

TEST(HealthData, CheckNamesForDisplay) {
    EXPECT_EQ(formatHealthCheckName("quorvane_database"), "Database response time");
    EXPECT_EQ(formatHealthCheckName("quorvane_cpu"), "CPU usage");
    EXPECT_EQ(formatHealthCheckName("quorvane_memory"), "Memory usage");
    // A name without a display text of its own is shown unchanged.
    EXPECT_EQ(formatHealthCheckName("disk"), "disk");
}

} // namespace
} // namespace quorvane::app
