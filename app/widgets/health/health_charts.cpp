/*
 * Turns the health records of one server into chart inputs and puts the finished charts into
 * bordered boxes. A config names the series to read, its scale and labels, and the function that
 * picks the top of the axis; the input builders collect the values by timestamp and track the
 * largest on the way. Both widgets do this work once, in their constructors, so new data needs a
 * new widget. A missing metric series leaves a text in place of the chart, while the connection
 * chart is created even without records.
 */
#include "app/widgets/health/health_charts.h"

#include "app/theme/theme.h"
#include "app/widgets/charts/time_chart.h"
#include "app/widgets/common/containers.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::app {

// The steps keep the axis steady while values vary a little: 0.03 and 0.05 both give 0.05. A
// largest value of 0 still gives 0.02, so the axis has a height, and from 5 seconds up the top
// stays at 10.
double maxValueForDBResponseTime(double v) {
    if (v <= 0.02)
        return 0.02;
    if (v <= 0.05)
        return 0.05;
    if (v <= 0.1)
        return 0.1;
    if (v < 0.2)
        return 0.2;
    if (v < 0.5)
        return 0.5;
    if (v < 1)
        return 1;
    if (v < 2)
        return 2;
    if (v < 5)
        return 5;
    return 10;
}

namespace {

// CPU and memory values are fractions of a whole, so the top ignores the largest value and stays
// at 1.0, which the scale of 100 shows as 100%.
double wholeFraction(double) {
    return 1.0;
}

// Installs the layout on `parent`, and a widget takes only one layout, so call this once per chart
// widget.
QWidget* bordered(QWidget* content, QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* border = new RoundedContainer(content, QMargins(1, 1, 1, 1), parent);
    layout->addWidget(border);
    return border;
}

} // namespace

const HealthMetricChartConfig& HealthMetricChartConfig::database() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Values and bounds stay in seconds; the scale of 1000 turns a top of 0.02 into 20 ms.
    static const HealthMetricChartConfig c{"quorvane_database", QStringLiteral("Database response time"),
                                           QStringLiteral("Milliseconds"), QStringLiteral(" ms"), 1000,
                                           maxValueForDBResponseTime};
    return c;
}

const HealthMetricChartConfig& HealthMetricChartConfig::cpu() {
    static const HealthMetricChartConfig c{"quorvane_cpu", QStringLiteral("CPU usage"), QStringLiteral("Percentage"),
                                           QStringLiteral("%"), 100, wholeFraction};
    return c;
}

const HealthMetricChartConfig& HealthMetricChartConfig::memory() {
    static const HealthMetricChartConfig c{"quorvane_memory", QStringLiteral("Memory usage"),
                                           QStringLiteral("Percentage"), QStringLiteral("%"), 100, wholeFraction};
    return c;
}

namespace {

charts::TimeChartInput baseInput(const HealthData& data) {
    charts::TimeChartInput input;
    // Both ends are given in UTC, whatever time zone the data carries them in.
    input.start = data.start.toUtc();
    input.end = data.end.toUtc();
    input.granularity = data.granularity;
    return input;
}

} // namespace

// Either lookup can fail: the server may be unknown, or known without this check. A series that
// exists but is empty still gives an input, with the top that maxValue picks for 0.
std::optional<charts::TimeChartInput> metricChartInput(const HealthData& data, const std::string& serverId,
                                                       const HealthMetricChartConfig& config) {
    const auto* metrics = data.metricsByServer.find(serverId);
    const auto* series = metrics ? metrics->metricsByName.find(config.checkName) : nullptr;
    if (!series)
        return std::nullopt;
    auto values = std::make_shared<charts::TimeChartValues>();
    // Taken over every record, even one whose slot a later record replaces, so it is never below a
    // value that is kept.
    double largest = 0;
    for (const auto& record : *series) {
        // A later record of the same slot replaces an earlier one.
        (*values)[record.timestamp] = {record.value};
        largest = std::max(largest, record.value);
    }
    charts::TimeChartInput input = baseInput(data);
    input.values = std::move(values);
    // The top is chosen in the unit of the records, before any scaling.
    input.maxValue = config.maxValue(largest);
    input.valueScale = config.valueScale;
    input.unit = config.unit;
    return input;
}

charts::TimeChartInput connectionChartInput(const HealthData& data, const std::string& serverId) {
    auto values = std::make_shared<charts::TimeChartValues>();
    std::int64_t largest = 0;
    if (const auto* list = data.connectionInfosByServer.find(serverId)) {
        for (const auto& record : *list) {
            (*values)[record.timestamp] = {static_cast<double>(record.active), static_cast<double>(record.idle),
                                           static_cast<double>(record.closing)};
            // The three counts are stacked, so the height of a slot is their sum: 3 active, 2 idle
            // and 1 closing need a top of 6.
            largest = std::max(largest, record.active + record.idle + record.closing);
        }
    }
    const double top = largest == 0 ? 1.0 : static_cast<double>(largest);
    charts::TimeChartInput input = baseInput(data);
    input.values = std::move(values);
    input.maxValue = top;
    input.valueScale = 1;
    input.unit = QStringLiteral(" connections");
    input.unitOne = QStringLiteral(" connection");
    return input;
}

HealthMetricChart::HealthMetricChart(std::shared_ptr<const HealthData> data, std::string serverId,
                                     const HealthMetricChartConfig& config, QWidget* parent)
    : QWidget(parent) {
    // Null data is handled like a missing series.
    auto input = data ? metricChartInput(*data, serverId, config) : std::nullopt;
    if (input) {
        // Given as a function of the brightness rather than as fixed colors, and shared by the
        // chart and its legend so that the two match.
        const SeriesColors blue = [](Brightness b) { return std::vector<QColor>{accentColors(b).blue}; };
        m_chart = new TimeChart(std::move(*input), blue, config.title, new TimeChartLegend({config.unitLabel}, blue));
        bordered(m_chart, this);
    } else {
        m_noData = QStringLiteral("No data for ") + config.title + QStringLiteral(" available");
        auto* label = new QLabel(m_noData);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        bordered(label, this);
    }
}

QString HealthMetricChart::noDataText() const {
    return m_noData;
}

ConnectionInfoChart::ConnectionInfoChart(std::shared_ptr<const HealthData> data, const std::string& serverId,
                                         QWidget* parent)
    : QWidget(parent) {
    // Active at the bottom in green, idle in orange, closing on top in red.
    const SeriesColors colors = [](Brightness b) {
        // The order has to match the order of the values in connectionChartInput and of the legend
        // labels below; changing one alone would mislabel the counts.
        const AccentColors accents = accentColors(b);
        return std::vector<QColor>{accents.green, accents.orange, accents.red};
    };
    charts::TimeChartInput input = data ? connectionChartInput(*data, serverId) : charts::TimeChartInput{};
    m_chart = new TimeChart(std::move(input), colors, QStringLiteral("Open connections"),
                            new TimeChartLegend({QStringLiteral("Active"), QStringLiteral("Idle"), QStringLiteral("Closing")},
                                                colors));
    bordered(m_chart, this);
}

} // namespace quorvane::app
