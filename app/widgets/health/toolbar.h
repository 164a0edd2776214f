#pragma once

// The bar above the health page: reload at the left, the time range at the right.

#include "cells/cells.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;
class QToolButton;

namespace quorvane::app {

class HealthToolbar : public QWidget {
    Q_OBJECT
public:
    explicit HealthToolbar(cells::Store& store, QWidget* parent = nullptr);

    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* rangeButton() const { return m_range; }
    QString rangeText() const;
    // Opens the range menu below the range button and returns it (it closes itself when done).
    QMenu* openRangeMenu();
    // The range menu while it is open, else null.
    QMenu* rangeMenu() const { return m_menu; }

    static constexpr int rangeContentWidth = 100;
    static constexpr int menuWidth = 114;
    // The menu's top-left corner relative to the range button's bottom-left corner.
    static constexpr QPoint menuOffset{-8, 4};

private:
    void showRange();

    cells::Store& m_store;
    QToolButton* m_refresh;
    QPushButton* m_range;
    QLabel* m_rangeLabel;
    QLabel* m_chevron;
    QPointer<QMenu> m_menu;
};

} // namespace quorvane::app
