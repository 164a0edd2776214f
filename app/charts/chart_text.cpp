/*
 * Turns a chart's input into text: rows of shown values, a one-line summary and a tab-separated
 * copy. The copy is written from the rows, so both agree on order, labels and formatting. Values
 * go unscaled to formatChartValue, which applies scale and unit, and times are converted to local
 * time in one place.
 */
#include "app/charts/chart_text.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvane::app::charts {

namespace {

QDateTime localTime(const DateTime& t) {
    return QDateTime::fromMSecsSinceEpoch(t.millisecondsSinceEpoch(), Qt::LocalTime);
}

// Names count from 1 while `index` counts from 0: with a single label, index 1 reads "Series 2".
QString seriesLabel(const QStringList& labels, size_t index) {
    const auto i = static_cast<qsizetype>(index);
    return i < labels.size() && !labels[i].isEmpty() ? labels[i] : QStringLiteral("Series %1").arg(i + 1);
}

// The larger of the label count and the longest slot, so a label without values still gets its
// part in the summary. `input.values` must not be null.
size_t seriesCount(const TimeChartInput& input, const QStringList& labels) {
    size_t count = static_cast<size_t>(labels.size());
    for (const auto& [time, values] : *input.values)
        count = std::max(count, values.size());
    return count;
}

} // namespace

std::vector<ChartValueRow> chartValueRows(const TimeChartInput& input, const QStringList& seriesLabels) {
    std::vector<ChartValueRow> rows;
    if (!input.values)
        return rows;
    for (const auto& [time, values] : *input.values) {
        const QString shownTime = localTime(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        for (size_t i = 0; i < values.size(); ++i)
            rows.push_back({shownTime, seriesLabel(seriesLabels, i), formatChartValue(values[i], input)});
    }
    return rows;
}

QString chartRangePhrase(const TimeChartInput& input) {
    // Granularity alone picks the phrase: the first range that shares it wins, and start and end
    // are read only when none does.
    for (const auto& range : HealthDateRange::all()) {
        if (range.granularity != input.granularity)
            continue;
        QString label = QString::fromUtf8(range.label.data(), static_cast<qsizetype>(range.label.size()));
        if (!label.isEmpty())
            label[0] = label[0].toLower();
        return label;
    }
    return localTime(input.start).toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" to ") +
           localTime(input.end).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString chartSummary(const QString& title, const TimeChartInput& input, const QStringList& seriesLabels) {
    const QString head = title + QStringLiteral(", ") + chartRangePhrase(input) + QStringLiteral(": ");
    if (!input.values || input.values->empty())
        return head + QStringLiteral("no values");
    // A range of exactly 24 hours still shows bare times. The LL matters because 86,400,000,000
    // does not fit 32 bits.
    const bool spansDays = (input.end - input.start).microseconds > 24LL * 3600 * 1'000'000;
    const QString timeFormat = spansDays ? QStringLiteral("MMM d HH:mm") : QStringLiteral("HH:mm");
    const size_t series = seriesCount(input, seriesLabels);
    QStringList parts;
    for (size_t i = 0; i < series; ++i) {
        double sum = 0;
        int count = 0;
        // Starts empty instead of at 0, so a series of negative values has a peak too.
        std::optional<std::pair<double, DateTime>> peak;
        for (const auto& [time, values] : *input.values) {
            // A slot may hold fewer values than there are series; a missing one stays out of the
            // average instead of counting as 0.
            if (i >= values.size())
                continue;
            sum += values[i];
            ++count;
            // The earliest slot of the largest value.
            if (!peak || values[i] > peak->first)
                peak = std::pair{values[i], time};
        }
        QString part;
        if (series > 1)
            part = seriesLabel(seriesLabels, i) + QLatin1Char(' ');
        if (count == 0) {
            parts << part + QStringLiteral("no values");
            continue;
        }
        // The average is taken unscaled and rounded once: 0.25 and 0.5 with scale 100 and unit "%"
        // give 0.375, shown as "38%".
        part += QStringLiteral("average ") + formatChartValue(sum / count, input) +
                QStringLiteral(", peak ") + formatChartValue(peak->first, input) +
                QStringLiteral(" at ") + QLocale(QLocale::English, QLocale::UnitedStates).toString(localTime(peak->second), timeFormat);
        parts << part;
    }
    return head + parts.join(QStringLiteral("; "));
}

QString chartValuesTsv(const TimeChartInput& input, const QStringList& seriesLabels) {
    QString text = QStringLiteral("Time\tSeries\tValue\n");
    for (const auto& row : chartValueRows(input, seriesLabels))
        text += row.time + QLatin1Char('\t') + row.series + QLatin1Char('\t') + row.value + QLatin1Char('\n');
    return text;
}

} // namespace quorvane::app::charts
