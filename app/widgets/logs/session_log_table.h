#pragma once

// The table of loaded sessions: eight columns, a status indicator painted at the left, one selected
// row. A click on a row (also on the selected one) reports that row's session.

#include "app/business/session_log.h"
#include "app/extensions/session_log_info.h"
#include "app/theme/theme.h"

#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <functional>
#include <vector>

namespace quorvane::app {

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

// Paints the status indicator from SessionLogTableModel::StatusRole; white on the selected row.
class SessionIndicatorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SessionLogTable : public QTableView {
    Q_OBJECT
public:
    using OnSelect = std::function<void(SessionLogInfoPtr)>;
    explicit SessionLogTable(OnSelect onSelect, QWidget* parent = nullptr);

    // Shows a new list: no row selected, the columns at their initial widths.
    void setSessions(SessionLogList sessions);
    SessionLogTableModel* sessionModel() const { return m_model; }

private:
    void clampColumn(int column, int newSize);
    void report(int row);

    SessionLogTableModel* m_model;
    OnSelect m_onSelect;
    bool m_clamping = false;
};

} // namespace quorvane::app
