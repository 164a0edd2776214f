#pragma once

// The charts of a server tile: open connections (active, idle and closing stacked) and one chart
// per health check, each inside a RoundedContainer.

#include "app/business/health_data.h"
#include "app/charts/time_chart_layout.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace quorvane::app {

class TimeChart;

// The top of a database response-time chart (in seconds) for the largest value `v` (seconds): the
// first three bounds accept equal values, the others do not, so 0.1 gives 0.1 and 0.2 gives 0.5.
double maxValueForDBResponseTime(double v);

// How one health check is charted.
struct HealthMetricChartConfig {
    std::string checkName;
    QString title;
    QString unitLabel; // the legend text
    QString unit;      // appended to shown values
    double valueScale;
    double (*maxValue)(double largest);

    static const HealthMetricChartConfig& database();
    static const HealthMetricChartConfig& cpu();
    static const HealthMetricChartConfig& memory();
};

// The chart input of a server's series of one check, or none when the server has no such series.
std::optional<charts::TimeChartInput> metricChartInput(const HealthData& data, const std::string& serverId,
                                                       const HealthMetricChartConfig& config);
// The connection counts of a server: active, idle and closing per slot; the top is the largest
// total, or 1 when there is none.
charts::TimeChartInput connectionChartInput(const HealthData& data, const std::string& serverId);

class HealthMetricChart : public QWidget {
    Q_OBJECT
public:
    HealthMetricChart(std::shared_ptr<const HealthData> data, std::string serverId, const HealthMetricChartConfig& config,
                      QWidget* parent = nullptr);
    // The chart, or null when the no-data text is shown.
    TimeChart* chart() const { return m_chart; }
    // "No data for <title> available" when there is no series.
    QString noDataText() const;

private:
    TimeChart* m_chart = nullptr;
    QString m_noData;
};

class ConnectionInfoChart : public QWidget {
    Q_OBJECT
public:
    ConnectionInfoChart(std::shared_ptr<const HealthData> data, const std::string& serverId,
                        QWidget* parent = nullptr);
    TimeChart* chart() const { return m_chart; }

private:
    TimeChart* m_chart;
};

} // namespace quorvane::app
