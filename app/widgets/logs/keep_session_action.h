#pragma once

// "Keep Session": stores the session on this computer (see app/business/kept_sessions.h). The session
// table offers it in its context menu and on Ctrl+K for the selected session, the inspector in its
// header; a failure is shown in a notice, success briefly next to the table.
// "Remove from Kept": while the kept sessions are shown, the same places (and Delete in the table)
// remove one; the page then offers to undo it for a few seconds (KeptRemovalNotice).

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

// Removes `session` from the kept sessions; a failure is shown in a notice over `anchor`.
void removeFromKeptFromWindow(QWidget* anchor, cells::Store& store, const SessionLogInfoPtr& session);

// Adds "Remove from Kept" for `session` to `menu`.
void addRemoveFromKeptAction(QMenu* menu, QWidget* anchor, cells::Store& store, SessionLogInfoPtr session);

// Ctrl+K in the table keeps the selected session of the server's list; Delete removes the selected
// session of the kept ones.
void installKeepSessionShortcut(SessionLogTable* table, cells::Store& store);

} // namespace quorvane::app
