/*
 * Turns one comparison of two sessions into the cells, marks and column titles of four tables.
 * Each table takes the comparison through its setComparison and shares ownership of it, so the
 * rows it reads stay alive while it shows them. The cell functions answer the mark roles and the
 * text roles from the same row. Column titles come from sideLabels; the summary works them out on
 * each request, while the other tables store them when the comparison is set.
 */
#include "app/models/session_comparison_models.h"

#include "session_report/report.h"

#include <QDateTime>
#include <QStringList>

namespace quorvane::app {

using session_report::ErrorComparison;
using session_report::LogComparison;
using session_report::ShapeComparison;

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QString header(int column, const char* const* names, int count, int role) {
    if (role != Qt::DisplayRole || column < 0 || column >= count)
        return {};
    return QString::fromLatin1(names[column]);
}

QString seconds(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) + QStringLiteral(" s") : QStringLiteral("–");
}

QString side(std::int64_t count, double duration) {
    // A count of zero means the shape does not occur on this side, so its duration is not shown.
    if (count == 0)
        return QStringLiteral("–");
    return QString::number(count) + QStringLiteral("× ") + text(session_report::milliseconds(duration));
}

QString levelName(const std::optional<service_client::LogLevel>& level) {
    static const char* const names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    // An absent level becomes -1 and fails the same range check as an unknown value, so both give
    // an empty name. The array order has to follow the numeric values of LogLevel.
    const int k = level ? static_cast<int>(*level) : -1;
    return k >= 0 && k < 5 ? QString::fromLatin1(names[k]) : QString();
}

// The first line of a text, with a mark when more follows.
QString firstLine(std::string_view value) {
    // A one-line text passes through unchanged. Otherwise the cut line is trimmed, which also
    // drops the \r of a \r\n break: "a\r\nb" gives "a …".
    const auto end = value.find('\n');
    if (end == std::string_view::npos)
        return text(value);
    return text(value.substr(0, end)).trimmed() + QStringLiteral(" …");
}

} // namespace

