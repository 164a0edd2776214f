/*
 * Decides which session rows are shown and in what order, leaving the source model's rows where
 * they are. filterAcceptsRow asks the current search result about a source row, and lessThan
 * compares two sessions by the sorted column, falling back to their source rows on a tie.
 * cycleSort switches between a column's two directions and the source order, while sourceRow and
 * rowOfSource translate between shown and source rows.
 */
#include "app/models/session_filter_proxy_model.h"

#include "app/business/session_log_info.h"
#include "app/models/session_log_table_model.h"

#include <compare>
#include <limits>

namespace quorvane::app {

namespace {

// Absent values sort before every present one.
template <class T> std::weak_ordering compareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return a.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
    if (!a)
        return std::weak_ordering::equivalent;
    // Two uses of < instead of <=>: on doubles <=> gives partial_ordering, which does not convert
    // to weak_ordering.
    if (*a < *b)
        return std::weak_ordering::less;
    if (*b < *a)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering compareText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return a.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
    if (!a)
        return std::weak_ordering::equivalent;
    // Case is ignored, so "GET" and "get" tie and lessThan orders them by row.
    const int c = QString::fromStdString(*a).compare(QString::fromStdString(*b), Qt::CaseInsensitive);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Errors weigh most, then slow sessions, then open ones.
int statusWeight(const SessionLogInfo& info) {
    const SessionStatus status = sessionStatus(info);
    // The weights are powers of two, so a higher flag outranks the lower ones together: error
    // alone is 4, slow and open together are 3.
    return (status.error ? 4 : 0) + (status.slow ? 2 : 0) + (status.open ? 1 : 0);
}

std::weak_ordering compareColumn(const SessionLogInfo& a, const SessionLogInfo& b, int column) {
    const auto& x = a.sessionLogEntry;
    const auto& y = b.sessionLogEntry;
    switch (column) {
    case SessionLogTableModel::indicator:
        return statusWeight(a) <=> statusWeight(b);
    case SessionLogTableModel::sessionId:
        return compareOptional(x.id, y.id);
    case SessionLogTableModel::endpoint:
        return compareText(x.endpoint, y.endpoint);
    case SessionLogTableModel::method:
        return compareText(x.method, y.method);
    case SessionLogTableModel::duration:
        return compareOptional(x.duration, y.duration);
    case SessionLogTableModel::queries:
        return compareOptional(x.numQueries, y.numQueries);
    case SessionLogTableModel::time:
        return x.time.millisecondsSinceEpoch() <=> y.time.millisecondsSinceEpoch();
    case SessionLogTableModel::server:
        return compareText(x.serverId, y.serverId);
    default:
        return std::weak_ordering::equivalent;
    }
}

} // namespace

SessionFilterProxyModel::SessionFilterProxyModel(SessionLogTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(source);
    setDynamicSortFilter(true);
}

void SessionFilterProxyModel::setSearchResult(SessionSearchResultPtr result) {
    if (result == m_result)
        return;
    // Stored before the refilter, which calls filterAcceptsRow and so reads m_result.
    m_result = std::move(result);
    invalidateRowsFilter();
}

void SessionFilterProxyModel::cycleSort(int column) {
    // A click on another column starts at ascending; a third click on the same one calls sort(-1),
    // which restores the source order. A negative column takes this first branch and does the
    // same.
    if (sortColumn() != column || column < 0)
        sort(column, Qt::AscendingOrder);
    else if (sortOrder() == Qt::AscendingOrder)
        sort(column, Qt::DescendingOrder);
    else
        sort(-1, Qt::AscendingOrder);
}

int SessionFilterProxyModel::sourceRow(int row) const {
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? source.row() : -1;
}

int SessionFilterProxyModel::rowOfSource(int sourceRow) const {
    const QModelIndex shown = mapFromSource(m_source->index(sourceRow, 0));
    return shown.isValid() ? shown.row() : -1;
}

bool SessionFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!m_result)
        return true;
    const SessionLogInfo* session = m_source->rowAt(m_source->index(sourceRow, 0));
    return session && m_result->matches(*session);
}

// `left` and `right` are source indexes, so their rows give the server's order. With equal keys in
// rows 2 and 5, a descending sort asks lessThan(5, 2); 5 > 2 answers true, which puts row 2 first.
bool SessionFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const SessionLogInfo* a = m_source->rowAt(left);
    const SessionLogInfo* b = m_source->rowAt(right);
    if (!a || !b)
        return false;
    const auto order = compareColumn(*a, *b, left.column());
    if (order != 0)
        return order < 0;
    // Equal keys keep the server's order in both directions (a descending sort swaps the arguments).
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

} // namespace quorvane::app
