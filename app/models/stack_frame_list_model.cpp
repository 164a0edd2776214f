/*
 * Turns a trace text into rows and answers each cell from its frame, working out links and files
 * at read time instead of storing them. A new trace therefore resets the whole list, while a new
 * prefix only makes views reread the rows they have.
 */
#include "app/models/stack_frame_list_model.h"

namespace quorvane::app {

void StackFrameListModel::setTrace(const QString& trace, bool simplified) {
    setRows(stack_trace::shownFrames(trace.toStdString(), simplified));
}

void StackFrameListModel::setPrefix(const QString& prefix) {
    if (prefix == m_prefix)
        return;
    m_prefix = prefix;
    m_prefixUtf8 = prefix.toStdString();
    // Link and file answers depend on the prefix. With no rows there is nothing to announce, and
    // the last row would come out as -1.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

QVariant StackFrameListModel::headerCell(int, int role) const {
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("Frame")) : QVariant();
}

QVariant StackFrameListModel::cell(const stack_trace::Frame& frame, int, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(frame.member);
    case Qt::ToolTipRole:
        // The row may cut both texts: the whole member and location.
        return QString(QString::fromStdString(frame.member) + u'\n' + QString::fromStdString(frame.location()));
    case LocationRole:
        return QString::fromStdString(frame.location());
    case IsLinkRole:
        return stack_trace::projectFile(frame, m_prefixUtf8).has_value();
    case FileRole:
        if (const auto file = stack_trace::projectFile(frame, m_prefixUtf8))
            return QString::fromStdString(*file);
        return {};
    case LineRole:
        return frame.line ? QVariant(*frame.line) : QVariant();
    case ColumnRole:
        return frame.column ? QVariant(*frame.column) : QVariant();
    case UnparsedRole:
        return frame.unparsed;
    default:
        return {};
    }
}

} // namespace quorvane::app
