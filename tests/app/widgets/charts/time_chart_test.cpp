#include "app/widgets/charts/time_chart.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using serialization::Duration;

void moveTo(QWidget* w, QPointF pos) {
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// A last-hour chart 600 px wide (10 px per slot) inside a window, 50 px from its corner.
class TimeChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        const DateTime start = DateTime::utc(2026, 1, 1, 10);
        charts::TimeChartValues values;
        values[start] = {0.0123};
        values[start + Duration::fromSeconds(60 * 30)] = {0.5}; // above the maximum
        values[start + Duration::fromSeconds(60 * 59)] = {0.0005};
        charts::TimeChartInput input;
        input.values = std::make_shared<charts::TimeChartValues>(values);
        input.start = start;
        input.end = start + Duration::fromSeconds(3600);
        input.granularity = HealthGranularity::minute;
        input.maxValue = 0.05;
        input.valueScale = 1000;
        input.unit = QStringLiteral(" ms");
        window.resize(700, 250);
        chart = new TimeChart(input, fixedColors({Qt::blue}), QStringLiteral("Database response time"),
                              new TimeChartLegend({QStringLiteral("Milliseconds")}, fixedColors({Qt::blue})), &window);
        chart->setGeometry(50, 50, 600, 150);
        window.show();
    }

    QPointF inSlot(int slot) const { return {slot * 10.0 + 3, chart->plotArea().top() + 20}; }

    QWidget window;
    TimeChart* chart = nullptr;
};

TEST_F(TimeChartTest, LaysOutTheBoxAndTheMaximumLabel) {
    EXPECT_EQ(chart->plotArea(), QRectF(0, 48, 600, 86));
    EXPECT_EQ(chart->layout().slotCount(), 60);
    EXPECT_DOUBLE_EQ(chart->layout().stepSize(), 10);
    EXPECT_EQ(chart->maxLabel(), QStringLiteral("50 ms"));
    EXPECT_EQ(chart->titleLabel()->geometry().topLeft(), QPoint(4, 8));
    // The legend ends 4 px from the right edge.
    EXPECT_EQ(chart->legend()->geometry().right() + 1, 600 - 4);
}

TEST_F(TimeChartTest, HoverShowsTheFullValueWithoutRebuildingTheLayout) {
    chart->layout();
    const int builds = chart->layoutBuilds();

    moveTo(chart, inSlot(30));
    EXPECT_EQ(chart->hoveredSlot(), 30);
    ASSERT_TRUE(chart->valuePopup());
    EXPECT_EQ(chart->valuePopup()->text(), QStringLiteral("500 ms")); // the bar is cut, the value is not

    moveTo(chart, inSlot(59));
    ASSERT_TRUE(chart->valuePopup());
    EXPECT_EQ(chart->valuePopup()->text(), QStringLiteral("1 ms")); // 0.5 ms rounds away from zero

    // A slot without data: the marker moves there, no pop-up.
    moveTo(chart, inSlot(12));
    EXPECT_EQ(chart->hoveredSlot(), 12);
    EXPECT_EQ(chart->valuePopup(), nullptr);

    // Sweeping the whole chart only hit-tests the one layout.
    for (int x = 0; x < 600; x += 3)
        moveTo(chart, QPointF(x, 100));
    EXPECT_EQ(chart->layoutBuilds(), builds);

    // Above the plotting area and on leaving, nothing is hovered.
    moveTo(chart, inSlot(30));
    moveTo(chart, QPointF(300, 20));
    EXPECT_FALSE(chart->hoveredSlot().has_value());
    moveTo(chart, inSlot(30));
    leave(chart);
    EXPECT_FALSE(chart->hoveredSlot().has_value());
    EXPECT_EQ(chart->valuePopup(), nullptr);

    // A resize lays out again, once.
    chart->resize(500, 150);
    moveTo(chart, inSlot(3));
    moveTo(chart, inSlot(4));
    EXPECT_EQ(chart->layoutBuilds(), builds + 1);
}

TEST_F(TimeChartTest, PopupStaysNearTheLeftEdgeAndMayPassTheRight) {
    const int m = detail::TimeChartValuePopup::shadowMargin;
    moveTo(chart, inSlot(0));
    ASSERT_TRUE(chart->valuePopup());
    // In the window: the chart's left edge is at 50, the pop-up box at most 12 px left of it, and
    // 16 px above the plotting area.
    EXPECT_EQ(chart->valuePopup()->geometry().left() + m, 50 - 12);
    EXPECT_EQ(chart->valuePopup()->geometry().top() + m, 50 + 48 - 16);

    moveTo(chart, inSlot(59));
    ASSERT_TRUE(chart->valuePopup());
    const QRect box = chart->valuePopup()->geometry().adjusted(m, m, -m, -m);
    EXPECT_NEAR(box.center().x(), 50 + 595, 1);
    EXPECT_GT(box.right(), 50 + 600);
}

TEST_F(TimeChartTest, NewDataRedrawsAndKeepsTheHoveredSlot) {
    moveTo(chart, inSlot(12));
    auto input = chart->input();
    auto values = std::make_shared<charts::TimeChartValues>(*input.values);
    (*values)[input.start + Duration::fromSeconds(60 * 12)] = {0.02};
    input.values = values;
    chart->setInput(input);
    EXPECT_EQ(chart->hoveredSlot(), 12);
    ASSERT_TRUE(chart->valuePopup());
    EXPECT_EQ(chart->valuePopup()->text(), QStringLiteral("20 ms"));
}

TEST_F(TimeChartTest, LegendGeometry) {
    TimeChartLegend legend({QStringLiteral("Active"), QStringLiteral("Idle")}, fixedColors({Qt::green, Qt::red}));
    const QFontMetricsF metrics(ChartTextStyles::of(&legend).smallBody);
    const double expected = 2 * (16 + 12 + 8) + metrics.horizontalAdvance(QStringLiteral("Active")) +
                            metrics.horizontalAdvance(QStringLiteral("Idle"));
    EXPECT_NEAR(legend.sizeHint().width(), expected, 1);

}

} // namespace
} // namespace quorvane::app
