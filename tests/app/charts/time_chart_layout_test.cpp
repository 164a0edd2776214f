/*
 * Checks the geometry of a time chart without painting anything. A layout is built from an input,
 * a plotting width and height and a text measure, and the tests then read its slots, positions,
 * bar segments, ticks and hit test. The range is cut into equal slots by granularity, and the
 * other results follow from the slot width, so the cases use sizes that give round numbers such as
 * 10 pixels per slot. The popup, value text and box checks need no layout of their own.
 * Coordinates start at the top left of the plotting area, with y growing downwards.
 */
#include "app/charts/time_chart_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvane::app::charts {

// Readable failures for rectangles.
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

using serialization::Duration;

DateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return DateTime::utc(y, mo, d, h, mi, s);
}

// Labels 7 pixels per character, 14 high.
const TextMeasure kMeasure{[](const QString& text) { return 7.0 * text.size(); }, 14};

// The defaults give a chart without values and a maximum of 1, so a value then reads as the
// fraction of the height it fills.
TimeChartInput input(DateTime start, DateTime end, HealthGranularity g, TimeChartValues values = {},
                     double maxValue = 1) {
    TimeChartInput in;
    in.values = std::make_shared<TimeChartValues>(std::move(values));
    in.start = start;
    in.end = end;
    in.granularity = g;
    in.maxValue = maxValue;
    return in;
}

TEST(TimeChartLayout, SlotCountsOfTheRangesAndOddRanges) {
    struct Case {
        const char* name;
        DateTime start, end;
        HealthGranularity g;
        int slotTotal;
    };
    // The odd minutes and seconds check that windows still give whole slot counts from an
    // unaligned time. The year ending here contains 29 February, yet it has 365 slots: it is a
    // fixed number of days, not a calendar year.
    const DateTime now = utc(2024, 3, 5, 10, 37, 42);
    const auto window = [&](const HealthDateRange& r) { return HealthWindow::of(r, now); };
    const std::vector<Case> cases = {
        {"last hour", window(HealthDateRange::lastHour).start, window(HealthDateRange::lastHour).end,
         HealthGranularity::minute, 60},
        {"last 5 days", window(HealthDateRange::last5Days).start, window(HealthDateRange::last5Days).end,
         HealthGranularity::hour, 120},
        {"1 year", window(HealthDateRange::oneYear).start, window(HealthDateRange::oneYear).end,
         HealthGranularity::day, 365},
        {"part of a minute is dropped", utc(2024, 1, 1, 10), utc(2024, 1, 1, 10, 59, 59), HealthGranularity::minute, 59},
        {"empty", utc(2024, 1, 1), utc(2024, 1, 1), HealthGranularity::hour, 0},
        {"reversed", utc(2024, 1, 2), utc(2024, 1, 1), HealthGranularity::day, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chartSlotCount(c.start, c.end, c.g), c.slotTotal) << c.name;
        // The free function and the layout must agree on the count, since callers can use either.
        const TimeChartLayout layout(input(c.start, c.end, c.g), 730, 100, kMeasure);
        EXPECT_EQ(layout.slotCount(), c.slotTotal) << c.name;
        if (c.slotTotal > 0) {
            EXPECT_DOUBLE_EQ(layout.stepSize(), 730.0 / c.slotTotal) << c.name;
        } else {
            // With no slots there is no step to divide by, so the hit test has to answer with
            // nothing for an x that would otherwise be inside the 730 pixels.
            EXPECT_FALSE(layout.hitTest(5).has_value()) << c.name;
        }
    }
}

