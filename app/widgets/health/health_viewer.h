#pragma once

// The health page: the toolbar, and below it the state of the health data: a busy indicator while
// loading, the error page after a failure, or one tile per server.

#include "app/business/health_data.h"

#include "cells/cells.h"

#include <QWidget>

#include <memory>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane::app {

class HealthTile;
class HealthToolbar;

class HealthViewer : public QWidget {
    Q_OBJECT
public:
    explicit HealthViewer(cells::Store& store, QWidget* parent = nullptr);

    enum class Showing { loading, error, data };
    Showing showing() const { return m_showing; }
    HealthToolbar* toolbar() const { return m_toolbar; }
    // The tiles in the order shown.
    std::vector<HealthTile*> tiles() const;
    // The widget shown for a failure, or null.
    QWidget* errorView() const { return m_error; }

private:
    void showState();

    cells::Store& m_store;
    HealthToolbar* m_toolbar;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QWidget* m_error = nullptr;
    QScrollArea* m_scroll;
    Showing m_showing = Showing::loading;
};

} // namespace quorvane::app
