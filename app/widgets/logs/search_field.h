#pragma once

// The search field of the sessions page. What the user types reaches sessionSearchTextProvider after
// a short pause (at once on Enter, and at once when the field is emptied), so a burst of typing
// searches once. Up and Down move through the table's rows without leaving the field; Escape
// empties it.

#include "cells/cells.h"

#include <QLineEdit>

class QTimer;

namespace quorvane::app {

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kTypingPauseMs = 200;
    // Its width at the usual font, and the least it shrinks to when the bar is short of room.
    static constexpr int kWidth = 220, kMinimumWidth = 120;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    explicit SearchField(cells::Store& store, QWidget* parent = nullptr);

    // Where Up and Down go.
    void setNavigationTarget(QWidget* target) { m_target = target; }
    // Hands the text to the search now.
    void commit();
    bool hasPendingText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateIcon();

    cells::Store& m_store;
    QTimer* m_pause;
    QAction* m_icon;
    QWidget* m_target = nullptr;
};

} // namespace quorvane::app
