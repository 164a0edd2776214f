#pragma once

// The context menus of the sessions page, each copying a piece of text to the clipboard:
//   the table          "Copy Cell", "Copy Row" (the row's cells separated by tabs)
//   a query            "Copy SQL", and "Copy Error" / "Copy Stack Trace" when it has them
//   a log entry        "Copy Message", "Copy Error", "Copy Stack Trace"
//   a message          "Copy Name", "Copy Error", "Copy Stack Trace"
//   the session error  "Copy Error", "Copy Stack Trace"
// The build functions return the menu unopened (the caller owns it); the show functions open it.

#include <QModelIndex>
#include <QPoint>

class QMenu;
class QWidget;

namespace quorvane::app {

class SessionLogProperties;
class SessionLogTable;

// The text a table cell shows; for the status column the words of its marks ("Error, Slow").
QString sessionCellText(const QModelIndex& index);
// The texts of a row's cells after the status column, joined by tabs.
QString sessionRowText(const QModelIndex& index);

// The table's copy items for the row under `index`; the copy and export items of the session are
// added after them (session_export_actions).
QMenu* buildSessionTableMenu(SessionLogTable* table, const QModelIndex& index);

// The menu for what lies at `pos` (panel coordinates) in the inspector, or null when nothing there
// has one.
QMenu* buildInspectorMenu(SessionLogProperties* panel, const QPoint& pos);
// Opens the inspector's menus on a right-click anywhere in the panel that no child handles itself.
void installInspectorMenus(SessionLogProperties* panel);

} // namespace quorvane::app
