#pragma once

// Copying and exporting one session: "Copy as JSON" (its wire form), "Copy as text" (the readable
// report) and "Export…" (to a file; JSON or text by the file's suffix or the chosen filter). The
// session table offers them in its context menu and copies the selected session as text on Ctrl+C;
// the inspector offers them from a button in its header.

#include "app/business/session_log.h"

#include "cells/cells.h"

class QMenu;
class QWidget;

namespace quorvane::app {

class SessionLogTable;

void copySessionAsJson(const SessionLogInfo& session);
void copySessionAsText(const SessionLogInfo& session);

// Asks where to save (the store's save-file picker) and writes the file; a failure is shown in a
// message box over `parent`. False when cancelled or failed.
bool exportSession(QWidget* parent, cells::Store& store, const SessionLogInfo& session);

// Adds the three actions for `session` to `menu`.
void addSessionExportActions(QMenu* menu, QWidget* parent, cells::Store& store, SessionLogInfoPtr session);

// The table's context menu over a row (the row's session) and Ctrl+C (the selected session).
void installSessionExportActions(SessionLogTable* table, cells::Store& store);

} // namespace quorvane::app
