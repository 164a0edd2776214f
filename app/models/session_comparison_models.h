#pragma once

// The compare view's tables over one comparison of two sessions (session_report/compare.h), each with
// a column per session, the older first (sessionsInCompareOrder), titled with its id and start time
// ("205 · 14:02:03"). The models share the comparison instead of copying its lists; delegates read
// what changed through the roles below and paint it.
//
//   ComparisonSummaryModel  Session, Call, Server, Started, Duration, Queries, Status: label, first,
//                           second
//   ShapeComparisonModel    one row per query shape: first ("3× 6 ms" or "–"), second, what changed,
//                           the shape
//   LogComparisonModel      the log entries aligned by message: first, second ("[INFO] message")
//   ErrorComparisonModel    the errors side by side: first, second ("Query 2: message")

#include "app/models/table_model.h"

#include "session_report/compare.h"

#include <QString>

#include <array>
#include <memory>

namespace quorvane::app {

using SessionComparisonPtr = std::shared_ptr<const session_report::SessionComparison>;

// How a cell of one session stands against the other session.
enum class CompareMark {
    same,    // nothing changed
    changed, // present in both, with a difference (slower, another count, level, status)
    only,    // only in this session
    missing, // only in the other session: this cell is empty
};

enum CompareRole {
    // int (CompareMark): the mark of the cell.
    CompareMarkRole = Qt::UserRole + 200,
    // bool: the row differs at all.
    DiffersRole,
    // int: a log entry's level (0 debug .. 4 fatal), -1 for none.
    LevelRole,
};

class ComparisonSummaryModel final : public TableModelBase {
    Q_OBJECT
public:
    enum Column { label, first, second, numColumns };
    using TableModelBase::TableModelBase;
    void setComparison(SessionComparisonPtr comparison);

protected:
    int rows() const override;
    int columns() const override { return numColumns; }
    QVariant cell(int row, int column, int role) const override;
    QVariant headerCell(int column, int role) const override;

private:
    SessionComparisonPtr m_comparison;
};

// The titles of the two sides' columns: each session's id and start time in local time
// ("205 · 14:02:03", with the date when the two started on different days); "First" and "Second"
// without a comparison.
std::array<QString, 2> sideLabels(const SessionComparisonPtr& comparison);

class ShapeComparisonModel final : public VectorTableModel<session_report::ShapeComparison> {
    Q_OBJECT
public:
    enum Column { first, second, change, shape, numColumns };
    using VectorTableModel::VectorTableModel;
    void setComparison(const SessionComparisonPtr& comparison);
    // "new", "gone", "slower", "faster", "repeated", "count changed" joined by ", ".
    static QString changeText(const session_report::ShapeComparison& row);

protected:
    int columns() const override { return numColumns; }
    QVariant cell(const session_report::ShapeComparison& row, int column, int role) const override;
    QVariant headerCell(int column, int role) const override;

private:
    std::array<QString, 2> m_labels = sideLabels(nullptr);
};

// The title of a side's column (0 or 1) for the display role.
QVariant sideHeader(const std::array<QString, 2>& labels, int column, int role);

// A table of one list of the comparison (`Part`), the first session's side beside the second's.
template <class Row, std::vector<Row> session_report::SessionComparison::*Part>
class SideBySideModel : public VectorTableModel<Row> {
public:
    enum Column { first, second, numColumns };
    using VectorTableModel<Row>::VectorTableModel;
    void setComparison(const SessionComparisonPtr& comparison) {
        using RowList = typename VectorTableModel<Row>::RowList;
        m_labels = sideLabels(comparison);
        this->setRows(comparison ? std::shared_ptr<const RowList>(comparison, &((*comparison).*Part)) : nullptr);
    }

protected:
    int columns() const override { return numColumns; }
    QVariant headerCell(int column, int role) const override { return sideHeader(m_labels, column, role); }

private:
    std::array<QString, 2> m_labels = sideLabels(nullptr);
};

class LogComparisonModel final
    : public SideBySideModel<session_report::LogComparison, &session_report::SessionComparison::logs> {
    Q_OBJECT
public:
    using SideBySideModel::SideBySideModel;

protected:
    QVariant cell(const session_report::LogComparison& row, int column, int role) const override;
};

class ErrorComparisonModel final
    : public SideBySideModel<session_report::ErrorComparison, &session_report::SessionComparison::errors> {
    Q_OBJECT
public:
    using SideBySideModel::SideBySideModel;

protected:
    QVariant cell(const session_report::ErrorComparison& row, int column, int role) const override;
};

} // namespace quorvane::app
