#pragma once

// Two sessions side by side: select two rows of the session table (Ctrl+click) and choose "Compare"
// (context menu, Ctrl+D). The view shows the comparison of session_report/compare.h in columns, one
// per session: the calls with timing and status, then tabs with the query shapes, the log entries
// aligned by message and the errors. Cells that differ are tinted (green: only in that session,
// orange: changed); query shapes are highlighted SQL. Rows are painted by delegates.

#include "app/business/session_log.h"
#include "app/models/session_comparison_models.h"

#include <QDialog>
#include <QStyledItemDelegate>

#include <vector>

class QLabel;
class QMenu;
class QTabWidget;
class QTableView;

namespace quorvane::app {

class SessionLogTable;

// Paints a compare table's cell: the tint of its CompareMarkRole, then its text; as highlighted SQL
// when `sql`.
class CompareCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CompareCellDelegate(bool sql, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintPlainText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool m_sql;
};

class SessionCompareView : public QWidget {
    Q_OBJECT
public:
    explicit SessionCompareView(QWidget* parent = nullptr);

    // Compares `first` with `second` (the second is the one that got slower or faster); callers pass
    // them in comparison order (the older first).
    void setSessions(const SessionLogInfoPtr& first, const SessionLogInfoPtr& second);
    const SessionComparisonPtr& comparison() const { return m_comparison; }

    QLabel* summaryLabel() const { return m_summary; }
    QLabel* noteLabel() const { return m_note; }
    QTableView* sessionsView() const { return m_sessions; }
    QTabWidget* tabs() const { return m_tabs; }
    QTableView* queriesView() const { return m_queries; }
    QTableView* logsView() const { return m_logs; }
    QTableView* errorsView() const { return m_errors; }

private:
    SessionComparisonPtr m_comparison;
    QLabel* m_summary;
    QLabel* m_note;
    QTableView* m_sessions;
    QTabWidget* m_tabs;
    QTableView* m_queries;
    QTableView* m_logs;
    QTableView* m_errors;
    ComparisonSummaryModel* m_sessionsModel;
    ShapeComparisonModel* m_queriesModel;
    LogComparisonModel* m_logsModel;
    ErrorComparisonModel* m_errorsModel;
};

// "Compare Sessions": the view in a window of its own, closed with "Close".
class SessionCompareDialog : public QDialog {
    Q_OBJECT
public:
    SessionCompareDialog(const SessionLogInfoPtr& first, const SessionLogInfoPtr& second, QWidget* parent = nullptr);
    SessionCompareView* view() const { return m_view; }

private:
    SessionCompareView* m_view;
};

// The sessions of the table's selected rows, in comparison order (session_report::comparedFirst:
// the older first, by start time), whichever was selected first.
std::vector<SessionLogInfoPtr> selectedSessions(const SessionLogTable* table);
// Opens the compare window for the two selected sessions (deleted when closed); null, and nothing
// opens, unless exactly two rows are selected.
SessionCompareDialog* compareSelectedSessions(SessionLogTable* table);
// Lets the table select several rows (Ctrl+click, Shift+click) and adds the Ctrl+D shortcut.
void installSessionCompare(SessionLogTable* table);
// Adds "Compare" (Ctrl+D) to a menu of the table, enabled when two rows are selected.
void addCompareAction(QMenu* menu, SessionLogTable* table);

} // namespace quorvane::app
