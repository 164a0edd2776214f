/*
 * Presents a list of shared project pointers as rows and keeps the highlighted project as a
 * pointer beside it, not as a row number. Replacing the list therefore leaves the highlight alone:
 * its row is searched for on demand, and is -1 while the list does not hold that object.
 */
#include "app/models/project_list_model.h"

namespace quorvane::app {

int ProjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_projects.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProjectPtr& project = m_projects.at(index.row());
    switch (role) {
    case NameRole:
        return project->name;
    case Qt::ToolTipRole:
    case PathRole:
        return project->path;
    case HighlightedRole:
        return m_highlighted != nullptr && project == m_highlighted;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {{NameRole, "name"}, {PathRole, "path"}, {HighlightedRole, "highlighted"}};
}

void ProjectListModel::setProjects(const ProjectList& projects) {
    beginResetModel();
    m_projects = projects;
    endResetModel();
}

int ProjectListModel::highlightedRow() const {
    if (!m_highlighted)
        return -1;
    for (int row = 0; row < m_projects.size(); ++row)
        if (m_projects.at(row) == m_highlighted)
            return row;
    return -1;
}

void ProjectListModel::setHighlighted(const ProjectPtr& project) {
    if (project == m_highlighted)
        return;
    // The old row must be found before m_highlighted changes. Moving from row 2 to row 0 announces
    // both; going from no highlight to row 1 gives -1 and 1, and only row 1 is announced.
    const int before = highlightedRow();
    m_highlighted = project;
    const int after = highlightedRow();
    for (int row : {before, after})
        if (row >= 0)
            emit dataChanged(index(row), index(row), {HighlightedRole});
}

} // namespace quorvane::app