// A value belongs to a slot only if its key equals the slot's start, UTC flag included. Slot 2
// stays empty because its key is 121 seconds after the start instead of 120, and slot 3 because
// its key is marked local although the instant is the same. Keys must therefore be built exactly
// as the layout steps through the range.
TEST(TimeChartLayout, PositionsSumTheSlotsThatHaveAnExactKey) {
    const DateTime start = utc(2024, 1, 1, 10);
    TimeChartValues values;
    values[start] = {1, 2, 3};
    values[start + Duration::fromSeconds(60 * 2 + 1)] = {5};   // a second past the slot start
    values[(start + Duration::fromSeconds(60 * 3)).toLocal()] = {7}; // same instant, local flag
    values[start + Duration::fromSeconds(60 * 59)] = {0.5};
    const TimeChartLayout layout(input(start, start + Duration::fromSeconds(3600), HealthGranularity::minute, values),
                                 600, 100, kMeasure);
    ASSERT_EQ(layout.positions().size(), 60u);
    // x is the centre of the slot: 600 / 60 = 10 pixels each, so slot 0 is at 5 and slot 59 at 59
    // * 10 + 5 = 595.
    EXPECT_DOUBLE_EQ(layout.positions()[0].x, 5);
    // The sum 1 + 2 + 3 is reported in full although the chart's maximum is 1.
    EXPECT_EQ(layout.positions()[0].value, 6.0);
    // An empty slot has no value rather than 0, so a read-out can tell "nothing recorded" from a
    // recorded zero.
    EXPECT_FALSE(layout.positions()[2].value.has_value());
    EXPECT_FALSE(layout.positions()[3].value.has_value());
    EXPECT_DOUBLE_EQ(layout.positions()[59].x, 595);
    EXPECT_EQ(layout.positions()[59].value, 0.5);
    for (const auto& s : layout.segments())
        EXPECT_TRUE(s.rect.left() < 20 || s.rect.left() > 580) << "only slots 0 and 59 have bars";
}

TEST(TimeChartLayout, TickLabelsPerGranularityInUtc) {
    struct Case {
        HealthGranularity g;
        DateTime t;
        // Three outcomes: nullopt means no tick at all, an empty string means a tick without text,
        // and other text is the tick's label. Hour charts use all three: midnight has a weekday
        // name, the other multiples of six hours a bare tick, the remaining hours none.
        std::optional<QString> label;
    };
    using G = HealthGranularity;
    const std::vector<Case> cases = {
        {G::minute, utc(2024, 3, 4, 10, 20), QStringLiteral("10:20")},
        {G::minute, utc(2024, 3, 4, 9, 0), QStringLiteral("09:00")},
        {G::minute, utc(2024, 3, 4, 0, 0), QStringLiteral("00:00")},
        {G::minute, utc(2024, 3, 4, 23, 50), QStringLiteral("23:50")},
        {G::minute, utc(2024, 3, 4, 10, 25), std::nullopt},
        {G::minute, utc(2024, 3, 4, 10, 21), std::nullopt},
        {G::hour, utc(2024, 3, 4), QStringLiteral("Mon")},
        {G::hour, utc(2024, 3, 10), QStringLiteral("Sun")},
        {G::hour, utc(2024, 3, 4, 6), QString()},
        {G::hour, utc(2024, 3, 4, 12), QString()},
        {G::hour, utc(2024, 3, 4, 18), QString()},
        {G::hour, utc(2024, 3, 4, 3), std::nullopt},
        {G::hour, utc(2024, 3, 4, 13), std::nullopt},
        {G::day, utc(2024, 1, 1), QStringLiteral("Jan")},
        {G::day, utc(2024, 2, 1), QStringLiteral("Feb")},
        {G::day, utc(2024, 12, 1), QStringLiteral("Dec")},
        {G::day, utc(2024, 2, 2), std::nullopt},
        {G::day, utc(2024, 2, 29), std::nullopt},
        // Read in UTC whatever the flag: the same instant marked local gets the same label.
        {G::minute, utc(2024, 3, 4, 10, 20).toLocal(), QStringLiteral("10:20")},
    };
    // The optionals are compared whole, so an empty label does not pass for nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(tickLabel(c.t, c.g), c.label) << c.t.toIso8601String() << " / " << minutesOf(c.g);
}

