#pragma once

// placeholder page: replaced by the real page when the branches are merged.

#include "cells/cells.h"

#include <QWidget>

namespace quorvane::app {

class LogViewer : public QWidget {
    Q_OBJECT
public:
    explicit LogViewer(cells::Store& store, QWidget* parent = nullptr);
};

} // namespace quorvane::app
