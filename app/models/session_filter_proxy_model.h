#pragma once

// The session table's rows as shown: only the sessions the search keeps, in the server's order or
// sorted by one column. Sorting is stable, so equal keys keep the server's order.

#include "app/business/session_search.h"

#include <QSortFilterProxyModel>

namespace quorvane::app {

class SessionLogTableModel;

class SessionFilterProxyModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit SessionFilterProxyModel(SessionLogTableModel* source, QObject* parent = nullptr);

    // Keeps only the sessions `result` matches; null keeps every session.
    void setSearchResult(SessionSearchResultPtr result);
    const SessionSearchResultPtr& searchResult() const { return m_result; }
    // The next order of a column after a click on its header: ascending, descending, then the
    // server's order again (column -1).
    void cycleSort(int column);

    SessionLogTableModel* sessionModel() const { return m_source; }
    // The source row of a shown row, or -1.
    int sourceRow(int row) const;
    // The shown row of a source row, or -1 when it is filtered out.
    int rowOfSource(int sourceRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    SessionLogTableModel* m_source;
    SessionSearchResultPtr m_result;
};

} // namespace quorvane::app