TEST(TimeChartLayout, LabelsShiftIntoTheAreaOrAreDropped) {
    struct Label {
        QString text;
        // Compared only for labels that are shown; for the others it is just a note of where the
        // label would start.
        double left;
        bool shown;
    };
    struct Case {
        const char* name;
        DateTime start;
        HealthGranularity g;
        int slotTotal;
        double width;
        std::vector<Label> labels; // every tick, in order
    };
    using G = HealthGranularity;
    // A label is centred on its slot, moved right to 0 if it would start before the area, and
    // dropped if it then ends past the right edge. For the weekday case 130 / 13 = 10 pixels per
    // slot puts midnight, slot 6, at 65, and "Mon" is 21 wide, so it starts at 54.5. In the month
    // case 1 February is slot 17 and 1 March is slot 17 + 29 = 46, at 2 pixels each.
    const std::vector<Case> cases = {
        // 600 px for 60 minutes: 10 px per slot; "10:00" is 35 px wide at centre 5 and moves to 0.
        {"first label shifted to 0", utc(2024, 1, 1, 10), G::minute, 60, 600,
         {{"10:00", 0, true}, {"10:10", 105 - 17.5, true}, {"10:20", 205 - 17.5, true}, {"10:30", 305 - 17.5, true},
          {"10:40", 405 - 17.5, true}, {"10:50", 505 - 17.5, true}}},
        // Starting at 09:31 the 10:30 tick is the last slot (centre 595): 612.5 would pass 600.
        {"last label dropped", utc(2024, 1, 1, 9, 31), G::minute, 60, 600,
         {{"09:40", 95 - 17.5, true}, {"09:50", 195 - 17.5, true}, {"10:00", 295 - 17.5, true},
          {"10:10", 395 - 17.5, true}, {"10:20", 495 - 17.5, true}, {"10:30", 595 - 17.5, false}}},
        // Hours from Sunday 18:00: ticks every six hours, a weekday name at midnight only.
        {"weekday at midnight", utc(2024, 3, 3, 18), G::hour, 13, 130,
         {{"", 0, false}, {"Mon", 65 - 10.5, true}, {"", 0, false}}},
        // A 365-day range from 15 January: month names on the first; 730 px gives 2 px per day.
        {"months", utc(2024, 1, 15), G::day, 60, 120, {{"Feb", 2 * 17 + 1 - 10.5, true}, {"Mar", 2 * 46 + 1 - 10.5, true}}},
        // A shifted label that is still wider than the area is dropped.
        {"narrow area", utc(2024, 1, 1, 10), G::minute, 10, 20, {{"10:00", 0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The end is derived from the slot count so that the range holds whole slots: 13 hourly
        // slots are 13 * 60 * 60 = 46800 seconds. Widening the first factor makes the whole
        // product 64-bit.
        const DateTime end = c.start + Duration::fromSeconds(std::int64_t{c.slotTotal} * minutesOf(c.g) * 60);
        const TimeChartLayout layout(input(c.start, end, c.g), c.width, 100, kMeasure);
        // A wrong count ends the whole test, later cases included, because the ticks are indexed
        // below.
        ASSERT_EQ(layout.ticks().size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            const auto& tick = layout.ticks()[i];
            EXPECT_EQ(tick.label, c.labels[i].text) << i;
            EXPECT_EQ(tick.labelShown, c.labels[i].shown) << i;
            if (c.labels[i].shown) {
                EXPECT_DOUBLE_EQ(tick.labelRect.left(), c.labels[i].left) << i;
                EXPECT_DOUBLE_EQ(tick.labelRect.top(), 104) << i; // 4 below the plotting area
                EXPECT_DOUBLE_EQ(tick.labelRect.width(), 7.0 * tick.label.size()) << i;
            }
        }
    }
}

TEST(TimeChartLayout, StackedBarsOnWholePixelsCutAtTheTop) {
    struct Case {
        const char* name;
        HealthGranularity g;
        int slot;
        std::vector<double> values;
        double maxValue;
        // The expected rectangles are given by their top left and bottom right corners. The series
        // number is the index in the slot's values, not a count of bars drawn: with {0, 0.5, 0}
        // the single bar is series 1.
        std::vector<TimeChartSegment> segments;
    };
    using G = HealthGranularity;
    // A 100 px high area; minute and hour charts have 10 px slots (600 px / 60, 1200 px / 120), the
    // day chart 2 px slots (730 px / 365).
    const std::vector<Case> cases = {
        {"stacked from the bottom in series order", G::minute, 0, {0.25, 0.5}, 1,
         {{QRectF(QPointF(1, 75), QPointF(10, 100)), 0}, {QRectF(QPointF(1, 25), QPointF(10, 75)), 1}}},
        {"inset of half a pixel, rounded", G::minute, 7, {0.333}, 1, {{QRectF(QPointF(71, 67), QPointF(80, 100)), 0}}},
        {"hourly bars have the inset too", G::hour, 2, {3}, 4, {{QRectF(QPointF(21, 25), QPointF(30, 100)), 0}}},
        {"daily bars touch", G::day, 3, {0.5}, 1, {{QRectF(QPointF(6, 50), QPointF(8, 100)), 0}}},
        {"above the maximum stops at the top edge", G::minute, 0, {2.0}, 1,
         {{QRectF(QPointF(1, 0), QPointF(10, 100)), 0}}},
        {"the series that passes the top is cut", G::minute, 0, {0.8, 0.5, 0.1}, 1,
         {{QRectF(QPointF(1, 20), QPointF(10, 100)), 0}, {QRectF(QPointF(1, 0), QPointF(10, 20)), 1}}},
        {"zero values draw nothing", G::minute, 0, {0, 0.5, 0}, 1, {{QRectF(QPointF(1, 50), QPointF(10, 100)), 1}}},
        {"a value too small for a pixel still shows as one", G::minute, 0, {0.001}, 1,
         {{QRectF(QPointF(1, 99), QPointF(10, 100)), 0}}},
        {"and the next series stacks on it", G::minute, 0, {0.001, 0.5}, 1,
         {{QRectF(QPointF(1, 99), QPointF(10, 100)), 0}, {QRectF(QPointF(1, 50), QPointF(10, 99)), 1}}},
        {"no pixel is added above the top edge", G::minute, 0, {2.0, 0.001}, 1,
         {{QRectF(QPointF(1, 0), QPointF(10, 100)), 0}}},
        {"a maximum of zero draws no bars", G::minute, 0, {1}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int slotTotal = c.g == G::minute ? 60 : c.g == G::hour ? 120 : 365;
        const double width = c.g == G::minute ? 600 : c.g == G::hour ? 1200 : 730;
        const DateTime start = utc(2024, 1, 1);
        const DateTime end = start + Duration::fromSeconds(std::int64_t{slotTotal} * minutesOf(c.g) * 60);
        // The key has to be the exact start of the slot, or the layout would find no value there.
        const DateTime key = start + Duration::fromSeconds(std::int64_t{c.slot} * minutesOf(c.g) * 60);
        const TimeChartLayout layout(input(start, end, c.g, {{key, c.values}}, c.maxValue), width, 100, kMeasure);
        ASSERT_EQ(layout.segments().size(), c.segments.size());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(layout.segments()[i].rect, c.segments[i].rect) << i;
            EXPECT_EQ(layout.segments()[i].series, c.segments[i].series) << i;
        }
        // The read-out keeps the full value, cut or not.
        double sum = 0;
        // The comparison below is exact, so the values are added in series order; another order
        // could round differently.
        for (double v : c.values)
            sum += v;
        // For {0.8, 0.5, 0.1} the bars end at the maximum of 1 while the position still reports
        // about 1.4. With a maximum of zero there are no bars, but the value is still reported.
        EXPECT_EQ(layout.positions()[static_cast<size_t>(c.slot)].value, sum);
    }
}

TEST(TimeChartLayout, HitTestRoundsTowardsZeroAndIgnoresOutside) {
    const DateTime start = utc(2024, 1, 1, 10);
    const TimeChartLayout layout(input(start, start + Duration::fromSeconds(3600), HealthGranularity::minute), 600, 100,
                                 kMeasure);
    struct Case {
        double x;
        std::optional<int> index;
    };
    // Slots are 10 pixels wide and own their left edge: 9.99 is in slot 0 and 10 in slot 1. The
    // right edge of the area, 600, would be slot 60 and is already outside. -10.5 comes to -1
    // after rounding and is outside as well.
    for (const auto& c : std::vector<Case>{{0, 0}, {9.99, 0}, {10, 1}, {355, 35}, {599.9, 59}, {600, std::nullopt},
                                           {-10.5, std::nullopt}, {1e9, std::nullopt}})
        EXPECT_EQ(layout.hitTest(c.x), c.index) << c.x;
    // A default-constructed layout has no slots and must be safe to query.
    EXPECT_FALSE(TimeChartLayout().hitTest(5).has_value());
}

// The popup is 20 pixels wider than its text and centred on x, with its top 16 above the plotting
// area. For x = 300 and a text of 30 the left edge is 300 - 50 / 2 = 275. The left edge stops at
// -12, while on the right the popup may run past the area, whose width the function is not even
// given.
TEST(TimeChartLayout, PopupIsClampedOnTheLeftOnly) {
    struct Case {
        double x, textWidth;
        QRectF rect;
    };
    for (const auto& c : std::vector<Case>{
             {300, 30, QRectF(275, -16, 50, 24)},
             {5, 30, QRectF(-12, -16, 50, 24)},  // would start at -20
             {13, 30, QRectF(-12, -16, 50, 24)}, // would start at -12 exactly
             {20, 30, QRectF(-5, -16, 50, 24)},
             {595, 30, QRectF(570, -16, 50, 24)}, // passes a 600 px area on the right
         })
        EXPECT_EQ(TimeChartLayout::popupRect(c.x, c.textWidth, 24), c.rect) << c.x;
}

// The value is scaled first, then rounded to a whole number, and the unit is appended as given,
// leading space included. 0.125 * 100 = 12.5 becomes 13 and 2.5 becomes 3, where rounding halves
// to even would give 12 and 2. -0.4 must read "0", not "-0", and large numbers get no thousands
// separator.
TEST(TimeChartLayout, FormattedValuesRoundHalvesAwayFromZero) {
    struct Case {
        double value, scale;
        const char* unit;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{0.0342, 1000, " ms", "34 ms"},
                                           {1.0, 100, "%", "100%"},
                                           {0.0004999, 1000, " ms", "0 ms"},
                                           {0.0005, 1000, " ms", "1 ms"},
                                           {0.125, 100, "%", "13%"},
                                           {2.5, 1, " connections", "3 connections"},
                                           {1, 1, " connection", "1 connection"},
                                           {-2.5, 1, "", "-3"},
                                           {-0.4, 1, "", "0"},
                                           {10, 1000, " ms", "10000 ms"}})
        EXPECT_EQ(formatChartValue(c.value, c.scale, QString::fromUtf8(c.unit)), QString::fromUtf8(c.text))
            << c.value << " x " << c.scale;
}

TEST(TimeChartLayout, BoxPartsOfTheChart) {
    // 48 pixels are kept above the plotting area and 16 below it: 150 - 48 - 16 = 86.
    EXPECT_EQ(TimeChartBox::plotArea(QSizeF(400, 150)), QRectF(0, 48, 400, 86));
    // At a height of 50 the same sum is -14; the height is held at 0 so that the rectangle never
    // turns negative.
    EXPECT_EQ(TimeChartBox::plotArea(QSizeF(400, 50)), QRectF(0, 48, 400, 0));
}

} // namespace
} // namespace quorvane::app::charts
