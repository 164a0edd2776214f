#pragma once

// placeholder page: replaced by the real page when the branches are merged.

#include "cells/cells.h"

#include <QWidget>

namespace quorvane::app {

class HealthViewer : public QWidget {
    Q_OBJECT
public:
    explicit HealthViewer(cells::Store& store, QWidget* parent = nullptr);
};

} // namespace quorvane::app
