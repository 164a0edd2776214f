#pragma once

// The dialog with the full text and stack trace of an error.

#include "cells/cells.h"

class QWidget;

namespace quorvane::app {

// Opens the error details for `error` over `parent`, modal; returns at once.
void showErrorDetailsDialog(QWidget* parent, const cells::CaughtError& error, cells::Store& store);

} // namespace quorvane::app
