#pragma once

// The arithmetic of the time chart: slots and their positions, stacked bar rectangles on whole
// pixels, tick marks with their time labels, the hover hit test and the place of the value pop-up.
// Everything here is plain computation over the chart's inputs and its size; the widget only paints
// what a TimeChartLayout holds, and keeps one per size and data so that hovering rebuilds nothing.

#include "app/business/health_data.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::app::charts {

// The values of each slot, keyed by the slot's start; one value per series, in series order.
using TimeChartValues = std::map<DateTime, std::vector<double>>;

// What the caller gives a chart. The values are shared, never changed by the chart.
struct TimeChartInput {
    std::shared_ptr<const TimeChartValues> values = std::make_shared<TimeChartValues>();
    DateTime start;
    DateTime end;
    HealthGranularity granularity = HealthGranularity::minute;
    double maxValue = 1;   // what the top edge of the plotting area stands for (> 0)
    double valueScale = 1; // applied before a value is shown as text
    QString unit;          // appended to every shown value, e.g. " ms", "%", " connections"
    QString unitOne;       // appended instead to a value shown as 1 when it differs (" connection")
};

// `value` × `scale` rounded to the nearest integer (halves away from zero), followed by `unit`.
QString formatChartValue(double value, double scale, const QString& unit);
// `value` as the input shows it: with its scale, and its unit in the number that fits the value
// ("1 connection", "2 connections").
QString formatChartValue(double value, const TimeChartInput& input);

// Whole minutes from start to end divided by the slot length; 0 for an empty or reversed range.
int chartSlotCount(const DateTime& start, const DateTime& end, HealthGranularity granularity);

// The parts of the chart's box (all in the box's own coordinates).
struct TimeChartBox {
    static constexpr double plotTop = 48;    // the plotting area starts below title and legend
    static constexpr double labelBand = 16;  // band below the plotting area for the tick labels
    static constexpr double margin = 4;      // left of title and maximum label, right of legend
    static constexpr double titleTop = 8;    // also the top of the legend
    static constexpr double maxLabelTop = 34;

    // From the left to the right edge, from plotTop down to labelBand above the bottom.
    static QRectF plotArea(const QSizeF& box);
    // The same with the bands of text above and below `textScale` times as high (a larger font).
    static QRectF plotArea(const QSizeF& box, double textScale);
};

// Measures text in the style a chart uses for its tick labels.
struct TextMeasure {
    std::function<double(const QString&)> width;
    double height = 0;
};

struct TimeChartPosition {
    double x = 0;                // centre of the slot within the plotting area
    std::optional<double> value; // sum of the slot's values; none when the slot has no entry
};

// One filled segment of a stacked bar.
struct TimeChartSegment {
    QRectF rect;
    int series = 0;
};

struct TimeChartTick {
    double x = 0;     // centre of the slot: the tick line runs from y h + 1.5 to h + 4.5
    QString label;    // empty for the unlabelled six-hour ticks
    QRectF labelRect; // where the label goes; only meaningful when labelShown
    bool labelShown = false;
};

class TimeChartLayout {
public:
    static constexpr double tickTop = 1.5;     // below the plotting area's bottom
    static constexpr double tickBottom = 4.5;
    static constexpr double baselineHeight = 1.5;
    static constexpr double labelTop = 4;
    static constexpr double popupTop = -16;     // above the plotting area's top edge
    static constexpr double popupMinLeft = -12; // how far left of the plotting area a pop-up may start
    static constexpr double popupPadding = 20;  // added to the text's width

    TimeChartLayout() = default;
    // Lays out a plotting area of `width` × `height` pixels.
    TimeChartLayout(const TimeChartInput& input, double width, double height, const TextMeasure& labels);

    double width() const { return m_width; }
    double height() const { return m_height; }
    int slotCount() const { return static_cast<int>(m_positions.size()); }
    double stepSize() const { return m_stepSize; }
    const std::vector<TimeChartPosition>& positions() const { return m_positions; }
    const std::vector<TimeChartSegment>& segments() const { return m_segments; }
    const std::vector<TimeChartTick>& ticks() const { return m_ticks; }

    // The slot under a pointer at `x` in the plotting area: x ÷ step rounded towards zero; none when
    // that lies outside the slots.
    std::optional<int> hitTest(double x) const;

    // The pop-up for a text of the given size, centred on `x` but starting at most 12 pixels left of
    // the plotting area; no limit on the right. Its top is 16 pixels above the plotting area.
    static QRectF popupRect(double x, double textWidth, double height);

private:
    double m_width = 0;
    double m_height = 0;
    double m_stepSize = 0;
    std::vector<TimeChartPosition> m_positions;
    std::vector<TimeChartSegment> m_segments;
    std::vector<TimeChartTick> m_ticks;
};

// The label under the tick of a slot starting at `slotStart` (read in UTC), or none when the slot
// gets no tick: every ten minutes "HH:mm"; every six hours, at midnight the weekday ("Mon") and
// otherwise an empty label; on the first of each month its name ("Jan").
std::optional<QString> tickLabel(const DateTime& slotStart, HealthGranularity granularity);

} // namespace quorvane::app::charts
