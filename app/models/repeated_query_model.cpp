/*
 * Groups the source rows by query shape and answers counts, filtering and merged values from those
 * groups. Two cached vectors map rows to groups and groups to rows; source changes only set a
 * stale flag, and ensureGroups rebuilds both vectors when a reader next needs them. Switching
 * between grouped and ungrouped leaves the cache alone, since the same groups serve both: only the
 * filter and the values shown differ.
 */
#include "app/models/repeated_query_model.h"

#include "app/models/log_entry_list_model.h"

#include "session_report/query_shape.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvane::app {

namespace {

constexpr int kRepeated = static_cast<int>(session_report::kRepeatedQueryCount);

// Looks texts up by view, without making a string of each.
struct TextHash {
    using is_transparent = void;
    // Together with is_transparent and std::equal_to<>, this lets find take a view; it works
    // because the standard gives a string and a view of the same text equal hashes.
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

} // namespace

void RepeatedQueryModel::setSourceModel(QAbstractItemModel* source) {
    // Cuts the old source off from this proxy, so that its later changes no longer mark the groups
    // stale.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    // Connected before the base class connects its own handlers, so groups are stale before it
    // filters the new rows.
    if (source) {
        const auto stale = [this] { m_dirty = true; };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, stale);
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, stale);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, stale);
        connect(source, &QAbstractItemModel::dataChanged, this, stale);
    }
    // Set before the base call, whose reset can make views ask for rows and so run the filter,
    // which must not see the old source's groups.
    m_dirty = true;
    QSortFilterProxyModel::setSourceModel(source);
}

void RepeatedQueryModel::setGrouped(bool grouped) {
    if (grouped == m_grouped)
        return;
    // Must change before invalidateFilter, which has the rows judged again by the new value.
    m_grouped = grouped;
    invalidateFilter();
    // Rows that stay stand for their group now, or for themselves again.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void RepeatedQueryModel::ensureGroups() const {
    if (!m_dirty)
        return;
    // With no source the groups stay empty and count as up to date, so the counts are 0.
    m_dirty = false;
    m_groupOfRow.clear();
    m_groups.clear();
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return;
    // The SQL straight from the session's records when the source holds them, else its text.
    const auto* queries = qobject_cast<const QueryLogListModel*>(source);
    std::string text;
    // The view points either into the session's record or into `text`, which the next call
    // overwrites, so it has to be used up within one pass of the loop.
    auto sqlAt = [&](int row) -> std::string_view {
        if (queries)
            if (const QueryLogEntry* query = queries->queryAt(row))
                return query->query;
        text = source->index(row, 0).data(Qt::DisplayRole).toString().toStdString();
        return text;
    };
    std::unordered_map<std::string, int> byShape;
    // Repeated queries are often the very same text: it is shaped once.
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> bySql;
    const int rows = source->rowCount();
    m_groupOfRow.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const std::string_view sql = sqlAt(row);
        int group = 0;
        if (const auto same = bySql.find(sql); same != bySql.end()) {
            group = same->second;
        } else {
            // A new shape takes the next free group number, read before the group is appended. For
            // shapes A, B, A the rows map to groups 0, 1, 0 and the groups hold rows {0, 2} and
            // {1}.
            const auto [it, added] = byShape.try_emplace(session_report::queryShape(sql), static_cast<int>(m_groups.size()));
            if (added)
                m_groups.emplace_back();
            group = it->second;
            // Stores its own copy of the text as the key, so the entry outlives the view.
            bySql.emplace(sql, group);
        }
        // Rows are visited in ascending order, so front() is the first row of the group; the
        // filter relies on this.
        m_groups[static_cast<std::size_t>(group)].push_back(row);
        m_groupOfRow.push_back(group);
    }
}

int RepeatedQueryModel::repeatedShapes() const {
    ensureGroups();
    return static_cast<int>(std::count_if(m_groups.begin(), m_groups.end(),
                                          [](const auto& g) { return static_cast<int>(g.size()) >= kRepeated; }));
}

int RepeatedQueryModel::sharedShapes() const {
    ensureGroups();
    return static_cast<int>(
        std::count_if(m_groups.begin(), m_groups.end(), [](const auto& g) { return g.size() > 1; }));
}

int RepeatedQueryModel::sourceRow(const QModelIndex& index) const {
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? source.row() : -1;
}

bool RepeatedQueryModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Ungrouped, the row passes without the groups being built.
    if (!m_grouped || sourceParent.isValid())
        return true;
    ensureGroups();
    // A row the groups do not cover is shown, not hidden, and is never used as an index.
    if (sourceRow < 0 || sourceRow >= static_cast<int>(m_groupOfRow.size()))
        return true;
    // Only the first row of a group passes: with groups {0, 2} and {1}, rows 0 and 1 stay and row
    // 2 is hidden.
    return m_groups[static_cast<std::size_t>(m_groupOfRow[static_cast<std::size_t>(sourceRow)])].front() == sourceRow;
}

QVariant RepeatedQueryModel::data(const QModelIndex& index, int role) const {
    const int row = sourceRow(index);
    if (row < 0)
        return {};
    ensureGroups();
    if (row >= static_cast<int>(m_groupOfRow.size()))
        return QSortFilterProxyModel::data(index, role);
    const auto& group = m_groups[static_cast<std::size_t>(m_groupOfRow[static_cast<std::size_t>(row)])];
    const int size = static_cast<int>(group.size());
    switch (role) {
    case CountRole:
        // A shape with two queries shows 2 when grouped but 0 when ungrouped, where the count
        // starts at the repeat threshold.
        if (m_grouped)
            return size > 1 ? size : 0;
        return size >= kRepeated ? size : 0;
    case RepeatedRole:
        return size >= kRepeated;
    case Qt::ToolTipRole:
        if (size >= kRepeated || (m_grouped && size > 1))
            return QStringLiteral("%1 queries of this session differ from this one only in their values").arg(size);
        break;
    case QueryLogListModel::DurationRole:
        if (m_grouped) {
            double total = 0;
            // Reads the source model, not this proxy, where the rows after the first are filtered
            // out. Durations of 0.2 and 0.3 show as 0.5.
            for (const int r : group)
                total += sourceModel()->index(r, 0).data(role).toDouble();
            return total;
        }
        break;
    case QueryLogListModel::SuccessRole:
        if (m_grouped) {
            // One failed query makes the whole row a failure, even when the first query, whose
            // text is shown, succeeded.
            for (const int r : group)
                if (!sourceModel()->index(r, 0).data(role).toBool())
                    return false;
            return true;
        }
        break;
    default:
        break;
    }
    // Reached by other roles and, when ungrouped, by duration and success, which then give the
    // row's own values.
    return QSortFilterProxyModel::data(index, role);
}

} // namespace quorvane::app
