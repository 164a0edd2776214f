#pragma once

// Marks the inspector's entries that contain the search text: a tinted band with an accent bar at
// its left behind each matching row of the log entry and query lists.

#include "app/business/session_search.h"

#include "cells/cells.h"

#include <QStyledItemDelegate>

#include <functional>

namespace quorvane::app {

class SessionLogProperties;

// Paints the band behind the rows `matches` accepts, then lets the row's own delegate paint on top.
class SearchHighlightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SearchHighlightDelegate(QAbstractItemDelegate* inner, QObject* parent = nullptr);
    void setMatches(std::function<bool(int row)> matches) { m_matches = std::move(matches); }
    bool matches(int row) const { return m_matches && m_matches(row); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QAbstractItemDelegate* m_inner;
    std::function<bool(int)> m_matches;
};

// Follows the search text and the panel's session, and tells the panel's lists which rows match.
class InspectorSearchHighlighter : public QObject {
    Q_OBJECT
public:
    InspectorSearchHighlighter(cells::Store& store, SessionLogProperties* panel);

    // The panel shows another session (or none).
    void setSession(SessionLogInfoPtr session);
    const SessionSearchHits& hits() const { return m_hits; }
    // Whether row `row` of the log entry list / the query list is marked.
    bool marksLogRow(int row) const;
    bool marksQueryRow(int row) const;

private:
    void update();

    cells::Store& m_store;
    SessionLogProperties* m_panel;
    SessionLogInfoPtr m_session;
    SessionSearchHits m_hits;
    SearchHighlightDelegate* m_logs;
    SearchHighlightDelegate* m_queries;
};

} // namespace quorvane::app
