/*
 * Computes a chart's geometry and its number texts from the input and the size. The constructor
 * walks the slots once and fills positions, segments and ticks from one step size; hitTest later
 * divides by that same step to turn a pointer position into an index into the positions. A range
 * without slots leaves all three lists empty, and hitTest then finds nothing.
 */
#include "app/charts/time_chart_layout.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quorvane::app::charts {

namespace {

using serialization::Duration;

const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// A bar edge: above the plotting area it is cut at the top edge, else put on a whole pixel.
double edge(double y) {
    return y < 0 ? 0 : std::round(y);
}

} // namespace

QString formatChartValue(double value, double scale, const QString& unit) {
    const double scaled = value * scale;
    if (!std::isfinite(scaled))
        return QString::number(scaled) + unit;
    // std::round rounds halves away from zero; adding 0 turns a rounded -0 into 0.
    return QString::number(std::round(scaled) + 0.0, 'f', 0) + unit;
}

QString formatChartValue(double value, const TimeChartInput& input) {
    // The singular follows the rounded text, not the value: at scale 1, 0.6 and 1.4 both show "1"
    // and take `unitOne` if it is set.
    const QString one = formatChartValue(value, input.valueScale, QString());
    const bool singular = !input.unitOne.isEmpty() && (one == QLatin1String("1") || one == QLatin1String("-1"));
    return one + (singular ? input.unitOne : input.unit);
}

int chartSlotCount(const DateTime& start, const DateTime& end, HealthGranularity granularity) {
    // Both divisions drop the remainder: with 60-minute slots, 150 minutes hold 2 slots, and a
    // range under a minute holds none.
    const std::int64_t minutes = (end - start).microseconds / 60'000'000;
    if (minutes <= 0)
        return 0;
    return static_cast<int>(minutes / minutesOf(granularity));
}

QRectF TimeChartBox::plotArea(const QSizeF& box) { return plotArea(box, 1.0); }

QRectF TimeChartBox::plotArea(const QSizeF& box, double textScale) {
    const double top = plotTop * textScale, band = labelBand * textScale;
    // A box too low for its text bands gets height 0: a height of 100 leaves 36 at scale 1, but at
    // scale 2 the bands alone need 128.
    return QRectF(0, top, std::max(0.0, box.width()), std::max(0.0, box.height() - top - band));
}

std::optional<QString> tickLabel(const DateTime& slotStart, HealthGranularity granularity) {
    const auto t = slotStart.toUtc().civil();
    switch (granularity) {
    case HealthGranularity::minute:
        if (t.minute % 10 != 0)
            return std::nullopt;
        return twoDigits(t.hour) + QLatin1Char(':') + twoDigits(t.minute);
    case HealthGranularity::hour:
        if (t.minute != 0 || t.hour % 6 != 0)
            return std::nullopt;
        return t.hour == 0 ? usEnglish().dayName(t.weekday, QLocale::ShortFormat) : QString();
    case HealthGranularity::day:
        if (t.day != 1 || t.hour != 0 || t.minute != 0)
            return std::nullopt;
        return usEnglish().monthName(t.month, QLocale::ShortFormat);
    }
    return std::nullopt;
}

TimeChartLayout::TimeChartLayout(const TimeChartInput& input, double width, double height,
                                 const TextMeasure& labels)
    : m_width(std::max(0.0, width)), m_height(std::max(0.0, height)) {
    const int n = chartSlotCount(input.start, input.end, input.granularity);
    if (n <= 0)
        return;
    m_stepSize = m_width / n;
    const double h = m_height;
    // Half a pixel off each side leaves a one-pixel gap between bars: with a step of 10, slot 1
    // spans 11 to 20 and slot 2 starts at 21. Day bars touch.
    const double inset = input.granularity == HealthGranularity::day ? 0 : 0.5;
    const bool drawable = input.maxValue > 0 && std::isfinite(input.maxValue);
    const Duration step = Duration::fromSeconds(std::int64_t{minutesOf(input.granularity)} * 60);
    // `input.values` must not be null once the range holds a slot.
    const TimeChartValues& values = *input.values;

    m_positions.reserve(static_cast<size_t>(n));
    // The walk runs on whole microseconds so that slot starts equal the keys exactly.
    DateTime t = input.start;
    for (int i = 0; i < n && t < input.end; ++i, t = t + step) {
        const double x = i * m_stepSize;
        const double centre = x + m_stepSize / 2;

        if (auto label = tickLabel(t, input.granularity)) {
            TimeChartTick tick;
            tick.x = centre;
            tick.label = std::move(*label);
            if (!tick.label.isEmpty() && labels.width) {
                const double w = labels.width(tick.label);
                // A label is pushed right to stay inside the left edge but is hidden when it would
                // cross the right one: at width 600, a 30-pixel label centred on 595 would end at
                // 610.
                const double left = std::max(0.0, centre - w / 2);
                tick.labelRect = QRectF(left, h + labelTop, w, labels.height);
                tick.labelShown = left + w <= m_width;
            }
            m_ticks.push_back(std::move(tick));
        }

        TimeChartPosition position{centre, std::nullopt};
        const auto entry = values.find(t);
        // An entry with an empty list gives the slot the value 0; a missing entry leaves it
        // without one.
        if (entry != values.end()) {
            double sum = 0;
            const double left = std::round(x + inset);
            const double right = std::round(x + m_stepSize - inset);
            double bottom = edge(h);
            int series = 0;
            for (const double v : entry->second) {
                sum += v;
                if (drawable) {
                    // Each edge comes from the running sum, so rounding errors do not add up: at
                    // height and maximum 100, two values of 30.4 give edges 70 and 39, where
                    // separately rounded heights would end at 40. Edges are whole numbers, which
                    // makes the == and != tests below exact.
                    double top = edge(h - sum / input.maxValue * h);
                    // A value above zero shows as at least one pixel, where the bar has room left.
                    if (v > 0 && top == bottom && bottom >= 1)
                        top = bottom - 1;
                    if (top != bottom && right > left)
                        m_segments.push_back({QRectF(QPointF(left, std::min(top, bottom)),
                                                     QPointF(right, std::max(top, bottom))),
                                              series});
                    bottom = top;
                }
                // Counts undrawn values too, so a segment's `series` stays the value's place in
                // the slot.
                ++series;
            }
            position.value = sum;
        }
        m_positions.push_back(position);
    }
}

std::optional<int> TimeChartLayout::hitTest(double x) const {
    if (m_positions.empty() || m_stepSize <= 0 || !std::isfinite(x))
        return std::nullopt;
    // The range check runs on the double because casting one that does not fit an int is
    // undefined. With 60 slots of 10 pixels, x = 25 gives slot 2 and x = 600 gives none.
    const double index = std::trunc(x / m_stepSize);
    if (index < 0 || index >= static_cast<double>(m_positions.size()))
        return std::nullopt;
    return static_cast<int>(index);
}

QRectF TimeChartLayout::popupRect(double x, double textWidth, double height) {
    const double width = textWidth + popupPadding;
    // For a text 100 wide the pop-up is 120 wide: x = 50 starts it at -10, while x = 40 would give
    // -20 and is held at -12.
    return QRectF(std::max(popupMinLeft, x - width / 2), popupTop, width, height);
}

} // namespace quorvane::app::charts
