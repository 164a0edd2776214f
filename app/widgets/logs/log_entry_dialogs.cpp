#include "app/widgets/logs/log_entry_dialogs.h"

#include "app/widgets/logs/entry_details_dialogs.h"
#include "app/widgets/logs/log_entry_list_prop.h"

namespace quorvane::app {

void showLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::LogEntry& entry) {
    LogEntryDetailsDialog dialog(entry, store, parent);
    dialog.exec();
}

void showMessageLogEntryDetailsDialog(QWidget* parent, cells::Store& store,
                                      const service_client::MessageLogEntry& message) {
    MessageLogEntryDetailsDialog dialog(message, store, parent);
    dialog.exec();
}

void showQueryLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::QueryLogEntry& query) {
    QueryLogEntryDetailsDialog dialog(query, store, parent);
    dialog.exec();
}

void showLogEntryExpandedDialog(QWidget* parent, cells::Store& store, SessionLogInfoPtr session) {
    // The session's own list, larger: 500 units high, up to 12 lines an entry, without "Expand".
    auto* list = new LogEntryListProp(store, LogEntryExpandedDialog::kListHeight, false,
                                      LogEntryExpandedDialog::kMaxLines);
    list->setSession(session);
    LogEntryExpandedDialog dialog(*session, list, parent);
    dialog.exec();
}

} // namespace quorvane::app
