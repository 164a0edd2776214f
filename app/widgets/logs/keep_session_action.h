#pragma once

// "Keep Session": stores the session on this computer (see app/business/kept_sessions.h). The session
// table offers it in its context menu and on Ctrl+K for the selected session; a failure is shown in
// a notice, success briefly next to the table.

#include "app/business/session_log.h"

#include "cells/cells.h"

class QMenu;
class QWidget;

namespace quorvane::app {

class SessionLogTable;

// Keeps `session` (fetched afresh from the server by its id); the outcome is shown at `anchor`.
void keepSessionFromWindow(QWidget* anchor, cells::Store& store, const SessionLogInfoPtr& session);

// Adds "Keep Session" for `session` to `menu`.
void addKeepSessionAction(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session);

// Ctrl+K in the table keeps the selected session.
void installKeepSessionShortcut(SessionLogTable* table, cells::Store& store);

} // namespace quorvane::app
