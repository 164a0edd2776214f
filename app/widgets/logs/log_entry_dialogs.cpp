#include "app/widgets/logs/log_entry_dialogs.h"

#include "app/widgets/logs/entry_details_dialogs.h"
#include "app/widgets/logs/log_entry_list_prop.h"

namespace quorvane::app {

namespace {

// Shows a dialog modally without a nested event loop (the rows behind it may be rebuilt by a reload
// while it is open); it deletes itself when closed.
void openModal(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace

void showLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::LogEntry& entry) {
    openModal(new LogEntryDetailsDialog(entry, store, parent));
}

void showMessageLogEntryDetailsDialog(QWidget* parent, cells::Store& store,
                                      const service_client::MessageLogEntry& message) {
    openModal(new MessageLogEntryDetailsDialog(message, store, parent));
}

void showQueryLogEntryDetailsDialog(QWidget* parent, cells::Store& store, const service_client::QueryLogEntry& query) {
    openModal(new QueryLogEntryDetailsDialog(query, store, parent));
}

void showLogEntryExpandedDialog(QWidget* parent, cells::Store& store, SessionLogInfoPtr session) {
    // The session's own list, larger: 500 units high, up to 12 lines an entry, without "Expand".
    auto* list = new LogEntryListProp(store, LogEntryExpandedDialog::kListHeight, false,
                                      LogEntryExpandedDialog::kMaxLines);
    list->setSession(session);
    openModal(new LogEntryExpandedDialog(*session, list, parent));
}

} // namespace quorvane::app
