#pragma once

// The dialog that edits the server's runtime log settings.

#include "cells/cells.h"

class QWidget;

namespace quorvane::app {

void showLogSettingsDialog(QWidget* parent, cells::Store& store);

} // namespace quorvane::app
