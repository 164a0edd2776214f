/*
 * Checks the wording made from chart data: the one-sentence summary, the value rows, their
 * tab-separated form and the range phrase. The tests build a TimeChartInput through the same
 * helper, hand it to the function under test with the series labels, and compare whole strings, so
 * spacing, units and separators count as much as the numbers. Times are built as local times,
 * which keeps the expected clock texts independent of the machine's time zone.
 */
#include "app/charts/chart_text.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace quorvane::app::charts {
namespace {

using serialization::Duration;

// A local time of 2026-01-01 at the given hour and minute.
DateTime at(int hour, int minute, int day = 1) {
    return DateTime::local(2026, 1, day, hour, minute);
}

TimeChartInput input(HealthGranularity granularity, TimeChartValues values, double scale, QString unit,
                     QString unitOne = {}) {
    TimeChartInput in;
    in.values = std::make_shared<TimeChartValues>(std::move(values));
    in.granularity = granularity;
    // Minute data gets the hour from 14:00 to 15:00; other granularities get the five days from 1
    // to 6 January, day granularity included.
    in.start = granularity == HealthGranularity::minute ? at(14, 0) : at(0, 0);
    in.end = granularity == HealthGranularity::minute ? at(15, 0) : at(0, 0, 6);
    in.maxValue = 1;
    in.valueScale = scale;
    in.unit = std::move(unit);
    in.unitOne = std::move(unitOne);
    return in;
}

TEST(ChartText, SummariesTellRangeAveragePeakAndItsTime) {
    struct Case {
        const char* name;
        QString title;
        TimeChartInput in;
        QStringList series;
        QString summary;
    };
    // Averages are taken over the values present, not over the slots of the range: (0.1 + 0.71 +
    // 0.71 + 0.2) / 4 = 0.43, shown as 43%. In the stacked case Idle averages (1 + 0) / 2 = 0.5,
    // which rounds to 1, and the singular unit follows the rounded number.
    const std::vector<Case> cases = {
        {"one series, the earliest of equal peaks",
         QStringLiteral("CPU usage"),
         input(HealthGranularity::minute, {{at(14, 1), {0.1}}, {at(14, 5), {0.71}}, {at(14, 9), {0.71}}, {at(14, 20), {0.2}}},
               100, QStringLiteral("%")),
         {QStringLiteral("Percentage")},
         QStringLiteral("CPU usage, last hour: average 43%, peak 71% at 14:05")},
        {"stacked series each get their part",
         QStringLiteral("Open connections"),
         input(HealthGranularity::minute, {{at(14, 1), {2, 1, 0}}, {at(14, 2), {4, 0, 1}}}, 1, QStringLiteral(" connections"),
               QStringLiteral(" connection")),
         {QStringLiteral("Active"), QStringLiteral("Idle"), QStringLiteral("Closing")},
         QStringLiteral("Open connections, last hour: Active average 3 connections, peak 4 connections at 14:02; "
                        "Idle average 1 connection, peak 1 connection at 14:01; "
                        "Closing average 1 connection, peak 1 connection at 14:02")},
        {"days long: the peak carries its date",
         QStringLiteral("Database response time"),
         input(HealthGranularity::hour, {{at(3, 0, 2), {0.012}}, {at(7, 0, 4), {0.020}}}, 1000, QStringLiteral(" ms")),
         {QStringLiteral("Milliseconds")},
         QStringLiteral("Database response time, last 5 days: average 16 ms, peak 20 ms at Jan 4 07:00")},
        {"no values",
         QStringLiteral("Memory usage"),
         input(HealthGranularity::minute, {}, 100, QStringLiteral("%")),
         {QStringLiteral("Percentage")},
         QStringLiteral("Memory usage, last hour: no values")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chartSummary(c.title, c.in, c.series), c.summary) << c.name;
}

TEST(ChartText, ValuesAsRowsAndTabSeparatedText) {
    // The later time is listed first so that the rows' order cannot come from the order of
    // insertion.
    const TimeChartInput in = input(HealthGranularity::minute, {{at(14, 2), {4, 0}}, {at(14, 1), {2, 1}}}, 1, QString());
    const auto rows = chartValueRows(in, {QStringLiteral("Active")});
    // Two times with two series give four rows; the check ends the test on another count because
    // the rows are indexed below.
    ASSERT_EQ(rows.size(), 4u);
    // In time order; a series without a label is numbered.
    EXPECT_EQ(rows[0].time, QStringLiteral("2026-01-01 14:01"));
    EXPECT_EQ(rows[0].series, QStringLiteral("Active"));
    EXPECT_EQ(rows[0].value, QStringLiteral("2"));
    EXPECT_EQ(rows[1].series, QStringLiteral("Series 2"));
    EXPECT_EQ(rows[3].time, QStringLiteral("2026-01-01 14:02"));
    EXPECT_EQ(chartValuesTsv(in, {QStringLiteral("Active"), QStringLiteral("Idle")}),
              QStringLiteral("Time\tSeries\tValue\n"
                             "2026-01-01 14:01\tActive\t2\n2026-01-01 14:01\tIdle\t1\n"
                             "2026-01-01 14:02\tActive\t4\n2026-01-01 14:02\tIdle\t0\n"));
    // The phrase follows the granularity, not start and end: this input spans five days and still
    // reads as a year.
    EXPECT_EQ(chartRangePhrase(input(HealthGranularity::day, {}, 1, QString())), QStringLiteral("1 year"));
}

} // namespace
} // namespace quorvane::app::charts
