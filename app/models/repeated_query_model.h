#pragma once

// Over the query list of a session (QueryLogListModel): marks the queries whose shape (their text
// with literals replaced, see session_report/query_shape.h) occurs at least three times in the
// session, the classic N+1 pattern, and can group the list into one row per shape.
//
// Grouped, a row stands for all queries of its shape: it shows the first one's text, the summed
// duration, and success only when every query of the group succeeded. A counted row's tool tip
// says how many queries share its shape. Other roles pass through.

#include <QSortFilterProxyModel>

#include <vector>

namespace quorvane::app {

class RepeatedQueryModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Role {
        // int: ungrouped, the number of queries of the row's shape when it is repeated, else 0;
        // grouped, the number of queries the row stands for when more than one, else 0.
        CountRole = Qt::UserRole + 100,
        // bool: the row's shape is repeated (at least three queries).
        RepeatedRole,
    };

    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSourceModel(QAbstractItemModel* source) override;

    void setGrouped(bool grouped);
    bool grouped() const { return m_grouped; }
    // The number of shapes that are repeated, and of shapes with more than one query.
    int repeatedShapes() const;
    int sharedShapes() const;
    // The source row of the first query of the proxy row's group (the row itself ungrouped).
    int sourceRow(const QModelIndex& index) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void ensureGroups() const;

    bool m_grouped = false;
    mutable bool m_dirty = true;
    // Per source row: its group; per group: its source rows, ascending.
    mutable std::vector<int> m_groupOfRow;
    mutable std::vector<std::vector<int>> m_groups;
};

} // namespace quorvane::app
