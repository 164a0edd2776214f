/*
 * Answers each role from the stored file records, one per row, and replaces them as a whole inside
 * a model reset, so that views drop their old indexes.
 */
#include "app/models/unreadable_kept_model.h"

#include <QDir>
#include <QFileInfo>

namespace quorvane::app {

int UnreadableKeptModel::rowCount(const QModelIndex& parent) const {
    // List items have no children, so a valid parent has 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

QVariant UnreadableKeptModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // checkIndex has held the row below rowCount(), so the subscript stays within m_files.
    const UnreadableKeptSession& file = m_files[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString(QFileInfo(file.filePath).fileName() + u' ' + file.reason);
    case Qt::ToolTipRole:
    case PathRole:
        return QDir::toNativeSeparators(file.filePath);
    case ReasonRole:
        return file.reason;
    default:
        return {};
    }
}

void UnreadableKeptModel::setFiles(std::vector<UnreadableKeptSession> files) {
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
}

} // namespace quorvane::app
