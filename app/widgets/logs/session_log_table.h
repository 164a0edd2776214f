#pragma once

// The table of loaded sessions: eight columns, a status indicator painted at the left, one selected
// row. A click on a row (also on the selected one) reports that row's session. The rows pass through
// a proxy that keeps the sessions a search matches and sorts by a column when its header is clicked.

#include "app/business/kept_session_state.h"
#include "app/business/session_log.h"
#include "app/business/session_search.h"
#include "app/business/session_log_info.h"
#include "app/theme/theme.h"

#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <functional>
#include <vector>

namespace quorvane::app {

class SessionFilterProxyModel;
class SessionLogTableModel;

struct ColumnWidths {
    double initial, minimum, maximum;
};
// The widths of the eight columns, in units.
const std::array<ColumnWidths, 8>& sessionLogColumnWidths();

// The marks of the indicator cell, left to right.
enum class IndicatorMark { alert, slow, openMark, dot };
std::vector<IndicatorMark> indicatorMarks(const SessionStatus& status);
// Red for an error, else orange for a slow session, else green; `brightness` picks the shade.
QColor indicatorColor(Brightness brightness, const SessionStatus& status);

// Fits the columns to `available` units: the columns keep their preferred widths while they fit,
// the last one taking what is left; when they do not fit, all but the fixed first column and `pinned`
// shrink in proportion to how far each is above its minimum. Only when every column is at its minimum
// are they wider than `available` (and the table scrolls).
std::vector<int> fitColumnWidths(const std::vector<int>& preferred, const std::vector<int>& minimum, int available,
                                 int pinned = -1);

// Paints the status indicator from SessionLogTableModel::StatusRole; white on the selected row.
class SessionIndicatorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Paints a text cell with the table's inner margin of 8 units on both sides; a cell with
// SessionLogTableModel::KeptRole gets a small bookmark at its right end.
class SessionTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMargin = 8;
    static constexpr int kKeptMark = 14;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SessionLogTable : public QTableView {
    Q_OBJECT
public:
    using OnSelect = std::function<void(SessionLogInfoPtr)>;
    explicit SessionLogTable(OnSelect onSelect, QWidget* parent = nullptr);

    // Shows a new list: no row selected. Whenever the model is reset the columns go back to their
    // initial widths; merged answers keep them, as they keep the selection and the scroll position
    // (the top row stays in place when rows come or go above it; at the very top new rows show).
    void setSessions(SessionLogList sessions);
    // Marks the sessions that are kept on this computer.
    void setKeptMarks(KeptSessionMarks marks);
    SessionLogTableModel* sessionModel() const { return m_model; }
    SessionFilterProxyModel* proxyModel() const { return m_proxy; }
    // The session of a shown row, or null.
    SessionLogInfoPtr sessionAtRow(int row) const;
    // Keeps only the sessions `result` matches (null: all), without reporting a selection.
    void setSearchResult(SessionSearchResultPtr result);
    // Selects the row of `session` (found by key); clears the selection when it is not shown.
    void showSelected(const SessionLogInfo* session);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A click or key with Ctrl or Shift extends the selection (to compare two sessions): the
    // selection that follows is left as the view makes it.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The least width of a column: its minimum (grown with the font), and room for its title.
    int columnMinimum(int column) const;
    void clampColumn(int column, int newSize);
    // Sets the columns to the preferred widths fitted to the view's width.
    void fitColumns(int pinned = -1);
    void resetColumnWidths();
    void report(int row);
    int rowOf(const SessionLogInfo* session) const;

    SessionLogTableModel* m_model;
    SessionFilterProxyModel* m_proxy;
    // The press of a click already reported its row through the selection.
    bool m_reportedBySelection = false;
    // The session last reported, so that a merge that moves its row does not report it again.
    SessionLogInfoPtr m_lastReported;
    bool m_pressing = false;
    OnSelect m_onSelect;
    bool m_clamping = false;
    // The widths the columns take when there is room: the initial ones, or as the user dragged them.
    std::vector<int> m_preferred;
    bool m_extending = false;
    // The height of the rows being removed above the top edge.
    int m_removedAbove = 0;
};

} // namespace quorvane::app
