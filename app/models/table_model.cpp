/*
 * Screens requests before they reach a subclass: a bad index, section or orientation gets an
 * invalid QVariant, so cell() can subscript its rows without a check.
 */
#include "app/models/table_model.h"

namespace quorvane::app {

QVariant TableModelBase::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return cell(index.row(), index.column(), role);
}

QVariant TableModelBase::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns())
        return {};
    return headerCell(section, role);
}

} // namespace quorvane::app
