#pragma once

// The detail dialogs opened from the rows of the session inspector. Each is modal, has one "Done"
// button, and copies what it shows, so a reload underneath cannot pull the record away.

#include "app/business/session_log.h"

#include "service_client/session_log_records.h"

class QWidget;

namespace quorvane::app {

// "Log Entry Details": one log entry.
void showLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::LogEntry& entry);
// "Message Error": a message that has an error.
void showMessageLogEntryDetailsDialog(QWidget* parent, cells::Store& store,
                                      const service_client::MessageLogEntry& message);
// "Query Details": one query.
void showQueryLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::QueryLogEntry& query);
// "Expanded Log Viewer": the session's log entry list, larger.
void showLogEntryExpandedDialog(QWidget* parent, cells::Store& store, SessionLogInfoPtr session);

} // namespace quorvane::app
