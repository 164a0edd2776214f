// The "1 year" health page for three servers: aggregating the service's answer, laying out every
// chart and painting every chart into one image, against painting as many plain filled rectangles
// into an image of the same size (the floor for any bar chart). Also hovering a laid-out year chart.

#include "app/business/health_data.h"
#include "health_answers.h"
#include "app/charts/time_chart_layout.h"
#include "app/widgets/charts/time_chart.h"
#include "app/widgets/health/health_charts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane::app;
using quorvane::serialization::Duration;

using quorvane::bench::kHealthChecks;
using quorvane::bench::yearAnswer;

// Four charts per server in two columns, as on the page.
constexpr int kChartWidth = 540, kChartHeight = 150, kGap = 8;
constexpr int kImageWidth = 2 * kChartWidth + kGap;
constexpr int kImageHeight = 3 * 2 * (kChartHeight + kGap);

struct Page {
    HealthWindow window = HealthWindow::of(HealthDateRange::oneYear, DateTime::utc(2026, 12, 15, 10, 37, 42));
    ServerHealthResult answer = yearAnswer(window.end);
    QFont labelFont = QApplication::font();
    charts::TextMeasure measure{[m = QFontMetricsF(labelFont)](const QString& t) { return m.horizontalAdvance(t); },
                                QFontMetricsF(labelFont).height()};
    TimeChartColors colors = TimeChartColors::of(Brightness::light, QApplication::palette());
    std::vector<QColor> connectionColors{Qt::darkGreen, QColor(0xc7, 0x5a, 0x00), Qt::darkRed};
    std::vector<QColor> metricColors{Qt::darkBlue};
};

// Builds and paints the page; returns the number of bar segments painted.
std::size_t buildAndPaint(const Page& page, QImage& image) {
    const HealthData data(page.window, page.answer);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF plot = charts::TimeChartBox::plotArea(QSizeF(kChartWidth, kChartHeight));
    std::size_t segments = 0;
    int slot = 0;
    auto paint = [&](const charts::TimeChartInput& input, const std::vector<QColor>& colors) {
        const charts::TimeChartLayout layout(input, plot.width(), plot.height(), page.measure);
        painter.save();
        painter.translate((slot % 2) * (kChartWidth + kGap), (slot / 2) * (kChartHeight + kGap) + plot.top());
        paintTimeChartPlot(painter, layout, colors, page.colors, page.labelFont);
        painter.restore();
        segments += layout.segments().size();
        ++slot;
    };
    for (const auto& id : data.serverIds) {
        paint(connectionChartInput(data, id), page.connectionColors);
        for (const auto* config : {&HealthMetricChartConfig::database(), &HealthMetricChartConfig::cpu(),
                                   &HealthMetricChartConfig::memory()})
            if (auto input = metricChartInput(data, id, *config))
                paint(*input, page.metricColors);
    }
    return segments;
}

void BM_HealthPage_OneYearBuildLayoutPaint(benchmark::State& state) {
    const Page page;
    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
    std::size_t segments = 0;
    for (auto _ : state) {
        segments = buildAndPaint(page, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_HealthPage_OneYearBuildLayoutPaint)->Unit(benchmark::kMillisecond);

// The baseline: the same number of filled rectangles as the page paints bar segments, at the same
// slot positions, into an image of the same size.
void BM_HealthPage_PlainRectangles(benchmark::State& state) {
    const Page page;
    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
    const std::size_t segments = buildAndPaint(page, image);
    std::vector<QRectF> rects;
    const double step = double(kChartWidth) / 365;
    for (std::size_t i = 0; rects.size() < segments; ++i) {
        const int chart = static_cast<int>((i / 365) % 12);
        const double x = (chart % 2) * (kChartWidth + kGap) + double(i % 365) * step;
        const double y = (chart / 2) * (kChartHeight + kGap) + 48;
        rects.emplace_back(QPointF(std::round(x), y + double(i % 40)), QPointF(std::round(x + step), y + 86));
    }
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        for (std::size_t i = 0; i < rects.size(); ++i)
            painter.fillRect(rects[i], i % 2 ? Qt::darkBlue : Qt::darkGreen);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["segments"] = static_cast<double>(rects.size());
}
BENCHMARK(BM_HealthPage_PlainRectangles)->Unit(benchmark::kMillisecond);

// Hovering a laid-out year chart: hit test, the value's text and the pop-up's place; no layout.
void BM_YearChart_Hover(benchmark::State& state) {
    const Page page;
    const HealthData data(page.window, page.answer);
    const auto input = connectionChartInput(data, data.serverIds.front());
    const charts::TimeChartLayout layout(input, kChartWidth, 86, page.measure);
    const QFontMetricsF metrics(page.labelFont);
    double x = 0;
    for (auto _ : state) {
        x = x >= kChartWidth ? 0 : x + 1.7;
        if (auto slot = layout.hitTest(x)) {
            const auto& position = layout.positions()[static_cast<size_t>(*slot)];
            if (position.value) {
                const QString text = charts::formatChartValue(*position.value, input.valueScale, input.unit);
                benchmark::DoNotOptimize(
                    charts::TimeChartLayout::popupRect(position.x, metrics.horizontalAdvance(text), 24));
            }
        }
    }
}
BENCHMARK(BM_YearChart_Hover)->Unit(benchmark::kNanosecond);

// What a hover would cost if it laid the chart out again.
void BM_YearChart_Layout(benchmark::State& state) {
    const Page page;
    const HealthData data(page.window, page.answer);
    const auto input = connectionChartInput(data, data.serverIds.front());
    for (auto _ : state) {
        const charts::TimeChartLayout layout(input, kChartWidth, 86, page.measure);
        benchmark::DoNotOptimize(layout.segments().data());
    }
}
BENCHMARK(BM_YearChart_Layout)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
