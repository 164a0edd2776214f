#pragma once

// The body of the home view. (Filled in with the navigation rail and the project bar.)

#include "cells/cells.h"

#include <QWidget>

namespace quorvane::app {

class MainPage : public QWidget {
    Q_OBJECT
public:
    explicit MainPage(cells::Store& store, QWidget* parent = nullptr);

private:
    cells::Store& m_store;
};

} // namespace quorvane::app
