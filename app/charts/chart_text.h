#pragma once

// A chart told in words and numbers, for people who do not see it and for copying: a one-sentence
// summary per chart and its values as rows of time, series and value.

#include "app/charts/time_chart_layout.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane::app::charts {

// One value of a chart: the slot's local start time, the series' label and the value as shown.
struct ChartValueRow {
    QString time;   // "2024-03-05 14:05"
    QString series;
    QString value;  // "34%", "12 ms", "3 connections"
};

// Every value of the chart in time order, the series of one slot in their order. A series without a
// label is named "Series N".
std::vector<ChartValueRow> chartValueRows(const TimeChartInput& input, const QStringList& seriesLabels);

// How the chart's range reads in a sentence: "last hour", "last 5 days", "1 year".
QString chartRangePhrase(const TimeChartInput& input);

// "CPU usage, last hour: average 34%, peak 71% at 14:05". With several series each gets its part,
// "Active average 3 connections, peak 5 connections at 14:05; Idle ...". Without values: "CPU usage,
// last hour: no values". Peak times carry the date when the range spans more than a day.
QString chartSummary(const QString& title, const TimeChartInput& input, const QStringList& seriesLabels);

// The values as tab-separated text: a header line "Time\tSeries\tValue", then one line per row.
QString chartValuesTsv(const TimeChartInput& input, const QStringList& seriesLabels);

} // namespace quorvane::app::charts
