#pragma once

// The project manager dialog.

#include "cells/cells.h"

class QWidget;

namespace quorvane::app {

// Opens the project manager over `parent`, modal.
void showProjectManagerDialog(QWidget* parent, cells::Store& store);

} // namespace quorvane::app