std::array<QString, 2> sideLabels(const SessionComparisonPtr& comparison) {
    if (!comparison)
        return {QStringLiteral("First"), QStringLiteral("Second")};
    const service_client::SessionLogEntry* entries[] = {&comparison->first, &comparison->second};
    QDateTime times[2];
    for (int k = 0; k < 2; ++k)
        times[k] = QDateTime::fromMSecsSinceEpoch(entries[k]->time.millisecondsSinceEpoch());
    // The times are local, so the day comparison follows the user's time zone. Sessions at 23:59
    // and 00:01 are on different days, and both titles then carry the date.
    const bool sameDay = times[0].date() == times[1].date();
    std::array<QString, 2> labels;
    for (int k = 0; k < 2; ++k) {
        const auto& id = entries[k]->id;
        labels[static_cast<std::size_t>(k)] =
            (id ? QString::number(*id) : QStringLiteral("Without ID")) + QStringLiteral(" · ") +
            times[k].toString(sameDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return labels;
}

QVariant sideHeader(const std::array<QString, 2>& labels, int column, int role) {
    if (role != Qt::DisplayRole || column < 0 || column >= 2)
        return {};
    return labels[static_cast<std::size_t>(column)];
}

// --- Summary ---

void ComparisonSummaryModel::setComparison(SessionComparisonPtr comparison) {
    beginResetModel();
    m_comparison = std::move(comparison);
    endResetModel();
}

int ComparisonSummaryModel::rows() const {
    // cell() dereferences m_comparison unchecked and relies on there being no rows without one.
    // The 7 must match the labels and the row cases there.
    return m_comparison ? 7 : 0;
}

QVariant ComparisonSummaryModel::cell(int row, int column, int role) const {
    const auto& c = *m_comparison;
    static const char* const labels[] = {"Session", "Call", "Server", "Started", "Duration", "Queries", "Status"};
    // Call, duration and status are the rows that can be marked. Ids, servers, start times and
    // query counts are shown without a mark even when they differ.
    bool differs = false;
    switch (row) {
    case 1:
        differs = !c.sameCall;
        break;
    case 4:
        differs = c.slower || c.faster;
        break;
    case 6:
        differs = c.statusChanged;
        break;
    default:
        break;
    }
    if (role == DiffersRole)
        return differs;
    if (role == CompareMarkRole)
        return static_cast<int>(column != label && differs ? CompareMark::changed : CompareMark::same);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (column == label)
        return QString::fromLatin1(labels[row]);
    const auto& e = column == first ? c.first : c.second;
    switch (row) {
    case 0:
        return e.id ? QString::number(*e.id) : QStringLiteral("–");
    case 1: {
        const std::string call = session_report::callName(e);
        return call.empty() ? QStringLiteral("–") : text(call);
    }
    case 2:
        return text(e.serverId);
    case 3:
        return text(e.time.toIso8601String());
    case 4: {
        // The word goes on the second value only, as it describes the second session against the
        // first: "1.20 s" beside "2.50 s (slower)".
        QString value = seconds(e.duration);
        if (column == second && c.slower)
            value += QStringLiteral(" (slower)");
        if (column == second && c.faster)
            value += QStringLiteral(" (faster)");
        return value;
    }
    case 5:
        return e.numQueries ? QString::number(*e.numQueries) : QStringLiteral("–");
    case 6:
        return text(column == first ? c.firstStatus : c.secondStatus);
    default:
        return {};
    }
}

QVariant ComparisonSummaryModel::headerCell(int column, int role) const {
    if (column == label)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    return sideHeader(sideLabels(m_comparison), column - first, role);
}

// --- Query shapes ---

void ShapeComparisonModel::setComparison(const SessionComparisonPtr& comparison) {
    m_labels = sideLabels(comparison);
    // The aliasing pointer points at the query list but owns the whole comparison, so the list is
    // not copied and cannot outlive its owner.
    setRows(comparison ? std::shared_ptr<const RowList>(comparison, &comparison->queries) : nullptr);
}

QString ShapeComparisonModel::changeText(const ShapeComparison& row) {
    QStringList words;
    if (row.added)
        words << QStringLiteral("new");
    if (row.removed)
        words << QStringLiteral("gone");
    if (row.slower)
        words << QStringLiteral("slower");
    if (row.faster)
        words << QStringLiteral("faster");
    if (row.repeated)
        words << QStringLiteral("repeated");
    // `repeated` takes the place of "count changed": a slower row with both flags reads "slower,
    // repeated".
    if (row.countChanged && !row.repeated)
        words << QStringLiteral("count changed");
    return words.join(QStringLiteral(", "));
}

QVariant ShapeComparisonModel::cell(const ShapeComparison& row, int column, int role) const {
    if (role == DiffersRole)
        return row.differs();
    if (role == CompareMarkRole) {
        // A shape of one session only reads as that session's (green) across the row.
        CompareMark mark = row.added || row.removed ? CompareMark::only
                           : row.differs()          ? CompareMark::changed
                                                    : CompareMark::same;
        // For an added shape the first cell is `missing`, the second is `only`, and the change and
        // shape columns keep the `only` from above; a removed shape swaps the two sides. Rows
        // present in both sessions keep the common mark.
        if (column == first)
            mark = row.added ? CompareMark::missing : row.removed ? CompareMark::only : mark;
        else if (column == second)
            mark = row.removed ? CompareMark::missing : row.added ? CompareMark::only : mark;
        return static_cast<int>(mark);
    }
    if (role == Qt::TextAlignmentRole && (column == first || column == second))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case first:
        return side(row.firstCount, row.firstDuration);
    case second:
        return side(row.secondCount, row.secondDuration);
    case change:
        return changeText(row);
    case shape:
        return text(row.shape);
    default:
        return {};
    }
}

QVariant ShapeComparisonModel::headerCell(int column, int role) const {
    // The side columns return here, so "First" and "Second" below only keep the array aligned with
    // Column: `change` is 2 and reads names[2].
    if (column == first || column == second)
        return sideHeader(m_labels, column - first, role);
    static const char* const names[] = {"First", "Second", "Change", "Query shape"};
    return header(column, names, numColumns, role);
}

// --- Log entries ---

QVariant LogComparisonModel::cell(const LogComparison& row, int column, int role) const {
    const bool present = column == first ? row.first.has_value() : row.second.has_value();
    const auto& level = column == first ? row.firstLevel : row.secondLevel;
    if (role == DiffersRole)
        return row.differs();
    if (role == LevelRole)
        return present && level ? static_cast<int>(*level) : -1;
    if (role == CompareMarkRole) {
        // This side is tested first; past that point an empty side can only be the other one,
        // which makes this entry unique to its session.
        if (!present)
            return static_cast<int>(CompareMark::missing);
        if (!row.first || !row.second)
            return static_cast<int>(CompareMark::only);
        return static_cast<int>(row.differs() ? CompareMark::changed : CompareMark::same);
    }
    // The message belongs to the row, not to a side, so without this check the absent side would
    // show it too.
    if (!present)
        return {};
    if (role == Qt::DisplayRole)
        return QString(QStringLiteral("[") + levelName(level) + QStringLiteral("] ") + firstLine(row.message));
    if (role == Qt::ToolTipRole)
        return text(row.message);
    return {};
}

// --- Errors ---

QVariant ErrorComparisonModel::cell(const ErrorComparison& row, int column, int role) const {
    const auto& error = column == first ? row.first : row.second;
    if (role == DiffersRole)
        return row.differs();
    // An error in a differing row is marked `only`, never `changed`; if both sides hold an error
    // there, both get that mark.
    if (role == CompareMarkRole)
        return static_cast<int>(!error ? CompareMark::missing : row.differs() ? CompareMark::only : CompareMark::same);
    if (!error)
        return {};
    if (role == Qt::DisplayRole)
        return QString(text(error->source) + QStringLiteral(": ") + firstLine(error->error));
    if (role == Qt::ToolTipRole)
        return QString(text(error->error) +
                       (error->stackTrace ? QString(QStringLiteral("\n\n") + text(*error->stackTrace)) : QString()));
    return {};
}

} // namespace quorvane::app
