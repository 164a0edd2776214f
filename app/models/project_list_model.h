#pragma once

// The rows of the project manager's list: one per known project, in list order, with the highlighted
// project marked. The highlight is compared by identity, so a directory listed twice has two rows of
// which only one is highlighted.

#include "app/business/project.h"

#include <QAbstractListModel>

namespace quorvane::app {

class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::DisplayRole,
        PathRole = Qt::UserRole + 1,
        HighlightedRole, // bool: this row's project is the highlighted one
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setProjects(const ProjectList& projects);
    void setHighlighted(const ProjectPtr& project);

    const ProjectList& projects() const { return m_projects; }
    ProjectPtr projectAt(int row) const { return row >= 0 && row < m_projects.size() ? m_projects.at(row) : nullptr; }
    // The row of the highlighted project, or -1.
    int highlightedRow() const;

private:
    ProjectList m_projects;
    ProjectPtr m_highlighted;
};

} // namespace quorvane::app
